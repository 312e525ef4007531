/*
 * Checks the user-name field of the login pages together with the free functions that validate
 * what is typed and mark faulty fields. The validators return whether the input passes and put the
 * error into a message, which the data-driven tests compare with the expected text. An empty
 * expected error means that the check must pass. The marking tests look at tooltips and style
 * sheets, and the picker test follows a name from the list to the field's result and into a second
 * field.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

#include "CGuiTest.h"
#include "gui/dialogs/CDialogLogin.h"
#include "gui/dialogs/CEditUserName.h"
#include "RegServerCom/CRegServer.h"
#include "core/CGlobal.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"

namespace {

// The widgets a login page gives its user-name field.
struct UserNameWidgets
{
    // Members are initialised in the order they are declared: page comes first as the parent of
    // stack and button, and field last because it's given the pointers to the others. On
    // destruction field goes first, and page then deletes its child widgets.
    QWidget page;
    QStackedWidget *stack = new QStackedWidget(&page);
    QLineEdit *edit = new QLineEdit;
    QComboBox *picker = new QComboBox;
    QToolButton *button = new QToolButton(&page);
    // The field receives the address of this counter, so a test can change the number and call
    // enableEditing() again.
    int count = 0;
    CEditUserName field { stack, edit, picker, button, &count };

    UserNameWidgets()
    {
        // The order fixes the stack's indexes, 0 for the edit and 1 for the picker, which picker()
        // relies on. Adding them also gives both widgets a parent that deletes them.
        stack->addWidget(edit);
        stack->addWidget(picker);
    }
};

} // namespace

// The user-name field and the checks of what is typed into the login pages.
class CEditUserNameTest : public QObject
{
    Q_OBJECT

private slots:
    void userNames_data()
    {
        // Chooses whether checkUserName() gets a field or null. With a field the minimum is 2
        // characters, so "ab" passes; with null it's 5, so "abcd" fails and "abcde" passes.
        QTest::addColumn<bool>("loginPage");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("login empty") << true << QString() << "Please enter a user name.";
        QTest::newRow("login one letter") << true << "a" << "User name must be at least 2 characters long.";
        QTest::newRow("login two letters") << true << "ab" << QString();
        QTest::newRow("registration empty") << false << QString() << "Please enter a user name.";
        QTest::newRow("registration four letters") << false << "abcd"
                                                   << "User name must be at least 5 characters long.";
        QTest::newRow("registration five letters") << false << "abcde" << QString();
    }

    void userNames()
    {
        QFETCH(bool, loginPage);
        QFETCH(QString, name);
        QFETCH(QString, error);
        UserNameWidgets widgets;
        // The preset text shows that a passing check leaves the message alone, which an empty
        // start value couldn't reveal.
        QString message = QStringLiteral("untouched");
        QCOMPARE(checkUserName(loginPage ? &widgets.field : nullptr, name, message), error.isEmpty());
        QCOMPARE(message, error.isEmpty() ? QStringLiteral("untouched") : error);
    }

    // The registration page applies the user-name rules before the length.
    void registrationRulesComeFirst()
    {
        // Without this setting the character rule might not apply and the messages below would
        // differ.
        QVERIFY(sSettings()->setSetting(SettingID::RegNameComplexity, QStringLiteral("basic-ascii")));
        QString message;
        QVERIFY(!checkUserName(nullptr, QStringLiteral("ann example"), message));
        QCOMPARE(message, QStringLiteral("User names may only contain: A-Z, a-z, 0-9, '_', '.' or '-'."));
        // "a b" breaks both rules, with a space and only 3 characters against the minimum of 5.
        // The message must name the characters, which proves the order of the checks.
        QVERIFY(!checkUserName(nullptr, QStringLiteral("a b"), message));
        QCOMPARE(message, QStringLiteral("User names may only contain: A-Z, a-z, 0-9, '_', '.' or '-'."));
        // The login pages leave the rules to the server.
        UserNameWidgets widgets;
        QVERIFY(checkUserName(&widgets.field, QStringLiteral("ann example"), message));
    }

    void passwords_data()
    {
        QTest::addColumn<QString>("password");
        // The minimum of 8 characters holds only when this is true: "x" passes without it, while
        // "1234567" fails with it. An empty password is refused even when it's false.
        QTest::addColumn<bool>("strict");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << QString() << false << "Please enter a password.";
        QTest::newRow("one character") << "x" << false << QString();
        QTest::newRow("seven strict") << "1234567" << true << "Password must be at least 8 characters long.";
        QTest::newRow("eight strict") << "12345678" << true << QString();
    }

    void passwords()
    {
        QFETCH(QString, password);
        QFETCH(bool, strict);
        QFETCH(QString, error);
        QString message;
        QCOMPARE(validatePassword(password, strict, message), error.isEmpty());
        QCOMPARE(message, error);
    }

    void otherChecks_data()
    {
        // Names the validator that otherChecks() calls. An unknown name there falls through to
        // checkFullName(), so a new kind of check needs its own branch.
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        QTest::newRow("repeat empty") << "repeat" << QString() << "Please verify the password.";
        QTest::newRow("repeat differs") << "repeat" << "other"
                                        << "The verification password does not match the new password.";
        QTest::newRow("repeat equal") << "repeat" << "secret12" << QString();
        QTest::newRow("temporary empty") << "temporary" << QString()
                                         << "Please enter the temporary password you received via email.";
        // The pair marks the length limit: 7 characters are refused and 8 accepted.
        QTest::newRow("temporary seven") << "temporary" << "abcdefg" << "Temporary password is incorrect.";
        QTest::newRow("temporary eight") << "temporary" << "abcdefgh" << QString();
        QTest::newRow("email empty") << "email" << QString() << "An email address is required.";
        // Both addresses have the same form, so the length decides: 5 characters are refused and 6
        // accepted.
        QTest::newRow("email five") << "email" << "a@b.c" << "Email address is invalid.";
        QTest::newRow("email six") << "email" << "ab@c.d" << QString();
        QTest::newRow("email capitals") << "email" << "AB@C.D" << QString();
        // The address does contain a dot, but before the @, and that must not count.
        QTest::newRow("email no dot after") << "email" << "ab.cd@efgh" << "Email address is invalid.";
        QTest::newRow("email no at") << "email" << "abcdef.gh" << "Email address is invalid.";
        // Three blanks are treated like no name at all.
        QTest::newRow("full name blank") << "fullname" << "   " << "A user name is required.";
        QTest::newRow("full name") << "fullname" << "Ann Example" << QString();
    }

    void otherChecks()
    {
        QFETCH(QString, check);
        QFETCH(QString, value);
        QFETCH(QString, error);
        QString message;
        bool passed = false;
        if (check == QLatin1String("repeat"))
            passed = validatePasswordVerification(value, QStringLiteral("secret12"), message);
        else if (check == QLatin1String("temporary"))
            passed = checkTemporaryPassword(value, message);
        else if (check == QLatin1String("email"))
            passed = checkEmail(value, message);
        else
            passed = checkFullName(value, message);
        QCOMPARE(passed, error.isEmpty());
        QCOMPARE(message, error);
    }

    void marks()
    {
        QLineEdit field;
        // The tooltip shows the message without its final full stop, and the style sheet turns the
        // field red. An empty message removes both.
        markField(QStringLiteral("Email address is invalid."), &field);
        QCOMPARE(field.toolTip(), QStringLiteral("Email address is invalid"));
        QVERIFY(field.styleSheet().contains(QLatin1String("rgb(255, 204, 204)")));
        QVERIFY(field.styleSheet().contains(QLatin1String("1px solid red")));
        markField(QString(), &field);
        QVERIFY(field.toolTip().isEmpty() && field.styleSheet().isEmpty());

        // A repeat field follows its password; a mark stays on a field with text.
        QLineEdit password;
        QLineEdit repeat;
        repeat.setText(QStringLiteral("secret12"));
        // The check uses the text passed in, as the password field itself is still empty.
        // "secret1" has 7 characters, one too few for the strict rule, and also differs from the
        // "secret12" in repeat, so one call marks both fields.
        markPassword(&password, QStringLiteral("secret1"), true, &repeat);
        QCOMPARE(password.toolTip(), QStringLiteral("Password must be at least 8 characters long"));
        QCOMPARE(repeat.toolTip(), QStringLiteral("The verification password does not match the new password"));
        password.setText(QStringLiteral("secret12"));
        markPassword(&password, password.text(), true, &repeat);
        QVERIFY(password.toolTip().isEmpty() && repeat.toolTip().isEmpty());
        // repeat still holds "secret12", so clearFieldMark() must keep the mark. Once the field is
        // emptied, the same call removes it.
        markField(QStringLiteral("bad"), &repeat);
        clearFieldMark(&repeat);
        QCOMPARE(repeat.toolTip(), QStringLiteral("bad"));
        repeat.clear();
        clearFieldMark(&repeat);
        QVERIFY(repeat.toolTip().isEmpty());
    }

    void picker()
    {
        UserNameWidgets widgets;
        // Surrounding blanks are dropped, so the name read back is "ann".
        widgets.field.setUserName(QStringLiteral("  ann  "));
        QCOMPARE(widgets.field.getUserName(), QStringLiteral("ann"));

        // Two names give four entries: the request to select at 0, ann at 1, bob at 2 and the
        // entry for typing a name at 3. The list shows the address beside the name, but
        // getUserName() returns the name alone.
        widgets.field.setUserList(QStringLiteral("team@example.com"), { QStringLiteral("ann"), QStringLiteral("bob") });
        QCOMPARE(widgets.stack->currentIndex(), 1);
        QCOMPARE(widgets.picker->count(), 4);
        QCOMPARE(widgets.picker->itemText(0), QStringLiteral("Select user..."));
        QCOMPARE(widgets.picker->itemText(1), QStringLiteral("ann <team@example.com>"));
        QCOMPARE(widgets.picker->itemText(3), QStringLiteral("Enter user name..."));
        QVERIFY(widgets.field.getUserName().isEmpty());
        QString message;
        // With the list in use, an empty name asks the user to select one instead of to enter one.
        QVERIFY(!checkUserName(&widgets.field, widgets.field.getUserName(), message));
        QCOMPARE(message, QStringLiteral("Please select a user name."));
        widgets.picker->setCurrentIndex(2);
        QCOMPARE(widgets.field.getUserName(), QStringLiteral("bob"));
        // The last entry isn't a name, so the result must be empty, even though "ann" was set at
        // the start.
        widgets.picker->setCurrentIndex(3);
        QVERIFY(widgets.field.getUserName().isEmpty());

        UserNameWidgets other;
        // The second field gets the same list but no choice, so the "ann" read from it below must
        // come from copyTo().
        other.field.setUserList(QStringLiteral("team@example.com"), { QStringLiteral("ann"), QStringLiteral("bob") });
        widgets.picker->setCurrentIndex(1);
        widgets.field.copyTo(other.field);
        QCOMPARE(other.field.getUserName(), QStringLiteral("ann"));

        widgets.count = 1;
        widgets.field.enableEditing();
        // isHidden() is used because page is never shown: isVisible() would be false for both
        // counts. The button is hidden for a count of 1 and available for 2.
        QVERIFY(widgets.button->isHidden());
        widgets.count = 2;
        widgets.field.enableEditing();
        QVERIFY(!widgets.button->isHidden());
    }
};

ZQ_GUI_TEST_MAIN(CEditUserNameTest)
#include "CEditUserNameTest.moc"
