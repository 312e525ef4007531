#include <QtTest>

#include "CSyncTestFixture.h"
#include "CSynchronizerFixture.h"
#include "CTestEnvironment.h"

Q_DECLARE_METATYPE(CRescanErrorInfo::Error)
Q_DECLARE_METATYPE(CFSDBOperations::Status)

namespace {

// A synchronizer whose task yields at the continue test after the allowed ones.
class CYieldingSynchronizer : public CSynchronizer
{
public:
    CYieldingSynchronizer(CSpace *space, int allowed)
        : CSynchronizer(space, nullptr)
        , m_Allowed(allowed)
    {
    }
    bool canContinue() override { return m_Allowed-- > 0; }

private:
    int m_Allowed;
};

} // namespace

// Moves, renames, the trash, and folders created and finally deleted.
class CSynchronizerMovesTest : public QObject
{
    Q_OBJECT

    CSynchronizerFixture m_Fixture;
    QScopedPointer<CIdleSpaceTask> m_Task;

    CSpace *space() { return m_Fixture.m_Space.data(); }
    QString pathOf(const QString &relative) const { return m_Fixture.m_Root.toString() + relative; }
    bool exists(const QString &relative) const { return QFileInfo::exists(pathOf(relative)); }

    CDBFile folderRow(const QString &path, const QString &name, int filterKind = 3) const
    {
        const QList<CDBFile> rows = CDBFile::listByPathAndName(m_Fixture.m_SpaceID, path, name, filterKind);
        return rows.size() == 1 ? rows.first() : CDBFile();
    }

    CDBFile makeFolder(const QString &path, const QString &name, bool onDisk)
    {
        CDBFile dir = m_Fixture.makeFile(path, name, CDBFileFlag::Directory | CDBFileFlag::Visible);
        if (onDisk) {
            CSynchronizerFixture::setFileColumn(dir.getID(), QStringLiteral("CurrentVersionIDInFS"), -1);
            QDir().mkpath(pathOf(path + name));
        }
        return CSynchronizerFixture::file(dir.getID());
    }

    bool process(CEvent &event)
    {
        CSynchronizer synchronizer(space(), m_Task.data());
        const bool result = synchronizer.process(event);
        m_Status = synchronizer.getStatus();
        return result;
    }

    CFSDBOperations::Status m_Status = CFSDBOperations::Success;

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

    // ---- files

    void renameMovesTheFileAndKeepsItsRow()
    {
        const CDBFile file = m_Fixture.makeStoredFile(QStringLiteral("/"), QStringLiteral("a.txt"), "alpha", true);
        CEvent event = m_Fixture.fileMoveEvent(file, QString(), QStringLiteral("b.txt"), CEvent::EO_Gui);
        QVERIFY(process(event));
        QCOMPARE(m_Status, CFSDBOperations::Success);
        const CDBFile moved = CSynchronizerFixture::file(file.getID());
        QCOMPARE(moved.getName(), QStringLiteral("b.txt"));
        QCOMPARE(moved.getCurrentVersionIDInFS(), file.getCurrentVersionID());
        QVERIFY(!exists(QStringLiteral("/a.txt")));
        QCOMPARE(m_Fixture.readInSpace(QStringLiteral("/b.txt")), QByteArray("alpha"));
        QCOMPARE(event.getString(CEvent::AK_LocalName), QStringLiteral("a.txt"));
        // The user's own move is sent to the others.
        const QList<CEvent> out = m_Fixture.eventsOut();
        QCOMPARE(out.size(), 1);
        QCOMPARE(out.first().getEventType(), CEvent::ET_MoveFile);
    }

    void caseOnlyRenameBesideAClashWritesTheFileAfresh()
    {
        const CDBFile file = m_Fixture.makeStoredFile(QStringLiteral("/"), QStringLiteral("a.txt"), "alpha", true);
        m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("A.txt"),
                           CDBFileFlag::Visible | CDBFileFlag::Virtual | CDBFileFlag::NameConflict);
        CEvent event = m_Fixture.fileMoveEvent(file, QString(), QStringLiteral("A.TXT"), CEvent::EO_Log);
        QVERIFY(process(event));
        QCOMPARE(CSynchronizerFixture::file(file.getID()).getName(), QStringLiteral("A.TXT"));
        QVERIFY(!exists(QStringLiteral("/a.txt")));
        QCOMPARE(m_Fixture.readInSpace(QStringLiteral("/A.TXT")), QByteArray("alpha"));
        QVERIFY(!exists(QStringLiteral("/A.txt")));
    }

    void trashingTakesTheFileOutOfTheFolder()
    {
        const CDBFile file = m_Fixture.makeStoredFile(QStringLiteral("/"), QStringLiteral("a.txt"), "alpha", true);
        CEvent event = m_Fixture.fileMoveEvent(file, QString(), QString(), CEvent::EO_Log);
        event.setBool(CEvent::AK_TargetTrashed, true);
        event.setByteArray(CEvent::AK_FileTrasherID, "DEVICE-BOB");
        event.setDateTime(CEvent::AK_FileTrashTime, QDateTime::fromMSecsSinceEpoch(9000000, Qt::UTC));
        QVERIFY(process(event));
        QCOMPARE(m_Status, CFSDBOperations::Success);
        const CDBFile trashed = CSynchronizerFixture::file(file.getID());
        QVERIFY(trashed.isTrashed());
        QCOMPARE(trashed.getTrashTimeValue(), 9000000.0);
        QCOMPARE(space()->getDeviceGlobalIDByDeviceID(trashed.getTrasherID()), QStringLiteral("DEVICE-BOB"));
        QCOMPARE(trashed.getCurrentVersionIDInFS(), 0u);
        QCOMPARE(trashed.getFSID(), qint64(0));
        QVERIFY(!exists(QStringLiteral("/a.txt")));
        QCOMPARE(m_Fixture.eventsOut().size(), 0);
    }

    // A member moved the file out of its folder while it was removed here:
    // the move takes it out of the trash, and the folder it left (outside
    // the trash, as the member's file was) goes once empty.
    void moveOfAFileRemovedHereLeavesNoFolderBehind()
    {
        const CDBFile folder = makeFolder(QStringLiteral("/"), QStringLiteral("f"), true);
        const CDBFile file = m_Fixture.makeStoredFile(QStringLiteral("/f/"), QStringLiteral("a.txt"), "alpha", false);
        CDBAPI api;
        QVERIFY(api.trashFile(file.getID(), CDBFileFlag::Visible | CDBFileFlag::Trashed, 1,
                              QDateTime::fromMSecsSinceEpoch(9000000, Qt::UTC)));
        CEvent event = m_Fixture.fileMoveEvent(
            CSynchronizerFixture::file(file.getID()), QStringLiteral("/"), QString(), CEvent::EO_Log);
        event.setBool(CEvent::AK_SourceTrashed, false);
        event.setString(CEvent::AK_FileDeletePath, QStringLiteral("/f/"));
        event.setUInt(CEvent::AK_FileDeletePathCount, 1);
        QVERIFY(process(event));
        QCOMPARE(m_Status, CFSDBOperations::Success);
        QVERIFY(!CSynchronizerFixture::file(file.getID()).isTrashed());
        QCOMPARE(m_Fixture.readInSpace(QStringLiteral("/a.txt")), QByteArray("alpha"));
        QVERIFY(!exists(QStringLiteral("/f")));
        QVERIFY(!CSynchronizerFixture::file(folder.getID()).isVisible());
    }

    void restoringInAPureMetaSpaceDownloadsOfflineVersions()
    {
        CSynchronizerFixture::Settings settings;
        settings.mode = CSpace::M_PureMeta;
        QVERIFY(m_Fixture.reload(settings));
        m_Task.reset(new CIdleSpaceTask(m_Fixture.m_SpaceID));
        m_Task->prepare();
        m_Task->start();
        const CDBFile file = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("a.txt"),
                                                CDBFileFlag::Visible | CDBFileFlag::Trashed);
        const CDBVersion version =
            m_Fixture.makeVersion(file, 1, QByteArray(), CDBVersionFlag::VersionOfflineAvailable);
        CSynchronizerFixture::setFileColumn(file.getID(), QStringLiteral("CurrentVersionID"), version.getID());
        CEvent event = m_Fixture.fileMoveEvent(
            CSynchronizerFixture::file(file.getID()), QString(), QString(), CEvent::EO_Log);
        QVERIFY(process(event));
        QVERIFY(!CSynchronizerFixture::file(file.getID()).isTrashed());
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_transferload")), 1);
    }

    void moveOfAnUnknownFileIsSkipped()
    {
        CEvent event = m_Fixture.remoteEvent(CEvent::ET_MoveFile);
        event.setByteArray(CEvent::AK_FileGlobalID, "NEVER-SEEN");
        event.setString(CEvent::AK_FileNewName, QStringLiteral("x"));
        QVERIFY(process(event));
        QCOMPARE(m_Status, CFSDBOperations::Skip);
    }

    void deletePathsFromPeersStayInsideTheSpace_data()
    {
        QTest::addColumn<QString>("deletePath");
        QTest::addColumn<uint>("count");
        QTest::addColumn<bool>("removed");
        QTest::newRow("the folder left behind") << "/a/" << 1u << true;
        QTest::newRow("climbing segment") << "/a/../" << 1u << false;
        QTest::newRow("without its slashes") << "a" << 1u << false;
        QTest::newRow("count above its depth") << "/a/" << 2u << false;
        QTest::newRow("into the file cache") << "/.tmp$/a/" << 1u << false;
    }

    void deletePathsFromPeersStayInsideTheSpace()
    {
        QFETCH(QString, deletePath);
        QFETCH(uint, count);
        QFETCH(bool, removed);
        const CDBFile folder = makeFolder(QStringLiteral("/"), QStringLiteral("a"), true);
        const CDBFile file = m_Fixture.makeStoredFile(QStringLiteral("/a/"), QStringLiteral("f.txt"), "data", true);
        CEvent event = m_Fixture.fileMoveEvent(file, QStringLiteral("/"), QString(), CEvent::EO_Log);
        event.setString(CEvent::AK_FileDeletePath, deletePath);
        event.setUInt(CEvent::AK_FileDeletePathCount, count);
        m_Fixture.log().clear();
        QVERIFY(process(event));
        QCOMPARE(m_Status, CFSDBOperations::Success);
        QCOMPARE(CSynchronizerFixture::file(file.getID()).getPath(), QStringLiteral("/"));
        QCOMPARE(m_Fixture.readInSpace(QStringLiteral("/f.txt")), QByteArray("data"));
        QCOMPARE(exists(QStringLiteral("/a")), !removed);
        QCOMPARE(CSynchronizerFixture::file(folder.getID()).isVisible(), !removed);
        QCOMPARE(m_Fixture.log().contains(QStringLiteral("delete path refused")), !removed);
    }

    // ---- folders

    void folderMoveWhoseOldFolderIsMissingAsksForAScan_data()
    {
        QTest::addColumn<bool>("fileInItsPlace");
        QTest::addColumn<CRescanErrorInfo::Error>("error");
        QTest::newRow("nothing there") << false << CRescanErrorInfo::DirectoryDoesNotExist;
        QTest::newRow("a file there") << true << CRescanErrorInfo::NotADirectory;
    }

    void folderMoveWhoseOldFolderIsMissingAsksForAScan()
    {
        QFETCH(bool, fileInItsPlace);
        QFETCH(CRescanErrorInfo::Error, error);
        makeFolder(QStringLiteral("/"), QStringLiteral("old"), false);
        const CDBFile old = folderRow(QStringLiteral("/"), QStringLiteral("old"));
        CSynchronizerFixture::setFileColumn(old.getID(), QStringLiteral("CurrentVersionIDInFS"), -1);
        if (fileInItsPlace)
            QVERIFY(m_Fixture.writeInSpace(QStringLiteral("/old"), "x"));
        CEvent event
            = m_Fixture.folderMoveEvent(QStringLiteral("/"), QStringLiteral("old"), QStringLiteral("new"));
        QVERIFY(!process(event));
        QCOMPARE(m_Status, CFSDBOperations::Rescan);
        const QList<CRescanErrorInfo> errors = space()->getRescanErrors();
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().getError(), error);
        QVERIFY(folderRow(QStringLiteral("/"), QStringLiteral("new")).isValid());
    }

    // A member renames a folder in letter case only: the folder is renamed
    // in place with what it holds, and the moves of its entries that follow
    // find them there; nothing is purged and written again.
    void letterCaseRenameOfAFolderKeepsItsContent_data()
    {
        QTest::addColumn<QString>("oldName");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("below");
        QTest::newRow("a file inside") << "d" << "D" << "";
        QTest::newRow("a nested folder") << "d" << "D" << "sub/";
        QTest::newRow("upper to lower") << "Docs" << "docs" << "";
    }

    void letterCaseRenameOfAFolderKeepsItsContent()
    {
        QFETCH(QString, oldName);
        QFETCH(QString, newName);
        QFETCH(QString, below);
        const CDBFile oldDir = makeFolder(QStringLiteral("/"), oldName, true);
        const QString oldText = QLatin1Char('/') + oldName + QLatin1Char('/');
        const QString newText = QLatin1Char('/') + newName + QLatin1Char('/');
        CDBFile sub;
        if (!below.isEmpty())
            sub = makeFolder(oldText, QStringLiteral("sub"), true);
        const CDBFile file = m_Fixture.makeStoredFile(oldText + below, QStringLiteral("a.txt"), "alpha", true);
        // Written after the last scan: no row yet, reported under the old
        // name only.
        QVERIFY(m_Fixture.writeInSpace(oldText + below + QStringLiteral("new.bin"), "new"));
        m_Fixture.m_Space->takeChangedPaths();
        CEvent event = m_Fixture.folderMoveEvent(QStringLiteral("/"), oldName, newName);
        QVERIFY(process(event));
        QCOMPARE(m_Status, CFSDBOperations::Success);
        // The scan is told where the folder and the folders in it went.
        CPathList reported = m_Fixture.m_Space->takeChangedPaths();
        CPath holding = CPath::fromLocalPath(QStringLiteral("/")).childPath(newName);
        if (!below.isEmpty())
            holding = holding.childPath(QStringLiteral("sub"));
        QVERIFY(reported.contains(holding));
        QCOMPARE(m_Fixture.readInSpace(newText + below + QStringLiteral("new.bin")), QByteArray("new"));

        const CDBFile newDir = folderRow(QStringLiteral("/"), newName);
        QVERIFY(newDir.isValid());
        QVERIFY(!newDir.isVirtual());
        QCOMPARE(newDir.getCurrentVersionIDInFS(), CDBFile::FolderInFS);
        QVERIFY(!CSynchronizerFixture::file(oldDir.getID()).isVisible());
        QVERIFY(!QDir(m_Fixture.m_Root.toString()).entryList().contains(oldName));
        QCOMPARE(m_Fixture.readInSpace(newText + below + QStringLiteral("a.txt")), QByteArray("alpha"));
        const CDBFile moved = CSynchronizerFixture::file(file.getID());
        QCOMPARE(moved.getPath(), newText + below);
        QVERIFY(!moved.isVirtual());
        QCOMPARE(moved.getCurrentVersionIDInFS(), file.getCurrentVersionIDInFS());
        if (!below.isEmpty())
            QCOMPARE(CSynchronizerFixture::file(sub.getID()).getPath(), newText);

        // The move of the file that follows finds it at its place already.
        CEvent fileMove = m_Fixture.fileMoveEvent(moved, newText + below, QString(), CEvent::EO_Log);
        fileMove.setString(CEvent::AK_FileDeletePath, oldText + below);
        fileMove.setUInt(CEvent::AK_FileDeletePathCount, 1);
        QVERIFY(process(fileMove));
        QCOMPARE(m_Fixture.readInSpace(newText + below + QStringLiteral("a.txt")), QByteArray("alpha"));
        QCOMPARE(CSynchronizerFixture::file(file.getID()).getCurrentVersionIDInFS(), file.getCurrentVersionIDInFS());
        QVERIFY(QFileInfo(pathOf(newText)).isDir());
    }

    // A member renames a folder in letter case and then moves each folder
    // in it from the old name to the new one (a moved tree is sent folder
    // by folder). The rename here took them along in place: each move finds
    // its folder at its place already, and nothing on its way is cleared.
    // Cleared, the folders left this device while the member kept them.
    void letterCaseRenameByAMemberKeepsTheFoldersItsMovesInsideName_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::newRow("an empty folder inside") << QStringList { "sub" };
        QTest::newRow("an empty folder two levels down") << QStringList { "sub", "sub/inner" };
    }

    void letterCaseRenameByAMemberKeepsTheFoldersItsMovesInsideName()
    {
        QFETCH(QStringList, folders);
        const auto above = [](const QString &folder) {
            return folder.section(QLatin1Char('/'), 0, -2, QString::SectionIncludeTrailingSep);
        };
        const auto nameOf = [](const QString &folder) { return folder.section(QLatin1Char('/'), -1); };
        makeFolder(QStringLiteral("/"), QStringLiteral("d"), true);
        for (const QString &folder : folders)
            makeFolder(QStringLiteral("/d/") + above(folder), nameOf(folder), true);
        CEvent rename
            = m_Fixture.folderMoveEvent(QStringLiteral("/"), QStringLiteral("d"), QStringLiteral("D"));
        QVERIFY(process(rename));
        QCOMPARE(m_Status, CFSDBOperations::Success);
        for (const QString &folder : folders) {
            CEvent move
                = m_Fixture.folderMoveEvent(QStringLiteral("/d/") + above(folder), nameOf(folder), QString());
            move.setString(CEvent::AK_FileNewPath, QStringLiteral("/D/") + above(folder));
            // The delete path climbs up to the renamed folder.
            move.setUInt(CEvent::AK_FileDeletePathCount, uint(folder.count(QLatin1Char('/')) + 2));
            QVERIFY(process(move));
            QCOMPARE(m_Status, CFSDBOperations::Success);
        }
        for (const QString &folder : folders) {
            QVERIFY2(QFileInfo(pathOf(QStringLiteral("/D/") + folder)).isDir(), qPrintable(folder));
            QVERIFY2(folderRow(QStringLiteral("/D/") + above(folder), nameOf(folder)).isVisible(),
                qPrintable(folder));
        }
    }

    // The folder was renamed the other way here before ("D" to "d"): the
    // rows of its old names stay hidden at "/D/". Renamed back by a member,
    // its rows below move over them; the move of a folder inside that
    // follows still finds one row at its place, and the hidden one keeps
    // the place the moved row left.
    void letterCaseRenameBackOverHiddenRowsKeepsOneRowAtAPlace_data()
    {
        QTest::addColumn<QString>("below");
        QTest::newRow("a folder inside") << "";
        QTest::newRow("a folder two levels down") << "sub/";
    }

    void letterCaseRenameBackOverHiddenRowsKeepsOneRowAtAPlace()
    {
        QFETCH(QString, below);
        makeFolder(QStringLiteral("/"), QStringLiteral("d"), true);
        m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("D"), CDBFileFlag::Directory);
        if (!below.isEmpty()) {
            makeFolder(QStringLiteral("/d/"), QStringLiteral("sub"), true);
            m_Fixture.makeFile(QStringLiteral("/D/"), QStringLiteral("sub"), CDBFileFlag::Directory);
        }
        const CDBFile inner = makeFolder(QStringLiteral("/d/") + below, QStringLiteral("inner"), true);
        const CDBFile hidden =
            m_Fixture.makeFile(QStringLiteral("/D/") + below, QStringLiteral("inner"), CDBFileFlag::Directory);
        CEvent rename
            = m_Fixture.folderMoveEvent(QStringLiteral("/"), QStringLiteral("d"), QStringLiteral("D"));
        QVERIFY(process(rename));
        QCOMPARE(m_Status, CFSDBOperations::Success);

        CEvent innerMove
            = m_Fixture.folderMoveEvent(QStringLiteral("/d/") + below, QStringLiteral("inner"), QString());
        innerMove.setString(CEvent::AK_FileNewPath, QStringLiteral("/D/") + below);
        innerMove.setUInt(CEvent::AK_FileDeletePathCount, below.isEmpty() ? 2 : 3);
        QVERIFY(process(innerMove));
        QCOMPARE(m_Status, CFSDBOperations::Success);
        const CDBFile there = folderRow(QStringLiteral("/D/") + below, QStringLiteral("inner"));
        QCOMPARE(there.getID(), inner.getID());
        QVERIFY(there.isVisible() && !there.isVirtual());
        QVERIFY(QFileInfo(pathOf(QStringLiteral("/D/") + below + QStringLiteral("inner"))).isDir());
        const CDBFile parked = CSynchronizerFixture::file(hidden.getID());
        QCOMPARE(parked.getPath(), QStringLiteral("/d/") + below);
        QVERIFY(!parked.isVisible());
    }

    // The task may yield at any point of the rename (often to the scan that
    // the rename on disk itself wakes). A step stopped leaves the folder on
    // disk and its rows as they were, and the retry renames both. Renamed on
    // disk alone, the folder made the retry find the old one missing, and
    // the scan sent the member's rename on as this device's own.
    void letterCaseRenameStoppedAnywhereKeepsTheFolderWithItsRows()
    {
        makeFolder(QStringLiteral("/"), QStringLiteral("d"), true);
        const CDBFile file = m_Fixture.makeStoredFile(QStringLiteral("/d/"), QStringLiteral("a.txt"), "alpha", true);
        CFSDBOperations::Status status = CFSDBOperations::Abort;
        for (int allowed = 0; status == CFSDBOperations::Abort; ++allowed) {
            QVERIFY(allowed < 1000);
            CEvent event
                = m_Fixture.folderMoveEvent(QStringLiteral("/"), QStringLiteral("d"), QStringLiteral("D"));
            CYieldingSynchronizer synchronizer(space(), allowed);
            synchronizer.process(event);
            status = synchronizer.getStatus();
            const bool renamed = folderRow(QStringLiteral("/"), QStringLiteral("D")).isVisible();
            QCOMPARE(QDir(m_Fixture.m_Root.toString()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                     QStringList { renamed ? QStringLiteral("D") : QStringLiteral("d") });
            QCOMPARE(CSynchronizerFixture::file(file.getID()).getPath(),
                     renamed ? QStringLiteral("/D/") : QStringLiteral("/d/"));
        }
        QCOMPARE(status, CFSDBOperations::Success);
        QCOMPARE(m_Fixture.readInSpace(QStringLiteral("/D/a.txt")), QByteArray("alpha"));
    }

    // A member's move takes the file that kept a name in a clash away: the
    // entry that lost the name to it is alone there now and is written. The
    // task may yield anywhere; a step stopped after the rows moved but before
    // the name it left was judged made the retry find the file at its new
    // place already, and the entry stayed out of the folder here for good
    // while the member wrote it.
    void moveOutOfAClashStoppedAnywhereWritesTheEntryLeftAlone()
    {
        const CDBFile kept = m_Fixture.makeStoredFile(QStringLiteral("/"), QStringLiteral("e"), "kept", true);
        const CDBFile lost = m_Fixture.makeStoredFile(QStringLiteral("/"), QStringLiteral("e"), "lost", false);
        CSynchronizerFixture::setFileColumn(lost.getID(), QStringLiteral("Flags"),
                                            CDBFileFlag::Visible | CDBFileFlag::NameConflict | CDBFileFlag::Virtual);
        CSynchronizerFixture::setFileColumn(kept.getID(), QStringLiteral("Flags"),
                                            CDBFileFlag::Visible | CDBFileFlag::NameConflict);
        CFSDBOperations::Status status = CFSDBOperations::Abort;
        for (int allowed = 0; status == CFSDBOperations::Abort; ++allowed) {
            QVERIFY(allowed < 1000);
            CEvent event = m_Fixture.fileMoveEvent(kept, QString(), QStringLiteral("f.txt"), CEvent::EO_Log);
            CYieldingSynchronizer synchronizer(space(), allowed);
            synchronizer.process(event);
            status = synchronizer.getStatus();
        }
        QCOMPARE(status, CFSDBOperations::Success);
        QCOMPARE(m_Fixture.readInSpace(QStringLiteral("/f.txt")), QByteArray("kept"));
        const CDBFile alone = CSynchronizerFixture::file(lost.getID());
        QVERIFY(!(alone.getFlags() & CDBFileFlag::NameConflict));
        QVERIFY(!alone.isVirtual());
        QVERIFY(alone.getCurrentVersionIDInFS() != 0
                || CSynchronizerFixture::count(QStringLiteral("tbl_eventpurge_unpurge")) > 0);
    }

    void letterCaseRenameInsideAVirtualFolderStaysVirtual()
    {
        m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("p"),
                           CDBFileFlag::Directory | CDBFileFlag::Visible | CDBFileFlag::Virtual);
        const CDBFile oldDir = m_Fixture.makeFile(QStringLiteral("/p/"), QStringLiteral("d"),
                                                  CDBFileFlag::Directory | CDBFileFlag::Visible | CDBFileFlag::Virtual);
        CEvent event
            = m_Fixture.folderMoveEvent(QStringLiteral("/p/"), QStringLiteral("d"), QStringLiteral("D"));
        QVERIFY(process(event));
        QCOMPARE(m_Status, CFSDBOperations::Success);
        QVERIFY(folderRow(QStringLiteral("/p/"), QStringLiteral("D")).isVirtual());
        QVERIFY(!CSynchronizerFixture::file(oldDir.getID()).isVisible());
        QVERIFY(!exists(QStringLiteral("/p")));
    }

    // The folder was removed here and no scan has seen it yet: nothing is
    // written until the scan has told the removal, which the others must
    // get.
    void letterCaseRenameOfAFolderRemovedHereWaitsForTheScan()
    {
        const CDBFile oldDir = makeFolder(QStringLiteral("/"), QStringLiteral("e1"), true);
        const CDBFile file = m_Fixture.makeStoredFile(QStringLiteral("/e1/"), QStringLiteral("b.txt"), "beta", true);
        QVERIFY(QDir(pathOf(QStringLiteral("/e1"))).removeRecursively());
        CEvent event
            = m_Fixture.folderMoveEvent(QStringLiteral("/"), QStringLiteral("e1"), QStringLiteral("E1"));
        QVERIFY(!process(event));
        QCOMPARE(m_Status, CFSDBOperations::Rescan);
        QVERIFY(!folderRow(QStringLiteral("/"), QStringLiteral("E1")).isValid());
        const CDBFile kept = CSynchronizerFixture::file(oldDir.getID());
        QVERIFY(kept.isVisible() && !kept.isVirtual());
        QVERIFY(!CSynchronizerFixture::file(file.getID()).isVirtual());
    }

    // A folder moved onto the name of a folder removed here (with a file
    // in it) before the scan has told: made again for the move, the scan
    // saw the file gone but never the folder, and the member kept it. A
    // member's move waits for the scan and changes nothing; this device's
    // own move read back makes nothing on disk. A folder still in its place
    // takes the move.
    void folderMovedOntoAFolderRemovedHereLeavesTheRemovalToTheScan_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("removedHere");
        QTest::addColumn<CFSDBOperations::Status>("status");
        QTest::newRow("a member's move") << false << true << CFSDBOperations::Rescan;
        QTest::newRow("its own move read back") << true << true << CFSDBOperations::Success;
        QTest::newRow("a member's move, the folder still here") << false << false << CFSDBOperations::Success;
    }

    void folderMovedOntoAFolderRemovedHereLeavesTheRemovalToTheScan()
    {
        QFETCH(bool, own);
        QFETCH(bool, removedHere);
        QFETCH(CFSDBOperations::Status, status);
        const CDBFile source = makeFolder(QStringLiteral("/"), QStringLiteral("s"), true);
        const CDBFile here = makeFolder(QStringLiteral("/"), QStringLiteral("d2"), true);
        const CDBFile file = m_Fixture.makeStoredFile(QStringLiteral("/d2/"), QStringLiteral("g.bin"), "gamma", true);
        if (removedHere)
            QVERIFY(QDir(pathOf(QStringLiteral("/d2"))).removeRecursively());
        CEvent event
            = m_Fixture.folderMoveEvent(QStringLiteral("/"), QStringLiteral("s"), QStringLiteral("d2"), own);
        QCOMPARE(process(event), status == CFSDBOperations::Success);
        QCOMPARE(m_Status, status);
        QCOMPARE(exists(QStringLiteral("/d2")), !removedHere);
        const CDBFile kept = CSynchronizerFixture::file(here.getID());
        QVERIFY(kept.isVisible());
        QCOMPARE(kept.getCurrentVersionIDInFS(), quint32(CDBFile::FolderInFS));
        QCOMPARE(CSynchronizerFixture::file(file.getID()).getCurrentVersionIDInFS(), file.getCurrentVersionID());
        // Waiting, nothing changed: the old folder keeps its row and its place.
        QCOMPARE(CSynchronizerFixture::file(source.getID()).isVisible(), status == CFSDBOperations::Rescan);
        QCOMPARE(exists(QStringLiteral("/s")), status == CFSDBOperations::Rescan);
        const QList<CRescanErrorInfo> errors = space()->getRescanErrors();
        QCOMPARE(errors.size(), status == CFSDBOperations::Rescan ? 1 : 0);
        if (!errors.isEmpty())
            QCOMPARE(errors.first().getError(), CRescanErrorInfo::DirectoryDoesNotExist);
    }

    // "x" was renamed here to "X" in letter case only, and folders a member
    // made in "x" meanwhile landed in "X". The member's move of them names
    // them under "x": they leave "X" here too, as they left the member's
    // folder. A folder that "X" held when it was renamed here (its hidden
    // row at the old place) stays: the member's side holds it in "X" as
    // well, made there by this device's rename.
    void folderMovedByAMemberLeavesTheFolderRenamedHereInLetterCase_data()
    {
        QTest::addColumn<QStringList>("made");
        QTest::addColumn<bool>("renamedAlong");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("newPath");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<uint>("count");
        QTest::addColumn<QStringList>("cleared");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("renamed in it") << QStringList { "n" } << false << "/x/" << "/x/" << "n2" << 1u
                                       << QStringList { "/X/n" } << QStringList { "/X", "/X/n2" };
        QTest::newRow("moved out with the folder above, a level down")
            << QStringList { "n", "n/m" } << false << "/x/n/" << "/d2/n/" << "" << 3u
            << QStringList { "/X/n/m", "/X/n" } << QStringList { "/X", "/d2/n/m" };
        QTest::newRow("renamed here along") << QStringList { "n" } << true << "/x/" << "/x/" << "n2" << 1u
                                            << QStringList {} << QStringList { "/X", "/X/n", "/X/n2" };
        // The member renamed "x" to "X" as well: its moves of the folders
        // in it name the places they hold here already, and leave nothing.
        QTest::newRow("renamed to the same name by the member")
            << QStringList { "n" } << false << "/x/" << "/X/" << "" << 2u << QStringList {}
            << QStringList { "/X", "/X/n" };
        QTest::newRow("renamed to the same name by the member, a level down")
            << QStringList { "n", "n/m" } << false << "/x/n/" << "/X/n/" << "" << 3u << QStringList {}
            << QStringList { "/X", "/X/n", "/X/n/m" };
        QTest::newRow("renamed to the same name by the member, beside the old name")
            << QStringList { "n", "n/m" } << false << "/x/n/" << "/X/n/" << "m2" << 3u
            << QStringList { "/X/n/m" } << QStringList { "/X", "/X/n", "/X/n/m2" };
    }

    void folderMovedByAMemberLeavesTheFolderRenamedHereInLetterCase()
    {
        QFETCH(QStringList, made);
        QFETCH(bool, renamedAlong);
        QFETCH(QString, path);
        QFETCH(QString, newPath);
        QFETCH(QString, newName);
        QFETCH(uint, count);
        QFETCH(QStringList, cleared);
        QFETCH(QStringList, kept);
        makeFolder(QStringLiteral("/"), QStringLiteral("X"), true);
        m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("x"), CDBFileFlag::Directory);
        m_Fixture.makeStoredFile(QStringLiteral("/X/"), QStringLiteral("a.txt"), "alpha", true);
        for (const QString &folder : made) {
            const int slash = folder.lastIndexOf(QLatin1Char('/'));
            const QString above = slash < 0 ? QString() : folder.left(slash + 1);
            makeFolder(QStringLiteral("/X/") + above, folder.mid(slash + 1), true);
            if (renamedAlong)
                m_Fixture.makeFile(QStringLiteral("/x/") + above, folder.mid(slash + 1), CDBFileFlag::Directory);
        }
        const QString name = made.last().section(QLatin1Char('/'), -1);
        CEvent event = m_Fixture.folderMoveEvent(path, name, newName);
        event.setString(CEvent::AK_FileNewPath, newPath);
        event.setUInt(CEvent::AK_FileDeletePathCount, count);
        QVERIFY(process(event));
        QCOMPARE(m_Status, CFSDBOperations::Success);
        for (const QString &place : cleared) {
            QVERIFY2(!exists(place), qPrintable(place));
            const int slash = place.lastIndexOf(QLatin1Char('/'));
            QVERIFY2(!folderRow(place.left(slash + 1), place.mid(slash + 1)).isVisible(), qPrintable(place));
        }
        for (const QString &place : kept) {
            QVERIFY2(QFileInfo(pathOf(place)).isDir(), qPrintable(place));
            const int slash = place.lastIndexOf(QLatin1Char('/'));
            QVERIFY2(folderRow(place.left(slash + 1), place.mid(slash + 1)).isVisible(), qPrintable(place));
        }
        QCOMPARE(m_Fixture.readInSpace(QStringLiteral("/X/a.txt")), QByteArray("alpha"));
    }

    // One side renamed "d1/2x" to "d1/2X" while the other renamed "d1" to
    // "D1", which sends a move of "2x" along with it (no new name). Here
    // "d1" is "D1" already and both old names keep their hidden rows; the
    // folder is "2X" (this device's rename) or "2x" (the member's rename
    // still to come). Each move finds the folder under the other letter
    // case, and in either order both end with the one folder "D1/2X" and
    // what it holds. Taken for unknown, a move made a second folder beside
    // it in a name clash, and what the folder held here stayed on one side
    // only once the clash ended.
    void folderMovesMeetAFolderRenamedInLetterCaseHereOrAbove_data()
    {
        QTest::addColumn<QString>("nameHere");
        QTest::addColumn<bool>("alongFirst");
        QTest::newRow("renamed here, moved along, then the rename read back") << "2X" << true;
        QTest::newRow("renamed here, the rename read back, then moved along") << "2X" << false;
        QTest::newRow("the folder above renamed here, moved along read back, then the rename")
            << "2x" << true;
        QTest::newRow("the folder above renamed here, the rename, then moved along read back")
            << "2x" << false;
    }

    void folderMovesMeetAFolderRenamedInLetterCaseHereOrAbove()
    {
        QFETCH(QString, nameHere);
        QFETCH(bool, alongFirst);
        makeFolder(QStringLiteral("/"), QStringLiteral("D1"), true);
        m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("d1"), CDBFileFlag::Directory);
        m_Fixture.makeFile(QStringLiteral("/d1/"), QStringLiteral("2x"), CDBFileFlag::Directory);
        const CDBFile folder = makeFolder(QStringLiteral("/D1/"), nameHere, true);
        const CDBFile inner =
            makeFolder(QStringLiteral("/D1/") + nameHere + QLatin1Char('/'), QStringLiteral("e1"), true);
        CEvent along = m_Fixture.folderMoveEvent(QStringLiteral("/d1/"), QStringLiteral("2x"), QString());
        along.setString(CEvent::AK_FileNewPath, QStringLiteral("/D1/"));
        CEvent rename
            = m_Fixture.folderMoveEvent(QStringLiteral("/d1/"), QStringLiteral("2x"), QStringLiteral("2X"));
        const QList<CEvent *> order = alongFirst ? QList<CEvent *> { &along, &rename }
                                                 : QList<CEvent *> { &rename, &along };
        for (CEvent *event : order) {
            QVERIFY(process(*event));
            QCOMPARE(m_Status, CFSDBOperations::Success);
        }
        QCOMPARE(QDir(pathOf(QStringLiteral("/D1"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList { QStringLiteral("2X") });
        QVERIFY(QFileInfo(pathOf(QStringLiteral("/D1/2X/e1"))).isDir());
        QVERIFY(!folderRow(QStringLiteral("/D1/"), QStringLiteral("2x")).isVisible());
        const CDBFile there = folderRow(QStringLiteral("/D1/"), QStringLiteral("2X"));
        QVERIFY(there.isVisible() && !there.isVirtual());
        QVERIFY(!(there.getFlags() & CDBFileFlag::NameConflict));
        if (nameHere == QLatin1String("2X"))
            QCOMPARE(there.getID(), folder.getID());
        const CDBFile moved = CSynchronizerFixture::file(inner.getID());
        QCOMPARE(moved.getPath(), QStringLiteral("/D1/2X/"));
        QVERIFY(moved.isVisible() && !moved.isVirtual());
    }

    // "e1" was moved away here (its row hidden, no twin) and "E1" made here:
    // a member's move of a file into "e1" names the folder it holds, which
    // "E1" is not when the birth times read on this disk differ. The file
    // brings "e1" back beside "E1", as on the member's side. Born at the
    // same time, "E1" is "e1" renamed here in letter case and takes it.
    void fileMovedByAMemberIntoAFolderMovedAwayHere_data()
    {
        QTest::addColumn<double>("otherBorn");
        QTest::addColumn<QString>("landed");
        QTest::newRow("another folder made here") << 2000.375 << "/e1/";
        QTest::newRow("renamed here in letter case") << 1000.375 << "/E1/";
    }

    void fileMovedByAMemberIntoAFolderMovedAwayHere()
    {
        QFETCH(double, otherBorn);
        QFETCH(QString, landed);
        CDBAPI api;
        const CDBFile other = makeFolder(QStringLiteral("/"), QStringLiteral("E1"), true);
        QVERIFY(api.setFileCreateTime(other.getID(), otherBorn));
        const CDBFile left = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("e1"), CDBFileFlag::Directory);
        QVERIFY(api.setFileCreateTime(left.getID(), 1000.375));
        const CDBFile file = m_Fixture.makeStoredFile(QStringLiteral("/"), QStringLiteral("a.txt"), "alpha", true);
        CEvent event = m_Fixture.fileMoveEvent(file, QStringLiteral("/e1/"), QString(), CEvent::EO_Log);
        QVERIFY(process(event));
        QCOMPARE(m_Status, CFSDBOperations::Success);
        QCOMPARE(CSynchronizerFixture::file(file.getID()).getPath(), landed);
        QCOMPARE(folderRow(QStringLiteral("/"), QStringLiteral("e1")).isVisible(), landed == QStringLiteral("/e1/"));
        QCOMPARE(folderRow(QStringLiteral("/"), QStringLiteral("E1")).getID(), other.getID());
        QVERIFY(!exists(QStringLiteral("/a.txt")));
        // Beside "E1" the names clash, and the file waits for the clash's
        // purge and restore; it never goes into "E1".
        QCOMPARE(exists(QStringLiteral("/E1/a.txt")), landed == QStringLiteral("/E1/"));
    }

    void createReusesTheRowAtItsPlace()
    {
        const CDBFile existing = makeFolder(QStringLiteral("/"), QStringLiteral("d"), false);
        CEvent event = m_Fixture.remoteEvent(CEvent::ET_CreateDirectory);
        event.setString(CEvent::AK_FilePath, QStringLiteral("/"));
        event.setString(CEvent::AK_FileName, QStringLiteral("d"));
        event.setUInt(CEvent::AK_FilePermissions, 0x7755);
        event.setByteArray(CEvent::AK_FileCreatorID, "DEVICE-BOB");
        event.setDateTime(CEvent::AK_FileCreateTime, QDateTime::fromMSecsSinceEpoch(5000000, Qt::UTC));
        QVERIFY(process(event));
        QCOMPARE(m_Status, CFSDBOperations::Success);
        QCOMPARE(folderRow(QStringLiteral("/"), QStringLiteral("d")).getID(), existing.getID());
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_file")), 1);
        QVERIFY(QFileInfo(pathOf(QStringLiteral("/d"))).isDir());
    }

    void createInsideMissingFoldersMakesTheParentsFirst()
    {
        CEvent event = m_Fixture.remoteEvent(CEvent::ET_CreateDirectory);
        event.setString(CEvent::AK_FilePath, QStringLiteral("/p/q/"));
        event.setString(CEvent::AK_FileName, QStringLiteral("r"));
        event.setUInt(CEvent::AK_FilePermissions, 0x7755);
        QVERIFY(process(event));
        const CDBFile p = folderRow(QStringLiteral("/"), QStringLiteral("p"));
        const CDBFile q = folderRow(QStringLiteral("/p/"), QStringLiteral("q"));
        const CDBFile r = folderRow(QStringLiteral("/p/q/"), QStringLiteral("r"));
        QVERIFY(p.isValid() && q.isValid() && r.isValid());
        QVERIFY(p.getID() < q.getID() && q.getID() < r.getID());
        QVERIFY(QFileInfo(pathOf(QStringLiteral("/p/q/r"))).isDir());
    }

    void createInTheTrashKeepsTheFolderOffTheDisk()
    {
        CEvent event = m_Fixture.remoteEvent(CEvent::ET_CreateDirectory);
        event.setString(CEvent::AK_FilePath, QStringLiteral("/"));
        event.setString(CEvent::AK_FileName, QStringLiteral("t"));
        event.setBool(CEvent::AK_TargetTrashed, true);
        event.setByteArray(CEvent::AK_FileTrasherID, "DEVICE-BOB");
        event.setDateTime(CEvent::AK_FileTrashTime, QDateTime::fromMSecsSinceEpoch(8000000, Qt::UTC));
        QVERIFY(process(event));
        const CDBFile dir = folderRow(QStringLiteral("/"), QStringLiteral("t"), 15);
        QVERIFY(dir.isValid());
        QCOMPARE(dir.getTrashTimeValue(), 8000000.0);
        QCOMPARE(space()->getDeviceGlobalIDByDeviceID(dir.getTrasherID()), QStringLiteral("DEVICE-BOB"));
        QVERIFY(!exists(QStringLiteral("/t")));
    }

    void deleteNeedsATrashedFolderAndTheRight_data()
    {
        QTest::addColumn<bool>("trashed");
        QTest::addColumn<bool>("own");
        QTest::addColumn<CFSDBOperations::Status>("status");
        QTest::addColumn<bool>("gone");
        QTest::newRow("trashed, own") << true << true << CFSDBOperations::Success << true;
        QTest::newRow("not in the trash") << false << true << CFSDBOperations::Skip << false;
        QTest::newRow("member without the right") << true << false << CFSDBOperations::Skip << false;
    }

    void deleteNeedsATrashedFolderAndTheRight()
    {
        QFETCH(bool, trashed);
        QFETCH(bool, own);
        QFETCH(CFSDBOperations::Status, status);
        QFETCH(bool, gone);
        const quint32 flags = quint32(CDBFileFlag::Directory | CDBFileFlag::Visible) | (trashed ? quint32(CDBFileFlag::Trashed) : 0u);
        const CDBFile dir = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("t"), flags);
        CEvent event = own ? m_Fixture.ownEvent(CEvent::ET_DeleteDirectory)
                           : m_Fixture.remoteEvent(CEvent::ET_DeleteDirectory);
        event.setString(CEvent::AK_FilePath, QStringLiteral("/"));
        event.setString(CEvent::AK_FileName, QStringLiteral("t"));
        m_Fixture.log().clear();
        QVERIFY(process(event));
        QCOMPARE(m_Status, status);
        QCOMPARE(CSynchronizerFixture::file(dir.getID()).isVisible(), !gone);
        if (!own)
            QVERIFY(m_Fixture.log().contains(QStringLiteral("lacks the right")));

        // No row at the place at all.
        CEvent unknown = m_Fixture.ownEvent(CEvent::ET_DeleteDirectory);
        unknown.setString(CEvent::AK_FilePath, QStringLiteral("/"));
        unknown.setString(CEvent::AK_FileName, QStringLiteral("none"));
        QVERIFY(process(unknown));
        QCOMPARE(m_Status, CFSDBOperations::Skip);
    }

    CEvent folderCreateOf(const QString &path, const QString &name)
    {
        CEvent event = m_Fixture.remoteEvent(CEvent::ET_CreateDirectory);
        event.setString(CEvent::AK_FilePath, path);
        event.setString(CEvent::AK_FileName, name);
        event.setUInt(CEvent::AK_FilePermissions, 0x7755);
        event.setByteArray(CEvent::AK_FileCreatorID, "DEVICE-BOB");
        event.setDateTime(CEvent::AK_FileCreateTime, QDateTime::fromMSecsSinceEpoch(1000000, Qt::UTC));
        return event;
    }

    // A member renamed "d" to "D" and moved a file into it (or into a folder
    // it moved there); its events made "D" first, beside the "d" that holds
    // the place here until the rename arrives. The file cannot reach its new
    // place yet: it leaves the old one and is written at the new one once
    // the folder comes. Left behind with its row moved on still naming it on
    // disk, the copy was nobody's, and the scan took the row's missing copy
    // for a removal and sent it to the member.
    void fileMovedIntoAFolderWhoseNameAnotherLetterCaseHoldsIsWrittenThereLater_data()
    {
        QTest::addColumn<bool>("folderMovedIn");
        QTest::addColumn<bool>("edited");
        QTest::newRow("into the folder") << false << false;
        QTest::newRow("into a folder moved into it") << true << false;
        QTest::newRow("edited on disk since its version") << false << true;
    }

    void fileMovedIntoAFolderWhoseNameAnotherLetterCaseHoldsIsWrittenThereLater()
    {
        QFETCH(bool, folderMovedIn);
        QFETCH(bool, edited);
        makeFolder(QStringLiteral("/"), QStringLiteral("d"), true);
        makeFolder(QStringLiteral("/"), QStringLiteral("e"), true);
        const CDBFile file = m_Fixture.makeStoredFile(QStringLiteral("/e/"), QStringLiteral("a.txt"), "alpha", true);
        if (edited)
            QVERIFY(m_Fixture.writeInSpace(QStringLiteral("/e/a.txt"), "edited here"));
        CEvent made = folderCreateOf(QStringLiteral("/"), QStringLiteral("D"));
        QVERIFY(process(made));
        QVERIFY(QFileInfo(pathOf(QStringLiteral("/d"))).isDir());
        QString newText = QStringLiteral("/D/");
        if (folderMovedIn) {
            CEvent moved
                = m_Fixture.folderMoveEvent(QStringLiteral("/"), QStringLiteral("e"), QStringLiteral("e2"));
            moved.setString(CEvent::AK_FileNewPath, newText);
            QVERIFY(process(moved));
            newText += QStringLiteral("e2/");
        }
        CEvent fileMove = m_Fixture.fileMoveEvent(file, newText, QString(), CEvent::EO_Log);
        fileMove.setString(CEvent::AK_FileDeletePath, QStringLiteral("/e/"));
        fileMove.setUInt(CEvent::AK_FileDeletePathCount, 1);
        process(fileMove);
        if (edited) {
            // The edit is not recorded yet: the copy stays, and so does the
            // row, until the scan has recorded it.
            QCOMPARE(m_Status, CFSDBOperations::Delay);
            QCOMPARE(m_Fixture.readInSpace(QStringLiteral("/e/a.txt")), QByteArray("edited here"));
            QCOMPARE(CSynchronizerFixture::file(file.getID()).getPath(), QStringLiteral("/e/"));
            return;
        }
        QCOMPARE(m_Status, CFSDBOperations::Success);
        QVERIFY(!exists(QStringLiteral("/e/a.txt")));
        const CDBFile moved = CSynchronizerFixture::file(file.getID());
        QCOMPARE(moved.getPath(), newText);
        QCOMPARE(moved.getCurrentVersionIDInFS(), 0u);

        // The rename arrives: the folder comes to disk with the file in it.
        CEvent rename
            = m_Fixture.folderMoveEvent(QStringLiteral("/"), QStringLiteral("d"), QStringLiteral("D"));
        QVERIFY(process(rename));
        QCOMPARE(m_Fixture.readInSpace(newText + QStringLiteral("a.txt")), QByteArray("alpha"));
        QCOMPARE(CSynchronizerFixture::file(file.getID()).getCurrentVersionIDInFS(), file.getCurrentVersionIDInFS());
        QVERIFY(!exists(QStringLiteral("/e")));
    }
};

ZQ_TEST_MAIN(CSynchronizerMovesTest)
#include "CSynchronizerMovesTest.moc"
