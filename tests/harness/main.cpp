#include <QCoreApplication>
#include <cstdio>

#include "CHarnessClient.h"

// kl_harness <user name> <device id>: one client core on the data folder of
// $HOME, steered through its standard input (CHarnessClient).
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Korvalink3"));
    QCoreApplication::setOrganizationName(QStringLiteral("Korvalink"));
    if (argc < 3) {
        fprintf(stderr, "usage: kl_harness <user name> <device id>\n");
        return 2;
    }
    CHarnessClient client(QString::fromUtf8(argv[1]), QByteArray(argv[2]).toUInt());
    if (!client.start())
        return 1;
    return app.exec();
}
