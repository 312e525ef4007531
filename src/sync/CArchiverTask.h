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
    // A run stores its events in transactions of at most BatchEvents events
    // or BatchMs milliseconds (one commit, one sync of the database, for
    // all of them). The time ends a batch of small files first: a commit
    // syncs the log and rewrites the package's directory, so batches of a
    // fixed hundred made those a tenth of a large first sync. An event
    // leaves its queue in the transaction that stores its rows, so a kill
    // loses nothing reported stored and repeats at most one batch. After a
    // batch that did not commit, runs take one event a transaction until a
    // run ends without failure. A file of
    // CFSDBOperations::ImportDelaySize or more is archived outside any
    // batch, so that its import holds no transaction open. The package
    // entries of a batch are written in one write session of the Space's
    // version cache, ended before the batch commits; a batch whose entries
    // were lost is rolled back.
    static constexpr int BatchEvents = 1000;
    static constexpr qint64 BatchMs = 250;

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

    StepResult processEvent(CEvent &event, CArchiver &archiver, bool delayedTable);
    bool storeDelayedAgain(CEvent &event, CArchiver &archiver);

    bool m_SingleEvents = false;
    void scheduleNext(CSpace &space, CArchiver &archiver, bool delayedTable, bool batchEmpty, bool failed);
};
