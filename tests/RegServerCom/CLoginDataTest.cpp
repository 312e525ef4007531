#include <QDomDocument>
#include <QDomElement>
#include <QtTest>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "RegServerCom/CLoginData.h"
#include "cryptography/CCryptoSecrets.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "kernel/CSettings.h"

// The login record: its packed form, the older registration file and the
// settings pushed by the registration server.
class CLoginDataTest : public QObject
{
    Q_OBJECT

private:
    CRecordingLog m_Log;

    static QByteArray encrypted(const QByteArray &xml)
    {
        CStaticMasterCrypter crypter;
        QByteArray out;
        crypter.encrypt(xml, out);
        return out;
    }

    static QByteArray decrypted(const QByteArray &data)
    {
        CStaticMasterCrypter crypter;
        QByteArray out;
        crypter.decrypt(data, out);
        return out;
    }

    static void writeRegistrationFile(const CPath &path, const QByteArray &loginData)
    {
        QFile file(path.toString());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QDataStream stream(&file);
        stream.setVersion(QDataStream::Qt_4_8);
        stream << loginData;
    }

    static QByteArray loginWithUser(const QString &name)
    {
        CLoginData login;
        login.setUserName(name);
        return login.packLoginData();
    }

private slots:
    void initTestCase()
    {
        m_Log.start();
        QVERIFY(QDir().mkpath(sSettings()->getHomePath().toString()));
    }

    void cleanupTestCase() { m_Log.stop(); }

    void packedForm()
    {
        CLoginData login;
        login.setUserName(QStringLiteral("anna"));
        login.setUserEmail(QStringLiteral("anna@example.org"));
        QVERIFY(login.setNewUserEmail(QStringLiteral("anna@new.example.org")));
        login.setMD5PassWd(QStringLiteral("md5"));
        login.setSHA256PassWd(QByteArray(32, '\xAB'));
        login.setAuthenticationCode(QStringLiteral("code"));
        QVERIFY(login.setDistributor(QStringLiteral("ACME")));
        QVERIFY(login.setRegServerName(QStringLiteral("rs1")));
        login.setDeviceID(4000000000u);
        login.setClientSettings(QStringLiteral("language=de"));
        const QByteArray packed = login.packLoginData();
        QVERIFY(!packed.isNull());

        QDomDocument document;
        QVERIFY(document.setContent(decrypted(packed)));
        QCOMPARE(document.documentElement().tagName(), QStringLiteral("Settings"));
        QStringList names;
        for (QDomElement e = document.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            names.append(e.tagName());
        QCOMPARE(names, QStringList({ "DefaultToLogin", "Activated", "PasswordWrong", "UserDisabled",
                                      "EmailChangeNotified", "Distributor", "RegServerName", "UserID", "DeviceID",
                                      "UserName", "UserEmail", "NewUserEmail", "MD5PassWd", "SHA256PassWd",
                                      "GlobalDeviceID", "AuthenticationCode", "ClientSettings" }));
        const QDomElement root = document.documentElement();
        QCOMPARE(root.firstChildElement("DefaultToLogin").text(), QStringLiteral("true"));
        QCOMPARE(root.firstChildElement("Activated").text(), QStringLiteral("false"));
        QCOMPARE(root.firstChildElement("SHA256PassWd").text(), QString(QStringLiteral("ab")).repeated(32));

        CLoginData copy;
        QString error;
        QVERIFY(copy.unpackLoginData(packed, error));
        QCOMPARE(copy.getUserName(), QStringLiteral("anna"));
        QCOMPARE(copy.getCurrentUserEmail(), QStringLiteral("anna@new.example.org"));
        QCOMPARE(copy.getMD5PassWd(), QStringLiteral("md5"));
        QCOMPARE(copy.getSHA256PassWd(), QByteArray(32, '\xAB'));
        QCOMPARE(copy.getAuthenticationCode(), QStringLiteral("code"));
        QCOMPARE(copy.getDistributor(), QStringLiteral("ACME"));
        QCOMPARE(copy.getRegServerName(), QStringLiteral("rs1"));
        QCOMPARE(copy.getClientSettings(), QStringLiteral("language=de"));
        QCOMPARE(copy.packLoginData().size(), packed.size());
    }

    void unpackDefaultsAndRefusals_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("defaultToLogin");
        QTest::addColumn<bool>("activated");
        QTest::addColumn<QString>("regServerName");
        QTest::newRow("missing flags") << encrypted("<?xml version='1.0'?><Settings><UserName>u</UserName></Settings>")
                                       << true << true << false << QString();
        QTest::newRow("True is not true")
            << encrypted("<?xml version='1.0'?><Settings><DefaultToLogin>True</DefaultToLogin>"
                         "<Activated>true</Activated></Settings>")
            << true << false << true << QString();
        QTest::newRow("name with ..") << encrypted("<?xml version='1.0'?><Settings><RegServerName>..</RegServerName></Settings>")
                                      << true << true << false << QString();
        QTest::newRow("name with slash") << encrypted("<?xml version='1.0'?><Settings><RegServerName>a/b</RegServerName></Settings>")
                                         << true << true << false << QString();
        QTest::newRow("not decryptable") << QByteArray("garbage") << false << false << true << QStringLiteral("old");
        QTest::newRow("plain xml") << QByteArray("<?xml version='1.0'?><Settings><UserName>x</UserName></Settings>")
                                   << false << false << true << QStringLiteral("old");
        QTest::newRow("not xml") << encrypted("no xml at all") << false << false << true << QStringLiteral("old");
    }

    void unpackDefaultsAndRefusals()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, ok);
        QFETCH(bool, defaultToLogin);
        QFETCH(bool, activated);
        QFETCH(QString, regServerName);
        CLoginData login;
        QString error;
        QVERIFY(login.unpackLoginData(encrypted("<?xml version='1.0'?><Settings><DefaultToLogin>false</DefaultToLogin>"
                                                "<Activated>true</Activated><RegServerName>old</RegServerName>"
                                                "<UserName>kept</UserName></Settings>"),
                                      error));
        QCOMPARE(login.unpackLoginData(data, error), ok);
        QCOMPARE(login.packLoginData().isNull(), false);
        QString expectedName = regServerName.isEmpty() ? sSettings()->getDefaultRegServerName() : regServerName;
        QCOMPARE(login.getRegServerName(), expectedName);
        if (!ok) {
            QCOMPARE(error, QStringLiteral("Failed to read or decrypt registration information."));
            QCOMPARE(login.getUserName(), QStringLiteral("kept"));
            return;
        }
        QDomDocument document;
        QVERIFY(document.setContent(decrypted(login.packLoginData())));
        QCOMPARE(document.documentElement().firstChildElement("DefaultToLogin").text() == "true", defaultToLogin);
        QCOMPARE(document.documentElement().firstChildElement("Activated").text() == "true", activated);
    }

    void emailChanges()
    {
        CLoginData login;
        login.setUserEmail(QStringLiteral("a@x"));
        QVERIFY(login.setNewUserEmail(QStringLiteral("b@x")));
        QCOMPARE(login.getCurrentUserEmail(), QStringLiteral("b@x"));
        QVERIFY(!login.setEmailChangeNotified(QStringLiteral("c@x")));
        bool notified = true;
        login.getNewUserEmail(notified);
        QVERIFY(!notified);
        QVERIFY(login.setEmailChangeNotified(QStringLiteral("b@x")));
        // The same address again changes nothing, the notice included.
        QVERIFY(!login.setNewUserEmail(QStringLiteral("b@x")));
        QCOMPARE(login.getNewUserEmail(notified), QStringLiteral("b@x"));
        QVERIFY(notified);
        QVERIFY(login.setNewUserEmail(QStringLiteral("c@x")));
        login.getNewUserEmail(notified);
        QVERIFY(!notified);
        login.setUserEmail(QStringLiteral("c@x"));
        QCOMPARE(login.getCurrentUserEmail(), QStringLiteral("c@x"));
        QCOMPARE(login.getNewUserEmail(notified), QString());
    }

    void registrationFile()
    {
        const CPath main = CLoginData::registrationFilePath();
        const CPath temporary = CLoginData::registrationTempFilePath();
        QString error;
        {
            CLoginData login;
            QVERIFY(login.loadRegistrationFile(error));
            QVERIFY(login.getUserName().isEmpty());
        }
        // An unreadable main file gives way to a readable "-tmp" file.
        writeRegistrationFile(main, "damaged");
        writeRegistrationFile(temporary, loginWithUser(QStringLiteral("tmpuser")));
        {
            CLoginData login;
            QVERIFY(login.loadRegistrationFile(error));
            QCOMPARE(login.getUserName(), QStringLiteral("tmpuser"));
            QVERIFY(!QFile::exists(temporary.toString()));
            QVERIFY(QFile::exists(main.toString()));
        }
        {
            CLoginData login;
            QVERIFY(login.loadRegistrationFile(error));
            QCOMPARE(login.getUserName(), QStringLiteral("tmpuser"));
            login.removeRegistrationFile();
            QVERIFY(!QFile::exists(main.toString()));
        }
        // Unreadable without a fallback.
        writeRegistrationFile(main, "damaged");
        CLoginData login;
        QVERIFY(!login.loadRegistrationFile(error));
        QCOMPARE(error, QStringLiteral("Failed to read or decrypt registration information."));
        login.removeRegistrationFile();
    }

    void clientSettings()
    {
        const QString language = sSettings()->getString(SettingID::Language);
        CLoginData login;
        m_Log.clear();
        login.setClientSettings(QStringLiteral("[group]\nlanguage=fr\n"));
        login.setRegistrationSettings();
        QCOMPARE(sSettings()->getString(SettingID::Language), language);
        QVERIFY(!m_Log.contains(QStringLiteral("SERVER SETTINGS:")));

        login.setClientSettings(QStringLiteral("language=de\nmaster-key-material=stolen-value\n[group]\nlog-level=9\n"));
        login.setRegistrationSettings();
        QCOMPARE(sSettings()->getString(SettingID::Language), QStringLiteral("de"));
        QCOMPARE(sSettings()->getString(SettingID::MasterKeyMaterial), CCryptoSecrets::builtInMasterKeyMaterial());
        QVERIFY(m_Log.contains(QStringLiteral("SERVER SETTINGS:")));
        QVERIFY(!m_Log.contains(QStringLiteral("stolen-value")));
        sSettings()->setSetting(SettingID::Language, language);
    }
};

ZQ_TEST_MAIN(CLoginDataTest)
#include "CLoginDataTest.moc"
