/*
 * Runs the Space's delayed-event manager against a real database and follows events between the
 * tables. An event is first stored in tbl_eventin; add() moves it to tbl_eventdelayed with one row
 * for each group it waits in, update() refreshes its marks on a retry, and remove() releases it.
 * hasToBeDelayed() is asked whether a later event must wait behind those already delayed, and
 * initialize() puts everything back in the queue. The tests compare three views of the same state:
 * the table rows, the registry's groups and counts, and the emitted signals.
 */
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include "../events/CEventTestSupport.h"
#include "CSyncTestFixture.h"
#include "CTestEnvironment.h"
#include "core/CTask.h"
#include "db/CDBConnection.h"
#include "sync/CDelayedEventManager.h"
#include "sync/CDelayedEventManagerPrivate.h"

namespace {

using PathKey = CDelayedEventManagerPrivate::PathKey;

const QString Folder = QStringLiteral("/d/");

} // namespace

// The delayed-event manager on a real database: which incoming events wait,
// their rows in tbl_eventdelayed, their release and their return to
// tbl_eventin when the Space starts.
class CDelayedEventManagerTest : public QObject
{
    Q_OBJECT

    CSyncTestFixture f;
    // Installed as the source of event creators and owned by this object, so cleanupTestCase()
    // takes it out again before the object goes away.
    CRecordingCreatorSource m_Creator;
    // These rows are made anew by init() for each test and data row, so their global IDs differ
    // from run to run: a.txt and b.txt in /d/, each with one version.
    CDBFile m_File;
    CDBVersion m_Version;
    CDBFile m_OtherFile;
    CDBVersion m_OtherVersion;

    CDelayedEventManager *manager() { return f.m_Space->getDelayedEventManager(); }
    // Read-only on purpose: the tests look at groups and counts here, but change them only through
    // the manager.
    const CDelayedEventManagerPrivate *registry() { return manager()->registry(); }

    // Takes the type as a number, so the data rows can name types by it and values outside the
    // enum, such as 999, can be tried too.
    static CEvent eventOf(int type)
    {
        CEvent event(static_cast<CEvent::EventType>(type));
        event.header.setCreator(1);
        return event;
    }
    static CEvent fileEvent(int type, const QByteArray &fileGlobalID, const QString &path, const QString &name,
                            const QByteArray &versionGlobalID = QByteArray())
    {
        CEvent event = eventOf(type);
        event.setByteArray(CEvent::AK_FileGlobalID, fileGlobalID);
        event.setString(CEvent::AK_FilePath, path);
        event.setString(CEvent::AK_FileName, name);
        // Without a version ID the attribute is not set at all, as opposed to being set to an
        // empty value.
        if (!versionGlobalID.isEmpty())
            event.setByteArray(CEvent::AK_VersionGlobalID, versionGlobalID);
        return event;
    }
    // The new path equals the old one, so this is a rename within the folder. A test that needs a
    // move to another folder overwrites AK_FileNewPath afterwards.
    static CEvent moveEvent(int type, const QByteArray &fileGlobalID, const QString &path, const QString &name,
                            const QString &newName)
    {
        CEvent event = fileEvent(type, fileGlobalID, path, name);
        event.setString(CEvent::AK_FileNewPath, path);
        event.setString(CEvent::AK_FileNewName, newName);
        return event;
    }

    // The event as the synchroniser meets it: a row of tbl_eventin.
    CEvent incoming(CEvent event)
    {
        // Stores the event first and then adds the ID the database gave it. MAX(ID) is the row
        // just inserted because nothing else inserts in between. On failure an empty event is
        // returned, which callers notice by its missing ID.
        CDBAPI api;
        if (!api.insertEventIn(f.m_SpaceID, event.toBinary()))
            return CEvent();
        event.setUInt(CEvent::AK_EventID,
                      dbtest::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_eventin")).toUInt());
        return event;
    }
    // Queues the event and delays it at once. The result carries the ID from tbl_eventin, which
    // the delayed rows keep as OriginalEventID; an event without ID means that one of the two
    // steps failed.
    CEvent delayed(const CEvent &event)
    {
        const CEvent queued = incoming(event);
        if (!manager()->add(queued))
            return CEvent();
        return queued;
    }
    // An event has one row for each group it waits in. Sorting by group ID makes the lists of two
    // events directly comparable.
    static QList<quint32> groupsOfRows(quint32 originalEventID)
    {
        QList<quint32> groups;
        CDBQuery rows = CDBQuery::create(
            QStringLiteral("SELECT DelayGroupID FROM tbl_eventdelayed WHERE OriginalEventID = %1 ORDER BY DelayGroupID")
                .arg(originalEventID));
        rows.execute();
        while (rows.next())
            groups << rows.getUInt(QStringLiteral("DelayGroupID"));
        return groups;
    }
    // A retried event carries the ID of a row in tbl_eventdelayed, not its original one, so tests
    // must swap the ID before calling remove(). One of the event's rows is enough, as remove()
    // releases the others with it.
    static quint32 delayedRowOf(quint32 originalEventID)
    {
        return dbtest::scalar(
                   QStringLiteral("SELECT MIN(ID) FROM tbl_eventdelayed WHERE OriginalEventID = %1").arg(originalEventID))
            .toUInt();
    }
    // The stand-ins of the data rows replaced by the ids of init's rows.
    CEvent resolved(CEvent event) const
    {
        // Qt Test runs a _data function before init(), when the rows and their global IDs do not
        // exist yet. The data therefore uses fixed words, exchanged here for the real IDs; other
        // values such as NEWFILE stay as they are.
        const QHash<QByteArray, QByteArray> ids { { "FILE", m_File.getGlobalID() },
                                                  { "OTHER", m_OtherFile.getGlobalID() },
                                                  { "VFILE", m_Version.getGlobalID() },
                                                  { "VOTHER", m_OtherVersion.getGlobalID() } };
        for (CEvent::AttributeKey key : { CEvent::AK_FileGlobalID, CEvent::AK_VersionGlobalID }) {
            const QByteArray value = event.getByteArray(key);
            if (ids.contains(value))
                event.setByteArray(key, ids.value(value));
        }
        return event;
    }
    // Gives 1 while the event is still queued and 0 once it has been taken out.
    static int eventIn(quint32 id) { return CSyncTestFixture::count("tbl_eventin", QStringLiteral("ID = %1").arg(id)); }

private slots:
    void initTestCase() { setEventCreatorSource(&m_Creator); }
    void cleanupTestCase() { setEventCreatorSource(nullptr); }
    void init()
    {
        QVERIFY(f.init());
        // The Space registry installs a source of its own; events of these
        // tests name a fixed creator.
        setEventCreatorSource(&m_Creator);
        m_File = f.makeFile(Folder, QStringLiteral("a.txt"), CDBFileFlag::Visible);
        m_Version = f.makeVersion(m_File, CSyncTestFixture::resource("A"));
        m_OtherFile = f.makeFile(Folder, QStringLiteral("b.txt"), CDBFileFlag::Visible);
        m_OtherVersion = f.makeVersion(m_OtherFile, CSyncTestFixture::resource("B"));
        QVERIFY(m_File.isValid() && m_OtherVersion.isValid());
    }
    void cleanup()
    {
        f.cleanup();
        setEventCreatorSource(&m_Creator);
    }

    void hasToBeDelayedFollowsTheEventType_data()
    {
        QTest::addColumn<CEvent>("event");
        QTest::addColumn<bool>("delayed");
        // Stand-ins for the rows init() makes; resolved() puts their ids in.
        const QByteArray file = "FILE";
        const QByteArray other = "OTHER";
        // The test has a creation of /d/a.txt and one of the folder /dir waiting. A file event is
        // held if it concerns the same file, wherever it points, or if it touches the delayed
        // place, whichever file it is for.
        QTest::newRow("7 same file") << fileEvent(7, file, Folder, "x.txt", "NEWV") << true;
        QTest::newRow("6 same file") << fileEvent(6, file, Folder, "a.txt", "NEWV") << true;
        QTest::newRow("7 other file at the key") << fileEvent(7, "NEWFILE", Folder, "a.txt", "NEWV") << true;
        QTest::newRow("7 other file elsewhere") << fileEvent(7, "NEWFILE", Folder, "c.txt", "NEWV") << false;
        QTest::newRow("8 same file") << moveEvent(8, file, Folder, "a.txt", "z.txt") << true;
        // A move is checked at its target as well as at its source: b.txt is not delayed itself,
        // but a.txt, where it wants to go, is.
        QTest::newRow("8 other file onto the key") << moveEvent(8, other, Folder, "b.txt", "a.txt") << true;
        QTest::newRow("8 other file elsewhere") << moveEvent(8, other, Folder, "b.txt", "c.txt") << false;
        // Types 9 and 10 name only a version, so the file they belong to has to be found through
        // the version's row.
        CEvent version = eventOf(9);
        version.setByteArray(CEvent::AK_VersionGlobalID, "VFILE");
        QTest::newRow("9 version of the file") << version << true;
        version = eventOf(10);
        version.setByteArray(CEvent::AK_VersionGlobalID, "VOTHER");
        QTest::newRow("10 version of another file") << version << false;
        // Type 11 comes with empty path and name here, so only the file's global ID can hold it.
        QTest::newRow("11 same file") << fileEvent(11, file, QString(), QString()) << true;
        QTest::newRow("11 other file") << fileEvent(11, other, QString(), QString()) << false;
        QTest::newRow("13 at a delayed folder") << fileEvent(13, QByteArray(), "/", "dir") << true;
        QTest::newRow("13 elsewhere") << fileEvent(13, QByteArray(), "/", "dir2") << false;
        QTest::newRow("14 from a delayed folder") << moveEvent(14, QByteArray(), "/", "dir", "dir3") << true;
        QTest::newRow("14 onto a delayed folder") << moveEvent(14, QByteArray(), "/", "dir4", "dir") << true;
        QTest::newRow("14 elsewhere") << moveEvent(14, QByteArray(), "/", "dir4", "dir5") << false;
        // These events carry the delayed file's ID as well as the delayed folder's place and still
        // pass, so it is the type alone that lets them through.
        for (int type : { 1, 2, 3, 4, 5, 15, 16, 17 })
            QTest::newRow(qPrintable(QStringLiteral("%1 never").arg(type))) << fileEvent(type, file, "/", "dir") << false;
    }
    void hasToBeDelayedFollowsTheEventType()
    {
        QFETCH(CEvent, event);
        QFETCH(bool, delayed);
        // The local flag hides the method of the same name, hence the explicit this.
        QVERIFY(this->delayed(fileEvent(7, m_File.getGlobalID(), Folder, "a.txt", m_Version.getGlobalID()))
                    .getUInt(CEvent::AK_EventID));
        QVERIFY(this->delayed(fileEvent(13, QByteArray(), "/", "dir")).getUInt(CEvent::AK_EventID));
        QCOMPARE(manager()->hasToBeDelayed(resolved(event)), delayed);
    }

    void refusedTypes()
    {
        CAssertSpy asserts;
        // The log is emptied before each step, so a message found afterwards must come from that
        // step.
        f.log().clear();
        QVERIFY(!manager()->hasToBeDelayed(eventOf(12)));
        QVERIFY(f.log().contains(QStringLiteral("unexpected event type")));
        QVERIFY(asserts.contains(QStringLiteral("false")));

        // This type fails the test for global event types, and all three calls refuse it on that
        // ground.
        QVERIFY(!manager()->hasToBeDelayed(eventOf(CEvent::ET_PurgeFile)));
        QVERIFY(!manager()->add(eventOf(CEvent::ET_PurgeFile)));
        QVERIFY(!manager()->update(eventOf(CEvent::ET_PurgeFile)));
        QVERIFY(asserts.contains(QStringLiteral("ev.isGlobalEventType(ev.getEventType())")));

        f.log().clear();
        QVERIFY(!manager()->remove(eventOf(999)));
        QVERIFY(f.log().contains(QStringLiteral("invalid event")));

        // The synchroniser answered Delay for a folder deletion: refused, and
        // the event stays where it is.
        const CEvent deletion = incoming(fileEvent(15, QByteArray(), "/", "dir"));
        f.log().clear();
        QVERIFY(!manager()->add(deletion));
        QVERIFY(f.log().contains(QStringLiteral("unexpected event type")));
        QCOMPARE(eventIn(deletion.getUInt(CEvent::AK_EventID)), 1);
        QCOMPARE(CSyncTestFixture::count("tbl_eventdelayed"), 0);
    }

    void aLaterEventOfTheFileJoinsItsGroupAtTheRecordedKey()
    {
        // A new file (no row yet) delayed at /d/new.txt; its next event names
        // another place but waits at the recorded key.
        const CEvent first = delayed(fileEvent(7, "NEWFILE", Folder, "new.txt", "NEWV1"));
        QVERIFY(first.getUInt(CEvent::AK_EventID));
        // The name renamed.txt must not get a group of its own: the file's group already records
        // new.txt, and that key is used for the path group too.
        const CEvent second = incoming(fileEvent(6, "NEWFILE", Folder, "renamed.txt", "NEWV2"));
        QVERIFY(manager()->hasToBeDelayed(second));
        QVERIFY(manager()->add(second));
        const PathKey key(Folder, QStringLiteral("new.txt"), false);
        const QList<quint32> groups = groupsOfRows(second.getUInt(CEvent::AK_EventID));
        // The expected list relies on the file's global ID group having the lower ID, as the rows
        // come sorted. Both events have the same two groups.
        QCOMPARE(groups, QList<quint32>() << quint32(registry()->globalIDGroup("NEWFILE").groupID)
                                          << quint32(registry()->pathGroup(key).groupID));
        QCOMPARE(groupsOfRows(first.getUInt(CEvent::AK_EventID)), groups);
        QCOMPARE(eventIn(second.getUInt(CEvent::AK_EventID)), 0);

        // remove() of one row releases every row of the event and both groups.
        CEvent retried(second);
        retried.setUInt(CEvent::AK_EventID, delayedRowOf(second.getUInt(CEvent::AK_EventID)));
        QVERIFY(manager()->remove(retried));
        QVERIFY(groupsOfRows(second.getUInt(CEvent::AK_EventID)).isEmpty());
        // Two events held each group; releasing one leaves a count of 1, so new.txt stays delayed
        // for the first event.
        QCOMPARE(registry()->globalIDGroup("NEWFILE").count, 1);
        QCOMPARE(registry()->pathGroup(key).count, 1);

        // Removing it again finds nothing and changes nothing.
        f.log().clear();
        QVERIFY(!manager()->remove(retried));
        QVERIFY(f.log().contains(QStringLiteral("delayed event not found")));
        QCOMPARE(registry()->pathGroup(key).count, 1);
    }

    void aVersionWithoutRowFindsItsFileThroughTheDelayedCreateEvent()
    {
        const CEvent create = delayed(fileEvent(7, "NEWFILE", Folder, "new.txt", "NEWV1"));
        // The deletion carries nothing but a version ID that has no row. Only the delayed creation
        // links NEWV1 to NEWFILE, and that is how the deletion finds the group to wait in.
        CEvent deletion = eventOf(CEvent::ET_DeleteFileVersion);
        deletion.setByteArray(CEvent::AK_VersionGlobalID, "NEWV1");
        deletion = incoming(deletion);
        QVERIFY(manager()->add(deletion));
        const int group = registry()->globalIDGroup("NEWFILE").groupID;
        // It names no path and so waits in the global ID group alone, which goes from 1 to 2
        // references.
        QCOMPARE(groupsOfRows(deletion.getUInt(CEvent::AK_EventID)), QList<quint32>() << quint32(group));
        QCOMPARE(registry()->globalIDGroup("NEWFILE").count, 2);

        // The loop works on copies, since the row ID replaces the original ID in each. After both
        // releases the link from the version to its file must be gone as well.
        for (CEvent event : { create, deletion }) {
            event.setUInt(CEvent::AK_EventID, delayedRowOf(event.getUInt(CEvent::AK_EventID)));
            QVERIFY(manager()->remove(event));
        }
        QVERIFY(registry()->isEmpty());
        QVERIFY(registry()->getFileGlobalID("NEWV1").isEmpty());
    }

    void anEventDelayedBeforeIsOnlyTakenOutOfTheQueue()
    {
        const CEvent event = delayed(fileEvent(13, QByteArray(), "/", "dir"));
        const quint32 id = event.getUInt(CEvent::AK_EventID);
        // Puts a row with the delayed event's ID back into the queue, so the same event is in both
        // tables.
        QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO tbl_eventin (ID, SpaceID, Event) VALUES (%1, %2, X'00')")
                                 .arg(id)
                                 .arg(f.m_SpaceID)));
        f.log().clear();
        QVERIFY(manager()->add(event));
        QVERIFY(f.log().contains(QStringLiteral("event is already delayed")));
        // add() succeeds by removing the queued row only. A second delayed row or reference would
        // need a second release, so both counts must stay at 1.
        QCOMPARE(eventIn(id), 0);
        QCOMPARE(CSyncTestFixture::count("tbl_eventdelayed"), 1);
        QCOMPARE(registry()->pathGroup(PathKey("/", "dir", false)).count, 1);
    }

    void anEventWithoutValidGroupStaysQueued()
    {
        // A move of a file that has neither a row nor a delayed group.
        const CEvent move = incoming(moveEvent(8, "UNKNOWNFILE", Folder, "u.txt", "v.txt"));
        CAssertSpy asserts;
        f.log().clear();
        QVERIFY(!manager()->add(move));
        QVERIFY(asserts.contains(QStringLiteral("pathKey.isValid()")));
        QVERIFY(f.log().contains(QStringLiteral("failed to delay event")));
        QCOMPARE(eventIn(move.getUInt(CEvent::AK_EventID)), 1);
        QCOMPARE(CSyncTestFixture::count("tbl_eventdelayed"), 0);
        QCOMPARE(CSyncTestFixture::count("tbl_eventdelayed", "DelayGroupID = 0"), 0);
    }

    void reasonsAndDirectoryFlags_data()
    {
        QTest::addColumn<CEvent>("event");
        QTest::addColumn<QString>("shownAt");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("isDirectory");
        CEvent version = eventOf(9);
        version.setByteArray(CEvent::AK_VersionGlobalID, "VFILE");
        CEvent current = eventOf(10);
        current.setByteArray(CEvent::AK_VersionGlobalID, "VFILE");
        QTest::newRow("6") << fileEvent(6, "FILE", Folder, "a.txt", "NEWV") << "a.txt"
                           << "Unable to create file/version" << false;
        // A move is shown at its target, here z.txt, while the types that name no place of their
        // own are shown at the file's recorded a.txt.
        QTest::newRow("8") << moveEvent(8, "FILE", Folder, "a.txt", "z.txt") << "z.txt"
                           << "Unable to move file" << false;
        QTest::newRow("9") << version << "a.txt" << "Unable to delete file version" << false;
        QTest::newRow("10") << current << "a.txt" << "Unable to set current file version" << false;
        QTest::newRow("11") << fileEvent(11, "FILE", QString(), QString()) << "a.txt"
                            << "Unable to set permissions/attributes" << false;
        QTest::newRow("13") << fileEvent(13, QByteArray(), Folder, "a.txt") << "a.txt" << "Unable to create directory"
                            << true;
        QTest::newRow("14") << moveEvent(14, QByteArray(), Folder, "y", "a.txt") << "a.txt"
                            << "Unable to move directory" << true;
    }
    void reasonsAndDirectoryFlags()
    {
        QFETCH(CEvent, event);
        QFETCH(QString, shownAt);
        QFETCH(QString, reason);
        QFETCH(bool, isDirectory);
        // The spy has to exist before the event is delayed, or the signal would be missed.
        QSignalSpy shown(manager(), &CDelayedEventManager::fileDelayed);
        QVERIFY(delayed(resolved(event)).getUInt(CEvent::AK_EventID));
        const CDelayedEventManagerPrivate::DelayInfo info = registry()->delayInfo(PathKey(Folder, shownAt, false));
        QCOMPARE(info.reason, reason);
        QCOMPARE(info.isDirectory, isDirectory);
        // The number is left open because one event can mark more than one place; the last signal
        // must carry the expected flag.
        QVERIFY(shown.count() >= 1);
        QCOMPARE(shown.last().at(3).toBool(), isDirectory);
    }

    // A member's move of a file whose folder is renamed here before or after
    // the move waits: its retry refreshes the marks and its release clears
    // them, whether or not it names a folder of its own.
    void aDelayedMoveOfAFileMovedHereIsRetriedAndReleased_data()
    {
        QTest::addColumn<QString>("newPath");
        QTest::addColumn<bool>("movedFirst");
        QTest::newRow("renamed in its folder, the folder renamed after") << QString() << false;
        QTest::newRow("renamed in its folder, the folder renamed before") << QString() << true;
        QTest::newRow("moved to a folder it names") << QStringLiteral("/e/") << false;
    }
    void aDelayedMoveOfAFileMovedHereIsRetriedAndReleased()
    {
        QFETCH(QString, newPath);
        QFETCH(bool, movedFirst);
        CDBAPI api;
        // Changing the path in the file's row is all that is needed to act as the local rename of
        // its folder. Done first, the event is delayed with the file already in /g/; done later,
        // the marks were made under /d/ and have to follow.
        if (movedFirst)
            QVERIFY(api.setFilePath(m_File.getID(), QStringLiteral("/g/")));
        // Built with fileEvent() because moveEvent() would set a new path. Two of the rows need an
        // event that gives only a new name, so that its target folder depends on where the file
        // is.
        CEvent move = fileEvent(8, m_File.getGlobalID(), movedFirst ? QStringLiteral("/g/") : Folder, "a.txt");
        move.setString(CEvent::AK_FileNewName, QStringLiteral("d.dat"));
        if (!newPath.isEmpty())
            move.setString(CEvent::AK_FileNewPath, newPath);
        move.setBool(CEvent::AK_SourceTrashed, false);
        move.setBool(CEvent::AK_TargetTrashed, false);
        move = delayed(move);
        QVERIFY(move.getUInt(CEvent::AK_EventID));
        if (!movedFirst)
            QVERIFY(api.setFilePath(m_File.getID(), QStringLiteral("/g/")));
        QVERIFY(manager()->update(move));
        // The group sits at the file's present place and keeps the old name a.txt, since the
        // waiting move has not been applied.
        QCOMPARE(registry()->globalIDGroup(m_File.getGlobalID()).pathKey, PathKey("/g/", "a.txt", false));
        move.setUInt(CEvent::AK_EventID, delayedRowOf(move.getUInt(CEvent::AK_EventID)));
        QVERIFY(manager()->remove(move));
        // Whichever of /d/, /e/ and /g/ were marked on the way, release must leave no reference at
        // any of them.
        QVERIFY(registry()->isEmpty());
    }

    void updateMovesTheGroupToTheFilesNewPlace()
    {
        const CEvent event = delayed(fileEvent(7, "NEWFILE", Folder, "new.txt", "NEWV1"));
        // Meanwhile the file got its row at another place.
        CDBFile row = f.makeFile(Folder, QStringLiteral("moved.txt"), CDBFileFlag::Visible, false);
        row.setGlobalID("NEWFILE");
        QVERIFY(row.insert());
        QSignalSpy undelayed(manager(), &CDelayedEventManager::fileUndelayed);
        // Before the update new.txt has two references, one from each group. The global ID group
        // takes its own to moved.txt, which leaves 1 at each place, and so new.txt is not
        // undelayed.
        QVERIFY(manager()->update(event));
        QCOMPARE(registry()->globalIDGroup("NEWFILE").pathKey, PathKey(Folder, "moved.txt", false));
        QCOMPARE(registry()->delayInfo(PathKey(Folder, "moved.txt", false)).count, 1);
        // The path group still holds the old place.
        QCOMPARE(registry()->delayInfo(PathKey(Folder, "new.txt", false)).count, 1);
        QCOMPARE(undelayed.count(), 0);
    }

    // A delayed move may remove the folders of its delete path once they are
    // empty: a later event that makes one of them again, moves one or puts
    // an entry at its name waits behind it.
    void aMovesDeletePathHoldsLaterEventsOfItsFolders_data()
    {
        QTest::addColumn<QString>("deletePath");
        QTest::addColumn<uint>("count");
        QTest::addColumn<CEvent>("later");
        QTest::addColumn<bool>("delayed");
        QTest::newRow("13 the folder made again") << "/p/d/" << 1u << fileEvent(13, QByteArray(), "/p/", "d") << true;
        QTest::newRow("14 a folder renamed to it") << "/p/d/" << 1u << moveEvent(14, QByteArray(), "/p/", "e", "d")
                                                   << true;
        QTest::newRow("14 the folder renamed") << "/p/d/" << 1u << moveEvent(14, QByteArray(), "/p/", "d", "e")
                                               << true;
        QTest::newRow("7 a file at its name") << "/p/d/" << 1u << fileEvent(7, "NEWFILE", "/p/", "d", "NEWV") << true;
        // The count says how many folders of the delete path may go, starting from the innermost.
        // With "/p/d/" a count of 1 covers only /p/d, and 2 covers /p as well.
        QTest::newRow("13 the folder above, within the count")
            << "/p/d/" << 2u << fileEvent(13, QByteArray(), "/", "p") << true;
        QTest::newRow("13 the folder above, past the count")
            << "/p/d/" << 1u << fileEvent(13, QByteArray(), "/", "p") << false;
        // Same path and name, but in the trash: that is a different key, so the folder's delete
        // path does not hold it.
        CEvent inTrash = fileEvent(13, QByteArray(), "/p/", "d");
        inTrash.setBool(CEvent::AK_TargetTrashed, true);
        QTest::newRow("13 the folder's name in the trash") << "/p/d/" << 1u << inTrash << false;
        QTest::newRow("13 no delete path") << QString() << 0u << fileEvent(13, QByteArray(), "/p/", "d") << false;
    }
    void aMovesDeletePathHoldsLaterEventsOfItsFolders()
    {
        QFETCH(QString, deletePath);
        QFETCH(uint, count);
        QFETCH(CEvent, later);
        QFETCH(bool, delayed);
        CEvent trash = fileEvent(8, m_File.getGlobalID(), Folder, "a.txt");
        trash.setBool(CEvent::AK_SourceTrashed, false);
        trash.setBool(CEvent::AK_TargetTrashed, true);
        trash.setString(CEvent::AK_FileDeletePath, deletePath);
        trash.setUInt(CEvent::AK_FileDeletePathCount, count);
        trash = this->delayed(trash);
        QVERIFY(trash.getUInt(CEvent::AK_EventID));
        QCOMPARE(manager()->hasToBeDelayed(later), delayed);
        // The row without a delete path marks no folder, so there is nothing further to check for
        // it.
        if (deletePath.isEmpty())
            return;
        // The folder is shown as one, and goes with the move's release.
        const PathKey folder(QStringLiteral("/p/"), QStringLiteral("d"), false);
        // The waiting event is about a file, yet this key has to be shown as a folder, because it
        // comes from the delete path.
        QCOMPARE(registry()->delayInfo(folder).isDirectory, true);
        // A retry in between must keep the folder marks in step with the event; otherwise the
        // release after it would leave some behind.
        QVERIFY(manager()->update(trash));
        trash.setUInt(CEvent::AK_EventID, delayedRowOf(trash.getUInt(CEvent::AK_EventID)));
        QVERIFY(manager()->remove(trash));
        QVERIFY(registry()->isEmpty());
    }

    // A member's move of a folder waits behind an older event of an entry
    // inside it that waits (here the trash of /d/a.txt): applied first, it
    // left the folder's old place behind, held by the entry, and the older
    // event emptied it later without clearing it.
    void aFolderMoveWaitsBehindWhatWaitsInsideIt_data()
    {
        QTest::addColumn<CEvent>("waiting");
        QTest::addColumn<CEvent>("later");
        QTest::addColumn<bool>("delayed");
        CEvent trash = fileEvent(8, "FILE", Folder, "a.txt");
        trash.setBool(CEvent::AK_SourceTrashed, false);
        trash.setBool(CEvent::AK_TargetTrashed, true);
        const CEvent madeInside = fileEvent(13, QByteArray(), "/d/sub/", "new");
        QTest::newRow("a file's trash, the folder renamed") << trash << moveEvent(14, QByteArray(), "/", "d", "e")
                                                            << true;
        QTest::newRow("a folder made deeper inside, the folder renamed")
            << madeInside << moveEvent(14, QByteArray(), "/", "d", "e") << true;
        // The folder /d2 shares its first letters with /d, so a comparison of bare name beginnings
        // would wrongly hold this move. Only entries below /d/ count as inside /d.
        QTest::newRow("a file's trash, a folder of a longer name renamed")
            << trash << moveEvent(14, QByteArray(), "/", "d2", "e") << false;
        // Here a.txt lies beside the renamed folder /d/sub, not inside it, so nothing makes the
        // move wait.
        QTest::newRow("a file's trash, a folder inside renamed")
            << trash << moveEvent(14, QByteArray(), "/d/", "sub", "sub2") << false;
    }
    void aFolderMoveWaitsBehindWhatWaitsInsideIt()
    {
        QFETCH(CEvent, waiting);
        QFETCH(CEvent, later);
        QFETCH(bool, delayed);
        const CEvent older = this->delayed(resolved(waiting));
        QVERIFY(older.getUInt(CEvent::AK_EventID));
        const QList<quint32> olderGroups = groupsOfRows(older.getUInt(CEvent::AK_EventID));
        // Remembered to show that the folder's move does not overwrite it. In the row that waits
        // with /d/sub/new nothing is delayed at a.txt, and both readings are simply the defaults.
        const CDelayedEventManagerPrivate::DelayInfo before =
            registry()->delayInfo(PathKey(Folder, QStringLiteral("a.txt"), false));
        QCOMPARE(manager()->hasToBeDelayed(later), delayed);
        if (!delayed)
            return;
        const CEvent move = this->delayed(later);
        QVERIFY(move.getUInt(CEvent::AK_EventID));
        // It waits in a group of the older event, so it is retried after it.
        bool shares = false;
        // One group in common is enough; the move may also wait in groups of its own.
        for (quint32 group : groupsOfRows(move.getUInt(CEvent::AK_EventID)))
            shares = shares || olderGroups.contains(group);
        QVERIFY(shares);
        // What waits inside keeps showing its own reason.
        const CDelayedEventManagerPrivate::DelayInfo after =
            registry()->delayInfo(PathKey(Folder, QStringLiteral("a.txt"), false));
        QCOMPARE(after.reason, before.reason);
        QCOMPARE(after.isDirectory, before.isDirectory);
        // What the member did in the folder's old or new place after the
        // move follows it: the moves of its content, entries made in it.
        QCOMPARE(manager()->hasToBeDelayed(fileEvent(13, QByteArray(), "/e/sub/", "x")), true);
        // The new place /e/ is covered with all that lies below it, while /e2/ in the next check
        // only begins alike and stays free.
        QCOMPARE(manager()->hasToBeDelayed(fileEvent(7, "NEWFILE", "/e/", "n.txt", "NEWV")), true);
        QCOMPARE(manager()->hasToBeDelayed(fileEvent(7, "NEWFILE", "/e2/", "n.txt", "NEWV")), false);
        // moveEvent() sets the old folder as the new path, so it is overwritten to turn this into
        // a move of /d/sub to /e/sub, a piece of content following its folder.
        CEvent content = moveEvent(14, QByteArray(), "/d/", "sub", "sub");
        content.setString(CEvent::AK_FileNewPath, QStringLiteral("/e/"));
        QVERIFY(manager()->hasToBeDelayed(content));
        content = this->delayed(content);
        QVERIFY(content.getUInt(CEvent::AK_EventID));
        bool behind = false;
        for (quint32 group : groupsOfRows(content.getUInt(CEvent::AK_EventID)))
            behind = behind || groupsOfRows(move.getUInt(CEvent::AK_EventID)).contains(group);
        QVERIFY(behind);
        // Released in their order, nothing stays marked.
        for (CEvent event : { older, move, content }) {
            // Each event is released through its row in tbl_eventdelayed, in the order in which
            // the events were delayed.
            event.setUInt(CEvent::AK_EventID, delayedRowOf(event.getUInt(CEvent::AK_EventID)));
            QVERIFY(manager()->remove(event));
        }
        QVERIFY(registry()->isEmpty());
    }

    void initializeReturnsTheEventsInTheirOrder()
    {
        // The delayed event has the lower ID, and the second one is still queued. After
        // initialize() both must be in tbl_eventin with their own IDs, the delayed one in front
        // again.
        const CEvent first = delayed(fileEvent(13, QByteArray(), "/", "dir"));
        const CEvent later = incoming(fileEvent(13, QByteArray(), "/", "other"));
        QSignalSpy all(manager(), &CDelayedEventManager::fileAllUndelayed);
        // Calls recorded while setting up would otherwise be counted as work scheduled by
        // initialize().
        f.m_Scheduler.m_Calls.clear();
        QVERIFY(manager()->initialize());
        const QList<CEvent> queued = f.storedEvents(QStringLiteral("tbl_eventin"));
        QCOMPARE(queued.size(), 2);
        QCOMPARE(queued.at(0).getUInt(CEvent::AK_EventID), first.getUInt(CEvent::AK_EventID));
        QCOMPARE(queued.at(0).getString(CEvent::AK_FileName), QStringLiteral("dir"));
        QCOMPARE(queued.at(1).getUInt(CEvent::AK_EventID), later.getUInt(CEvent::AK_EventID));
        QCOMPARE(CSyncTestFixture::count("tbl_eventdelayed"), 0);
        QVERIFY(registry()->isEmpty());
        QCOMPARE(all.count(), 1);
        // One synchroniser run is asked for, so that the returned events are processed.
        QCOMPARE(f.m_Scheduler.count(CTask::TT_Synchronizer), 1);

        // Nothing delayed: nothing scheduled, the GUI is still told.
        f.m_Scheduler.m_Calls.clear();
        QVERIFY(manager()->initialize());
        QCOMPARE(all.count(), 2);
        QCOMPARE(all.last().at(1).value<ZQ::FileDelayType>(), ZQ::FDT_RemoteEvent);
        QCOMPARE(f.m_Scheduler.count(CTask::TT_Synchronizer), 0);
        // Group ids count from 1 again.
        QVERIFY(delayed(fileEvent(13, QByteArray(), "/", "dir")).getUInt(CEvent::AK_EventID));
        QCOMPARE(registry()->pathGroup(PathKey("/", "dir", false)).groupID, 1);
    }

    void initializeKeepsEverythingWhenAnIDCollides()
    {
        const CEvent event = delayed(fileEvent(13, QByteArray(), "/", "dir"));
        const quint32 id = event.getUInt(CEvent::AK_EventID);
        // Occupies the ID that the delayed event needs on its way back, so the copy into
        // tbl_eventin must fail.
        QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO tbl_eventin (ID, SpaceID, Event) VALUES (%1, %2, X'00')")
                                 .arg(id)
                                 .arg(f.m_SpaceID)));
        QSignalSpy all(manager(), &CDelayedEventManager::fileAllUndelayed);
        f.log().clear();
        QVERIFY(!manager()->initialize());
        QVERIFY(f.log().contains(QStringLiteral("failed to copyAllEventDelayedToEventIn")));
        // The failure must leave everything as it was: the delayed row, the registry's reference
        // and the GUI's marks, which is why no signal for the whole Space may appear.
        QCOMPARE(CSyncTestFixture::count("tbl_eventdelayed"), 1);
        QCOMPARE(all.count(), 0);
        QCOMPARE(registry()->pathGroup(PathKey("/", "dir", false)).count, 1);
    }

    void signalsReachTheHubFromATaskThread()
    {
        // The spies listen on the application-wide CSwitchBoard and not on the manager, so the way
        // from one to the other is tested too.
        QSignalSpy all(CSwitchBoard::instance(), &CSwitchBoard::fileAllUndelayed);
        QSignalSpy shown(CSwitchBoard::instance(), &CSwitchBoard::fileDelayed);
        // The worker only makes the calls; their results are judged by the signals, back in the
        // test's own thread.
        QThread *worker = QThread::create([this] {
            manager()->add(incoming(fileEvent(13, QByteArray(), "/", "dir")));
            manager()->initialize();
        });
        worker->start();
        // A QThread must not be deleted while it runs, so its end is awaited first.
        QVERIFY(worker->wait(60000));
        delete worker;
        // Signals from another thread may be queued and then need the event loop of the receiving
        // thread. The QTRY macros keep it running while they wait, where a plain comparison could
        // come too early.
        QTRY_COMPARE_WITH_TIMEOUT(all.count(), 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 30000);
        QCOMPARE(all.first().at(0).toUInt(), f.m_SpaceID);
        QCOMPARE(all.first().at(1).value<ZQ::FileDelayType>(), ZQ::FDT_RemoteEvent);
        QCOMPARE(shown.first().at(1).toString(), QStringLiteral("/"));
        QCOMPARE(shown.first().at(2).toString(), QStringLiteral("dir"));
        QCOMPARE(shown.first().at(3).toBool(), true);
        QCOMPARE(shown.first().at(5).value<ZQ::FileDelayType>(), ZQ::FDT_RemoteEvent);
    }
};

ZQ_TEST_MAIN(CDelayedEventManagerTest)
#include "CDelayedEventManagerTest.moc"
