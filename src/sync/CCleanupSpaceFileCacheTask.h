#pragma once

#include <QObject>

#include "core/CTask.h"

class CSpaceFileCacheManager;

// Removes the thrown-away folders of the Space file caches that wait in the
// manager's list: first 5 s after a cache was thrown away, then every 300 s,
// or 10 s after a cleanup failed.
class CCleanupSpaceFileCacheTask : public QObject, public CTask
{
    Q_OBJECT

public:
    static constexpr qint64 FirstRunMSecs = 5000;
    static constexpr qint64 IdleMSecs = 300000;
    static constexpr qint64 RetryMSecs = 10000;

    explicit CCleanupSpaceFileCacheTask(CSpaceFileCacheManager *manager);
    ~CCleanupSpaceFileCacheTask() override;

    void performTask() override;

private:
    CSpaceFileCacheManager *m_Manager;
};
