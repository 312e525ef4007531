/*
 * Drives the progress list with groups of folder-creation events and checks its rows, its window
 * and its finished triggers. startGroup() gives the list a group and returns the group ID, under
 * which the test later finds the row, reports events as finished or aborts. Reports take effect
 * through the event loop, so their results are awaited with the QTRY macros. init() and cleanup()
 * give every test function and data row a new list and a freshly set up fixture, while the main
 * window stays open for all of them.
 */
#include <QFrame>
#include <QScreen>
#include <QSignalSpy>

#include "../support/CGuiTest.h"
#include "CGuiOperationFixture.h"
#include "app/GuiGlobal.h"
#include "gui/CGuiEventsFinishedTrigger.h"
#include "gui/CGuiEventsProgressList.h"
#include "gui/CGuiEventsProgressWidget.h"
#include "gui/CMainFormBase.h"

namespace {

// Notes into a shared log when it runs ("run N") and when it goes ("gone N").
class CRecordingTrigger : public CGuiEventsFinishedTrigger
{
public:
    // Keeps only a pointer to the log. The log has to outlive the trigger, because the destructor
    // writes to it as well.
    CRecordingTrigger(int number, QStringList *log)
        : m_Number(number)
        , m_Log(log)
    {
    }
    ~CRecordingTrigger() override { m_Log->append(QStringLiteral("gone %1").arg(m_Number)); }
    void execute() override { m_Log->append(QStringLiteral("run %1").arg(m_Number)); }

private:
    int m_Number;
    QStringList *m_Log;
};

// A row that drives itself, as the import does.
class CSelfDrivenRow : public CGuiEventsProgressWidget
{
public:
    // The ready flag is what prepare() will return, and started is set only by start(). A test can
    // thus tell a refused row from one that was started.
    CSelfDrivenRow(bool ready, bool *started)
        : CGuiEventsProgressWidget(nullptr, QStringLiteral("Import"))
        , m_Ready(ready)
        , m_Started(started)
    {
    }
    bool prepare() override
    {
        // The row supplies its own group ID here, before it is started, and startProgressWidget()
        // is expected to return that ID.
        setEventGroupGlobalID("SELF-DRIVEN");
        return m_Ready;
    }
    void start() override { *m_Started = true; }

private:
    bool m_Ready;
    bool *m_Started;
};

// A list that registers several triggers for one operation, as a caller
// of the registration could.
class CTriggerList : public CGuiEventsProgressList
{
public:
    using CGuiEventsProgressList::addProgressWidget;
};

} // namespace

// The "Operations in progress" list: rows in order, routing of the reports,
// showing, centring, fitting and hiding, and the finished triggers.
class CGuiEventsProgressListTest : public QObject
{
    Q_OBJECT

    CGuiOperationFixture m_Fixture;
    QScopedPointer<CGuiEventsProgressList> m_List;

    // Creates count events named f0, f1 and so on. If ids is given, it receives their event IDs in
    // order, which the tests need to report single events. The trigger is passed on to the list,
    // which deletes it.
    QByteArray startGroup(int count, CGuiEventsFinishedTrigger *trigger = nullptr, QList<quint32> *ids = nullptr)
    {
        CGenerateEvent group;
        for (int i = 0; i < count; ++i)
            group.createDirectory(m_Fixture.m_RootID, QStringLiteral("f%1").arg(i), false);
        if (ids)
            for (const CGuiEventEntry &entry : group.getEntries())
                ids->append(entry.guiEventID());
        return m_List->createProgressWidget(group, sMainFormBase(), QStringLiteral("Create Folder"), trigger);
    }

    void forceShow(const QByteArray &id)
    {
        // Calls the slot by name, which shows the row without waiting for the list to do so by
        // itself.
        QVERIFY(QMetaObject::invokeMethod(m_List->progressWidget(id), "onForceShow"));
    }

    // Uses the list's current size, so call it once the list has been fitted to its rows. For
    // example, a list of 400 x 200 on an available area of 1920 x 1080 at 0,0 belongs at 760,440.
    QPoint expectedCentre() const
    {
        const QRect area = sMainFormBase()->windowHandle()->screen()->availableGeometry();
        return QPoint(area.left() + (area.width() - m_List->width()) / 2,
                      area.top() + (area.height() - m_List->height()) / 2);
    }

private slots:
    void initTestCase()
    {
        // The main window has to be shown first: windowHandle() in expectedCentre() is null until
        // the native window exists.
        sMainFormBase()->resize(400, 300);
        sMainFormBase()->show();
        QVERIFY(QTest::qWaitForWindowExposed(sMainFormBase()));
    }

    void init()
    {
        QVERIFY(m_Fixture.setUp());
        m_List.reset(new CGuiEventsProgressList);
    }

    void cleanup()
    {
        // The list goes before the fixture is torn down, so no row is left to work with a fixture
        // that has ended.
        m_List.reset();
        m_Fixture.tearDown();
    }

    void newestRowOnTopAndReportsRouted()
    {
        QList<quint32> firstIds;
        const QByteArray first = startGroup(2, nullptr, &firstIds);
        const QByteArray second = startGroup(1);
        QVERIFY(!first.isEmpty());
        QVERIFY(first != second);
        QCOMPARE(m_Fixture.m_HandOver.addedEntries().first().event.header.getEventGroupGlobalID(), first);
        // rows() is ordered from top to bottom, so the group started last comes first.
        QCOMPARE(m_List->rows(), (QList<CGuiEventsProgressWidget *>{m_List->progressWidget(second),
                                                                    m_List->progressWidget(first)}));

        // Reports of groups without a row change nothing.
        CGuiOperationFixture::reportStarted("NO-SUCH-GROUP", firstIds.first(), QStringLiteral("x"));
        CGuiOperationFixture::reportFinished("NO-SUCH-GROUP", firstIds.first(), true);
        // Delivers any queued reports before the check. Without it the count of 2 could hold
        // merely because nothing had arrived yet.
        QCoreApplication::processEvents();
        QCOMPARE(m_List->progressWidget(first)->pendingEventCount(), 2);

        CGuiOperationFixture::reportFinished(first, firstIds.first(), true);
        QTRY_COMPARE(m_List->progressWidget(first)->pendingEventCount(), 1);
        // The count went from 2 to 1 with the first report. This one ends the last event, which
        // removes the row, and only the row of the second group remains.
        CGuiOperationFixture::reportFinished(first, firstIds.last(), true);
        QTRY_VERIFY(!m_List->progressWidget(first));
        QCOMPARE(m_List->rows().size(), 1);
    }

    void showsCentredFitsAndHidesWhenNoShownRowRemains()
    {
        QList<quint32> ids;
        const QByteArray older = startGroup(1, nullptr, &ids);
        const QByteArray newer = startGroup(1);
        // Creating rows does not open the list at once; a row first has to be shown.
        QVERIFY(!m_List->isVisible());
        forceShow(older);
        QTRY_VERIFY(m_List->isVisible());
        QCOMPARE(m_List->pos(), expectedCentre());
        // Equal minimum and maximum mean that the height is fixed to the rows. The pair has to be
        // set anew whenever a row is shown or goes, which the checks below repeat.
        QCOMPARE(m_List->minimumHeight(), m_List->height());
        QCOMPARE(m_List->maximumHeight(), m_List->height());
        const int oneRow = m_List->height();

        forceShow(newer);
        // The first row is the newer one, just forced to show.
        QTRY_COMPARE(m_List->rows().first()->isVisible(), true);
        QCOMPARE(m_List->maximumHeight(), m_List->height());
        const int twoRows = m_List->height();
        QVERIFY(twoRows >= oneRow);

        // The older ends: the newer keeps the list open, which shrinks to it.
        CGuiOperationFixture::reportFinished(older, ids.first(), true);
        QTRY_VERIFY(!m_List->progressWidget(older));
        QVERIFY(m_List->isVisible());
        QVERIFY(m_List->height() <= twoRows);
        QCOMPARE(m_List->minimumHeight(), m_List->height());

        // Aborting ends the last shown row, and with it the reason to keep the list open.
        QVERIFY(QMetaObject::invokeMethod(m_List->progressWidget(newer), "onAbort"));
        QTRY_VERIFY(!m_List->isVisible());
    }

    void escapeAndCloseLeaveItOpen()
    {
        const QByteArray id = startGroup(1);
        forceShow(id);
        QTRY_VERIFY(m_List->isVisible());
        QTest::keyClick(m_List.data(), Qt::Key_Escape);
        // close() returns false when the widget refuses the close event. Events are then processed
        // so that a delayed hide would be noticed too.
        QVERIFY(!m_List->close());
        QCoreApplication::processEvents();
        QVERIFY(m_List->isVisible());
    }

    void minimisedListIsRestoredAndCentredForANewRow()
    {
        const QByteArray first = startGroup(1);
        forceShow(first);
        QTRY_VERIFY(m_List->isVisible());
        // Moves the list away from the centre, so that the final position check proves it was
        // centred again and not just restored.
        m_List->move(0, 0);
        m_List->showMinimized();
        QTRY_VERIFY(m_List->isMinimized());

        const QByteArray second = startGroup(1);
        forceShow(second);
        QTRY_VERIFY(!m_List->isMinimized());
        QVERIFY(m_List->isVisible());
        QCOMPARE(m_List->pos(), expectedCentre());
    }

    // A trigger runs only when every event succeeded, and goes in every case.
    void triggers_data()
    {
        QTest::addColumn<QList<bool>>("results");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("success") << QList<bool>{true, true} << false << QStringList{"run 1", "gone 1"};
        // A failure has to be remembered: the later success must not make the trigger run.
        QTest::newRow("first failed, last succeeded") << QList<bool>{false, true} << false << QStringList{"gone 1"};
        QTest::newRow("last failed") << QList<bool>{true, false} << false << QStringList{"gone 1"};
        // Only one of the two events is reported, so the group is still open when it is aborted.
        // The reported success does not count for the whole group.
        QTest::newRow("cancelled") << QList<bool>{true} << true << QStringList{"gone 1"};
    }
    void triggers()
    {
        QFETCH(QList<bool>, results);
        QFETCH(bool, cancel);
        QFETCH(QStringList, expected);
        QStringList log;
        QList<quint32> ids;
        // The group has two events, so results may hold at most two values; each one is reported
        // for the event at the same index.
        const QByteArray id = startGroup(2, new CRecordingTrigger(1, &log), &ids);
        QCOMPARE(m_List->triggerCount(), 1);
        for (int i = 0; i < results.size(); ++i)
            CGuiOperationFixture::reportFinished(id, ids.at(i), results.at(i));
        if (cancel) {
            // Waits until the single report has been handled, 2 pending minus 1, so that the abort
            // meets a partly finished group.
            QTRY_COMPARE(m_List->progressWidget(id)->pendingEventCount(), 1);
            QVERIFY(QMetaObject::invokeMethod(m_List->progressWidget(id), "onAbort"));
        }
        QTRY_VERIFY(!m_List->progressWidget(id));
        QCOMPARE(log, expected);
        QCOMPARE(m_List->triggerCount(), 0);
    }

    void groupWithoutEventsRunsItsTriggerAtOnce()
    {
        QStringList log;
        CGenerateEvent group;
        // The group holds no events, so no report will ever arrive to finish it. The trigger still
        // has to run, and the row is still found right after the call because the end comes
        // through the event loop.
        const QByteArray id = m_List->createProgressWidget(group, nullptr, QString(), new CRecordingTrigger(1, &log));
        QVERIFY(!id.isEmpty());
        QVERIFY(!m_List->progressWidget(id)->wasShown());
        QTRY_COMPARE(log, (QStringList{"run 1", "gone 1"}));
        QVERIFY(!m_List->isVisible());
    }

    void severalTriggersRunInRegistrationOrder()
    {
        // Declared before the list and so destroyed after it. Trigger 3 is still registered at the
        // end, and its destructor writes to this log.
        QStringList log;
        CTriggerList list;
        auto *row = new CGuiEventsProgressWidget(nullptr, QString());
        list.addProgressWidget("GROUP", new CRecordingTrigger(1, &log), row);
        list.addProgressWidget("OTHER", new CRecordingTrigger(3, &log), new CGuiEventsProgressWidget(nullptr, QString()));
        // The second registration under one id replaces the row and adds its trigger.
        CAssertSpy spy;
        list.addProgressWidget("GROUP", new CRecordingTrigger(2, &log), row);
        // Two triggers for GROUP and one for OTHER: the repeated registration adds to the first
        // trigger and does not replace it.
        QCOMPARE(list.triggerCount(), 3);
        row->setEventGroupGlobalID("GROUP");
        CGenerateEvent empty;
        // Starting an empty group finishes it without a report. Each trigger of GROUP is deleted
        // right after its own run and before the next one starts, and the trigger of OTHER stays,
        // which leaves a count of 1.
        row->startEventGroup("GROUP", empty);
        QTRY_COMPARE(log, (QStringList{"run 1", "gone 1", "run 2", "gone 2"}));
        QCOMPARE(list.triggerCount(), 1);
    }

    void selfDrivenRows()
    {
        bool started = false;
        // A row whose prepare() returns false is not started, and the empty ID tells the caller
        // so.
        QCOMPARE(m_List->startProgressWidget(new CSelfDrivenRow(false, &started)), QByteArray());
        QVERIFY(!started);
        QCOMPARE(m_List->startProgressWidget(new CSelfDrivenRow(true, &started)), QByteArray("SELF-DRIVEN"));
        QVERIFY(started);
        QVERIFY(m_List->progressWidget("SELF-DRIVEN"));
        CAssertSpy spy;
        // A null row is answered with an assertion and an empty ID; the spy catches the assertion
        // so that it can be checked.
        QCOMPARE(m_List->startProgressWidget(nullptr), QByteArray());
        QVERIFY(spy.contains(QStringLiteral("false")));
    }
};

ZQ_GUI_TEST_MAIN(CGuiEventsProgressListTest)
#include "CGuiEventsProgressListTest.moc"
