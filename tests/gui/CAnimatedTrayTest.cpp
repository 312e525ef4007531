#include <QAction>
#include <QEventLoop>
#include <QMenu>
#include <QtTest>

#include "../core/CMemberTestSupport.h"
#include "../support/CGuiTest.h"
#include "ZQ2DataModules/CAppIcons.h"
#include "../support/CRecordingLog.h"
#include "app/CGuiStartUp.h"
#include "app/CMainController.h"
#include "app/GuiGlobal.h"
#include "core/CNetworkState.h"
#include "core/CTaskManager.h"
#include "gui/CAnimatedTray.h"
#include "gui/CMainFormBase.h"
#include "gui/CRotateImage.h"
#include "gui/CTreeViewFiles.h"
#include "gui/Ui_frmKorvalinkMain.h"

// The program's start-up object as it stands after a start with
// "autostart": the background tasks wait for the autostart delay.
class CAutostartedGuiStartUp : public CGuiStartUp
{
public:
    CAutostartedGuiStartUp() { m_AutoStart = true; }
};

// The main controller's tray icon over the real main window, with the
// process's start-up object: its six states, what a re-evaluation into the
// same state still refreshes, clicks, its menu and the autostart opening.
class CAnimatedTrayTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;
    std::unique_ptr<CAutostartedGuiStartUp> m_StartUp;

    static CAnimatedTray *tray() { return sMainController()->getTray(); }

    static bool sameIcon(const QIcon &icon, int number)
    {
        return icon.pixmap(16, 16).toImage() == sAppIcons()->getIcon(number).pixmap(16, 16).toImage();
    }
    static void setNetwork(int server, int sync)
    {
        sNetworkState()->setRegserverState(CNetworkState::ENetworkState(server));
        sNetworkState()->setSyncState(CNetworkState::ESyncState(sync));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_World.setUp());
        sNetworkState()->setOnlineProbe([] { return true; });
        m_StartUp.reset(new CAutostartedGuiStartUp);
        sMainFormBase();
        QVERIFY(tray());
    }
    void cleanupTestCase()
    {
        m_World.tearDown();
        m_StartUp.reset();
        sTaskManager()->stop();
    }

    void states_data()
    {
        QTest::addColumn<int>("server");
        QTest::addColumn<int>("sync");
        QTest::addColumn<bool>("transfers");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<int>("icon");
        QTest::newRow("on") << 1 << 1 << false << 1 << "Synchronization On" << 271;
        QTest::newRow("in transfer") << 1 << 1 << true << 2 << "Files in Transfer" << 272;
        QTest::newRow("off") << 1 << 0 << false << 3 << "Synchronization Off" << 273;
        QTest::newRow("off in transfer") << 1 << 0 << true << 4 << "Synchronization Off" << 274;
        QTest::newRow("server gone") << 0 << 1 << false << 5 << "RegServer not reachable" << 269;
        QTest::newRow("server gone, off, in transfer") << 0 << 0 << true << 6 << "RegServer not reachable" << 270;
    }
    void states()
    {
        QFETCH(int, server);
        QFETCH(int, sync);
        QFETCH(bool, transfers);
        QFETCH(int, state);
        QFETCH(QString, tip);
        QFETCH(int, icon);
        setNetwork(server, sync);
        tray()->onHistoryEventCountChanged(transfers ? 2 : 0, 0);
        QCOMPARE(tray()->state(), state);
        QCOMPARE(tray()->trayIcon()->toolTip(), tip);
        QVERIFY(sameIcon(tray()->trayIcon()->icon(), icon));
        QCOMPARE(tray()->rotationTimer()->isActive(), state == 2);
        QCOMPARE(tray()->rotationTimer()->interval(), 6000);
        QCOMPARE(tray()->rotateImage()->timeLine()->state(), QTimeLine::NotRunning);
        CTreeViewFiles *tree = sMainFormBase()->getUi()->treeViewFiles;
        QCOMPARE(bool(tree->background() & CTreeViewFiles::BG_SyncOff), sync != 1);
        setNetwork(1, 1);
        tray()->onHistoryEventCountChanged(0, 0);
    }

    void sameStateStillRefreshesWindow()
    {
        setNetwork(1, 1);
        CAnimatedTray &tray = *sMainController()->getTray();
        tray.onHistoryEventCountChanged(0, 0);
        const int shown = tray.showCount();
        const qint64 icon = tray.iconCacheKey();
        CMainFormBase *window = sMainFormBase();
        window->setStatusIcon(0, 0);
        window->getUi()->treeViewFiles->setMainBackground(CTreeViewFiles::BG_SyncOff);
        tray.trayIcon()->setToolTip(QStringLiteral("mine"));
        emit sSwitchBoard()->doHistoryEventCountChanged(0, 0);
        QCOMPARE(tray.state(), 1);
        QCOMPARE(tray.showCount(), shown);
        QCOMPARE(tray.iconCacheKey(), icon);
        QCOMPARE(tray.trayIcon()->toolTip(), QStringLiteral("mine"));
        QCOMPARE(window->statusIconNumber(), 111);
        QVERIFY(!(window->getUi()->treeViewFiles->background() & CTreeViewFiles::BG_SyncOff));
    }

    // A single click does nothing; a double click opens the window and, as
    // the tasks still wait for the autostart delay, starts them at once; a
    // later opening does not start them again.
    void clicksAndTheAutostartOpening()
    {
        CRecordingLog log;
        log.start();
        QSignalSpy shown(tray(), &CAnimatedTray::doShowMainWindow);
        emit tray()->trayIcon()->activated(QSystemTrayIcon::Trigger);
        QCOMPARE(shown.count(), 0);
        QVERIFY(m_StartUp->waitsForAutostartDelay());
        emit tray()->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
        QCOMPARE(shown.count(), 1);
        QVERIFY(sMainFormBase()->isVisible());
        QTRY_VERIFY(m_StartUp->tasksStarted());
        emit tray()->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
        QCoreApplication::processEvents();
        QCOMPARE(shown.count(), 2);
        QCOMPARE(log.count(QStringLiteral("Starting background tasks")), 1);
        QVERIFY2(log.lines().filter(QStringLiteral("[Assert]")).isEmpty(), qPrintable(log.lines().join('\n')));
        sMainFormBase()->hideMainWindow();
    }

    // The tray host shows the menu the icon holds, then reports the request:
    // the menu on screen is the one that stays, with its entries.
    void menuStaysWhenShown()
    {
        QPointer<QMenu> menu = tray()->contextMenu();
        QCOMPARE(tray()->trayIcon()->contextMenu(), menu.data());
        QStringList entries;
        for (QAction *action : menu->actions())
            entries << (action->isSeparator() ? QStringLiteral("-")
                                              : action->objectName().isEmpty() ? action->text() : action->objectName());
        QCOMPARE(entries, QStringList({ "actnSpaceInviteMember", "actnSpaceCreate", "actnExtrasSyncNow",
                                        "actnShowInvitationList", "actnShowNotifications", "-", "actnShowPreferences",
                                        "-", "actnExtrasSyncAllSpace", "-", "&Open Korvalink", "&Quit" }));
        menu->popup(QPoint(100, 100));
        QTRY_VERIFY(menu->isVisible());
        emit tray()->trayIcon()->activated(QSystemTrayIcon::Context);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!menu.isNull());
        QVERIFY(menu->isVisible());
        QCOMPARE(tray()->contextMenu(), menu.data());
        QCOMPARE(tray()->trayIcon()->contextMenu(), menu.data());
        menu->hide();
    }

    // "&Quit" reaches the window's exit path on the next turn of the loop,
    // which ends the event loop with the window hidden. It ends the tray
    // too, so it runs last.
    void quitFromTheMenu()
    {
        CMainFormBase *window = sMainFormBase();
        window->onShowMainWindow();
        tray()->contextMenu()->actions().last()->trigger();
        QVERIFY(window->isVisible());
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, [&loop] { loop.exit(99); });
        QCOMPARE(loop.exec(), 0);
        QVERIFY(!window->isVisible());
        QVERIFY(!tray()->trayIcon()->isVisible());
    }
};

ZQ_GUI_TEST_MAIN(CAnimatedTrayTest)
#include "CAnimatedTrayTest.moc"
