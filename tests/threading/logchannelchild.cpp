// Writes one debug and one warning statement through a log on the channel
// given as the first argument; the log test reads both streams.
//
// With the arguments "collect" and a folder it logs into a file in that
// folder: the lines "collected 0" to "collected 199" in a collecting scope,
// then flushes and says "flushed" on standard output, logs "after the
// flush" and waits to be killed.
#include <QCoreApplication>
#include <QThread>
#include <cstdio>
#include <cstring>

#include "threading/logging/CLog.h"
#include "threading/logging/CLogBatch.h"
#include "threading/logging/CLogStream.h"

namespace {

int collectUntilKilled(const char *folder)
{
    CLog log(QStringLiteral("log.log"));
    log.restart(CPath::fromLocalPath(QString::fromLocal8Bit(folder)), CLog::eLevelDebug, CLog::eFile, false);
    const CLogBatch lines;
    for (int i = 0; i < 200; ++i)
        ZQ_TRACE << QStringLiteral("collected %1").arg(i);
    CLogBatch::flush();
    std::fputs("flushed\n", stdout);
    std::fflush(stdout);
    ZQ_TRACE << QStringLiteral("after the flush");
    for (;;)
        QThread::sleep(1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "collect") == 0)
        return collectUntilKilled(argv[2]);
    const int channel = argc > 1 ? atoi(argv[1]) : CLog::eStdoutStderr;
    CLog log(QStringLiteral("log.log"));
    log.restart(CPath(), CLog::eLevelDebug, channel, false);
    ZQ_LOG << QStringLiteral("debug-line");
    ZQ_WARNING << QStringLiteral("warning-line");
    log.stop();
    return 0;
}
