#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>

class QProcess;

// Starts the servers and client programs of the tests so that they end with
// the test process, whatever ends it (a crash, a time-out, SIGKILL): the
// program runs under a guard (tests/support/childguard) that terminates its
// process group, workers included, once the test process is gone. The
// program keeps the process id that QProcess reports, so stopping, killing
// and signalling it work as on a plain QProcess.
class CTestChildProcess
{
public:
    static void start(QProcess &process, const QString &program, const QStringList &arguments,
                      QIODevice::OpenMode mode = QIODevice::ReadWrite);
};
