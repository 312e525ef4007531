#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "CApacheDavServer.h"
#include "CHarnessProcess.h"
#include "CLighttpdDavServer.h"
#include "CNginxDavServer.h"
#include "CRcloneDavServer.h"
#include "CTestHostServerProcess.h"
#include "CTestRegServer.h"
#include "CTinyProxy.h"
#include "CXvfbDisplay.h"

// kl_servers_probe <harness program>: a test program as the suite has them,
// running every kind of server and client program the tests start (those
// that are installed). It writes one line per program it could not start,
// then "ready", and waits to be killed (CTestChildProcessTest).
namespace {

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kl_servers_probe <harness program>\n");
        return 2;
    }
    std::unique_ptr<CDavTestServer> dav[] = { std::make_unique<CApacheDavServer>(),
                                              std::make_unique<CLighttpdDavServer>(),
                                              std::make_unique<CNginxDavServer>(),
                                              std::make_unique<CRcloneDavServer>() };
    for (auto &server : dav) {
        if (server->isInstalled() && !server->start())
            say(qPrintable(QStringLiteral("failed ") + server->name()));
    }
    CTinyProxy proxy;
    if (CTinyProxy::isAvailable() && !proxy.start())
        say("failed tinyproxy");
    CTestRegServer regServer;
    if (!regServer.start(QStringLiteral("probe")))
        say("failed registration server");
    QTemporaryDir hostRoot;
    CTestHostServerProcess host;
    if (!host.start(hostRoot.path(), QStringLiteral("70617373")))
        say("failed host server");
    CXvfbDisplay display;
    if (!display.start())
        say("failed Xvfb");
    // The harness client comes with the GUI library; a build of the test
    // support alone has none.
    CHarnessProcess client(QString::fromLocal8Bit(argv[1]), QStringLiteral("probe"), 1);
    if (QFile::exists(QString::fromLocal8Bit(argv[1])) && !client.start())
        say("failed harness client");
    say("ready");
    for (;;)
        ::pause();
}
