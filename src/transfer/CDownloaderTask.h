#pragma once

#include <QByteArray>
#include <QHash>
#include <QSharedPointer>
#include <QString>

#include "core/CSpaceTask.h"

class CHostTransfer;
class CSpace;

// Fetches the version contents queued in tbl_transferload into the Space's
// version cache, in row order, for at most 10 s a run. A blob missing on
// the server or not decryptable goes to the end of the queue once and is
// given up the second time; a canceled download is given up at once; any
// other failure ends the run with a back-off. Finishing a row releases the
// publications, purge/unpurge events and GUI events waiting for it.
class CDownloaderTask : public CSpaceTask
{
public:
    static constexpr qint64 TimeBudget = 10000;
    static constexpr qint64 IdleDelay = 300000;
    static constexpr qint64 UnreachableDelay = 10000;
    static constexpr qint64 FailureDelay = 30000;
    static constexpr qint64 MaximumDelay = 120000;
    // Every blob download ends within this time over all its requests, plus
    // one second per MinimumBytesPerSec of the size its versions expect; a
    // download that ends there resumes in a later run.
    static constexpr qint64 BlobDeadline = 15 * 60 * 1000;
    static constexpr qint64 MinimumBytesPerSec = 16 * 1024;

    explicit CDownloaderTask(quint32 spaceId);
    ~CDownloaderTask() override;

    void performTask() override;
    bool canContinue(bool checkTimeout, bool yield) override;

    // The back-off after a failed run: 10 s after a host-server error, else
    // 30 s, or twice the failed attempt's duration when longer; at most
    // 120 s.
    static qint64 failureDelay(bool hostServerError, qint64 failedDuration);

    // Counts a failed attempt; true when the run may go on with the next
    // row.
    bool handleFailure(int rowCount, quint32 rowID, const QByteArray &resourceID, bool decryptFailed, bool notFound,
                       bool canceled);
    // Takes the row out of the queue and tells everyone waiting for the
    // resource; an empty error text is a success. True when committed.
    bool finishDownload(quint32 rowID, const QByteArray &resourceID, const QString &errorText);

    // The most the blob of a resource may weigh on the server: the contents
    // of its versions with room for the package, compression that gains
    // nothing and the encryption; 0 when a version of unknown size, or none,
    // names it.
    static qint64 blobSizeLimit(const QByteArray &resourceID);

    // Failed attempts per resource, kept until its row is finished.
    int failureCount(const QByteArray &resourceID) const { return m_Failures.value(resourceID); }

private:
    struct RunState
    {
        bool failed = false;
        // The thread stops: the run ends without a reschedule.
        bool stopped = false;
        bool hostServerError = false;
        qint64 failedDuration = 0;
    };

    QSharedPointer<CSpace> space() const;
    // Downloads one row and hands it on; true when the run may go on.
    bool downloadRow(CSpace &space, CHostTransfer &transfer, int rowCount, quint32 rowID,
                     const QByteArray &resourceID, RunState &state);
    bool removeDownloadFile(const QByteArray &resourceID);

    QHash<QByteArray, int> m_Failures;
};
