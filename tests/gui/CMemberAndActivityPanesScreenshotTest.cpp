/*
 * Opens two side panes on prepared data and keeps a picture of each: the member pane for one
 * active member, then the history inspector for one event. The Space, the member and the device
 * are inserted before loadSpaces(), and the profile is set after it. The event's ID reaches the
 * inspector through the signal that announces the new message, caught by a spy. show() rebuilds
 * the view stack for each picture, so a pane must keep its content through that.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "../core/CMemberTestSupport.h"
#include "../support/CGuiTest.h"
#include "IniFile/CIniFileSettings.h"
#include "ZQ2DataModules/CAddressBookModel.h"
#include "ZQ2DataModules/CHistoryModelController.h"
#include "app/GuiGlobal.h"
#include "core/CTaskManager.h"
#include "db/HistoryKinds.h"
#include "gui/CMainFormBase.h"
#include "gui/CSideWindowHistoryInspector.h"
#include "gui/CSideWindowMember.h"
#include "gui/Ui_frmKorvalinkMain.h"

// The member pane with a member of a Space, and the history inspector with
// a failed upload, seen under Xvfb beside their views.
class CMemberAndActivityPanesScreenshotTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;
    // Holds the settings file opened in initTestCase() and removes it together with the directory
    // at the end.
    QTemporaryDir m_Dir;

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
        QVERIFY(m_Dir.isValid());
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
    }

    void cleanupTestCase()
    {
        m_World.tearDown();
        sTaskManager()->stop();
    }

    void panes()
    {
        const quint32 team = m_World.insertSpace();
        CDBAPI api;
        quint32 root = 0;
        QVERIFY(api.insertFile(team, 1, 0, 0, QString(), QStringLiteral("/"), "ROOT", 0, 0x5, 0, 0x644, &root, 1000, 0));
        const quint32 bob = CMemberFixture::address(QStringLiteral("bob"), QStringLiteral("bob@example.org"));
        const quint32 bobInTeam = CMemberFixture::member(team, bob, CSpaceUser::U_ACTIVE, 0x541);
        CMemberFixture::device(bobInTeam, QStringLiteral("BOB-PC"));
        CMemberFixture::loadSpaces();
        QVERIFY(sUserManager()->setUserProfile(team, bobInTeam,
                                               CUserProfile("Robert", "bob@work.example", "+49 30 1234", "", "")));

        CMainFormBase *window = sMainFormBase();
        Ui::frmKorvalinkMain *ui = window->getUi();
        ui->listWidgetAddressBook->init();
        window->resize(1100, 720);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The order is address, Space, member. All three are quint32, so a swapped pair would
        // compile.
        ui->listWidgetAddressBook->memberWindow()->refresh(bob, team, bobInTeam, true);
        show(CMainFormBase::MV_Members, QStringLiteral("gui-member-pane"));

        // A spy records only what is emitted after its construction, so it has to exist before the
        // insert.
        QSignalSpy added(sHistory(), &CHistory::doHistoryMessageAdded);
        quint32 historyID = 0;
        const QString spaceName = CMemberFixture::space(team)->getName();
        // The angle brackets inside the Error element are escaped to keep the details well-formed;
        // read as XML, the text ends in <Insufficient Storage>.
        QVERIFY(sHistory()->insertHistoryEvent(team, History::H_GUI, History::H_E_NEW_VERSION, 170, 1536000, "R1",
                                               spaceName, QStringLiteral("alice"), QStringLiteral("/report.pdf"),
                                               QStringLiteral("<Details><Error>Server answered 507 "
                                                              "&lt;Insufficient Storage&gt;</Error></Details>"),
                                               0, 0, historyID, double(CClock::nowMSecsSinceEpoch())));
        // Checked without waiting: the signal has to arrive before insertHistoryEvent() returns.
        QCOMPARE(added.size(), 1);
        window->clearViewStack();
        window->pushView(CMainFormBase::MV_Messages);
        window->updateCurrentView();
        QTRY_COMPARE(createHistoryModelController()->model()->rowCount(), 1);
        CSideWindowHistoryInspector *inspector = createHistoryModelController()->inspector();
        // The first argument of the first recorded signal is the message ID.
        inspector->showMessages({ added.constFirst().constFirst().toUInt() }, true);
        QCOMPARE(inspector->title(), QStringLiteral("/report.pdf"));
        show(CMainFormBase::MV_Messages, QStringLiteral("gui-history-inspector"));
        // Compared again because show() has cleared the stack and opened the view anew; the
        // inspector must still hold the same message.
        QCOMPARE(inspector->title(), QStringLiteral("/report.pdf"));
        window->hide();
    }
};

ZQ_GUI_TEST_MAIN(CMemberAndActivityPanesScreenshotTest)
#include "CMemberAndActivityPanesScreenshotTest.moc"
