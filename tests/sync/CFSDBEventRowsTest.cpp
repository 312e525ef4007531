/*
 * Checks the events that static CFSDBOperations builders make from file and version rows: the
 * event type, the arguments that must be present and those that must be absent. For each run,
 * init() sets up a Space with one member and one device and loads it into m_Loaded. The row()
 * helper puts that device's id on the file rows, and the builders turn it into the device's global
 * id through the Space. So init() has to succeed before row() or space() gives anything useful.
 */
#include <QtTest>

#include "CSyncTestFixture.h"
#include "CTestEnvironment.h"
#include "core/CTaskManager.h"
#include "core/CUserManager.h"

// The outgoing events built from file and version rows.
class CFSDBEventRowsTest : public QObject
{
    Q_OBJECT

    CSyncTestFixture m_Fixture;

    // Null outside the span from init() to cleanup(); the builders get a plain pointer and
    // m_Loaded keeps the ownership.
    CSpace *space() { return m_Loaded.data(); }
    QSharedPointer<CSpace> m_Loaded;

    CDBFile row(const QString &path, const QString &name, quint32 flags)
    {
        CDBFile file = m_Fixture.makeFile(path, name, flags, false);
        // The same id goes on each row made here, so a source and a trash root differ by path,
        // name and flags, not by id.
        file.setID(7);
        file.setCreatorID(m_Device);
        // A trasher is set only together with the flag, so an untrashed row has none that could
        // leak into an event.
        if (flags & CDBFileFlag::Trashed)
            file.setTrasherID(m_Device);
        return file;
    }

    // A member's device whose global id the rows' device ids become.
    quint32 m_Device = 0;
    // Counts up over the whole run, as QtTest keeps one object for all tests: the first init()
    // registers member1, the next member2, and no address name is used twice.
    int m_Members = 0;
    const QString DeviceGlobalID = QStringLiteral("DEVICEGLOBAL0000000000000000001");

private slots:
    void init()
    {
        QVERIFY(m_Fixture.init());
        CDBAPI api;
        quint32 address = 0;
        bool changed = false;
        sUserManager()->addOrUpdateAddress(QStringLiteral("member%1").arg(++m_Members), QString(), QString(),
                                           CUserManager::AM_SetVisible,
                                           address, changed, false);
        quint32 member = 0;
        // The ids are passed along a chain: the address id made above goes into the member row,
        // and the member id into the device row, which fills m_Device.
        QVERIFY(api.insertUser(CSpaceUser::U_ACTIVE, m_Fixture.m_SpaceID, address,
                               QDateTime::fromMSecsSinceEpoch(2000), 0x7FF, member));
        QVERIFY(api.insertDevice(member, DeviceGlobalID, 0, 0, QDateTime::fromMSecsSinceEpoch(3000), 1,
                                 QStringLiteral("pc"), QStringLiteral("Linux"), m_Device));
        // The Space as it loads with its members.
        m_Loaded.reset(new CSpace(m_Fixture.m_SpaceID));
        // This query hides the row() helper inside init(). It must stand on a record, hence the
        // next() below, before the Space can load from it.
        CDBQuery row = api.getSpace(m_Fixture.m_SpaceID);
        QVERIFY(row.isActive() && row.next());
        m_Loaded->loadFromRow(row);
        // Proves the mapping that the creator and trasher checks rely on; if it failed only later,
        // the builders would seem to be at fault.
        QCOMPARE(m_Loaded->getDeviceGlobalIDByDeviceID(m_Device), DeviceGlobalID);
    }
    void cleanup()
    {
        // The Space goes first, while the fixture it was loaded from still stands.
        m_Loaded.reset();
        m_Fixture.cleanup();
    }
    void cleanupTestCase() { sTaskManager()->stop(); }

    void moveEvents_data()
    {
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<QString>("newPath");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<bool>("hasPath");
        QTest::addColumn<bool>("hasName");
        QTest::addColumn<int>("type");
        const quint32 file = CDBFileFlag::Visible;
        const quint32 folder = CDBFileFlag::Visible | CDBFileFlag::Directory;
        // The two bool columns say which argument the event must carry: just the part that
        // changed. From /a/f.txt to /a/n.txt there is a new name but no new path.
        QTest::newRow("rename in one folder") << file << "/a/" << "n.txt" << false << true << int(CEvent::ET_MoveFile);
        QTest::newRow("move, same name") << file << "/b/" << "f.txt" << true << false << int(CEvent::ET_MoveFile);
        // Going from f.txt to F.txt counts as a new name, so the builder has to compare names with
        // their letter case.
        QTest::newRow("letter case only") << file << "/a/" << "F.txt" << false << true << int(CEvent::ET_MoveFile);
        QTest::newRow("folder moved") << folder << "/b/" << "f.txt" << true << false << int(CEvent::ET_MoveDirectory);
    }

    void moveEvents()
    {
        QFETCH(quint32, flags);
        QFETCH(QString, newPath);
        QFETCH(QString, newName);
        QFETCH(bool, hasPath);
        QFETCH(bool, hasName);
        QFETCH(int, type);
        const CDBFile source = row(QStringLiteral("/a/"), QStringLiteral("f.txt"), flags);
        // Starting from a copy keeps id, flags and creator equal, so that path and name are the
        // only differences the builder can find.
        CDBFile target = source;
        target.setPath(newPath);
        target.setName(newName);
        const CEvent event = CFSDBOperations::createMoveEvent(target, source, CDBFile(), space(), "GROUP");
        QCOMPARE(int(event.getEventType()), type);
        QCOMPARE(event.contains(CEvent::AK_FileNewPath), hasPath);
        QCOMPARE(event.contains(CEvent::AK_FileNewName), hasName);
        QCOMPARE(event.getByteArray(CEvent::AK_EventGroupGlobalID), QByteArray("GROUP"));
        QVERIFY(!event.contains(CEvent::AK_FileTrashTime));
        QVERIFY(!event.contains(CEvent::AK_FileDeletePath));
    }

    void moveIntoTheTrash_data()
    {
        QTest::addColumn<bool>("withTrashRoot");
        QTest::newRow("with a trash root") << true;
        QTest::newRow("without") << false;
    }

    void moveIntoTheTrash()
    {
        QFETCH(bool, withTrashRoot);
        const CDBFile source = row(QStringLiteral("/t/x/"), QStringLiteral("f.txt"), CDBFileFlag::Visible);
        CDBFile target = source;
        target.setFlag(CDBFileFlag::Trashed, true);
        target.setTrashTime(5000.0);
        target.setTrasherID(m_Device);
        // The trash root is the folder /t and the file lies in /t/x/, two folders deep counting
        // the root itself. Without a root, an invalid row is passed and the delete path arguments
        // must be missing.
        const CDBFile trashRoot = withTrashRoot ? row(QStringLiteral("/"), QStringLiteral("t"),
                                                      CDBFileFlag::Visible | CDBFileFlag::Directory)
                                                : CDBFile();
        const CEvent event = CFSDBOperations::createMoveEvent(target, source, trashRoot, space(), "GROUP");
        QCOMPARE(event.getEventType(), CEvent::ET_MoveFile);
        // The trash time is held in the row as milliseconds, so 5000.0 has to come back as 5000 ms
        // since the epoch.
        QCOMPARE(event.getDateTime(CEvent::AK_FileTrashTime).toMSecsSinceEpoch(), qint64(5000));
        QCOMPARE(event.getByteArray(CEvent::AK_FileTrasherID), DeviceGlobalID.toLatin1());
        QVERIFY(event.getBool(CEvent::AK_TargetTrashed));
        QCOMPARE(event.contains(CEvent::AK_FileDeletePath), withTrashRoot);
        QCOMPARE(event.contains(CEvent::AK_FileDeletePathCount), withTrashRoot);
        if (withTrashRoot) {
            QCOMPARE(event.getString(CEvent::AK_FileDeletePath), QStringLiteral("/t/x/"));
            // The count covers x and t, the folders from the file's own up to and including the
            // trash root.
            QCOMPARE(event.getUInt(CEvent::AK_FileDeletePathCount), 2u);
        }
    }

    void invalidRowsGiveNoMove()
    {
        const CDBFile target = row(QStringLiteral("/"), QStringLiteral("f"), CDBFileFlag::Visible);
        CAssertSpy asserts;
        // A default row is not valid. The builder reports it through an assertion and returns an
        // event of type ET_EndOfStream, which callers can tell from a real move.
        const CEvent event = CFSDBOperations::createMoveEvent(target, CDBFile(), CDBFile(), space(), "GROUP");
        QCOMPARE(event.getEventType(), CEvent::ET_EndOfStream);
        // Compares the literal text of the asserted condition, so rewording it in the builder
        // means changing it here too.
        QCOMPARE(asserts.expressions(), QStringList{ QStringLiteral("source.isValid() && target.isValid()") });
    }

    void currentVersionEvent()
    {
        CDBVersion version;
        version.setSpaceID(m_Fixture.m_SpaceID);
        version.setGlobalID("CURRENT");
        CDBVersion other = version;
        other.setGlobalID("OTHER");
        // With an empty list the conflict argument must be left out altogether, not sent empty.
        const CEvent alone = CFSDBOperations::createSetCurrentVersionEvent("GROUP", {}, version);
        QCOMPARE(alone.getEventType(), CEvent::ET_SetCurrentFileVersion);
        QCOMPARE(alone.getByteArray(CEvent::AK_VersionGlobalID), QByteArray("CURRENT"));
        QVERIFY(!alone.contains(CEvent::AK_ConflictedVersionGlobalIDs));
        // The list is passed on in the order given, and the current version stays in it.
        const CEvent listed = CFSDBOperations::createSetCurrentVersionEvent("GROUP", { other, version }, version);
        QCOMPARE(listed.getConflictedVersionGlobalIDs(),
                 (QList<QByteArray>{ "OTHER", "CURRENT" }));
    }

    void folderEventOfAnUntrashedFolder()
    {
        const CDBFile dir = row(QStringLiteral("/a/"), QStringLiteral("d"), CDBFileFlag::Visible | CDBFileFlag::Directory);
        const CEvent event = CFSDBOperations::createDirectoryEvent(dir, space(), "GROUP");
        QCOMPARE(event.getEventType(), CEvent::ET_CreateDirectory);
        QVERIFY(!event.contains(CEvent::AK_FileTrasherID));
        QCOMPARE(event.getByteArray(CEvent::AK_FileCreatorID), DeviceGlobalID.toLatin1());
        CEvent readBack;
        CEvent copy = event;
        // A round trip through the binary form: an argument that was absent must still be absent
        // after reading, and the trashed flag must read as false. The copy is there because the
        // event itself is const.
        QVERIFY(readBack.fromBinary(copy.toBinary()));
        QVERIFY(!readBack.contains(CEvent::AK_FileTrashTime));
        QCOMPARE(readBack.getString(CEvent::AK_FileName), QStringLiteral("d"));
        QVERIFY(!readBack.getBool(CEvent::AK_TargetTrashed));
    }

    void fileVersionEvent()
    {
        CDBFile file = row(QStringLiteral("/a/"), QStringLiteral("f.txt"), CDBFileFlag::Visible);
        CDBVersion version;
        version.setSpaceID(m_Fixture.m_SpaceID);
        version.setGlobalID("NEWVERSION");
        // Larger than 4294967295, the greatest 32-bit value, so a size cut to 32 bits on its way
        // into the event would show.
        version.setSize(5000000000);
        version.setFlags(CDBVersionFlag::Compressed);
        version.setCreatorID(m_Device);
        version.setResourceID("RESOURCE");
        // The first argument picks the event type, true giving ET_CreateFileVersion. The invalid
        // row in the parent's place must give an empty parent id.
        const CEvent created =
            CFSDBOperations::createFileVersionEvent(true, file, version, CDBVersion(), space(), "GROUP");
        QCOMPARE(created.getEventType(), CEvent::ET_CreateFileVersion);
        QCOMPARE(created.getUInt64(CEvent::AK_FileSize), quint64(5000000000));
        QVERIFY(created.getBool(CEvent::AK_FileCompressed));
        QCOMPARE(created.getByteArray(CEvent::AK_ResourceGlobalID), QByteArray("RESOURCE"));
        QCOMPARE(created.getByteArray(CEvent::AK_VersionCreatorID), DeviceGlobalID.toLatin1());
        QVERIFY(created.getByteArray(CEvent::AK_ParentVersionGlobalID).isEmpty());
        // The same row serves as new version and as parent, so the parent id expected below is the
        // version's own NEWVERSION.
        const CEvent next = CFSDBOperations::createFileVersionEvent(false, file, version, version, space(), "GROUP");
        QCOMPARE(next.getEventType(), CEvent::ET_NewFileVersion);
        QCOMPARE(next.getByteArray(CEvent::AK_ParentVersionGlobalID), QByteArray("NEWVERSION"));
    }
};

ZQ_TEST_MAIN(CFSDBEventRowsTest)
#include "CFSDBEventRowsTest.moc"
