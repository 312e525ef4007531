#pragma once

#include <QObject>

#include "core/CTask.h"
#include "misc/CPath.h"

class CArchiveManager;

// Adds up the files under the archive path while the cleanup dialog is
// open and reports how far they exceed the size recorded in tbl_package:
// the junk (the archive manager's junk amount).
class CFindActualCacheSize : public QObject, public CTask
{
    Q_OBJECT

public:
    explicit CFindActualCacheSize(CArchiveManager *manager);
    ~CFindActualCacheSize() override;

    void performTask() override;
    void scanDirectory(const CPath &folder);

signals:
    void doJunkInCacheChanged(bool in_progress);

private:
    bool canGoOn();

    qint64 m_Total = 0;
    CArchiveManager *m_Manager;
};
