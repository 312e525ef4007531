#include <QDeadlineTimer>
#include <QtTest>

#include "CHarnessProcess.h"
#include "CTestEnvironment.h"
#include "CTestRegServer.h"
#include "RegServerCom/CRegServer.h"

// One user on two devices, each a harness client logged in at the test
// registration server: device 1 changes the registration e-mail address,
// and device 2 hears of it through document 106 in its message box. It
// takes the address the server answers when it reads its account again,
// never the one the document names.
class CTwoClientsAccountTest : public QObject
{
    Q_OBJECT

    CTestRegServer m_Server;
    std::unique_ptr<CHarnessProcess> m_Device1;
    std::unique_ptr<CHarnessProcess> m_Device2;
    quint32 m_DeviceID1 = 0;
    quint32 m_DeviceID2 = 0;

    static constexpr int StepTimeoutMs = 120000;
    static QString user() { return QStringLiteral("carol"); }
    static QString password() { return QStringLiteral("carol-pw"); }

    static QString harness()
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/kl_harness");
    }

    QString fingerprints()
    {
        const QJsonObject prints = m_Server.fingerprints();
        return QStringLiteral("%1=%2 %1=%3")
            .arg(
                m_Server.name(), prints.value("publickey").toString(), prints.value("publickey2").toString());
    }

    std::unique_ptr<CHarnessProcess> startDevice(quint32 *deviceID)
    {
        std::unique_ptr<CHarnessProcess> device(new CHarnessProcess(harness(), user(), 0));
        device->useRegServer(m_Server.name(), m_Server.url(), fingerprints(), password());
        if (!device->start())
            return nullptr;
        *deviceID = device->command(QStringLiteral("login")).section(QLatin1Char(' '), 2, 2).toUInt();
        return device;
    }

    // "ok <e-mail> <pending e-mail or -> <notified>" split after "ok".
    static QStringList account(CHarnessProcess &device)
    {
        return device.command(QStringLiteral("account")).split(QLatin1Char(' ')).mid(1);
    }

    // Asks device 2's poller again and again until the condition holds.
    bool pollUntil(const std::function<bool()> &condition)
    {
        QDeadlineTimer deadline(StepTimeoutMs);
        while (!deadline.hasExpired()) {
            m_Device2->command(QStringLiteral("poll"));
            if (condition())
                return true;
            QTest::qWait(300);
        }
        return condition();
    }

    // Device 1 changes the address; the server keeps it pending. True once
    // device 1 sent its notice and device 2's poller took it out of the box.
    bool changeOnDevice1(const QString &address)
    {
        if (m_Device1->command(QStringLiteral("email ") + address) != QLatin1String("ok 0"))
            return false;
        if (m_Server.memberInfo(user()).value("pendingemail").toString() != address)
            return false;
        return pollUntil([&] { return account(*m_Device1).value(2) == QLatin1String("1"); })
            && pollUntil([&] { return m_Server.inbox(m_DeviceID2).isEmpty(); });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_Server.start(QStringLiteral("home")));
        QVERIFY(m_Server.addMember(
            user(), QStringLiteral("carol@example.org"), CRegServer::getPasswordMD5(password()), true));
        m_Device1 = startDevice(&m_DeviceID1);
        QVERIFY(m_Device1);
        m_Device2 = startDevice(&m_DeviceID2);
        QVERIFY(m_Device2);
        QVERIFY(m_DeviceID1 != 0 && m_DeviceID2 != 0 && m_DeviceID1 != m_DeviceID2);
        QCOMPARE(m_Server.memberInfo(user()).value("devices").toArray().size(), 2);
    }

    void cleanupTestCase()
    {
        if (m_Device1)
            QVERIFY2(m_Device1->quit(), qPrintable(m_Device1->errorOutput().right(2000)));
        if (m_Device2)
            QVERIFY2(m_Device2->quit(), qPrintable(m_Device2->errorOutput().right(2000)));
        m_Server.stop();
    }

    // The server has not confirmed the address: device 2 reads the account
    // again and keeps what the server still answers.
    void unconfirmedChangeKeepsTheAddress()
    {
        QVERIFY2(changeOnDevice1(QStringLiteral("carol@pending.example.org")),
            qPrintable(m_Device1->errorOutput().right(3000)));
        QCOMPARE(account(*m_Device2).value(0), QStringLiteral("carol@example.org"));
        // The sending device is not told of its own change.
        QVERIFY(m_Server.inbox(m_DeviceID1).isEmpty());
        QCOMPARE(account(*m_Device1).value(1), QStringLiteral("carol@pending.example.org"));
    }

    void confirmedChangeReachesTheOtherDevice()
    {
        QVERIFY(m_Device1->command(QStringLiteral("email carol@new.example.org")) == QLatin1String("ok 0"));
        // The confirmation link is followed before device 2 can ask.
        QVERIFY(m_Server.confirmEmail(user()));
        QCOMPARE(
            m_Server.memberInfo(user()).value("email").toString(), QStringLiteral("carol@new.example.org"));
        QVERIFY2(
            pollUntil([&] { return account(*m_Device2).value(0) == QLatin1String("carol@new.example.org"); }),
            qPrintable(m_Device2->errorOutput().right(3000)));
        QVERIFY(pollUntil([&] { return m_Server.inbox(m_DeviceID2).isEmpty(); }));
        QCOMPARE(account(*m_Device2).value(1), QStringLiteral("-"));
    }
};

ZQ_TEST_MAIN(CTwoClientsAccountTest)
#include "CTwoClientsAccountTest.moc"
