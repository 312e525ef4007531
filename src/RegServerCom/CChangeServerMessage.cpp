/*
 * Carries a server's changed access data to one member and can be stored as XML and read back.
 * send() passes the fields to the registration server client and turns a final outcome into a
 * notification event, while write() and readFields() form a pair over the same four elements.
 */
#include "RegServerCom/CChangeServerMessage.h"

#include "core/CNotificationCenter.h"
#include "core/CNotificationEvent.h"
#include "core/CUserManager.h"
#include "core/ICoreRegServer.h"
#include "cryptography/CEncryptedXMLReader.h"
#include "cryptography/CEncryptedXMLWriter.h"

CChangeServerMessage::CChangeServerMessage(quint32 rowID, quint32 spaceID)
    : CRegServerMessage(MT_ChangeServer, rowID, spaceID)
{
}

// True means finished, not delivered: a failure other than a transport failure also returns true,
// after an event that reports it.
bool CChangeServerMessage::send()
{
    QString recipient;
    ICoreRegServer *client = ICoreRegServer::current();
    // Without a client no call fills in the status, so it is set here for the transport check
    // below.
    if (!client)
        m_LastStatus = ICoreRegServer::NoConnection;
    const bool sent = client && client->sendDepotDataChanged(recipient, svrAddressID, svrServerGlobalID, srvUrl,
                                                             srvPageSize, m_LastStatus);
    // Kept for the next run when the notice never reached the server.
    if (!sent && isTransportFailure(m_LastStatus))
        return false;
    CNotificationEvent event(sent ? CNotificationEvent::NET_ServerAccessSent
                                  : CNotificationEvent::NET_ServerAccessFailedToSend);
    event.setUserName(recipient);
    sNotificationCenter()->addEvent(event);
    return true;
}

// The element names must match those in readFields() letter for letter, including their mixed
// prefixes.
void CChangeServerMessage::write(CEncryptedXMLWriter &writer)
{
    writeHeader(writer);
    writer.writeTextElement(QStringLiteral("svrServerGlobalID"), svrServerGlobalID);
    writer.writeNumberElement(QStringLiteral("svrAddressID"), svrAddressID);
    writer.writeTextElement(QStringLiteral("srvUrl"), srvUrl);
    writer.writeNumberElement(QStringLiteral("srvPageSize"), srvPageSize);
    writeFooter(writer);
}

void CChangeServerMessage::readFields(CEncryptedXMLReader &reader)
{
    svrServerGlobalID = reader.getStringValue(QStringLiteral("svrServerGlobalID"));
    svrAddressID = reader.getUIntValue(QStringLiteral("svrAddressID"));
    srvUrl = reader.getStringValue(QStringLiteral("srvUrl"));
    srvPageSize = reader.getUIntValue(QStringLiteral("srvPageSize"));
}

QString CChangeServerMessage::getReceiver() const
{
    return userManager()->getAddress(svrAddressID).getUserRegName();
}
