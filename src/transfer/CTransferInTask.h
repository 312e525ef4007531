#pragma once

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

#include "core/CSpaceTask.h"

class CEvent;
class CSpace;
class QFile;

// Turns the message files the log poller left in the download folder into
// incoming events (tbl_eventin) for the synchroniser. One message is one
// transaction: its events, the downloads they queue and the deletion of its
// tbl_transferin row are committed together, and the file goes only after
// the commit. A message of a newer format waits, with the Space marked
// "upgrade required". The first run, and the next after a file could not be
// removed, removes the message files whose rows are gone.
//
// A message that cannot be read (damaged, or not decryptable with the
// Space's key) keeps its row and is fetched again from its log position at
// every retry, while the Space's log position stays where the poller left
// it: a writer may still be at work, or a proxy may have handed out a cut
// reply. A changed message is read at once; the same unreadable bytes are
// passed over under the poller's rule for damaged entries (so many reads
// over so long a time) once a later message is recorded, with a critical
// line naming the Space and the position and the Space's status telling
// that a change was skipped. Network errors and an entry not found never
// count.
class CTransferInTask : public CSpaceTask
{
public:
    static constexpr qint64 IdleDelay = 300000;
    static constexpr qint64 RetryDelay = 20000;
    // After an unreadable message the task retries at the Space's poll
    // delay (CLogPollerTask::pollDelay).

    explicit CTransferInTask(quint32 spaceId);
    ~CTransferInTask() override;

    void performTask() override;
    bool canContinue(bool checkTimeout, bool yield) override;

    // True when the message is finished with (stored or discarded, its row
    // deleted); false when it is to be tried again.
    bool processMessage(quint32 id, const QByteArray &globalID, const QString &logPosition);

    // Removes the files of the download folder that no tbl_transferin or
    // tbl_transferload row of the Space names: messages already stored
    // (the process ended between the commit and the removal) or fetched
    // but never recorded (the poller fetches them again). False when the
    // rows could not be read or a file stays.
    bool removeLeftoverMessageFiles();

private:
    // An unreadable message: which row, what its bytes were, how often the
    // same bytes were fetched and since when.
    struct CUnreadableMessage
    {
        quint32 row = 0;
        QByteArray digest;
        int reads = 0;
        qint64 firstSeen = 0;
    };
    enum class Refetch {
        Failed,     // nothing learnt: a network error, not found, another entry
        Unreadable, // the entry reads as damaged now; `digest` says how
        Fetched,    // the message file was fetched again; `digest` of its bytes
    };

    QSharedPointer<CSpace> space() const;
    bool processMessage(quint32 id, const QByteArray &globalID, const QString &logPosition, bool mayRefetch);
    // Keeps the unreadable message of row `id`, fetches it again and passes
    // it over when the rule allows; true when the row is done with.
    bool keepUnreadable(CSpace &space, quint32 id, const QByteArray &globalID, const QString &logPosition,
                        bool notDecryptable, bool mayRefetch);
    Refetch refetch(CSpace &space, quint32 id, const QByteArray &globalID, const QString &logPosition,
                    QByteArray &fetchedID, QByteArray &digest);
    // Points row `id` at the message now found at its position, and takes
    // our own queued upload of it off the queue.
    bool renameRow(CSpace &space, quint32 id, const QByteArray &messageID);
    bool laterMessageRecorded(quint32 id);
    bool skipUnreadable(CSpace &space, quint32 id, const QString &logPosition, const CPath &path,
                        bool notDecryptable);
    bool dropRow(quint32 id);
    bool discard(QFile &file, quint32 id);
    bool applyEvents(CSpace &space, const QByteArray &plain, const QString &logPosition, const QString &fileName,
                     bool &downloadQueued);
    // Queues the download of a new version this device wants; false when
    // the message must be rolled back.
    bool queueDownloadIfWanted(CSpace &space, const CEvent &event, const QString &fileName, bool &queued);
    void removeMessageFile(QFile &file);

    bool m_LeftoversRemoved = false;
    qint64 m_RetryDelay = RetryDelay;
    CUnreadableMessage m_Unreadable;
};
