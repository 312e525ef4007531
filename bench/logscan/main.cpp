// A member who may append to a host-server log page can fill a stretch of it
// with false record starts that all point at one far end marker. This scans
// such a stretch (4 MiB by default) followed by a sound record, from a file
// as the poller's buffer is, and prints the time and whether the record was
// found.
//
//   bench_logscan [stretch bytes]
// Goal: the 4 MiB stretch within a second, the sound record found.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cstdio>

#include "support/CBenchArguments.h"
#include "CraftedLogStretch.h"
#include "transfer/CLogMessage.h"
#include "transfer/CLogPosition.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CBenchArguments arguments(QStringLiteral(
        "Scans a log-page stretch filled with false record starts, followed by a\n"
        "sound record.\n"
        "Goal: the 4 MiB stretch within a second, the sound record found."));
    arguments.value(QStringLiteral("bytes"), QStringLiteral("bytes of the stretch (default 4194304)"));
    arguments.parse(app.arguments());
    const int bytes = int(arguments.valueNumber(0, 4 * 1024 * 1024));
    const QByteArray id = "S0000000000000000000000000000001";
    const QByteArray page = craftedFalseStarts(bytes) + CLogMessage::serialize(id, QByteArray(1000, 's'));
    QTemporaryDir folder;
    QTemporaryFile buffer;
    if (!folder.isValid() || !buffer.open() || buffer.write(page) != page.size() || !buffer.seek(0)) {
        std::fprintf(stderr, "could not prepare the buffer\n");
        return 1;
    }
    CLogPosition message;
    CLogPosition next;
    QByteArray found;
    QElapsedTimer timer;
    timer.start();
    const ATransfer::ProtocolError error =
        CLogMessage::scanNext(buffer, CLogPosition(0, 0), CPath::fromLocalPath(folder.path()), message, found, next);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const bool ok = error == ATransfer::eProtocolNoError && found.startsWith(id);
    std::printf("scan of a crafted stretch of %d bytes: %.3f s, sound record %s\n", bytes, seconds,
                ok ? "found" : "NOT found");
    return ok && seconds < 1.0 ? 0 : 1;
}
