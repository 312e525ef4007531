#pragma once

#include "sync/CSynchronizerTask.h"

// Applies the incoming events of one Space that had to wait
// (tbl_eventdelayed), one delay group after the other; a group whose event
// fails keeps that event and the ones after it for a later run.
class CDelayedSynchronizerTask : public CSynchronizerTask
{
public:
    static constexpr qint64 FailureDelayMs = 60000;

    explicit CDelayedSynchronizerTask(quint32 spaceId);
    ~CDelayedSynchronizerTask() override;

    void performTask() override;
    bool checkEvent(const CEvent &event) override;

private:
    // The rows of one group, in order; false when the group failed.
    bool processGroup(quint32 groupID, CDelayedEventManager &delayed, CSynchronizer &synchronizer);
    // Whether the event of a row still has an earlier event before it in
    // another of its groups; false when the rows could not be read.
    bool isBehindInAnotherGroup(quint32 rowID, quint32 groupID, bool &behind);
    // Releases a row that cannot be applied; false when that failed.
    bool removeUnusable(const CEvent &event, CDelayedEventManager &delayed);
};
