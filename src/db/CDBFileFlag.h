#pragma once

#include "db/CDBFlags.h"

// The flag bits of a tbl_file row and the filter kinds of the statement layer.
class CDBFileFlag : public CDBFlags
{
    Q_GADGET

public:
    enum Flag {
        Directory = 0x1,
        Trashed = 0x2,
        Visible = 0x4,
        VersionConflict = 0x8,
        NameConflict = 0x10,
        Virtual = 0x20,
        InvalidPathName = 0x40,
        OfflineAvailable = 0x80
    };
    Q_ENUM(Flag)

    // The filter kinds of getSqlList that the file operations ask for.
    enum FilterKind {
        VisibleFoldersOutsideTrash = 6,
        VisibleOutsideTrash = 8,
        RealFoldersOutsideTrash = 9,
        RealOutsideTrash = 11,
        VisibleFoldersInTrash = 18,
        VisibleInTrash = 20
    };

    bool isValid(quint32 flags) const override;
    using CDBFlags::getSqlList;
    // The list for a filter kind 0 to 29; an unknown kind gives a null text.
    QString getSqlList(int kind) const;

protected:
    quint32 allFlags() const override;

private:
    QString makeSqlList(int kind) const;
};
