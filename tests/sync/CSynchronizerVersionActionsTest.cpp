/*
 * Runs single events through CSynchronizer and checks what they leave in the database, the Space
 * folder, the package store and the queue of outgoing events. A test stores files and versions
 * through the fixture or writes source files, builds one event, and hands it to process(), which
 * keeps the resulting status in m_Status. The synchronizer also writes results back into the
 * event, so tests read IDs and version numbers from the object they passed in. The fixture is set
 * up anew around each test function and data row, while the counter behind the source file times
 * runs on.
 */
#include <QDirIterator>
#include <QtTest>
#include <sys/stat.h>

#include "CSynchronizerFixture.h"
#include "CTestEnvironment.h"

// The current version and its conflicts, imports into the Space and exports
// out of it.
class CSynchronizerVersionActionsTest : public QObject
{
    Q_OBJECT

    CSynchronizerFixture m_Fixture;
    // The synchronizer lives only inside process(), so its status is copied here before it goes.
    // init() does not reset the field: it means something only after a process() call in the same
    // test.
    CFSDBOperations::Status m_Status = CFSDBOperations::Success;

    CSpace *space() { return m_Fixture.m_Space.data(); }
    QString sourcePath(const QString &name) const { return m_Fixture.m_Folder->path() + QStringLiteral("/src/") + name; }

    // The event is taken by reference because callers read back what processing filled in. The
    // return value and the status are checked separately: the skipped events here return true,
    // while Error and WaitForDownload come with false.
    bool process(CEvent &event)
    {
        CSynchronizer synchronizer(space(), nullptr);
        const bool result = synchronizer.process(event);
        m_Status = synchronizer.getStatus();
        return result;
    }

    // Each source gets a modification time of its own: versions are told
    // apart by time before content.
    bool writeSource(const QString &name, const QByteArray &data)
    {
        QFile file(sourcePath(name));
        // The counter is raised before use, so the first source gets 1600000060000 ms, the second
        // 1600000120000 ms, one minute apart. The data is flushed before the time is set, since a
        // buffered write reaching the disk later would replace the time again.
        const QDateTime modified = QDateTime::fromMSecsSinceEpoch(1600000000000 + 60000 * ++m_Sources, Qt::UTC);
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.flush()
            && file.setFileTime(modified, QFileDevice::FileModificationTime);
    }

    // QtTest runs all test functions on one object, so the count goes on from test to test and no
    // two sources of a run share a time.
    int m_Sources = 0;

    // Builds the event without touching the source, so tests can also name sources that do not
    // exist. The default target name lets successive imports meet the same file in the Space root.
    CEvent importOf(const QString &source, const QString &name = QStringLiteral("in.txt"))
    {
        CEvent event = m_Fixture.ownEvent(CEvent::ET_ImportFileVersion, CEvent::EO_Gui);
        event.setString(CEvent::AK_ImportPathAndName, sourcePath(source));
        event.setString(CEvent::AK_FilePath, QStringLiteral("/"));
        event.setString(CEvent::AK_FileName, name);
        return event;
    }

    // The list of conflicted versions is set only when it has entries; without it the event lacks
    // that attribute altogether.
    CEvent setCurrent(const CDBVersion &version, const QList<QByteArray> &conflicted = {})
    {
        CEvent event = m_Fixture.remoteEvent(CEvent::ET_SetCurrentFileVersion);
        event.setByteArray(CEvent::AK_VersionGlobalID, version.getGlobalID());
        if (!conflicted.isEmpty())
            event.setByteArrayList(CEvent::AK_ConflictedVersionGlobalIDs, conflicted);
        return event;
    }

    // Counts stored files in all folders below versionCache. Names beginning with "package-log"
    // are left out, so a log that remains does not count as content. A missing folder gives 0.
    int packageFiles() const
    {
        int count = 0;
        QDirIterator it(m_Fixture.m_Folder->path() + QStringLiteral("/versionCache"), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            if (!it.fileName().startsWith(QLatin1String("package-log")))
                ++count;
        }
        return count;
    }

    // The types are kept as quint32, which is why comparisons with an enumerator cast it: QCOMPARE
    // wants the same type on both sides.
    QList<quint32> eventTypesOut() const
    {
        QList<quint32> types;
        for (const CEvent &event : m_Fixture.eventsOut())
            types.append(event.getEventType());
        return types;
    }

private slots:
    // QtTest calls this before each test function and each data row, and does not run the test
    // itself when the check fails here.
    void init() { QVERIFY(m_Fixture.init()); }
    void cleanup() { m_Fixture.cleanup(); }

    // ---- current version

    void currentVersionAlreadyCurrentStillReachesTheFolder()
    {
        CDBFile file = m_Fixture.makeStoredFile(QStringLiteral("/"), QStringLiteral("a.txt"), "one", true);
        const CDBVersion second = m_Fixture.makeStoredVersion(file, 2, "second");
        // Only CurrentVersionID is moved by hand, not CurrentVersionIDInFS. The event therefore
        // asks for a version the database already calls current, and processing must still bring
        // the folder and the second column up to it.
        CSynchronizerFixture::setFileColumn(file.getID(), QStringLiteral("CurrentVersionID"), second.getID());
        CEvent event = setCurrent(second);
        QVERIFY(process(event));
        QCOMPARE(m_Status, CFSDBOperations::Success);
        QCOMPARE(m_Fixture.readInSpace(QStringLiteral("/a.txt")), QByteArray("second"));
        file = CSynchronizerFixture::file(file.getID());
        QCOMPARE(file.getCurrentVersionID(), second.getID());
        QCOMPARE(file.getCurrentVersionIDInFS(), second.getID());
        // setCurrent() names the version by its global ID alone; the number 2 is filled in while
        // the event is processed.
        QCOMPARE(event.getUInt(CEvent::AK_VersionNo), 2u);
        // A remote event must not be answered with an event of our own.
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_eventout")), 0);
    }

    void conflictsNamedByTheEventAreSettled_data()
    {
        // "named" is how many of the three conflicted versions the event lists. The flag on the
        // file may go only with the last conflict: with two named, version 3 is still conflicted
        // and keeps it.
        QTest::addColumn<int>("named");
        QTest::addColumn<bool>("fileStillConflicted");
        QTest::newRow("two of three") << 2 << true;
        QTest::newRow("all three") << 3 << false;
    }

    void conflictsNamedByTheEventAreSettled()
    {
        QFETCH(int, named);
        QFETCH(bool, fileStillConflicted);
        const CDBFile file = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("c.txt"),
                                                CDBFileFlag::Visible | CDBFileFlag::VersionConflict);
        QList<CDBVersion> versions;
        for (quint32 no = 1; no <= 3; ++no)
            versions.append(m_Fixture.makeStoredVersion(file, no, "content " + QByteArray::number(no),
                                                        CDBVersionFlag::Conflicted));
        CSynchronizerFixture::setFileColumn(file.getID(), QStringLiteral("CurrentVersionID"), versions.at(2).getID());
        // An ID that matches no version stands first, so the test also shows that it is passed
        // over without stopping the ones behind it or adding a number to the result.
        QList<QByteArray> ids{ "NO-SUCH-VERSION" };
        for (int i = 0; i < named; ++i)
            ids.append(versions.at(i).getGlobalID());
        CEvent event = setCurrent(versions.at(2), ids);
        QVERIFY(process(event));
        QCOMPARE(m_Status, CFSDBOperations::Success);
        QList<uint> expectedNos;
        for (int i = 0; i < 3; ++i) {
            // The row is read again because the objects in the list still hold the flags from
            // their creation. With named = 2, versions 1 and 2 have lost the flag, version 3 has
            // kept it, and the expected numbers are 1 and 2.
            const bool conflicted = CSynchronizerFixture::version(versions.at(i).getGlobalID()).getFlags()
                & CDBVersionFlag::Conflicted;
            QCOMPARE(conflicted, i >= named);
            if (i < named)
                expectedNos.append(uint(i + 1));
        }
        QCOMPARE(event.setCurrentFileVersionEvent.getConflictedVersionNos(), expectedNos);
        QCOMPARE(bool(CSynchronizerFixture::file(file.getID()).getFlags() & CDBFileFlag::VersionConflict),
                 fileStillConflicted);
        QCOMPARE(m_Fixture.readInSpace(QStringLiteral("/c.txt")), QByteArray("content 3"));
    }

    void unknownOrDeletedTargets()
    {
        CEvent unknown = m_Fixture.remoteEvent(CEvent::ET_SetCurrentFileVersion);
        unknown.setByteArray(CEvent::AK_VersionGlobalID, "NEVER-SEEN");
        // An unknown version is skipped and not an error, so process() still returns true.
        QVERIFY(process(unknown));
        QCOMPARE(m_Status, CFSDBOperations::Skip);

        const CDBFile file = m_Fixture.makeStoredFile(QStringLiteral("/"), QStringLiteral("d.txt"), "one", false);
        const CDBVersion deleted = m_Fixture.makeStoredVersion(file, 2, "gone", CDBVersionFlag::Deleted);
        CEvent event = setCurrent(deleted);
        QVERIFY(process(event));
        // A deleted version does become current in the database, but its content, though stored,
        // is not written to the folder.
        QCOMPARE(CSynchronizerFixture::file(file.getID()).getCurrentVersionID(), deleted.getID());
        QCOMPARE(m_Fixture.readInSpace(QStringLiteral("/d.txt")), QByteArray("<missing>"));
    }

    // ---- import

    void importsOfNoUsableSourceAreSkipped_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("missing") << "missing.txt";
        QTest::newRow("a folder") << "folder";
        // Only Data.txt exists. A file system that ignores letter case would open it under this
        // name as well, and the import must be skipped there too.
        QTest::newRow("other letter case") << "data.txt";
        QTest::newRow("a FIFO") << "fifo";
    }

    void importsOfNoUsableSourceAreSkipped()
    {
        QFETCH(QString, source);
        QVERIFY(writeSource(QStringLiteral("Data.txt"), "data"));
        QVERIFY(QDir().mkdir(sourcePath(QStringLiteral("folder"))));
        // Opening a FIFO for reading normally blocks until a writer appears, and none does here:
        // an import that simply opened its source would hang the test.
        QVERIFY(::mkfifo(QFile::encodeName(sourcePath(QStringLiteral("fifo"))).constData(), 0600) == 0);
        CEvent event = importOf(source);
        QVERIFY(process(event));
        QCOMPARE(m_Status, CFSDBOperations::Skip);
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_file")), 0);
    }

    // A file's path below the Space root may have 157 characters wherever
    // the root lies: an import past that would vanish at other members.
    void importsPastThePathBudgetAreRefused_data()
    {
        QTest::addColumn<int>("nameLength");
        QTest::addColumn<bool>("imported");
        // The target folder is the root, so the path is "/" and the name. A name of 157 characters
        // still passes, which shows that the leading slash does not count towards the budget.
        QTest::newRow("at the budget") << 157 << true;
        QTest::newRow("one past") << 158 << false;
    }

    void importsPastThePathBudgetAreRefused()
    {
        QFETCH(int, nameLength);
        QFETCH(bool, imported);
        QVERIFY(writeSource(QStringLiteral("one.txt"), "one"));
        CEvent event = importOf(QStringLiteral("one.txt"), QString(nameLength, QLatin1Char('n')));
        QVERIFY(process(event));
        QCOMPARE(m_Status, imported ? CFSDBOperations::Success : CFSDBOperations::Skip);
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_file")), imported ? 1 : 0);
    }

    // The user chose a link: the file it names is imported.
    void importThroughALink()
    {
        QVERIFY(writeSource(QStringLiteral("real.txt"), "named by a link"));
        QVERIFY(QFile::link(sourcePath(QStringLiteral("real.txt")), sourcePath(QStringLiteral("link.txt"))));
        // The event carries the path of the link itself; the content compared below can only come
        // from the file behind it.
        CEvent event = importOf(QStringLiteral("link.txt"));
        QVERIFY(process(event));
        QCOMPARE(m_Status, CFSDBOperations::Success);
        QCOMPARE(m_Fixture.readInSpace(QStringLiteral("/in.txt")), QByteArray("named by a link"));
    }

    void importCreatesAFileThenNewVersions()
    {
        QVERIFY(writeSource(QStringLiteral("one.txt"), "one"));
        QVERIFY(writeSource(QStringLiteral("two.txt"), "two!"));
        CEvent first = importOf(QStringLiteral("one.txt"));
        QVERIFY(process(first));
        QCOMPARE(m_Status, CFSDBOperations::Success);
        const CDBFile file = CSynchronizerFixture::file(first.getUInt(CEvent::AK_FileID));
        QVERIFY(file.isValid());
        QCOMPARE(m_Fixture.readInSpace(QStringLiteral("/in.txt")), QByteArray("one"));

        // The same file again: nothing to import.
        m_Fixture.log().clear();
        CEvent again = importOf(QStringLiteral("one.txt"));
        QVERIFY(process(again));
        QCOMPARE(m_Status, CFSDBOperations::Skip);
        // Skip is also the status for unusable sources, so the log tells the two apart. It was
        // cleared just before, so the message must stem from this import.
        QVERIFY(m_Fixture.log().contains(QStringLiteral("identic file version detected")));

        CEvent second = importOf(QStringLiteral("two.txt"));
        QVERIFY(process(second));
        QCOMPARE(second.getUInt(CEvent::AK_FileID), file.getID());
        QCOMPARE(m_Fixture.readInSpace(QStringLiteral("/in.txt")), QByteArray("two!"));
        const QList<CEvent> out = m_Fixture.eventsOut();
        // Three imports have run but only two events are queued: the skipped one sent nothing.
        QCOMPARE(out.size(), 2);
        QCOMPARE(out.at(0).getEventType(), CEvent::ET_CreateFileVersion);
        QCOMPARE(out.at(1).getEventType(), CEvent::ET_NewFileVersion);
        QVERIFY(!out.at(1).getByteArray(CEvent::AK_EventGroupGlobalID).isEmpty());
        // The new version names the first one as its parent, which ties the two events into one
        // history.
        QCOMPARE(out.at(1).getByteArray(CEvent::AK_ParentVersionGlobalID),
                 out.at(0).getByteArray(CEvent::AK_VersionGlobalID));
        QCOMPARE(CSynchronizerFixture::file(file.getID()).getCurrentVersionID(), second.getUInt(CEvent::AK_VersionID));

        // An older version's content makes that version current.
        CEvent older = importOf(QStringLiteral("one.txt"));
        QVERIFY(process(older));
        QCOMPARE(m_Status, CFSDBOperations::Success);
        QCOMPARE(eventTypesOut().size(), 3);
        QCOMPARE(eventTypesOut().last(), quint32(CEvent::ET_SetCurrentFileVersion));
        // The third successful import adds no row: the content "one" leads back to the first
        // version, whose ID the event object "first" still holds.
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_version")), 2);
        QCOMPARE(CSynchronizerFixture::file(file.getID()).getCurrentVersionID(), first.getUInt(CEvent::AK_VersionID));
        QCOMPARE(m_Fixture.readInSpace(QStringLiteral("/in.txt")), QByteArray("one"));
    }

    void sameContentWithOtherDataReusesTheVersion()
    {
        QVERIFY(writeSource(QStringLiteral("one.txt"), "one"));
        CEvent first = importOf(QStringLiteral("one.txt"));
        QVERIFY(process(first));
        QFile source(sourcePath(QStringLiteral("one.txt")));
        // ReadWrite keeps the content, where WriteOnly alone would truncate the file. It has to be
        // open at all because setFileTime() works on an open file.
        QVERIFY(source.open(QIODevice::ReadWrite));
        QVERIFY(source.setFileTime(QDateTime::fromMSecsSinceEpoch(1500000000000), QFileDevice::FileModificationTime));
        source.close();
        QVERIFY(source.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        m_Fixture.log().clear();
        CEvent again = importOf(QStringLiteral("one.txt"));
        QVERIFY(process(again));
        QCOMPARE(m_Status, CFSDBOperations::Success);
        // The content is known but its time and permissions differ, so this is not the "identic"
        // case that gets skipped: the one version is kept, and the new data goes out as
        // ET_SetFileData.
        QVERIFY(m_Fixture.log().contains(QStringLiteral("duplicate file version detected")));
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_version")), 1);
        QCOMPARE(eventTypesOut().last(), quint32(CEvent::ET_SetFileData));
    }

    void importBesideTwoFilesOfTheNameIsAnError()
    {
        // Two rows with the same path and name leave it open which file the import belongs to.
        m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("in.txt"));
        m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("in.txt"));
        QVERIFY(writeSource(QStringLiteral("one.txt"), "one"));
        CEvent event = importOf(QStringLiteral("one.txt"));
        {
            // The spy exists only within this block, so the count must be read before the block
            // ends. The status is a copy and can be checked afterwards.
            CAssertSpy asserts;
            QVERIFY(!process(event));
            QCOMPARE(asserts.count(), 1);
        }
        QCOMPARE(m_Status, CFSDBOperations::Error);
    }

    void aFailedImportLeavesNoContentBehind()
    {
        QVERIFY(writeSource(QStringLiteral("one.txt"), "one"));
        CEvent event = importOf(QStringLiteral("one.txt"));
        // Makes queuing the outgoing event fail, so that the import as a whole has to be undone.
        CDBConnection::current()->faultInjection().failExecution(QStringLiteral("INSERT INTO tbl_eventout"));
        QVERIFY(!process(event));
        QCOMPARE(m_Status, CFSDBOperations::Error);
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_file")), 0);
        // A database rollback cannot take back files on disk, so the package store is checked
        // apart from the tables.
        QCOMPARE(packageFiles(), 0);
    }

    // ---- export

    void exportWritesTheVersionOrWaitsForItsContent()
    {
        const CDBFile file = m_Fixture.makeStoredFile(QStringLiteral("/"), QStringLiteral("e.txt"), "export me", false);
        const CDBVersion version = CSynchronizerFixture::version(
            CDBVersion::getByID(file.getCurrentVersionID()).getGlobalID());
        const QString target = m_Fixture.m_Folder->path() + QStringLiteral("/out.txt");
        CEvent event = m_Fixture.ownEvent(CEvent::ET_ExportFileVersion, CEvent::EO_Gui);
        event.setByteArray(CEvent::AK_VersionGlobalID, version.getGlobalID());
        event.setString(CEvent::AK_ExportPathAndName, target);
        // The event is kept as a template and each run gets a copy, because processing may write
        // into the event it is given.
        CEvent withContent = event;
        QVERIFY(process(withContent));
        QCOMPARE(m_Status, CFSDBOperations::Success);
        QFile exported(target);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        QCOMPARE(exported.readAll(), QByteArray("export me"));
        exported.close();
        // The target must be gone before the next run, or the later check that no file was written
        // would find this one.
        QVERIFY(QFile::remove(target));

        // Without its content the export waits for the download.
        QVERIFY(m_Fixture.m_Archive->remove(m_Fixture.m_SpaceID, version.getResourceID(), true));
        CEvent waiting = event;
        QVERIFY(!process(waiting));
        QCOMPARE(m_Status, CFSDBOperations::WaitForDownload);
        // The failed export has queued the missing content for download, and no partial target
        // file may exist meanwhile.
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_transferload")), 1);
        QVERIFY(!QFile::exists(target));

        // Stands in for the finished download. The content may now be stored under another
        // resource ID, so the version row is pointed at the one returned here.
        const QByteArray resource = m_Fixture.cacheContent(version.getGlobalID(), "export me");
        dbtest::exec(QStringLiteral("UPDATE tbl_version SET ResourceID = '%1' WHERE ID = %2")
                         .arg(QString::fromLatin1(resource))
                         .arg(version.getID()));
        CEvent later = event;
        QVERIFY(process(later));
        QVERIFY(exported.open(QIODevice::ReadOnly));
        QCOMPARE(exported.readAll(), QByteArray("export me"));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after
// it.
ZQ_TEST_MAIN(CSynchronizerVersionActionsTest)
#include "CSynchronizerVersionActionsTest.moc"
