/*
 * Runs registration, login, activation, password changes and removal through one shared client,
 * and compares return codes, error texts, the stored login and the commands that reached the two
 * test servers. Qt Test calls the slots in the order they stand, with init() before each of them
 * and before each data row, so a test starts from a device without login. That order matters: from
 * registration() on, tests reach the full login state and use the owner's name. Servers are
 * steered by members, which give normal answers, and by rules, which replace the answer to one
 * command. The database log serves as a further witness of what the client did.
 */
#include <QtTest>

#include "../db/CDBTestDatabase.h"
#include "CTestEnvironment.h"
#include "CTestRegServer.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegistration.h"
#include "core/CServer.h"
#include "core/CSpaceManager.h"
#include "core/CTaskManager.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "cryptography/CHash.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "cryptography/WOLQCache.h"
#include "kernel/CSettings.h"
#include "misc/CXMLReader.h"

// The account operations of the registration client against two test
// registration servers: "home", where this device registers, and "foreign",
// where some users are registered instead.
class CRegServerAccountTest : public QObject
{
    Q_OBJECT

private:
    // Tests that bring the client to LoginOk use this name, because resetLogin() puts the same
    // name back once a login has started.
    static inline const QString Owner = QStringLiteral("owner");
    CDBTestDatabase m_Database;
    CTestRegServer m_Home;
    CTestRegServer m_Foreign;
    // Created in initTestCase() after the database and deleted in cleanupTestCase(). It starts as
    // null, so the deletion does nothing if the setup stopped before creating it.
    CSpaceManager *m_Spaces = nullptr;

    // The client is a process-wide object, so login, server name and user survive from one test to
    // the next unless resetLogin() undoes them.
    static CRegServer *client() { return sRegServer(); }
    // The salted digest in hex, the form in which the test servers hold a member's password. A
    // plain MD5 of the password would not match.
    static QString md5(const QString &password) { return CRegServer::getPasswordMD5(password); }
    // Searches what was logged since init() last cleared the log, so text from earlier tests
    // cannot satisfy a check.
    bool logContains(const QString &text) { return m_Database.log().contains(text); }

    static QString answer(const QString &inner)
    {
        // The inner text goes in unescaped, so callers can pass whole elements or deliberately bad
        // values. A caller with its own placeholder fills it in before the call.
        return QStringLiteral("<?xml version='1.0' encoding='UTF-8' ?><korvalink>%1</korvalink>").arg(inner);
    }

    // The commands a server received, without the key fetches.
    static QStringList commands(CTestRegServer &server)
    {
        // Key fetches show up as empty names and are dropped here, while the order of the rest is
        // kept, so tests can compare exact sequences. Tests that must prove complete silence look
        // at requests() instead.
        QStringList names = server.commands();
        names.removeAll(QString());
        return names;
    }

    // Called between the steps of a test too, so that an expected command list covers just the
    // step that follows.
    void clearRequests()
    {
        m_Home.clearRequests();
        m_Foreign.clearRequests();
    }

    // A device without login, talking to the home server. Once a login
    // started, the process keeps its user: from then on only the owner logs
    // in (the tests that reach the logged-in state come last).
    void resetLogin()
    {
        // Read before the registration is cleared, so the decision below rests on the state the
        // previous test left behind.
        const bool started = client()->isStarted();
        client()->clearRegistration();
        // The stored row has to go before the load that follows. Otherwise loadRegistrationData()
        // would read the previous test's login back in.
        QVERIFY(dbtest::exec(QStringLiteral("DELETE FROM tbl_registration")));
        QString error;
        QVERIFY(client()->loadRegistrationData(error));
        // Comes after the load, which found no row to take a user name from.
        if (started)
            client()->setUserName(Owner);
        // redirectToForeignServer() leaves the client on "foreign", so the name is set back here
        // for the tests that follow.
        QVERIFY(client()->setRegServerName(QStringLiteral("home")));
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginNoDevice));
    }

    // A user of the home server logged in on this device, activated or not.
    void loggedIn(const QString &name, const QString &password, bool activated)
    {
        QVERIFY(m_Home.addMember(name, name + QStringLiteral("@example.org"), md5(password), activated));
        QString url;
        QString error;
        // A successful login alone ends in LoginNotActivated, even for an account the server holds
        // as activated. The check that follows is what lifts the client to LoginOk, or returns
        // -1000 for an account still waiting.
        QCOMPARE(client()->login(name, password, QString(), url, error, nullptr), 0);
        // The activation check hands the server this device's keys.
        QCOMPARE(client()->checkIfRegistrationActivated(error), activated ? 0 : -1000);
        QCOMPARE(client()->getLoginState(),
                 int(activated ? CRegServer::LoginOk : CRegServer::LoginNotActivated));
        // Drops the login's own traffic, so the calling test sees just the commands it causes
        // itself.
        clearRequests();
    }

    // Gives both key fingerprints of one server as two entries under the same name, in the form
    // "home=K1 home=K2".
    QString fingerprints(CTestRegServer &server)
    {
        const QJsonObject prints = server.fingerprints();
        // The three values are passed in one arg() call, which fills %1 in both places and does
        // not search inserted text for further placeholders.
        return QStringLiteral("%1=%2 %1=%3")
            .arg(server.name(), prints.value("publickey").toString(), prints.value("publickey2").toString());
    }

private slots:
    // Both servers are started before their URLs and fingerprints are read, since the settings and
    // the server list below are built from them.
    void initTestCase()
    {
        QVERIFY(m_Database.create());
        QVERIFY(QDir().mkpath(sSettings()->getHomePath().toString()));
        QVERIFY(m_Home.start(QStringLiteral("home")));
        QVERIFY(m_Foreign.start(QStringLiteral("foreign")));
        // One setting holds the entries of both servers, separated by blanks: two for "home" and
        // two for "foreign".
        sSettings()->setSetting(SettingID::RegServerKeyFingerprints,
                                fingerprints(m_Home) + QLatin1Char(' ') + fingerprints(m_Foreign));
        // An INI text with one section per server. The section names are the ones
        // setRegServerName() and the redirects use later; "nowhere" in redirectToUnknownServer()
        // is deliberately not among them.
        client()->setRegServerList("[home]\nreg-server-url=" + m_Home.url().toUtf8() + "\n[foreign]\nreg-server-url="
                                   + m_Foreign.url().toUtf8() + "\n", true);
        m_Spaces = new CSpaceManager;
        client()->installAsCurrent();
    }

    void cleanupTestCase()
    {
        delete m_Spaces;
        m_Home.stop();
        m_Foreign.stop();
        sTaskManager()->stop();
    }

    // Puts back the settings that tests switch, such as EnableRegistration in
    // registrationRefused() and AllowEmailLogin in the email tests. A test that changes a setting
    // not listed here has to restore it itself.
    void init()
    {
        sSettings()->setSetting(SettingID::EnableRegistration, true);
        sSettings()->setSetting(SettingID::AllowEmailLogin, false);
        sSettings()->setSetting(SettingID::SendPlaintextPassword, false);
        // The reset comes before the request lists and the log are emptied, so nothing it sends or
        // logs counts towards the test.
        resetLogin();
        clearRequests();
        m_Database.log().clear();
    }

    // The fixed digests pin the stored form of a password. If salt, order or encoding changed,
    // digests already held by servers and devices would no longer match.
    void passwordHashes()
    {
        QCOMPARE(CRegServer::getPasswordMD5(QStringLiteral("secret")), QStringLiteral("6f11a191ba78156cf4fb1523e41fb153"));
        // The SHA-256 comes back as raw bytes and needs toHex(), whereas the MD5 is already hex
        // text.
        QCOMPARE(CRegServer::getPasswordSHA256(QStringLiteral("secret")).toHex(),
                 QByteArray("1bc2f5a33890f8387f65abad5fa3aaa508a44be90e0a2bb6af3c28746e8a73e2"));
        // Salted as text, hashed in UTF-8.
        QCOMPARE(CRegServer::getPasswordMD5(QStringLiteral("p\u00e4ss")),
                 QString::fromLatin1(CHash::md5(QStringLiteral("p\u00e4ssrovemilsut").toUtf8()).toHex()));
        // The salt is a setting.
        sSettings()->setSetting(SettingID::PasswordSalt, "other");
        // The salt is read at the time of the call and appended to the password: "secret" with the
        // salt "other" is hashed as "secretother".
        QCOMPARE(CRegServer::getPasswordMD5(QStringLiteral("secret")),
                 QString::fromLatin1(CHash::md5(QByteArray("secretother")).toHex()));
        // init() does not touch the salt, so it is put back here. The later tests compare digests
        // made on both sides of a login.
        sSettings()->setSetting(SettingID::PasswordSalt, "rovemilsut");
    }

    void userNameRules_data()
    {
        // The rows go from the strictest rule set to the loosest. An empty error column means that
        // the name is accepted.
        QTest::addColumn<QString>("complexity");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        const QString basic = QStringLiteral("User names may only contain: A-Z, a-z, 0-9, '_', '.' or '-'.");
        const QString spaces = QStringLiteral("Spaces are not allowed in user names.");
        const QString ascii = QStringLiteral("Only US-ASCII characters are allowed in user names.");
        // Contains a sample of each permitted kind: upper and lower case letters, a digit, and the
        // three punctuation marks.
        QTest::newRow("basic passes") << "basic-ascii" << "Ann_1.b-c" << QString();
        QTest::newRow("basic blank") << "basic-ascii" << "a b" << basic;
        QTest::newRow("basic accent") << "basic-ascii" << QStringLiteral("\u00e9") << basic;
        // An empty name is refused under basic-ascii but accepted under non-space-ascii and
        // printable-unicode, as their rows below show.
        QTest::newRow("basic empty") << "basic-ascii" << "" << basic;
        // A tab counts as a space here and gets the message about spaces, not the one about
        // US-ASCII.
        QTest::newRow("non-space tab") << "non-space-ascii" << "a\tb" << spaces;
        QTest::newRow("non-space blank") << "non-space-ascii" << "a b" << spaces;
        QTest::newRow("non-space accent") << "non-space-ascii" << QStringLiteral("a\u00e9") << ascii;
        // Code 127 is a 7-bit character, yet it is refused with the US-ASCII message. The accepted
        // range therefore ends below it.
        QTest::newRow("non-space 127") << "non-space-ascii" << QStringLiteral("a\u007f") << ascii;
        QTest::newRow("non-space empty") << "non-space-ascii" << "" << QString();
        QTest::newRow("non-space symbols") << "non-space-ascii" << "a@b!" << QString();
        // The offending character is reported by its code in hex, so the bell with code 7 appears
        // as 0x7.
        QTest::newRow("printable bell") << "printable-unicode" << QStringLiteral("a\u0007")
                                        << "The user name contains an unprintable character (0x7).";
        QTest::newRow("printable accent") << "printable-unicode" << QStringLiteral("a b\u00e9") << QString();
        QTest::newRow("printable empty") << "printable-unicode" << "" << QString();
        // Takes the bell that printable-unicode refuses, together with a blank and a tab.
        QTest::newRow("all") << "all-unicode" << QStringLiteral("a\u0007 \t") << QString();
    }

    void userNameRules()
    {
        QFETCH(QString, complexity);
        QFETCH(QString, name);
        QFETCH(QString, error);
        QVERIFY(sSettings()->setSetting(SettingID::RegNameComplexity, complexity));
        QString text;
        // The return value and the text have to agree: true goes with an empty text, false with
        // the message.
        QCOMPARE(CRegServer::checkUserName(name, text), error.isEmpty());
        QCOMPARE(text, error);
        // init() does not reset this setting, so the test puts it back before others use user
        // names.
        sSettings()->setSetting(SettingID::RegNameComplexity, "basic-ascii");
    }

    void statusTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("text");
        // The text already present is the last parameter, because few rows need it, but it is
        // streamed before the expected text to match the columns. Row names are composed from the
        // arguments: -3 with "ann" and an old text becomes "-3 named with text". Codes -2, -10,
        // -1000 and -1008 are left to the tests that start from a login.
        auto row = [](int code, const QString &user, const QString &text, const QString &before = QString()) {
            QTest::addRow("%d%s%s", code, user.isEmpty() ? "" : " named", before.isEmpty() ? "" : " with text")
                << code << user << before << text;
        };
        row(0, QString(), QString());
        // Success does not touch the text, so a message the caller already holds survives.
        row(0, QString(), QStringLiteral("kept"), QStringLiteral("kept"));
        // Several codes have two wordings, one that quotes the user name and one for an empty
        // name.
        row(-1, QStringLiteral("ann"), QStringLiteral("The user name, \"ann\", is already in use, please select another user name."));
        row(-1, QString(), QStringLiteral("The specified user is already in use, please select another user name."));
        row(-4, QString(), QStringLiteral("The Activation code in your Activation Email is incorrect."));
        row(-7, QString(), QStringLiteral("Device already exists."));
        row(-8, QString(), QStringLiteral("A user is already registered with your chosen email address. Please use a different email address."));
        row(-9, QString(), QStringLiteral("Your registration has been cancelled."));
        row(-11, QString(), QStringLiteral("Your version of Korvalink has expired. Please use an up-to-date version for your installation."));
        row(-12, QString(), QStringLiteral("The user has no active devices."));
        row(-13, QStringLiteral("ann"), QStringLiteral("The user, \"ann\", is registered on a different Registration Server."));
        row(-13, QString(), QStringLiteral("The specified user is registered on a different Registration Server."));
        row(-14, QString(), QStringLiteral("Your user account has been deactivated on the Registration Server."));
        row(-15, QString(), QStringLiteral("This device has been deactivated on the Registration Server."));
        row(-16, QString(), QStringLiteral("Your user account has been reset on the Registration Server."));
        row(-17, QString(), QStringLiteral("This device has been reset on the Registration Server."));
        row(-100, QString(), QStringLiteral("Login failed: unknown status."));
        row(-101, QString(), QStringLiteral("Your password must be changed before you can login."));
        row(-102, QString(), QStringLiteral("Your account is locked because you have not yet confirmed registration."));
        row(-103, QString(), QStringLiteral("Your account has been locked because several login attempts failed."));
        row(-104, QString(), QStringLiteral("Your account has been explicitly locked, please contact your service provider."));
        row(-1001, QString(), QStringLiteral("Failed to contact Registration Server."));
        row(-1002, QString(), QStringLiteral("Failed to import key from the Registration Server."));
        row(-1003, QString(), QStringLiteral("Failed to encrypt message for the Registration Server."));
        row(-1004, QString(), QStringLiteral("Failed to decrypt message from the Registration Server."));
        row(-1005, QString(), QStringLiteral("Permission denied."));
        // -1006, -1007 and -2000 share one text, so a caller that must tell them apart has to use
        // the code.
        row(-1006, QString(), QStringLiteral("Failed to connect to the Registration Server."));
        row(-1007, QString(), QStringLiteral("Failed to connect to the Registration Server."));
        row(-2000, QString(), QStringLiteral("Failed to connect to the Registration Server."));
        row(-1009, QString(), QStringLiteral("Registration Server unknown."));
        row(-1010, QString(), QStringLiteral("Product not found."));
        // For this code the name argument carries the email address that was typed.
        row(-1011, QStringLiteral("a@x.org"), QStringLiteral("Select a user with the email address: \"a@x.org\"."));
        row(-1011, QString(), QStringLiteral("Select a user with the given email address."));
        row(-1012, QString(), QStringLiteral("Registration Server authorization failed."));
        row(-1013, QString(), QStringLiteral("Access denied by Registration Server."));
        row(-1014, QString(), QStringLiteral("Registration Server does not support this function."));
        row(-1015, QString(), QStringLiteral("Host Server authorization failed."));
        row(-1016, QString(), QStringLiteral("No banner available."));
        row(-1017, QString(), QStringLiteral("The email address is used by a number of users, please enter a user name."));
        row(-2001, QString(), QStringLiteral("Space is not active."));
        row(-2002, QString(), QStringLiteral("Internal error."));
        row(-2003, QString(), QStringLiteral("This client is not authorized to contact foreign Registration Servers."));
        row(-2004, QString(), QStringLiteral("No public key found."));
        // A code without a text of its own is reported by number, but just when the caller brings
        // no text. The next row shows that a text already present is kept.
        row(-5000, QString(), QStringLiteral("An unknown error has occurred (-5000)."));
        row(-5000, QString(), QStringLiteral("kept"), QStringLiteral("kept"));
        // A known code replaces an older text, unlike the unknown code above.
        row(-3, QStringLiteral("ann"), QStringLiteral("Password incorrect."), QStringLiteral("old"));
    }

    // Codes without side effects on a device without login.
    void statusTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, userName);
        QFETCH(QString, before);
        QFETCH(QString, text);
        QString error = before;
        // The code is handed back unchanged, so callers can return the result of this call
        // directly.
        QCOMPARE(client()->handleStatusCode(code, userName, error), code);
        QCOMPARE(error, text);
        // A code that removed a login would send "remove" here.
        QVERIFY(commands(m_Home).isEmpty());
    }

    void registrationRefused()
    {
        QString url;
        QString error;
        // The stored password differs from the one used below. The refusal therefore comes from
        // the name being taken, with no password comparison involved.
        QVERIFY(m_Home.addMember(QStringLiteral("taken"), QString(), md5(QStringLiteral("x")), true));
        QCOMPARE(client()->registerUser(QStringLiteral("taken"), QStringLiteral("pw"), QString(), QString(), url, error),
                 -1);
        QCOMPARE(error, QStringLiteral("The user name, \"taken\", is already in use, please select another user name."));
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginNoDevice));

        // With the setting off, the client refuses by itself. It returns -1001 but with its own
        // text, not the one handleStatusCode() gives for that code.
        sSettings()->setSetting(SettingID::EnableRegistration, false);
        clearRequests();
        QCOMPARE(client()->registerUser(QStringLiteral("free"), QStringLiteral("pw"), QString(), QString(), url, error),
                 -1001);
        QCOMPARE(error, QStringLiteral("Registration is not permitted."));
        // Looks at requests(), not commands(), so that even a key fetch would be noticed.
        QVERIFY(m_Home.requests().isEmpty());
    }

    void badRegistrationAnswers_data()
    {
        // The rows give a "body" to send as it stands, a "generate" kind with a count, or a
        // "mode". The code and text are what registerUser() must report for it.
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        // Goes with -1006 in these rows, although handleStatusCode() on an empty text gives that
        // code a message about a failed connection.
        const QString internal = QStringLiteral("A Registration Server internal error occurred.");
        QTest::newRow("no status") << QJsonObject { { "body", answer("<deviceid>5</deviceid>") } } << -1006 << internal;
        QTest::newRow("status no number") << QJsonObject { { "body", answer("<status>ok</status>") } } << -1006
                                          << internal;
        // "x5" must not be read as 5 or as 0: an id that is not fully a number spoils the whole
        // answer, even with status 0.
        QTest::newRow("device id no number")
            << QJsonObject { { "body", answer("<status>0</status><deviceid>x5</deviceid>") } } << -1006 << internal;
        // Status and device id are fine here, so a client that stored values as it read them would
        // already hold a half registration when it meets the bad user id.
        QTest::newRow("user id no number")
            << QJsonObject { { "body", answer("<status>0</status><deviceid>5</deviceid><userid>u</userid>") } }
            << -1006 << internal;
        QTest::newRow("deep") << QJsonObject { { "generate", "deep" }, { "count", 30000 } } << -1006 << internal;
        // The count is 17 * 1024 * 1024 = 17825792. The answer is refused with the same code and
        // text as a malformed one.
        QTest::newRow("large") << QJsonObject { { "generate", "large" }, { "count", 17 * 1024 * 1024 } } << -1006
                               << internal;
        QTest::newRow("not XML") << QJsonObject { { "body", "status=0" } } << -1006 << internal;
        // No content at all counts as a failed contact, so the code is -2000 and not the -1006 of
        // an unreadable answer.
        QTest::newRow("empty") << QJsonObject { { "mode", "empty" } } << -2000
                               << QStringLiteral("Failed to connect to the Registration Server.");
        // A well-formed answer with a status the client does not know is passed on: -77 stays -77
        // and appears in the text.
        QTest::newRow("unknown status") << QJsonObject { { "body", answer("<status>-77</status>") } } << -77
                                        << QStringLiteral("An unknown error has occurred (-77).");
    }

    void badRegistrationAnswers()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(int, code);
        QFETCH(QString, text);
        // Rows without a mode of their own are sent in clear; the "empty" row keeps its mode,
        // because toString() uses its default just when no string is there.
        rule.insert("mode", rule.value("mode").toString("clear"));
        QVERIFY(m_Home.addRule(QStringLiteral("register"), rule));
        QString url;
        QString error;
        QCOMPARE(client()->registerUser(QStringLiteral("bad"), QStringLiteral("pw"), QString(), QString(), url, error),
                 code);
        QCOMPARE(error, text);
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginNoDevice));
        // The password digest must not stay behind when the registration failed.
        QVERIFY(client()->getMD5PassWd().isEmpty());
    }

    void registrationReplies()
    {
        QString url;
        QString server;
        QString error;
        const QString secret = QStringLiteral("SECRET-CODE-4711");
        // The reply is handed in directly, without a server. It breaks off inside the status
        // element, so the 0 it seems to carry must not be taken as success.
        QCOMPARE(client()->handleRegistrationReply(QStringLiteral("<korvalink><status>0"), QStringLiteral("home"),
                                                   QStringLiteral("u"), QStringLiteral("pw"), QString(), true, url,
                                                   server, error),
                 -1006);
        QCOMPARE(error, QStringLiteral("Invalid reply from Registration Server."));
        // A refusal hands over where the user is registered; the log shows
        // no value of the answer.
        QCOMPARE(client()->handleRegistrationReply(answer("<status>-13</status><servername>far</servername><url>http://far/"
                                                          "</url><authenticationcode>"
                                                          + secret + "</authenticationcode>"),
                                                   QStringLiteral("home"), QString(), QStringLiteral("pw"), QString(),
                                                   true, url, server, error),
                 -13);
        // Both output values are filled although the call reports -13, since the caller needs them
        // to find the other server.
        QCOMPARE(url, QStringLiteral("http://far/"));
        QCOMPARE(server, QStringLiteral("far"));
        // Shows first that the refusal was logged. Without this, the missing secret below would
        // prove nothing.
        QVERIFY(logContains(QStringLiteral("Error on Reg Server")));
        QVERIFY(!logContains(secret));
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginNoDevice));
    }

    void redirectToForeignServer()
    {
        // The home server knows just where this user belongs. The account with its password exists
        // on the foreign server, so the login can succeed only there.
        QVERIFY(m_Home.addMember(QStringLiteral("roamer"), QString(), QString(), false, QStringLiteral("foreign"),
                                 m_Foreign.url()));
        QVERIFY(m_Foreign.addMember(QStringLiteral("roamer"), QString(), md5(QStringLiteral("pw")), false));
        QString url;
        QString error;
        // The redirect is handled inside login(): home answers -13, the client connects to
        // "foreign" and the caller sees 0.
        QCOMPARE(client()->login(QStringLiteral("roamer"), QStringLiteral("pw"), QString(), url, error, nullptr), 0);
        // After a successful redirect the client stays with the new server for what follows.
        QCOMPARE(client()->getRegServerName(), QStringLiteral("foreign"));
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginNotActivated));
        QCOMPARE(commands(m_Home), QStringList { QStringLiteral("connect") });
        QCOMPARE(commands(m_Foreign), QStringList { QStringLiteral("connect") });
    }

    void redirectFollowedOnce()
    {
        // Each server says the user is at the other one.
        QVERIFY(m_Home.addMember(QStringLiteral("pingpong"), QString(), QString(), false, QStringLiteral("foreign"),
                                 m_Foreign.url()));
        // Completes the circle: home points to foreign and foreign points back to home. A client
        // that followed each redirect would not come to an end.
        QVERIFY(m_Foreign.addMember(QStringLiteral("pingpong"), QString(), QString(), false, QStringLiteral("home"),
                                    m_Home.url()));
        QString url;
        QString error;
        // The second -13 is returned to the caller. One connect per server shows that a single
        // redirect was followed.
        QCOMPARE(client()->login(QStringLiteral("pingpong"), QStringLiteral("pw"), QString(), url, error, nullptr), -13);
        QCOMPARE(error, QStringLiteral("The user, \"pingpong\", is registered on a different Registration Server."));
        QCOMPARE(commands(m_Home), QStringList { QStringLiteral("connect") });
        QCOMPARE(commands(m_Foreign), QStringList { QStringLiteral("connect") });
        // The switch is not kept when the redirected login fails, so the client is still on the
        // server it started with.
        QCOMPARE(client()->getRegServerName(), QStringLiteral("home"));
    }

    void redirectToUnknownServer()
    {
        // This server is in no section of the list set in initTestCase(), so the client has to ask
        // for a newer list before it can follow the redirect.
        QVERIFY(m_Home.addMember(QStringLiteral("lost"), QString(), QString(), false, QStringLiteral("nowhere"),
                                 QStringLiteral("http://127.0.0.1:1/reg/")));
        // The list cannot be fetched.
        QVERIFY(m_Home.addRule(QStringLiteral("getRegServerList"), { { "status", 500 } }));
        QString url;
        QString error;
        QCOMPARE(client()->login(QStringLiteral("lost"), QStringLiteral("pw"), QString(), url, error, nullptr), -13);
        QCOMPARE(error, QStringLiteral("Failed to obtain the URL of the Registration Server belonging to user \"lost\"."));
        // The URL from the answer goes back to the caller. The client itself looks the server up
        // by name in the list.
        QCOMPARE(url, QStringLiteral("http://127.0.0.1:1/reg/"));
        QCOMPARE(commands(m_Home), (QStringList { "connect", "getRegServerList" }));

        // The list comes, without that server: the status's own text.
        clearRequests();
        // The status 500 no longer applies, so the list arrives. The code is the same as before,
        // and the text alone tells an unreachable list from a server that is not in it.
        QCOMPARE(client()->login(QStringLiteral("lost"), QStringLiteral("pw"), QString(), url, error, nullptr), -13);
        QCOMPARE(error, QStringLiteral("The user, \"lost\", is registered on a different Registration Server."));
        QCOMPARE(commands(m_Home), (QStringList { "connect", "getRegServerList" }));
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginNoDevice));
    }

    void loginByEmail()
    {
        sSettings()->setSetting(SettingID::AllowEmailLogin, true);
        QVERIFY(m_Home.addMember(QStringLiteral("erin"), QStringLiteral("erin@example.org"), md5(QStringLiteral("pw")),
                                 false));
        QString url;
        QString error;
        // Typed in another case than the stored address, and still found.
        QCOMPARE(client()->login(QStringLiteral("Erin@Example.org"), QStringLiteral("pw"), QString(), url, error, nullptr),
                 0);
        // The name comes from the lookup, not from what was typed.
        QCOMPARE(client()->getUserName(), QStringLiteral("erin"));
        // The address is kept as typed, with its capitals, rather than as the server stores it.
        QCOMPARE(client()->getCurrentUserEmail(), QStringLiteral("Erin@Example.org"));
        // The text is first tried as a user name, then looked up as an address, and the second
        // connect uses the name that was found, "erin".
        QCOMPARE(commands(m_Home), (QStringList { "connect", "lookupemail", "connect" }));
    }

    void loginByEmailNotUnique_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("wantList");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QString>("text");
        // The same address gives two results, depending on the caller. With a list to fill, the
        // code is -1011 and the names are handed over for a choice; the next row passes no list
        // and gets -1017 with a request for a user name.
        QTest::newRow("two users with list") << "twins@example.org" << true << -1011
                                             << QStringList { "twin1", "twin2" }
                                             << "Select a user with the email address: \"twins@example.org\".";
        QTest::newRow("two users without list")
            << "twins@example.org" << false << -1017 << QStringList()
            << "The email address is used by a number of users, please enter a user name.";
        // An address nobody has ends like an unknown user name, with -2 and an empty list.
        QTest::newRow("nobody") << "nobody@example.org" << true << -2 << QStringList() << "Unknown user.";
        QTest::newRow("no address") << "nobody" << true << -2 << QStringList() << "Unknown user.";
    }

    void loginByEmailNotUnique()
    {
        QFETCH(QString, typed);
        QFETCH(bool, wantList);
        QFETCH(int, code);
        QFETCH(QStringList, found);
        QFETCH(QString, text);
        sSettings()->setSetting(SettingID::AllowEmailLogin, true);
        QVERIFY(m_Home.addMember(QStringLiteral("twin1"), QStringLiteral("twins@example.org"), QString(), false));
        QVERIFY(m_Home.addMember(QStringLiteral("twin2"), QStringLiteral("twins@example.org"), QString(), false));
        QString url;
        QString error;
        QStringList users;
        // Without wantList a null pointer is passed, so the local list stays empty and the
        // comparison below holds for those rows as well.
        QCOMPARE(client()->login(typed, QStringLiteral("pw"), QString(), url, error, wantList ? &users : nullptr), code);
        QCOMPARE(users, found);
        QCOMPARE(error, text);
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginNoDevice));
    }

    void emailLoginOff()
    {
        // The address exists at the server, so the failure below comes from the setting, which
        // init() left off.
        QVERIFY(m_Home.addMember(QStringLiteral("frank"), QStringLiteral("frank@example.org"), QString(), false));
        QString url;
        QString error;
        QCOMPARE(client()->login(QStringLiteral("frank@example.org"), QStringLiteral("pw"), QString(), url, error,
                                 nullptr),
                 -2);
        QCOMPARE(error, QStringLiteral("Unknown user."));
        // No "lookupemail" follows the refused connect, unlike in loginByEmail().
        QCOMPARE(commands(m_Home), QStringList { QStringLiteral("connect") });
    }

    void temporaryPassword()
    {
        QVERIFY(m_Home.addMember(QStringLiteral("gina"), QString(), md5(QStringLiteral("old")), true));
        QString url;
        QString error;
        QCOMPARE(client()->requestTemporaryPassword(QStringLiteral("gina"), url, error, nullptr), 0);
        // Taken from the server's record of the member, since the client is not told the temporary
        // password.
        const QString tmp = m_Home.memberInfo(QStringLiteral("gina")).value("tmppassword").toString();
        QVERIFY(!tmp.isEmpty());
        QCOMPARE(client()->requestTemporaryPassword(QStringLiteral("nobody"), url, error, nullptr), -2);
        QCOMPARE(error, QStringLiteral("Unknown user."));
        // The login with the temporary password sets no password yet: the
        // server accepts it for the connect.
        QCOMPARE(client()->login(QStringLiteral("gina"), QString(), tmp, url, error, nullptr), 0);
        // The member is activated at the server, but a login on a new device still begins as not
        // activated.
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginNotActivated));
    }

    void passwordCheckWhileNotActivated_data()
    {
        // An empty rule stands for the wrong password, answered by the server normally. A filled
        // rule breaks the contact while the password is right.
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("state");
        QTest::newRow("wrong password") << QJsonObject() << -3 << int(CRegServer::LoginNotActivated);
        QTest::newRow("unreachable") << QJsonObject { { "status", 500 } } << -2000 << int(CRegServer::LoginNotActivated);
    }

    void passwordCheckWhileNotActivated()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(int, code);
        QFETCH(int, state);
        loggedIn(QStringLiteral("ivy"), QStringLiteral("pw"), false);
        // Activated at the server alone: the client still believes the account is waiting, and the
        // password check is its first contact after that.
        QVERIFY(m_Home.activate(QStringLiteral("ivy")));
        if (!rule.isEmpty())
            QVERIFY(m_Home.addRule(QStringLiteral("isActivated"), rule));
        QString error;
        const QString password = rule.isEmpty() ? QStringLiteral("wrong") : QStringLiteral("pw");
        QCOMPARE(client()->checkIfPasswordCorrect(QStringLiteral("ivy"), password, error), code);
        // A failed check must not replace the stored digests with those of the password that was
        // tried.
        QCOMPARE(client()->getMD5PassWd(), md5(QStringLiteral("pw")));
        QCOMPARE(client()->getSHA256PassWd(), CRegServer::getPasswordSHA256(QStringLiteral("pw")));
        // The server's -3 marks the password wrong; a failed contact does not.
        QCOMPARE(client()->getLoginState(), code == -3 ? int(CRegServer::LoginNotActivated) : state);
    }

    void activationEmail()
    {
        loggedIn(QStringLiteral("jack"), QStringLiteral("pw"), false);
        // Starts at a value neither answer contains, so the 0 below must have been written by the
        // call.
        int status = 1;
        QVERIFY(client()->requestActivationEmail(&status));
        QCOMPARE(status, 0);
        // This answer carries its result in "intresult", not in "status". The -9 arrives in the
        // output value, and the return value just says that it failed.
        QVERIFY(m_Home.addRule(QStringLiteral("getactivation"), { { "body", answer("<intresult>-9</intresult>") } }));
        QVERIFY(!client()->requestActivationEmail(&status));
        QCOMPARE(status, -9);
    }

    void replyStatus_data()
    {
        // A missing value and an unreadable one are treated differently: an empty or absent status
        // gives -1001, while text such as "abc" reads as 0.
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("code");
        QTest::newRow("zero") << answer("<status>0</status>") << 0;
        QTest::newRow("negative") << answer("<status>-8</status>") << -8;
        // registerUser() is stricter and turns a status that is no number into -1006, see
        // badRegistrationAnswers_data().
        QTest::newRow("no number") << answer("<status>abc</status>") << 0;
        QTest::newRow("empty") << answer("<status></status>") << -1001;
        QTest::newRow("absent") << answer("<x/>") << -1001;
        // The exception code outranks the status. Although the status says 0, the result is -1008,
        // the code that handleStatusCode() answers by removing the device.
        QTest::newRow("exception") << answer("<primarycode>-24903</primarycode><status>0</status>") << -1008;
    }

    void replyStatus()
    {
        QFETCH(QString, reply);
        QFETCH(int, code);
        CXMLReader reader;
        QVERIFY(reader.loadInXMLByString(reply));
        QCOMPARE(client()->checkAndLogError(reader), code);
    }

    void registration()
    {
        QString url;
        QString error;
        // Set before registering, so that the check further down can tell a kept value from an
        // overwritten one.
        QVERIFY(client()->setDistributor(QStringLiteral("ACME")));
        // Success leaves the device with an id and an authentication code, but as not activated.
        // The account still has to be confirmed at the server.
        QCOMPARE(client()->registerUser(Owner, QStringLiteral("pw"), QStringLiteral("n@example.org"),
                                        QString(), url, error),
                 0);
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginNotActivated));
        QCOMPARE(client()->getUserName(), Owner);
        QCOMPARE(client()->getCurrentUserEmail(), QStringLiteral("n@example.org"));
        QCOMPARE(client()->getMD5PassWd(), md5(QStringLiteral("pw")));
        QCOMPARE(client()->getSHA256PassWd(), CRegServer::getPasswordSHA256(QStringLiteral("pw")));
        QVERIFY(client()->getDeviceID() != 0);
        QVERIFY(client()->getAuthenticationCode().startsWith(QStringLiteral("code-")));
        // The answer named no distributor.
        QCOMPARE(client()->getDistributor(), QStringLiteral("ACME"));
        // Read before the activation checks, which would add further requests behind the
        // registration.
        const QString envelope = m_Home.requests().last().toObject().value("envelope").toString();
        QVERIFY2(envelope.contains("<emailsearchable>true</emailsearchable>"), qPrintable(envelope));
        QVERIFY2(envelope.contains("<session>"), qPrintable(envelope));
        // With SendPlaintextPassword off, the password itself stays out of the message. The digest
        // still reaches the server, as the comparison below shows.
        QVERIFY2(!envelope.contains("<password>"), qPrintable(envelope));
        QCOMPARE(m_Home.memberInfo(Owner).value("md5").toString(), md5(QStringLiteral("pw")));

        // Activation.
        QCOMPARE(client()->checkIfRegistrationActivated(error), -1000);
        QCOMPARE(error, QStringLiteral("Registration not yet activated."));
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginNotActivated));
        QVERIFY(m_Home.activate(Owner));
        // The same call as before the activation. The difference comes from the server alone, and
        // it moves the client to LoginOk.
        QCOMPARE(client()->checkIfRegistrationActivated(error), 0);
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginOk));

        // This device has a login now: nothing is sent.
        clearRequests();
        // The client refuses this itself. The code is the -1 of a taken name, but the text asks
        // for a login instead of another name.
        QCOMPARE(client()->registerUser(Owner, QStringLiteral("pw"), QString(), QString(), url, error),
                 -1);
        QCOMPARE(error, QStringLiteral("The user: \"owner\", already exists, please login."));
        QVERIFY(m_Home.requests().isEmpty());
    }

    // The steps build on each other: after each side effect the login is restored, and the last
    // step removes it for good.
    void statusSideEffects()
    {
        loggedIn(Owner, QStringLiteral("pw"), true);
        QString error;
        // -1000: back to not activated.
        QCOMPARE(client()->handleStatusCode(-1000, Owner, error), -1000);
        QCOMPARE(error, QStringLiteral("Registration not yet activated."));
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginNotActivated));
        // Asks the server, which still holds the account as activated, and so returns to LoginOk
        // for the next step.
        QCOMPARE(client()->checkIfRegistrationActivated(error), 0);
        // -3: the password is wrong.
        QCOMPARE(client()->handleStatusCode(-3, QString(), error), -3);
        // An empty name is enough here: the code is taken as meaning the user of this device.
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginPasswordWrong));
        // A check with the right password clears the wrong-password state again.
        QCOMPARE(client()->checkIfPasswordCorrect(Owner, QStringLiteral("pw"), error), 0);
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginOk));
        // -2 of another user keeps the login; of this user it removes it.
        clearRequests();
        QCOMPARE(client()->handleStatusCode(-2, QStringLiteral("someone"), error), -2);
        QCOMPARE(error, QStringLiteral("Unknown user."));
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginOk));
        QVERIFY(commands(m_Home).isEmpty());
        // Kept before the removal sets the id to 0, because the name of the device's key is built
        // from it.
        const quint32 device = client()->getDeviceID();
        QCOMPARE(client()->handleStatusCode(-2, Owner, error), -2);
        QCOMPARE(commands(m_Home), QStringList { QStringLiteral("remove") });
        QCOMPARE(client()->getDeviceID(), 0u);
        // The key of the removed device must leave the cache along with the login.
        QVERIFY(!WOLQCache::instance()->keyExist(CRegServerAccess::deviceKeyName(device, QStringLiteral("home")), 0));
        // Name and digest outlive the device, so the same user can log in again without being
        // entered anew.
        QCOMPARE(client()->getUserName(), Owner);
        QCOMPARE(client()->getMD5PassWd(), md5(QStringLiteral("pw")));
    }

    void statusRemovesDevice_data()
    {
        // Both codes say that the server no longer has the device. The second is also what
        // checkAndLogError() makes of the exception in replyStatus_data().
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("-10") << -10 << QStringLiteral("Device not found.");
        QTest::newRow("-1008") << -1008 << QStringLiteral("Your device has been removed.");
    }

    void statusRemovesDevice()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        loggedIn(Owner, QStringLiteral("pw"), true);
        QString error;
        // The empty user name does not matter here, as these codes concern the device, whereas -2
        // depends on whose name is given.
        QCOMPARE(client()->handleStatusCode(code, QString(), error), code);
        QCOMPARE(error, text);
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginNoDevice));
        // The client still sends "remove", even after being told that the device is not found.
        QCOMPARE(commands(m_Home), QStringList { QStringLiteral("remove") });
    }

    void loginOnNewDevice()
    {
        QVERIFY(m_Home.addMember(Owner, QStringLiteral("c@example.org"), md5(QStringLiteral("pw")), true));
        QString url;
        QString error;
        // This device holds no login, so the server decides about the password. A refused attempt
        // must not leave a device id behind.
        QCOMPARE(client()->login(Owner, QStringLiteral("bad"), QString(), url, error, nullptr), -3);
        QCOMPARE(error, QStringLiteral("Password incorrect."));
        QCOMPARE(client()->getDeviceID(), 0u);
        QCOMPARE(client()->login(Owner, QStringLiteral("pw"), QString(), url, error, nullptr), 0);
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginNotActivated));
        // The server appends a new device to the member's list, so the last entry is the one this
        // login created.
        const QJsonArray devices = m_Home.memberInfo(Owner).value("devices").toArray();
        QCOMPARE(client()->getDeviceID(), quint32(devices.last().toInt()));
        // The password check confirms the activation and fetches the
        // account information.
        QCOMPARE(client()->checkIfPasswordCorrect(Owner, QStringLiteral("pw"), error), 0);
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginOk));
        // The login was made by name and did not supply this address; it arrives with "getinfo".
        QCOMPARE(client()->getCurrentUserEmail(), QStringLiteral("c@example.org"));
        // The first connect belongs to the wrong password and the second to the right one.
        QCOMPARE(commands(m_Home), (QStringList { "connect", "connect", "isActivated", "getinfo" }));
    }

    void loginWithExistingLogin()
    {
        loggedIn(Owner, QStringLiteral("pw"), true);
        QString url;
        QString error;
        // This device already has a login, so the password is compared with the stored digest and
        // the server is not asked.
        QCOMPARE(client()->login(Owner, QStringLiteral("pw"), QString(), url, error, nullptr), 0);
        QCOMPARE(client()->login(Owner, QStringLiteral("wrong"), QString(), url, error, nullptr), -3);
        // The wording differs from the server's "Password incorrect.", which shows that the
        // refusal was made locally.
        QCOMPARE(error, QStringLiteral("Password is incorrect."));
        // Found out locally: the flag stays clear.
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginOk));
        QVERIFY(m_Home.requests().isEmpty());

        // With a temporary password the new password is set at the server.
        QCOMPARE(client()->requestTemporaryPassword(Owner, url, error, nullptr), 0);
        const QString tmp = m_Home.memberInfo(Owner).value("tmppassword").toString();
        QVERIFY(!tmp.isEmpty());
        // The temporary password proves the user, and "new" becomes the password on both sides. If
        // just one side changed, the local comparison and the server would disagree from then on.
        QCOMPARE(client()->login(Owner, QStringLiteral("new"), tmp, url, error, nullptr), 0);
        QCOMPARE(client()->getMD5PassWd(), md5(QStringLiteral("new")));
        QCOMPARE(m_Home.memberInfo(Owner).value("md5").toString(), md5(QStringLiteral("new")));
        // No "connect" is in the list, because the device keeps its existing registration.
        QCOMPARE(commands(m_Home), (QStringList { "sendPasswd", "setpasswordbytmp" }));
        // The new digest is now the one used for the local comparison.
        QCOMPARE(client()->login(Owner, QStringLiteral("new"), QString(), url, error, nullptr), 0);
    }

    void clearAnswerRemovesNothing_data()
    {
        // These are the codes that do change the login in statusSideEffects() and
        // statusRemovesDevice(). Here their text may be shown but their effect must not happen.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("device not found") << -10 << "Device not found.";
        QTest::newRow("device removed") << -1008 << "Your device has been removed.";
        QTest::newRow("password incorrect") << -3 << "Password incorrect.";
        QTest::newRow("not activated") << -1000 << "Registration not yet activated.";
    }

    // A status that would change the login, in an answer that came in clear
    // over plain http, leaves the login alone.
    void clearAnswerRemovesNothing()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        loggedIn(Owner, QStringLiteral("pw"), true);
        // The number is filled in before answer() wraps it, for example -10 as the content of
        // "intresult". The mode "clear" is what makes the answer unauthenticated.
        QVERIFY(m_Home.addRule(QStringLiteral("sendPasswd"),
                               { { "mode", "clear" }, { "body", answer(QStringLiteral("<intresult>%1</intresult>").arg(status)) } }));
        QString url;
        QString error;
        // The caller still gets the code and its text; just the effect on the login is held back.
        QCOMPARE(client()->requestTemporaryPassword(Owner, url, error, nullptr), status);
        QCOMPARE(error, text);
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginOk));
        // The flags are checked one by one, so a changed flag is found even if the combined login
        // state looked right.
        QVERIFY(!client()->getLoginFlag(CRegServer::LF_PasswordWrong));
        QVERIFY(client()->getLoginFlag(CRegServer::LF_Activated));
        // A removal triggered by the answer would add "remove" to this list.
        QCOMPARE(commands(m_Home), QStringList { QStringLiteral("sendPasswd") });
        QVERIFY(logContains(QStringLiteral("unauthenticated answer")));
    }

    void removal_data()
    {
        // An empty rule lets the server answer normally. The column says whether the device is
        // gone afterwards.
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<bool>("removed");
        QTest::newRow("removed") << QJsonObject() << true;
        // "Device not found" counts as removed, since the server has nothing left that the client
        // would have to keep in step with.
        QTest::newRow("device not found") << QJsonObject { { "body", answer("<intresult>-10</intresult>") } } << true;
        // With a server exception or a failed contact, nothing confirms the removal, so the login
        // and its key stay.
        QTest::newRow("server exception") << QJsonObject { { "primarycode", -99999 } } << false;
        QTest::newRow("unreachable") << QJsonObject { { "status", 500 } } << false;
    }

    void removal()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(bool, removed);
        loggedIn(Owner, QStringLiteral("pw"), true);
        if (!rule.isEmpty())
            QVERIFY(m_Home.addRule(QStringLiteral("remove"), rule));
        // Kept because a removal sets the id to 0, while the key name and the comparisons below
        // need the old one.
        const quint32 device = client()->getDeviceID();
        QCOMPARE(client()->removeRegistration(false), removed);
        QCOMPARE(client()->getDeviceID(), removed ? 0u : device);
        QCOMPARE(client()->getLoginState(), removed ? int(CRegServer::LoginNoDevice) : int(CRegServer::LoginOk));
        // The key lives exactly as long as the device: gone after a removal, still there when it
        // failed.
        QCOMPARE(WOLQCache::instance()->keyExist(CRegServerAccess::deviceKeyName(device, QStringLiteral("home")), 0),
                 !removed);
        // In both outcomes the user stays known to this device, name and digest alike.
        QCOMPARE(client()->getUserName(), Owner);
        QCOMPARE(client()->getMD5PassWd(), md5(QStringLiteral("pw")));
        QVERIFY(client()->getAuthenticationCode().isEmpty() == removed);
        // What the next start reads: the stored row agrees.
        QString error;
        QVERIFY(client()->loadRegistrationData(error));
        QCOMPARE(client()->getDeviceID(), removed ? 0u : device);
        QCOMPARE(client()->getUserName(), Owner);
        // Nothing more to remove.
        clearRequests();
        if (removed) {
            // Without a device the call reports success and contacts nobody, so removing twice
            // does no harm.
            QVERIFY(client()->removeRegistration(true));
            QVERIFY(m_Home.requests().isEmpty());
        }
    }

    // The repository document "getrepository" answers, as the service
    // encrypts it.
    static QByteArray depotDocument(const QString &globalID, const QString &url)
    {
        CEncryptedXMLWriter writer;
        writer.writeStartDocument();
        writer.writeStartElement(QStringLiteral("document"));
        // The client does not name the server after this element: personalCloudServer() finds it
        // under the name built from the display name.
        writer.writeTextElement(QStringLiteral("RepositoryName"), QStringLiteral("anything"));
        writer.writeTextElement(QStringLiteral("globalDepotID"), globalID);
        writer.writeTextElement(QStringLiteral("HostUrl"), url);
        writer.writeEndElement();
        writer.writeEndDocument();
        CStaticMasterCrypter master;
        QByteArray document;
        // The elements are closed before this call, as it encrypts what was written so far into
        // the byte array.
        writer.writeEncrypted(&master, &document);
        return document;
    }

    // The personal server of that name: global id and URL; empty when there
    // is none or it is not marked as the personal server.
    QPair<QByteArray, QString> cloudServer(const QString &name)
    {
        // The server has to be given back with unlock(), so the values are copied into the pair
        // first and nothing is read from it afterwards.
        QSharedPointer<CServer> server = m_Spaces->getServerByName(name);
        if (!server)
            return {};
        QPair<QByteArray, QString> found(server->getServerGlobalID(), server->getServerURL().asString());
        // A server of the right name without this flag gives the empty pair, so the comparison in
        // the test fails instead of accepting an ordinary server.
        if (!(server->getFlags() & CServer::IsMyCloudServer))
            found = {};
        server->unlock();
        return found;
    }

    void personalCloudServer()
    {
        loggedIn(Owner, QStringLiteral("pw"), true);
        // The personal server is found by name, and the name depends on the display name: "owner"
        // gives "owner's Korvalink Server".
        const QString name = CRegServer::cloudServerName(client()->getDisplayName());
        QCOMPARE(name, QStringLiteral("owner's Korvalink Server"));
        QVERIFY(!client()->getMyCloudServer(false)); // the server has no repository for the owner
        clearRequests();
        QVERIFY(m_Home.setDepot(depotDocument(QStringLiteral("OWNERDEPOT"), QStringLiteral("zq2://depot.example/"))));
        // The argument false means that an existing server is good enough. There is none yet, so
        // the document is fetched and the server created from it.
        QVERIFY(client()->getMyCloudServer(false));
        QCOMPARE(commands(m_Home), QStringList { QStringLiteral("getrepository") });
        QCOMPARE(cloudServer(name), qMakePair(QByteArray("OWNERDEPOT"), QStringLiteral("zq2://depot.example/")));
        // Now that it exists nothing is asked.
        clearRequests();
        QVERIFY(client()->getMyCloudServer(false));
        QVERIFY(m_Home.requests().isEmpty());

        // Forced (a new distributor): fetched again, and a server of another
        // global id replaces the one of that name.
        QVERIFY(m_Home.setDepot(depotDocument(QStringLiteral("NEWDEPOT"), QStringLiteral("zq2://new.example/"))));
        clearRequests();
        // With true the document is fetched although a server of that name exists.
        QVERIFY(client()->getMyCloudServer(true));
        QCOMPARE(commands(m_Home), QStringList { QStringLiteral("getrepository") });
        QCOMPARE(cloudServer(name), qMakePair(QByteArray("NEWDEPOT"), QStringLiteral("zq2://new.example/")));
        // The old server must be gone, and the check below makes sure the new one did not get a
        // numbered name beside it.
        QVERIFY(!m_Spaces->getServerByGlobalID("OWNERDEPOT"));
        QVERIFY(!m_Spaces->getServerByName(name + QStringLiteral("-2")));

        // A forced fetch that gets nothing keeps the server.
        QVERIFY(m_Home.setDepot(QByteArray()));
        // Returns false although a personal server still exists: in a forced call the result tells
        // whether the fetch brought one.
        QVERIFY(!client()->getMyCloudServer(true));
        QCOMPARE(cloudServer(name).first, QByteArray("NEWDEPOT"));
    }
};

// The include that follows is needed because the class with Q_OBJECT is defined in this source
// file. Without it, the meta-object code that lets Qt Test find the slots would not be built in.
ZQ_TEST_MAIN(CRegServerAccountTest)
#include "CRegServerAccountTest.moc"
