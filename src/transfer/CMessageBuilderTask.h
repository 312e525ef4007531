#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSharedPointer>
#include <set>

#include "core/CSpaceTask.h"

class CSpace;
class CTransferOutTask;

// Packs the outgoing events of a Space (tbl_eventout) into encrypted
// message files in the upload folder and queues them, with the version
// blobs their events need, in tbl_transferout. In an active Space a message
// goes out once no new event came for two seconds, or at once when it
// reaches 256 KiB; while the Space's uploads fail, messages are held back.
// The blobs of packages that take no more entries are encrypted and queued
// for upload as soon as their events are read, so that they travel during
// that quiet time; a peer learns of a blob only from the message after it.
class CMessageBuilderTask : public CSpaceTask
{
public:
    static const int MessageLimit = 0x40000;
    static const qint64 QuietTime = 2000;
    static const qint64 IdleDelay = 180000;
    static const qint64 HoldDelay = 30000;
    static constexpr qint64 FailureDelay = 20000;
    static const int ReadBatch = 500;

    // transferOut, when given, is the Space's transfer-out task, whose
    // failed uploads hold messages back.
    explicit CMessageBuilderTask(quint32 spaceId, const CTransferOutTask *transferOut = nullptr);
    ~CMessageBuilderTask() override;

    void performTask() override;
    bool canContinue(bool checkTimeout, bool yield) override;

    // Adds one stored event to the current message; false only when a full
    // message had to be sent and that failed.
    bool packEvent(quint32 eventID, const QByteArray &eventBytes);
    // Writes the current message and queues it; true on success.
    bool sendMessage();
    // Encrypts and queues the uploads of the current message's blobs whose
    // packages take no more entries and are not queued yet; the message
    // that follows finds them queued or on the server.
    void queueFullPackages();

    int bufferedEvents() const { return m_EventsInMessage; }

private:
    QSharedPointer<CSpace> space() const;
    bool isUploadHeld() const;
    void reset();
    void removeMessageFile(const CPath &file);

    const CTransferOutTask *m_TransferOut;
    quint32 m_LastEventID = 0;
    QByteArray m_Buffer;
    std::set<QByteArray> m_BlobIDs;
    QDateTime m_LastPackingTime;
    int m_MessagesBuilt = 0;
    int m_EventsInMessage = 0;
};
