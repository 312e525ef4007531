/*
 * Checks that a file written in one client's Space folder reaches the other through a local host
 * server, once in each direction. Setup prepares the server's folders, starts the server and then
 * lets the fixture create and join the Space; both tests share that one Space and its clients.
 * Each test waits for the exact content and then has the fixture compare folders and version
 * tables.
 */
#include <QtTest>

#include "CTestEnvironment.h"
#include "CTestHostServerProcess.h"
#include "CTwoClientsFixture.h"

namespace {

// Given both to the server at its start and to the URL the clients use, so the two have to stay
// the same.
const QString Password = QStringLiteral("70617373");

} // namespace

// The first two-client checks over the host-server protocol: the test host
// server on 127.0.0.1 in place of WebDAV.
class CTwoClientsHostTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_ServerDir;
    CTestHostServerProcess m_Host;
    // Members are destroyed in reverse order, so the clients go before the server and the server
    // before its folder.
    CTwoClientsFixture f;

    void compareClients()
    {
        // QVERIFY2 returns only from this helper, not from the calling test, which is why the
        // tests call it last.
        QString why;
        QVERIFY2(f.waitUntilInStep(&why), qPrintable(why));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_ServerDir.isValid());
        // The server answers every new Space with "/spaces/new1".
        for (const char *folder : { "spaces/new1/s42/data", "spaces/new1/s42/protolog" })
            QVERIFY(QDir().mkpath(m_ServerDir.filePath(QString::fromLatin1(folder))));
        QVERIFY(m_Host.start(m_ServerDir.path(), Password));
        // The server has to be running by now, as A creates the Space on it at once.
        QVERIFY2(f.setUp(m_Host.url(QStringLiteral("zqp"), QStringLiteral("s42"), Password, QStringLiteral("/spaces"))),
                 qPrintable(f.errorText()));
    }

    void cleanupTestCase() { QVERIFY2(f.quit(), qPrintable(f.errorText())); }

    void fileFromAReachesB()
    {
        QVERIFY(CTwoClientsFixture::write(f.rootA() + QStringLiteral("/a.txt"), "from alice"));
        QVERIFY(f.waitUntil([&] { return CTwoClientsFixture::read(f.rootB() + QStringLiteral("/a.txt")) == "from alice"; }));
        compareClients();
    }

    void fileFromBReachesA()
    {
        QVERIFY(CTwoClientsFixture::write(f.rootB() + QStringLiteral("/b.txt"), "from bob"));
        QVERIFY(f.waitUntil([&] { return CTwoClientsFixture::read(f.rootA() + QStringLiteral("/b.txt")) == "from bob"; }));
        // a.txt from the test before is still in the Space, so this comparison covers both files.
        compareClients();
    }
};

ZQ_TEST_MAIN(CTwoClientsHostTest)
#include "CTwoClientsHostTest.moc"
