#include <QtTest>

#include "CSyncModel.h"
#include "CSyncTestFixture.h"
#include "CSynchronizerFixture.h"
#include "CTestEnvironment.h"

Q_DECLARE_METATYPE(CRescanErrorInfo::Error)

// A member's file move that meets a change of this device's user the scan
// has not recorded yet.
class CSynchronizerMoveRacesTest : public QObject
{
    Q_OBJECT

    CSynchronizerFixture m_Fixture;
    QScopedPointer<CIdleSpaceTask> m_Task;

    CSpace *space() { return m_Fixture.m_Space.data(); }
    QString pathOf(const QString &relative) const { return m_Fixture.m_Root.toString() + relative; }

private slots:
    void init()
    {
        QVERIFY(m_Fixture.init());
        m_Task.reset(new CIdleSpaceTask(m_Fixture.m_SpaceID));
        m_Task->prepare();
        m_Task->start();
    }

    void cleanup()
    {
        m_Task.reset();
        m_Fixture.cleanup();
    }

    // The member moves c.log to a name that a.txt holds here (or into a
    // folder virtual here): the file is taken out of the folder to be
    // written afresh. Meanwhile the user renamed, removed or replaced c.log
    // or a.txt. Taken for gone, the row lost its copy and the scan found
    // the renamed file new, a second entry, and the members ended with
    // different names. The scan goes first; nothing changes before it.
    void moveMeetingAChangeNotScannedYetWaitsForTheScan_data()
    {
        QTest::addColumn<QString>("newPath");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("changed");
        QTest::addColumn<QString>("renamedTo");
        QTest::addColumn<bool>("folderLeft");
        QTest::addColumn<CRescanErrorInfo::Error>("error");
        QTest::newRow("the moved file renamed in letter case")
            << "/" << "a.txt" << "c.log" << "C.log" << false << CRescanErrorInfo::FileDoesNotExist;
        QTest::newRow("the moved file renamed, the move in letter case")
            << "/" << "A.txt" << "c.log" << "e.log" << false << CRescanErrorInfo::FileDoesNotExist;
        QTest::newRow("the moved file removed") << "/" << "a.txt" << "c.log" << "" << false
                                                << CRescanErrorInfo::FileDoesNotExist;
        QTest::newRow("the moved file replaced by a folder")
            << "/" << "a.txt" << "c.log" << "" << true << CRescanErrorInfo::NotAFile;
        QTest::newRow("the file holding the name renamed in letter case")
            << "/" << "a.txt" << "a.txt" << "A.txt" << false << CRescanErrorInfo::FileDoesNotExist;
        QTest::newRow("the file holding the name removed") << "/" << "A.TXT" << "a.txt" << "" << false
                                                           << CRescanErrorInfo::FileDoesNotExist;
        QTest::newRow("the moved file renamed, the move into a virtual folder")
            << "/v/" << "c.log" << "c.log" << "C.log" << false << CRescanErrorInfo::FileDoesNotExist;
    }

    void moveMeetingAChangeNotScannedYetWaitsForTheScan()
    {
        QFETCH(QString, newPath);
        QFETCH(QString, newName);
        QFETCH(QString, changed);
        QFETCH(QString, renamedTo);
        QFETCH(bool, folderLeft);
        QFETCH(CRescanErrorInfo::Error, error);
        const CDBFile moved = m_Fixture.makeStoredFile(QStringLiteral("/"), QStringLiteral("c.log"), "gamma", true);
        const CDBFile rival = m_Fixture.makeStoredFile(QStringLiteral("/"), QStringLiteral("a.txt"), "alpha", true);
        m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("v"),
                           CDBFileFlag::Directory | CDBFileFlag::Visible | CDBFileFlag::Virtual);
        const QString place = QStringLiteral("/") + changed;
        if (!renamedTo.isEmpty())
            QVERIFY(QFile::rename(pathOf(place), pathOf(QStringLiteral("/") + renamedTo)));
        else
            QVERIFY(QFile::remove(pathOf(place)));
        if (folderLeft)
            QVERIFY(QDir().mkdir(pathOf(place)));
        CEvent event = m_Fixture.remoteEvent(CEvent::ET_MoveFile);
        event.setByteArray(CEvent::AK_FileGlobalID, moved.getGlobalID());
        if (newPath != QLatin1String("/"))
            event.setString(CEvent::AK_FileNewPath, newPath);
        event.setString(CEvent::AK_FileNewName, newName);
        event.setBool(CEvent::AK_SourceTrashed, false);
        event.setBool(CEvent::AK_TargetTrashed, false);
        verifyWaitsForTheScan(event, error, place, { moved, rival });
    }

    // A member's entry takes a name that a local entry holds in some letter
    // case: that entry loses the clash and its copy is taken off the disk.
    // Meanwhile the user renamed (in letter case) or removed the local
    // entry. Taken for gone, its row lost its copy and the scan found the
    // renamed one new, a second entry, and the members ended with different
    // names. The scan goes first; nothing changes before it.
    void entryMeetingALocalChangeNotScannedYetWaitsForTheScan_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("local");
        QTest::addColumn<bool>("localFolder");
        QTest::addColumn<QString>("renamedTo");
        QTest::addColumn<bool>("folderLeft");
        QTest::addColumn<CRescanErrorInfo::Error>("error");
        QTest::newRow("a new file, the local file renamed in letter case")
            << "file" << "A.txt" << "a.txt" << false << "A.txt" << false << CRescanErrorInfo::FileDoesNotExist;
        QTest::newRow("a new file of its name, the local file renamed in letter case")
            << "file" << "a.txt" << "a.txt" << false << "A.txt" << false << CRescanErrorInfo::FileDoesNotExist;
        QTest::newRow("a new file, the local file removed")
            << "file" << "A.TXT" << "a.txt" << false << "" << false << CRescanErrorInfo::FileDoesNotExist;
        QTest::newRow("a new file, the local file replaced by a folder")
            << "file" << "A.txt" << "a.txt" << false << "" << true << CRescanErrorInfo::NotAFile;
        QTest::newRow("a new file, the local folder renamed in letter case")
            << "file" << "D" << "d" << true << "D" << false << CRescanErrorInfo::DirectoryDoesNotExist;
        QTest::newRow("a new folder, the local file renamed in letter case")
            << "folder" << "A.txt" << "a.txt" << false << "A.txt" << false << CRescanErrorInfo::FileDoesNotExist;
        QTest::newRow("a new folder, the local file removed")
            << "folder" << "a.TXT" << "a.txt" << false << "" << false << CRescanErrorInfo::FileDoesNotExist;
        QTest::newRow("a new folder, the local folder renamed in letter case")
            << "folder" << "D" << "d" << true << "D" << false << CRescanErrorInfo::DirectoryDoesNotExist;
        QTest::newRow("a new folder, the local folder removed")
            << "folder" << "D" << "d" << true << "" << false << CRescanErrorInfo::DirectoryDoesNotExist;
        QTest::newRow("a file in a new folder, the local file renamed in letter case")
            << "forced" << "A.txt" << "a.txt" << false << "A.txt" << false << CRescanErrorInfo::FileDoesNotExist;
        QTest::newRow("a file back from the trash, the local file renamed in letter case")
            << "restore" << "A.txt" << "a.txt" << false << "A.txt" << false << CRescanErrorInfo::FileDoesNotExist;
        QTest::newRow("a folder moved onto the name, the local file renamed in letter case")
            << "moved folder" << "A.txt" << "a.txt" << false << "A.txt" << false << CRescanErrorInfo::FileDoesNotExist;
    }

    void entryMeetingALocalChangeNotScannedYetWaitsForTheScan()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, local);
        QFETCH(bool, localFolder);
        QFETCH(QString, renamedTo);
        QFETCH(bool, folderLeft);
        QFETCH(CRescanErrorInfo::Error, error);
        const CDBFile trashed = makeTrashedFile();
        const CDBFile movedFolder = makeLocalEntry(QStringLiteral("m"), true);
        const CDBFile rival = makeLocalEntry(local, localFolder);
        const QString place = QStringLiteral("/") + local;
        if (!renamedTo.isEmpty())
            QVERIFY(QFile::rename(pathOf(place), pathOf(QStringLiteral("/") + renamedTo)));
        else if (localFolder)
            QVERIFY(QDir().rmdir(pathOf(place)));
        else
            QVERIFY(QFile::remove(pathOf(place)));
        if (folderLeft)
            QVERIFY(QDir().mkdir(pathOf(place)));
        CEvent event = entryEvent(kind, name, trashed);
        verifyWaitsForTheScan(event, error, place, { trashed, movedFolder, rival });
    }

    // The local entry at its place (its rename recorded by the scan, or
    // never written here): the member's entry takes the name at once, and
    // the local one loses the clash as before.
    void entryMeetingALocalEntryInPlaceTakesTheName_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("local");
        QTest::addColumn<bool>("onDisk");
        QTest::newRow("a new file, the local file at its place") << "file" << "a.txt" << true;
        QTest::newRow("a new file, the local file renamed and scanned") << "file" << "A.txt" << true;
        QTest::newRow("a new file, the local file never written here") << "file" << "a.txt" << false;
        QTest::newRow("a new folder, the local file at its place") << "folder" << "a.txt" << true;
        QTest::newRow("a new folder, the local file never written here") << "folder" << "a.txt" << false;
        QTest::newRow("a file back from the trash, the local file at its place") << "restore" << "a.txt" << true;
    }

    void entryMeetingALocalEntryInPlaceTakesTheName()
    {
        QFETCH(QString, kind);
        QFETCH(QString, local);
        QFETCH(bool, onDisk);
        const CDBFile trashed = makeTrashedFile();
        const CDBFile rival = m_Fixture.makeStoredFile(QStringLiteral("/"), local, "alpha", onDisk);

        CEvent event = entryEvent(kind, QStringLiteral("A.txt"), trashed);
        CSynchronizer synchronizer(space(), m_Task.data());
        synchronizer.process(event);
        QVERIFY(synchronizer.getStatus() != CFSDBOperations::Rescan);
        QVERIFY(space()->getRescanErrors().isEmpty());
        const QList<CDBFile> holders =
            CDBFile::listByPathAndName(m_Fixture.m_SpaceID, QStringLiteral("/"), QStringLiteral("A.txt"),
                                       CDBFileFlag::VisibleOutsideTrash);
        QCOMPARE(holders.size(), local == QLatin1String("A.txt") ? 2 : 1);
        QVERIFY(CSynchronizerFixture::file(rival.getID()).isVirtual());
        QVERIFY(CSynchronizerFixture::file(rival.getID()).getFlags() & CDBFileFlag::NameConflict);
    }

private:
    // The event waits for the scan (Rescan for the place the user changed)
    // and leaves the rows and the folder as the user left them, for the
    // scan to record.
    void verifyWaitsForTheScan(CEvent &event, CRescanErrorInfo::Error error, const QString &place,
                               const QList<CDBFile> &rows)
    {
        const QMap<QString, QByteArray> before = CSyncModel::readTree(m_Fixture.m_Root.toString(), QStringLiteral(".tmp$"));
        const int stored = CSynchronizerFixture::count(QStringLiteral("tbl_file"));
        CSynchronizer synchronizer(space(), m_Task.data());
        QVERIFY(!synchronizer.process(event));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Rescan);
        const QList<CRescanErrorInfo> errors = space()->getRescanErrors();
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().getError(), error);
        QCOMPARE(errors.first().getPath().toString(), pathOf(place));
        for (const CDBFile &row : rows) {
            const CDBFile now = CSynchronizerFixture::file(row.getID());
            QCOMPARE(now.getPath(), row.getPath());
            QCOMPARE(now.getName(), row.getName());
            QCOMPARE(now.getFlags(), row.getFlags());
            QCOMPARE(now.getCurrentVersionIDInFS(), row.getCurrentVersionIDInFS());
        }
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_file")), stored);
        QCOMPARE(CSyncModel::readTree(m_Fixture.m_Root.toString(), QStringLiteral(".tmp$")), before);
        QCOMPARE(m_Fixture.eventsOut().size(), 0);
    }

    // A file in the trash, with a stored version, for moves out of it.
    CDBFile makeTrashedFile()
    {
        const CDBFile file = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("t.log"),
                                                CDBFileFlag::Visible | CDBFileFlag::Trashed);
        const CDBVersion version = m_Fixture.makeStoredVersion(file, 1, "gamma");
        CSynchronizerFixture::setFileColumn(file.getID(), QStringLiteral("CurrentVersionID"), version.getID());
        CSynchronizerFixture::setFileColumn(file.getID(), QStringLiteral("VersionNo"), 1);
        return CSynchronizerFixture::file(file.getID());
    }

    // A local file or folder recorded at its place on disk.
    CDBFile makeLocalEntry(const QString &name, bool folder)
    {
        if (!folder)
            return m_Fixture.makeStoredFile(QStringLiteral("/"), name, "alpha", true);
        const CDBFile dir =
            m_Fixture.makeFile(QStringLiteral("/"), name, CDBFileFlag::Directory | CDBFileFlag::Visible);
        if (!QDir().mkdir(pathOf(QStringLiteral("/") + name)))
            return CDBFile();
        CSynchronizerFixture::setFileColumn(dir.getID(), QStringLiteral("CurrentVersionIDInFS"), CDBFile::FolderInFS);
        return CSynchronizerFixture::file(dir.getID());
    }

    // A member's event whose entry takes the name in the Space root: a new
    // file, a new folder, a new file in a new folder of that name, the
    // trashed file moved out of the trash, or the folder m moved.
    CEvent entryEvent(const QString &kind, const QString &name, const CDBFile &trashed)
    {
        if (kind == QLatin1String("moved folder")) {
            CEvent event = m_Fixture.remoteEvent(CEvent::ET_MoveDirectory);
            event.setString(CEvent::AK_FilePath, QStringLiteral("/"));
            event.setString(CEvent::AK_FileName, QStringLiteral("m"));
            event.setString(CEvent::AK_FileNewName, name);
            event.setUInt(CEvent::AK_FilePermissions, 0x7755);
            event.setByteArray(CEvent::AK_FileCreatorID, "DEVICE-BOB");
            event.setDateTime(CEvent::AK_FileCreateTime, QDateTime::fromMSecsSinceEpoch(5000000, Qt::UTC));
            event.setString(CEvent::AK_FileDeletePath, QStringLiteral("/m/"));
            event.setUInt(CEvent::AK_FileDeletePathCount, 1);
            return event;
        }
        if (kind == QLatin1String("folder")) {
            CEvent event = m_Fixture.remoteEvent(CEvent::ET_CreateDirectory);
            event.setString(CEvent::AK_FilePath, QStringLiteral("/"));
            event.setString(CEvent::AK_FileName, name);
            event.setUInt(CEvent::AK_FilePermissions, 0x7755);
            return event;
        }
        if (kind == QLatin1String("restore")) {
            CEvent event = m_Fixture.remoteEvent(CEvent::ET_MoveFile);
            event.setByteArray(CEvent::AK_FileGlobalID, trashed.getGlobalID());
            event.setString(CEvent::AK_FileNewName, name);
            event.setBool(CEvent::AK_SourceTrashed, true);
            event.setBool(CEvent::AK_TargetTrashed, false);
            return event;
        }
        const bool forced = kind == QLatin1String("forced");
        CEvent event = m_Fixture.remoteEvent(CEvent::ET_CreateFileVersion);
        CSynchronizerFixture::describeVersion(event, "FILE-BOB", "VERSION-BOB",
                                              forced ? QStringLiteral("/") + name + QLatin1Char('/') : QStringLiteral("/"),
                                              forced ? QStringLiteral("f.txt") : name,
                                              m_Fixture.cacheContent("VERSION-BOB", "bravo"));
        return event;
    }
};

ZQ_TEST_MAIN(CSynchronizerMoveRacesTest)
#include "CSynchronizerMoveRacesTest.moc"
