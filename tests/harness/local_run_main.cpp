/*
 * Turns the command line into CLocalRun::Options, refuses combinations that cannot work, creates
 * the folders and hands over to CLocalRun::run(), whose result is the exit code. Wrong usage ends
 * with 2 and a folder that cannot be created with 1, both before the run starts.
 */
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <cstdio>

#include "CLocalRun.h"

// kl_local_run: the client's main job on local servers (see CLocalRun), for
// scripts/run.sh and its check.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs the Korvalink client on local servers."));
    parser.addHelpOption();
    const QCommandLineOption client(QStringLiteral("client"), QStringLiteral("The korvalink program."),
                                    QStringLiteral("path"));
    const QCommandLineOption state(QStringLiteral("state"), QStringLiteral("Folder for the devices' data."),
                                   QStringLiteral("folder"));
    const QCommandLineOption second(QStringLiteral("second-device"),
                                    QStringLiteral("A second device of the account keeps the Space in step."));
    const QCommandLineOption check(QStringLiteral("check"),
                                   QStringLiteral("Non-interactive check; the screenshot goes into the folder."),
                                   QStringLiteral("folder"));
    const QCommandLineOption xvfb(QStringLiteral("xvfb"), QStringLiteral("Start Xvfb with a tray host."));
    const QCommandLineOption regServer(
        QStringLiteral("regserver"),
        QStringLiteral("A real registration server: name,url,key fingerprints; the password comes from "
                       "KL_RUN_PASSWORD."),
        QStringLiteral("name,url,keys"));
    const QCommandLineOption user(QStringLiteral("user"),
                                  QStringLiteral("The account's user name; given twice, a second account that the "
                                                 "check invites into the Space."),
                                  QStringLiteral("name"), QStringLiteral("alex"));
    const QCommandLineOption webdav(QStringLiteral("webdav"),
                                    QStringLiteral("A WebDAV share URL (with user and password) for the Space."),
                                    QStringLiteral("url"));
    parser.addOptions({ client, state, second, check, xvfb, regServer, user, webdav });
    // process() ends the program itself on --help or on an unknown option, so the code below sees
    // only options that were declared above.
    parser.process(app);
    if (!parser.isSet(client) || !parser.isSet(state)) {
        fprintf(stderr, "--client and --state are required\n");
        return 2;
    }
    CLocalRun::Options options;
    // Absolute paths keep their meaning for a child process that has another working folder.
    options.client = QDir(parser.value(client)).absolutePath();
    // The harness program is expected in the folder of this executable, not in the working folder.
    options.harness = QCoreApplication::applicationDirPath() + QStringLiteral("/kl_harness");
    options.stateFolder = QDir(parser.value(state)).absolutePath();
    options.secondDevice = parser.isSet(second);
    options.checkFolder = parser.value(check);
    options.ownDisplay = parser.isSet(xvfb);
    // Without --user the list holds the default, "alex", so first() below has an element in either
    // case.
    const QStringList users = parser.values(user);
    // "--user ann --user bob" passes; "--user ann --user ann" and three names are refused.
    if (users.size() > 2 || (users.size() == 2 && users.first() == users.last())) {
        fprintf(stderr, "--user is given once, or twice with two names\n");
        return 2;
    }
    options.userName = users.first();
    // value(1) gives an empty string when there is one name, and the next check takes that as "no
    // second account".
    options.inviteeName = users.value(1);
    if (!options.inviteeName.isEmpty() && parser.isSet(regServer)) {
        fprintf(stderr, "a second account needs the test registration server\n");
        return 2;
    }
    options.webdavUrl = parser.value(webdav);
    if (parser.isSet(regServer)) {
        const QStringList parts = parser.value(regServer).split(QLatin1Char(','));
        // A comma inside one of the three values would make a fourth part and is refused here. The
        // password is taken from the environment, as arguments can be seen in the process list.
        if (parts.size() != 3 || qEnvironmentVariableIsEmpty("KL_RUN_PASSWORD")) {
            fprintf(stderr, "--regserver takes name,url,keys and needs KL_RUN_PASSWORD\n");
            return 2;
        }
        options.regServerName = parts.at(0);
        options.regServerUrl = parts.at(1);
        options.regServerKeys = parts.at(2);
        options.password = qEnvironmentVariable("KL_RUN_PASSWORD");
    }
    // checkFolder is empty without --check, and then no folder is made. mkpath() also succeeds for
    // a folder that exists, so a run can be repeated on the same folders.
    if (!options.checkFolder.isEmpty() && !QDir().mkpath(options.checkFolder)) {
        fprintf(stderr, "cannot create %s\n", qPrintable(options.checkFolder));
        return 1;
    }
    if (!QDir().mkpath(options.stateFolder)) {
        fprintf(stderr, "cannot create %s\n", qPrintable(options.stateFolder));
        return 1;
    }
    CLocalRun run(options);
    return run.run();
}
