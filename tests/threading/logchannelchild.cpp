// Writes one debug and one warning statement through a log on the channel
// given as the first argument; the log test reads both streams.
#include <QCoreApplication>

#include "threading/logging/CLog.h"
#include "threading/logging/CLogStream.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int channel = argc > 1 ? atoi(argv[1]) : CLog::eStdoutStderr;
    CLog log(QStringLiteral("log.log"));
    log.restart(CPath(), CLog::eLevelDebug, channel, false);
    ZQ_LOG << QStringLiteral("debug-line");
    ZQ_WARNING << QStringLiteral("warning-line");
    log.stop();
    return 0;
}
