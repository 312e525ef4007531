/*
 * Checks how CGuiEventManager takes GUI events through its queue, the wait for a download, the
 * retry list and the final result, and which texts it shows for them. Events made by guiEvent()
 * are added directly or set waiting, the test takes them out or ends them, and four signal spies
 * record what the manager reports. Scheduler calls and path locks are observed through the fixture
 * and the lock manager. init() must create the fixture before the spies, because the manager
 * belongs to the fixture's Space.
 */
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include "CSyncTestFixture.h"
#include "CTestEnvironment.h"
#include "core/CGlobal.h"
#include "core/CTask.h"
#include "db/CDBTransactionGuard.h"
#include "db/HistoryKinds.h"
#include "kernel/CSpacePathLockManager.h"
#include "sync/CGuiEventManager.h"

namespace {

const QByteArray GroupA = "GROUPAAAAAAAAAAAAAAAAAAAAAAAAAAA";
const QByteArray GroupB = "GROUPBBBBBBBBBBBBBBBBBBBBBBBBBBB";

// The ID also decides the name: guiEvent(5) is the creation of folder "/d/n5" in GroupA. Tests
// recognise an event by either one.
CEvent guiEvent(quint32 id, const QByteArray &group = GroupA, int type = CEvent::ET_CreateDirectory)
{
    CEvent event(static_cast<CEvent::EventType>(type));
    event.setUInt(CEvent::AK_EventOrigin, CEvent::EO_Gui);
    event.setUInt(CEvent::AK_EventID, id);
    event.setByteArray(CEvent::AK_EventGroupGlobalID, group);
    event.setString(CEvent::AK_FilePath, QStringLiteral("/d/"));
    event.setString(CEvent::AK_FileName, QStringLiteral("n%1").arg(id));
    return event;
}

} // namespace

// The queue of GUI operations of one Space: order, progress signals,
// downloads, group ends with their path locks, and the display texts.
class CGuiEventManagerTest : public QObject
{
    Q_OBJECT

    CSyncTestFixture f;
    // Held by pointer because a spy needs its sender when it is made, and the manager exists only
    // after f.init().
    QScopedPointer<QSignalSpy> m_Started;
    QScopedPointer<QSignalSpy> m_Finished;
    QScopedPointer<QSignalSpy> m_Waiting;
    QScopedPointer<QSignalSpy> m_GroupFinished;

    CGuiEventManager *manager() { return f.m_Space->getGuiEventManager(); }
    CGuiEventEntry entry(const CEvent &event) { return CGuiEventEntry(f.m_SpaceID, 0, event); }
    // Passes all events in a single addEvents() call, so calling add() twice tests something
    // different from one call with two events.
    void add(const QList<CEvent> &events)
    {
        CGuiEventEntryList items;
        for (const CEvent &event : events)
            items << entry(event);
        manager()->addEvents(items);
    }
    // Counts from the last time m_Calls was cleared; tests clear it to leave out the runs of their
    // preparation.
    int synchronizerRuns() const { return f.m_Scheduler.count(CTask::TT_Synchronizer); }
    // "id:result" per finished signal.
    QStringList finished() const
    {
        QStringList result;
        // Argument 1 is the event ID and argument 2 the result, and a bool prints as 1 or 0. Event
        // 2 ending in failure reads "2:0".
        for (const QList<QVariant> &signal : *m_Finished)
            result << QStringLiteral("%1:%2").arg(signal.at(1).toUInt()).arg(signal.at(2).toBool());
        return result;
    }

private slots:
    void init()
    {
        QVERIFY(f.init());
        m_Started.reset(new QSignalSpy(manager(), &CGuiEventManager::doGuiEventProcessingStarted));
        m_Finished.reset(new QSignalSpy(manager(), &CGuiEventManager::doGuiEventProcessingFinished));
        m_Waiting.reset(new QSignalSpy(manager(), &CGuiEventManager::doGuiEventProcessingWaitForDownload));
        m_GroupFinished.reset(new QSignalSpy(manager(), &CGuiEventManager::doGuiEventGroupProcessingFinished));
    }
    void cleanup()
    {
        // Empties the manager while the spies are still attached. They are then released before
        // the fixture that holds their sender.
        manager()->clear();
        m_Started.reset();
        m_Finished.reset();
        m_Waiting.reset();
        m_GroupFinished.reset();
        f.cleanup();
    }

    void eventsComeOutInAscendingIDs()
    {
        // The higher ID goes in first, so coming out as 5 and then 7 shows that the ID decides and
        // not the order of arrival.
        add({ guiEvent(7) });
        add({ guiEvent(5, GroupB) });
        QCOMPARE(manager()->getEventCount(), 2);
        QCOMPARE(synchronizerRuns(), 2);
        QCOMPARE(manager()->getNextEvent().getUInt(CEvent::AK_EventID), 5u);
        QCOMPARE(m_Started->count(), 1);
        QCOMPARE(m_Started->first().at(0).toByteArray(), GroupB);
        QCOMPARE(m_Started->first().at(2).toString(), QStringLiteral("Creating Folder: /d/n5"));
        QCOMPARE(manager()->getNextEvent().getUInt(CEvent::AK_EventID), 7u);

        // An empty queue gives the end of the stream and reports nothing.
        QCOMPARE(manager()->getNextEvent().getEventType(), CEvent::ET_EndOfStream);
        // Pins the number itself, so that renumbering the enum is noticed here.
        QCOMPARE(int(CEvent::ET_EndOfStream), 64536);
        QCOMPARE(m_Started->count(), 2);
    }

    void aKnownIDChangesNothing()
    {
        add({ guiEvent(5) });
        // ID 6 is known only as waiting for a download, ID 5 only as queued. The call below offers
        // both again, so either place has to be searched.
        QVERIFY(manager()->waitForDownload(guiEvent(6), CSyncTestFixture::resource("R")));
        f.m_Scheduler.m_Calls.clear();
        CEvent again = guiEvent(5);
        again.setString(CEvent::AK_FileName, QStringLiteral("other"));
        add({ again, guiEvent(6) });
        QCOMPARE(synchronizerRuns(), 0);
        QCOMPARE(manager()->getEventCount(), 1);
        // The name is still "n5" and not "other": the repeated event neither replaces nor changes
        // the first one.
        QCOMPARE(manager()->getNextEvent().getString(CEvent::AK_FileName), QStringLiteral("n5"));
    }

    void aGroupReleasesItsLocksWithItsLastEvent()
    {
        QVERIFY(sSpacePathLockManager()->lockPaths(f.m_SpaceID, CPath("/d"), false, CSpacePathLockManager::Exclusive,
                                                   GroupA));
        // The count is noted and not assumed, because locking one path may take more than one
        // lock.
        const int locks = sSpacePathLockManager()->lockCount();
        QVERIFY(locks > 0);
        add({ guiEvent(1), guiEvent(2), guiEvent(3) });
        // The checks come before each event is processed. In the last round two of three events
        // are done, and the locks must still be held with no group signal sent.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(sSpacePathLockManager()->lockCount(), locks);
            QCOMPARE(m_GroupFinished->count(), 0);
            manager()->eventProcessed(manager()->getNextEvent(), true);
        }
        QCOMPARE(finished(), QStringList({ "1:1", "2:1", "3:1" }));
        QCOMPARE(sSpacePathLockManager()->lockCount(), 0);
        QCOMPARE(m_GroupFinished->count(), 1);
        QCOMPARE(m_GroupFinished->first().at(0).toByteArray(), GroupA);
    }

    void downloadFinished_data()
    {
        QTest::addColumn<bool>("success");
        QTest::newRow("downloaded") << true;
        QTest::newRow("failed") << false;
    }
    void downloadFinished()
    {
        QFETCH(bool, success);
        const QByteArray resource = CSyncTestFixture::resource("R");
        // Set waiting as 9 and then 4, so the ascending results below cannot come from the order
        // of the calls.
        for (quint32 id : { 9u, 4u })
            QVERIFY(manager()->waitForDownload(guiEvent(id), resource));
        QVERIFY(manager()->waitForDownload(guiEvent(6, GroupB), CSyncTestFixture::resource("OTHER")));
        QCOMPARE(m_Waiting->count(), 3);
        QVERIFY(manager()->hasEvents(CGuiEventManager::WE_Waiting));
        f.m_Scheduler.m_Calls.clear();

        manager()->downloadFinished(resource, success);
        // Only events waiting for this resource are released. ID 6 waits for another one and
        // stays, whether the download succeeded or not.
        QCOMPARE(manager()->getDownloadResourceIDs().keys(), QList<quint32>() << 6);
        if (success) {
            QVERIFY(finished().isEmpty());
            // Each of the two events put back into the queue asks for a synchronizer run.
            QCOMPARE(synchronizerRuns(), 2);
            QCOMPARE(manager()->getNextEvent().getUInt(CEvent::AK_EventID), 4u);
            QCOMPARE(manager()->getNextEvent().getUInt(CEvent::AK_EventID), 9u);
        } else {
            // A failed download ends its events with a false result, in the order of their IDs,
            // and without going through the queue.
            QCOMPARE(finished(), QStringList({ "4:0", "9:0" }));
            QCOMPARE(synchronizerRuns(), 0);
            QCOMPARE(m_GroupFinished->count(), 0); // nothing of the group was queued
            QCOMPARE(manager()->getEventCount(), 0);
        }
    }

    void clearFinishesEverything()
    {
        add({ guiEvent(1), guiEvent(2, GroupB) });
        // Event 1 is taken from the queue and set waiting, so clear() meets one waiting event and,
        // after the next add, two queued ones.
        QVERIFY(manager()->waitForDownload(manager()->getNextEvent(), CSyncTestFixture::resource("R")));
        add({ guiEvent(3, GroupB) });
        manager()->clear();
        // The queued events 2 and 3 end before the waiting event 1, although its ID is lower.
        QCOMPARE(finished(), QStringList({ "2:0", "3:0", "1:0" }));
        // One signal for each group: GroupA ends with event 1, GroupB with events 2 and 3.
        QCOMPARE(m_GroupFinished->count(), 2);
        QVERIFY(!manager()->hasEvents(CGuiEventManager::WE_Any));
        QVERIFY(manager()->getDownloadResourceIDs().isEmpty());
    }

    // An event parked for a later try (an export waiting for disk space)
    // stays unfinished, with its group's locks, until it is queued again;
    // clear and abort finish it like any other.
    void aParkedEventWaitsForItsNextTry()
    {
        add({ guiEvent(1), guiEvent(2) });
        const CEvent parked = manager()->getNextEvent();
        manager()->retryLater(parked);
        QVERIFY(manager()->hasRetries());
        // Only event 2 counts as queued; the parked one is kept apart.
        QCOMPARE(manager()->getEventCount(), 1);
        QVERIFY(m_Finished->isEmpty());
        // The result tells whether anything was put back. Further down, with nothing parked, it is
        // false.
        QVERIFY(manager()->requeueRetries());
        QCOMPARE(manager()->getEventCount(), 2);
        QVERIFY(!manager()->hasRetries());
        // Back in the queue, event 1 takes its place by ID and comes before event 2 again.
        QCOMPARE(manager()->getNextEvent().getUInt(CEvent::AK_EventID), 1u);
        manager()->retryLater(parked);
        // The entry is built anew from guiEvent(1), so the manager has to find the parked event by
        // its content and not by identity.
        manager()->abortEvents({ entry(guiEvent(1)) });
        QCOMPARE(finished(), QStringList({ "1:0" }));
        QVERIFY(!manager()->hasRetries());
        QVERIFY(!manager()->requeueRetries());
        manager()->retryLater(manager()->getNextEvent());
        manager()->clear();
        QCOMPARE(finished(), QStringList({ "1:0", "2:0" }));
        // The abort of event 1 did not end the group, because event 2 was still open. The single
        // signal belongs to the end of event 2.
        QCOMPARE(m_GroupFinished->count(), 1);
    }

    void abortFinishesTheGivenEvents()
    {
        add({ guiEvent(1), guiEvent(2) });
        manager()->abortEvents({ entry(guiEvent(2)) });
        QCOMPARE(finished(), QStringList({ "2:0" }));
        QCOMPARE(manager()->getEventCount(), 1);
    }

    void refusedInput()
    {
        // Records the failed asserts so that the test can compare them. The list below follows the
        // order of the refused calls: wrong origin, wrong Space, wrong origin again.
        CAssertSpy asserts;
        CEvent fromLog = guiEvent(1);
        fromLog.setUInt(CEvent::AK_EventOrigin, CEvent::EO_Log);
        add({ fromLog });
        // The event itself is a proper GUI event; only the Space ID of its entry differs from the
        // manager's.
        manager()->addEvents({ CGuiEventEntry(f.m_SpaceID + 1, 0, guiEvent(2)) });
        QCOMPARE(manager()->getEventCount(), 0);
        QCOMPARE(synchronizerRuns(), 0);
        manager()->eventProcessed(fromLog, true);
        QVERIFY(m_Finished->isEmpty());
        QCOMPARE(asserts.expressions(),
                 QStringList({ "ev.header.isGuiEvent()", "false", "ev.header.isGuiEvent()" }));
    }

    void hasEventsAnswersForEachQueue()
    {
        add({ guiEvent(1) });
        QVERIFY(manager()->waitForDownload(guiEvent(2), CSyncTestFixture::resource("R")));
        // As used here, 0 asks for events in any place, 1 for queued and 2 for waiting ones.
        QVERIFY(manager()->hasEvents(0));
        QVERIFY(manager()->hasEvents(1));
        QVERIFY(manager()->hasEvents(2));
        manager()->getNextEvent();
        // Taking event 1 empties the queue, while event 2 still waits. So 1 turns false and 0
        // stays true.
        QVERIFY(!manager()->hasEvents(1));
        QVERIFY(manager()->hasEvents(0));
        CAssertSpy asserts;
        // Values outside the known range answer false and raise one assert each.
        QVERIFY(!manager()->hasEvents(3));
        QVERIFY(!manager()->hasEvents(-1));
        QCOMPARE(asserts.count(), 2);
    }

    void aFailedCommitFinishesTheCallsEvents()
    {
        add({ guiEvent(1) });
        CEvent import = guiEvent(2, GroupB, CEvent::ET_ImportFileVersion);
        // The open outer transaction makes the one inside addEvents() a nested one, which then
        // shares the fate of the whole connection.
        CDBTransactionGuard outer;
        QVERIFY(outer.begin());
        {
            // A nested failure leaves the connection rollback-only: nothing
            // committed under it will stay.
            CDBTransactionGuard inner;
            // The guard goes out of scope without a commit, and that counts as the failure.
            QVERIFY(inner.begin());
        }
        // Cleared so that the critical entry checked at the end can only stem from the call below.
        f.log().clear();
        CAssertSpy asserts;
        manager()->addEvents({ CGuiEventEntry(f.m_SpaceID, History::H_E_CREATE_FILE, import) });
        // Only the event of the failing call ends, with a false result. Event 1 was queued earlier
        // and remains, as the count of 1 below shows.
        QCOMPARE(finished(), QStringList({ "2:0" }));
        QCOMPARE(m_GroupFinished->count(), 1);
        QCOMPARE(manager()->getEventCount(), 1);
        QVERIFY(f.log().contains(QStringLiteral("[Critical]")));
    }

    void displayTexts_data()
    {
        QTest::addColumn<CEvent>("event");
        QTest::addColumn<QString>("text");
        // Builds a move or delete event of the given type number with its trash flags. In the rows
        // below, 8 is a file move, 14 a folder move and 15 a folder deletion.
        auto move = [](int type, bool from, bool to) {
            CEvent event = guiEvent(1, GroupA, type);
            // A placeholder: Qt Test collects the data rows before init() runs, so the file row
            // does not exist yet. displayTexts() puts in the real ID, and does the same for
            // "VERSION".
            event.setByteArray(CEvent::AK_FileGlobalID, "FILE");
            event.setBool(CEvent::AK_SourceTrashed, from);
            event.setBool(CEvent::AK_TargetTrashed, to);
            return event;
        };
        QTest::newRow("file out of the trash") << move(8, true, false) << "Untrashing File: /d/a.txt";
        // Trashing and untrashing need the two flags to differ. With both set the file stays in
        // the trash, and the text is that of a plain move.
        QTest::newRow("file within the trash") << move(8, true, true) << "Moving File: /d/a.txt";
        QTest::newRow("file into the trash") << move(8, false, true) << "Trashing File: /d/a.txt";
        QTest::newRow("file moved") << move(8, false, false) << "Moving File: /d/a.txt";
        // Folder texts take path and name from the event itself, hence "n1", while file texts use
        // the row "a.txt".
        QTest::newRow("folder out of the trash") << move(14, true, false) << "Untrashing Folder: /d/n1";
        QTest::newRow("folder moved") << move(14, false, false) << "Moving Folder: /d/n1";
        QTest::newRow("folder deleted") << move(15, false, false) << "Deleting Folder: /d/n1";
        CEvent version = guiEvent(1, GroupA, CEvent::ET_DeleteFileVersion);
        version.setByteArray(CEvent::AK_VersionGlobalID, "VERSION");
        QTest::newRow("version deleted") << version << "Deleting File Version: /d/a.txt";
        CEvent comment = guiEvent(1, GroupA, CEvent::ET_SetCommentData);
        comment.setByteArray(CEvent::AK_VersionGlobalID, "VERSION");
        comment.setBool(CEvent::AK_Commented, true);
        QTest::newRow("comment") << comment << "Adding Comment for File: /d/a.txt";
        // No publish flag is set on this event, and the text expected for that is the one for
        // unpublishing.
        CEvent publish = guiEvent(1, GroupA, CEvent::ET_SetPublishData);
        publish.setString(CEvent::AK_VersionPublishName, QStringLiteral("pub"));
        QTest::newRow("unpublish") << publish << "Unpublishing File Version: pub";
        CEvent import = guiEvent(1, GroupA, CEvent::ET_ImportFileVersion);
        import.setString(CEvent::AK_ImportPathAndName, QStringLiteral("/home/x.txt"));
        QTest::newRow("import") << import << "Copying File: /home/x.txt";
        CEvent unknownFile = move(8, false, false);
        // With no row for this ID the label still appears, followed by an empty path.
        unknownFile.setByteArray(CEvent::AK_FileGlobalID, "NOSUCHFILE");
        QTest::newRow("file without row") << unknownFile << "Moving File: ";
        // An event type without a text of its own gives an empty string and not a general label.
        QTest::newRow("no text") << guiEvent(1, GroupA, CEvent::ET_JoinSpace) << "";
    }
    void displayTexts()
    {
        QFETCH(CEvent, event);
        QFETCH(QString, text);
        const CDBFile file = f.makeFile(QStringLiteral("/d/"), QStringLiteral("a.txt"), CDBFileFlag::Visible);
        const CDBVersion version = f.makeVersion(file, CSyncTestFixture::resource("V"));
        // Only the placeholder is replaced, so "NOSUCHFILE" reaches the manager as it stands.
        if (event.getByteArray(CEvent::AK_FileGlobalID) == "FILE")
            event.setByteArray(CEvent::AK_FileGlobalID, file.getGlobalID());
        if (event.getByteArray(CEvent::AK_VersionGlobalID) == "VERSION")
            event.setByteArray(CEvent::AK_VersionGlobalID, version.getGlobalID());
        QCOMPARE(manager()->getDisplayInfo(event), text);
    }

    void signalsReachTheHubFromATaskThread()
    {
        // These spies listen to the hub and not to the manager, so they show that its signals are
        // passed on.
        QSignalSpy started(CSwitchBoard::instance(), &CSwitchBoard::doGuiEventProcessingStarted);
        QSignalSpy groupFinished(CSwitchBoard::instance(), &CSwitchBoard::doGuiEventGroupProcessingFinished);
        add({ guiEvent(1) });
        // Both calls run on the worker, so the started signal and the group signal are raised
        // outside the main thread.
        QThread *worker = QThread::create([this] { manager()->eventProcessed(manager()->getNextEvent(), true); });
        worker->start();
        // The thread must have ended before it is deleted; destroying a running QThread aborts the
        // program.
        QVERIFY(worker->wait(60000));
        delete worker;
        // Signals from another thread may arrive through the event loop, which this wait keeps
        // running. The group signal is the last one raised, so the started signal can be compared
        // without a further wait.
        QTRY_COMPARE_WITH_TIMEOUT(groupFinished.count(), 1, 30000);
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.first().at(0).toByteArray(), GroupA);
        QCOMPARE(started.first().at(1).toUInt(), 1u);
        QCOMPARE(started.first().at(2).toString(), QStringLiteral("Creating Folder: /d/n1"));
        QCOMPARE(groupFinished.first().at(0).toByteArray(), GroupA);
    }
};

ZQ_TEST_MAIN(CGuiEventManagerTest)
#include "CGuiEventManagerTest.moc"
