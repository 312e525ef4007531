/*
 * Feeds hand-built events to a CSynchronizer in a Space that the fixture sets up for each test,
 * then judges the outcome by the status, the database rows, the files in the folder and the log.
 * The usual path is to build an event from a member or from this device, put the version's content
 * in the cache, describe the version in the event, and call process(). A true result from
 * process() covers skipped events as well as applied ones, so tests that must tell them apart ask
 * getStatus() afterwards. Name clashes can leave rows in the purge queue, and the clash tests
 * drain it by hand before they look at the folder.
 */
#include <QtTest>

#include "CSyncTestFixture.h"
#include "CSynchronizerFixture.h"
#include "CTestEnvironment.h"
#include "core/CNotificationEvent.h"

// Lets a QVariant carry the status, which addColumn and QFETCH need in the table-driven tests.
Q_DECLARE_METATYPE(CFSDBOperations::Status)

// The synchroniser's frame, remote file versions, and what it does with
// names and creators that other members send.
class CSynchronizerTest : public QObject
{
    Q_OBJECT

    CSynchronizerFixture m_Fixture;

    // Fetches the raw pointer anew on each call while the fixture's smart pointer keeps hold of
    // the Space, so no test has to store it across a reload.
    CSpace *space() { return m_Fixture.m_Space.data(); }

    // A new file "/name" (or at path) from bob, its content in the cache.
    CEvent newFileFromBob(const QString &path, const QString &name, const QByteArray &content = "hello",
                          const QByteArray &fileGlobalID = "FILE-1", const QByteArray &versionGlobalID = "VERSION-1")
    {
        CEvent event = m_Fixture.remoteEvent(CEvent::ET_CreateFileVersion);
        // cacheContent() files the content under the version's global ID and returns the resource
        // ID, which the event then names. Because the two match, the content is found on this
        // device and needs no download.
        CSynchronizerFixture::describeVersion(event, fileGlobalID, versionGlobalID, path, name,
                                              m_Fixture.cacheContent(versionGlobalID, content));
        return event;
    }

    QStringList entriesOf(const QString &folder) const
    {
        // Hidden is needed to see names that start with a dot on Linux, such as .tmp$, and System
        // to see broken links; without them a stray entry would go unnoticed. A folder that
        // doesn't exist gives an empty list too.
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

    // The queue of purges and restores, worked off in order as its task does.
    void runPurgeQueue()
    {
        // The table is read again after each pass in case working off a row queues another. The
        // bound turns a queue that keeps feeding itself into a failure: at most nine passes may
        // find work, because the tenth has to find the table empty.
        for (int round = 0; round < 10; ++round) {
            CDBQuery rows = CDBQuery::createUnprepared(
                QStringLiteral("SELECT ID, Event FROM tbl_eventpurge_unpurge ORDER BY ID"));
            // A failed check in this helper returns from the helper only. The calling test is
            // marked as failed but runs on.
            QVERIFY(rows.execute());
            // The rows are copied out first, since the loop below deletes from the very table that
            // this query reads.
            QList<QPair<quint32, QByteArray>> queued;
            while (rows.next())
                queued.append({ rows.getUInt(QStringLiteral("ID")), rows.getByteArray(QStringLiteral("Event")) });
            if (queued.isEmpty())
                return;
            for (const auto &row : queued) {
                CEvent event;
                QVERIFY(event.fromBinary(row.second));
                // Both fields are set after decoding, so the row's ID and the internal origin
                // hold, whatever the stored bytes say.
                event.setUInt(CEvent::AK_EventID, row.first);
                event.setUInt(CEvent::AK_EventOrigin, CEvent::EO_Internal);
                // Queued work goes straight to CFSDBOperations and not through the synchroniser. A
                // new object for each row keeps one row's status from showing up in the next.
                CFSDBOperations operations(space(), nullptr);
                operations.process(event);
                // A skipped row counts as done and is deleted like a successful one. After any
                // other status the check returns before the delete, and the row stays in the
                // queue.
                QVERIFY(operations.getStatus() == CFSDBOperations::Success
                        || operations.getStatus() == CFSDBOperations::Skip);
                QVERIFY(CDBAPI().deleteEventPurgeUnpurge(row.first));
            }
        }
        QFAIL("the queue never ran dry");
    }

private slots:
    // QtTest calls init() before and cleanup() after each test function and each data row, and
    // leaves the body out if init() fails. The tests lean on this fresh start: they use IDs such
    // as FILE-1 again and again and compare row counts of whole tables.
    void init() { QVERIFY(m_Fixture.init()); }
    void cleanup() { m_Fixture.cleanup(); }

    // An event type without a handler must raise one assert, end in Error and leave the event's
    // text as it was. The same synchroniser then takes a normal event, which shows that the Error
    // doesn't stick to the object.
    void unhandledTypeIsAnErrorAndTheNextEventStartsAfresh()
    {
        CSynchronizer synchronizer(space(), nullptr);
        CEvent event = m_Fixture.remoteEvent(CEvent::ET_SetVersionData);
        event.setByteArray(CEvent::AK_VersionGlobalID, "V");
        const QString before = event.toString();
        {
            // The braces limit the spy to the one call that is meant to assert, so the later event
            // isn't counted.
            CAssertSpy asserts;
            QVERIFY(!synchronizer.process(event));
            QCOMPARE(asserts.count(), 1);
        }
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Error);
        QCOMPARE(event.toString(), before);
        // process() writes row IDs back into an event it applies, as
        // newFileAndNewVersionFromAMember shows. An event without a handler must get none.
        QVERIFY(!event.value(CEvent::AK_FileID).isValid());

        CEvent next = newFileFromBob(QStringLiteral("/"), QStringLiteral("a.txt"));
        QVERIFY(synchronizer.process(next));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Success);
    }

    void spaceOutOfServiceAbortsBeforeReading()
    {
        QVERIFY(space()->setPhase(CSpace::P_RECOVER_DELINFS));
        CSynchronizer synchronizer(space(), nullptr);
        // The event itself is sound; the same kind is applied in an active Space by the other
        // tests. The Abort therefore comes from the phase, and the empty tbl_file shows that
        // nothing was stored on the way.
        CEvent event = newFileFromBob(QStringLiteral("/"), QStringLiteral("a.txt"));
        QVERIFY(!synchronizer.process(event));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Abort);
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_file")), 0);

        // A disabled account stops an active Space the same way.
        QVERIFY(space()->setPhase(CSpace::P_ACTIVE));
        // The phase is active again at this point, so the disabled account is the only one of the
        // two obstacles left.
        m_Fixture.m_Services->m_UserDisabled = true;
        QVERIFY(!synchronizer.process(event));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Abort);
    }

    // A join comes from someone who isn't a member yet, so it can't be held to the rule for file
    // events that the creator must already be one. Success is read from the Space itself, which
    // must know the new user at once.
    void memberEventsGoToTheUserManager()
    {
        CSynchronizer synchronizer(space(), nullptr);
        CEvent join = m_Fixture.remoteEvent(CEvent::ET_JoinSpace, QStringLiteral("DEVICE-FRANK"), QStringLiteral("frank"));
        join.setString(CEvent::AK_UserName, QStringLiteral("frank"));
        join.setString(CEvent::AK_RegServerName, QStringLiteral("KorvalinkMaster"));
        join.joinSpaceEvent.setRegDeviceID(11);
        join.joinSpaceEvent.setDeviceCatagory(1);
        join.setString(CEvent::AK_DeviceName, QStringLiteral("pc"));
        join.setString(CEvent::AK_DeviceType, QStringLiteral("Linux"));
        QVERIFY(synchronizer.process(join));
        QVERIFY(space()->getUserByRegName(QStringLiteral("frank")));

        // The handler's failure is the synchroniser's.
        CEvent second = join;
        // A copy of a join that has just worked, with another device, registration ID and name.
        // What goes differently this time is down to the injected failure.
        second.header.setCreatorGlobalID("DEVICE-GRACE");
        second.joinSpaceEvent.setRegDeviceID(12);
        second.setString(CEvent::AK_UserName, QStringLiteral("grace"));
        // The statement to fail is chosen by a piece of its SQL text. Here any INSERT will do, as
        // the test only needs the handler to be unable to store the member.
        CDBConnection::current()->faultInjection().failExecution(QStringLiteral("INSERT"));
        QVERIFY(!synchronizer.process(second));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Error);
        QVERIFY(!space()->getUserByRegName(QStringLiteral("grace")));
    }

    void newFileAndNewVersionFromAMember()
    {
        CSynchronizer synchronizer(space(), nullptr);
        CEvent event = newFileFromBob(QStringLiteral("/"), QStringLiteral("a.txt"), "first");
        QVERIFY(synchronizer.process(event));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Success);

        CDBFile file = CDBFile::getByGlobalID("FILE-1");
        CDBVersion version = CSynchronizerFixture::version("VERSION-1");
        QVERIFY(file.isValid() && version.isValid());
        // The file row points at versions twice: the current one by the events, and the one whose
        // content is in the folder. They are equal after a plain write, but they can part: a file
        // that isn't on disk has 0 in the second, as peerNamesAreCheckedBeforeAnyWork checks.
        QCOMPARE(file.getCurrentVersionID(), version.getID());
        QCOMPARE(file.getCurrentVersionIDInFS(), version.getID());
        // Numbers count up within a file, and the file row keeps the last one given out. The first
        // version gets 1 and the file goes to 1; VERSION-2 below then gets 2.
        QCOMPARE(version.getVersionNo(), 1u);
        QCOMPARE(file.getVersionNo(), 1u);
        QVERIFY(version.getFlags() & CDBVersionFlag::Archived);
        QCOMPARE(m_Fixture.readInSpace(QStringLiteral("/a.txt")), QByteArray("first"));
        // The event comes back with the local row IDs and the number filled in, so a caller can go
        // on with them without another lookup.
        QCOMPARE(event.getUInt(CEvent::AK_FileID), file.getID());
        QCOMPARE(event.getUInt(CEvent::AK_VersionID), version.getID());
        QCOMPARE(event.getUInt(CEvent::AK_VersionNo), 1u);
        // What a peer sent must not be queued for sending again. Only an event made on this device
        // goes out, as guiEventIsQueuedInTheSameTransaction shows.
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_eventout")), 0);

        // Taking the notes also empties the list, which is why the second take below finds one
        // note and not two.
        QList<CNotificationEvent> notes = m_Fixture.takeNotifications();
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes.first().getType(), CNotificationEvent::NET_NewFileReceived);
        QCOMPARE(notes.first().getSpaceName(), QStringLiteral("Work"));
        // The note gives the path relative to the Space, without the leading slash: "/" and
        // "a.txt" become "a.txt".
        QCOMPARE(notes.first().getFilePath(), QStringLiteral("a.txt"));
        QCOMPARE(notes.first().getUserName(), QStringLiteral("bob"));

        CEvent next = newFileFromBob(QStringLiteral("/"), QStringLiteral("a.txt"), "second", "FILE-1", "VERSION-2");
        // Naming the current version as the parent makes this a plain successor, so it replaces
        // the content in the folder. FILE-1 is known by now, so the note reports a new version and
        // not a new file.
        next.setByteArray(CEvent::AK_ParentVersionGlobalID, "VERSION-1");
        QVERIFY(synchronizer.process(next));
        QCOMPARE(CSynchronizerFixture::version("VERSION-2").getVersionNo(), 2u);
        QCOMPARE(m_Fixture.readInSpace(QStringLiteral("/a.txt")), QByteArray("second"));
        notes = m_Fixture.takeNotifications();
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes.first().getType(), CNotificationEvent::NET_NewVersionReceived);
    }

    // The event names our package in lower case: it is our package, and
    // nothing is fetched.
    void aResourceIdInLowerCaseNamesOurPackage()
    {
        // Ten letters and 22 zeros make 32 characters. The letters matter: an ID of digits alone
        // would look the same in lower case, and the test would prove nothing.
        const QByteArray versionID = QByteArray("OURVERSION").leftJustified(32, '0');
        const QByteArray resource = m_Fixture.cacheContent(versionID, "ours");
        QVERIFY(!resource.isEmpty());
        CEvent event = m_Fixture.remoteEvent(CEvent::ET_CreateFileVersion);
        // Only the event gets the lower-case spelling, for the version ID and the resource ID
        // alike. The cache still holds the package under the spelling it was stored with.
        CSynchronizerFixture::describeVersion(event, "FILE-1", versionID.toLower(), QStringLiteral("/"),
                                              QStringLiteral("a.txt"), resource.toLower());
        CSynchronizer synchronizer(space(), nullptr);
        QVERIFY(synchronizer.process(event));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Success);
        QCOMPARE(m_Fixture.readInSpace(QStringLiteral("/a.txt")), QByteArray("ours"));
        const CDBVersion version = CSynchronizerFixture::version(versionID);
        QVERIFY(version.isValid());
        // This comparison is exact, so the row has to hold the package's own spelling and not the
        // one from the event.
        QCOMPARE(version.getResourceID(), resource);
        // A package that wasn't recognised would have to be downloaded and would show up as a row
        // here.
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_transferload")), 0);
    }

    // A local file and a peer's new file whose names differ in letter case
    // only: at the end exactly one of them is in the folder.
    void aNameClashEndsWithOneOfTheTwoInTheFolder()
    {
        const CDBFile local = m_Fixture.makeStoredFile(QStringLiteral("/"), QStringLiteral("plan.txt"), "local", true);
        QVERIFY(local.isValid());
        CEvent event = newFileFromBob(QStringLiteral("/"), QStringLiteral("PLAN.txt"), "remote", "FILE-PLAN",
                                      QByteArray("PLANVERSION").leftJustified(32, '0'));
        CSynchronizer synchronizer(space(), nullptr);
        QVERIFY(synchronizer.process(event));
        runPurgeQueue();

        // The two checks can tell the names apart only where the file system minds letter case.
        // Elsewhere one file would answer to both names, and the next check would fail.
        const bool lowerOnDisk = QFileInfo::exists(m_Fixture.m_Root.toString() + QStringLiteral("/plan.txt"));
        const bool upperOnDisk = QFileInfo::exists(m_Fixture.m_Root.toString() + QStringLiteral("/PLAN.txt"));
        // Between two bools, != means exactly one: it fails if both names are there and also if
        // neither is. Which of the two wins is left open, and the checks below follow whichever
        // did.
        QVERIFY(lowerOnDisk != upperOnDisk);
        const CDBFile lower = CSynchronizerFixture::file(local.getID());
        const CDBFile upper = CDBFile::getByGlobalID("FILE-PLAN");
        // Database and disk have to agree. The winner's row is not virtual, while the loser keeps
        // its row, marked virtual, so the peer's file is not forgotten even when it isn't written.
        QCOMPARE(lower.isVirtual(), !lowerOnDisk);
        QCOMPARE(upper.isVirtual(), !upperOnDisk);
        QCOMPARE(m_Fixture.readInSpace(lowerOnDisk ? QStringLiteral("/plan.txt") : QStringLiteral("/PLAN.txt")),
                 QByteArray(lowerOnDisk ? "local" : "remote"));
    }

    // A file or a folder (with its content) here and a peer's file or
    // folder whose name differs in letter case only: once the queue is dry,
    // exactly one of the two names is on disk, with its content.
    void aNameClashOfFilesAndFoldersKeepsOneName_data()
    {
        QTest::addColumn<bool>("localFolder");
        QTest::addColumn<bool>("peerFolder");
        QTest::newRow("file, file") << false << false;
        QTest::newRow("file, folder") << false << true;
        QTest::newRow("folder, file") << true << false;
        QTest::newRow("folder, folder") << true << true;
    }

    void aNameClashOfFilesAndFoldersKeepsOneName()
    {
        QFETCH(bool, localFolder);
        QFETCH(bool, peerFolder);
        CDBFile local;
        if (localFolder) {
            // A local folder takes three steps that have to agree: the row, the directory on disk,
            // and the column that says it is there.
            local = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("plan"),
                                       CDBFileFlag::Visible | CDBFileFlag::Directory);
            QVERIFY(QDir().mkpath(m_Fixture.m_Root.toString() + QStringLiteral("/plan")));
            // A folder has no version to name, so -1 serves as a value other than 0, which is what
            // an entry that is not on disk has in this column.
            CSynchronizerFixture::setFileColumn(local.getID(), QStringLiteral("CurrentVersionIDInFS"), -1);
            // The file inside shows later whose folder survived, and that it was not emptied on
            // the way.
            QVERIFY(m_Fixture.makeStoredFile(QStringLiteral("/plan/"), QStringLiteral("mine.txt"), "local", true)
                        .isValid());
        } else {
            local = m_Fixture.makeStoredFile(QStringLiteral("/"), QStringLiteral("plan"), "local", true);
        }
        QVERIFY(local.isValid());
        CSynchronizer synchronizer(space(), nullptr);
        if (peerFolder) {
            CEvent folder = m_Fixture.remoteEvent(CEvent::ET_CreateDirectory);
            folder.setString(CEvent::AK_FilePath, QStringLiteral("/"));
            folder.setString(CEvent::AK_FileName, QStringLiteral("PLAN"));
            folder.setUInt(CEvent::AK_FilePermissions, 0x7755);
            folder.setByteArray(CEvent::AK_FileCreatorID, "DEVICE-BOB");
            folder.setDateTime(CEvent::AK_FileCreateTime, QDateTime::fromMSecsSinceEpoch(5000000, Qt::UTC));
            // The folder's event goes first because the path of the next one, "/PLAN/", lies
            // inside it.
            QVERIFY(synchronizer.process(folder));
            CEvent inside = newFileFromBob(QStringLiteral("/PLAN/"), QStringLiteral("inside.txt"), "remote",
                                           "FILE-INSIDE", QByteArray("INSIDEVERSION").leftJustified(32, '0'));
            QVERIFY(synchronizer.process(inside));
        } else {
            CEvent file = newFileFromBob(QStringLiteral("/"), QStringLiteral("PLAN"), "remote", "FILE-PLAN",
                                         QByteArray("PLANVERSION").leftJustified(32, '0'));
            QVERIFY(synchronizer.process(file));
        }
        runPurgeQueue();

        // Listing the folder gives the spelling that is really on disk. The filter takes every
        // entry that contains "plan" in any letter case, so a renamed copy of the loser left
        // beside the winner would make the count 2 and fail the test.
        const QStringList names = entriesOf(m_Fixture.m_Root.toString());
        QCOMPARE(names.filter(QStringLiteral("plan"), Qt::CaseInsensitive).size(), 1);
        // Either side may win, and the expected content follows from the winner. In the row
        // "folder, file", keeping "plan" gives keptFolder true and the path "/plan/mine.txt",
        // which must read "local". Keeping "PLAN" gives keptFolder false and the path "/PLAN",
        // which must read "remote".
        const bool lowerKept = names.contains(QStringLiteral("plan"));
        const bool keptFolder = lowerKept ? localFolder : peerFolder;
        const QString kept = lowerKept ? QStringLiteral("/plan") : QStringLiteral("/PLAN");
        const QString inside = lowerKept ? QStringLiteral("/mine.txt") : QStringLiteral("/inside.txt");
        const QString content = keptFolder ? kept + inside : kept;
        QCOMPARE(m_Fixture.readInSpace(content), QByteArray(lowerKept ? "local" : "remote"));
        // The local entry keeps its row if it lost, and then has to be virtual.
        QCOMPARE(CSynchronizerFixture::file(local.getID()).isVirtual(), !lowerKept);
    }

    // A member trashes the folder "docs" that kept its name against an entry
    // "Docs" in another letter case. An earlier try of the move stopped (an
    // Abort) once the folder's row had left its place, before the name was
    // judged again there. The retry finds no row to clear: the entry left
    // alone under the name still loses its clash mark and is written; one
    // that still clashes with a third spelling keeps it.
    void aRetriedTrashOfAClashingFolderWritesTheEntryLeftAlone_data()
    {
        QTest::addColumn<bool>("leftFolder");
        QTest::addColumn<bool>("stillClashing");
        QTest::newRow("a folder left alone") << true << false;
        QTest::newRow("a file left alone") << false << false;
        QTest::newRow("a folder that still clashes with another") << true << true;
    }

    void aRetriedTrashOfAClashingFolderWritesTheEntryLeftAlone()
    {
        QFETCH(bool, leftFolder);
        QFETCH(bool, stillClashing);
        // The flags of an entry that lost a clash: visible, but in conflict. The trashed folder's
        // row gets Directory alone, and the missing Visible is what hides it.
        const quint32 marked = CDBFileFlag::Visible | CDBFileFlag::NameConflict;
        // The first try left the trashed folder's row hidden at its place.
        m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("docs"), CDBFileFlag::Directory);
        CDBFile left;
        if (leftFolder) {
            left = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("Docs"), CDBFileFlag::Directory | marked);
        } else {
            left = m_Fixture.makeStoredFile(QStringLiteral("/"), QStringLiteral("Docs"), "left", false);
            // This overwrites the whole column, so the row has exactly these flags afterwards,
            // whatever it was created with. The object in left was read before that, so only its
            // ID is used from here on.
            CSynchronizerFixture::setFileColumn(left.getID(), QStringLiteral("Flags"), marked);
        }
        CDBFile other;
        if (stillClashing)
            other = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("DOCS"),
                                       CDBFileFlag::Directory | marked | CDBFileFlag::Virtual);
        CEvent event = m_Fixture.remoteEvent(CEvent::ET_MoveDirectory);
        event.setString(CEvent::AK_FilePath, QStringLiteral("/"));
        event.setString(CEvent::AK_FileName, QStringLiteral("docs"));
        event.setUInt(CEvent::AK_FilePermissions, 0x7755);
        event.setByteArray(CEvent::AK_FileCreatorID, "DEVICE-BOB");
        event.setDateTime(CEvent::AK_FileCreateTime, QDateTime::fromMSecsSinceEpoch(5000000, Qt::UTC));
        // Going from not trashed to trashed is what makes this move a trashing. No new name is
        // set, as the folder keeps its own.
        event.setBool(CEvent::AK_SourceTrashed, false);
        event.setBool(CEvent::AK_TargetTrashed, true);
        event.setByteArray(CEvent::AK_FileTrasherID, "DEVICE-BOB");
        event.setDateTime(CEvent::AK_FileTrashTime, QDateTime::fromMSecsSinceEpoch(9000000, Qt::UTC));
        // The delete path is the folder's full path with its closing slash: "/", "docs" and "/"
        // give "/docs/".
        event.setString(CEvent::AK_FileDeletePath, QStringLiteral("/docs/"));
        event.setUInt(CEvent::AK_FileDeletePathCount, 1);
        CSynchronizer synchronizer(space(), nullptr);
        QVERIFY(synchronizer.process(event));
        runPurgeQueue();

        const CDBFile after = CSynchronizerFixture::file(left.getID());
        // The cast turns the masked bits into a plain yes or no that can be compared with the
        // expected bool. The mark must stay exactly when a third spelling still claims the name.
        QCOMPARE(bool(after.getFlags() & CDBFileFlag::NameConflict), stillClashing);
        // Both remaining entries must keep their marks. Nothing is said here about which of them
        // may be on disk, so the test stops before the checks of the folder.
        if (stillClashing) {
            QVERIFY(CSynchronizerFixture::file(other.getID()).getFlags() & CDBFileFlag::NameConflict);
            return;
        }
        QVERIFY(!after.isVirtual());
        QVERIFY(after.getCurrentVersionIDInFS() != 0);
        if (leftFolder)
            QVERIFY(QFileInfo(m_Fixture.m_Root.toString() + QStringLiteral("/Docs")).isDir());
        else
            QCOMPARE(m_Fixture.readInSpace(QStringLiteral("/Docs")), QByteArray("left"));
        // The whole list is compared, so besides the exact spelling "Docs" no other form of the
        // name may be left on disk.
        QCOMPARE(entriesOf(m_Fixture.m_Root.toString()).filter(QStringLiteral("docs"), Qt::CaseInsensitive),
                 QStringList { QStringLiteral("Docs") });
    }

    // An event of this device's own comes back to it. The version and its content are already
    // here, so what is left to do is to give the version its number; the file on disk must stay as
    // it is.
    void ownReadBackNumbersTheVersion()
    {
        const CDBFile file = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("mine.txt"));
        const CDBVersion version = m_Fixture.makeVersion(file, 0);
        // The file has already given out number 4, so the version, stored with 0 for "not numbered
        // yet", gets 4 + 1 = 5, and the file moves to 5 with it. These columns are changed behind
        // the file object's back, which is why the checks load the row anew.
        CSynchronizerFixture::setFileColumn(file.getID(), QStringLiteral("VersionNo"), 4);
        CSynchronizerFixture::setFileColumn(file.getID(), QStringLiteral("CurrentVersionID"), version.getID());
        CSynchronizerFixture::setFileColumn(file.getID(), QStringLiteral("CurrentVersionIDInFS"), version.getID());
        QVERIFY(m_Fixture.writeInSpace(QStringLiteral("/mine.txt"), "local"));

        CEvent event = m_Fixture.ownEvent(CEvent::ET_NewFileVersion);
        CSynchronizerFixture::describeVersion(event, file.getGlobalID(), version.getGlobalID(), file.getPath(),
                                              file.getName(), version.getResourceID());
        CSynchronizer synchronizer(space(), nullptr);
        QVERIFY(synchronizer.process(event));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Success);
        QCOMPARE(CSynchronizerFixture::version(version.getGlobalID()).getVersionNo(), 5u);
        QCOMPARE(CSynchronizerFixture::file(file.getID()).getVersionNo(), 5u);
        QCOMPARE(event.getUInt(CEvent::AK_VersionNo), 5u);
        QCOMPARE(m_Fixture.readInSpace(QStringLiteral("/mine.txt")), QByteArray("local"));
        // The user made this version here, so there is nothing to announce.
        QVERIFY(m_Fixture.takeNotifications().isEmpty());
    }

    // A parent that no row knows must not lose the event or turn it into a conflict. The gap is
    // logged, the current version VERSION-1 takes the parent's place, and VERSION-2 becomes
    // current like any plain successor.
    void unknownParentIsComparedAsTheCurrentVersion()
    {
        CSynchronizer synchronizer(space(), nullptr);
        CEvent first = newFileFromBob(QStringLiteral("/"), QStringLiteral("a.txt"), "first");
        QVERIFY(synchronizer.process(first));
        CEvent next = newFileFromBob(QStringLiteral("/"), QStringLiteral("a.txt"), "second", "FILE-1", "VERSION-2");
        next.setByteArray(CEvent::AK_ParentVersionGlobalID, "VERSION-NEVER-SEEN");
        // Cleared so that the message looked for below can come only from this event.
        m_Fixture.log().clear();
        QVERIFY(synchronizer.process(next));
        QVERIFY(m_Fixture.log().contains(QStringLiteral("version VERSION-NEVER-SEEN not found in db")));
        const CDBVersion version = CSynchronizerFixture::version("VERSION-2");
        QCOMPARE(version.getParentVersionID(), CSynchronizerFixture::version("VERSION-1").getID());
        QVERIFY(!(version.getFlags() & CDBVersionFlag::Conflicted));
        QCOMPARE(CSynchronizerFixture::file(version.getFileID()).getCurrentVersionID(), version.getID());
    }

    // The local version still has number 0, so its own event has not been read back. A peer's
    // version that names it as the parent becomes current in the database, but the content in the
    // folder stays the local one. The two pointers of the file row are set alike beforehand so
    // that the file counts as being on disk.
    void unnumberedLocalVersionKeepsTheFolder()
    {
        const CDBFile file = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("a.txt"));
        const CDBVersion local = m_Fixture.makeVersion(file, 0);
        CSynchronizerFixture::setFileColumn(file.getID(), QStringLiteral("CurrentVersionID"), local.getID());
        CSynchronizerFixture::setFileColumn(file.getID(), QStringLiteral("CurrentVersionIDInFS"), local.getID());
        QVERIFY(m_Fixture.writeInSpace(QStringLiteral("/a.txt"), "local"));

        CEvent event = newFileFromBob(QStringLiteral("/"), QStringLiteral("a.txt"), "remote", file.getGlobalID(),
                                      "VERSION-REMOTE");
        event.setByteArray(CEvent::AK_ParentVersionGlobalID, local.getGlobalID());
        CSynchronizer synchronizer(space(), nullptr);
        QVERIFY(synchronizer.process(event));
        const CDBVersion remote = CSynchronizerFixture::version("VERSION-REMOTE");
        QCOMPARE(CSynchronizerFixture::file(file.getID()).getCurrentVersionID(), remote.getID());
        QCOMPARE(m_Fixture.readInSpace(QStringLiteral("/a.txt")), QByteArray("local"));
    }

    // The same version, marked as available offline, is read back in two kinds of Space. The
    // number of rows expected in tbl_transferload is one for pure meta and none for normal, so the
    // flag alone does not cause a download.
    void offlineVersionsAreDownloadedInPureMetaSpaces_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("downloads");
        QTest::newRow("pure meta") << int(CSpace::M_PureMeta) << 1;
        QTest::newRow("normal") << int(CSpace::M_Normal) << 0;
    }

    void offlineVersionsAreDownloadedInPureMetaSpaces()
    {
        QFETCH(int, mode);
        QFETCH(int, downloads);
        CSynchronizerFixture::Settings settings;
        settings.mode = mode;
        // The reload comes first, so that the rows made below and the pointer from space() belong
        // to a Space in the wanted mode.
        QVERIFY(m_Fixture.reload(settings));
        const CDBFile file = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("a.txt"));
        const CDBVersion version = m_Fixture.makeVersion(file, 0, QByteArray(),
                                                         CDBVersionFlag::VersionOfflineAvailable);
        CSynchronizerFixture::setFileColumn(file.getID(), QStringLiteral("CurrentVersionID"), version.getID());
        CSynchronizerFixture::setFileColumn(file.getID(), QStringLiteral("CurrentVersionIDInFS"), version.getID());

        CEvent event = m_Fixture.ownEvent(CEvent::ET_NewFileVersion);
        CSynchronizerFixture::describeVersion(event, file.getGlobalID(), version.getGlobalID(), file.getPath(),
                                              file.getName(), version.getResourceID());
        CSynchronizer synchronizer(space(), nullptr);
        QVERIFY(synchronizer.process(event));
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_transferload")), downloads);
    }

    // An event from the user interface is applied here and queued for the others as one unit. The
    // first half shows both effects; the second makes the queueing fail and expects the file and
    // the version to be gone as well. Otherwise this device would hold a file that the other
    // members never hear of.
    void guiEventIsQueuedInTheSameTransaction()
    {
        CSynchronizer synchronizer(space(), nullptr);
        CEvent event = m_Fixture.ownEvent(CEvent::ET_CreateFileVersion, CEvent::EO_Gui);
        CSynchronizerFixture::describeVersion(event, "FILE-GUI", "VERSION-GUI", QStringLiteral("/"),
                                              QStringLiteral("g.txt"), m_Fixture.cacheContent("VERSION-GUI", "gui"));
        QVERIFY(synchronizer.process(event));
        // The number stays 0 until the event is read back, which is the step
        // ownReadBackNumbersTheVersion covers.
        QCOMPARE(CSynchronizerFixture::version("VERSION-GUI").getVersionNo(), 0u);
        const QList<CEvent> out = m_Fixture.eventsOut();
        QCOMPARE(out.size(), 1);
        QCOMPARE(out.first().getByteArray(CEvent::AK_VersionGlobalID), QByteArray("VERSION-GUI"));

        CEvent failing = m_Fixture.ownEvent(CEvent::ET_CreateFileVersion, CEvent::EO_Gui);
        CSynchronizerFixture::describeVersion(failing, "FILE-LOST", "VERSION-LOST", QStringLiteral("/"),
                                              QStringLiteral("h.txt"), m_Fixture.cacheContent("VERSION-LOST", "x"));
        // The longer text aims at the insert into the outgoing queue alone and lets those into the
        // file and version tables through. If no such rows are found afterwards, it is because
        // they were not kept without the queued event.
        CDBConnection::current()->faultInjection().failExecution(QStringLiteral("INSERT INTO tbl_eventout"));
        QVERIFY(!synchronizer.process(failing));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Error);
        QVERIFY(CDBFile::getByGlobalID("FILE-LOST").isNull());
        QVERIFY(CSynchronizerFixture::version("VERSION-LOST").isNull());
        QCOMPARE(m_Fixture.eventsOut().size(), 1);
    }

    // The rows fall into two groups. Names that can't stand for an entry of the Space are skipped
    // and leave no row. Names that are well formed but can't be used in this folder are kept as
    // virtual entries, so the event still counts as applied.
    void peerNamesAreCheckedBeforeAnyWork_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<CFSDBOperations::Status>("status");
        QTest::addColumn<bool>("storedVirtual");
        const CFSDBOperations::Status skip = CFSDBOperations::Skip;
        const CFSDBOperations::Status success = CFSDBOperations::Success;
        QTest::newRow("dot dot") << "/" << ".." << skip << false;
        QTest::newRow("dot") << "/" << "." << skip << false;
        QTest::newRow("slash in name") << "/" << "a/b" << skip << false;
        QTest::newRow("backslash in name") << "/" << "a\\b" << skip << false;
        // The length has to be given: without it the conversion would stop at the nul and yield
        // the valid name "a".
        QTest::newRow("nul in name") << "/" << QString::fromUtf8("a\0b", 3) << skip << false;
        QTest::newRow("empty name") << "/" << "" << skip << false;
        QTest::newRow("absolute file as folder") << "/etc/passwd" << "x" << skip << false;
        // One step down into "a" and two steps up end above the Space's root, although the path
        // starts and ends like a proper folder.
        QTest::newRow("climbing folder") << "/a/../../x/" << "y" << skip << false;
        QTest::newRow("folder without its slash") << "/a" << "y" << skip << false;
        // From here on the events are stored. 300 characters are more than the 255 bytes that
        // common Linux file systems allow for a name; "aux" is a device name on Windows; and
        // "/.tmp$/" is where the file cache lives.
        QTest::newRow("over-long name") << "/" << QString(300, QLatin1Char('n')) << success << true;
        QTest::newRow("reserved name") << "/" << "aux" << success << true;
        QTest::newRow("file cache") << "/.tmp$/" << "z" << success << true;
    }

    void peerNamesAreCheckedBeforeAnyWork()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(CFSDBOperations::Status, status);
        QFETCH(bool, storedVirtual);
        CEvent event = newFileFromBob(path, name);
        // Listed after the event is built, so that whatever the fixture itself put there counts as
        // present before.
        const QStringList outsideBefore = entriesOf(m_Fixture.m_Folder->path());
        CSynchronizer synchronizer(space(), nullptr);
        m_Fixture.log().clear();
        QVERIFY(synchronizer.process(event));
        QCOMPARE(synchronizer.getStatus(), status);
        const CDBFile file = CDBFile::getByGlobalID("FILE-1");
        // Both outcomes return true from process(). The stored one must be marked as an invalid
        // name and have 0 as its version on disk; the skipped one must leave a warning and no file
        // row at all.
        if (storedVirtual) {
            QVERIFY(file.isValid());
            QVERIFY(file.isVirtual());
            QVERIFY(file.getFlags() & CDBFileFlag::InvalidPathName);
            QCOMPARE(file.getCurrentVersionIDInFS(), 0u);
        } else {
            QVERIFY(file.isNull());
            QVERIFY(m_Fixture.log().contains(QStringLiteral("[Warning]")));
            QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_file")), 0);
        }
        // Nothing reached the folder, the file cache or anything beside it.
        QVERIFY(entriesOf(m_Fixture.m_Root.toString()).isEmpty()
                || entriesOf(m_Fixture.m_Root.toString()) == QStringList(QStringLiteral(".tmp$")));
        // This holds whether or not the cache folder exists, since a missing folder lists as
        // empty.
        QVERIFY(entriesOf(m_Fixture.m_Root.toString() + QStringLiteral("/.tmp$")).isEmpty());
        QCOMPARE(entriesOf(m_Fixture.m_Folder->path()), outsideBefore);
    }

    // A link inside the Space leads to a folder outside it, and a peer sends a file whose path
    // goes through that link. The event is accepted and the file gets its row, but no content may
    // land at the link's target.
    void nothingIsWrittenThroughALinkOutOfTheSpace()
    {
        QTemporaryDir outside;
        // The first argument is the target and the second the link, so "docs" in the Space leads
        // to the outside folder.
        QVERIFY(QFile::link(outside.path(), m_Fixture.m_Root.toString() + QStringLiteral("/docs")));
        CEvent event = newFileFromBob(QStringLiteral("/docs/"), QStringLiteral("x"));
        // The link in the place of a folder is a rescan error, which needs
        // the task.
        CIdleSpaceTask task(m_Fixture.m_SpaceID);
        task.prepare();
        task.start();
        // The synchroniser borrows the task's address. The task is declared before it and
        // therefore destroyed after it, so the pointer holds for the synchroniser's whole life.
        CSynchronizer synchronizer(space(), &task);
        QVERIFY(synchronizer.process(event));
        QVERIFY(entriesOf(outside.path()).isEmpty());
        const CDBFile file = CDBFile::getByGlobalID("FILE-1");
        QVERIFY(file.isValid());
        QCOMPARE(file.getCurrentVersionIDInFS(), 0u);
    }

    // Membership is judged by user and by device. An empty fileCreator means that the creator set
    // by describeVersion() stays.
    void creatorsMustBeMembersWithTheRight_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QByteArray>("fileCreator");
        QTest::addColumn<bool>("applied");
        QTest::newRow("member") << "DEVICE-BOB" << "bob" << QByteArray() << true;
        // The device is new but the user is a known member with the right, so the event is
        // applied.
        QTest::newRow("new device of a member") << "DEVICE-BOB-2" << "bob" << QByteArray() << true;
        QTest::newRow("no member") << "DEVICE-MALLORY" << "mallory" << QByteArray() << false;
        QTest::newRow("kicked") << "DEVICE-CAROL" << "carol" << QByteArray() << false;
        QTest::newRow("left") << "DEVICE-ERIN" << "erin" << QByteArray() << false;
        QTest::newRow("without the right") << "DEVICE-DAVE" << "dave" << QByteArray() << false;
        // The device belongs to dave, who lacks the right, while the event names bob, who has it.
        // A good name must not make up for a device that is already known as someone else's.
        QTest::newRow("known device, other name") << "DEVICE-DAVE" << "bob" << QByteArray() << false;
        // The sender is in order here, but the file's creator is a separate field and has to pass
        // the check too.
        QTest::newRow("file creator of no member") << "DEVICE-BOB" << "bob" << QByteArray("DEVICE-MALLORY") << false;
    }

    void creatorsMustBeMembersWithTheRight()
    {
        QFETCH(QString, device);
        QFETCH(QString, user);
        QFETCH(QByteArray, fileCreator);
        QFETCH(bool, applied);
        CEvent event = m_Fixture.remoteEvent(CEvent::ET_CreateFileVersion, device, user);
        CSynchronizerFixture::describeVersion(event, "FILE-1", "VERSION-1", QStringLiteral("/"), QStringLiteral("a"),
                                              m_Fixture.cacheContent("VERSION-1", "data"));
        if (!fileCreator.isEmpty())
            event.setByteArray(CEvent::AK_FileCreatorID, fileCreator);
        // A refused event must not register its device on the way. The count is compared for
        // refused events only, because an accepted one from a new device may well add a row.
        const int devicesBefore = CSynchronizerFixture::count(QStringLiteral("tbl_device"));
        m_Fixture.log().clear();
        CSynchronizer synchronizer(space(), nullptr);
        QVERIFY(synchronizer.process(event));
        QCOMPARE(synchronizer.getStatus(), applied ? CFSDBOperations::Success : CFSDBOperations::Skip);
        QCOMPARE(CDBFile::getByGlobalID("FILE-1").isNull(), !applied);
        if (!applied) {
            QVERIFY(m_Fixture.log().contains(QStringLiteral("[Warning]")));
            // The warning has to name the user given in the event, so the log shows whose event
            // was dropped.
            QVERIFY(m_Fixture.log().contains(user));
            QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_device")), devicesBefore);
        }
    }

    // The point is that each type listed reaches a handler and ends in a settled status. Skip is
    // expected for the types that need an entry this device doesn't have.
    void everyKindIsHandled_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<CFSDBOperations::Status>("status");
        const CFSDBOperations::Status skip = CFSDBOperations::Skip;
        const CFSDBOperations::Status success = CFSDBOperations::Success;
        QTest::newRow("new file version") << int(CEvent::ET_NewFileVersion) << success;
        QTest::newRow("create file version") << int(CEvent::ET_CreateFileVersion) << success;
        QTest::newRow("move file") << int(CEvent::ET_MoveFile) << skip;
        QTest::newRow("delete file version") << int(CEvent::ET_DeleteFileVersion) << skip;
        QTest::newRow("set current version") << int(CEvent::ET_SetCurrentFileVersion) << skip;
        QTest::newRow("set file data") << int(CEvent::ET_SetFileData) << skip;
        QTest::newRow("create directory") << int(CEvent::ET_CreateDirectory) << success;
        // Unlike the move of an unknown file, this succeeds although no folder "d" was made here
        // beforehand.
        QTest::newRow("move directory") << int(CEvent::ET_MoveDirectory) << success;
        QTest::newRow("delete directory") << int(CEvent::ET_DeleteDirectory) << skip;
        QTest::newRow("set publish data") << int(CEvent::ET_SetPublishData) << skip;
        QTest::newRow("set comment data") << int(CEvent::ET_SetCommentData) << skip;
        QTest::newRow("purge file") << int(CEvent::ET_PurgeFile) << skip;
        QTest::newRow("purge directory") << int(CEvent::ET_PurgeDirectory) << skip;
        QTest::newRow("unpurge file version") << int(CEvent::ET_UnPurgeFileVersion) << skip;
        QTest::newRow("unpurge directory") << int(CEvent::ET_UnPurgeDirectory) << skip;
        QTest::newRow("unpurge space") << int(CEvent::ET_UnPurgeSpace) << skip;
        QTest::newRow("unpurge space from backup") << int(CEvent::ET_UnPurgeSpaceFromBackup) << skip;
        QTest::newRow("import") << int(CEvent::ET_ImportFileVersion) << skip;
        QTest::newRow("export") << int(CEvent::ET_ExportFileVersion) << skip;
    }

    // One event of each kind, naming what this device does not have where
    // the kind needs an entry; the member kinds have their own test.
    void everyKindIsHandled()
    {
        QFETCH(int, type);
        QFETCH(CFSDBOperations::Status, status);
        const CEvent::EventType eventType = CEvent::EventType(type);
        // Local types have to come from this device's user interface, because the same types from
        // a member are refused, as localTypesFromTheLogAreRefused shows. The other types are built
        // as events from a member.
        CEvent event = CEvent::isLocalEventType(quint32(type)) ? m_Fixture.ownEvent(eventType, CEvent::EO_Gui)
                                                               : m_Fixture.remoteEvent(eventType);
        if (eventType == CEvent::ET_NewFileVersion || eventType == CEvent::ET_CreateFileVersion) {
            const QByteArray resource = m_Fixture.cacheContent("VERSION-1", "data");
            CSynchronizerFixture::describeVersion(event, "FILE-1", "VERSION-1", QStringLiteral("/"),
                                                  QStringLiteral("a.txt"), resource);
        }
        // IDs that describeVersion() has set are kept, since the two version events must go on
        // matching the cached content. For the other types the key is unset and gets an ID that no
        // row has; the file name below is treated the same way.
        event.setByteArray(CEvent::AK_FileGlobalID, event.value(CEvent::AK_FileGlobalID).isValid()
                                                        ? event.getByteArray(CEvent::AK_FileGlobalID)
                                                        : QByteArray("UNKNOWN-FILE"));
        event.setByteArray(CEvent::AK_VersionGlobalID, event.value(CEvent::AK_VersionGlobalID).isValid()
                                                           ? event.getByteArray(CEvent::AK_VersionGlobalID)
                                                           : QByteArray("UNKNOWN-VERSION"));
        event.setByteArray(CEvent::AK_CommentGlobalID, "UNKNOWN-COMMENT");
        event.setString(CEvent::AK_FilePath, QStringLiteral("/"));
        event.setString(CEvent::AK_FileName, event.value(CEvent::AK_FileName).isValid()
                                                 ? event.getString(CEvent::AK_FileName)
                                                 : QStringLiteral("d"));
        event.setUInt(CEvent::AK_FilePermissions, 0x7755);
        event.setDateTime(CEvent::AK_FileCreateTime, QDateTime::fromMSecsSinceEpoch(5000000, Qt::UTC));
        // Only the directory move gets a new name: "d" is to become "e" in the same folder.
        if (eventType == CEvent::ET_MoveDirectory)
            event.setString(CEvent::AK_FileNewName, QStringLiteral("e"));
        // The import source doesn't exist, so the import ends in Skip. The export target lies in
        // the fixture's own folder, so a file written there by mistake would stay within the
        // test's reach.
        event.setString(CEvent::AK_ImportPathAndName, m_Fixture.m_Folder->path() + QStringLiteral("/missing"));
        event.setString(CEvent::AK_ExportPathAndName, m_Fixture.m_Folder->path() + QStringLiteral("/out"));
        CSynchronizer synchronizer(space(), nullptr);
        QVERIFY(synchronizer.process(event));
        QCOMPARE(synchronizer.getStatus(), status);
    }

    // An import names a path on this device's disk, so it is taken only from this device itself.
    // The same type arriving as a member's event is skipped and creates no file row. It is logged
    // as Critical, where refused names and creators get a Warning.
    void localTypesFromTheLogAreRefused()
    {
        CEvent event = m_Fixture.remoteEvent(CEvent::ET_ImportFileVersion);
        event.setString(CEvent::AK_ImportPathAndName, QStringLiteral("/etc/passwd"));
        CSynchronizer synchronizer(space(), nullptr);
        m_Fixture.log().clear();
        QVERIFY(synchronizer.process(event));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Skip);
        QVERIFY(m_Fixture.log().contains(QStringLiteral("[Critical]")));
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_file")), 0);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so moc's output has to be included here, after
// the complete class. Without it the meta-object code would be missing at link time.
ZQ_TEST_MAIN(CSynchronizerTest)
#include "CSynchronizerTest.moc"
