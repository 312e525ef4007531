#pragma once

#include <QSharedPointer>

#include "core/CSpaceTask.h"

class CSpace;

// Reads the Space's server log from the Space's log position, one message a
// pass and at most 100 a run. Each message file lands in the download
// folder; its tbl_transferin row and the new log position are committed in
// one transaction, so a restart resumes exactly after the last recorded
// message. At the end of the log it sleeps for the Space's poll interval.
class CLogPollerTask : public CSpaceTask
{
public:
    static constexpr int PassesPerRun = 100;
    static constexpr qint64 DefaultPollInterval = 60000;
    static constexpr qint64 MinimumPollInterval = 20000;
    static constexpr qint64 UnreachableDelay = 10000;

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
    // position) and moves the Space's position on, in one transaction.
    bool storeMessage(CSpace &space, const QByteArray &messageID, const QString &position,
                      const QString &nextPosition);

private:
    QSharedPointer<CSpace> space() const;
};
