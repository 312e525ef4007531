/*
 * Checks through child client processes that a correct password logs in, that the login survives a
 * restart on the same data folder, and that a wrong password makes the start fail. One test
 * registration server serves the whole class, and each test adds its own member there before it
 * starts a client. The server's list of received commands is shared as well, so it has to be
 * cleared before a test can show that a command was not sent.
 */
#include <QtTest>

#include "CHarnessProcess.h"
#include "CTestEnvironment.h"
#include "CTestRegServer.h"
#include "RegServerCom/CRegServer.h"

// A harness client that runs the real registration-server client, logged in
// at the test registration server instead of the double.
class CHarnessRegServerTest : public QObject
{
    Q_OBJECT

private:
    CTestRegServer m_Server;

    // The client program must lie beside the test binary.
    static QString harness() { return QCoreApplication::applicationDirPath() + QStringLiteral("/kl_harness"); }

    // For a server "srv" with the prints "ab" and "cd" this gives "srv=ab srv=cd"; both places of
    // %1 take the name.
    QString fingerprints()
    {
        const QJsonObject prints = m_Server.fingerprints();
        return QStringLiteral("%1=%2 %1=%3")
            .arg(m_Server.name(), prints.value("publickey").toString(), prints.value("publickey2").toString());
    }

    QStringList commands()
    {
        QStringList names = m_Server.commands();
        names.removeAll(QString());
        return names;
    }

private slots:
    // When this fails, Qt Test runs none of the test functions.
    void initTestCase() { QVERIFY(m_Server.start(QStringLiteral("home"))); }
    void cleanupTestCase() { m_Server.stop(); }

    void logsInAndKeepsItsLogin()
    {
        const QString password = QStringLiteral("harness-pw");
        // The server stores the hash, while the client below is given the plain password.
        QVERIFY(m_Server.addMember(QStringLiteral("carol"), QStringLiteral("carol@example.org"),
                                   CRegServer::getPasswordMD5(password), true));
        // Device id 0 is passed in, so the nonzero id checked below must come from the login.
        CHarnessProcess client(harness(), QStringLiteral("carol"), 0);
        client.useRegServer(m_Server.name(), m_Server.url(), fingerprints(), password);
        QVERIFY2(client.start(), qPrintable(client.errorOutput()));
        const QString login = client.command(QStringLiteral("login"));
        const QStringList words = login.split(QLatin1Char(' '));
        // Guards the at() calls below, which need all four words.
        QCOMPARE(words.size(), 4);
        QCOMPARE(words.at(0), QStringLiteral("ok"));
        QCOMPARE(words.at(1).toInt(), int(ICoreRegServer::LS_LoggedIn));
        QVERIFY(words.at(2).toUInt() != 0);
        QCOMPARE(words.at(3), QStringLiteral("carol"));
        // Without Spaces the answer is "ok" and its trailing blank.
        QCOMPARE(client.command(QStringLiteral("status")), QStringLiteral("ok "));
        // Shows that a first login sends "connect", which gives its absence after the restart a
        // meaning.
        QVERIFY(commands().contains(QStringLiteral("connect")));
        QVERIFY(commands().contains(QStringLiteral("isActivated")));
        QVERIFY2(client.quit(), qPrintable(client.errorOutput()));

        // Started again on its data: the stored login, no new one.
        m_Server.clearRequests();
        QVERIFY2(client.start(), qPrintable(client.errorOutput()));
        // The whole line is compared, so the device id must be the same as well.
        QCOMPARE(client.command(QStringLiteral("login")), login);
        QVERIFY(!commands().contains(QStringLiteral("connect")));
        QVERIFY2(client.quit(), qPrintable(client.errorOutput()));
    }

    void wrongPasswordEndsTheStart()
    {
        QVERIFY(m_Server.addMember(QStringLiteral("dave"), QStringLiteral("dave@example.org"),
                                   CRegServer::getPasswordMD5(QStringLiteral("right")), true));
        CHarnessProcess client(harness(), QStringLiteral("dave"), 0);
        client.useRegServer(m_Server.name(), m_Server.url(), fingerprints(), QStringLiteral("wrong"));
        // No "ready" arrives; command() gathers the error output before it gives up, so the text
        // can be checked next.
        QVERIFY(!client.start());
        QVERIFY2(client.errorOutput().contains(QStringLiteral("login: -3")), qPrintable(client.errorOutput()));
    }
};

ZQ_TEST_MAIN(CHarnessRegServerTest)
#include "CHarnessRegServerTest.moc"
