// The start-up's data-directory move in a process of its own, for the kill
// harness (CAppDataManagerKillTest).
//
// appdatamovechild <settings file> [<kill at progress signal n>]
//
// Loads the settings file, prints "ready" and runs the move. With a second
// argument the process sends itself SIGKILL at the n-th progress signal.
// Prints the number of progress signals and the move's time in microseconds;
// exits 0 when the move reported nothing, 2 with its text otherwise.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "IniFile/CIniFileSettings.h"
#include "core/CAppDataManager.h"
#include "core/CGlobal.h"
#include "kernel/CSettings.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        fprintf(stderr, "usage: appdatamovechild <settings file> [<kill at progress signal>]\n");
        return 1;
    }
    const int killAt = arguments.size() > 2 ? arguments.at(2).toInt() : 0;

    CSettings *settings = sSettings();
    settings->getSettingsFile()->open(CPath(arguments.at(1)));
    settings->applySettingsFile(settings->getSettingsFile()->readGroup(QStringLiteral("Settings")));

    int progressSignals = 0;
    QObject::connect(sAppDataManager(), &CAppDataManager::moveProgress, [&](int, int) {
        if (++progressSignals == killAt)
            ::kill(::getpid(), SIGKILL);
    });
    fputs("ready\n", stdout);
    fflush(stdout);

    QElapsedTimer timer;
    timer.start();
    const QString result = sAppDataManager()->moveDataDirectoryToNewDataDirectory();
    printf("signals %d\nmicroseconds %lld\n", progressSignals, timer.nsecsElapsed() / 1000);
    fflush(stdout);
    if (!result.isEmpty()) {
        fprintf(stderr, "%s\n", qPrintable(result));
        return 2;
    }
    return 0;
}
