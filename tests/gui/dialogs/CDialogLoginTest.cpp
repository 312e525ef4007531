#include <QComboBox>
#include <QDialogButtonBox>
#include <QRadioButton>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "kernel/CTranslations.h"

#include "../../db/CDBTestDatabase.h"
#include "CGuiTest.h"
#include "CProxyTestFixture.h"
#include "RegServerCom/CRegServer.h"
#include "core/CSpaceManager.h"
#include "core/CTaskManager.h"
#include "gui/dialogs/CDialogEditProxySettings.h"
#include "gui/dialogs/CDialogLogin.h"
#include "gui/dialogs/CDialogProxyCredentials.h"
#include "kernel/CTranslations.h"
#include "kernel/SettingData.h"

namespace {

using GuiTest::child;

} // namespace

// Catches the web addresses the dialog hands to the desktop.
class CLoginUrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> m_Urls;

public slots:
    void openUrl(const QUrl &url) { m_Urls.append(url); }
};

// The login dialog against the test registration server. Tests that end
// with a login on this device come last: the client keeps its login.
class CDialogLoginTest : public QObject
{
    Q_OBJECT

private:
    CDBTestDatabase m_Database;
    CTestRegServer m_Home;
    CSpaceManager *m_Spaces = nullptr;
    QTemporaryDir m_Dir;
    CLoginUrlCatcher m_Urls;

    static CRegServer *client() { return sRegServer(); }
    static QString md5(const QString &password) { return CRegServer::getPasswordMD5(password); }

    void useServer(const QString &url)
    {
        client()->setRegServerList(("[home]\nreg-server-url=" + url + "\n").toUtf8(), true);
    }

    static int page(CDialogLogin &dialog) { return child<QStackedWidget>(&dialog, "stackedLoginPages")->currentIndex(); }
    static QString errorText(CDialogLogin &dialog, const char *label) { return child<QLabel>(&dialog, label)->text(); }

    // Runs the dialog; the script acts on it while it is shown and may end
    // it; a dialog still open afterwards is rejected.
    static bool run(CDialogLogin &dialog, std::function<void()> script)
    {
        CModalResponder responder([&](QWidget *modal) {
            if (modal != &dialog)
                return false;
            script();
            if (dialog.isVisible())
                dialog.reject();
            return true;
        });
        return dialog.runLogin();
    }

    QStringList commands()
    {
        QStringList names = m_Home.commands();
        names.removeAll(QString());
        return names;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_Database.create());
        QVERIFY(QDir().mkpath(sSettings()->getHomePath().toString()));
        QVERIFY(m_Dir.isValid());
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        QVERIFY(m_Home.start(QStringLiteral("home")));
        const QJsonObject prints = m_Home.fingerprints();
        sSettings()->setSetting(SettingID::RegServerKeyFingerprints,
                                QStringLiteral("home=%1 home=%2")
                                    .arg(prints.value("publickey").toString(), prints.value("publickey2").toString()));
        useServer(m_Home.url());
        QVERIFY(client()->setRegServerName(QStringLiteral("home")));
        m_Spaces = new CSpaceManager;
        client()->installAsCurrent();
        sNetworkState()->setOnlineProbe([] { return true; });
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_Urls, "openUrl");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_Urls, "openUrl");
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        delete m_Spaces;
        m_Home.stop();
        sTaskManager()->stop();
    }

    void init()
    {
        sSettings()->setSetting(SettingID::EnableRegistration, true);
        sSettings()->setSetting(SettingID::RequireProfile, false);
        m_Home.clearRequests();
        m_Urls.m_Urls.clear();
    }

    void startPage_data()
    {
        QTest::addColumn<bool>("defaultToLogin");
        QTest::addColumn<bool>("registration");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("title");
        QTest::newRow("registration") << false << true << 1 << "Korvalink Registration";
        QTest::newRow("default to login") << true << true << 0 << "Korvalink Login";
        QTest::newRow("registration off") << false << false << 0 << "Korvalink Login";
    }

    void startPage()
    {
        QFETCH(bool, defaultToLogin);
        QFETCH(bool, registration);
        QFETCH(int, page);
        QFETCH(QString, title);
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginNoDevice));
        client()->changeLoginFlag(CRegServer::LF_DefaultToLogin, defaultToLogin);
        sSettings()->setSetting(SettingID::EnableRegistration, registration);
        CDialogLogin dialog;
        QVERIFY(dialog.isLoginRequired());
        int shown = -2;
        QString shownTitle;
        const bool accepted = run(dialog, [&] {
            shown = CDialogLoginTest::page(dialog);
            shownTitle = dialog.windowTitle();
        });
        QVERIFY(!accepted);
        QCOMPARE(shown, page);
        QCOMPARE(shownTitle, title);
        QVERIFY(!dialog.isActivationTimerActive());
    }

    // Nothing invalid is sent; an unreachable server is tried again on the
    // next click.
    void loginPageChecks()
    {
        client()->changeLoginFlag(CRegServer::LF_DefaultToLogin, true);
        CDialogLogin dialog;
        QString shortName;
        QString shortNameTip;
        QString unreachable;
        QString afterwards;
        QStringList sent;
        run(dialog, [&] {
            child<QLineEdit>(&dialog, "lnEditUsername")->setText(QStringLiteral("a"));
            child<QLineEdit>(&dialog, "lnEditPassword")->setText(QStringLiteral("secret"));
            child<QPushButton>(&dialog, "pBtnLogin")->click();
            shortName = errorText(dialog, "lblLoginErrorText");
            shortNameTip = child<QLineEdit>(&dialog, "lnEditUsername")->toolTip();
            sent = commands();

            useServer(QStringLiteral("http://127.0.0.1:1/reg/"));
            child<QLineEdit>(&dialog, "lnEditUsername")->setText(QStringLiteral("nobody"));
            child<QPushButton>(&dialog, "pBtnLogin")->click();
            unreachable = errorText(dialog, "lblLoginErrorText");
            useServer(m_Home.url());
            child<QPushButton>(&dialog, "pBtnLogin")->click();
            afterwards = errorText(dialog, "lblLoginErrorText");
        });
        QCOMPARE(shortName, QStringLiteral("User name must be at least 2 characters long."));
        QCOMPARE(shortNameTip, QStringLiteral("User name must be at least 2 characters long"));
        QVERIFY2(sent.isEmpty(), qPrintable(sent.join(',')));
        QCOMPARE(unreachable, QStringLiteral("Connection to Registration Server failed. Please check your internet "
                                             "connection and proxy settings."));
        QCOMPARE(afterwards, QStringLiteral("User \"nobody\" is unknown."));
    }

    void loginAnswers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("shown");
        QTest::newRow("wrong password") << "anna" << "wrong" << "Incorrect password.";
        QTest::newRow("unknown user") << "nobody" << "secret" << "User \"nobody\" is unknown.";
        QTest::newRow("several users")
            << "twins@example.org" << "secret"
            << "A number of users are registered with the given email. Please select the correct user.";
    }

    void loginAnswers()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, shown);
        sSettings()->setSetting(SettingID::AllowEmailLogin, true);
        m_Home.addMember(QStringLiteral("anna"), QStringLiteral("anna@example.org"), md5(QStringLiteral("secret")), true);
        m_Home.addMember(QStringLiteral("twin1"), QStringLiteral("twins@example.org"), QString(), false);
        m_Home.addMember(QStringLiteral("twin2"), QStringLiteral("twins@example.org"), QString(), false);
        client()->changeLoginFlag(CRegServer::LF_DefaultToLogin, true);
        CDialogLogin dialog;
        QString message;
        QStringList pickerEntries;
        run(dialog, [&] {
            child<QLineEdit>(&dialog, "lnEditUsername")->setText(name);
            child<QLineEdit>(&dialog, "lnEditPassword")->setText(password);
            child<QPushButton>(&dialog, "pBtnLogin")->click();
            message = errorText(dialog, "lblLoginErrorText");
            QComboBox *picker = child<QComboBox>(&dialog, "cbxPickUsername");
            for (int i = 0; i < picker->count(); ++i)
                pickerEntries << picker->itemText(i);
        });
        QCOMPARE(message, shown);
        if (name.contains(QLatin1Char('@')))
            QCOMPARE(pickerEntries, QStringList({ "Select user...", "twin1 <twins@example.org>",
                                                  "twin2 <twins@example.org>", "Enter user name..." }));
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginNoDevice));
    }

    void registrationPageChecks()
    {
        client()->changeLoginFlag(CRegServer::LF_DefaultToLogin, false);
        m_Home.addMember(QStringLiteral("taken"), QStringLiteral("taken@example.org"), md5(QStringLiteral("x")), true);
        CDialogLogin dialog;
        QString shortName;
        QStringList sentForShort;
        QString exists;
        bool focusOnName = false;
        run(dialog, [&] {
            child<QLineEdit>(&dialog, "lnEditRegUserName")->setText(QStringLiteral("abcd"));
            child<QLineEdit>(&dialog, "lnEditRegEmail")->setText(QStringLiteral("abcd@example.org"));
            child<QLineEdit>(&dialog, "lnEditRegPassword")->setText(QStringLiteral("password1"));
            child<QLineEdit>(&dialog, "lnEditRegPasswordVerify")->setText(QStringLiteral("password1"));
            child<QPushButton>(&dialog, "pBtnRegister")->click();
            shortName = errorText(dialog, "lblRegErrorText");
            sentForShort = commands();
            child<QLineEdit>(&dialog, "lnEditRegUserName")->setText(QStringLiteral("taken"));
            child<QPushButton>(&dialog, "pBtnRegister")->click();
            exists = errorText(dialog, "lblRegErrorText");
            focusOnName = child<QLineEdit>(&dialog, "lnEditRegUserName")->hasFocus();
        });
        QCOMPARE(shortName, QStringLiteral("User name must be at least 5 characters long."));
        QVERIFY(sentForShort.isEmpty());
        QCOMPARE(exists, QStringLiteral("User \"taken\" already exists."));
        QVERIFY(focusOnName);
    }

    void newPasswordPage()
    {
        client()->changeLoginFlag(CRegServer::LF_DefaultToLogin, true);
        m_Home.addMember(QStringLiteral("gina"), QStringLiteral("gina@example.org"), md5(QStringLiteral("oldpass1")), true);
        CDialogLogin dialog;
        QString requested;
        QString shortTemporary;
        bool temporaryUsable = false;
        bool emptyNameTemporaryUsable = true;
        QStringList sent;
        run(dialog, [&] {
            child<QLineEdit>(&dialog, "lnEditUsername")->setText(QString());
            child<QPushButton>(&dialog, "pBtnPassLost")->click();
            emptyNameTemporaryUsable = child<QLineEdit>(&dialog, "lnEditPasswordSent")->isEnabled();
            child<QPushButton>(&dialog, "pBtnNewPassBack")->click();

            child<QLineEdit>(&dialog, "lnEditUsername")->setText(QStringLiteral("gina"));
            child<QPushButton>(&dialog, "pBtnPassLost")->click();
            requested = errorText(dialog, "lblNewPassErrorText");
            temporaryUsable = child<QLineEdit>(&dialog, "lnEditPasswordSent")->isEnabled();
            m_Home.clearRequests();
            child<QLineEdit>(&dialog, "lnEditPasswordSent")->setText(QStringLiteral("1234567"));
            child<QLineEdit>(&dialog, "lnEditNewPassword")->setText(QStringLiteral("newpass12"));
            child<QLineEdit>(&dialog, "lnEditNewPasswordVerify")->setText(QStringLiteral("newpass12"));
            child<QPushButton>(&dialog, "pBtnNewPassLogin")->click();
            shortTemporary = errorText(dialog, "lblNewPassErrorText");
            sent = commands();
        });
        QVERIFY(!emptyNameTemporaryUsable);
        QCOMPARE(requested, QStringLiteral("A temporary password has been sent to your registered email address. Enter "
                                           "the temporary password in the field above, and then specify a new "
                                           "password."));
        QVERIFY(temporaryUsable);
        QCOMPARE(shortTemporary, QStringLiteral("Temporary password is incorrect."));
        QVERIFY2(sent.isEmpty(), qPrintable(sent.join(',')));
    }

    // The proxy buttons open the proxy dialog over the login dialog; a proxy
    // asking for credentials meanwhile prompts over the login dialog too.
    void proxyButtonsAndPrompts()
    {
        client()->changeLoginFlag(CRegServer::LF_DefaultToLogin, true);
        CProxyTestFixture::store(QNetworkProxy::HttpProxy, QStringLiteral("proxy.example"), 3128);
        CDialogLogin dialog;
        QWidget *proxyParent = nullptr;
        QWidget *promptParent = nullptr;
        CModalResponder answers([&](QWidget *modal) {
            if (auto *proxy = qobject_cast<CDialogEditProxySettings *>(modal)) {
                proxyParent = proxy->parentWidget();
                child<QRadioButton>(proxy, "rdBtnNoProxy")->click();
                child<QDialogButtonBox>(proxy, "dbbSubNavi")->button(QDialogButtonBox::Ok)->click();
            } else if (auto *prompt = qobject_cast<CDialogProxyCredentials *>(modal)) {
                promptParent = prompt->parentWidget();
                prompt->reject();
            }
            return false;
        });
        run(dialog, [&] {
            child<QPushButton>(&dialog, "pBtnSetupProxy")->click();
            emit sSwitchBoard()->doProxyAuthenticationRequired(
                QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.example"), 3128), QStringLiteral("realm"));
            QTRY_VERIFY(promptParent);
        });
        QCOMPARE(proxyParent, static_cast<QWidget *>(&dialog));
        QCOMPARE(promptParent, static_cast<QWidget *>(&dialog));
        QCOMPARE(sSettings()->getSettingsFile()->getProxySettings().type, int(QNetworkProxy::NoProxy));
    }

    void languageChoiceRetranslates()
    {
        client()->changeLoginFlag(CRegServer::LF_DefaultToLogin, true);
        CDialogLogin dialog;
        QString during;
        run(dialog, [&] {
            QEvent change(QEvent::LanguageChange);
            QCoreApplication::sendEvent(&dialog, &change);
            during = dialog.windowTitle();
        });
        QCOMPARE(during, QStringLiteral("Login"));
    }

    // Without any translation installed (as the program ships) each page's
    // language box offers the program's own language, selected.
    void languageBoxesOfferTheBuiltInLanguage()
    {
        QVERIFY(CTranslations::instance()->setLanguage(QLocale(QString()), QLocale(QLocale::English)));
        client()->changeLoginFlag(CRegServer::LF_DefaultToLogin, true);
        CDialogLogin dialog;
        QStringList shown;
        run(dialog, [&] {
            for (const char *name : { "cmbBoxLanguageLogin", "cmbBoxLanguageRegistration", "cmbBoxLanguageActivation",
                                      "cmbBoxLanguageNewPassword", "cmbBoxLanguageUserDetails" }) {
                const QComboBox *box = child<QComboBox>(&dialog, name);
                shown << QStringLiteral("%1:%2").arg(box->findText(QStringLiteral("English")) >= 0).arg(box->currentText());
            }
        });
        const QString english = QStringLiteral("1:English");
        QCOMPARE(shown, QStringList({ english, english, english, english, english }));
    }

    void onlyWebAddressesAreOpened()
    {
        openWebAddress(QStringLiteral("file:///etc/passwd"));
        openWebAddress(QStringLiteral("javascript:alert(1)"));
        QVERIFY(m_Urls.m_Urls.isEmpty());
        openWebAddress(QStringLiteral("http://example.org/register"));
        QCOMPARE(m_Urls.m_Urls.size(), 1);
    }

    // Last: logs this device in. The account is not activated yet; the
    // dialog waits on the activation page, the button before the activation
    // says so, the minute's check after it moves on to the profile.
    void loginWaitsForTheActivation()
    {
        client()->changeLoginFlag(CRegServer::LF_DefaultToLogin, true);
        sSettings()->setSetting(SettingID::RequireProfile, true);
        m_Home.addMember(QStringLiteral("hanna"), QStringLiteral("<b>hanna</b>@example.org"),
                         md5(QStringLiteral("secret")), false);
        CDialogLogin dialog;
        int afterLogin = -2;
        QString info;
        QString infoWithEmail;
        QStringList secondClick;
        QString resent;
        int afterResend = -2;
        QString notYet;
        bool timerCheckShowsError = true;
        int afterActivation = -2;
        QString profileMessage;
        bool continueEnabled = true;
        const bool accepted = run(dialog, [&] {
            child<QLineEdit>(&dialog, "lnEditUsername")->setText(QStringLiteral("hanna"));
            child<QLineEdit>(&dialog, "lnEditPassword")->setText(QStringLiteral("secret"));
            child<QPushButton>(&dialog, "pBtnLogin")->click();
            afterLogin = page(dialog);
            info = child<QLabel>(&dialog, "lblActivationInfo")->text();
            // Back and Login again with the same values: the activation is
            // checked, no login is sent.
            client()->setUserEmail(QStringLiteral("<b>hanna</b>@example.org"));
            child<QPushButton>(&dialog, "pBtnActivationBack")->click();
            m_Home.clearRequests();
            child<QPushButton>(&dialog, "pBtnLogin")->click();
            secondClick = commands();
            infoWithEmail = child<QLabel>(&dialog, "lblActivationInfo")->text();
            child<QPushButton>(&dialog, "pBtnResendEmail")->click();
            resent = errorText(dialog, "lblActErrorText");
            afterResend = page(dialog);
            child<QPushButton>(&dialog, "pBtnActivationClicked")->click();
            notYet = errorText(dialog, "lblActErrorText");
            QMetaObject::invokeMethod(&dialog, "onActivationCheck");
            timerCheckShowsError = !child<QFrame>(&dialog, "frameActError")->isHidden();
            m_Home.activate(QStringLiteral("hanna"));
            QMetaObject::invokeMethod(&dialog, "onActivationCheck");
            afterActivation = page(dialog);
            profileMessage = child<QLabel>(&dialog, "lblUserMessageText")->text();
            child<QLineEdit>(&dialog, "lnEditFullName")->setText(QString());
            continueEnabled = child<QPushButton>(&dialog, "pBtnUserCont")->isEnabled();
            child<QLineEdit>(&dialog, "lnEditFullName")->setText(QStringLiteral("Hanna Example"));
            child<QLineEdit>(&dialog, "lnEditUserEmail")->setText(QStringLiteral("hanna@example.org"));
            child<QPushButton>(&dialog, "pBtnUserCont")->click();
        });
        QCOMPARE(afterLogin, int(CDialogLogin::LP_ACTIVATION));
        QCOMPARE(info, QStringLiteral("An Activation email has been sent to your registered email address. Please "
                                      "click on the Activation Link in the email, and then press the button below."));
        QCOMPARE(infoWithEmail,
                 QStringLiteral("An Activation email has been sent to <b>&lt;b&gt;hanna&lt;/b&gt;@example.org</b>. "
                                "Please click on the Activation Link in the email, and then press the button below."));
        QCOMPARE(resent, QStringLiteral("An new Activation email has been sent to <b>&lt;b&gt;hanna&lt;/b&gt;@example.org</b>."));
        QCOMPARE(afterResend, int(CDialogLogin::LP_ACTIVATION));
        QVERIFY2(secondClick.contains(QStringLiteral("isActivated")) && !secondClick.contains(QStringLiteral("connect")),
                 qPrintable(secondClick.join(',')));
        QCOMPARE(notYet, QStringLiteral("Your installation has not been activated."));
        QVERIFY(!timerCheckShowsError);
        QCOMPARE(afterActivation, int(CDialogLogin::LP_USER_DETAILS));
        QCOMPARE(profileMessage, QStringLiteral("Please enter your user profile"));
        QVERIFY(!continueEnabled);
        QVERIFY(accepted);
        QVERIFY(!dialog.isActivationTimerActive());
        QCOMPARE(sSettings()->getSettingsFile()->getUserProfile().getName(), QStringLiteral("Hanna Example"));
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginOk));

        // Logged in with a profile: no dialog at all.
        CDialogLogin next;
        QVERIFY(!next.isLoginRequired());

        // The password changed elsewhere: the account is fixed, the stored
        // login is filled in.
        client()->changeLoginFlag(CRegServer::LF_PasswordWrong, true);
        CDialogLogin wrong;
        QVERIFY(wrong.isLoginRequired());
        QString shown;
        QString name;
        bool nameEnabled = true;
        bool registerEnabled = true;
        bool pickShown = true;
        run(wrong, [&] {
            shown = errorText(wrong, "lblLoginErrorText");
            name = child<QLineEdit>(&wrong, "lnEditUsername")->text();
            nameEnabled = child<QLineEdit>(&wrong, "lnEditUsername")->isEnabled();
            registerEnabled = child<QPushButton>(&wrong, "pBtnRegisterNow")->isEnabled();
            pickShown = !child<QToolButton>(&wrong, "tbtnPickUser")->isHidden();
        });
        QCOMPARE(shown, QStringLiteral("Your password is incorrect or has changed on the server. Please enter the "
                                       "correct password."));
        QCOMPARE(name, QStringLiteral("hanna"));
        QVERIFY(!nameEnabled);
        QVERIFY(!registerEnabled);
        QVERIFY(!pickShown);
    }
};

ZQ_GUI_TEST_MAIN(CDialogLoginTest)
#include "CDialogLoginTest.moc"
