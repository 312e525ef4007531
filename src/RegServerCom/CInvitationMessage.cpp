/*
 * Carries one queued invitation through preparing, sending and dropping, and through its stored
 * XML form. The work on the Space is left to a temporary CCreateNewSpace, which gets the job as a
 * shared pointer for preparing and sending. The result of send decides whether the job stays
 * queued, and m_LastStatus tells the sender task why it failed. write and readFields must change
 * together, as they meet only in the element names.
 */
#include "RegServerCom/CInvitationMessage.h"

#include "core/CCreateNewSpace.h"
#include "cryptography/CEncryptedXMLReader.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "db/CDBGlobal.h"
#include "threading/logging/CLogStream.h"

CInvitationMessage::CInvitationMessage(quint32 rowID, quint32 spaceID)
    : CRegServerMessage(MT_Invitation, rowID, spaceID)
{
}

QSharedPointer<CInvitationMessage> CInvitationMessage::shared()
{
    // sharedFromThis gives null for an object that no QSharedPointer owns, such as one on the
    // stack, so prepare and send then fail instead of passing on a bare pointer.
    QSharedPointer<CInvitationMessage> self = sharedFromThis().staticCast<CInvitationMessage>();
    if (!self)
        ZQ_CRITICAL << "invitation job is not held by a shared pointer" << SpaceID;
    return self;
}

bool CInvitationMessage::prepare()
{
    // The trace names the receiver but must leave out invPassword and invMessage.
    ZQ_TRACE << "Preparing invitation" << SpaceID << invOwnInvitation << invUserEMail << invUserName;
    const QSharedPointer<CInvitationMessage> self = shared();
    return self && CCreateNewSpace().prepareInvitation(self);
}

bool CInvitationMessage::send()
{
    ZQ_TRACE << "Sending invitation" << SpaceID << invOwnInvitation << invUserEMail << invUserName;
    const QSharedPointer<CInvitationMessage> self = shared();
    // This return leaves m_LastStatus as it was, so the status then belongs to an earlier attempt
    // or is still the initial one.
    if (!self)
        return false;
    // Kept for the next run when the invitation never reached the server.
    m_LastStatus = CCreateNewSpace().sendInvitation(self);
    // True means that the job is finished, not that the invitation succeeded: an error status that
    // is no transport failure also returns true, and CInvitationSenderTask then reports the job
    // done.
    return !isTransportFailure(m_LastStatus);
}

void CInvitationMessage::dropped()
{
    // Passes the object itself, so this step works even where shared would give null.
    CCreateNewSpace().abandonInvitation(*this);
}

QString CInvitationMessage::getReceiver() const
{
    return invUserName.isEmpty() ? invUserEMail : invUserName;
}

void CInvitationMessage::write(CEncryptedXMLWriter &writer)
{
    writeHeader(writer);
    writer.writeTextElement(QStringLiteral("invUserEMail"), invUserEMail);
    writer.writeTextElement(QStringLiteral("invUserName"), invUserName);
    writer.writeTextElement(QStringLiteral("invRegServerName"), invRegServerName);
    // Written signed and cast back in readFields, which keeps the top bit: 0xFFFFFFFF is stored as
    // -1 and read as 0xFFFFFFFF again.
    writer.writeNumberElement(QStringLiteral("invUserRights"), qint32(invUserRights));
    writer.writeTextElement(QStringLiteral("invMessage"), invMessage);
    writer.writeTextElement(QStringLiteral("invPassword"), invPassword);
    writeFlag(writer, "invOwnInvitation", invOwnInvitation);
    writeFlag(writer, "invRegisteredDevices", invRegisteredDevices);
    writeFlag(writer, "invFutureDevices", invFutureDevices);
    // The time is stored as a number of milliseconds, which readFields turns back with the
    // matching CDBGlobal call.
    writer.writeNumberElement(QStringLiteral("invInviteTime"), CDBGlobal::dateTimeToMSecs(invInviteTime));
    writer.writeNumberElement(QStringLiteral("invHistoryID"), invHistoryID);
    writer.writeNumberElement(QStringLiteral("invFoundUsers"), invFoundUsers);
    writer.writeNumberElement(QStringLiteral("invCreatedUserID"), invCreatedUserID);
    writeFlag(writer, "invHideLocalSpaceName", invHideLocalSpaceName);
    writeFooter(writer);
}

void CInvitationMessage::readFields(CEncryptedXMLReader &reader)
{
    // Only the invitation's own fields are read here; what writeHeader stored is not.
    invUserEMail = reader.getStringValue(QStringLiteral("invUserEMail"));
    invUserName = reader.getStringValue(QStringLiteral("invUserName"));
    invRegServerName = reader.getStringValue(QStringLiteral("invRegServerName"));
    invUserRights = quint32(reader.getIntValue(QStringLiteral("invUserRights")));
    invMessage = reader.getStringValue(QStringLiteral("invMessage"));
    invPassword = reader.getStringValue(QStringLiteral("invPassword"));
    invOwnInvitation = readFlag(reader, "invOwnInvitation");
    invRegisteredDevices = readFlag(reader, "invRegisteredDevices");
    invFutureDevices = readFlag(reader, "invFutureDevices");
    invInviteTime = CDBGlobal::msecsToDateTime(qint64(reader.getULongLongValue(QStringLiteral("invInviteTime"))));
    invHistoryID = reader.getUIntValue(QStringLiteral("invHistoryID"));
    invFoundUsers = reader.getIntValue(QStringLiteral("invFoundUsers"));
    invCreatedUserID = reader.getUIntValue(QStringLiteral("invCreatedUserID"));
    invHideLocalSpaceName = readFlag(reader, "invHideLocalSpaceName");
}
