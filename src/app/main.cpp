#include <QCoreApplication>
#include <QStandardPaths>
#include <cstdio>

#include "core/CGlobal.h"
#include "misc/CPath.h"
#include "threading/logging/CLog.h"
#include "threading/logging/CLogStream.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Korvalink3"));
    QCoreApplication::setOrganizationName(QStringLiteral("Korvalink"));

    const CPath dataPath(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    sLog()->restart(dataPath + CPath(QStringLiteral("logs")), CLog::eLevelWarning, CLog::eFile, false);

    const QString versionLine = QStringLiteral("Korvalink " KL_VERSION_TEXT);
    ZQ_INFO << versionLine;
    printf("%s\nLog folder: %s\n", qPrintable(versionLine), qPrintable(sLog()->getLogPath().toString()));
    sLog()->stop();
    return 0;
}
