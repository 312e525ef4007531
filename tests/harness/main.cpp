#include <QApplication>
#include <cstdio>

#include "CHarnessClient.h"

// kl_harness <user name> <device id> [<reg server name> <reg server url>
//            <key fingerprints> <password>]: one client core on the data
// folder of $HOME, steered through its standard input (CHarnessClient).
// With the four registration-server arguments the real client logs in
// there; the device id is then the server's.
int main(int argc, char **argv)
{
    // Widgets, never on a screen: the Space wizard's creation runs without
    // its pages and the invitation page answers invitations.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the program: a closing dialog does not end the process.
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setApplicationName(QStringLiteral("Korvalink3"));
    QCoreApplication::setOrganizationName(QStringLiteral("Korvalink"));
    if (argc != 3 && argc != 7) {
        fprintf(stderr, "usage: kl_harness <user name> <device id> "
                        "[<reg server name> <reg server url> <key fingerprints> <password>]\n");
        return 2;
    }
    CHarnessClient client(QString::fromUtf8(argv[1]), QByteArray(argv[2]).toUInt());
    if (argc == 7)
        client.useRegServer({ QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]), QString::fromUtf8(argv[5]),
                              QString::fromUtf8(argv[6]) });
    if (!client.start())
        return 1;
    return app.exec();
}
