#pragma once

#include "ZQ2DataModules/CFileModelItemBase.h"
#include "db/CDBVersion.h"

// The row of one file: its tbl_file row and the version shown for it (the
// one in the Space folder, else the current one), read through the GUI item
// cache at every question.
class CFileModelItemFile : public CFileModelItemBase
{
public:
    CFileModelItemFile(quint32 spaceID, CFileModel *model, bool trashed, quint32 fileID);
    ~CFileModelItemFile() override;

    int getType() const override;
    QVariant data(int column, int role) override;
    QString getPath() override;
    QString getName() override;
    qint64 getSize() override;
    QDateTime getDateTime() override;
    CPath fileSysPath() override;
    void fetchChildren() override;
    bool lessThan(CFileModelItemBase *other, int column) override;
    bool isExpandable() override;
    void refresh() override;
    bool matchesFilter(int filterType, const QString &text) override;

    CDBVersion getShownVersion(const CDBFile &file);
    QString getVersionText();
    static int getOverlay(const CDBVersion &version, const CDBFile &file, int delayBits);
    // Version statements run by the batch preload (a seam for tests).
    static int batchCount();
    static int lastBatchSize();

private:
    void preloadSiblingVersions();

    QString m_VersionText;
};
