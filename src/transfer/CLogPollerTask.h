#pragma once

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

#include "core/CSpaceTask.h"

class CHostTransfer;
class CSpace;
class CTransferUrl;

// Reads the Space's server log from the Space's log position, one message a
// pass and at most 100 a run. Each message file lands in the download
// folder; its tbl_transferin row and the new log position are committed in
// one transaction, so a restart resumes exactly after the last recorded
// message. At the end of the log it sleeps for the Space's poll interval.
//
// A log entry the back end cannot read (damaged, cut, too large, an id that
// names no file) never moves the position on by itself: it is read again at
// every poll. It is passed over only when the same bytes came back in
// SkipPolls polls over at least SkipAfterMSecs (time for a writer still
// uploading it) and the entry after it holds a readable message (so its
// writer has finished); then a critical line names the Space and the
// position, and the Space's status tells that a change was skipped.
class CLogPollerTask : public CSpaceTask
{
public:
    static constexpr int PassesPerRun = 100;
    static constexpr qint64 DefaultPollInterval = 60000;
    static constexpr qint64 MinimumPollInterval = 20000;
    static constexpr qint64 UnreachableDelay = 10000;
    static constexpr int DefaultSkipPolls = 5;
    static constexpr qint64 DefaultSkipAfterMSecs = 10 * 60 * 1000;
    // How long the Space's status tells of a skipped entry.
    static constexpr qint64 SkipNoticeMSecs = 60 * 60 * 1000;
    // Tests lower the rule; 0 or less restores a default. Notices of
    // skipped entries shown so far end.
    static void setSkipRule(int polls, qint64 msecs);
    // Whether an entry found unreadable in `polls` reads since `firstSeen`
    // (on CClock) may be passed over, a later message provided.
    static bool skipRuleMet(int polls, qint64 firstSeen);
    // Shows, now and at the end of each poll for an hour, that a change of
    // the Space was skipped.
    static void noteSkipped(CSpace &space);
    static void showSkipNotice(CSpace &space);

    // How often the Space's log was read to its end since the program
    // started (in memory only): the uploader sends a message again only
    // after a new reading, so a message the log already holds is seen
    // before it could be sent twice.
    static quint64 endOfLogReads(quint32 spaceId);
    static void noteEndOfLog(quint32 spaceId);

    explicit CLogPollerTask(quint32 spaceId);
    ~CLogPollerTask() override;

    void performTask() override;
    bool canContinue(bool checkTimeout, bool yield) override;

    // The pause at the end of the log for a stored PollInterval (0: the
    // default; shorter ones are raised to the minimum).
    static qint64 pollDelay(qint64 pollInterval);
    // The pause after a failed run: 10 s after a host-server error, else
    // the poll delay, or twice the failed request's duration when longer.
    static qint64 failureDelay(bool hostServerError, qint64 failedDuration, qint64 pollInterval);

    // Records one fetched message (or, without a message id, only the new
    // position) and moves the Space's position on, in one transaction. A
    // message of ours still queued for upload (its answer was lost, or the
    // poller was first) leaves the queue in the same transaction.
    bool storeMessage(CSpace &space, const QByteArray &messageID, const QString &position,
                      const QString &nextPosition);

    // Removes the Space's queued upload of the message, inside the caller's
    // transaction; `dropped` tells whether there was one. Its upload file is
    // removed after the commit (removeUploadFile).
    static bool dropQueuedUpload(quint32 spaceId, const QByteArray &messageID, bool &dropped);
    static void removeUploadFile(CSpace &space, const QByteArray &messageID);

private:
    // An entry found unreadable: at which position, what it held, how often
    // and since when.
    struct CUnreadableEntry
    {
        QString position;
        QByteArray digest;
        int polls = 0;
        qint64 firstSeen = 0;
    };

    QSharedPointer<CSpace> space() const;
    // Counts a poll that found the entry unreadable; true when the rule
    // allows passing it over.
    bool noteUnreadable(const QString &position, const QByteArray &digest);
    // Passes the unreadable entry at position over when the next one holds
    // a readable message; true when the position moved on.
    bool passUnreadable(CHostTransfer &transfer, CSpace &space, const CTransferUrl &spaceUrl, const CPath &folder,
                        const QString &position);

    CUnreadableEntry m_Unreadable;
};
