#include "RegServerCom/CRejectMessage.h"

#include "RegServerCom/CRegServer.h"
#include "cryptography/CEncryptedXMLReader.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "threading/logging/CLogStream.h"

CRejectMessage::CRejectMessage(quint32 rowID, quint32 spaceID) : CRegServerMessage(MT_Reject, rowID, spaceID) {}

bool CRejectMessage::send()
{
    if (regServer()->sendRefuseInvitation(rejectUserName, rejectRegServerName, rejectSpaceName,
                                          rejectGlobalSpaceID, m_LastStatus))
        return true;
    ZQ_CRITICAL << "Decline invitation failed" << rejectUserName << rejectSpaceName << rejectGlobalSpaceID;
    // Kept for the next run when the refusal never reached the server.
    return !isTransportFailure(m_LastStatus);
}

QString CRejectMessage::getReceiver() const
{
    return rejectUserName;
}

void CRejectMessage::write(CEncryptedXMLWriter &writer)
{
    writeHeader(writer);
    writer.writeTextElement(QStringLiteral("rejectUserName"), rejectUserName);
    writer.writeTextElement(QStringLiteral("rejectRegServerName"), rejectRegServerName);
    writer.writeTextElement(QStringLiteral("rejectSpaceName"), rejectSpaceName);
    writer.writeTextElement(QStringLiteral("rejectGlobalSpaceID"), rejectGlobalSpaceID);
    writeFooter(writer);
}

void CRejectMessage::readFields(CEncryptedXMLReader &reader)
{
    rejectUserName = reader.getStringValue(QStringLiteral("rejectUserName"));
    rejectRegServerName = reader.getStringValue(QStringLiteral("rejectRegServerName"));
    rejectSpaceName = reader.getStringValue(QStringLiteral("rejectSpaceName"));
    rejectGlobalSpaceID = reader.getStringValue(QStringLiteral("rejectGlobalSpaceID"));
}
