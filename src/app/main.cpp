#include <QCoreApplication>
#include <cstdio>

#include "core/CGlobal.h"
#include "kernel/CSettings.h"
#include "misc/CClientVersion.h"
#include "system/CCrashHandler.h"
#include "threading/logging/CLog.h"
#include "threading/logging/CLogStream.h"

// The core part of the start-up that exists so far: crash handlers, the
// settings from their sources, the log, and the version line.
int main(int argc, char **argv)
{
    CCrashHandler crashHandler;
    CCrashHandler::installProcessHandlers();

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Korvalink3"));
    QCoreApplication::setOrganizationName(QStringLiteral("Korvalink"));

    CSettings *settings = sSettings();
    settings->load(QCoreApplication::arguments());
    sLog()->reinitializeLogging();

    const QString versionLine = QStringLiteral("Korvalink ") + CClientVersion().toString();
    ZQ_INFO << versionLine;
    printf("%s\nData folder: %s\nLog folder: %s\n", qPrintable(versionLine),
        qPrintable(settings->getDataPath().toString()), qPrintable(sLog()->getLogPath().toString()));
    sLog()->stop();
    return 0;
}
