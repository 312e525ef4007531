#pragma once

#include "ZQ2DataModules/CFileModelItemBase.h"

// The invisible root of the file tree: one child per Space, and the texts
// of the column headers.
class CFileModelItemRoot : public CFileModelItemBase
{
public:
    explicit CFileModelItemRoot(CFileModel *model);

    int getType() const override;
    QVariant data(int column, int role) override;
    QString getPath() override;
    QString getName() override;
    qint64 getSize() override;
    QDateTime getDateTime() override;
    CPath fileSysPath() override;
    void fetchChildren() override;
    QList<CFileModelItemBase *> getChildren(quint32 spaceID, const QString &folderText) override;
    bool lessThan(CFileModelItemBase *other, int column) override;
};
