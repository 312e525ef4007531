#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "../support/CGuiTest.h"
#include "CApacheDavServer.h"
#include "CModalAnswers.h"
#include "CWizardFixture.h"
#include "app/CMainController.h"
#include "app/GuiGlobal.h"
#include "core/CNetworkState.h"
#include "core/CTaskManager.h"
#include "gui/CController.h"
#include "gui/CMainFormBase.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "gui/dialogs/CDialogMembersInvite.h"
#include "spaceWizard/CSpaceCreateNew.h"
#include "spaceWizard/CSpaceSummaryNew.h"
#include "spaceWizard/CSpaceWizType.h"
#include "spaceWizard/MemberInviteWizard.h"
#include "spaceWizard/ZQSpaceWizard.h"
#include "transfer/CServerTrustStore.h"

// The Space wizard as the user meets it, opened with the main window's
// "Create Space" action: the option texts of the first page, the reason of a
// refused name, and the summary of a Space whose long name was cut while
// typing, with the invitation of members that follows it.
class CSpaceWizardAsUserTest : public QObject
{
    Q_OBJECT

    CWizardFixture f;
    CApacheDavServer m_Dav { false };

    static ZQSpaceWizard *openWizard()
    {
        sMainFormBase()->getUi()->actnSpaceCreate->trigger();
        CController *controller = sMainController()->getWizardController();
        return controller ? controller->wizard() : nullptr;
    }

    static CSpaceCreateNew *openNewSpacePage()
    {
        ZQSpaceWizard *wizard = openWizard();
        if (!wizard)
            return nullptr;
        static_cast<CSpaceWizType *>(wizard->page(0))->ui.tBtnNewSpace->click();
        return qobject_cast<CSpaceCreateNew *>(wizard->currentPage());
    }

    // Key by key as a keyboard or input method sends them, any character
    // included (QTest's key clicks take Latin-1 only).
    static void typeText(QWidget *field, const QString &text)
    {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &release);
        }
    }

    static void retype(QLineEdit *field, const QString &text)
    {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }

private slots:
    void initTestCase()
    {
        sTaskManager()->stop();
        QLocale::setDefault(QLocale::c());
        QVERIFY(f.setUpWizard());
        f.m_RegServer.m_LoginState = ICoreRegServer::LS_LoggedIn;
        sSettings()->setSetting(SettingID::Online, true);
        sNetworkState()->setOnlineProbe([] { return true; });
        // A Space made before, shown in the main window: the invitation
        // after the creation must not propose it.
        f.m_WithRootRows = true;
        f.insertSpace();
        CMemberFixture::loadSpaces();
        QVERIFY(sMainFormBase());
    }

    void cleanupTestCase()
    {
        if (CController *controller = sMainController()->getWizardController())
            controller->wizard()->closePages();
        f.tearDownWizard();
    }

    void optionTextsChoose_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pageID");
        QTest::newRow("new Space") << "new" << "Create a new Space" << 1;
        QTest::newRow("existing folder")
            << "existing" << "Select an existing folder in the file system and convert it to a Space." << 6;
    }

    // A click on an option's text goes on as a click on its picture does.
    void optionTextsChoose()
    {
        QFETCH(QString, option);
        QFETCH(QString, text);
        QFETCH(int, pageID);
        ZQSpaceWizard *wizard = openWizard();
        QVERIFY(wizard);
        auto *type = static_cast<CSpaceWizType *>(wizard->page(0));
        QCOMPARE(wizard->currentPage(), type);
        QLabel *label = option == QLatin1String("new") ? static_cast<QLabel *>(type->ui.lblCreateNew)
                                                       : static_cast<QLabel *>(type->ui.lblChooseExisting);
        QCOMPARE(label->text(), text);
        QTest::mouseClick(label, Qt::LeftButton);
        QTRY_COMPARE(wizard->currentPage(), wizard->page(pageID));
        wizard->closePages();
    }

    void refusedNameSaysWhy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a character files cannot hold") << "Sales*" << "Invalid Space name.";
        QTest::newRow("trailing dot") << "Plans." << "Invalid Space name.";
        QTest::newRow("a Space's name in other letters") << "team" << "A Space with this name already exists.";
        QTest::newRow("a folder with files") << "Busy" << "The Space folder already exists.";
        // The same refusal and reason as in the file and folder name fields.
        const QString direction = QStringLiteral("The name contains a character that changes the writing direction.");
        const QString invisible = QStringLiteral("The name contains a line break or a character that is not shown.");
        QTest::newRow("right-to-left override") << "Plan\u202Egpj.exe" << direction;
        QTest::newRow("right-to-left mark") << "a\u200Fb" << direction;
        QTest::newRow("isolate") << "a\u2067b\u2069" << direction;
        QTest::newRow("Arabic letter mark") << "a\u061Cb" << direction;
        QTest::newRow("line separator") << "a\u2028b" << invisible;
        QTest::newRow("zero width space") << "a\u200Bb" << invisible;
        QTest::newRow("byte order mark") << "a\uFEFFb" << invisible;
        QTest::newRow("soft hyphen") << "a\u00ADb" << invisible;
        QTest::newRow("grapheme joiner") << "a\u034Fb" << invisible;
    }

    // The name stays as typed, Next is disabled, and the banner under the
    // field and Next's tool tip say why; a good name clears both.
    void refusedNameSaysWhy()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QVERIFY(f.touch(f.path(QStringLiteral("spaces/Busy/kept.txt"))));
        CSpaceCreateNew *page = openNewSpacePage();
        QVERIFY(page);
        QVERIFY(!page->nameMessage().isShown());
        QVERIFY(!page->ui.pshBtnNext->isEnabled());

        typeText(page->ui.lnEditSpaceName, name);
        QCOMPARE(page->ui.lnEditSpaceName->text(), name);
        QVERIFY(!page->ui.pshBtnNext->isEnabled());
        QVERIFY(page->nameMessage().isShown());
        QCOMPARE(page->ui.lblNameProblem->text(), reason);
        QCOMPARE(page->ui.pshBtnNext->toolTip(), reason);

        retype(page->ui.lnEditSpaceName, QStringLiteral("Fine Name"));
        QVERIFY(page->ui.pshBtnNext->isEnabled());
        QVERIFY(!page->nameMessage().isShown());
        QCOMPARE(page->ui.pshBtnNext->toolTip(), QString());
        page->wizard()->closePages();
    }

    // 300 characters typed: the field stops where the path would grow too
    // long and says so; the summary shows the folder that was made, and
    // Invite Users opens on the new Space.
    void longNameToSummaryAndInvitation()
    {
        if (!m_Dav.isInstalled())
            QSKIP("apache2 is not installed: scripts/deps.sh installs it");
        QVERIFY2(m_Dav.start(), qPrintable(m_Dav.errorText()));
        CServerTrustStore::acceptPlainHttp(QUrl(m_Dav.baseUrl()));
        f.server(QStringLiteral("Apache"), QString(m_Dav.shareUrl()).replace(QStringLiteral("http"), QStringLiteral("dav")));
        f.m_RegServer.m_QueueResult = true;

        CSpaceCreateNew *page = openNewSpacePage();
        QVERIFY(page);
        QTest::keyClicks(page->ui.lnEditSpaceName, QString(300, QLatin1Char('n')));
        const QString name = page->ui.lnEditSpaceName->text();
        QVERIFY2(name.size() > 20 && name.size() < 300, qPrintable(QString::number(name.size())));
        QVERIFY(page->nameMessage().isShown());
        QVERIFY2(page->ui.lblNameProblem->text().startsWith(QLatin1String("The Space path is too long"))
                     || page->ui.lblNameProblem->text() == QLatin1String("Space name too long."),
                 qPrintable(page->ui.lblNameProblem->text()));
        QVERIFY(page->ui.pshBtnNext->isEnabled());
        page->ui.pshBtnNext->click();

        ZQWizardBase *wizard = page->wizard();
        QVERIFY(wizard);
        auto *summary = static_cast<CSpaceSummaryNew *>(wizard->page(4));
        QCOMPARE(wizard->currentPage(), summary);
        QCOMPARE(summary->ui.lblHeadline->text(), QString("<b>Space successfully created</b>"));
        const QString folder = f.path(QStringLiteral("spaces/")) + name;
        QCOMPARE(summary->ui.txtEditPath->toPlainText(), QDir::toNativeSeparators(folder));
        QCOMPARE(summary->ui.lbSpaceName->text(), name);
        QVERIFY(QFileInfo(folder).isDir());
        const quint32 created =
            dbtest::scalar(QStringLiteral("SELECT ID FROM tbl_space WHERE SpaceRoot = '%1'").arg(folder)).toUInt();
        QVERIFY(created != 0);

        QList<quint32> started; // 0: the choice of a Space
        CModalAnswers answers([&started](QDialog &dialog) {
            if (auto *invite = qobject_cast<MemberInviteWizard *>(&dialog))
                started << invite->spaceID();
            else if (qobject_cast<CDialogMembersInvite *>(&dialog))
                started << 0;
            return int(QDialog::Rejected);
        });
        QVERIFY(summary->ui.pshBtnInviteMembers->isEnabled());
        summary->ui.pshBtnInviteMembers->click();
        QCOMPARE(started, QList<quint32>({ created }));
        QVERIFY(!wizard->currentPage());
    }
};

ZQ_GUI_TEST_MAIN(CSpaceWizardAsUserTest)
#include "CSpaceWizardAsUserTest.moc"
