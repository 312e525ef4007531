#include <QAction>
#include <QEventLoop>
#include <QMenu>
#include <QtTest>

#include "../core/CMemberTestSupport.h"
#include "../support/CGuiTest.h"
#include "ZQ2DataModules/CAppIcons.h"
#include "app/GuiGlobal.h"
#include "core/CNetworkState.h"
#include "core/CTaskManager.h"
#include "gui/CAnimatedTray.h"
#include "gui/CMainFormBase.h"
#include "gui/CRotateImage.h"
#include "gui/CTreeViewFiles.h"
#include "gui/Ui_frmKorvalinkMain.h"

// Stands in for the start-up object that holds the background tasks back
// during the autostart delay.
class CFakeGuiStartUp : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool autoStart MEMBER m_AutoStart)
    Q_PROPERTY(bool spaceTasksStarted MEMBER m_SpaceTasksStarted)

public:
    bool m_AutoStart = true;
    bool m_SpaceTasksStarted = false;
    QList<bool> m_Calls;

public slots:
    void onEnableSpaceTasks(bool delayed)
    {
        m_Calls << delayed;
        m_SpaceTasksStarted = true;
    }
};

// The tray icon over the real main window: its six states, what a
// re-evaluation into the same state still refreshes, clicks, its menu and
// the autostart opening.
class CAnimatedTrayTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;
    CFakeGuiStartUp *m_StartUp = nullptr;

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
        m_StartUp = new CFakeGuiStartUp;
        m_StartUp->setObjectName(QStringLiteral("CGuiStartUp"));
        m_StartUp->setParent(qApp);
        sMainFormBase();
    }
    void cleanupTestCase()
    {
        delete m_StartUp;
        m_World.tearDown();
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
        CAnimatedTray tray;
        setNetwork(server, sync);
        tray.onHistoryEventCountChanged(transfers ? 2 : 0, 0);
        QCOMPARE(tray.state(), state);
        QCOMPARE(tray.trayIcon()->toolTip(), tip);
        QVERIFY(sameIcon(tray.trayIcon()->icon(), icon));
        QCOMPARE(tray.rotationTimer()->isActive(), state == 2);
        QCOMPARE(tray.rotationTimer()->interval(), 6000);
        QCOMPARE(tray.rotateImage()->timeLine()->state(), QTimeLine::NotRunning);
        CTreeViewFiles *tree = sMainFormBase()->getUi()->treeViewFiles;
        QCOMPARE(bool(tree->background() & CTreeViewFiles::BG_SyncOff), sync != 1);
        setNetwork(1, 1);
    }

    void sameStateStillRefreshesWindow()
    {
        setNetwork(1, 1);
        CAnimatedTray tray;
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

    void clicks()
    {
        CAnimatedTray tray;
        QSignalSpy shown(&tray, &CAnimatedTray::doShowMainWindow);
        tray.onIconActivated(QSystemTrayIcon::Trigger);
        QCOMPARE(shown.count(), 0);
        tray.onIconActivated(QSystemTrayIcon::DoubleClick);
        QCOMPARE(shown.count(), 1);
        QVERIFY(sMainFormBase()->isVisible());
        sMainFormBase()->hideMainWindow();
    }

    void menuPerRequest()
    {
        CAnimatedTray tray;
        QPointer<QMenu> first = tray.contextMenu();
        QStringList entries;
        for (QAction *action : first->actions())
            entries << (action->isSeparator() ? QStringLiteral("-")
                                              : action->objectName().isEmpty() ? action->text() : action->objectName());
        QCOMPARE(entries, QStringList({ "actnSpaceInviteMember", "actnSpaceCreate", "actnExtrasSyncNow",
                                        "actnShowInvitationList", "actnShowNotifications", "-", "actnShowPreferences",
                                        "-", "actnExtrasSyncAllSpace", "-", "&Open Korvalink", "&Quit" }));
        tray.onIconActivated(QSystemTrayIcon::Context);
        QVERIFY(tray.contextMenu() != first);
        QTRY_VERIFY(first.isNull());
        QCOMPARE(tray.trayIcon()->contextMenu(), tray.contextMenu());
    }

    // "&Quit" reaches the window's exit path on the next turn of the loop,
    // which ends the event loop with the window hidden.
    void quitFromTheMenu()
    {
        CAnimatedTray tray;
        CMainFormBase *window = sMainFormBase();
        window->onShowMainWindow();
        tray.contextMenu()->actions().last()->trigger();
        QVERIFY(window->isVisible());
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, [&loop] { loop.exit(99); });
        QCOMPARE(loop.exec(), 0);
        QVERIFY(!window->isVisible());
    }

    void autostartOpeningStartsTasksOnce()
    {
        CAnimatedTray tray;
        tray.onShowMainWindow();
        tray.onShowMainWindow();
        QTRY_COMPARE(m_StartUp->m_Calls, QList<bool>({ false }));
        QCoreApplication::processEvents();
        QCOMPARE(m_StartUp->m_Calls.size(), 1);
        sMainFormBase()->hideMainWindow();
    }
};

ZQ_GUI_TEST_MAIN(CAnimatedTrayTest)
#include "CAnimatedTrayTest.moc"
