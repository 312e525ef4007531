/*
 * Puts two Spaces with members, root directories and history events into the test database, then
 * takes the shared main window through its views and keeps a picture of each. The order matters:
 * rows first, then loadSpaces(), then addMessage(), which asks the fixture for the Space by ID,
 * and last the models and the window. show() resets the view stack before each picture, so no view
 * depends on the one before. The last picture combines a selection, an upload count, a status icon
 * and the limit page on the Spaces view.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "../core/CMemberTestSupport.h"
#include "../support/CGuiTest.h"
#include "IniFile/CIniFileSettings.h"
#include "ZQ2DataModules/CAddressBookModel.h"
#include "ZQ2DataModules/CFileModel.h"
#include "ZQ2DataModules/CFileSortProxy.h"
#include "ZQ2DataModules/CHistoryModelController.h"
#include "app/GuiGlobal.h"
#include "core/CTaskManager.h"
#include "gui/CClickableMacStyleSheetProgressBar.h"
#include "gui/CMainFormBase.h"
#include "gui/CTreeViewFiles.h"
#include "gui/Ui_frmKorvalinkMain.h"

// The main window seen under Xvfb with its three views filled from the
// member fixtures: the Spaces, the address book and the activity table.
class CMainWindowScreenshotTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;
    // Deletes the directory with the settings file when the test object is destroyed, so the file
    // is there for every test method.
    QTemporaryDir m_Dir;

    // Moves the fixture clock on by 60000 before each insert, so that the events do not share one
    // moment. A failed QVERIFY leaves only this helper: the test is marked as failed, but
    // mainWindow() goes on with its next line.
    void addMessage(quint32 spaceID, int kind, int status, int origin, const QString &subject)
    {
        quint32 id = 0;
        m_World.m_Clock.advance(60000);
        const QString spaceName = CMemberFixture::space(spaceID)->getName();
        // The origin comes before kind and status here but after them in the parameters of
        // addMessage(). All three are plain int, so a swap would compile unnoticed.
        QVERIFY(sHistory()->insertHistoryEvent(spaceID, origin, kind, status, 0, QByteArray(), spaceName, "bob",
                                               subject, QString(), 0, 0, id,
                                               double(CClock::nowMSecsSinceEpoch() - 30000)));
    }

    // Clearing the stack first makes viewID the only view on it. The events are processed before
    // the picture is taken, so that pending layout and paint work is done.
    void show(int viewID, const QString &name)
    {
        CMainFormBase *window = sMainFormBase();
        window->clearViewStack();
        window->pushView(viewID);
        window->updateCurrentView();
        QCoreApplication::processEvents();
        const QImage image = GuiTest::keepScreenshot(window, name);
        QVERIFY(GuiTest::hasDifferentPixels(image));
        QCOMPARE(image.size(), window->size());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_World.setUp());
        // The member pane shows the own profile of the settings file.
        QVERIFY(m_Dir.isValid());
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
    }

    void cleanupTestCase()
    {
        m_World.tearDown();
        sTaskManager()->stop();
    }

    void mainWindow()
    {
        const quint32 team = m_World.insertSpace();
        const quint32 photos = m_World.insertSpace();
        // Written straight to the table, so it has to come before loadSpaces() for the loaded
        // Space to have this root.
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET SpaceRoot = '/data/Photos' WHERE ID = %1").arg(photos));
        const quint32 bob = CMemberFixture::address(QStringLiteral("bob"));
        CMemberFixture::member(team, bob, CSpaceUser::U_ACTIVE, 0x1);
        CMemberFixture::member(photos, bob, CSpaceUser::U_INVITED, 0x1);
        CMemberFixture::member(team, CMemberFixture::address(QStringLiteral("carol")), CSpaceUser::U_INVITED, 0x1);
        // Invited by e-mail only: the address has no user name, just the e-mail.
        CMemberFixture::member(photos, CMemberFixture::address(QString(), QStringLiteral("dave@example.org")),
                               CSpaceUser::U_INVITED_NOT_REGISTERED, 0x1);
        // Each Space gets its own root row. The ID is appended to the text, so Space 1 has ROOT1
        // and Space 2 has ROOT2.
        for (quint32 spaceID : { team, photos }) {
            CDBAPI api;
            quint32 root = 0;
            QVERIFY(api.insertFile(spaceID, 1, 0, 0, QString(), QStringLiteral("/"),
                                   "ROOT" + QByteArray::number(spaceID), 0, 0x5, 0, 0x644, &root, 1000, 0));
        }
        CMemberFixture::loadSpaces();
        // Four events for team and two for photos make the six rows awaited in the activity table
        // below; an added event changes that number too.
        addMessage(team, History::H_E_CREATE_FILE, 0, History::H_LOG, QStringLiteral("/plan.txt"));
        addMessage(team, History::H_E_NEW_VERSION, -2, History::H_GUI, QStringLiteral("/budget.xlsx"));
        addMessage(team, History::H_E_USER_JOINED, 0, History::H_LOG, QStringLiteral("bob"));
        addMessage(photos, History::H_E_USER_INVITED_BY_EMAIL, 290, History::H_GUI, QStringLiteral("dave@example.org"));
        addMessage(team, History::H_E_RENAME_DIRECTORY, 710, History::H_LOG,
                   QString::fromUtf8("/drafts \u2794 /docs"));
        // The markup in the file name lets the picture show whether the table prints a name as it
        // is or renders it as rich text.
        addMessage(photos, History::H_E_TRASH_FILE, 520, History::H_LOG, QStringLiteral("/holiday/<b>beach</b>.jpg"));

        CMainFormBase *window = sMainFormBase();
        Ui::frmKorvalinkMain *ui = window->getUi();
        CFileModel model;
        // Declared after its source model and therefore destroyed before it.
        CFileSortProxy proxy;
        proxy.setSourceModel(&model);
        model.reload();
        ui->treeViewFiles->setModel(&proxy);
        ui->listWidgetAddressBook->init();
        ui->listWidgetAddressBook->toggleSpaces(1);
        createHistoryModelController()->setTableView(ui->tblViewHistory);
        window->resize(1100, 720);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // One top row for each Space. The macro keeps the event loop running until the count fits
        // or its time is up.
        QTRY_COMPARE(proxy.rowCount(), 2);
        show(CMainFormBase::MV_Spaces, QStringLiteral("gui-main-window-spaces"));
        QCOMPARE(ui->listWidgetAddressBook->count(), 6);
        show(CMainFormBase::MV_Members, QStringLiteral("gui-main-window-members"));
        // The view is opened ahead of its picture and the rows are awaited, because show()
        // processes events only once and could catch the table before it is filled.
        window->pushView(CMainFormBase::MV_Messages);
        window->updateCurrentView();
        QTRY_COMPARE(createHistoryModelController()->model()->rowCount(), 6);
        show(CMainFormBase::MV_Messages, QStringLiteral("gui-main-window-activity"));

        // At work: a Space selected, two of five uploads done, the state
        // icon, and the Space-limit page over the Spaces view.
        window->clearViewStack();
        window->pushView(CMainFormBase::MV_Spaces);
        window->updateCurrentView();
        ui->treeViewFiles->setCurrentIndex(proxy.index(0, 0));
        // The first call sets the total to five, the second leaves three: 5 - 3 = 2 are done,
        // hence 2/5.
        window->onHistoryEventCountChanged(5, 0, true);
        window->onHistoryEventCountChanged(3, 0);
        QCOMPARE(ui->prgBarUpload->text(), QStringLiteral("2/5"));
        window->setStatusIcon(1, 1);
        // All four sizes are above 4294967295, so they need 64-bit values all the way to the page.
        window->showSpaceLimitReached(team, 10000000000, 9500000000, 5000000000, 4900000000);
        QCoreApplication::processEvents();
        const QImage atWork = GuiTest::keepScreenshot(window, QStringLiteral("gui-main-window-at-work"));
        QVERIFY(GuiTest::hasDifferentPixels(atWork));
        window->onHistoryEventCountChanged(0, 0, true);
        window->hide();
        // The proxy is local to this method while the window lives on, so the tree gives it up
        // before it is destroyed.
        ui->treeViewFiles->setModel(nullptr);
    }
};

ZQ_GUI_TEST_MAIN(CMainWindowScreenshotTest)
#include "CMainWindowScreenshotTest.moc"
