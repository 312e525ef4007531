#pragma once

#include <QElapsedTimer>
#include <QScopedPointer>

#include "core/CSpaceTask.h"
#include "db/CDBTransactionGuard.h"
#include "events/CEvent.h"

class CArchiver;
class CSpace;
class CVersionCache;

// Turns the local file-system events of one Space (tbl_eventfs, stored by
// the scanner) into versions, rows and outgoing events through the
// archiver, removes what was applied, moves what must wait into
// tbl_eventfsdelayed and schedules its own next run.
class CArchiverTask : public CSpaceTask
{
public:
    static constexpr qint64 FailureDelayMs = 30000;
    // A run reads at most RunEvents queued events and stores them in
    // transactions (batches) of at most BatchEvents events. A batch holds
    // the database lock, for which readers outside a transaction wait too:
    // it ends after BatchMs once another thread waits for that lock, else
    // after BatchMaxMs. Each commit syncs the database's log and, every
    // other commit or so, copies its pages into the database (a checkpoint
    // with a sync of its own): 10-40 ms on the archiver's thread, which
    // batches of a second pay about half as often in all as batches of
    // 250 ms did in a large first sync; a run long enough for such a batch
    // does not cut it short either. An event leaves its queue in the
    // transaction that stores its rows, so a kill loses nothing reported
    // stored and repeats at most one batch; the queue rows of a batch's
    // completed events are deleted together as it commits. After a batch
    // that did not commit, runs take one event a transaction until a run
    // ends without failure. A file of CFSDBOperations::ImportDelaySize or more is
    // archived outside any batch, so that its import holds no transaction
    // open. The package entries of a batch are written in one write session
    // of the Space's version cache, ended before the batch commits; a batch
    // whose entries were lost is rolled back.
    static constexpr int RunEvents = 2000;
    static constexpr int BatchEvents = 2000;
    static constexpr qint64 BatchMs = 250;
    static constexpr qint64 BatchMaxMs = 1000;

    // Whether a batch of the given events and age ends: its events are
    // many enough, GUI operations or (after BatchMs) another thread wait
    // for the database, or it is BatchMaxMs old.
    static bool isBatchDue(int events, qint64 elapsedMs, int batchEvents, bool guiWaits, bool databaseWaits);

    explicit CArchiverTask(quint32 spaceId);
    ~CArchiverTask() override;

    void performTask() override;
    // Also requires that the Space may archive.
    bool canContinue(bool checkTimeout, bool yield) override;
    virtual bool checkEvent(const CEvent &event);
    // Drops every waiting local file-system event of the task's Space.
    bool removeAllFSEvents();

protected:
    CArchiverTask(quint32 spaceId, quint32 type, const QString &typeName, const QString &description);
    // One run over tbl_eventfs, or over tbl_eventfsdelayed.
    void run(bool delayedTable);

private:
    enum StepResult { SR_Continue, SR_Failed };
    struct Batch
    {
        ~Batch();
        QScopedPointer<CDBTransactionGuard> transaction;
        CVersionCache *versionCache = nullptr;
        int events = 0;
        QElapsedTimer started;
    };
    static bool isLargeFile(const CEvent &event);
    bool beginBatch(Batch &batch, CArchiver &archiver, CVersionCache *versionCache);
    // Commits the open batch (a rolled-back one answers false).
    bool commitBatch(Batch &batch, CArchiver &archiver);

    StepResult processEvent(CSpace &space, CEvent &event, CArchiver &archiver, bool delayedTable);
    bool storeDelayedAgain(CEvent &event, CArchiver &archiver);

    bool m_SingleEvents = false;
    void scheduleNext(CSpace &space, CArchiver &archiver, bool delayedTable, bool batchEmpty, bool failed);
};
