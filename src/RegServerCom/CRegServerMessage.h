#pragma once

#include <QEnableSharedFromThis>
#include <QString>

#include "kernel/CKernel.h"

class CEncryptedXMLReader;
class CEncryptedXMLWriter;

// A member message waiting to be sent: an invitation, a refusal of one or a
// server change. Jobs are stored encrypted in tbl_regservermessage as one
// XML element RegServerMessage with a text element per field, and sent one
// at a time by the invitation sender task. Held by shared pointer.
class CRegServerMessage : public CKernel, public QEnableSharedFromThis<CRegServerMessage>
{
public:
    enum Type { MT_Invitation = 0, MT_ChangeServer = 1, MT_Reject = 2 };

    // rowID: the job's row, 0 for a job not read back from the table.
    CRegServerMessage(int messageType, quint32 rowID, quint32 spaceID);
    virtual ~CRegServerMessage();

    // Runs when the job is queued; false keeps it out of the queue.
    virtual bool prepare() = 0;
    // False when the job could not be handed over and must be tried again.
    virtual bool send() = 0;
    // Runs once when the job is given up after its last refused send.
    virtual void dropped() {}
    virtual void write(CEncryptedXMLWriter &writer);
    virtual void readFields(CEncryptedXMLReader &reader) = 0;
    virtual void writeHeader(CEncryptedXMLWriter &writer);
    virtual void writeFooter(CEncryptedXMLWriter &writer);

    int getMessageType() const { return m_MessageType; }
    quint32 getRowID() const { return m_RowID; }
    // Whom the message is for, as the user knows him.
    virtual QString getReceiver() const = 0;

    // The result of the last send; 0 before any.
    int getLastStatus() const { return m_LastStatus; }
    // Failed sends while the server answered, and the time (ms since the
    // epoch, UTC) before which the job is not tried again. Kept inside the
    // job's own encrypted document.
    int getFailedTries() const { return m_FailedTries; }
    qint64 getRetryAfter() const { return m_RetryAfter; }
    void setRetry(int failedTries, qint64 retryAfter);
    void readRetry(CEncryptedXMLReader &reader);

    // Send results that mean the message did not get through (no
    // connection, no valid answer), as opposed to the recipient's refusal.
    static bool isTransportFailure(int status);
    // Of those, the ones where the server did not answer at all.
    static bool isNoAnswer(int status);

protected:
    // A stored flag is true exactly when its number is 1.
    static bool readFlag(CEncryptedXMLReader &reader, const char *element);
    static void writeFlag(CEncryptedXMLWriter &writer, const char *element, bool value);

    int m_LastStatus = 0;

private:
    int m_MessageType;
    quint32 m_RowID;
    int m_FailedTries = 0;
    qint64 m_RetryAfter = 0;

public:
    quint32 SpaceID;
};
