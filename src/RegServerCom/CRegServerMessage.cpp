#include "RegServerCom/CRegServerMessage.h"

#include "RegServerCom/CRegServerAccess.h"
#include "cryptography/CEncryptedXMLReader.h"
#include "cryptography/CEncryptedXMLWriter.h"

CRegServerMessage::CRegServerMessage(int messageType, quint32 rowID, quint32 spaceID)
    : m_MessageType(messageType)
    , m_RowID(rowID)
    , SpaceID(spaceID)
{
}

CRegServerMessage::~CRegServerMessage() = default;

void CRegServerMessage::write(CEncryptedXMLWriter &writer)
{
    writeHeader(writer);
    writeFooter(writer);
}

void CRegServerMessage::writeHeader(CEncryptedXMLWriter &writer)
{
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("RegServerMessage"));
}

void CRegServerMessage::writeFooter(CEncryptedXMLWriter &writer)
{
    writer.writeEndElement();
    writer.writeEndDocument();
}

bool CRegServerMessage::isTransportFailure(int status)
{
    switch (status) {
    case CRegServerAccess::eServerException:
    case CRegServerAccess::eDecryptFailed:
    case CRegServerAccess::eBadAnswer:
    case CRegServerAccess::eResent:
    case CRegServerAccess::eNoAnswer:
    case CRegServerAccess::eBusy:
        return true;
    default:
        return false;
    }
}

bool CRegServerMessage::readFlag(CEncryptedXMLReader &reader, const char *element)
{
    return reader.getIntValue(QLatin1String(element)) == 1;
}

void CRegServerMessage::writeFlag(CEncryptedXMLWriter &writer, const char *element, bool value)
{
    writer.writeNumberElement(QLatin1String(element), value ? 1 : 0);
}
