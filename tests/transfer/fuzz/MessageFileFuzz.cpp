/*
 * Takes one fuzz input the way of a received message: header check, decryption, event stream. A
 * refused header or a failed decryption is a normal end, while a broken rule aborts. Events that
 * come through are marked as read from the log, written in the database form and read back.
 */
#include "MessageFileFuzz.h"

#include <QBuffer>
#include <cstdio>
#include <cstdlib>

#include "cryptography/CSAESWrapper.h"
#include "events/CEvent.h"
#include "transfer/CIncomingMessage.h"
#include "transfer/MessageFormat.h"

namespace {

void quietHandler(QtMsgType, const QMessageLogContext &, const QString &)
{
}

void require(bool condition, const char *what)
{
    if (!condition) {
        fprintf(stderr, "message file fuzz: %s\n", what);
        abort();
    }
}

void readEvents(const QByteArray &plain)
{
    CIncomingMessage message(plain, QStringLiteral("fuzz"));
    CEvent event;
    for (int count = 0;; ++count) {
        // Each event must use up at least one byte, so a reader that stands still is caught here
        // instead of looping forever. Three bytes allow three events; a fourth one aborts.
        require(count <= plain.size(), "more events than bytes");
        const CIncomingMessage::Next next = message.next(event);
        if (next != CIncomingMessage::Next::Event)
            return;
        require(CEvent::isGlobalEventType(event.getEventType()), "an event of a local type was handed out");
        for (int key : event.keys())
            require(key < CEvent::AK_LocalBegin, "a local value of the sender was kept");
        CIncomingMessage::markFromLog(event, "17");
        const QByteArray row = event.toBinary();
        // An event without a database form has nothing to read back.
        if (row.isEmpty())
            continue;
        CEvent stored;
        require(stored.fromBinary(row), "the database form does not read back");
        require(stored.getEventType() == event.getEventType(), "the database form changed the type");
        require(stored.getUInt(CEvent::AK_EventOrigin) == CEvent::EO_Log, "the origin was lost");
        require(stored.getByteArray(CEvent::AK_LogPosition) == "17", "the log position was lost");
    }
}

} // namespace

QByteArray messageFuzzKey()
{
    // Corpus files holding an encrypted message depend on this key; with another one they would
    // end at the decryption.
    return QByteArray("korvalink message fuzz key 32 b!");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QtMessageHandler previous = qInstallMessageHandler(&quietHandler);
    Q_UNUSED(previous);
    if (size == 0)
        return 0;
    QByteArray bytes(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    // The lowest bit decides, so any even first byte takes the encrypting path.
    if ((data[0] & 1) == 0) {
        QByteArray encrypted;
        require(CSAESWrapper::encryptWithKey(bytes, encrypted, 1, messageFuzzKey()), "encryption failed");
        bytes = MessageFormat::currentVersionBytes() + encrypted;
    }
    QBuffer file(&bytes);
    require(file.open(QIODevice::ReadOnly), "no buffer");
    QByteArray encrypted;
    const CIncomingMessage::Header header = CIncomingMessage::readEncrypted(file, QStringLiteral("fuzz"), encrypted);
    // The buffer holds the whole file from the start, so waiting for more data would be wrong.
    require(header != CIncomingMessage::Header::Retry, "a complete file was left for later");
    if (header != CIncomingMessage::Header::Ready) {
        require(encrypted.isEmpty(), "a refused file handed out data");
        return 0;
    }
    // Only the version word is taken off; whatever follows it must arrive complete.
    require(encrypted.size() == bytes.size() - MessageFormat::VersionWordSize, "the message was not read whole");
    QByteArray plain;
    if (!CSAESWrapper::decryptWithKey(encrypted, messageFuzzKey(), plain))
        return 0;
    readEvents(plain);
    return 0;
}
