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
// of a newer format waits, with the Space marked "upgrade required".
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

private:
    QSharedPointer<CSpace> space() const;
    bool dropRow(quint32 id);
    bool discard(QFile &file, quint32 id);
    bool applyEvents(CSpace &space, const QByteArray &plain, const QString &logPosition, const QString &fileName,
                     bool &downloadQueued);
    // Queues the download of a new version this device wants; false when
    // the message must be rolled back.
    bool queueDownloadIfWanted(CSpace &space, const CEvent &event, const QString &fileName, bool &queued);
};
