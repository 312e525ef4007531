#pragma once

#include "ZQ2DataModules/CFileModelItemFolder.h"

// The "Trash" row at the end of a Space's children: a folder item bound to
// the Space's root row with the trashed flag; its children are the Space's
// trashed entries.
class CFileModelItemTrash : public CFileModelItemFolder
{
public:
    CFileModelItemTrash(CFileModel *model, const CDBFile &rootRow);

    int getType() const override;
    QVariant data(int column, int role) override;
    QString getPath() override;
    QString getName() override;
    qint64 getSize() override;
    QDateTime getDateTime() override;
    CPath fileSysPath() override;
    bool lessThan(CFileModelItemBase *other, int column) override;
    bool matchesFilter(int filterType, const QString &text) override;
};
