/*
 * Drives the main controller over a fixture database with scripted dialog answers, and checks what
 * each operation asks, the phase the Spaces end in and the notifications raised. A test queues its
 * answers in m_DialogAnswers or CModalAnswers before it calls the controller; answerDialog then
 * plays the user and records each deletion dialog in m_Runs. Controller, settings and database are
 * shared by the whole run, so init resets answers, counters, online setting and login state before
 * each test. Tests that need Spaces insert the rows first and call loadSpaces afterwards. Qt Test
 * runs the slots in the order they are declared, which the last test depends on.
 */
#include <QTimer>
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QThread>
#include <QtTest>

#include "../core/CMemberTestSupport.h"
#include "../gui/CModalAnswers.h"
#include "../support/CGuiTest.h"
#include "app/CGuiStartUp.h"
#include "app/CMainController.h"
#include "app/GuiGlobal.h"
#include "core/CNetworkState.h"
#include "core/CTaskManager.h"
#include "gui/dialogs/CAdminPanel.h"
#include "gui/CAnimatedTray.h"
#include "gui/CController.h"
#include "gui/CDialogDeleteSpace.h"
#include "gui/dialogs/CDialogLogin.h"
#include "gui/CDialogUpdate.h"
#include "gui/CMainFormBase.h"
#include "kernel/CSettings.h"

// Qt Test keeps data columns as QVariant, so the element type of a column must be known to the
// meta-type system; checkSpaceOnline_data uses this list for its buttons.
Q_DECLARE_METATYPE(QList<QMessageBox::StandardButton>)

// What one run of the Space deletion dialog showed, and how it was left.
struct CDeleteDialogRun
{
    QString title;
    QString text;
    // Rows of the Space list. Stays empty when the dialog hides the list, as
    // archiveAsLastAdministrator expects for a single Space.
    QStringList names;
    // Whether the box was offered, not whether it was checked.
    bool folderBox = false;
    bool serverBoxShown = false;
    // Kept apart from serverBoxShown, because the box can be shown and still be disabled, as in
    // deleteSplitsByRight.
    bool serverBoxEnabled = false;
};

// The main controller created through its accessor over a fixture database:
// its wiring, the re-login and the quit path, and the Space operations with
// their confirmations answered through the modal seam.
class CMainControllerTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;
    CMainController *m_Controller = nullptr;
    // One entry for each deletion dialog, in the order they appeared. Login dialogs are counted in
    // m_LoginDialogs instead.
    QList<CDeleteDialogRun> m_Runs;
    // Answers of the deletion dialogs in turn: whether to accept, and which
    // boxes to check (1 folder, 2 server).
    QList<QPair<bool, int>> m_DialogAnswers;
    int m_LoginDialogs = 0;
    // Runs while the login dialog is being answered, so a test can change the login state or send
    // another report before the controller gets the dialog's result.
    std::function<void()> m_DuringLogin;
    int m_LoginAnswer = QDialog::Accepted;

    // Plays the user for one modal dialog and returns its result code. A login dialog is counted,
    // runs the hook and returns m_LoginAnswer. A deletion dialog is recorded and then answered
    // from the queue. Another kind of dialog is rejected and leaves no record.
    int answerDialog(QDialog &dialog)
    {
        if (qobject_cast<CDialogLogin *>(&dialog)) {
            ++m_LoginDialogs;
            if (m_DuringLogin)
                m_DuringLogin();
            return m_LoginAnswer;
        }
        auto *remove = qobject_cast<CDialogDeleteSpace *>(&dialog);
        if (!remove)
            return QDialog::Rejected;
        CDeleteDialogRun run;
        run.title = remove->windowTitle();
        run.text = remove->ui.lblTextDeleteSpace->text();
        // isHidden tells whether the list itself was hidden; isVisible would also be false
        // whenever the dialog around it is not on screen.
        if (!remove->ui.liWtSpaces->isHidden())
            for (int row = 0; row < remove->ui.liWtSpaces->count(); ++row)
                run.names << remove->ui.liWtSpaces->item(row)->text();
        run.folderBox = !remove->ui.chkBoxDeleteSpaceObservation->isHidden();
        run.serverBoxShown = !remove->ui.chkBoxDeleteSpaceFromServer->isHidden();
        run.serverBoxEnabled = remove->ui.chkBoxDeleteSpaceFromServer->isEnabled();
        // Recorded before the answer changes the boxes, so the run holds the state the controller
        // had set up.
        m_Runs << run;
        // With the queue empty the dialog is cancelled with both boxes clear; deleteSplitsByRight
        // relies on this.
        const QPair<bool, int> answer = m_DialogAnswers.isEmpty() ? qMakePair(false, 0) : m_DialogAnswers.takeFirst();
        // The number is a bit mask: 3 checks both boxes, 2 the server box alone. Both boxes are
        // set each time, so no default of the dialog survives into the result.
        remove->ui.chkBoxDeleteSpaceObservation->setChecked(answer.second & 1);
        remove->ui.chkBoxDeleteSpaceFromServer->setChecked(answer.second & 2);
        return answer.first ? QDialog::Accepted : QDialog::Rejected;
    }

    // Takes the ID of a loaded Space, as the pointer is used directly.
    static int phase(quint32 spaceID) { return CMemberFixture::space(spaceID)->getPhase(); }
    static void setOnline(bool online) { sSettings()->setSetting(SettingID::Online, online); }
    static bool transferEnabled(quint32 spaceID)
    {
        // Starts as false, so a lookup that leaves the value untouched reads as transfer switched
        // off.
        bool enabled = false;
        sSpaceManager()->isTransferEnabled(spaceID, enabled);
        return enabled;
    }
    // A Space where another member is administrator too.
    quint32 sharedSpace(quint32 rights = 0x7FF)
    {
        const quint32 id = m_World.insertSpace(CSpace::P_ACTIVE, rights);
        // Bob holds 0x7FF whatever rights the Space was given, so the local user is not the last
        // administrator and deleteLocallyLeavesInDeleteMode can expect no warning box.
        CMemberFixture::member(id, CMemberFixture::address(QStringLiteral("bob")), 0, 0x7FF);
        return id;
    }
    // The shown name is the last component of the Space folder.
    static void rename(quint32 spaceID, const QString &name)
    {
        // Changes the row only, so it is called before loadSpaces. The name becomes part of the
        // SQL text and must not contain a single quote.
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET SpaceRoot = '/data/%1' WHERE ID = %2").arg(name).arg(spaceID));
    }

private slots:
    void initTestCase()
    {
        m_World.m_WithRootRows = true;
        QVERIFY(m_World.setUp());
        // A constant answer keeps the results independent of the network of the machine that runs
        // the tests.
        sNetworkState()->setOnlineProbe([] { return true; });
        // The first call of the accessor creates the controller, so it comes after the database
        // has been set up.
        m_Controller = sMainController();
    }
    void cleanupTestCase()
    {
        m_World.tearDown();
        sTaskManager()->stop();
    }
    // Called by Qt Test before each test and before each row of a data-driven one.
    void init()
    {
        setOnline(true);
        m_World.m_RegServer.m_LoginState = ICoreRegServer::LS_LoggedIn;
        m_Runs.clear();
        m_DialogAnswers.clear();
        m_LoginDialogs = 0;
        m_DuringLogin = nullptr;
        m_LoginAnswer = QDialog::Accepted;
        // Taking the list discards what the previous test left behind; the tests compare the
        // complete list of notifications, so a leftover would fail them.
        m_World.takeNotificationTypes();
    }

    void initCreatesTrayAndSpacesView()
    {
        QVERIFY(m_Controller->getTray());
        QCOMPARE(sMainFormBase()->viewStack(), QList<int>({ 0 }));
        QVERIFY(m_Controller->getUpdateDialog());
        // As a child of the main form the dialog is deleted along with it by Qt.
        QCOMPARE(m_Controller->getUpdateDialog()->parent(), sMainFormBase());
    }

    // Crash dumps found at start: the controller's question comes once the
    // event loop runs, not during the start-up; No sends nothing.
    void crashReportsHandedOff()
    {
        CModalAnswers answers;
        answers.m_Buttons << QMessageBox::No;
        // Without dumps nothing is handed over, so the single title expected below belongs to the
        // second call.
        QVERIFY(!CGuiStartUp::handOffCrashReports(false, m_Controller));
        QVERIFY(CGuiStartUp::handOffCrashReports(true, m_Controller));
        // The event loop has not run since the hand-over; a question asked directly would already
        // have left its title here.
        QVERIFY(answers.m_Titles.isEmpty());
        // QTRY_COMPARE processes events while it waits, which gives the postponed question its
        // turn.
        QTRY_COMPARE(answers.m_Titles, QStringList({ "Crash Report Found" }));
    }

    // The registration server repeats its report while the dialog is open:
    // one dialog; a disabled user keeps the program running.
    void reloginOnce_data()
    {
        QTest::addColumn<int>("stateAfter");
        QTest::newRow("logged in") << int(ICoreRegServer::LS_LoggedIn);
        QTest::newRow("user disabled") << int(ICoreRegServer::LS_UserDisabled);
    }
    void reloginOnce()
    {
        QFETCH(int, stateAfter);
        CModalAnswers answers([this](QDialog &dialog) { return answerDialog(dialog); });
        // The repeated report arrives while the first login dialog is still being answered. The
        // state is changed after it, and so is in place when the dialog returns.
        m_DuringLogin = [&] {
            emit sSwitchBoard()->doRegistrationStatusChanged();
            m_World.m_RegServer.m_LoginState = stateAfter;
        };
        // The report comes from a worker thread, but widgets may only be used in the main thread,
        // so the dialog has to be opened from there.
        QThread *worker = QThread::create([] { emit sSwitchBoard()->doRegistrationStatusChanged(); });
        worker->start();
        // The thread must have finished before it is deleted; destroying a running QThread aborts
        // the program.
        QVERIFY(worker->wait(5000));
        delete worker;
        QTRY_COMPARE(m_LoginDialogs, 1);
        // One more round of events lets a second login dialog appear if one was still pending;
        // without it a late duplicate would go unnoticed.
        QCoreApplication::processEvents();
        QCOMPARE(m_LoginDialogs, 1);
        // The visible tray shows that the program did not start to quit, in contrast to
        // cancelledLoginQuits.
        QVERIFY(m_Controller->getTray()->trayIcon()->isVisible());
    }

    // One panel, run modally each time it is asked for.
    void adminPanelShownAgainRefreshed()
    {
        int shown = 0;
        QTimer closer;
        // The panel blocks its caller in a modal loop, so it has to be closed from a timer running
        // inside that loop. The timer may also fire before a panel exists, hence the null check.
        // Rejecting hides the panel, so each showing is counted once.
        connect(&closer, &QTimer::timeout, [this, &shown] {
            CAdminPanel *panel = m_Controller->adminPanel();
            if (panel && panel->isVisible()) {
                ++shown;
                panel->reject();
            }
        });
        closer.start(10);
        // Invoked by name from the controller's own thread, the slot runs directly, and the call
        // returns after the panel has been closed.
        QMetaObject::invokeMethod(m_Controller, "onAdminPanelShow");
        CAdminPanel *panel = m_Controller->adminPanel();
        QVERIFY(panel);
        QMetaObject::invokeMethod(m_Controller, "onAdminPanelShow");
        QCOMPARE(m_Controller->adminPanel(), panel);
        QCOMPARE(shown, 2);
    }

    void emptyNotificationCentreShowsNothing()
    {
        m_Controller->onShowNotifications();
        // The window object exists even with nothing to show, so its visibility is what counts.
        QVERIFY(!m_Controller->getTray()->notificationWindow()->isVisible());
    }

    // Columns: client online, Space transfer on, login state, the answers,
    // then the result, the boxes asked, and the states after.
    void checkSpaceOnline_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("transfer");
        QTest::addColumn<int>("login");
        QTest::addColumn<QList<QMessageBox::StandardButton>>("buttons");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<bool>("onlineAfter");
        QTest::addColumn<bool>("transferAfter");
        using B = QList<QMessageBox::StandardButton>;
        // With client and Space both online the operation passes without a question.
        QTest::newRow("all online") << true << true << 4 << B() << true << QStringList() << true << true;
        // Cancel refuses the operation and leaves the client offline; the transfer setting of the
        // Space is untouched.
        QTest::newRow("offline, cancelled") << false << true << 4 << B{ QMessageBox::Cancel } << false
                                            << QStringList{ "Korvalink Offline" } << false << true;
        // Yes switches the client online and lets the operation continue. The Space already has
        // transfer on, so one box is enough.
        QTest::newRow("offline, switched on") << false << true << 4 << B{ QMessageBox::Yes } << true
                                              << QStringList{ "Korvalink Offline" } << true << true;
        QTest::newRow("Space offline, switched on") << true << false << 4 << B{ QMessageBox::Yes } << true
                                                    << QStringList{ "Space Offline" } << true << true;
        QTest::newRow("Space offline, cancelled") << true << false << 4 << B{ QMessageBox::Cancel } << false
                                                  << QStringList{ "Space Offline" } << true << false;
        // Login state 3 is refused without a question, although client and Space are both offline,
        // and neither is switched on.
        QTest::newRow("user disabled") << false << false << 3 << B() << false << QStringList() << false << false;
    }
    void checkSpaceOnline()
    {
        QFETCH(bool, online);
        QFETCH(bool, transfer);
        QFETCH(int, login);
        QFETCH(QList<QMessageBox::StandardButton>, buttons);
        QFETCH(bool, result);
        QFETCH(QStringList, titles);
        QFETCH(bool, onlineAfter);
        QFETCH(bool, transferAfter);
        const quint32 id = m_World.insertSpace();
        CMemberFixture::loadSpaces();
        // Set after loading, because the setting goes through the Space manager.
        sSpaceManager()->setTransferEnabled(transfer, id);
        setOnline(online);
        m_World.m_RegServer.m_LoginState = login;
        CModalAnswers answers;
        answers.m_Buttons = buttons;
        QCOMPARE(m_Controller->checkSpaceOnline(id), result);
        QCOMPARE(answers.m_Titles, titles);
        // Read back from the settings to see whether the controller itself switched the client
        // online.
        QCOMPARE(sSettings()->getInt(SettingID::Online) != 0, onlineAfter);
        QCOMPARE(transferEnabled(id), transferAfter);
    }

    void checkSpaceOnlineOtherStates()
    {
        CAssertSpy spy;
        // An unknown Space does not hold the operation up.
        QVERIFY(m_Controller->checkSpaceOnline(9999));
        // Another login state but 3 and 4 runs the re-login and refuses.
        CModalAnswers answers([this](QDialog &dialog) { return answerDialog(dialog); });
        m_World.m_RegServer.m_LoginState = ICoreRegServer::LS_PasswordWrong;
        // The login succeeds while the dialog is open, so the refusal below is not caused by a
        // failed login; the caller has to ask again.
        m_DuringLogin = [this] { m_World.m_RegServer.m_LoginState = ICoreRegServer::LS_LoggedIn; };
        QVERIFY(!m_Controller->checkSpaceOnline(0));
        QCOMPARE(m_LoginDialogs, 1);
    }

    void archiveAsLastAdministrator()
    {
        // The Space has no second administrator here, which adds a warning after the archive
        // dialog. Both must be confirmed.
        const quint32 id = m_World.insertSpace();
        // A tag in the name shows where it is treated as markup: title and dialog text keep it as
        // typed, the rich-text warning has to escape it.
        rename(id, QStringLiteral("<b>Plans"));
        CMemberFixture::loadSpaces();
        CModalAnswers answers([this](QDialog &dialog) { return answerDialog(dialog); });
        m_DialogAnswers << qMakePair(true, 0);
        answers.m_Buttons << QMessageBox::Ok;
        m_Controller->archiveSpaces({ id });
        QCOMPARE(m_Runs.size(), 1);
        QCOMPARE(m_Runs.first().title, QStringLiteral("Archive Space <b>Plans"));
        QCOMPARE(m_Runs.first().text, QStringLiteral("Archive Space '<b>Plans'?"));
        QVERIFY(m_Runs.first().names.isEmpty());
        QVERIFY(m_Runs.first().folderBox);
        QCOMPARE(answers.m_Titles, QStringList({ "Warning" }));
        // Rich text, so the warning's own markup renders; the name escaped once.
        QCOMPARE(answers.m_Formats, QList<Qt::TextFormat>({ Qt::RichText }));
        QVERIFY(answers.m_Texts.first().startsWith(QStringLiteral("<b>You are the last Administrator")));
        // Escaped once, <b> becomes &lt;b&gt;. Escaped twice it would be &amp;lt;b&amp;gt; and the
        // search would fail.
        QVERIFY(answers.m_Texts.first().contains(QStringLiteral("Space '&lt;b&gt;Plans'")));
        // Archiving ends in the ARC variant of the leaving phase; leaving through a deletion ends
        // in P_USER_LEAVING_DEL.
        QCOMPARE(phase(id), int(CSpace::P_USER_LEAVING_ARC));
        QCOMPARE(m_World.takeNotificationTypes(), QList<int>({ CNotificationEvent::NET_SelfLeft }));
    }

    void archiveRefusedLeavesSpaces()
    {
        const quint32 id = m_World.insertSpace();
        CMemberFixture::loadSpaces();
        CModalAnswers answers([this](QDialog &dialog) { return answerDialog(dialog); });
        m_DialogAnswers << qMakePair(true, 0);
        // The first dialog is accepted and only the warning is cancelled, so the phase must not
        // change before both have been confirmed.
        answers.m_Buttons << QMessageBox::Cancel;
        m_Controller->archiveSpaces({ id });
        QCOMPARE(phase(id), int(CSpace::P_ACTIVE));
    }

    void removeWithWarning()
    {
        // Shared Spaces rule out the last-administrator warning, so the one box seen here must be
        // about removing without leaving.
        const quint32 first = sharedSpace();
        const quint32 second = sharedSpace();
        CMemberFixture::loadSpaces();
        CModalAnswers answers([this](QDialog &dialog) { return answerDialog(dialog); });
        m_DialogAnswers << qMakePair(true, 1);
        answers.m_Buttons << QMessageBox::Ok;
        m_Controller->removeSpacesWithoutLeaving({ first, second }, true);
        QCOMPARE(m_Runs.size(), 1);
        QCOMPARE(m_Runs.first().title, QStringLiteral("Remove Spaces"));
        // Two Spaces share a single dialog, which lists their names and uses the plural title.
        QCOMPARE(m_Runs.first().names.size(), 2);
        QCOMPARE(answers.m_Titles, QStringList({ "Warning" }));
        QVERIFY(answers.m_Texts.first().contains(QStringLiteral("without leaving")));
        QCOMPARE(answers.m_Formats, QList<Qt::TextFormat>({ Qt::RichText }));
        // Only the departure from the active phase is checked, not which phase follows.
        QVERIFY(phase(first) != CSpace::P_ACTIVE);
        QVERIFY(phase(second) != CSpace::P_ACTIVE);
    }

    // The Spaces without the right to delete on the server come first, with
    // the server box disabled.
    void deleteSplitsByRight()
    {
        const quint32 admin = sharedSpace(0x7FF);
        const quint32 writer = sharedSpace(0x541);
        CMemberFixture::loadSpaces();
        CModalAnswers answers([this](QDialog &dialog) { return answerDialog(dialog); });
        // The administrator's Space is passed first, yet its dialog is expected second, so the
        // order comes from the rights and not from the list.
        m_Controller->deleteSpaces({ admin, writer });
        // No answer is queued, so the first dialog is cancelled, and the second still appears:
        // each group is confirmed on its own.
        QCOMPARE(m_Runs.size(), 2);
        QVERIFY(m_Runs.at(0).serverBoxShown);
        QVERIFY(!m_Runs.at(0).serverBoxEnabled);
        QVERIFY(m_Runs.at(1).serverBoxEnabled);
        // Both Spaces carry the fixture's name Team; the server box tells the two dialogs apart.
        QCOMPARE(m_Runs.at(0).title, QStringLiteral("Delete Space Team"));
        QCOMPARE(phase(admin), int(CSpace::P_ACTIVE));
        QCOMPARE(phase(writer), int(CSpace::P_ACTIVE));
    }

    void deleteOnServer_data()
    {
        QTest::addColumn<int>("boxes");
        QTest::addColumn<int>("expected");
        QTest::newRow("server") << 2 << int(CSpace::P_DELETE_SERVER);
        // 3 is 1 | 2, both boxes checked, which selects the phase that also covers the folder.
        QTest::newRow("server and folder") << 3 << int(CSpace::P_DELETE_SERVER_DELINFS);
    }
    void deleteOnServer()
    {
        QFETCH(int, boxes);
        QFETCH(int, expected);
        const quint32 id = m_World.insertSpace();
        // A Space already in this phase travels along in the list. It must keep its phase and add
        // no second notification.
        const quint32 gone = m_World.insertSpace(CSpace::P_SERVER_GONE);
        CMemberFixture::loadSpaces();
        CModalAnswers answers([this](QDialog &dialog) { return answerDialog(dialog); });
        m_DialogAnswers << qMakePair(true, boxes);
        m_Controller->localUserDeletesSpace({ id, gone }, true);
        QCOMPARE(phase(id), expected);
        QCOMPARE(phase(gone), int(CSpace::P_SERVER_GONE));
        // The same kind of Space brings the last-administrator warning when it is archived;
        // deleting it on the server does not.
        QVERIFY(answers.m_Titles.isEmpty());
        QCOMPARE(m_World.takeNotificationTypes(), QList<int>({ CNotificationEvent::NET_SpaceScheduledForDelete }));
    }

    // A phase that cannot be written stops the Spaces after it.
    void failedPhaseStopsTheRest()
    {
        const quint32 first = m_World.insertSpace();
        const quint32 second = m_World.insertSpace();
        CMemberFixture::loadSpaces();
        CModalAnswers answers([this](QDialog &dialog) { return answerDialog(dialog); });
        m_DialogAnswers << qMakePair(true, 2);
        // The fault is matched against the statement text, so this fragment has to stay in step
        // with the SQL that writes the phase.
        CDBConnection::current()->faultInjection().failExecution(QStringLiteral("SET Phase = ?, PhaseChangeTime"));
        m_Controller->localUserDeletesSpace({ first, second }, true);
        // Cleared before the checks, so that statements of later tests are not hit.
        CDBConnection::current()->faultInjection().clear();
        QCOMPARE(phase(first), int(CSpace::P_ACTIVE));
        QCOMPARE(phase(second), int(CSpace::P_ACTIVE));
        // Nothing was scheduled, so the user must not be told that a deletion is coming.
        QVERIFY(m_World.takeNotificationTypes().isEmpty());
    }

    void deleteLocallyLeavesInDeleteMode()
    {
        const quint32 id = sharedSpace();
        CMemberFixture::loadSpaces();
        CModalAnswers answers([this](QDialog &dialog) { return answerDialog(dialog); });
        // With the server box left clear the deletion is local, and the user leaves the Space
        // instead.
        m_DialogAnswers << qMakePair(true, 0);
        m_Controller->localUserDeletesSpace({ id }, true);
        QVERIFY(answers.m_Titles.isEmpty());
        QCOMPARE(phase(id), int(CSpace::P_USER_LEAVING_DEL));
    }

    void vanishedSpaceCancelsAll()
    {
        const quint32 id = m_World.insertSpace();
        CMemberFixture::loadSpaces();
        CModalAnswers answers([this](QDialog &dialog) { return answerDialog(dialog); });
        CAssertSpy spy;
        // The valid Space comes first, so the unknown ID must be noticed before a dialog opens or
        // a phase changes.
        m_Controller->archiveSpaces({ id, 9999 });
        QVERIFY(spy.contains(QStringLiteral("ok")));
        QVERIFY(m_Runs.isEmpty());
        QCOMPARE(phase(id), int(CSpace::P_ACTIVE));
    }

    void deletedOnServer_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("boxes");
        QTest::addColumn<int>("expected");
        QTest::newRow("delete locally") << true << 0 << int(CSpace::P_SERVER_DELETED);
        QTest::newRow("delete locally with folder") << true << 1 << int(CSpace::P_SERVER_DELETED_DELINFS);
        // Even a cancelled dialog moves the Space out of the active phase: its server copy is gone
        // whatever the user answers.
        QTest::newRow("cancel") << false << 0 << int(CSpace::P_SERVER_GONE);
    }
    void deletedOnServer()
    {
        QFETCH(bool, accept);
        QFETCH(int, boxes);
        QFETCH(int, expected);
        const quint32 id = m_World.insertSpace();
        CMemberFixture::loadSpaces();
        CModalAnswers answers([this](QDialog &dialog) { return answerDialog(dialog); });
        m_DialogAnswers << qMakePair(accept, boxes);
        QThread *worker = QThread::create([id] { emit sSwitchBoard()->doSpaceDeletedOnServer(id); });
        worker->start();
        QVERIFY(worker->wait(5000));
        delete worker;
        // The dialog is answered inside the controller's slot. QTRY_COMPARE looks again once event
        // processing has returned, so the slot is through and the phase can be checked directly.
        QTRY_COMPARE(m_Runs.size(), 1);
        QCOMPARE(m_Runs.first().title, QStringLiteral("Space Deleted Team"));
        QCOMPARE(phase(id), expected);
    }

    void foundSpacesShowNoDialog()
    {
        m_World.insertSpace();
        CMemberFixture::loadSpaces();
        // init does not remove Spaces, so ones from earlier tests may still be loaded; a single
        // flagged Space would be reason enough for a dialog.
        for (quint32 id : sSpaceManager()->getSpaceIDs())
            CMemberFixture::space(id)->clearStatusFlags(CSpace::SF_SpacePathNotFound);
        int dialogs = 0;
        // Counts dialogs of every kind, where answerDialog would let an unknown one pass without a
        // trace.
        CModalAnswers answers([&dialogs](QDialog &) {
            ++dialogs;
            return int(QDialog::Rejected);
        });
        QMetaObject::invokeMethod(m_Controller, "onSpacesNotFound");
        QCOMPARE(dialogs, 0);
    }

    // A second wizard while a creation waits for its server is refused; the
    // old controller is released later, never under its own loop.
    void wizardWhileCreating()
    {
        m_Controller->onShowSpaceWizard();
        // A QPointer turns null when its object is deleted, which is how the release is observed
        // below; a raw pointer would dangle.
        QPointer<CController> first = m_Controller->getWizardController();
        QVERIFY(first);
        // Stands for a creation still waiting for its server, without needing one.
        first->setCreationRunning(true);
        m_Controller->onShowSpaceWizard();
        QCOMPARE(m_Controller->getWizardController(), first.data());
        first->setCreationRunning(false);
        m_Controller->onShowSpaceWizard();
        QVERIFY(m_Controller->getWizardController() != first.data());
        // Still alive right after being replaced: the release is left to the event loop, which the
        // next check runs.
        QVERIFY(first);
        QTRY_VERIFY(first.isNull());
    }

    // A cancelled login ends the event loop with the tray already hidden.
    // Last: once the application was told to quit, no modal loop runs.
    void cancelledLoginQuits()
    {
        CModalAnswers answers([this](QDialog &dialog) { return answerDialog(dialog); });
        m_LoginAnswer = QDialog::Rejected;
        bool trayHiddenAtQuit = false;
        QEventLoop loop;
        // Sent from a timer so that the report arrives inside loop.exec(); a quit before the loop
        // had started would not end it.
        QTimer::singleShot(0, this, [] { emit sSwitchBoard()->doRegistrationStatusChanged(); });
        // Bounds the wait: if no quit comes, the loop ends with 99 and the comparison with 0 fails
        // instead of the test hanging.
        QTimer::singleShot(10000, &loop, [&loop] { loop.exit(99); });
        QCOMPARE(loop.exec(), 0);
        trayHiddenAtQuit = !m_Controller->getTray()->trayIcon()->isVisible();
        QVERIFY(trayHiddenAtQuit);
        QCOMPARE(m_LoginDialogs, 1);
        // Shows the shared tray icon again after the quit path has hidden it.
        m_Controller->getTray()->trayIcon()->show();
    }
};

// The moc output is included below because the Q_OBJECT class is declared in a source file and not
// in a header.
ZQ_GUI_TEST_MAIN(CMainControllerTest)
#include "CMainControllerTest.moc"
