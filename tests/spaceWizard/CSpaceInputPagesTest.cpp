/*
 * Drives the Space wizard through its own controller, the way clicks and keystrokes would, and
 * checks what two of its pages accept. Each test starts on the type page, clicks one option to
 * reach page 1 or page 6, and then reads the widgets and the controller for the outcome. Modal
 * dialogs are answered from lists in m_Answers, which have to be filled before the click that
 * opens the dialog. Folders and database rows come from the fixture, which is set up and torn down
 * around every data row, so no row depends on another.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "../core/CSpaceTestSupport.h"
#include "../support/CGuiTest.h"
#include "CModalAnswers.h"
#include "CWizardFixture.h"
#include "core/CTaskManager.h"
#include "gui/CController.h"
#include "spaceWizard/CSpaceCreateNew.h"
#include "spaceWizard/CSpaceExistingChoose.h"
#include "spaceWizard/CSpaceNameValidator.h"
#include "spaceWizard/CSpaceWizType.h"
#include "spaceWizard/ZQSpaceWizard.h"
#include "system/platform/CPlatformError.h"

// The two input pages of the Space wizard: what the new-Space page lets the
// user type and accepts, and which folders the existing-folder page takes.
class CSpaceInputPagesTest : public QObject
{
    Q_OBJECT

    CWizardFixture f;
    // Both are made anew in init() and dropped in cleanup(), so queued answers and wizard state do
    // not carry over between data rows.
    QScopedPointer<CModalAnswers> m_Answers;
    QScopedPointer<CController> m_Controller;

    // The controller hands out the wizard, so this pointer and the pages below are not to be kept
    // past cleanup().
    ZQSpaceWizard *wizard() const { return m_Controller->wizard(); }
    // The casts are unchecked: 0, 1 and 6 must stay the positions of these page classes. The tests
    // also compare 1 and 6 with getID(), so position and ID have to agree.
    CSpaceWizType *typePage() const { return static_cast<CSpaceWizType *>(wizard()->page(0)); }
    CSpaceCreateNew *newPage() const { return static_cast<CSpaceCreateNew *>(wizard()->page(1)); }
    CSpaceExistingChoose *folderPage() const { return static_cast<CSpaceExistingChoose *>(wizard()->page(6)); }
    // The location the new-Space page proposes by default; chosenLocation() and
    // backAndForwardKeepsName() compare the path field with it.
    QString spaces() const { return f.path(QStringLiteral("spaces")); }

    // An active Space whose folder is there, named after it.
    quint32 spaceAt(const QString &root)
    {
        // The row is inserted first and then pointed at root, with the folder's last part as its
        // name: "elsewhere/Team" gives a Space called "Team".
        const quint32 id = f.insertSpace(CSpace::P_ACTIVE);
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET SpaceRoot = '%1', OriginalName = '%2' WHERE ID = %3")
                         .arg(root, QFileInfo(root).fileName())
                         .arg(id));
        QDir().mkpath(root);
        // Comes last, so that the Spaces are loaded with the changed root and name and with the
        // folder in place.
        CMemberFixture::loadSpaces();
        return id;
    }

    // The name typed into page 1 as a user types it.
    void typeName(const QString &name)
    {
        // Key clicks pass through the field's validator, which may refuse single characters.
        // setText() would bypass it, and the limits on typing would go untested.
        newPage()->ui.lnEditSpaceName->clear();
        QTest::keyClicks(newPage()->ui.lnEditSpaceName, name);
    }

private slots:
    // Stopped once for the whole class, before the first wizard opens.
    void initTestCase() { sTaskManager()->stop(); }

    void init()
    {
        QVERIFY(f.setUpWizard());
        // The answers exist before the controller does, so a dialog raised while the wizard opens
        // already finds them.
        m_Answers.reset(new CModalAnswers);
        m_Controller.reset(new CController);
        m_Controller->showSpaceWizard();
        // The one server on offer, added while the wizard is still on its first page. Its address
        // leads to a local port where the tests expect no answer.
        f.server(QStringLiteral("Office"), QStringLiteral("dav://u:p@127.0.0.1:1/dav/"));
    }

    void cleanup()
    {
        // An injected rename failure would otherwise outlive a failed row and hit the teardown or
        // the next row. The rest is undone in the reverse order of init().
        CPlatformError::clearInjected();
        m_Controller.reset();
        m_Answers.reset();
        f.tearDownWizard();
    }

    void nameLimits_data()
    {
        QTest::addColumn<QString>("name");
        // The state travels as an int, so the table needs no metatype for QValidator::State.
        QTest::addColumn<int>("state");
        // Below "/k/" the Space root reaches its 100 characters at 97.
        QTest::newRow("97 characters") << QString(97, QLatin1Char('a')) << int(QValidator::Acceptable);
        // "/k/" and 98 characters make 101, one more than a Space root may have.
        QTest::newRow("98 characters") << QString(98, QLatin1Char('a')) << int(QValidator::Invalid);
        QTest::newRow("181 characters") << QString(181, QLatin1Char('a')) << int(QValidator::Invalid);
        // The euro sign takes 3 bytes in UTF-8, so 86 of them make 258 bytes and 85 make exactly
        // 255. With "/k/" both paths stay below 100 characters, which leaves the byte count to
        // decide.
        QTest::newRow("258 UTF-8 bytes") << QString(86, QChar(0x20AC)) << int(QValidator::Invalid);
        QTest::newRow("255 UTF-8 bytes") << QString(85, QChar(0x20AC)) << int(QValidator::Acceptable);
        QTest::newRow("empty") << QString() << int(QValidator::Intermediate);
        // Intermediate, not Invalid: a line edit drops a keystroke that leads to Invalid but keeps
        // one that leads to Intermediate. "name." has to be typable because "name.txt" may follow.
        QTest::newRow("colon") << "a:b" << int(QValidator::Intermediate);
        QTest::newRow("trailing dot") << "name." << int(QValidator::Intermediate);
        QTest::newRow("trailing blank") << "name " << int(QValidator::Intermediate);
    }

    void nameLimits()
    {
        QFETCH(QString, name);
        QFETCH(int, state);
        // A short location: the name's own limits and the Space root's.
        CSpaceNameValidator validator(CPath::fromLocalPath(QStringLiteral("/k")), nullptr);
        // validate() takes text and cursor position by reference and may change them, so it gets
        // variables of its own.
        QString input = name;
        int position = 0;
        QCOMPARE(int(validator.validate(input, position)), state);
    }

    // What can be typed, and whether Next and Return move on with it.
    void typedNames_data()
    {
        QTest::addColumn<QString>("name");
        // An empty value means that the field cuts the name; typedNames() then works out the
        // expected text from the length of the path.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("next");
        QTest::newRow("free") << "Free" << "Free" << true;
        // The Space path reaches the 100 characters of a Space root before
        // the name's own limit: the keystrokes beyond are refused.
        QTest::newRow("near the path limit") << QString(181, QLatin1Char('b')) << QString() << true;
        QTest::newRow("colon") << "a:b" << "a:b" << false;
        QTest::newRow("trailing dot") << "name." << "name." << false;
        // The Space "Team" lies under "elsewhere", not in the proposed location, so it is the name
        // that clashes, regardless of case and folder.
        QTest::newRow("Space in other case") << "TEAM" << "TEAM" << false;
        // A folder of that name blocks the new Space once it holds a file; the empty one in the
        // next row may be taken over.
        QTest::newRow("folder with files") << "Full" << "Full" << false;
        QTest::newRow("empty folder") << "Empty" << "Empty" << true;
    }

    void typedNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(bool, next);
        spaceAt(f.path(QStringLiteral("elsewhere/Team")));
        // No mkpath() comes first: touch() is relied on to make the folder "Full" along with the
        // file.
        QVERIFY(f.touch(spaces() + QStringLiteral("/Full/file.txt")));
        QVERIFY(QDir().mkpath(spaces() + QStringLiteral("/Empty")));
        typePage()->ui.tBtnNewSpace->click();
        typeName(name);
        if (shown.isEmpty()) {
            const QString typed = newPage()->ui.lnEditSpaceName->text();
            // The field must hold the beginning of what was typed, with the surplus dropped at the
            // end.
            QVERIFY(typed.size() < 180 && name.startsWith(typed));
            // The cut falls exactly at the limit, slash included: if spaces() had 40 characters,
            // 59 of the 181 typed would remain.
            QCOMPARE((spaces() + QLatin1Char('/') + typed).size(), 100);
            shown = typed;
        }
        QCOMPARE(newPage()->ui.lnEditSpaceName->text(), shown);
        QCOMPARE(newPage()->ui.pshBtnNext->isEnabled(), next);
        // Return has to obey the same condition as the Next button: on to page 4 if it is enabled,
        // otherwise still on page 1.
        QTest::keyClick(newPage()->ui.lnEditSpaceName, Qt::Key_Return);
        QCOMPARE(wizard()->currentPage()->getID(), next ? 4 : 1);
        // The controller's name is compared once the page has been left with a name it accepted.
        if (next)
            QCOMPARE(m_Controller->getSpaceName(), shown);
    }

    // The name is fine throughout, so the versions text alone switches Next off and on again.
    void versionsTextSteersNext()
    {
        typePage()->ui.tBtnNewSpace->click();
        typeName(QStringLiteral("Free"));
        QVERIFY(newPage()->ui.pshBtnNext->isEnabled());
        newPage()->ui.cmbBoxVersions->setEditText(QStringLiteral("0"));
        QVERIFY(!newPage()->ui.pshBtnNext->isEnabled());
        // Return is pressed in the name field, whose own content is valid, and still must not get
        // past the refused versions text.
        QTest::keyClick(newPage()->ui.lnEditSpaceName, Qt::Key_Return);
        QCOMPARE(wizard()->currentPage()->getID(), 1);
        newPage()->ui.cmbBoxVersions->setEditText(QStringLiteral("unlimited"));
        QVERIFY(newPage()->ui.pshBtnNext->isEnabled());
    }

    void chosenLocation_data()
    {
        QTest::addColumn<QString>("chosen");
        // Mind the meaning: "none" stands for an accepted folder, while an empty value stands for
        // a refusal with an error box.
        QTest::addColumn<QString>("error");
        QTest::newRow("inside a Space") << "elsewhere/Team/sub" << QString();
        QTest::newRow("a Space's folder") << "elsewhere/Team" << QString();
        QTest::newRow("free folder") << "other" << QString("none");
    }

    void chosenLocation()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, error);
        spaceAt(f.path(QStringLiteral("elsewhere/Team")));
        // The chosen folder must exist. For "elsewhere/Team/sub" this makes a plain subfolder
        // inside the Space that was just set up.
        QDir().mkpath(f.path(chosen));
        typePage()->ui.tBtnNewSpace->click();
        typeName(QStringLiteral("Docs"));
        // Queued before the click, which does not return until its dialogs are closed. The Ok is
        // for the error box and stays unused when the folder is accepted.
        m_Answers->m_Folders << f.path(chosen);
        m_Answers->m_Buttons << QMessageBox::Ok;
        newPage()->ui.pshBtnChoosePath->click();
        QCOMPARE(m_Answers->m_ChooserCaptions,
                 QStringList({ "Please choose the directory in which you would like to create the Space." }));
        QCOMPARE(m_Answers->m_ChooserFolders, QStringList({ spaces() }));
        QCOMPARE(newPage()->ui.lnEditSpaceName->text(), QString("Docs"));
        if (error == QLatin1String("none")) {
            QVERIFY(m_Answers->m_Titles.isEmpty());
            QCOMPARE(newPage()->ui.lnEditSpacePath->text(), f.path(chosen));
            QVERIFY(newPage()->ui.pshBtnNext->isEnabled());
            return;
        }
        QCOMPARE(m_Answers->m_Titles, QStringList({ "Error" }));
        // The sentence before the line break gives the reason and differs by case, so just the
        // common ending is compared; the full text is printed on failure.
        QVERIFY2(m_Answers->m_Texts.first().endsWith(QLatin1String("\nPlease choose a different directory.")),
                 qPrintable(m_Answers->m_Texts.first()));
        QCOMPARE(m_Answers->m_Icons.first(), QMessageBox::Critical);
        // A refused folder leaves the earlier location in place.
        QCOMPARE(newPage()->ui.lnEditSpacePath->text(), spaces());
    }

    // Going back and choosing the option again resets the location to the default but keeps the
    // typed name.
    void backAndForwardKeepsName()
    {
        QDir().mkpath(f.path(QStringLiteral("other")));
        typePage()->ui.tBtnNewSpace->click();
        typeName(QStringLiteral("Kept"));
        m_Answers->m_Folders << f.path(QStringLiteral("other"));
        newPage()->ui.pshBtnChoosePath->click();
        QCOMPARE(newPage()->ui.lnEditSpacePath->text(), f.path(QStringLiteral("other")));
        newPage()->ui.pshBtnPrev->click();
        typePage()->ui.tBtnNewSpace->click();
        QCOMPARE(newPage()->ui.lnEditSpacePath->text(), spaces());
        QCOMPARE(newPage()->ui.lnEditSpaceName->text(), QString("Kept"));
    }

    // The page opens on the home directory as a mere starting point, which does not count as a
    // choice: neither Next nor Return leads on.
    void folderPageStartsWithoutNext()
    {
        typePage()->ui.tBtnExistingFolder->click();
        QVERIFY(!folderPage()->ui.pshBtnNext->isEnabled());
        QCOMPARE(folderPage()->ui.lnEditSpacePath->text(), QDir::homePath());
        QTest::keyClick(folderPage(), Qt::Key_Return);
        QCOMPARE(wizard()->currentPage()->getID(), 6);
    }

    void chosenFolder_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("accepted");
        // Every row's folder gets a file, so content is no reason to refuse here, unlike on the
        // new-Space page.
        QTest::newRow("with files") << "Work/Photos" << true;
        QTest::newRow("a Space") << "elsewhere/Team" << false;
        QTest::newRow("inside a Space") << "elsewhere/Team/sub" << false;
        // Refused in the other direction too: "elsewhere" is no Space, but the Space "Team" lies
        // below it.
        QTest::newRow("holding a Space") << "elsewhere" << false;
        QTest::newRow("a Space's name in other case") << "Work/tEaM" << false;
        // Its name becomes the Space's name at every member.
        QTest::newRow("a name that reverses its text") << QStringLiteral("Work/Plan\u202Egpj") << false;
        QTest::newRow("a name with an invisible character") << QStringLiteral("Work/Pl\u200Ban") << false;
    }

    void chosenFolder()
    {
        QFETCH(QString, chosen);
        QFETCH(bool, accepted);
        spaceAt(f.path(QStringLiteral("elsewhere/Team")));
        QVERIFY(f.touch(f.path(chosen + QStringLiteral("/file.txt"))));
        typePage()->ui.tBtnExistingFolder->click();
        m_Answers->m_Folders << f.path(chosen);
        m_Answers->m_Buttons << QMessageBox::Ok;
        folderPage()->ui.pshBtnChoosePath->click();
        if (accepted) {
            QVERIFY(m_Answers->m_Titles.isEmpty());
            // The chosen folder is split in two: "Work/Photos" gives the name "Photos" and the
            // path that ends in "Work".
            QCOMPARE(folderPage()->ui.lnEditSpaceName->text(), QFileInfo(chosen).fileName());
            QCOMPARE(folderPage()->ui.lnEditSpacePath->text(), QFileInfo(f.path(chosen)).path());
            QVERIFY(folderPage()->ui.pshBtnNext->isEnabled());
            return;
        }
        QCOMPARE(m_Answers->m_Titles, QStringList({ "Invalid Path" }));
        QVERIFY2(m_Answers->m_Texts.first().endsWith(QLatin1String("\nPlease choose a different path.")),
                 qPrintable(m_Answers->m_Texts.first()));
        // After a refusal the page looks as it did on entry: no name, the home directory as path,
        // Next disabled.
        QVERIFY(folderPage()->ui.lnEditSpaceName->text().isEmpty());
        QCOMPARE(folderPage()->ui.lnEditSpacePath->text(), QDir::homePath());
        QVERIFY(!folderPage()->ui.pshBtnNext->isEnabled());
    }

    // Each row gives the state on disk, the answer to the warning and whether renaming fails, then
    // the titles of the first boxes and whether the wizard leaves the page.
    void olderGeneration_data()
    {
        QTest::addColumn<bool>("cookie");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("renameFails");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<bool>("movedOn");
        QTest::newRow("cancelled") << true << int(QMessageBox::Cancel) << false << QStringList({ "Warning" }) << false;
        QTest::newRow("no marker file") << false << int(QMessageBox::Ok) << false << QStringList({ "Warning" }) << true;
        QTest::newRow("marker renamed") << true << int(QMessageBox::Ok) << false << QStringList({ "Warning" }) << true;
        QTest::newRow("rename fails") << true << int(QMessageBox::Ok) << true << QStringList({ "Warning", "Korvalink 2" })
                                      << false;
    }

    void olderGeneration()
    {
        QFETCH(bool, cookie);
        QFETCH(int, answer);
        QFETCH(bool, renameFails);
        QFETCH(QStringList, titles);
        QFETCH(bool, movedOn);
        const QString marker = f.path(QStringLiteral("Work/.korvalink"));
        // The marker folder lies beside "Photos", in the parent of the chosen folder, and exists
        // in every row. It brings up the warning even where the file inside it is missing.
        QVERIFY(QDir().mkpath(marker));
        if (cookie)
            QVERIFY(f.touch(marker + QStringLiteral("/.korvalink.spacecookie")));
        QVERIFY(QDir().mkpath(f.path(QStringLiteral("Work/Photos"))));
        typePage()->ui.tBtnExistingFolder->click();
        m_Answers->m_Folders << f.path(QStringLiteral("Work/Photos"));
        folderPage()->ui.pshBtnChoosePath->click();
        // The first answer goes to the warning. The Ok after it closes the next box, about the
        // failed rename or the failed creation.
        m_Answers->m_Buttons << QMessageBox::StandardButton(answer) << QMessageBox::Ok;
        // Injected right before Next, so the failure meets the marker's rename and none of the
        // preparation above.
        if (renameFails)
            CPlatformError::inject(CPlatformError::Rename, EBUSY);
        // The summary page's creation fails at once: the server is not there.
        folderPage()->ui.pshBtnNext->click();
        // Just the leading titles are compared, because the failing creation may add a box of its
        // own after them.
        QCOMPARE(m_Answers->m_Titles.mid(0, titles.size()), titles);
        if (renameFails)
            QCOMPARE(m_Answers->m_Texts.at(1), QString("Close Korvalink 2 and try again"));
        QCOMPARE(wizard()->currentPage()->getID(), movedOn ? 5 : 6);
        // The marker is renamed if it exists, the warning was confirmed and the rename succeeds.
        // In every other case a marker that was there must keep its old name, and without one
        // neither file may appear.
        const bool renamed = cookie && answer == QMessageBox::Ok && !renameFails;
        QCOMPARE(QFileInfo::exists(marker + QStringLiteral("/.korvalink.spacecookie_disabled")), renamed);
        QCOMPARE(QFileInfo::exists(marker + QStringLiteral("/.korvalink.spacecookie")), cookie && !renamed);
        if (movedOn) {
            QCOMPARE(m_Controller->getSpaceName(), QString("Photos"));
            QCOMPARE(m_Controller->getSpaceLocation().toString(), f.path(QStringLiteral("Work")));
            // Nothing in this test switches this on, so it has to be the value the page passes on
            // by itself.
            QVERIFY(m_Controller->getInviteFutureDevices());
        }
    }
};

// The .moc include after this line has to stay: the Q_OBJECT class is defined in this source file,
// so its meta-object code must be compiled here as well.
ZQ_GUI_TEST_MAIN(CSpaceInputPagesTest)
#include "CSpaceInputPagesTest.moc"
