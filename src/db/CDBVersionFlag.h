#pragma once

#include "db/CDBFlags.h"

// The flag bits of a tbl_version row and the version filter kinds.
class CDBVersionFlag : public CDBFlags
{
    Q_GADGET

public:
    enum Flag { Deleted = 0x1, Compressed = 0x2, Archived = 0x4, Conflicted = 0x8, VersionOfflineAvailable = 0x10 };
    Q_ENUM(Flag)

    // Every combination of version flags is valid.
    bool isValid(quint32 flags) const override;
    using CDBFlags::getSqlList;
    // The list for a filter kind 0 to 7; an unknown kind gives a null text.
    QString getSqlList(int kind) const;

protected:
    quint32 allFlags() const override;
};
