/*
 * Provides what the queued member messages share: the frame of their XML document, the retry data
 * in it and the sorting of send results. write() puts out header and footer, and the footer adds
 * the retry elements once a send has failed. setRetry changes only the object, so the job has to
 * be written again for the new values to last. readRetry takes them back from the stored document.
 */
#include "RegServerCom/CRegServerMessage.h"

#include "core/RegServerStatusCodes.h"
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
    // Fields of a derived message belong between these two calls, because the footer closes the
    // root element and the document.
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
    // Only a job that failed carries them: others keep the older layout.
    if (m_FailedTries > 0) {
        writer.writeNumberElement(QStringLiteral("failedTries"), m_FailedTries);
        writer.writeNumberElement(QStringLiteral("retryAfter"), m_RetryAfter);
    }
    writer.writeEndElement();
    writer.writeEndDocument();
}

void CRegServerMessage::setRetry(int failedTries, qint64 retryAfter)
{
    m_FailedTries = failedTries;
    m_RetryAfter = retryAfter;
}

void CRegServerMessage::readRetry(CEncryptedXMLReader &reader)
{
    // A negative stored count is read as 0, and writeFooter then leaves both retry elements out.
    m_FailedTries = qMax(0, reader.getIntValue(QStringLiteral("failedTries")));
    m_RetryAfter = reader.getLongLongValue(QStringLiteral("retryAfter"));
}

bool CRegServerMessage::isNoAnswer(int status)
{
    // Not eBusy: it shares its value with a device walk the server's answers
    // stopped, which is a refusal.
    return status == RegServerStatusCodes::eNoAnswer;
}

// Wider than isNoAnswer: eBusy counts as a transport failure here although it is no proof that the
// server was silent.
bool CRegServerMessage::isTransportFailure(int status)
{
    switch (status) {
    case RegServerStatusCodes::eServerException:
    case RegServerStatusCodes::eDecryptFailed:
    case RegServerStatusCodes::eBadAnswer:
    case RegServerStatusCodes::eResent:
    case RegServerStatusCodes::eNoAnswer:
    case RegServerStatusCodes::eBusy:
        return true;
    default:
        return false;
    }
}

bool CRegServerMessage::readFlag(CEncryptedXMLReader &reader, const char *element)
{
    // Numbers other than 1, such as 2 or -1, read as false.
    return reader.getIntValue(QLatin1String(element)) == 1;
}

void CRegServerMessage::writeFlag(CEncryptedXMLWriter &writer, const char *element, bool value)
{
    writer.writeNumberElement(QLatin1String(element), value ? 1 : 0);
}
