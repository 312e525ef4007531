/*
 * Checks what becomes of version rows, the file in the folder, stored content and publications
 * when versions are deleted or exceed the server's limit. Tests build a file with numbered
 * versions, then either send a read-back or deletion event through CSynchronizer or call its limit
 * and publication methods directly. Results are read from the database again, because the version
 * objects a test holds are copies from before the change. Cleanup also removes injected platform
 * errors, which would otherwise outlive the test that set them.
 */
#include <QtTest>

#include "CSynchronizerFixture.h"
#include "CTestEnvironment.h"
#include "core/CPublishTask.h"
#include "core/CTask.h"
#include "system/platform/CPlatformError.h"

// Deleted versions, the version limits and what goes with them: the file
// in the folder, the blob on the server, the publications.
class CSynchronizerVersionsTest : public QObject
{
    Q_OBJECT

    CSynchronizerFixture m_Fixture;

    // Fetched anew on each call, so a synchronizer built after a reload gets the space the fixture
    // holds then.
    CSpace *space() { return m_Fixture.m_Space.data(); }

    // A file with versions numbered 1 to count, the last one current and
    // the one in the folder.
    CDBFile fileWithVersions(int count, QList<CDBVersion> &versions)
    {
        const CDBFile file = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("a.txt"));
        for (int no = 1; no <= count; ++no)
            versions.append(m_Fixture.makeVersion(file, quint32(no)));
        CSynchronizerFixture::setFileColumn(file.getID(), QStringLiteral("VersionNo"), count);
        // The version IDs exist only once the rows are made, so the file's columns are set last.
        // The count must be at least 1 and the list passed in empty, since last() needs an element
        // and tests index the list from version 1.
        CSynchronizerFixture::setFileColumn(file.getID(), QStringLiteral("CurrentVersionID"), versions.last().getID());
        CSynchronizerFixture::setFileColumn(file.getID(), QStringLiteral("CurrentVersionIDInFS"),
                                            versions.last().getID());
        // The local object dates from before the columns were changed, so a fresh one is returned.
        return CSynchronizerFixture::file(file.getID());
    }

    // Describes a version that is already stored, with the same IDs, as when its event comes back
    // from the server. "own" decides whether the sender is this device or another member.
    CEvent readBackOf(const CDBFile &file, const CDBVersion &version, bool own)
    {
        CEvent event = own ? m_Fixture.ownEvent(CEvent::ET_NewFileVersion)
                           : m_Fixture.remoteEvent(CEvent::ET_NewFileVersion);
        CSynchronizerFixture::describeVersion(event, file.getGlobalID(), version.getGlobalID(), file.getPath(),
                                              file.getName(), version.getResourceID());
        return event;
    }

    CEvent deletionOf(const CDBVersion &version, bool own)
    {
        CEvent event = own ? m_Fixture.ownEvent(CEvent::ET_DeleteFileVersion)
                           : m_Fixture.remoteEvent(CEvent::ET_DeleteFileVersion);
        event.setByteArray(CEvent::AK_VersionGlobalID, version.getGlobalID());
        event.setDateTime(CEvent::AK_VersionDeleteTime, QDateTime::fromMSecsSinceEpoch(8000000, Qt::UTC));
        // The deleter is whoever the event header names as sender, so own and remote deletions
        // differ in both places alike.
        event.setByteArray(CEvent::AK_VersionDeleterID, event.header.getUserGlobalID());
        return event;
    }

    // Call this before building the CSynchronizer, which receives its space in the constructor.
    // Only the version count departs from the fixture's default settings.
    bool reloadWithLimit(int serverVersionCount)
    {
        CSynchronizerFixture::Settings settings;
        settings.serverVersionCount = serverVersionCount;
        return m_Fixture.reload(settings);
    }

private slots:
    void init() { QVERIFY(m_Fixture.init()); }
    void cleanup()
    {
        // Injected errors are static state and this runs after failed tests as well. They are
        // cleared first, so that they cannot disturb the fixture's own cleanup.
        CPlatformError::clearInjected();
        m_Fixture.cleanup();
    }

    void ownReadBackTrimsBeyondTheServerLimit_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<int>("trimmed");
        // Six versions against a limit of 3 leave 6 - 3 = 3 to trim. When the version came from
        // another member, this device trims nothing.
        QTest::newRow("own version") << true << 3;
        QTest::newRow("version of another member") << false << 0;
    }

    void ownReadBackTrimsBeyondTheServerLimit()
    {
        QFETCH(bool, own);
        QFETCH(int, trimmed);
        QVERIFY(reloadWithLimit(3));
        QList<CDBVersion> versions;
        const CDBFile file = fileWithVersions(6, versions);
        CEvent event = readBackOf(file, versions.last(), own);
        CSynchronizer synchronizer(space(), nullptr);
        QVERIFY(synchronizer.process(event));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Success);

        const QList<CEvent> out = m_Fixture.eventsOut();
        QCOMPARE(out.size(), trimmed);
        for (int i = 0; i < versions.size(); ++i) {
            const CDBVersion stored = CSynchronizerFixture::version(versions.at(i).getGlobalID());
            // Trimming only marks a version with deleter and time and queues its deletion event;
            // it does not count as deleted yet. With three trimmed, indexes 0 to 2 are marked, so
            // the oldest go first.
            QVERIFY(!stored.isDeleted());
            QCOMPARE(stored.getDeleterID() != 0, i < trimmed);
            if (i < trimmed) {
                QCOMPARE(stored.getDeleterID(), m_Fixture.m_LocalDevice);
                QVERIFY(stored.getDeleteTimeValue() != 0.0);
                QCOMPARE(out.at(i).getEventType(), CEvent::ET_DeleteFileVersion);
                // The events leave in the order of the versions, oldest first, and share one group
                // ID.
                QCOMPARE(out.at(i).getByteArray(CEvent::AK_VersionGlobalID), stored.getGlobalID());
                QCOMPARE(out.at(i).getByteArray(CEvent::AK_VersionDeleterID), QByteArray("DEVICE-ALICE"));
                QCOMPARE(out.at(i).getByteArray(CEvent::AK_EventGroupGlobalID),
                         out.first().getByteArray(CEvent::AK_EventGroupGlobalID));
            }
        }
        // Without trimmed versions the list is empty, and first() must not be called on it.
        if (trimmed)
            QVERIFY(!out.first().getByteArray(CEvent::AK_EventGroupGlobalID).isEmpty());
    }

    void limitsThatTrimNothing_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<CFSDBOperations::Status>("status");
        QTest::addColumn<bool>("warned");
        // Here -1 means no limit and gives Skip without a warning. The values 0 and -5 are no
        // usable limits: they are reported, yet the call succeeds and trims nothing.
        QTest::newRow("unlimited") << -1 << CFSDBOperations::Skip << false;
        QTest::newRow("zero") << 0 << CFSDBOperations::Success << true;
        QTest::newRow("negative") << -5 << CFSDBOperations::Success << true;
    }

    void limitsThatTrimNothing()
    {
        QFETCH(int, limit);
        QFETCH(CFSDBOperations::Status, status);
        QFETCH(bool, warned);
        QVERIFY(reloadWithLimit(limit));
        QList<CDBVersion> versions;
        const CDBFile file = fileWithVersions(3, versions);
        CSynchronizer synchronizer(space(), nullptr);
        m_Fixture.log().clear();
        QVERIFY(synchronizer.checkAndHandleDeleteVersionsByVersionLimit(file));
        QCOMPARE(synchronizer.getStatus(), status);
        // The repeated call on the same synchronizer must not warn again. The log was cleared
        // before the first call, so the count of 1 covers both.
        QVERIFY(synchronizer.checkAndHandleDeleteVersionsByVersionLimit(file));
        QCOMPARE(m_Fixture.log().count(QStringLiteral("ServerVersionCount")), warned ? 1 : 0);
        // No version may carry a deleter, the mark that trimming would leave.
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_version"), QStringLiteral("DeleterID != 0")), 0);

        // The read-back that meets the limit goes on: later events are not held up.
        CEvent event = readBackOf(file, versions.last(), true);
        QVERIFY(synchronizer.process(event));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Success);
        QCOMPARE(m_Fixture.eventsOut().size(), 0);
    }

    void aFileThatCannotBeRemovedDelaysTheDeletion()
    {
        QList<CDBVersion> versions;
        const CDBFile file = fileWithVersions(2, versions);
        QVERIFY(m_Fixture.writeInSpace(QStringLiteral("/a.txt"), "busy"));
        // The file is really there, but removing it now fails with EACCES, as if access were
        // denied. The deletion below hits version 2, the one the folder holds.
        CPlatformError::inject(CPlatformError::Remove, EACCES);
        CEvent event = deletionOf(versions.last(), false);
        CSynchronizer synchronizer(space(), nullptr);
        QVERIFY(!synchronizer.process(event));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Delay);
        // The event is kept for a later attempt. For the same reason the version must not be
        // marked as deleted yet and the file stays as it was.
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_eventpurge_unpurge")), 1);
        QVERIFY(!CSynchronizerFixture::version(versions.last().getGlobalID()).isDeleted());
        QCOMPARE(m_Fixture.readInSpace(QStringLiteral("/a.txt")), QByteArray("busy"));
    }

    void deletingTheLastLiveVersionRemovesTheFile()
    {
        QList<CDBVersion> versions;
        const CDBFile file = fileWithVersions(1, versions);
        // Says that the folder holds no version of this file, so the deletion has nothing to
        // remove on disk.
        CSynchronizerFixture::setFileColumn(file.getID(), QStringLiteral("CurrentVersionIDInFS"), 0);
        CDBAPI api;
        quint32 commentID = 0;
        // The comment hangs on the version, to show that it disappears together with it.
        QVERIFY(api.insertComment(m_Fixture.m_SpaceID, file.getID(), versions.first().getID(), m_Fixture.m_LocalDevice,
                                  QDateTime::fromMSecsSinceEpoch(4000), "COMMENT-1", QStringLiteral("nice"), commentID));
        CEvent event = deletionOf(versions.first(), false);
        CSynchronizer synchronizer(space(), nullptr);
        QVERIFY(synchronizer.process(event));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Success);
        // With no live version left, the rows are removed altogether and not just marked: file,
        // version and comment are all gone.
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_file")), 0);
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_version")), 0);
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_comment")), 0);
    }

    void ownDeletionFreesBlobsNoLiveVersionUses()
    {
        const CDBFile file = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("a.txt"));
        // Versions 1 and 2 point at the same resource and version 3 has one to itself, so deleting
        // 1 and deleting 3 must end differently.
        const QByteArray shared = m_Fixture.cacheContent("SHARED", "shared");
        const QByteArray alone = m_Fixture.cacheContent("ALONE", "alone");
        const CDBVersion first = m_Fixture.makeVersion(file, 1, shared, CDBVersionFlag::Archived);
        const CDBVersion twin = m_Fixture.makeVersion(file, 2, shared, CDBVersionFlag::Archived);
        const CDBVersion single = m_Fixture.makeVersion(file, 3, alone, CDBVersionFlag::Archived);
        // The fourth version stays live and current, so that neither deletion below takes the
        // whole file with it.
        const CDBVersion current = m_Fixture.makeVersion(file, 4);
        CSynchronizerFixture::setFileColumn(file.getID(), QStringLiteral("CurrentVersionID"), current.getID());
        CSynchronizerFixture::setFileColumn(file.getID(), QStringLiteral("CurrentVersionIDInFS"), current.getID());
        CSynchronizer synchronizer(space(), nullptr);

        CEvent event = deletionOf(first, true);
        QVERIFY(synchronizer.process(event));
        QVERIFY(CSynchronizerFixture::version(first.getGlobalID()).isDeleted());
        // Version 2 still uses the shared content, so no server deletion is queued and the local
        // copy stays.
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_transferdelete")), 0);
        QVERIFY(m_Fixture.m_Archive->exists(m_Fixture.m_SpaceID, shared));
        Q_UNUSED(twin);

        // Forgets the calls made so far, so that the count at the end belongs to the second
        // deletion alone.
        m_Fixture.m_Scheduler.m_Calls.clear();
        event = deletionOf(single, true);
        QVERIFY(synchronizer.process(event));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Success);
        // No other version uses this content: exactly one server deletion is queued, for this
        // resource, the local copy goes, and the delete task is scheduled at least once.
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_transferdelete")), 1);
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT ResourceID FROM tbl_transferdelete")).toByteArray(), alone);
        QVERIFY(!m_Fixture.m_Archive->exists(m_Fixture.m_SpaceID, alone));
        QVERIFY(m_Fixture.m_Scheduler.count(CTask::TT_TransferDelete) >= 1);
    }

    void publicationsOfADeletedVersion_data()
    {
        // "phase" is the stored value before the call and "expected" the one after it. A published
        // version in phase 2 goes to 8 when the deletion is our own, but only to 6 when it is
        // another member's.
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("own");
        QTest::addColumn<int>("expected");
        QTest::newRow("new") << 0 << false << 8;
        QTest::newRow("published, own") << 2 << true << 8;
        QTest::newRow("published, other") << 2 << false << 6;
        QTest::newRow("synced, own") << 3 << true << 8;
        QTest::newRow("synced, other") << 3 << false << 6;
        // A removal already under way stays at 4 for an own deletion, while another member's moves
        // it on to 6.
        QTest::newRow("to remove, own") << 4 << true << 4;
        QTest::newRow("to remove, other") << 4 << false << 6;
        QTest::newRow("remove synced") << 6 << true << 6;
        QTest::newRow("to delete, other") << 8 << false << 8;
        QTest::newRow("to delete, own") << 8 << true << 8;
    }

    void publicationsOfADeletedVersion()
    {
        QFETCH(int, phase);
        QFETCH(bool, own);
        QFETCH(int, expected);
        // The publish task would act on the rows meanwhile.
        QVERIFY(m_Fixture.m_Manager->getPublishTask()->withdraw());
        const CDBFile file = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("a.txt"));
        const CDBVersion version = m_Fixture.makeVersion(file, 1);
        CDBAPI api;
        QVERIFY(api.insertPublishedVersion(m_Fixture.m_SpaceID, file.getID(), version.getID(), phase,
                                           m_Fixture.m_LocalDevice, QDateTime::fromMSecsSinceEpoch(4000),
                                           QStringLiteral("a.txt"), QByteArray()));
        CSynchronizer synchronizer(space(), nullptr);
        // Called without an event, so "own" comes straight from the data row and only the change
        // of phase is tested.
        QVERIFY(synchronizer.deletePublishedVersion(own, version));
        // A second pass, as after a missed compare-and-set, changes nothing more.
        QVERIFY(synchronizer.deletePublishedVersion(own, version));
        // The second pass starts from the result of the first, so each expected value must also
        // map to itself: "synced, other" goes from 3 to 6 and then stays at 6. The query needs no
        // condition, as this test inserts a single publication.
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT PublishPhase FROM tbl_publishedversion")).toInt(), expected);
    }
};

ZQ_TEST_MAIN(CSynchronizerVersionsTest)
#include "CSynchronizerVersionsTest.moc"
