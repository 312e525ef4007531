/*
 * Runs the tray icon against a real tray host with real X server input. initTestCase skips the
 * test unless the xcb platform and both tools are there, then starts the host, waits for the tray
 * and brings up the start-up object and main window. The test clicks the icon, checks the menu and
 * clicks Quit; its waits are bounded, since host and server act in their own time.
 */
#include <QAction>
#include <QEventLoop>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QtTest>
#include <memory>

// QSignalSpy keeps signal arguments as QVariant, so the enum has to be a known meta type for the
// reason to be read back.
Q_DECLARE_METATYPE(QSystemTrayIcon::ActivationReason)

#include "../core/CMemberTestSupport.h"
#include "../support/CGuiTest.h"
#include "../support/CTestChildProcess.h"
#include "app/CGuiStartUp.h"
#include "app/CMainController.h"
#include "app/GuiGlobal.h"
#include "core/CNetworkState.h"
#include "core/CTaskManager.h"
#include "gui/CAnimatedTray.h"
#include "gui/CMainFormBase.h"

// The tray icon on an X display with a tray host, as a user meets it: a
// right click on the icon opens its menu, which stays open with its entries,
// and Quit chosen from it ends the program.
class CAnimatedTrayHostTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;
    QProcess m_TrayHost;
    std::unique_ptr<CGuiStartUp> m_StartUp;

    static CAnimatedTray *tray() { return sMainController()->getTray(); }

    // Mouse input through the X server, as the user's hand gives it.
    static bool xdotool(const QStringList &arguments)
    {
        // A program that does not start, runs past 10 seconds, crashes or returns a non-zero code
        // counts as a failed click.
        QProcess process;
        process.start(QStringLiteral("xdotool"), arguments);
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }
    static bool clickAt(const QPoint &position, int button)
    {
        return xdotool({ QStringLiteral("mousemove"), QString::number(position.x()), QString::number(position.y()),
                         QStringLiteral("click"), QString::number(button) });
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QSystemTrayIcon::ActivationReason>("QSystemTrayIcon::ActivationReason");
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
        for (const char *tool : { "trayer", "xdotool" }) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        }
        CTestChildProcess::start(m_TrayHost, QStringLiteral("trayer"), QStringList());
        QVERIFY(m_TrayHost.waitForStarted());
        // A started process is not yet a tray: the host still has to claim it on the display, so
        // the window and icon come after this wait.
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 30000);
        QVERIFY(m_World.setUp());
        sNetworkState()->setOnlineProbe([] { return true; });
        m_StartUp.reset(new CGuiStartUp);
        sMainFormBase();
        QVERIFY(tray());
    }
    void cleanupTestCase()
    {
        m_World.tearDown();
        sTaskManager()->stop();
        m_StartUp.reset();
        // The host goes last, after the start-up object, and gets 5 seconds to leave by itself
        // before it is killed.
        m_TrayHost.terminate();
        if (!m_TrayHost.waitForFinished(5000))
            m_TrayHost.kill();
    }

    void rightClickOpensTheMenuAndQuitEndsTheProgram()
    {
        QSystemTrayIcon *icon = tray()->trayIcon();
        QVERIFY(icon->isVisible());
        // The host embeds the icon on its own time.
        QTRY_VERIFY_WITH_TIMEOUT(!icon->geometry().isEmpty() && icon->geometry().topLeft() != QPoint(0, 0), 30000);
        QSignalSpy requests(icon, &QSystemTrayIcon::activated);
        QVERIFY(clickAt(icon->geometry().center(), 3));

        // A QPointer turns null if the menu is destroyed, so the checks below notice a deleted
        // menu without touching freed memory.
        QPointer<QMenu> menu = tray()->contextMenu();
        QTRY_VERIFY_WITH_TIMEOUT(requests.count() == 1 && menu && menu->isVisible(), 30000);
        QCOMPARE(requests.first().first().toInt(), int(QSystemTrayIcon::Context));
        // Whatever the request left behind has run: the menu is still open.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QVERIFY(menu && menu->isVisible());
        QCOMPARE(QApplication::activePopupWidget(), static_cast<QWidget *>(menu.data()));
        QStringList texts;
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator())
                texts << action->text();
        }
        CMainFormBase *window = sMainFormBase();
        // Texts are read from the window's own actions, so the comparison fixes which actions
        // appear and in what order, not their wording; the last two are spelled out.
        QCOMPARE(texts, QStringList({ window->getInviteMembersAction()->text(), window->getCreateSpaceAction()->text(),
                                      window->getSyncNowAction()->text(), window->getInvitationListAction()->text(),
                                      window->getNotificationsAction()->text(), window->getPreferencesAction()->text(),
                                      window->getSyncAllAction()->text(), "&Open Korvalink", "&Quit" }));
        GuiTest::keepScreenshot(menu.data(), QStringLiteral("gui-tray-menu"));

        // Quit, chosen with the mouse, ends the event loop.
        QAction *quit = menu->actions().last();
        // actionGeometry is relative to the menu, while xdotool needs screen coordinates.
        QVERIFY(clickAt(menu->mapToGlobal(menu->actionGeometry(quit).center()), 1));
        // Quit ends the loop with 0, the timer with 99, so a quit that never comes fails the
        // comparison. Waiting for xdotool runs no event loop, so the click is handled once this
        // one runs.
        QEventLoop loop;
        QTimer::singleShot(30000, &loop, [&loop] { loop.exit(99); });
        QCOMPARE(loop.exec(), 0);
        QVERIFY(!menu || !menu->isVisible());
        QVERIFY(!icon->isVisible());
    }
};

ZQ_GUI_TEST_MAIN(CAnimatedTrayHostTest)
#include "CAnimatedTrayHostTest.moc"
