/*
 * Drives one real main window through its actions, view stack, status bar and synchronisation
 * display, and checks what each step leaves behind. The window and the core singletons behind it
 * are set up once and shared by the test functions, so a test sets its own starting view stack or
 * counts and puts back shared state it changed. Tests act through action triggers, direct calls on
 * the window or signals on the switch board, then read the widgets. Modal dialogs are answered by
 * CModalAnswers, since otherwise they would block the run. Data functions supply the rows for the
 * test of the same name.
 */
#include <QTemporaryDir>
#include <QTimer>
#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QToolButton>
#include <QtTest>

#include "../core/CMemberTestSupport.h"
#include "../support/CGuiTest.h"
#include "CModalAnswers.h"
#include "ZQ2DataModules/CAppIcons.h"
#include "ZQ2DataModules/CHistoryModelController.h"
#include "ZQ2DataModules/CFileSortProxy.h"
#include "ZQ2DataModules/CFileModel.h"
#include "ZQ2DataModules/CFileModelController.h"
#include "core/CHistory.h"
#include "app/GuiGlobal.h"
#include "core/CAppDataManager.h"
#include "core/CDiskFreeSpaceCheck.h"
#include "core/CNetworkState.h"
#include "core/CTaskManager.h"
#include "IniFile/CIniFileSettings.h"
#include "misc/CPath.h"
#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegServer.h"
#include "app/CMainController.h"
#include "app/CGuiStartUp.h"
#include "app/CSingleInstance.h"
#include "gui/CActionEventFilter.h"
#include "gui/dialogs/CAdminPanel.h"
#include "gui/CClickableLabel.h"
#include "gui/CContextMenu.h"
#include "gui/CDialogInfo.h"
#include "gui/dialogs/CDialogMembersInvite.h"
#include "spaceWizard/MemberInviteWizard.h"
#include "gui/CClickableMacStyleSheetProgressBar.h"
#include "gui/CDialogInvitation.h"
#include "gui/CMacStyleSheetProgressBar.h"
#include "gui/CMainFormBase.h"
#include "gui/CRotateImage.h"
#include "gui/CTreeViewFiles.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "kernel/CSettings.h"
#include "misc/CGuiHelper.h"

// Validation that finds the listed actions invalid while m_Invalid is set.
class CRecordingContextMenu : public CContextMenu
{
public:
    // Both base arguments are null: the test needs only the overridden checkActions(), with no
    // window behind the menu.
    CRecordingContextMenu()
        : CContextMenu(nullptr, nullptr)
    {
    }
    // Stands in for the real validation: it records what it was asked about and sets the enabled
    // state to a fixed verdict.
    void checkActions(const QList<QAction *> &actions) override
    {
        // Appends rather than replaces, so a second validation of the same action would show up as
        // a duplicate entry.
        m_Checked << actions;
        // Sets the state in both directions: an action that was disabled before becomes enabled
        // when m_Invalid is false.
        for (QAction *action : actions)
            action->setEnabled(!m_Invalid);
    }
    // Set this before the actions are checked; it applies to the whole list, not to single
    // actions.
    bool m_Invalid = false;
    // Actions in the order they were passed in, across all calls. The pointers are not owned.
    QList<QAction *> m_Checked;
};

// The main window at work, created through its accessor over a fixture
// database: the view stack and its hint pages, synchronisation and the
// status bar.
class CMainWindowAtWorkTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;
    // Holds the settings file for the run; QTemporaryDir deletes the directory when the test
    // object is destroyed.
    QTemporaryDir m_SettingsDir;
    // Comes from the accessor sMainFormBase() and is not deleted here. Valid from initTestCase()
    // on.
    CMainFormBase *m_Window = nullptr;
    // The window's own widgets, taken from m_Window, so tests can compare pointers and click
    // directly.
    Ui::frmKorvalinkMain *m_Ui = nullptr;
    // Declared before m_StartUp because the start-up is handed a reference to it; members are
    // destroyed in reverse order.
    std::unique_ptr<CSingleInstance> m_Instance;
    // Created in applicationActivation() and kept as a member, so that what it installs does not
    // end with that test.
    std::unique_ptr<CGuiStartUp> m_StartUp;

    // Brings the window to a known stack, given from bottom to top: { 0, 6 } leaves view 6 on top.
    // The visible page is brought up to date once, after the last push, so tests start from the
    // final state.
    void setStack(const QList<int> &stack)
    {
        m_Window->clearViewStack();
        for (int id : stack)
            m_Window->pushView(id);
        m_Window->updateCurrentView();
    }
    // Object name of the page now in front. A name rather than a pointer lets the data tables hold
    // the expected page as text.
    QString topPage() const { return m_Ui->stkwWidgetTopViews->currentWidget()->objectName(); }
    // Compares rendered 16 x 16 images, because QIcon has no equality operator. Two icons with the
    // same pixels therefore count as the same.
    static bool sameIcon(const QIcon &icon, int number)
    {
        return icon.pixmap(16, 16).toImage() == sAppIcons()->getIcon(number).pixmap(16, 16).toImage();
    }
    // Writes the setting directly, without going through the window or its offline question.
    static void setOnline(bool online) { sSettings()->setSetting(SettingID::Online, online); }

private slots:
    // The order matters: the settings file, the database rows and the online probe have to be in
    // place before sMainFormBase() creates the window over them.
    void initTestCase()
    {
        // Dialogs the window opens keep their geometry in the settings file.
        sSettings()->getSettingsFile()->open(CPath(m_SettingsDir.filePath(QStringLiteral("korvalink.settings"))));
        // Has to be set before setUp(), which builds the fixture.
        m_World.m_WithRootRows = true;
        QVERIFY(m_World.setUp());
        // Replaces the real connectivity test with a constant answer, so results do not depend on
        // the machine's network.
        sNetworkState()->setOnlineProbe([] { return true; });
        m_Window = sMainFormBase();
        m_Ui = m_Window->getUi();
    }
    void cleanupTestCase()
    {
        m_World.tearDown();
        sTaskManager()->stop();
        // The start-up goes before the single instance it was given by reference in
        // prepareEventLoop(). Both pointers may still be null here if that test did not run;
        // reset() allows that.
        m_StartUp.reset();
        m_Instance.reset();
    }
    // QtTest calls this before each test function and each data row, so a test that goes offline
    // does not affect the next one.
    void init() { setOnline(true); }

    // Each action reaches its target: what it leaves behind shows it.
    void actionsReachTheirSlots_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("effect");
        QTest::newRow("members") << "actnShowMembers" << "stack 1";
        QTest::newRow("messages") << "actnShowMessages" << "stack 2";
        QTest::newRow("Spaces") << "actnShowSpaces" << "stack 0";
        QTest::newRow("settings") << "actnShowPreferences" << "settings panel";
        QTest::newRow("new Space") << "actnSpaceCreate" << "wizard";
        QTest::newRow("about") << "actnHelpAbout" << "about";
        // Checking for updates is expected to open the same CDialogInfo as the about action.
        QTest::newRow("updates") << "actnHelpCheckForUpdates" << "about";
        QTest::newRow("invite") << "actnSpaceInviteMember" << "invite 0";
        QTest::newRow("close window") << "actnCloseWindow" << "window";
    }
    void actionsReachTheirSlots()
    {
        QFETCH(QString, action);
        QFETCH(QString, effect);
        // This start differs from the stacks expected below, { 0 }, { 1 } and { 2 }, so a trigger
        // that did nothing cannot pass as a view change.
        setStack({ 0, 6 });
        QStringList dialogs;
        // Notes the class of each dialog that opens and rejects it, so trigger() returns instead
        // of waiting for a user.
        CModalAnswers answers([&dialogs](QDialog &dialog) {
            dialogs << dialog.metaObject()->className();
            return int(QDialog::Rejected);
        });
        // Read before the trigger, because the close window row expects the visibility to flip,
        // whichever way it was.
        const bool shown = m_Window->isVisible();
        // Looked up by object name, so a renamed action fails at the check below instead of
        // crashing.
        QAction *found = m_Window->findChild<QAction *>(action);
        QVERIFY(found);
        // The settings panel runs modally: it is closed as soon as it shows.
        bool panelShown = false;
        QTimer panelCloser;
        // The timer fires inside the panel's own modal event loop while trigger() is still
        // waiting. The panel may not exist yet at an early tick, hence the null check; the next
        // tick comes 10 ms later.
        connect(&panelCloser, &QTimer::timeout, [&panelShown] {
            CAdminPanel *panel = sMainController()->adminPanel();
            if (panel && panel->isVisible()) {
                panelShown = true;
                panel->reject();
            }
        });
        panelCloser.start(10);
        // For the settings row this returns only after the timer has rejected the panel.
        found->trigger();
        panelCloser.stop();
        // The last character is the expected view: "stack 2" gives digit 2 and so the stack { 2 }.
        // This form only fits ids of one digit.
        if (effect.startsWith(QLatin1String("stack")))
            QCOMPARE(m_Window->viewStack(), QList<int>({ effect.back().digitValue() }));
        else if (effect == QLatin1String("settings panel"))
            QVERIFY(panelShown);
        else if (effect == QLatin1String("wizard"))
            QVERIFY(sMainController()->getWizardController());
        else if (effect == QLatin1String("about"))
            QCOMPARE(dialogs, QStringList({ "CDialogInfo" }));
        else if (effect == QLatin1String("invite"))
            // Without a selected Space the choice of a Space comes first.
            QCOMPARE(dialogs, QStringList({ "CDialogMembersInvite" }));
        else if (effect == QLatin1String("window"))
            QCOMPARE(m_Window->isVisible(), !shown);
        // Hides the window again, as some actions may have shown it.
        m_Window->hideMainWindow();
    }

    // Messages of two Spaces selected in the messages view: the wizard
    // starts without a Space; one Space's message: for that Space.
    void inviteMembersForTheSelection()
    {
        const quint32 team = m_World.insertSpace();
        const quint32 photos = m_World.insertSpace();
        // The Spaces were written to the database only; this loads them before anything looks them
        // up.
        CMemberFixture::loadSpaces();
        for (quint32 spaceID : { team, photos }) {
            quint32 id = 0;
            // Moves the fixture's clock on by a minute for each event, before the event's time is
            // read below, so the two messages do not share a moment.
            m_World.m_Clock.advance(60000);
            QVERIFY(sHistory()->insertHistoryEvent(spaceID, History::H_LOG, History::H_E_USER_JOINED, 0, 0,
                                                   QByteArray(), QStringLiteral("Team"), "bob", QStringLiteral("bob"),
                                                   QString(), 0, 0, id, double(CClock::nowMSecsSinceEpoch())));
        }
        CHistoryModelController *history = createHistoryModelController();
        history->setTableView(m_Ui->tblViewHistory);
        m_Window->showMessagesView();
        // Waits with the event loop running, as the rows may arrive after the view is shown. The
        // test is "at least two" because other messages may be there too.
        QTRY_VERIFY(history->model()->rowCount() >= 2);
        QList<quint32> started; // 0: the choice of a Space
        // Records one number per dialog: the wizard's Space, or 0 for the dialog that asks for
        // one. The qobject_cast decides by type; other dialogs are rejected without a record.
        CModalAnswers answers([&started](QDialog &dialog) {
            if (auto *wizard = qobject_cast<MemberInviteWizard *>(&dialog))
                started << wizard->spaceID();
            else if (qobject_cast<CDialogMembersInvite *>(&dialog))
                started << 0;
            return int(QDialog::Rejected);
        });
        m_Ui->tblViewHistory->selectAll();
        // Called by hand after each change of selection, so the controller's state is current
        // before the action reads it.
        history->updateInspector();
        QCOMPARE(history->getSelectedSpaceIDs().size(), 2);
        m_Ui->actnSpaceInviteMember->trigger();
        m_Ui->tblViewHistory->selectRow(0);
        history->updateInspector();
        const QList<quint32> one = history->getSelectedSpaceIDs().values();
        QCOMPARE(one.size(), 1);
        m_Ui->actnSpaceInviteMember->trigger();
        // The first trigger, with two Spaces selected, gives 0; the second, with one row selected,
        // gives that row's Space. The order in the list is the order of the triggers.
        QCOMPARE(started, QList<quint32>({ 0, one.first() }));

        // A Space selected in the file tree: the wizard for that Space, no
        // choice of a Space.
        setStack({ 0 });
        started.clear();
        // The Spaces were inserted after the window was created, so the tree is reloaded before
        // one of them can be selected.
        sFileModelController()->fileModel()->reload();
        sFileModelController()->showSpaceID(photos);
        QCOMPARE(sFileModelController()->getSelectedSpaceIds(), QSet<quint32>({ photos }));
        m_Ui->actnSpaceInviteMember->trigger();
        QCOMPARE(started, QList<quint32>({ photos }));
    }

    // Every row of the window's action table found its action and its slot
    // (the effects of triggering them are tested above).
    void actionTableResolves()
    {
        // Comparing with an empty list, rather than checking for emptiness, makes a failure print
        // a name that did not resolve.
        QCOMPARE(m_Window->unconnectedActions(), QStringList());
        // Adding or removing a row in the window's action table means changing this number too. It
        // catches a dropped row, which the list of unconnected actions cannot show.
        QCOMPARE(m_Window->connectedActionCount(), 74);
    }

    void quitShortcut() { QCOMPARE(m_Ui->actnQuit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q"))); }

    // A shortcut runs its action only when validation finds it valid; the
    // action is enabled again either way.
    void shortcutsAreValidated_data()
    {
        QTest::addColumn<bool>("invalid");
        QTest::newRow("valid") << false;
        QTest::newRow("invalid") << true;
    }
    // Sends a shortcut event to an action outside the window, so only the filter and the recording
    // validation take part.
    void shortcutsAreValidated()
    {
        QFETCH(bool, invalid);
        CRecordingContextMenu validation;
        validation.m_Invalid = invalid;
        CActionEventFilter filter(&validation, nullptr);
        QAction action(QStringLiteral("Open"), nullptr);
        action.setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
        action.installEventFilter(&filter);
        QSignalSpy triggered(&action, &QAction::triggered);
        // Built by hand and sent straight to the action, so no key press, focus or shortcut map is
        // needed. The filter sees it before the action does.
        QShortcutEvent event(action.shortcut(), 0);
        QCoreApplication::sendEvent(&action, &event);
        QCOMPARE(triggered.count(), invalid ? 0 : 1);
        // In the invalid row checkActions() disabled the action, so finding it enabled here shows
        // that the filter undid it. A disabled action would no longer react to its shortcut, and
        // so would never be validated again.
        QVERIFY(action.isEnabled());
        // Exactly one entry: the action was validated once, not twice, in either row.
        QCOMPARE(validation.m_Checked, QList<QAction *>({ &action }));
    }

    // The tray and notification menus get their actions validated.
    void accessorsValidate()
    {
        QVERIFY(m_Window->contextMenu());
        QAction *syncNow = m_Window->getSyncNowAction();
        // The accessors must return the window's own action objects, not copies, so that a change
        // of state shows wherever the action is used.
        QCOMPARE(syncNow, m_Ui->actnExtrasSyncNow);
        QCOMPARE(m_Window->getSyncAllAction(), m_Ui->actnExtrasSyncAllSpace);
        QCOMPARE(m_Window->getCreateSpaceAction(), m_Ui->actnSpaceCreate);
        QCOMPARE(m_Window->getInviteMembersAction(), m_Ui->actnSpaceInviteMember);
        QCOMPARE(m_Window->getInvitationListAction(), m_Ui->actnShowInvitationList);
        QCOMPARE(m_Window->getPreferencesAction(), m_Ui->actnShowPreferences);
        QCOMPARE(m_Window->getNotificationsAction(), m_Ui->actnShowNotifications);
    }

    // Switching to another application and back, with the application's
    // filter that the start-up installs before the event loop runs; an
    // activation while the pointer is over the notification pop-up leaves
    // the poller in the background.
    void applicationActivation()
    {
        m_Instance.reset(new CSingleInstance(QStringLiteral("Korvalink 3 at work")));
        m_StartUp.reset(new CGuiStartUp);
        QVERIFY(m_StartUp->prepareEventLoop(*m_Instance));
        // The start-up is expected to turn this off. It is turned on again next because it is a
        // setting of the whole test application.
        QVERIFY(!QApplication::quitOnLastWindowClosed());
        QApplication::setQuitOnLastWindowClosed(true);
        CRegServerPollerTask &poller = sRegServer()->pollerTask();
        QEvent deactivate(QEvent::ApplicationDeactivate);
        QEvent activate(QEvent::ApplicationActivate);
        // The events go to qApp directly, as switching applications cannot be forced from a test.
        // Both kinds, the plain activate events and the state change, have to reach the poller.
        QCoreApplication::sendEvent(qApp, &deactivate);
        QVERIFY(poller.isApplicationInactive());
        QCoreApplication::sendEvent(qApp, &activate);
        QVERIFY(!poller.isApplicationInactive());
        QApplicationStateChangeEvent inactive(Qt::ApplicationInactive);
        QCoreApplication::sendEvent(qApp, &inactive);
        QVERIFY(poller.isApplicationInactive());
        m_Window->setPointerOverNotification(true);
        QApplicationStateChangeEvent active(Qt::ApplicationActive);
        // Both kinds of activation are sent while the pointer flag is set, and neither may wake
        // the poller.
        QCoreApplication::sendEvent(qApp, &active);
        QCoreApplication::sendEvent(qApp, &activate);
        QVERIFY(poller.isApplicationInactive());
        m_Window->setPointerOverNotification(false);
        // The same event object as before now has an effect, so the flag alone made the
        // difference.
        QCoreApplication::sendEvent(qApp, &active);
        QVERIFY(!poller.isApplicationInactive());
    }

    // The side bar action and the splitter must agree in both directions: dragging the pane to
    // zero unchecks the action, and triggering the action opens the pane again.
    void sideBarFollowsTheSplitter()
    {
        setStack({ 0 });
        // Gives the splitter real space to divide; the check for a width above 0 depends on it.
        m_Window->resize(900, 600);
        m_Window->show();
        QSplitter *splitter = m_Ui->MainInspectorSplitter;
        m_Ui->actnShowSideBar->setChecked(true);
        splitter->setSizes({ 400, 0 });
        // Emitted by hand because setSizes() does not send this signal; only moving the handle
        // does.
        emit splitter->splitterMoved(400, 1);
        QVERIFY(!m_Ui->actnShowSideBar->isChecked());
        m_Ui->actnShowSideBar->trigger();
        QVERIFY(m_Ui->actnShowSideBar->isChecked());
        QVERIFY(splitter->sizes().at(1) > 0);
        m_Window->hideMainWindow();
    }

    // Columns: the stack before, the call to make, the stack after and the page in front. The call
    // is text, "tab 5" or "close 7", that viewStack() translates.
    void viewStack_data()
    {
        QTest::addColumn<QList<int>>("start");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QList<int>>("stack");
        QTest::addColumn<QString>("page");
        QTest::newRow("no invitations replaces the check") << QList<int>{ 0, 4 } << "tab 5" << QList<int>{ 0, 5 }
                                                           << "noInvitations";
        QTest::newRow("check replaces the invitation list") << QList<int>{ 0, 8 } << "tab 4" << QList<int>{ 0, 4 }
                                                            << "invitationProgress";
        QTest::newRow("closing the invitations") << QList<int>{ 0, 5 } << "close invitations" << QList<int>{ 0 }
                                                 << "mainViews";
        QTest::newRow("a check ends without invitations")
            << QList<int>{ 0, 4 } << "show invitations" << QList<int>{ 0, 5 } << "noInvitations";
        // View 0 is the bottom of the stack and cannot be closed, so something is left to show.
        QTest::newRow("permanent view stays") << QList<int>{ 0 } << "close 0" << QList<int>{ 0 } << "mainViews";
        // Closing view 7 from the middle leaves 10 on top, so the page in front does not change.
        QTest::newRow("close under the top") << QList<int>{ 0, 7, 10 } << "close 7" << QList<int>{ 0, 10 }
                                             << "widgetNoDiskFreeSpace";
        QTest::newRow("close what is not there") << QList<int>{ 0, 6 } << "close 7" << QList<int>{ 0, 6 }
                                                 << "SpaceLimitReached";
        QTest::newRow("members drop every hint page") << QList<int>{ 0, 6, 10 } << "members" << QList<int>{ 1 }
                                                      << "mainViews";
        // Views 0, 1 and 2 share the page mainViews, and choosing 1 or 2 replaces the whole stack.
        // Hint pages, by contrast, are put on top of it.
        QTest::newRow("messages tab") << QList<int>{ 0, 6 } << "tab 2" << QList<int>{ 2 } << "mainViews";
    }
    void viewStack()
    {
        QFETCH(QList<int>, start);
        QFETCH(QString, call);
        QFETCH(QList<int>, stack);
        QFETCH(QString, page);
        setStack(start);
        // "close 7" becomes the words "close" and "7". "close invitations" has to be compared as a
        // whole before the general "close" case: its last word converts to 0, which would ask to
        // close the permanent view.
        const QStringList words = call.split(QLatin1Char(' '));
        if (words.first() == QLatin1String("tab"))
            m_Window->onViewTabChanged(words.last().toInt());
        else if (call == QLatin1String("close invitations"))
            m_Window->onCloseInvitations();
        else if (words.first() == QLatin1String("close"))
            m_Window->closeView(words.last().toInt());
        else if (call == QLatin1String("show invitations"))
            m_Window->showInvitationView();
        else if (call == QLatin1String("members"))
            m_Ui->pubnStatusBarAddressBook->click();
        QCOMPARE(m_Window->viewStack(), stack);
        QCOMPARE(topPage(), page);
    }

    // A hint page already on the stack is neither pushed again nor shown
    // afresh; the invitation list shows its inspector page.
    void hintPagesShowOnce()
    {
        setStack({ 0, 6 });
        // Changes the page behind the window's back. If view 6 were shown again, the page would
        // turn back to SpaceLimitReached.
        m_Ui->stkwWidgetTopViews->setCurrentWidget(m_Ui->mainViews);
        m_Window->onViewTabChanged(6);
        QCOMPARE(m_Window->viewStack(), QList<int>({ 0, 6 }));
        QCOMPARE(topPage(), QStringLiteral("mainViews"));

        // The invitation page stays open while it has entries.
        QSharedPointer<CInvitation> invitation(new CInvitation);
        invitation->setRowID(77);
        sRegServer()->addInvitation(invitation);
        m_Ui->FrameRecover->setInvitations({ 1 });
        setStack({ 0 });
        m_Window->onViewTabChanged(8);
        QCOMPARE(m_Ui->stkwInspector->currentWidget(), m_Ui->pageInvitation);
        // isHidden() tells the widget's own state; isVisible() would also be false whenever the
        // window itself is hidden.
        QVERIFY(!m_Ui->stkwInspector->isHidden());
        QCOMPARE(m_Ui->FrameRecover->mode(), int(CDialogInvitation::M_Invitations));
        m_Window->onViewTabChanged(7);
        // View 7 goes on top of the invitation list and does not replace it, unlike 4, which takes
        // the place of 8 in the table above. The same frame switches to its restore mode.
        QCOMPARE(m_Window->viewStack(), QList<int>({ 0, 8, 7 }));
        QVERIFY(m_Ui->stkwInspector->isHidden());
        QCOMPARE(m_Ui->FrameRecover->mode(), int(CDialogInvitation::M_Restore));
        // Takes the entry out of the shared server object again, so later tests do not see it.
        QVERIFY(sRegServer()->removeInvitation(77));
    }

    void delayedFilesButton()
    {
        // Unchecked in the members view: nothing changes.
        setStack({ 1 });
        // The cache key identifies the icon's contents, so an equal key later means that the icon
        // was not set again.
        const qint64 icon = m_Ui->tBtnSearchFieldSpaces->icon().cacheKey();
        m_Ui->pubnStatusBarDelayedFiles->setVisible(true);
        {
            // Checks the button without telling the window, so that the uncheck below is a real
            // change whose signal arrives while the members view is open.
            const QSignalBlocker blocker(m_Ui->pubnStatusBarDelayedFiles);
            m_Ui->pubnStatusBarDelayedFiles->setChecked(true);
        }
        m_Ui->pubnStatusBarDelayedFiles->setChecked(false);
        QCOMPARE(m_Window->viewStack(), QList<int>({ 1 }));
        QCOMPARE(m_Ui->tBtnSearchFieldSpaces->icon().cacheKey(), icon);

        // Checked anywhere: the Spaces view with the delayed-files filter.
        m_Ui->pubnStatusBarDelayedFiles->setChecked(true);
        QCOMPARE(m_Window->viewStack(), QList<int>({ 0 }));
        QVERIFY(sameIcon(m_Ui->tBtnSearchFieldSpaces->icon(), 214));
        QCOMPARE(sFileModelController()->sortProxy()->filterType(), int(CFileModelItemBase::FT_Delayed));

        // No delayed files left: the button goes and the filter with it.
        m_Window->setDelayedFileCount(0);
        // Setting the count to 0 does the whole clean-up: button unchecked and hidden, icon and
        // filter back to normal.
        QVERIFY(!m_Ui->pubnStatusBarDelayedFiles->isChecked());
        QVERIFY(m_Ui->pubnStatusBarDelayedFiles->isHidden());
        QVERIFY(sameIcon(m_Ui->tBtnSearchFieldSpaces->icon(), 202));
        QCOMPARE(sFileModelController()->sortProxy()->filterType(), int(CFileModelItemBase::FT_All));
        m_Window->setDelayedFileCount(3);
        QVERIFY(!m_Ui->pubnStatusBarDelayedFiles->isHidden());
        QCOMPARE(m_Ui->pubnStatusBarDelayedFiles->toolTip(), QStringLiteral("3 delayed files"));
    }

    // A report for a Space gone by now still shows the quotas; a known one
    // lists the Spaces of its server once, sorted.
    void spaceLimitPage_data()
    {
        QTest::addColumn<bool>("known");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("unknown Space") << false << QStringList();
        QTest::newRow("known Space") << true << QStringList({ "Team" });
    }
    void spaceLimitPage()
    {
        QFETCH(bool, known);
        QFETCH(QStringList, names);
        // An id that the test does not insert, for a Space that can no longer be found.
        quint32 spaceID = 9999;
        if (known) {
            spaceID = m_World.insertSpace();
            CMemberFixture::loadSpaces();
        }
        setStack({ 0 });
        m_Window->showSpaceLimitReached(spaceID, 4000, 1000, 2048, 1024);
        // The repeated report must neither push view 6 again nor list the Spaces twice.
        m_Window->showSpaceLimitReached(spaceID, 4000, 1000, 2048, 1024);
        QCOMPARE(m_Window->viewStack(), QList<int>({ 0, 6 }));
        QStringList listed;
        for (int row = 0; row < m_Ui->lstwSpaceLimitSpaces->count(); ++row)
            listed << m_Ui->lstwSpaceLimitSpaces->item(row)->text();
        QCOMPARE(listed, names);
        QCOMPARE(m_Ui->lblSpaceSizeInfo->text(), QStringLiteral("<b>%1</b>").arg(CGuiHelper::sizeToString(2048, 2)));
        QCOMPARE(m_Ui->lblTrafficLimitInfo->text(),
                 QStringLiteral("<b>%1</b>").arg(CGuiHelper::sizeToString(4000, 2)));
        // The bars count in thousandths of the limit: 1024 of 2048 gives 500, and 1000 of 4000
        // gives 250. The labels above show the limits, 2048 and 4000.
        QCOMPARE(m_Ui->prgBarSpaceLimit2->value(), 500);
        QCOMPARE(m_Ui->prgBarTrafficLimit2->value(), 250);
    }

    void invitationCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<int>("icon");
        QTest::newRow("two") << 2 << "2 New Invitation(s)" << 258;
        QTest::newRow("none") << 0 << "Check and List Invitations" << 257;
    }
    void invitationCount()
    {
        QFETCH(int, count);
        QFETCH(QString, tip);
        QFETCH(int, icon);
        m_Window->setNewInvitationCount(count);
        QCOMPARE(m_Ui->actnShowInvitationList->toolTip(), tip);
        // The icon changes with the tool tip: 258 while there are new invitations, 257 at none.
        QVERIFY(sameIcon(m_Ui->actnShowInvitationList->icon(), icon));
    }

    void diskSpaceWarningPushedOnce()
    {
        // Reports 150 MiB free of 500 GiB, which is low enough for a warning. The cast comes
        // before the shift because 500 << 30 does not fit into an int.
        sDiskFreeSpaceCheck()->setVolumeReader([](CFSVolumeInfo &, qint64 *capacity, qint64 *available) {
            *capacity = qint64(500) << 30;
            *available = qint64(150) << 20;
            return true;
        });
        bool hasWarnings = false;
        sDiskFreeSpaceCheck()->check(&hasWarnings);
        QVERIFY(hasWarnings);
        // Set after check(), so the count of pushed pages starts from a known stack whatever the
        // check itself set off.
        setStack({ 0 });
        m_Window->onDiskFreeSpaceWarningsChanged();
        m_Window->onDiskFreeSpaceWarningsChanged();
        QCOMPARE(m_Window->viewStack(), QList<int>({ 0, 10 }));
        QCOMPARE(topPage(), QStringLiteral("widgetNoDiskFreeSpace"));
        // Now 400 GiB are free. The warning ends with the next check(), and the page leaves the
        // stack when the window is told. This reader stays in place for the tests that follow.
        sDiskFreeSpaceCheck()->setVolumeReader([](CFSVolumeInfo &, qint64 *capacity, qint64 *available) {
            *capacity = qint64(500) << 30;
            *available = qint64(400) << 30;
            return true;
        });
        sDiskFreeSpaceCheck()->check(&hasWarnings);
        QVERIFY(!hasWarnings);
        m_Window->onDiskFreeSpaceWarningsChanged();
        QCOMPARE(m_Window->viewStack(), QList<int>({ 0 }));
    }

    // "Check for Remote Changes" holds its busy display until 3000 ms after
    // the core's end of the check.
    void checkForRemoteChanges()
    {
        // The counter belongs to the shared fixture, so the test compares with the value before
        // instead of an absolute number.
        const int calls = m_World.m_RegServer.m_SyncNowCalls;
        QAction *syncNow = m_Ui->actnExtrasSyncNow;
        syncNow->setEnabled(true);
        syncNow->trigger();
        QVERIFY(!syncNow->isEnabled());
        QVERIFY(m_Window->isSyncRequested());
        QCOMPARE(m_World.m_RegServer.m_SyncNowCalls.load(), calls + 1);
        QVERIFY(!m_Ui->lblSyncStatus->isHidden());
        QVERIFY(m_Ui->lblSyncStatus->toolTip().contains(QStringLiteral("Checking for remote changes")));
        QVERIFY(m_Ui->lblSyncStatus->toolTip().contains(QStringLiteral("All Spaces")));
        // The busy image turns evenly, one turn in 2.7 s.
        QTimeLine *turning = m_Window->busyImage()->timeLine();
        QCOMPARE(turning->state(), QTimeLine::Running);
        QCOMPARE(turning->duration(), 2700);
        QCOMPARE(turning->easingCurve().type(), QEasingCurve::Linear);

        // The end arrives from a task thread through the hub.
        QThread *worker = QThread::create([] { emit sSwitchBoard()->doSyncNowDone(); });
        worker->start();
        QVERIFY(worker->wait(5000));
        delete worker;
        // The action comes back only after the 3000 ms hold, hence a limit well above it.
        QTRY_VERIFY_WITH_TIMEOUT(syncNow->isEnabled(), 15000);
        QVERIFY(!m_Window->isSyncRequested());
        QTRY_VERIFY_WITH_TIMEOUT(m_Ui->lblSyncStatus->isHidden(), 5000);
    }

    void refusingOfflineQuestionLeavesSyncEnabled()
    {
        setOnline(false);
        const int calls = m_World.m_RegServer.m_SyncNowCalls;
        CModalAnswers answers;
        // The answer to the offline question. It has to be queued before the trigger, which
        // returns only when the question is closed.
        answers.m_Buttons << QMessageBox::Cancel;
        m_Ui->actnExtrasSyncNow->setEnabled(true);
        m_Ui->actnExtrasSyncNow->trigger();
        QCOMPARE(answers.m_Titles, QStringList({ "Korvalink Offline" }));
        QVERIFY(m_Ui->actnExtrasSyncNow->isEnabled());
        QVERIFY(!m_Window->isSyncRequested());
        QCOMPARE(m_World.m_RegServer.m_SyncNowCalls.load(), calls);
        // Refusing leaves the user's setting alone; init() puts it back to online for the next
        // test.
        QCOMPARE(sSettings()->getInt(SettingID::Online), qint64(0));
    }

    void synchronisationOffAndOn()
    {
        const int calls = m_World.m_RegServer.m_SyncNowCalls;
        m_Ui->actnExtrasSyncAllSpace->trigger();
        QVERIFY(!m_Ui->actnExtrasSyncNow->isEnabled());
        // The text names what the next trigger will do, not the present state: with
        // synchronisation off it reads "Synchronization On".
        QCOMPARE(m_Ui->actnExtrasSyncAllSpace->text(), QStringLiteral("Synchronization On"));
        QCOMPARE(sNetworkState()->getSyncState(), CNetworkState::eSyncOffline);
        QCOMPARE(m_World.m_RegServer.m_SyncNowCalls.load(), calls);
        m_Ui->actnExtrasSyncAllSpace->trigger();
        QVERIFY(m_Ui->actnExtrasSyncNow->isEnabled());
        QCOMPARE(m_Ui->actnExtrasSyncAllSpace->text(), QStringLiteral("Synchronization Off"));
        QCOMPARE(sNetworkState()->getSyncState(), CNetworkState::eSyncOnline);
        // Only turning it on asks for a check at once; turning it off left the counter unchanged.
        QCOMPARE(m_World.m_RegServer.m_SyncNowCalls.load(), calls + 1);
    }

    void statusIcon_data()
    {
        QTest::addColumn<int>("server");
        QTest::addColumn<int>("sync");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<int>("icon");
        QTest::newRow("on") << 1 << 1 << "Synchronization On" << 111;
        QTest::newRow("server gone") << 0 << 1 << "RegServer not reachable" << 110;
        QTest::newRow("off") << 1 << 0 << "Synchronization Off" << 109;
        // With synchronisation off the server's state does not matter: both rows expect the same
        // tip and icon 109.
        QTest::newRow("off, server gone") << 0 << 0 << "Synchronization Off" << 109;
    }
    void statusIcon()
    {
        QFETCH(int, server);
        QFETCH(int, sync);
        QFETCH(QString, tip);
        QFETCH(int, icon);
        m_Window->setStatusIcon(server, sync);
        QCOMPARE(m_Ui->lblStatus->toolTip(), tip);
        QCOMPARE(m_Ui->lblStatus->pixmap().toImage(), sAppIcons()->getPixmap(icon).toImage());
    }

    // Each step: the upload count, then what the bar shows ("value/max
    // format", or "idle").
    void transferIndicator_data()
    {
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<QStringList>("shown");
        // The maximum stays at the peak and the value is what is done: after 5, a count of 3 gives
        // 5 - 3 = 2, shown as 2/5. A count of 0 disables the bar.
        QTest::newRow("down to idle") << QList<int>{ 5, 3, 0 } << QStringList{ "0/5 %v/%m", "2/5 %v/%m", "idle" };
        // A count above the maximum starts the bar afresh: 4 after 2 gives 0/4, not a negative
        // value.
        QTest::newRow("growing") << QList<int>{ 2, 4 } << QStringList{ "0/2 %v/%m", "0/4 %v/%m" };
        // For large counts the format itself changes and no longer contains %v.
        QTest::newRow("large") << QList<int>{ 100000 } << QStringList{ "0/100000 x/%m" };
    }
    void transferIndicator()
    {
        QFETCH(QList<int>, counts);
        QFETCH(QStringList, shown);
        // Starts each row from zero transfers, so the maximum of the row before does not carry
        // over.
        m_Window->onHistoryEventCountChanged(0, 0, true);
        QProgressBar *bar = m_Ui->prgBarUpload;
        for (int i = 0; i < counts.size(); ++i) {
            m_Window->onHistoryEventCountChanged(counts.at(i), 0);
            // The bar's format is put in last and unexpanded, so the %v and %m in it appear in the
            // text as they are.
            const QString state = bar->isEnabled() ? QStringLiteral("%1/%2 %3").arg(bar->value()).arg(bar->maximum()).arg(bar->format())
                                                   : QStringLiteral("idle");
            QCOMPARE(state, shown.at(i));
        }
        if (shown.last() == QLatin1String("idle"))
            QCOMPARE(m_Ui->lblUploadIcon->toolTip(), QStringLiteral("No Uploads in Progress"));
    }

    // A pair of counts equal to the last one must not touch the widgets. A marker text in the tool
    // tip shows whether they were written.
    void repeatedCountChangesNothing()
    {
        m_Window->onHistoryEventCountChanged(0, 0, true);
        // The first report comes through the hub and the repeat by direct call, so both ways must
        // share the same remembered counts.
        emit sSwitchBoard()->doHistoryEventCountChanged(0, 3);
        QCOMPARE(m_Ui->lblDownloadIcon->toolTip(), QStringLiteral("3 Download(s) in Progress"));
        m_Ui->lblDownloadIcon->setToolTip(QStringLiteral("mine"));
        m_Window->onHistoryEventCountChanged(0, 3);
        QCOMPARE(m_Ui->lblDownloadIcon->toolTip(), QStringLiteral("mine"));
        // Back to no transfers, so the 3 downloads do not stay behind in the shared window.
        m_Window->onHistoryEventCountChanged(0, 0, true);
    }

    void dataVolumeFullBackground()
    {
        CTreeViewFiles *tree = m_Ui->treeViewFiles;
        sAppDataManager()->setDataVolumeFull();
        m_Window->onAppDataErrorsChanged();
        // The background is a set of flags, so only this bit is tested; others may be set as well.
        QVERIFY(tree->background() & CTreeViewFiles::BG_NoDiskFreeSpace);
        // The same state is also kept as a property in text form, which has to follow the flag.
        QCOMPARE(tree->property("backgroundState").toString(), QStringLiteral("no_disk_free_space"));
        sAppDataManager()->clearDataVolumeFull();
        m_Window->onAppDataErrorsChanged();
        QVERIFY(!(tree->background() & CTreeViewFiles::BG_NoDiskFreeSpace));
    }

    // The title is the product name and the user's name. It has to change on the profile signal
    // alone, with no call to the window.
    void windowTitleFollowsTheProfile()
    {
        QCOMPARE(m_Window->windowTitle(), QStringLiteral("Korvalink 3 - alice"));
        m_World.m_RegServer.m_UserName = QStringLiteral("Alice Smith");
        emit sSwitchBoard()->doProfileChanged();
        QCOMPARE(m_Window->windowTitle(), QStringLiteral("Korvalink 3 - Alice Smith"));
        // Gives the shared fixture its usual name back.
        m_World.m_RegServer.m_UserName = QStringLiteral("alice");
    }
};

// The moc output is included below because the class with Q_OBJECT is defined in this source file
// and not in a header; it has to come after the class.
ZQ_GUI_TEST_MAIN(CMainWindowAtWorkTest)
#include "CMainWindowAtWorkTest.moc"
