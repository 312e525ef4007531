#pragma once

#include "core/CFSNotificationBuffer.h"
#include "core/CScanJob.h"
#include "core/CSpaceScanTask.h"

class CScanner;
class CSpace;

// Runs the scans of one Space: lets a burst of changes settle for two
// seconds, executes the Space's next scan job, and decides what follows
// (the next interval scan, a retry, the end of an import, the archiver).
class CScannerTask : public CSpaceScanTask
{
public:
    // A scan starts only when no changed path arrived for this long.
    static constexpr qint64 SettleMs = 2000;
    static constexpr qint64 SettleCheckMs = 1000;
    static constexpr qint64 ErrorRetryMs = 30000;
    static constexpr qint64 RescanRetryMs = 2000;

    explicit CScannerTask(quint32 spaceId);
    ~CScannerTask() override;

    void performTask() override;
    // Also requires that the Space may be scanned.
    bool canContinue(bool checkTimeout, bool yield) override;

private:
    // False while changes still settle (the next run is scheduled).
    bool hasSettled(CSpace &space);
    // The scan of the job; false when it failed.
    bool scan(CScanner &scanner, const CScanJob &job, bool *changes);
    void followSuccess(CSpace &space, const CScanJob &job, bool changes);

    CFSNotificationBuffer m_ChangedPaths;
    qint64 m_LastChangeTime;
    qint64 m_LastFullScanTime;
};
