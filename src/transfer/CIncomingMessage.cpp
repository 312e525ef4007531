/*
 * Takes a message file apart in two stages. readEncrypted judges the version word and hands back
 * the bytes behind it, using the file size to tell a damaged file from a read worth repeating.
 * Once these are decrypted, a CIncomingMessage walks the plain stream, and each call of next()
 * moves it on to an event fit to be stored or to a reason to stop.
 */
#include "transfer/CIncomingMessage.h"

#include <QIODevice>
#include <QtEndian>

#include "events/CEvent.h"
#include "threading/logging/CLogStream.h"
#include "transfer/MessageFormat.h"

namespace {

// Incoming events carry no data of the sender's device.
void removeLocalAttributes(CEvent &event)
{
    // erase returns the following entry, so the iterator is advanced only when nothing was
    // removed.
    for (auto it = event.begin(); it != event.end();) {
        if (it.key() > int(CEvent::AK_LocalBegin))
            it = event.erase(it);
        else
            ++it;
    }
}

} // namespace

CIncomingMessage::Header CIncomingMessage::readEncrypted(QIODevice &file, const QString &name, QByteArray &encrypted)
{
    encrypted.clear();
    const qint64 size = file.size();
    const QByteArray word = file.read(MessageFormat::VersionWordSize);
    if (word.size() < MessageFormat::VersionWordSize) {
        if (size < MessageFormat::VersionWordSize) {
            ZQ_CRITICAL << "Message too short" << size << name;
            return Header::Damaged;
        }
        ZQ_WARNING << "Failed to read version" << file.errorString() << name;
        return Header::Retry;
    }
    const quint32 versionWord = qFromLittleEndian<quint32>(word.constData());
    const int version = MessageFormat::versionOf(versionWord);
    if (version < 0) {
        ZQ_CRITICAL << "Message with invalid version" << version << versionWord << name;
        return Header::Damaged;
    }
    // Every path in this branch returns: matching check bytes tell a genuine newer message from
    // damage, and only older versions go on to the data.
    if (version >= MessageFormat::FirstCheckedVersion) {
        const QByteArray check = file.read(MessageFormat::CheckSize);
        if (check.size() == MessageFormat::CheckSize) {
            if (check == MessageFormat::checkBytes(versionWord)) {
                ZQ_WARNING << "Message with unsupported version received (upgrade required)" << version << name;
                return Header::UpgradeRequired;
            }
            ZQ_CRITICAL << "Message with invalid check" << versionWord << check.toHex() << name;
            return Header::Damaged;
        }
        if (size >= MessageFormat::VersionWordSize + MessageFormat::CheckSize) {
            ZQ_WARNING << "Failed to read check bytes" << file.errorString() << name;
            return Header::Retry;
        }
        ZQ_CRITICAL << "Message too short" << size << name;
        return Header::Damaged;
    }
    if (size > MaximumSize) {
        ZQ_CRITICAL << "Message too large" << size << name;
        return Header::Damaged;
    }
    // A file of nothing but the version word gives Ready with an empty result.
    const qint64 expected = size - MessageFormat::VersionWordSize;
    encrypted = file.read(expected);
    if (encrypted.size() < expected) {
        ZQ_WARNING << "Failed to read data" << expected << file.errorString() << name;
        // A partial read is dropped, so the caller never gets half a message.
        encrypted.clear();
        return Header::Retry;
    }
    return Header::Ready;
}

// The stream is built on the member, not the parameter, so m_Plain must stay declared before
// m_Stream.
CIncomingMessage::CIncomingMessage(const QByteArray &plain, const QString &name)
    : m_Plain(plain)
    , m_Stream(m_Plain)
    , m_Name(name)
{
}

CIncomingMessage::Next CIncomingMessage::next(CEvent &event)
{
    for (;;) {
        // Kept to notice a failed read that consumed nothing; without the comparison at the end of
        // the loop such a record would be met again forever.
        const qint64 before = m_Stream.device()->pos();
        if (event.readFrom(m_Stream)) {
            const quint32 type = event.getEventType();
            if (!CEvent::isLocalEventType(type)) {
                removeLocalAttributes(event);
                return Next::Event;
            }
            ZQ_WARNING << "Ignoring local event type" << type << m_Name;
            continue;
        }
        // After a failed read the event type carries the reason: the end of the stream and a
        // needed upgrade stop the walk, the others are passed over.
        switch (event.getEventType()) {
        case CEvent::ET_EndOfStream:
            return Next::End;
        case CEvent::ET_Ignore:
            ZQ_WARNING << "Ignoring optional event in message" << m_Name;
            break;
        case CEvent::ET_Upgrade:
            ZQ_WARNING << "Upgrade required" << m_Name;
            return Next::UpgradeRequired;
        case CEvent::ET_Corrupted:
            ZQ_WARNING << "Ignoring corrupted event" << m_Name;
            break;
        default:
            ZQ_WARNING << "Ignoring unknown event type" << quint32(event.getEventType()) << m_Name;
            break;
        }
        // A reader that cannot move on has met the end of what it can read.
        if (m_Stream.device()->pos() == before)
            return Next::End;
    }
}

void CIncomingMessage::markFromLog(CEvent &event, const QByteArray &logPosition)
{
    event.setUInt(CEvent::AK_EventOrigin, CEvent::EO_Log);
    event.setByteArray(CEvent::AK_LogPosition, logPosition);
}
