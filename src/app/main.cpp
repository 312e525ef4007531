#include <QCoreApplication>
#include <cstdio>

#include "IniFile/CIniFile.h"
#include "RegServerCom/CRegServer.h"
#include "core/CGlobal.h"
#include "kernel/CSettings.h"
#include "misc/CClientVersion.h"
#include "system/CCrashHandler.h"
#include "threading/logging/CLog.h"
#include "threading/logging/CLogStream.h"

namespace {

// The path looked for when there is no file object at all.
QString distributorPath(const CSettings *settings)
{
    const CIniFile *file = settings->getDistributorFile();
    return (file ? file->getPath() : settings->findDistributorFile()).toString();
}

bool distributorVerified(const CSettings *settings)
{
    const CIniFile *file = settings->getDistributorFile();
    return file && file->getSignatureState() == CIniFile::eSignatureValid;
}

} // namespace

// The core part of the start-up that exists so far: crash handlers, the log
// from the defaults, the settings from their sources, the log from the
// settings, the version line, the distributor file's signature test and the
// registration-server client as the current login.
int main(int argc, char **argv)
{
    CCrashHandler crashHandler;
    CCrashHandler::installProcessHandlers();

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Korvalink3"));
    QCoreApplication::setOrganizationName(QStringLiteral("Korvalink"));

    // Configured from the defaults first, so the lines of the load reach the
    // log file too.
    sLog()->reinitializeLogging();
    CSettings *settings = sSettings();
    settings->load(QCoreApplication::arguments());
    sLog()->reinitializeLogging();

    const QString versionLine = QStringLiteral("Korvalink ") + CClientVersion().toString();
    ZQ_INFO << versionLine;

    if (!distributorVerified(settings)) {
        const char *message = "Could not verify DISTRIBUTOR file signature";
        ZQ_CRITICAL << message << distributorPath(settings);
        fprintf(stderr, "%s\n%s\n", message, qPrintable(distributorPath(settings)));
        sLog()->stop();
        return 1;
    }

    sRegServer()->installAsCurrent();

    printf("%s\nData folder: %s\nLog folder: %s\n", qPrintable(versionLine),
        qPrintable(settings->getDataPath().toString()), qPrintable(sLog()->getLogPath().toString()));
    sLog()->stop();
    return 0;
}
