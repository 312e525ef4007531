/*
 * Wraps one fuzz input in a buffer and calls CLogMessage::scanNext() on it until the scan reports
 * an error, which is the normal end. After each hit the reported positions, the buffer and the
 * stored file are checked against each other.
 */
#include "LogPageFuzz.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "transfer/CLogMessage.h"

namespace {

void quietHandler(QtMsgType, const QMessageLogContext &, const QString &)
{
}

void require(bool condition, const char *what)
{
    if (!condition) {
        fprintf(stderr, "log page fuzz: %s\n", what);
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A static initializer runs once per process, so later inputs keep the handler.
    static const QtMessageHandler previous = qInstallMessageHandler(&quietHandler);
    Q_UNUSED(previous);
    // One folder serves every input, which is why each stored record is removed again below.
    static QTemporaryDir folder;
    require(folder.isValid(), "no temporary folder");

    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const CLogPosition start(2, 100);
    const CPath target = CPath::fromLocalPath(folder.path());
    qint64 previousEnd = start.offset();
    for (;;) {
        CLogPosition message;
        CLogPosition next;
        QByteArray id;
        // The start stays the same in each round; the position of the buffer moves the scan on.
        const ATransfer::ProtocolError error = CLogMessage::scanNext(buffer, start, target, message, id, next);
        if (error != ATransfer::eProtocolNoError) {
            require(!message.isValid() && id.isEmpty(), "a failed scan reports a message");
            break;
        }
        require(message.offset() >= previousEnd, "a record starts before the end of the previous one");
        require(next.offset() == message.offset() + message.length(), "the next position is not after the record");
        require(next.offset() <= start.offset() + qint64(size), "a record reaches past the stretch");
        // Log positions count from the start offset, buffer positions from zero.
        require(buffer.pos() == next.offset() - start.offset(), "the buffer is not left after the record");
        // The file name ends at the first null character of the id, if there is one.
        const QString name = QString::fromLatin1(id.left(id.indexOf('\0') < 0 ? id.size() : id.indexOf('\0')));
        QFile stored(QDir(folder.path()).filePath(name));
        require(stored.open(QIODevice::ReadOnly), "the record was not stored");
        require(stored.size() == message.length() - CLogMessage::FrameSize, "the record was not stored whole");
        stored.close();
        stored.remove();
        previousEnd = next.offset();
    }
    return 0;
}
