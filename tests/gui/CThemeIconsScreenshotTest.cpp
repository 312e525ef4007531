/*
 * Starts the graphical program once on a test database and a temporary settings file, then checks
 * that its icons come from the desktop theme. The test functions share the program's global main
 * window, tray and controller, which initTestCase() prepares and cleanupTestCase() takes down.
 * Icons are mostly compared by QIcon::name(), which is empty for an icon not made from a theme
 * name. Pictures are kept besides, for a person to look at.
 */
#include <QHBoxLayout>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "../core/CMemberTestSupport.h"
#include "../support/CGuiTest.h"
#include "IniFile/CIniFileSettings.h"
#include "ZQ2DataModules/CAppIcons.h"
#include "ZQ2DataModules/CFileModel.h"
#include "ZQ2DataModules/CFileSortProxy.h"
#include "app/CGuiStartUp.h"
#include "app/CMainController.h"
#include "app/GuiGlobal.h"
#include "core/CNetworkState.h"
#include "core/CTaskManager.h"
#include "dialogs/CProxyTestFixture.h"
#include "gui/CAnimatedTray.h"
#include "gui/CMainFormBase.h"
#include "gui/CTreeViewFiles.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "gui/dialogs/CAdminPanel.h"

// The main window, the tray icon and the settings panel as the program
// makes them, drawn with the desktop's icon theme (Debian's Adwaita as the
// fallback) under Xvfb.
class CThemeIconsScreenshotTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;
    // Holds the settings file; the folder is deleted along with this object.
    QTemporaryDir m_Dir;
    // A pointer, so that construction can wait until the settings file and the online probe are
    // set, and destruction can follow the stop of the task manager.
    std::unique_ptr<CGuiStartUp> m_StartUp;

private slots:
    void initTestCase()
    {
        QVERIFY(m_World.setUp());
        QVERIFY(m_Dir.isValid());
        // Opened before the start-up object is made, so that settings are kept in the temporary
        // folder.
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        // Always reports online, so the outcome does not hang on the machine's network.
        sNetworkState()->setOnlineProbe([] { return true; });
        m_StartUp.reset(new CGuiStartUp);
        sMainFormBase();
        QVERIFY(sMainController()->getTray());
        // Checked early, because without the theme the later name comparisons would fail with a
        // less telling message.
        QVERIFY2(QIcon::hasThemeIcon(QStringLiteral("folder-new")), "adwaita-icon-theme is not installed");
    }

    void cleanupTestCase()
    {
        m_World.tearDown();
        sTaskManager()->stop();
        m_StartUp.reset();
    }

    void mainWindow()
    {
        // Two spaces, the second archived, each with its own root entry; space 7, for example,
        // gets the id "ROOT7". The rows must be in the database before loadSpaces() and the
        // model's reload() read them.
        for (quint32 spaceID : { m_World.insertSpace(), m_World.insertSpace(CSpace::P_ARCHIVED) }) {
            CDBAPI api;
            quint32 root = 0;
            QVERIFY(api.insertFile(spaceID, 1, 0, 0, QString(), QStringLiteral("/"),
                                   "ROOT" + QByteArray::number(spaceID), 0, 0x5, 0, 0x644, &root, 1000, 0));
        }
        CMemberFixture::loadSpaces();
        CMainFormBase *window = sMainFormBase();
        QCOMPARE(window->getCreateSpaceAction()->icon().name(), QStringLiteral("folder-new"));
        QCOMPARE(window->getInviteMembersAction()->icon().name(), QStringLiteral("contact-new"));
        QCOMPARE(window->getInvitationListAction()->icon().name(), QStringLiteral("mail-read"));

        Ui::frmKorvalinkMain *ui = window->getUi();
        CFileModel model;
        CFileSortProxy proxy;
        proxy.setSourceModel(&model);
        model.reload();
        ui->treeViewFiles->setModel(&proxy);
        window->resize(1000, 640);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // One top-level row for each of the two spaces; the check retries, as rows may arrive
        // while events are processed.
        QTRY_COMPARE(proxy.rowCount(), 2);
        window->clearViewStack();
        window->pushView(CMainFormBase::MV_Spaces);
        window->updateCurrentView();
        ui->treeViewFiles->setCurrentIndex(proxy.index(0, 0));
        QCoreApplication::processEvents();
        const QImage image = GuiTest::keepScreenshot(window, QStringLiteral("gui-theme-icons-main-window"));
        QVERIFY(GuiTest::hasDifferentPixels(image));
        window->hide();
        // The model and proxy are locals while the window lives on, so the view lets go of them
        // before they are destroyed.
        ui->treeViewFiles->setModel(nullptr);
    }

    // The tray icon the program set, then the picture of every tray state
    // with its tool tip, side by side.
    void tray()
    {
        CAnimatedTray *tray = sMainController()->getTray();
        tray->updateTrayState(false);
        QVERIFY(tray->state() != CAnimatedTray::TS_None);
        const QIcon shown = tray->trayIcon()->icon();
        // Equal cache keys mean that both icons share the same data, a stricter test than equal
        // names. It relies on getIcon() handing out copies of one stored icon for a number.
        QCOMPARE(shown.cacheKey(), sAppIcons()->getIcon(CAnimatedTray::iconNumber(CAnimatedTray::State(tray->state())))
                                       .cacheKey());
        QVERIFY(!shown.name().isEmpty());

        QWidget strip;
        auto *layout = new QHBoxLayout(&strip);
        // The labels need no delete: the layout already belongs to the strip, so addWidget() makes
        // the strip their parent.
        auto addIcon = [layout](const QIcon &icon, const QString &text) {
            auto *picture = new QLabel;
            picture->setPixmap(icon.pixmap(22));
            layout->addWidget(picture);
            layout->addWidget(new QLabel(text));
        };
        addIcon(shown, QStringLiteral("now:"));
        // Walks the enum by number, both ends included, so the states between them must stay
        // consecutive. A state added after the last one is left out until the bound is moved.
        for (int state = CAnimatedTray::TS_Online; state <= CAnimatedTray::TS_UnreachableTransfer; ++state) {
            const QIcon icon = sAppIcons()->getIcon(CAnimatedTray::iconNumber(CAnimatedTray::State(state)));
            QVERIFY2(!icon.name().isEmpty(), qPrintable(QString::number(state)));
            // Section -1 is the text after the last line break: "A\nB" gives "B", and a tool tip
            // of one line is taken whole.
            addIcon(icon, CAnimatedTray::toolTip(CAnimatedTray::State(state)).section(QLatin1Char('\n'), -1));
        }
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        QVERIFY(GuiTest::hasDifferentPixels(GuiTest::keepScreenshot(&strip, QStringLiteral("gui-theme-icons-tray"))));
    }

    // "Settings..." opens the panel through the main controller; its page
    // buttons carry theme icons.
    void settingsPanel()
    {
        QStringList names;
        bool kept = false;
        // Set up before the action is triggered, since the panel is modal and trigger() may not
        // return until it closes. Returning false leaves any other modal widget unanswered.
        CModalResponder responder([&](QWidget *modal) {
            auto *panel = qobject_cast<CAdminPanel *>(modal);
            if (!panel)
                return false;
            // The order here fixes the order of the expected names below: the third button,
            // tBtnBackup, must carry "document-save". The strings are object names and must match
            // the form letter for letter, odd spelling included.
            for (const char *page : { "tBtnGerneralSettings", "tBtnSpaceSettings", "tBtnBackup", "tBtnDepots",
                                      "tBtnProxy", "tBtnPermissions", "tBtnNotifications" })
                names << GuiTest::child<QToolButton>(panel, page)->icon().name();
            // The names are collected before this wait, so a panel that is never exposed fails on
            // the missing picture and not on its icons. It is rejected in either case, which
            // closes it.
            if (QTest::qWaitForWindowExposed(panel)) {
                QTest::qWait(50);
                kept = GuiTest::hasDifferentPixels(
                    GuiTest::keepScreenshot(panel, QStringLiteral("gui-theme-icons-settings")));
            }
            panel->reject();
            return true;
        });
        sMainFormBase()->getPreferencesAction()->trigger();
        QTRY_VERIFY(responder.isDone());
        QVERIFY(kept);
        QCOMPARE(names, QStringList({ "preferences-system", "document-properties", "document-save", "network-server",
                                      "preferences-system-network", "changes-prevent",
                                      "preferences-system-notifications" }));
    }
};

ZQ_GUI_TEST_MAIN(CThemeIconsScreenshotTest)
#include "CThemeIconsScreenshotTest.moc"
