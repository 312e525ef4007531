#pragma once

#include "core/CSpaceTask.h"
#include "events/CEvent.h"

class CSpace;

// Removes and restores the local copies of one Space's files
// (tbl_eventpurge_unpurge) and carries an unpurging Space to active once
// its events are done and its downloads have ended.
class CPurgeUnpurgeTask : public CSpaceTask
{
public:
    static constexpr qint64 ProcessedDelayMs = 60000;
    static constexpr qint64 DownloadWaitMs = 60000;

    explicit CPurgeUnpurgeTask(quint32 spaceId);
    ~CPurgeUnpurgeTask() override;

    void performTask() override;
    // Also requires that the Space may change its local copies.
    bool canContinue(bool checkTimeout, bool yield) override;
    virtual bool checkEvent(const CEvent &event);
    // Removes a finished event and advances an unpurging Space's phase.
    bool deleteEvent(const CEvent &event);
    // True when the run must not start yet because the Space's downloads
    // still run; the next run is scheduled then.
    bool waitForDownloads();

private:
    enum RowResult { RR_Continue, RR_Stop };
    RowResult processRow(const CEvent &event, const QByteArray &resourceID, CSpace &space, bool &processed);
    bool setSpaceActive(CSpace &space);
};
