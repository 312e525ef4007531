#pragma once

#include "core/CSpaceTask.h"
#include "events/CEvent.h"

class CDelayedEventManager;
class CGuiEventManager;
class CSpace;
class CSynchronizer;

// Carries the operations the user started in the GUI (first) and the events
// of the other members (tbl_eventin) of one Space into the synchroniser,
// removes what was applied, moves what must wait into the delayed table,
// and schedules its own next run.
class CSynchronizerTask : public CSpaceTask
{
public:
    static constexpr qint64 FailureDelayMs = 20000;

    explicit CSynchronizerTask(quint32 spaceId);
    ~CSynchronizerTask() override;

    void performTask() override;
    // Also requires that the Space may use its server: started, the account
    // not disabled, a server-usage phase.
    bool canContinue(bool checkTimeout, bool yield) override;
    // Whether the task may hand the event to the synchroniser.
    virtual bool checkEvent(const CEvent &event);
    // Removes a finished incoming event with its history record.
    bool deleteEvent(const CEvent &event);

protected:
    CSynchronizerTask(quint32 spaceId, quint32 type, const QString &typeName, const QString &description);

private:
    void processGuiEvent(CGuiEventManager &gui, CSynchronizer &synchronizer);
    // One row of the batch; false stops the batch.
    bool processRow(CEvent &event, CSpace &space, CDelayedEventManager &delayed, CSynchronizer &synchronizer);
    bool delayEvent(const CEvent &event, CSpace &space, CDelayedEventManager &delayed);
};
