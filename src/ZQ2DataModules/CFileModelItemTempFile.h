#pragma once

#include "ZQ2DataModules/CFileModelItemBase.h"
#include "ZQ2DataModules/CFileModelFolderKey.h"
#include "fs/CFileInfo.h"

// A delayed entry of a Space folder that has no tbl_file row yet; its texts
// come from the file system.
class CFileModelItemTempFile : public CFileModelItemBase
{
public:
    CFileModelItemTempFile(quint32 spaceID, const CPath &spacePath, CFileModel *model);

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
    bool isExpandable() override;
    void refresh() override;
    bool matchesFilter(int filterType, const QString &text) override;

    static int getOverlay(int delayBits);
    // The folder text that holds the entry ("/a/"), as its folder stored it.
    QString folderText() const;
    // The creation (birth) time of the entry on disk, null where unknown.
    QDateTime birthTime();

private:
    bool isPresent(const CFileInfo &info) const;
    CFileModelFolderKey delayKey() const;

    CPath m_SpacePath;
};
