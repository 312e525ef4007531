/*
 * Runs a helper synchronously: start it, wait a bounded time, then judge by exit status and code.
 * A failed run leaves output untouched, and standard error is not passed on.
 */
#include "system/platform/CPlatformProcess.h"

#include <QProcess>

bool CPlatformProcess::run(const QString &program, const QStringList &arguments, int timeoutMs, QString *output)
{
    QProcess process;
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(timeoutMs);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return true;
}
