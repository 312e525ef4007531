#include "CTestChildProcess.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#ifndef KL_TEST_CHILD_GUARD
#error "KL_TEST_CHILD_GUARD names the guard program"
#endif

void CTestChildProcess::start(QProcess &process, const QString &program, const QStringList &arguments,
                              QIODevice::OpenMode mode)
{
    // Resolved as QProcess resolves it; a name not found reaches the guard,
    // which reports it and ends.
    QString path = program;
    if (!program.contains(QLatin1Char('/'))) {
        const QString found = QStandardPaths::findExecutable(program);
        if (!found.isEmpty())
            path = found;
    }
    process.start(QStringLiteral(KL_TEST_CHILD_GUARD),
                  QStringList { QString::number(QCoreApplication::applicationPid()), path } + arguments, mode);
}
