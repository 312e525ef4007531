/*
 * Checks the settings panel's registration page end to end: texts and key presses go into its
 * fields, buttons are clicked, and the results are read back from its labels, the client and the
 * test registration server. One server, one logged-in account and one space manager serve the
 * whole run, while init() builds a fresh panel for each test function and data row. Changes to the
 * account therefore carry over from one test to the next, and the order of the slots matters.
 * Message boxes are answered by a responder that a test has to keep alive while it clicks.
 */
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "../../db/CDBTestDatabase.h"
#include "CGuiTest.h"
#include "CProxyTestFixture.h"
#include "RegServerCom/CRegServer.h"
#include "core/CSpaceManager.h"
#include "core/CTaskManager.h"
#include "gui/dialogs/CAdminPanel.h"
#include "kernel/SettingData.h"

namespace {

using GuiTest::child;

// Wraps a result in the envelope of a server reply: "<intresult>-8</intresult>" comes back between
// korvalink tags, behind the XML declaration. The rules added to m_Home use it as their body.
QString answer(const QString &inner)
{
    return QStringLiteral("<?xml version='1.0' encoding='UTF-8' ?><korvalink>%1</korvalink>").arg(inner);
}

} // namespace

// The settings panel's registration page with a logged-in account of the
// test registration server. The questions of a change are answered by the
// test; the page's message area shows the outcome.
class CAdminPanelRegistrationTest : public QObject
{
    Q_OBJECT

private:
    static inline const QString Owner = QStringLiteral("owner");
    // Holds only until passwordChange() succeeds. From then on the account has password2, and
    // after temporaryPassword() password3, so a test that types this constant as the current
    // password must run before them.
    static inline const QString Password = QStringLiteral("password1");
    CDBTestDatabase m_Database;
    CTestRegServer m_Home;
    // Owned by hand: created in initTestCase() and deleted in cleanupTestCase(), after the panel
    // is gone.
    CSpaceManager *m_Spaces = nullptr;
    QTemporaryDir m_Dir;
    std::unique_ptr<CAdminPanel> m_Panel;
    // Counts the message boxes met by answerBoxes(). init() sets it back to 0, so a test can prove
    // that no question was asked.
    int m_Questions = 0;

    static CRegServer *client() { return sRegServer(); }

    // Answers every message box with the button.
    std::unique_ptr<CModalResponder> answerBoxes(QMessageBox::StandardButton button)
    {
        // The caller must hold the returned responder as long as boxes may appear. The lambda
        // captures this, so it must not outlive the test object.
        return std::make_unique<CModalResponder>([this, button](QWidget *modal) {
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                ++m_Questions;
                // A box without the wanted button is rejected, so it cannot stay open and block
                // the click that raised it.
                box->button(button) ? box->button(button)->click() : box->reject();
            }
            return false;
        });
    }

    QString message() { return child<QLabel>(m_Panel.get(), "lblRegistrationError")->text(); }
    // The frame is an error unless its "info" property is true. A property that was never set
    // reads as false and so counts as an error too.
    bool isError() { return !child<QFrame>(m_Panel.get(), "frameRegistrationError")->property("info").toBool(); }
    QLineEdit *edit(const char *name) { return child<QLineEdit>(m_Panel.get(), name); }
    QPushButton *button(const char *name) { return child<QPushButton>(m_Panel.get(), name); }

    void typePasswords(const QString &first, const QString &next, const QString &repeat)
    {
        // Pairs each text with its field in the order current, new, repeated password. The fields
        // are cleared first because key clicks add to the text already there.
        const QList<QPair<const char *, QString>> fields { { "lnEditCurrentPassword", first },
                                                            { "lnEditNewPassword", next },
                                                            { "lnEditRepeatPassword", repeat } };
        for (const auto &field : fields) {
            edit(field.first)->clear();
            QTest::keyClicks(edit(field.first), field.second);
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_Database.create());
        QVERIFY(QDir().mkpath(sSettings()->getHomePath().toString()));
        QVERIFY(m_Dir.isValid());
        // The settings file lies in the temporary directory and is opened before the first
        // setSetting(), so the values below go there.
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        QVERIFY(m_Home.start(QStringLiteral("home")));
        const QJsonObject prints = m_Home.fingerprints();
        // The server has two keys, and each gets its own entry under the same name, giving
        // "home=<first> home=<second>". The name has to match the section of the server list
        // below.
        sSettings()->setSetting(SettingID::RegServerKeyFingerprints,
                                QStringLiteral("home=%1 home=%2")
                                    .arg(prints.value("publickey").toString(), prints.value("publickey2").toString()));
        client()->setRegServerList(("[home]\nreg-server-url=" + m_Home.url() + "\n").toUtf8(), true);
        QVERIFY(client()->setRegServerName(QStringLiteral("home")));
        m_Spaces = new CSpaceManager;
        client()->installAsCurrent();
        // Reports the machine as online at all times, so the tests do not depend on a real
        // network.
        sNetworkState()->setOnlineProbe([] { return true; });

        // The server is given the MD5 form of the password, while login() below takes the plain
        // text. A result of 0 is expected from both the login and the activation check before the
        // state is compared.
        QVERIFY(m_Home.addMember(Owner, QStringLiteral("owner@example.org"), CRegServer::getPasswordMD5(Password), true));
        QString url;
        QString error;
        QCOMPARE(client()->login(Owner, Password, QString(), url, error, nullptr), 0);
        QCOMPARE(client()->checkIfRegistrationActivated(error), 0);
        QCOMPARE(client()->getLoginState(), int(CRegServer::LoginOk));
    }

    void cleanupTestCase()
    {
        // The panel goes first, while the space manager and the server it was used with still
        // exist.
        m_Panel.reset();
        delete m_Spaces;
        m_Home.stop();
        sTaskManager()->stop();
    }

    void init()
    {
        // Set again for every test, because pageShowsTheAccount() leaves it false.
        sSettings()->setSetting(SettingID::EnableChangeEmail, true);
        m_Panel = std::make_unique<CAdminPanel>();
        m_Panel->show();
        child<QToolButton>(m_Panel.get(), "tBtnRegistration")->click();
        m_Questions = 0;
    }

    void pageShowsTheAccount()
    {
        QCOMPARE(child<QLabel>(m_Panel.get(), "lblAccountInfo")->text(), client()->getDisplayName());
        QLineEdit *email = edit("lblRegistrationEmail");
        QCOMPARE(email->text(), client()->getCurrentUserEmail());
        QVERIFY(!email->isReadOnly());
        QVERIFY(!button("pshBtnChangeEmail")->isEnabled());
        // The password fields are seen before anything is typed.
        for (const char *name : { "lnEditCurrentPassword", "lnEditNewPassword", "lnEditRepeatPassword" }) {
            QVERIFY2(edit(name)->hasFrame(), name);
        }
        // One typed character makes the address differ and enables the button. Deleting it
        // restores the old text and disables the button again, so the comparison is with the
        // stored address and not with a "was edited" mark.
        QTest::keyClicks(email, QStringLiteral("x"));
        QVERIFY(button("pshBtnChangeEmail")->isEnabled());
        QTest::keyClick(email, Qt::Key_Backspace);
        QVERIFY(!button("pshBtnChangeEmail")->isEnabled());

        // The changed setting is checked after leaving the page and entering it again. The panel
        // is the same one, so the email pointer stays valid.
        sSettings()->setSetting(SettingID::EnableChangeEmail, false);
        child<QToolButton>(m_Panel.get(), "tBtnGerneralSettings")->click();
        child<QToolButton>(m_Panel.get(), "tBtnRegistration")->click();
        QVERIFY(email->isReadOnly());
    }

    void emailChange_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("error");
        // An empty reply means that no rule is added and the test server is left to its own
        // behaviour. The last column tells whether the message is shown as an error, which is the
        // case for the invalid and the used address only.
        QTest::newRow("invalid") << "a@b.c" << QString() << "Email address is invalid." << true;
        QTest::newRow("pending") << "later@example.org" << QString()
                                 << "A verification email has been set to: later@example.org" << false;
        QTest::newRow("changed") << "now@example.org" << answer("<intresult>-1</intresult>")
                                 << "Registration email updated." << false;
        QTest::newRow("in use") << "taken@example.org" << answer("<intresult>-8</intresult>")
                                << "Email is already in use." << true;
    }

    void emailChange()
    {
        QFETCH(QString, address);
        QFETCH(QString, reply);
        QFETCH(QString, shown);
        QFETCH(bool, error);
        if (!reply.isEmpty())
            QVERIFY(m_Home.addRule(QStringLiteral("changeEmail"), { { "body", reply }, { "times", 1 } }));
        auto boxes = answerBoxes(QMessageBox::Ok);
        QLineEdit *email = edit("lblRegistrationEmail");
        email->clear();
        QTest::keyClicks(email, address);
        button("pshBtnChangeEmail")->click();
        QCOMPARE(message(), shown);
        QCOMPARE(isError(), error);
        // The pending address is what the page shows from now on.
        if (shown.startsWith(QLatin1String("A verification"))) {
            child<QToolButton>(m_Panel.get(), "tBtnGerneralSettings")->click();
            child<QToolButton>(m_Panel.get(), "tBtnRegistration")->click();
            QCOMPARE(email->text(), address);
        }
    }

    void passwordChange()
    {
        auto boxes = answerBoxes(QMessageBox::Ok);
        QVERIFY(!button("pshBtnChangePassword")->isEnabled());
        // The wrong current password is typed with an acceptable new one, so only the first can
        // cause the failure. Afterwards the fields must be empty again.
        typePasswords(QStringLiteral("wrong"), QStringLiteral("newpassword"), QStringLiteral("newpassword"));
        QVERIFY(button("pshBtnChangePassword")->isEnabled());
        button("pshBtnChangePassword")->click();
        QCOMPARE(message(), QStringLiteral("Password is incorrect."));
        QVERIFY(isError());
        QVERIFY(edit("lnEditCurrentPassword")->text().isEmpty() && edit("lnEditNewPassword")->text().isEmpty());

        // "short" has 5 characters where 8 are needed. The count of 0 covers this attempt and the
        // one before: neither got as far as the question.
        typePasswords(Password, QStringLiteral("short"), QStringLiteral("short"));
        button("pshBtnChangePassword")->click();
        QCOMPARE(message(), QStringLiteral("Password must be at least 8 characters long."));
        QCOMPARE(m_Questions, 0);

        typePasswords(Password, QStringLiteral("password2"), QStringLiteral("password2"));
        button("pshBtnChangePassword")->click();
        QCOMPARE(message(), QStringLiteral("Your password has been changed."));
        QVERIFY(!isError());
        QCOMPARE(m_Questions, 1);
        // Both sides must hold the new hash: the server's record of the member and the client's
        // own copy.
        QCOMPARE(m_Home.memberInfo(Owner).value("md5").toString(), CRegServer::getPasswordMD5(QStringLiteral("password2")));
        QCOMPARE(client()->getMD5PassWd(), CRegServer::getPasswordMD5(QStringLiteral("password2")));
    }

    void temporaryPassword()
    {
        QLabel *caption = child<QLabel>(m_Panel.get(), "lblOldPasswordHeadline");
        QCOMPARE(caption->text(), QStringLiteral("Current Password:"));
        button("pshBtnPasswordForgotten")->click();
        QCOMPARE(message(), QStringLiteral("A temporary password has been sent to your registered email address. Enter "
                                           "the temporary password in the field above, and then specify a new "
                                           "password."));
        QCOMPARE(caption->text(), QStringLiteral("Temporary Password:"));
        // The temporary password is typed in readable form, unlike a masked one.
        QCOMPARE(edit("lnEditCurrentPassword")->echoMode(), QLineEdit::Normal);

        // The change logs in with the temporary password.
        const QString temporary = m_Home.memberInfo(Owner).value("tmppassword").toString();
        QVERIFY(!temporary.isEmpty());
        auto boxes = answerBoxes(QMessageBox::Ok);
        typePasswords(temporary, QStringLiteral("password3"), QStringLiteral("password3"));
        button("pshBtnChangePassword")->click();
        QCOMPARE(message(), QStringLiteral("Your password has been changed."));
        QCOMPARE(caption->text(), QStringLiteral("Current Password:"));
        QCOMPARE(m_Home.memberInfo(Owner).value("md5").toString(), CRegServer::getPasswordMD5(QStringLiteral("password3")));

        // A panel opened again asks for the current password.
        button("pshBtnPasswordForgotten")->click();
        // Puts the page into the temporary state once more, so that the caption has something to
        // return from.
        QCOMPARE(caption->text(), QStringLiteral("Temporary Password:"));
        // Must exist before showPanel(). It ignores other modal widgets and rejects the panel
        // itself, after which the caption can be checked.
        CModalResponder closer([this](QWidget *modal) {
            if (modal != m_Panel.get())
                return false;
            m_Panel->reject();
            return true;
        });
        m_Panel->hide();
        m_Panel->showPanel();
        QCOMPARE(caption->text(), QStringLiteral("Current Password:"));
    }

    void unknownUserForTheTemporaryPassword()
    {
        // The rule makes the server answer -2 once. No temporary password was sent then, so the
        // caption must stay as it was.
        QVERIFY(m_Home.addRule(QString(), { { "body", answer("<intresult>-2</intresult>") }, { "times", 1 } }));
        button("pshBtnPasswordForgotten")->click();
        QCOMPARE(message(), QStringLiteral("User \"%1\" is unknown.").arg(client()->getUserName()));
        QVERIFY(isError());
        QCOMPARE(child<QLabel>(m_Panel.get(), "lblOldPasswordHeadline")->text(), QStringLiteral("Current Password:"));
    }
};

ZQ_GUI_TEST_MAIN(CAdminPanelRegistrationTest)
#include "CAdminPanelRegistrationTest.moc"
