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
// the commit. Damaged and undecryptable messages are discarded; a message
// of a newer format waits, with the Space marked "upgrade required". The
// first run, and the next after a file could not be removed, removes the
// message files whose rows are gone.
class CTransferInTask : public CSpaceTask
{
public:
    static constexpr qint64 IdleDelay = 300000;
    static constexpr qint64 RetryDelay = 20000;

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
    QSharedPointer<CSpace> space() const;
    bool dropRow(quint32 id);
    bool discard(QFile &file, quint32 id);
    bool applyEvents(CSpace &space, const QByteArray &plain, const QString &logPosition, const QString &fileName,
                     bool &downloadQueued);
    // Queues the download of a new version this device wants; false when
    // the message must be rolled back.
    bool queueDownloadIfWanted(CSpace &space, const CEvent &event, const QString &fileName, bool &queued);
    void removeMessageFile(QFile &file);

    bool m_LeftoversRemoved = false;
};
