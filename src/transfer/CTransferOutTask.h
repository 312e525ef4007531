#pragma once

#include <QHash>
#include <QSharedPointer>
#include <atomic>

#include "core/CSpaceTask.h"
#include "misc/CPath.h"

class ATransfer;
class CHostTransfer;
class CSpace;

// Uploads what the message builder queued in tbl_transferout, strictly in
// row order (the blobs of a message before the message) and stops at the
// first failure, so the server never holds a message before its blobs. A
// blob file that went missing is made again from the version cache; one
// that the server keeps rejecting is made again as well. While a run ends
// with a failed upload, the message builder holds new messages back.
//
// A message is never uploaded twice: a message row is sent only when the
// Space's log was read to its end since the row's previous attempt (after a
// start: since the start; CLogPollerTask::endOfLogReads), the poller drops
// the row of a message it finds in the log, and after an upload the row
// goes first, then the file moves to the download folder (or goes, when the
// poller fetched it already). A row found gone counts as done.
class CTransferOutTask : public CSpaceTask
{
public:
    static const qint64 IdleDelay = 300000;
    static constexpr qint64 UnreachableDelay = 10000;
    static constexpr qint64 FailureDelay = 120000;
    // The next look while a message waits for the log to be read.
    static constexpr qint64 LogWaitDelay = 5000;

    explicit CTransferOutTask(quint32 spaceId);
    ~CTransferOutTask() override;

    void performTask() override;
    bool canContinue(bool checkTimeout, bool yield) override;

    // True when the last run ended with a failed upload.
    bool hasFailedRun() const { return m_FailedRun.load(); }

    // The delay before the next run after a failure.
    static qint64 failureDelay(bool hostServerError, qint64 failedDuration);

private:
    struct RunState
    {
        bool hostServerError = false;
        qint64 failedDuration = 0;
        bool delayedBlobs = false;
        bool waitingForLog = false;
    };

    QSharedPointer<CSpace> space() const;
    bool processRow(CSpace &space, CHostTransfer &transfer, quint32 id, int type, const QByteArray &globalID,
                    QByteArray md5, RunState &state);
    bool recreateBlob(CSpace &space, quint32 id, const QByteArray &globalID, const CPath &file, QByteArray &md5);
    bool uploadBlob(CSpace &space, CHostTransfer &transfer, quint32 id, const QByteArray &globalID,
                    const CPath &file, const QByteArray &md5, RunState &state);
    bool uploadMessage(CSpace &space, CHostTransfer &transfer, quint32 id, const QByteArray &globalID,
                       const CPath &file, RunState &state);
    void checkBrokenTOutFile(const QByteArray &blobId, const ATransfer &result, const CPath &file);
    // Server full: the blob uploads of every Space of that server wait in
    // tbl_transferoutdelayed.
    bool checkServerFull(CSpace &space, const ATransfer &result);

    std::atomic<bool> m_FailedRun { false };
    QHash<QByteArray, int> m_MD5Mismatches;
    // Per message row: the count of log readings at its last attempt.
    QHash<quint32, quint64> m_MessageAttempts;
};
