/*
 * Drives the profile dialog through real modal runs and checks what it shows, what it stores in
 * the settings file and how it treats texts over 240 characters. Each modal test hands run() an
 * action, which works on the widgets by object name while the dialog is open; results are compared
 * after the dialog has ended or inside the action itself. The tests share one settings file in a
 * temporary folder, so init() writes an empty profile group before each of them. A dialog subclass
 * answers the truncation question without a message box.
 */
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include "CGuiTest.h"
#include "CProxyTestFixture.h"
#include "IniFile/CIniFileSettings.h"
#include "gui/dialogs/CDialogEditSpaceProfile.h"
#include "kernel/CSettings.h"

namespace {

// Searches the whole object tree below the parent. A missing or wrongly typed widget ends the
// program through qFatal, so callers may use the result without a null check.
template <class T>
T *child(QObject *parent, const char *name)
{
    T *widget = parent->findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

// Answers the "Text too long" question as the test says and counts it.
class CAnsweredProfileDialog : public CDialogEditSpaceProfile
{
public:
    // The answer may be changed between two checks of one run; longTexts does so to go through
    // both outcomes in the same dialog.
    bool m_Truncate = true;
    int m_Questions = 0;

protected:
    bool askTruncation() override
    {
        ++m_Questions;
        return m_Truncate;
    }
};

} // namespace

class CDialogEditSpaceProfileTest : public QObject
{
    Q_OBJECT

private:
    // Holds the settings file for the life of the test object and is removed with it, so the
    // user's own settings are not touched.
    QTemporaryDir m_Dir;

    static CIniFileSettings *file() { return sSettings()->getSettingsFile(); }

    // Runs the dialog; the action sees it shown and ends it.
    static int run(CDialogEditSpaceProfile &dialog, bool defaultProfile, std::function<void()> action)
    {
        // The responder is handed modal widgets; returning false for any other than this dialog
        // leaves that one unhandled. It must exist before editProfile opens the dialog, because
        // that call returns only once the dialog has ended.
        CModalResponder responder([&](QWidget *modal) {
            if (modal != &dialog)
                return false;
            action();
            // A failed QCOMPARE inside an action returns from the action only, possibly before its
            // click on OK. Rejecting a dialog that is still visible then lets editProfile return
            // instead of waiting for input.
            if (dialog.isVisible())
                dialog.reject();
            return true;
        });
        return dialog.editProfile(defaultProfile, true);
    }

    static QPushButton *okButton(QDialog &dialog)
    {
        return child<QDialogButtonBox>(&dialog, "buttonBoxProfile")->button(QDialogButtonBox::Ok);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_Dir.isValid());
        file()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
    }

    void init()
    {
        // QtTest calls this before each test function, so a profile stored by one test is not the
        // starting point of the next.
        file()->writeGroup(QStringLiteral("UserProfile"), QVariantMap());
    }

    void defaultModeShowsTheStoredProfile()
    {
        file()->setUserProfile(CUserProfile(QStringLiteral("Ann"), QStringLiteral("ann@example.com"), QString(),
                                            QString(), QStringLiteral("notes")));
        CAnsweredProfileDialog dialog;
        // In default mode this profile must be ignored: the name field is expected to show "Ann"
        // from the settings, not "Other".
        dialog.setProfile(CUserProfile(QStringLiteral("Other"), QString(), QString(), QString(), QString()));
        QString name;
        QString notes;
        // Starts as true, the opposite of the expected value, so the check also fails if the
        // action never ran.
        bool spaceShown = true;
        // The spy is made after setUserProfile, so the one signal counted comes from the dialog's
        // own write on OK.
        QSignalSpy changed(file(), &CIniFileSettings::doProfileChanged);
        const int result = run(dialog, true, [&] {
            name = child<QLineEdit>(&dialog, "lnEditProfileFirstname")->text();
            notes = child<QTextEdit>(&dialog, "txtEditMiscellaneous")->toPlainText();
            // Visibility has to be read while the dialog is shown, since the children of a closed
            // dialog report false whatever their own state is.
            spaceShown = child<QLabel>(&dialog, "lblSpaceInfo")->isVisible();
            child<QLineEdit>(&dialog, "lnEditProfileEmail")->clear();
            okButton(dialog)->click();
        });
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(name, QStringLiteral("Ann"));
        QCOMPARE(notes, QStringLiteral("notes"));
        QVERIFY(!spaceShown);
        QCOMPARE(changed.count(), 1);
        // All five keys, the emptied and the never given ones included.
        const QVariantMap group = file()->readGroup(QStringLiteral("UserProfile"));
        QCOMPARE(group.size(), 5);
        QCOMPARE(group.value(QStringLiteral("com.korvalink.email")).toString(), QString());
        QCOMPARE(group.value(QStringLiteral("com.korvalink.name")).toString(), QStringLiteral("Ann"));
    }

    void spaceModeShowsTheOpenersProfile()
    {
        file()->setUserProfile(CUserProfile(QStringLiteral("Ann"), QString(), QString(), QString(), QString()));
        CAnsweredProfileDialog dialog;
        dialog.setProfile(CUserProfile(QStringLiteral("Space Ann"), QStringLiteral("team@example.com"),
                                       QStringLiteral("123"), QString(), QString()));
        // Markup in a space name must appear as plain text: "<i>" is expected as "&lt;i&gt;" and
        // "&" as "&amp;", inside the dialog's own bold tags.
        dialog.setSpaceName(QStringLiteral("<i>Team</i> & Co"));
        QString name;
        QString spaceInfo;
        bool makeDefaultVisible = true;
        const int result = run(dialog, false, [&] {
            name = child<QLineEdit>(&dialog, "lnEditProfileFirstname")->text();
            spaceInfo = child<QLabel>(&dialog, "lblSpaceInfo")->text();
            makeDefaultVisible = child<QWidget>(&dialog, "chkBoxMakeDefault")->isVisible();
            okButton(dialog)->click();
        });
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(name, QStringLiteral("Space Ann"));
        QCOMPARE(spaceInfo, QStringLiteral("<b>&lt;i&gt;Team&lt;/i&gt; &amp; Co</b>"));
        QVERIFY(!makeDefaultVisible);
        // In space mode too, OK writes the edited profile to the settings, replacing "Ann", and
        // the dialog hands the same data back through getProfile.
        QCOMPARE(file()->getUserProfile().getName(), QStringLiteral("Space Ann"));
        QCOMPARE(file()->getUserProfile().getPhone(), QStringLiteral("123"));
        QCOMPARE(dialog.getProfile().getEmail(), QStringLiteral("team@example.com"));
    }

    void cancelStoresNothing()
    {
        file()->setUserProfile(CUserProfile(QStringLiteral("Ann"), QString(), QString(), QString(), QString()));
        CAnsweredProfileDialog dialog;
        const int result = run(dialog, true, [&] {
            child<QLineEdit>(&dialog, "lnEditProfileFirstname")->setText(QStringLiteral("Changed"));
            // The changed name is in the field when the dialog is rejected, so finding "Ann"
            // afterwards shows that typing alone stores nothing.
            dialog.reject();
        });
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(file()->getUserProfile().getName(), QStringLiteral("Ann"));
    }

    void longTexts()
    {
        CAnsweredProfileDialog dialog;
        run(dialog, true, [&] {
            QLineEdit *name = child<QLineEdit>(&dialog, "lnEditProfileFirstname");
            QLineEdit *phone = child<QLineEdit>(&dialog, "lnEditProfilePhone");
            dialog.m_Truncate = true;
            // 241 characters are one over the limit. setText does not emit textEdited, so the test
            // calls the check itself; with the answer yes the field is cut to 240 and OK stays
            // usable.
            name->setText(QString(241, QLatin1Char('n')));
            dialog.validateInputFirstName(name->text());
            QCOMPARE(dialog.m_Questions, 1);
            QCOMPARE(name->text().size(), 240);
            QVERIFY(okButton(dialog)->isEnabled());

            dialog.m_Truncate = false;
            // With the answer no the text stays at 241 characters, the one beyond the limit, "X"
            // at index 240, is selected for the user, and OK is disabled.
            name->setText(QString(240, QLatin1Char('n')) + QLatin1Char('X'));
            dialog.validateInputFirstName(name->text());
            QCOMPARE(name->text().size(), 241);
            QCOMPARE(name->selectedText(), QStringLiteral("X"));
            QVERIFY(!okButton(dialog)->isEnabled());
            // Another input within the limit does not make the long one storable.
            phone->setText(QStringLiteral("123"));
            dialog.validateInputPhone(phone->text());
            QVERIFY(!okButton(dialog)->isEnabled());
            name->setText(QStringLiteral("Ann"));
            dialog.validateInputFirstName(name->text());
            QVERIFY(okButton(dialog)->isEnabled());

            // Notes: the characters beyond the limit are selected.
            QTextEdit *notes = child<QTextEdit>(&dialog, "txtEditMiscellaneous");
            // 300 characters in all: the 240 "a" fit the limit and the 60 "b" are the part that
            // must end up selected.
            const QString pasted = QString(240, QLatin1Char('a')) + QString(60, QLatin1Char('b'));
            notes->setPlainText(pasted);
            notes->moveCursor(QTextCursor::End);
            dialog.validateInputMisc();
            QCOMPARE(notes->textCursor().selectedText(), QString(60, QLatin1Char('b')));
            QVERIFY(!okButton(dialog)->isEnabled());
            // The same text is checked again with the answer yes, which cuts it from 300 to 240
            // characters and enables OK.
            dialog.m_Truncate = true;
            dialog.validateInputMisc();
            QCOMPARE(notes->toPlainText().size(), 240);
            QVERIFY(okButton(dialog)->isEnabled());
        });
    }

    void typedTextIsChecked()
    {
        CAnsweredProfileDialog dialog;
        dialog.m_Truncate = false;
        run(dialog, true, [&] {
            QLineEdit *mobile = child<QLineEdit>(&dialog, "lnEditProfileMobile");
            // Exactly 240 characters are allowed, so the question count of 1 below belongs to the
            // typed "2", the 241st. The key click goes through the field's normal input path,
            // without a direct call of the check.
            mobile->setText(QString(240, QLatin1Char('1')));
            // False moves the cursor to the end without selecting, so the key adds a character
            // instead of replacing text.
            mobile->end(false);
            QTest::keyClick(mobile, Qt::Key_2);
            QCOMPARE(dialog.m_Questions, 1);
            QVERIFY(!okButton(dialog)->isEnabled());
        });
    }

    void languageChangeRestoresTheFormLabels()
    {
        CAnsweredProfileDialog dialog;
        QCOMPARE(child<QLabel>(&dialog, "lblFirstname")->text(), QStringLiteral("Name"));
        QEvent change(QEvent::LanguageChange);
        // sendEvent delivers the event before it returns, so the label can be compared at once.
        // The dialog is not shown for this test.
        QCoreApplication::sendEvent(&dialog, &change);
        QCOMPARE(child<QLabel>(&dialog, "lblFirstname")->text(), QStringLiteral("Name:"));
    }
};

// The Q_OBJECT class is declared in a source file, so the moc output has to be included after it.
ZQ_GUI_TEST_MAIN(CDialogEditSpaceProfileTest)
#include "CDialogEditSpaceProfileTest.moc"
