/*
 * Drives one progress row directly and plays the part of the event manager itself: the fixture's
 * hand-over only records what it gets, so every started or finished report comes from the test.
 * The usual path is a group filled through CGenerateEvent, its ids read, the group given to
 * startEventGroup, and then reports by id. Results are read from the done and visible signals,
 * from the row's widgets and from the recorded hand-over. The first test relies on the order of
 * the slots, because event ids count up through the whole process.
 */
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>

#include "../support/CGuiTest.h"
#include "CGuiOperationFixture.h"
#include "gui/CElidedLabel.h"
#include "gui/CGuiEventsProgressWidget.h"
#include "gui/CMacStyleSheetProgressBar.h"

// The progress row of one GUI event group: hand-over, when it shows itself,
// the busy bar, its result, cancelling, the lock conflict and its locks.
class CGuiEventsProgressWidgetTest : public QObject
{
    Q_OBJECT

    CGuiOperationFixture m_Fixture;

    // A group of count folder creations in the Space root.
    void fill(CGenerateEvent &group, int count)
    {
        // The index makes the names differ (folder0, folder1, ...), so that count calls give count
        // separate events.
        for (int i = 0; i < count; ++i)
            group.createDirectory(m_Fixture.m_RootID, QStringLiteral("folder%1").arg(i), false);
    }

    // The tests read the ids before they start the group and later use them to report single
    // events, by position in the order of creation.
    static QList<quint32> idsOf(const CGenerateEvent &group)
    {
        QList<quint32> ids;
        for (const CGuiEventEntry &entry : group.getEntries())
            ids.append(entry.guiEventID());
        return ids;
    }

private slots:
    // When setUp fails, QVERIFY marks the failure and Qt Test skips the test body. setUp also puts
    // a fresh hand-over in place, so a refusal switched on by one test does not reach the next.
    void init() { QVERIFY(m_Fixture.setUp()); }
    void cleanup() { m_Fixture.tearDown(); }

    // Runs first: GUI event ids start at 0 in a process, and 0 is an id like any other.
    void groupWhoseFirstEventHasIdZeroIsFollowed()
    {
        CGuiEventsProgressWidget row(nullptr, QStringLiteral("Create Folder"));
        QSignalSpy done(&row, &CGuiEventsProgressWidget::done);
        CGenerateEvent group;
        fill(group, 2);
        const QList<quint32> ids = idsOf(group);
        // Guards the premise of the test: if another test had created events before, the ids would
        // start higher and the literal reports for 0 and 1 below would miss the group.
        QCOMPARE(ids.first(), 0u);
        const QByteArray id = group.getEventGroupGlobalID();

        row.startEventGroup(id, group);
        QCOMPARE(m_Fixture.m_HandOver.addedEntries().size(), 2);
        QCOMPARE(row.pendingEventCount(), 2);
        // With one of two events finished the bar stands at 1 and done is still held back. The
        // second report completes the group, and done then carries the group's id and its result.
        row.eventFinished(0, true);
        QCOMPARE(row.prgBarProgress->value(), 1);
        QVERIFY(done.isEmpty());
        row.eventFinished(1, true);
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().at(0).toByteArray(), id);
        QCOMPARE(done.first().at(1).toBool(), true);
        QCOMPARE(row.grpBoxEvent->title(), QStringLiteral("Create Folder"));
    }

    void groupWithoutEventsEndsAtOnceUnshown()
    {
        // The empty title matters here: the group box then falls back to the wait text, whereas
        // the test above passes a title and finds it unchanged.
        CGuiEventsProgressWidget row(nullptr, QString());
        QSignalSpy done(&row, &CGuiEventsProgressWidget::done);
        QSignalSpy visible(&row, &CGuiEventsProgressWidget::visible);
        CGenerateEvent group;
        row.startEventGroup(group.getEventGroupGlobalID(), group);
        // No event loop has run since startEventGroup, so done must be emitted inside that call.
        // An empty group counts as a success.
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().at(1).toBool(), true);
        // Waits past the moment at which the force-show timer would fire, since a row that has
        // already ended must not appear late.
        QTest::qWait(CGuiEventsProgressWidget::ShowDelayMs + 300);
        QVERIFY(visible.isEmpty());
        QVERIFY(!row.wasShown());
        QCOMPARE(row.grpBoxEvent->title(), QStringLiteral("Please Wait ..."));
    }

    // Any failed event fails the group, also when a later one succeeds.
    void resultOfTheGroup_data()
    {
        QTest::addColumn<QList<bool>>("results");
        QTest::addColumn<bool>("expected");
        QTest::newRow("all succeed") << QList<bool>{true, true, true} << true;
        // This row catches a group that keeps only the latest result: true, true after the false
        // must not turn it back into a success.
        QTest::newRow("first fails, last succeeds") << QList<bool>{false, true, true} << false;
        QTest::newRow("last fails") << QList<bool>{true, true, false} << false;
    }
    void resultOfTheGroup()
    {
        QFETCH(QList<bool>, results);
        QFETCH(bool, expected);
        CGuiEventsProgressWidget row(nullptr, QString());
        QSignalSpy done(&row, &CGuiEventsProgressWidget::done);
        CGenerateEvent group;
        fill(group, results.size());
        const QList<quint32> ids = idsOf(group);
        row.startEventGroup(group.getEventGroupGlobalID(), group);
        // A report for an event of no row, before any finished: no estimate, no division.
        QTest::qWait(60);
        // The wait before this call gives the row some elapsed time, so an estimate made now would
        // divide it by zero finished events. The id is far above those handed out in this process,
        // and the report must not count as progress either.
        row.eventFinished(999999, true);
        for (int i = 0; i < ids.size(); ++i)
            row.eventFinished(ids.at(i), results.at(i));
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().at(1).toBool(), expected);
        // A second report for an event that is already finished must not end the group again; done
        // stays at one emission.
        row.eventFinished(ids.last(), true);
        QCOMPARE(done.size(), 1);
    }

    void refusedHandOverFailsTheGroup()
    {
        // Has to be set before the group starts. The hand-over then still records the entries but
        // returns false, and as no report will ever follow, the row has to end itself inside
        // startEventGroup.
        m_Fixture.m_HandOver.m_Accept = false;
        CGuiEventsProgressWidget row(nullptr, QString());
        QSignalSpy done(&row, &CGuiEventsProgressWidget::done);
        CGenerateEvent group;
        fill(group, 2);
        row.startEventGroup(group.getEventGroupGlobalID(), group);
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().at(1).toBool(), false);
    }

    void quickGroupNeverShows()
    {
        CGuiEventsProgressWidget row(nullptr, QString());
        QSignalSpy visible(&row, &CGuiEventsProgressWidget::visible);
        CGenerateEvent group;
        fill(group, 3);
        const QList<quint32> ids = idsOf(group);
        row.startEventGroup(group.getEventGroupGlobalID(), group);
        // All reports come in one go, without the event loop running between them, so the group is
        // over long before the show delay.
        for (quint32 id : ids)
            row.eventFinished(id, true);
        // Nor later, while the list has not yet removed it.
        QTest::qWait(CGuiEventsProgressWidget::ShowDelayMs + 300);
        QVERIFY(visible.isEmpty());
    }

    // Ten events, the first after 200 ms: 9 x 200 / 1 = 1800 ms to go.
    void longEstimateShowsAtOnce()
    {
        CGuiEventsProgressWidget row(nullptr, QString());
        QSignalSpy visible(&row, &CGuiEventsProgressWidget::visible);
        CGenerateEvent group;
        fill(group, 10);
        const QList<quint32> ids = idsOf(group);
        row.startEventGroup(group.getEventGroupGlobalID(), group);
        // qWait waits at least this long, so a slow machine only makes the estimate larger and the
        // row still shows.
        QTest::qWait(200);
        row.eventFinished(ids.first(), true);
        // Checked without returning to the event loop: the row shows itself from within
        // eventFinished and does not leave it to the timer.
        QCOMPARE(visible.size(), 1);
        QVERIFY(row.wasShown());
    }

    // Two events, the first after 400 ms: 400 ms to go keeps it hidden until
    // the force-show timer.
    void shortEstimateWaitsForTheTimer()
    {
        CGuiEventsProgressWidget row(nullptr, QString());
        QSignalSpy visible(&row, &CGuiEventsProgressWidget::visible);
        CGenerateEvent group;
        fill(group, 2);
        const QList<quint32> ids = idsOf(group);
        QElapsedTimer clock;
        // Started before the group, so it never reads less than the time the row has been waiting.
        // If it is still below the delay after the report, the timer cannot be due yet.
        clock.start();
        row.startEventGroup(group.getEventGroupGlobalID(), group);
        QTest::qWait(400);
        row.eventFinished(ids.first(), true);
        // On a slow machine the 400 ms wait may overrun the delay, and the row may then rightly be
        // visible. The check is skipped in that case so that the test does not fail by chance.
        if (clock.elapsed() < CGuiEventsProgressWidget::ShowDelayMs)
            QVERIFY(visible.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(visible.size(), 1, 5000);
        // Finishing a row that is already shown must not announce it a second time.
        row.eventFinished(ids.last(), true);
        QCOMPARE(visible.size(), 1);
    }

    void busyBarUntilTheFinishReport()
    {
        CGuiEventsProgressWidget row(nullptr, QString());
        CGenerateEvent group;
        fill(group, 3);
        const QList<quint32> ids = idsOf(group);
        row.startEventGroup(group.getEventGroupGlobalID(), group);
        // One event is finished first so that the bar has progress to lose: after the busy phase
        // it must come back with 2 of 3, not with 1.
        row.eventFinished(ids.at(0), true);
        // The markup in the text stands for a file name that looks like HTML. It has to reach the
        // label unchanged and be displayed as plain characters.
        row.eventStarted(ids.at(1), QStringLiteral("Creating <b>folder1</b>"));
        QCOMPARE(row.lblEvent->fullText(), QStringLiteral("Creating <b>folder1</b>"));
        QCOMPARE(row.lblEvent->textFormat(), Qt::PlainText);
        // A QProgressBar whose minimum and maximum are both 0 shows the busy animation. The check
        // polls because the bar need not switch within eventStarted.
        QTRY_COMPARE_WITH_TIMEOUT(row.prgBarProgress->maximum(), 0, 5000);
        QCOMPARE(row.prgBarProgress->minimum(), 0);

        // The finish report restores the range 0 to 3 at once and counts this event, which gives
        // the value 2.
        row.eventFinished(ids.at(1), true);
        QCOMPARE(row.prgBarProgress->minimum(), 0);
        QCOMPARE(row.prgBarProgress->maximum(), 3);
        QCOMPARE(row.prgBarProgress->value(), 2);
    }

    void startWithoutTextShowsTheWaitText_data()
    {
        QTest::addColumn<bool>("known");
        QTest::newRow("no display text") << true;
        QTest::newRow("event of no row") << false;
    }
    void startWithoutTextShowsTheWaitText()
    {
        QFETCH(bool, known);
        CGuiEventsProgressWidget row(nullptr, QString());
        CGenerateEvent group;
        fill(group, 1);
        const quint32 id = idsOf(group).first();
        row.startEventGroup(group.getEventGroupGlobalID(), group);
        // The group has a single event, so id + 1000 belongs to no event of this row. Its text
        // must not be displayed, and the label ends up the same as for a known event without text.
        if (known)
            row.eventStarted(id, QString());
        else
            row.eventStarted(id + 1000, QStringLiteral("text"));
        QCOMPARE(row.lblEvent->fullText(), QStringLiteral("\nPlease Wait ...\n"));
    }

    void cancelWithdrawsOnlyThePendingEvents()
    {
        CGuiEventsProgressWidget row(nullptr, QString());
        QSignalSpy done(&row, &CGuiEventsProgressWidget::done);
        CGenerateEvent group;
        fill(group, 3);
        const QList<quint32> ids = idsOf(group);
        row.startEventGroup(group.getEventGroupGlobalID(), group);
        row.eventFinished(ids.at(0), true);
        // The row has to be shown for the button to take the focus and real input events.
        row.show();

        // The keyboard does not cancel.
        row.puBnCancel->setFocus();
        // Space normally clicks a focused QPushButton, so without special handling this key alone
        // would cancel the group.
        QTest::keyClick(row.puBnCancel, Qt::Key_Space);
        QTest::keyClick(row.puBnCancel, Qt::Key_Return);
        QTest::keyClick(row.puBnCancel, Qt::Key_Enter);
        QVERIFY(done.isEmpty());
        QVERIFY(m_Fixture.m_HandOver.m_Aborted.isEmpty());

        QTest::mouseClick(row.puBnCancel, Qt::LeftButton);
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().at(1).toBool(), false);
        QCOMPARE(m_Fixture.m_HandOver.m_Aborted.size(), 1);
        QList<quint32> withdrawn;
        // Each record pairs the Space id with the withdrawn entries. Event 0 has finished and must
        // be missing, which leaves ids 1 and 2 in their old order.
        for (const CGuiEventEntry &entry : m_Fixture.m_HandOver.m_Aborted.first().second)
            withdrawn.append(entry.guiEventID());
        QCOMPARE(withdrawn, ids.mid(1));
        QCOMPARE(row.pendingEventCount(), 0);
    }

    void lockConflictShowsTheErrorAndEndsFalse()
    {
        // The foreign lock covers the root of the Space and must be taken before fill, because the
        // generator meets the conflict while the events are being created.
        QVERIFY(sSpacePathLockManager()->lockPaths(m_Fixture.m_SpaceID, CPath(), false,
                                                   CSpacePathLockManager::Exclusive, "OTHER-OPERATION"));
        // A failed check returns from the test early, and the lock manager is shared by the whole
        // process. The guard releases the lock on that path too, so that later tests can lock the
        // Space.
        const auto release = qScopeGuard([] { sSpacePathLockManager()->unlockPaths("OTHER-OPERATION"); });
        CGuiEventsProgressWidget row(nullptr, QString());
        QSignalSpy done(&row, &CGuiEventsProgressWidget::done);
        QSignalSpy visible(&row, &CGuiEventsProgressWidget::visible);
        CGenerateEvent group;
        fill(group, 2);
        QVERIFY(!group.getLockFailures().isEmpty());
        row.startEventGroup(group.getEventGroupGlobalID(), group);

        // The conflict is shown without the usual delay, on the second page of the stack. Nothing
        // is handed over, and done is held back so that the user has time to read the error.
        QCOMPARE(visible.size(), 1);
        QCOMPARE(row.stackedWidget->currentIndex(), 1);
        QCOMPARE(row.lblErrorEvent->text(), QStringLiteral("Space locked by another operation!"));
        QVERIFY(m_Fixture.m_HandOver.m_Added.isEmpty());
        QVERIFY(done.isEmpty());
        // The force-done timer runs for 20 s; its slot ends the row.
        bool forceDoneRunning = false;
        // The timer is recognised by being active with the force-done interval, so the test does
        // not depend on its name.
        for (QTimer *timer : row.findChildren<QTimer *>())
            forceDoneRunning = forceDoneRunning
                || (timer->isActive() && timer->interval() == CGuiEventsProgressWidget::ForceDoneTimeoutMs);
        QVERIFY(forceDoneRunning);
        // Calls the slot by name instead of waiting for the timer. invokeMethod returns false if
        // no such slot exists, so a renamed slot fails here.
        QVERIFY(QMetaObject::invokeMethod(&row, "onForceDone"));
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().at(1).toBool(), false);
    }

    void destructionReleasesTheGroupsLocks()
    {
        CGenerateEvent group;
        fill(group, 1);
        const QByteArray id = group.getEventGroupGlobalID();
        // The lock is taken while the group is filled and is held under the group's id, before any
        // row knows the group.
        QVERIFY(CGuiOperationFixture::isLocked(m_Fixture.m_SpaceID, id));
        {
            // The inner block ends the row while the group object is still alive, so the release
            // checked afterwards can only come from the row's destructor.
            CGuiEventsProgressWidget row(nullptr, QString());
            row.startEventGroup(id, group);
            QVERIFY(CGuiOperationFixture::isLocked(m_Fixture.m_SpaceID, id));
        }
        QVERIFY(!CGuiOperationFixture::isLocked(m_Fixture.m_SpaceID, id));
        // A row without a group releases nothing (and asserts nothing).
        delete new CGuiEventsProgressWidget(nullptr, QString());
    }

    void baseOfSelfDrivenRowsRefusesToPrepare()
    {
        CGuiEventsProgressWidget row(nullptr, QString());
        CAssertSpy spy;
        // Rows that drive themselves have to override both calls. On the base class prepare
        // returns false, and the two calls together raise two asserts, which the spy counts.
        QVERIFY(!row.prepare());
        row.start();
        QCOMPARE(spy.count(), 2);
    }
};

ZQ_GUI_TEST_MAIN(CGuiEventsProgressWidgetTest)
#include "CGuiEventsProgressWidgetTest.moc"
