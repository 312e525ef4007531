/*
 * Reads arbitrary bytes as one QDataStream of CEvent records until load yields neither a valid
 * event nor ET_Ignore. A valid event is written, read back and written again; a mismatch goes
 * through require to abort, which a fuzzer sees as a crash.
 */
#include "EventReaderFuzz.h"

#include <QByteArray>
#include <QDataStream>
#include <cstdio>
#include <cstdlib>

#include "events/CEvent.h"

namespace {

void quietHandler(QtMsgType, const QMessageLogContext &, const QString &)
{
}

void require(bool condition, const char *what)
{
    if (!condition) {
        fprintf(stderr, "event reader fuzz: %s\n", what);
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The static initialiser runs once per process, so later calls do not install the handler
    // again.
    static const QtMessageHandler previous = qInstallMessageHandler(&quietHandler);
    Q_UNUSED(previous);

    // fromRawData does not copy, so data must stay alive as long as bytes and the stream reading
    // from it.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QDataStream stream(bytes);
    CEvent event;
    // Every record consumes at least its type word, so this ends.
    for (;;) {
        const CEvent::EventType outcome = event.load(stream);
        if (event.isValid()) {
            event.toString();
            const QByteArray written = event.toBinary();
            // An event that gives no bytes has nothing to read back and skips the round trip.
            if (!written.isEmpty()) {
                CEvent again;
                require(again.fromBinary(written), "a written record does not read back");
                require(again.toBinary() == written, "a record changes when written twice");
            }
            continue;
        }
        if (outcome != CEvent::ET_Ignore)
            break;
    }
    return 0;
}
