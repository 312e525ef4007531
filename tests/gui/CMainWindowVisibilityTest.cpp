#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QScopeGuard>
#include <QScreen>
#include <QSplitter>
#include <QtTest>

#include "../core/CMemberTestSupport.h"
#include "../core/CTestTask.h"
#include "../db/CDBTestDatabase.h"
#include "../db/CDBTestSupport.h"
#include "../support/CGuiTest.h"
#include "IniFile/CIniFileSettings.h"
#include "ZQ2DataModules/CVersionModel.h"
#include "app/CMainController.h"
#include "app/GuiGlobal.h"
#include "core/CNetworkState.h"
#include "core/CTaskManager.h"
#include "db/CDBAPI.h"
#include "gui/CAnimatedTray.h"
#include "gui/CMainFormBase.h"
#include "gui/CRotateImage.h"
#include "gui/CTreeViewFiles.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "kernel/CSettings.h"

// The main window shown and hidden but never closed: its layout saved when
// it is hidden and restored when it is shown, the alert, and the quit paths.
class CMainWindowVisibilityTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;
    QTemporaryDir m_Dir;
    CMainFormBase *m_Window = nullptr;
    Ui::frmKorvalinkMain *m_Ui = nullptr;

    static CIniFileSettings *file() { return sSettings()->getSettingsFile(); }
    static QVariant stored(const QString &key) { return file()->value(key); }
    static const QString viewKey() { return QStringLiteral("gui/general/stkwWidgetMainWindow"); }

    void showWindow()
    {
        m_Window->onShowMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(m_Window));
    }
    bool shown() const { return m_Window->isVisible() && !m_Window->isHidden(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_World.setUp());
        sNetworkState()->setOnlineProbe([] { return true; });
        file()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        m_Window = sMainFormBase();
        m_Ui = m_Window->getUi();
    }
    void cleanupTestCase()
    {
        m_World.tearDown();
        sTaskManager()->stop();
    }
    void cleanup() { m_Window->hideMainWindow(); }

    // The title bar's close and Ctrl+W hide the window and keep the program:
    // the layout lands in the settings file, the tray stays.
    void closingHidesAndSavesTheLayout_data()
    {
        QTest::addColumn<bool>("shortcut");
        QTest::newRow("close") << false;
        QTest::newRow("Ctrl+W") << true;
    }
    void closingHidesAndSavesTheLayout()
    {
        QFETCH(bool, shortcut);
        const QStringList keys = { QStringLiteral("gui/frmKorvalinkMain"), QStringLiteral("gui/trViewSpace_Splitter"),
                                   QStringLiteral("gui/MainInspectorSplitter_Splitter"), viewKey() };
        for (const QString &key : keys)
            file()->remove(key);
        showWindow();
        m_Window->onStatusBarMembersClicked();
        if (shortcut) {
            m_Window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(m_Window));
            QTest::keyClick(m_Window, Qt::Key_W, Qt::ControlModifier);
        } else {
            QVERIFY(!m_Window->close());
        }
        QTRY_VERIFY(!shown());
        for (const QString &key : keys)
            QVERIFY2(stored(key).isValid(), qPrintable(key));
        QCOMPARE(stored(viewKey()).toInt(), int(CMainFormBase::MV_Members));
        QVERIFY(sMainController()->getTray());
        // Shown again with the layout it had.
        showWindow();
        QCOMPARE(m_Window->viewStack(), QList<int>({ CMainFormBase::MV_Members }));
    }

    // A hint page on top is not stored: the permanent view under it comes back.
    void hintPageGivesWayToThePermanentView()
    {
        showWindow();
        m_Window->onStatusBarMsgClicked();
        m_Window->onViewTabChanged(CMainFormBase::MV_Information);
        QCOMPARE(m_Window->currentViewID(), int(CMainFormBase::MV_Information));
        m_Window->hideMainWindow();
        QCOMPARE(stored(viewKey()).toInt(), int(CMainFormBase::MV_Messages));
        showWindow();
        QCOMPARE(m_Window->viewStack(), QList<int>({ CMainFormBase::MV_Messages }));
    }

    // Only -1 to 2 are taken from the file; anything else shows the Spaces
    // view with a warning.
    void storedViewIsChecked_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("view");
        QTest::addColumn<bool>("warned");
        QTest::newRow("members") << "1" << 1 << false;
        QTest::newRow("empty stack") << "-1" << 0 << false;
        QTest::newRow("recover hint") << "7" << 0 << true;
        QTest::newRow("information hint") << "3" << 0 << true;
        QTest::newRow("text") << "x" << 0 << true;
        QTest::newRow("below") << "-2" << 0 << true;
    }
    // The view shown; an empty stack shows the Spaces view.
    void storedViewIsChecked()
    {
        QFETCH(QString, value);
        QFETCH(int, view);
        QFETCH(bool, warned);
        m_Window->onStatusBarMsgClicked();
        file()->setValue(viewKey(), value);
        CLogCapture log;
        m_Window->restoreGuiState();
        QCOMPARE(m_Window->viewStack().size(), 1);
        QCOMPARE(qMax(m_Window->currentViewID(), 0), view);
        QCOMPARE(m_Ui->stkwWidgetMainWindow->currentIndex(), view);
        QCOMPARE(log.contains(QStringLiteral("stored view is no permanent view")), warned);
    }

    void defaultHeight_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("height");
        QTest::newRow("700") << 700 << 550;
        QTest::newRow("500") << 500 << 450;
        QTest::newRow("large") << 1200 << 550;
    }
    void defaultHeight()
    {
        QFETCH(int, available);
        QFETCH(int, height);
        QCOMPARE(CMainFormBase::defaultWindowSize(available), QSize(780, height));
    }

    // Without a stored layout: the default size centred, the default columns.
    void defaultsWithoutStoredLayout()
    {
        for (const QString &key : file()->readGroup(QStringLiteral("gui")).keys())
            file()->remove(QStringLiteral("gui/") + key);
        m_Window->restoreGuiState();
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QSize size = CMainFormBase::defaultWindowSize(area.height());
        QCOMPARE(m_Window->size(), size);
        QCOMPARE(m_Window->pos(), area.topLeft() + QPoint((area.width() - size.width()) / 2,
                                                           (area.height() - size.height()) / 2));
        QHeaderView *files = m_Ui->treeViewFiles->header();
        if (files->count() >= 7) {
            QCOMPARE(files->sectionSize(0), 185);
            QVERIFY(files->isSectionHidden(4) && files->isSectionHidden(6) && !files->isSectionHidden(3));
        }
        QHeaderView *versions = m_Ui->treeViewVersions->header();
        QVERIFY(versions->count() >= 9);
        QCOMPARE(versions->sectionSize(2), 110);
        QVERIFY(versions->isSectionHidden(5) && versions->isSectionHidden(8) && !versions->isSectionHidden(4));
    }

    // A window saved where no screen is any more comes back into view.
    void windowOffScreenComesBack_data()
    {
        QTest::addColumn<QPoint>("position");
        QTest::newRow("far right and below") << QPoint(20000, 15000);
        QTest::newRow("above and left") << QPoint(-20000, -15000);
    }
    void windowOffScreenComesBack()
    {
        QFETCH(QPoint, position);
        showWindow();
        m_Window->move(position);
        m_Window->hideMainWindow();
        showWindow();
        const QRect area = m_Window->screen()->availableGeometry();
        QVERIFY2(area.contains(m_Window->frameGeometry().center()),
                 qPrintable(QStringLiteral("%1,%2").arg(m_Window->x()).arg(m_Window->y())));
        QVERIFY(m_Window->frameGeometry().top() >= area.top());
    }

    // The busy display polls the running tasks and turns its image only
    // while the window can be seen and a task of the report runs: a task
    // that starts wakes it, the poll ends with the report, and hidden to the
    // tray nothing polls or turns.
    void busyDisplayPollsOnlyWhileTasksRun()
    {
        QVERIFY(!shown());
        showWindow();
        QVERIFY(!m_Window->pollsRunningTasks());
        CGate gate;
        CTestTask task(QStringLiteral("busy display"), CTask::TT_Scanner);
        task.m_Work = [&gate](CTask *) { gate.wait(); };
        // A failed check must not leave the task blocked in its destructor.
        const auto release = qScopeGuard([&gate] { gate.open(); });
        task.scheduleAsap(0, false);
        QTRY_VERIFY_WITH_TIMEOUT(m_Window->pollsRunningTasks(), 30000);
        QVERIFY(m_Ui->lblSyncStatus->isVisible());
        QCOMPARE(m_Window->busyImage()->timeLine()->state(), QTimeLine::Running);
        m_Window->hideMainWindow();
        QVERIFY(!m_Window->pollsRunningTasks());
        QCOMPARE(m_Window->busyImage()->timeLine()->state(), QTimeLine::NotRunning);
        showWindow();
        QVERIFY(m_Window->pollsRunningTasks());
        gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(!m_Window->pollsRunningTasks(), 30000);
        QVERIFY(!m_Ui->lblSyncStatus->isVisible());
        QCOMPARE(m_Window->busyImage()->timeLine()->state(), QTimeLine::NotRunning);
        QCOMPARE(task.m_Runs.load(), 1);
    }

    // Hidden: shown minimised (then flashed); shown: only flashed.
    void alert()
    {
        QVERIFY(!shown());
        m_Window->onAlertMainWindow();
        QVERIFY(shown());
        QVERIFY(m_Window->isMinimized());
        m_Window->onShowMainWindow();
        QVERIFY(!m_Window->isMinimized());
        m_Window->onAlertMainWindow();
        QVERIFY(shown());
        QVERIFY(!m_Window->isMinimized());
    }

    // Last: the quit it queues ends every later event loop of the test.
    void quitAndLogout()
    {
        CDBAPI api;
        quint32 id = 0;
        QVERIFY(api.insertRegistration(id, QStringLiteral("anna"), QStringLiteral("anna@x"), QByteArray("login"),
                                       QByteArray("servers")));
        api.setCurrentLogin(id);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_registration"), QStringLiteral("Current = 1")), 1);
        showWindow();
        m_Window->onStatusBarMembersClicked();
        file()->remove(viewKey());
        m_Ui->actnQuit_and_Logout->trigger();
        QVERIFY(!shown());
        QCOMPARE(stored(viewKey()).toInt(), int(CMainFormBase::MV_Members));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_registration"), QStringLiteral("Current = 1")), 0);
    }
};

ZQ_GUI_TEST_MAIN(CMainWindowVisibilityTest)
#include "CMainWindowVisibilityTest.moc"
