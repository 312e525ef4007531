#include <QSignalSpy>
#include <QtTest>

#include "../IniFile/CTestSigner.h"
#include "../db/CDBTestDatabase.h"
#include "CTestEnvironment.h"
#include "IniFile/CIniFile.h"
#include "RegServerCom/CRegistrationData.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "kernel/CSettings.h"

namespace {

// Counts the starts of the client object and plays "started" on demand.
class CTestRegistrationData : public CRegistrationData
{
public:
    bool isStarted() const override { return started; }
    void start() override { ++starts; }

    bool started = false;
    int starts = 0;
};

const char DistributorText[] = "code=ACME\r\n"
                               "reg-server-name=dist\r\n"
                               "reg-server-url=http://dist.example:8080/reg/\r\n"
                               "notification-url=http://note.example/\r\n"
                               "ping-url=http://p0.example/|http://p1.example/\r\n"
                               "redirector-url=http://r0.example/|http://r1.example/";

} // namespace

// The registration row of the current login and the list of registration
// servers with their service URLs.
class CRegistrationDataTest : public QObject
{
    Q_OBJECT

private:
    CDBTestDatabase m_Database;
    CTestSigner m_Signer;

    static void clearRows() { QVERIFY(dbtest::exec(QStringLiteral("DELETE FROM tbl_registration"))); }

    static QByteArray loginOf(const QString &user, quint32 device)
    {
        CLoginData login;
        login.setUserName(user);
        login.setUserEmail(user + QStringLiteral("@example.org"));
        login.setDeviceID(device);
        login.setMD5PassWd(QStringLiteral("hash"));
        return login.packLoginData();
    }

    static void writeRegistrationFile(const QByteArray &loginData)
    {
        QFile file(CLoginData::registrationFilePath().toString());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QDataStream stream(&file);
        stream.setVersion(QDataStream::Qt_4_8);
        stream << loginData;
    }

    static void loginAs(CRegistrationData &data, const QString &user)
    {
        data.setUserName(user);
        data.setUserEmail(user + QStringLiteral("@example.org"));
        data.setDeviceID(11);
        data.setMD5PassWd(QStringLiteral("hash"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_Database.create());
        QVERIFY(QDir().mkpath(sSettings()->getHomePath().toString()));
        m_Signer.install();
        QFile file((CSettings::getResourcePath() + CPath(QStringLiteral("DISTRIBUTOR"))).toString());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(m_Signer.sign(DistributorText));
        file.close();
        QVERIFY(sSettings()->openDistributorFile());
        QVERIFY(file.remove());
    }

    void init() { clearRows(); }

    void firstStartWithoutOlderFiles()
    {
        CTestRegistrationData data;
        QString error;
        QVERIFY(data.loadRegistrationData(error));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_registration")), 0);
        QCOMPARE(data.getRegistrationID(), 0u);
        QVERIFY(data.getUserName().isEmpty());
        QCOMPARE(data.starts, 1);
    }

    void firstStartMigratesOlderFiles()
    {
        writeRegistrationFile(loginOf(QStringLiteral("anna"), 5));
        const CPath listFile = sSettings()->getPath(SettingID::RegServerListFile);
        CIniFile list(listFile, false, true, false);
        list.setValue(QStringLiteral("old/reg-server-url"), QStringLiteral("http://old.example/"));
        QFile file(listFile.toString());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(list.getBytes());
        file.close();

        CTestRegistrationData data;
        QString error;
        QVERIFY(data.loadRegistrationData(error));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_registration"), QStringLiteral("Current = 1")), 1);
        QVERIFY(data.getRegistrationID() != 0);
        QCOMPARE(data.getUserName(), QStringLiteral("anna"));
        QCOMPARE(data.getRegServerUrl(QStringLiteral("old")).asString(), QStringLiteral("http://old.example/"));
        QVERIFY(!QFile::exists(CLoginData::registrationFilePath().toString()));
        QVERIFY(!QFile::exists(listFile.toString()));
        QCOMPARE(data.starts, 1);

        // The row is what the next start reads.
        CTestRegistrationData next;
        QVERIFY(next.loadRegistrationData(error));
        QCOMPARE(next.getUserName(), QStringLiteral("anna"));
        QCOMPARE(next.getRegServerUrl(QStringLiteral("old")).asString(), QStringLiteral("http://old.example/"));
    }

    void rowsWithoutCurrentOne()
    {
        CDBAPI api;
        quint32 id = 0;
        QVERIFY(api.insertRegistration(id, QStringLiteral("bert"), QStringLiteral("b@x"), loginOf("bert", 3), QByteArray("")));
        api.setCurrentLogin(id + 1000);
        CTestRegistrationData data;
        QString error;
        QVERIFY(data.loadRegistrationData(error));
        QVERIFY(data.getUserName().isEmpty());
        QCOMPARE(data.starts, 1);

        // An undecryptable current row fails the load and starts nothing.
        api.setCurrentLogin(id);
        QVERIFY(api.updateRegistration(id, QStringLiteral("bert"), QStringLiteral("b@x"), QByteArray("garbage")));
        CTestRegistrationData broken;
        QVERIFY(!broken.loadRegistrationData(error));
        QCOMPARE(error, QStringLiteral("Failed to read or decrypt registration information."));
        QCOMPARE(broken.starts, 0);
    }

    void saves()
    {
        CTestRegistrationData data;
        QSignalSpy changed(&data, &CRegistrationData::doRegistrationChanged);
        data.saveRegistrationData(); // no user name
        data.setUserName(QStringLiteral("carl"));
        data.saveRegistrationData(); // no device
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_registration")), 0);
        QCOMPARE(changed.count(), 0);

        loginAs(data, QStringLiteral("carl"));
        data.saveRegistrationData();
        const quint32 id = data.getRegistrationID();
        QVERIFY(id != 0);
        data.setUserEmail(QStringLiteral("carl@new.example.org"));
        data.saveRegistrationData();
        QCOMPARE(data.getRegistrationID(), id);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_registration"), QStringLiteral("RegEmail = 'carl@new.example.org'")), 1);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_registration")), 1);
        QCOMPARE(changed.count(), 2);

        // A failed statement keeps its line and announces nothing.
        CDBConnection::current()->setFailureCountdown(1);
        data.saveRegistrationData();
        CDBConnection::current()->setFailureCountdown(0);
        QCOMPARE(changed.count(), 2);
        QVERIFY(m_Database.log().contains(QStringLiteral("Failed to add registration data to database")));

        // A removed device is stored: the next start has no device.
        data.setDeviceID(0);
        data.saveRegistrationData();
        QCOMPARE(changed.count(), 3);
        CTestRegistrationData next;
        QString error;
        QVERIFY(next.loadRegistrationData(error));
        QCOMPARE(next.getRegistrationID(), id);
        QCOMPARE(next.getDeviceID(), 0u);
        QCOMPARE(next.getUserName(), QStringLiteral("carl"));
    }

    void switchUser()
    {
        CTestRegistrationData data;
        loginAs(data, QStringLiteral("dora"));
        data.saveRegistrationData();
        CTestRegistrationData other;
        loginAs(other, QStringLiteral("emil"));
        other.saveRegistrationData();

        QString error;
        QVERIFY(data.loadRegistrationForUser(QStringLiteral("DORA@example.ORG"), error));
        QCOMPARE(data.getUserName(), QStringLiteral("dora"));
        data.started = true;
        QVERIFY(!data.loadRegistrationForUser(QStringLiteral("emil"), error));
        QCOMPARE(error, QStringLiteral("Already registered as user: dora."));
        data.started = false;
        QVERIFY(data.loadRegistrationForUser(QStringLiteral("emil@example.org"), error));
        QCOMPARE(data.getUserName(), QStringLiteral("emil"));
        QVERIFY(data.loadRegistrationForUser(QStringLiteral("nobody"), error));
        QCOMPARE(data.getRegistrationID(), other.getRegistrationID());
    }

    void listTexts()
    {
        CTestRegistrationData data;
        data.unpackRegServerList("[a]\nreg-server-url=http://a.example/\n", false);
        QCOMPARE(data.getRegServerUrl(QStringLiteral("a")).asString(), QStringLiteral("http://a.example/"));

        // One bad section, or no section with a URL at all, changes nothing.
        data.unpackRegServerList("[a]\nreg-server-url=http://a2.example/\n[b]\nping-url=http://b.example/\n", false);
        QCOMPARE(data.getRegServerUrl(QStringLiteral("a")).asString(), QStringLiteral("http://a.example/"));
        data.unpackRegServerList("[c]\nping-url=http://c.example/\n", false);
        data.unpackRegServerList("garbage", true);
        QByteArray huge = "[d]\nreg-server-url=http://d.example/\n";
        huge += QByteArray(2 * 1024 * 1024, '#');
        data.unpackRegServerList(huge, false);
        QCOMPARE(data.getRegServerUrl(QStringLiteral("a")).asString(), QStringLiteral("http://a.example/"));
        QVERIFY(data.getRegServerEntry(QStringLiteral("d")).name.isEmpty());
        QVERIFY(m_Database.log().contains(QStringLiteral("Corrupted Reg Server List")));
        QVERIFY(m_Database.log().contains(QStringLiteral("Failed to decrypt Reg Server List from database")));
        QVERIFY(!m_Database.log().contains(QStringLiteral("c.example")));

        // The distributor's server gets every URL the list lacks; the list's win.
        data.unpackRegServerList("[dist]\nreg-server-url=http://own.example:8080/reg/\n[x]\nreg-server-url=http://x1/|http://x2/\n",
                                 false);
        QCOMPARE(data.getRegServerUrl(QStringLiteral("dist")).asString(), QStringLiteral("http://own.example:8080/reg/"));
        QCOMPARE(data.getNotificationUrl(QStringLiteral("dist")).asString(), QStringLiteral("http://note.example/"));
        QCOMPARE(data.getRegServerEntry(QStringLiteral("x")).lists[CRegServerEntry::eRegServerUrl].size(), 2);
        const CTransferUrl picked = data.getRegServerUrl(QStringLiteral("x"));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(data.getRegServerUrl(QStringLiteral("x")).asString(), picked.asString());
        const QString ping = data.getPingUrl().asString();
        const QString redirector = data.getRedirectorUrl().asString();
        // "http://pN.example/" and "http://rN.example/": the same position.
        QVERIFY(ping.startsWith(QLatin1String("http://p")));
        QCOMPARE(redirector, QStringLiteral("http://r%1.example/").arg(ping.at(8)));
    }

    void serverUrlAndKeys()
    {
        CTestRegistrationData data;
        data.unpackRegServerList("[dist]\nreg-server-url=https://own.example:8080/reg/\n", false);
        data.setRegServerUrl(QStringLiteral("a|b"));
        QCOMPARE(data.getRegServerUrlList(QStringLiteral("dist")), QStringLiteral("https://own.example:8080/reg/"));
        data.setRegServerUrl(QStringLiteral("new.example"));
        QCOMPARE(data.getRegServerUrlList(QStringLiteral("dist")), QStringLiteral("https://new.example:8080/reg/"));
        // A server reached over https is moved onto plain http by no answer,
        // to loopback neither (where any local program could answer for it).
        for (const char *plain : { "https://a.example/|http://b.example/", "http://127.0.0.1:81/reg/",
                                   "http://localhost:81/reg/", "https://a.example/|http://[::1]:81/" }) {
            data.setRegServerUrl(QString::fromLatin1(plain));
            QCOMPARE(data.getRegServerUrlList(QStringLiteral("dist")), QStringLiteral("https://new.example:8080/reg/"));
        }
        // A server on loopback (the local run, the tests) may move on it.
        data.unpackRegServerList("[dist]\nreg-server-url=http://127.0.0.1:80/reg/\n", false);
        data.setRegServerUrl(QStringLiteral("http://127.0.0.1:81/reg/"));
        QCOMPARE(data.getRegServerUrlList(QStringLiteral("dist")), QStringLiteral("http://127.0.0.1:81/reg/"));
        data.setRegServerUrl(QStringLiteral("evil.example"));
        QCOMPARE(data.getRegServerUrlList(QStringLiteral("dist")), QStringLiteral("http://127.0.0.1:81/reg/"));

        QVERIFY(data.isKeyRegistered(QStringLiteral("unknown")));
        data.setKeyRegistered(QStringLiteral("unknown"));
        QVERIFY(data.getRegServerEntry(QStringLiteral("unknown")).name.isEmpty());
        QVERIFY(!data.isKeyRegistered(QStringLiteral("dist")));
        data.setKeyRegistered(QStringLiteral("dist"));
        QVERIFY(data.isKeyRegistered(QStringLiteral("dist")));
    }

    void storedListIsEncrypted()
    {
        CTestRegistrationData data;
        loginAs(data, QStringLiteral("fritz"));
        data.saveRegistrationData();
        data.setRegServerList("[y]\nreg-server-url=http://user:secret@y.example/\n", true);
        const QByteArray stored = dbtest::scalar(QStringLiteral("SELECT RegServerList FROM tbl_registration")).toByteArray();
        QVERIFY(!stored.contains("reg-server-url"));
        CStaticMasterCrypter crypter;
        QByteArray plain;
        QVERIFY(crypter.decrypt(stored, plain));
        QVERIFY(plain.contains("[y]"));

        CTestRegistrationData next;
        QString error;
        QVERIFY(next.loadRegistrationData(error));
        QCOMPARE(next.getRegServerUrlList(QStringLiteral("y")), QStringLiteral("http://user:secret@y.example/"));
    }
};

ZQ_TEST_MAIN(CRegistrationDataTest)
#include "CRegistrationDataTest.moc"
