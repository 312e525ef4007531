/*
 * Turns the command line into a running test server and reports its ports to whoever started it.
 * Missing options end it with code 2, a failed start with code 1; otherwise the event loop runs
 * until the process is ended.
 */
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "CTestHostServer.h"

// Usage: kl_test_hostserver --root <folder> --password <hex text>
// Prints "port <n> storage <m>" once it listens on 127.0.0.1.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({ QStringLiteral("root"), QStringLiteral("Folder of the Spaces."), QStringLiteral("folder") });
    parser.addOption({ QStringLiteral("password"), QStringLiteral("Password as hexadecimal text."),
                       QStringLiteral("hex") });
    parser.process(app);
    if (!parser.isSet(QStringLiteral("root")) || !parser.isSet(QStringLiteral("password"))) {
        std::fprintf(stderr, "--root and --password are required\n");
        return 2;
    }
    CTestHostServer server(parser.value(QStringLiteral("root")), parser.value(QStringLiteral("password")));
    if (!server.start()) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    std::printf("port %u storage %u\n", unsigned(server.port()), unsigned(server.storagePort()));
    // Output to a pipe is buffered, so without the flush the parent would wait in vain for the
    // port line.
    std::fflush(stdout);
    return app.exec();
}
