#include <QCryptographicHash>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include "CSyncTestFixture.h"
#include "CTestEnvironment.h"
#include "core/CNotificationCenter.h"
#include "fs/CFileInfo.h"
#include "misc/CGlobalIDGenerator.h"
#include "sync/CSpaceFileCache.h"
#include "sync/CSpaceFileCacheManager.h"
#include "core/CTaskManager.h"
#include "db/CDBConnection.h"
#include "db/CDBGlobal.h"
#include "misc/CManualClock.h"
#include <QSignalSpy>
#include <sys/wait.h>
#include "fs/CFSInfo.h"
#include "sync/CFileRecord.h"
#include "sync/FileAttributes.h"
#include "system/platform/CPlatformFileSystem.h"

namespace {

const QString PurgeTable = QStringLiteral("tbl_eventpurge_unpurge");
const QString DownloadTable = QStringLiteral("tbl_transferload");
const quint32 Visible = CDBFileFlag::Visible;
const quint32 Folder = CDBFileFlag::Visible | CDBFileFlag::Directory;

// Operations whose current event a test sets, as the purge/unpurge task does.
// It stands for a task that applies a local purge: a rescan error names
// the task and the event. The continue test of the task is not under test.
class COperations : public CFSDBOperations
{
public:
    COperations(CSpace *space, std::nullptr_t)
        : CFSDBOperations(space, nullptr)
        , m_OwnTask(space ? space->getSpaceID() : 0)
    {
        m_Task = &m_OwnTask;
        m_Event = CEvent(CEvent::ET_PurgeDirectory);
        m_Event.header.setCreator(space ? space->getSpaceID() : 0);
        m_Event.setString(CEvent::AK_FilePath, QStringLiteral("/"));
        m_Event.setString(CEvent::AK_FileName, QStringLiteral("any"));
    }
    bool canContinue() override { return true; }
    bool run(const CEvent &event)
    {
        m_Event = event;
        switch (event.getEventType()) {
        case CEvent::ET_PurgeFile:
            return processPurgeFile();
        case CEvent::ET_PurgeDirectory:
            return processPurgeDirectory();
        case CEvent::ET_UnPurgeFileVersion:
            return processUnPurgeFileVersion();
        default:
            return processUnPurgeDirectory();
        }
    }

private:
    CIdleSpaceTask m_OwnTask;
};

QByteArray md5(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Md5);
}

} // namespace

// Changing a Space folder and its rows together: restore and export,
// deleting, purge and unpurge, moves, virtual entries and name conflicts.
class CFSDBFolderOperationsTest : public QObject
{
    Q_OBJECT

    CSyncTestFixture m_Fixture;

    CSpace *space() { return m_Fixture.m_Space.data(); }
    quint32 spaceID() const { return m_Fixture.m_SpaceID; }
    QString pathOf(const QString &relative) const { return m_Fixture.m_Root.toString() + QLatin1Char('/') + relative; }
    CPath fullPath(const QString &relative) const { return CPath::fromLocalPath(pathOf(relative)); }
    bool onDisk(const QString &relative) const { return QFileInfo::exists(pathOf(relative)); }
    QByteArray contentOf(const QString &relative) const
    {
        QFile file(pathOf(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    CDBFile reread(const CDBFile &row) { return CDBFile::getByID(row.getID()); }

    CDBFile folderRow(const QString &path, const QString &name, bool present, quint32 extra = 0)
    {
        CDBFile dir = m_Fixture.makeFile(path, name, Folder | extra, false);
        if (present) {
            QDir().mkpath(pathOf(path.mid(1) + name));
            dir.setCurrentVersionIDInFS(quint32(-1));
        }
        dir.insert();
        return dir;
    }

    // A file row with one version whose rows describe the content exactly
    // (times as the disk keeps them); on disk and recorded as present when
    // asked.
    QPair<CDBFile, CDBVersion> fileRow(const QString &path, const QString &name, const QByteArray &content,
                                       bool present, quint32 extraFlags = 0)
    {
        const QString relative = path.mid(1) + name;
        CDBFile file = m_Fixture.makeFile(path, name, Visible | extraFlags, false);
        QDateTime created = QDateTime::fromMSecsSinceEpoch(1000);
        QDateTime modified = QDateTime::fromMSecsSinceEpoch(2000000000000);
        if (present) {
            QDir().mkpath(QFileInfo(pathOf(relative)).absolutePath());
            m_Fixture.writeFile(relative, content);
            setModified(relative, modified);
            created = QFileInfo(pathOf(relative)).birthTime();
        }
        file.setCreateTime(created);
        file.insert();
        CDBVersion version = newVersion(file, content, modified);
        if (present) {
            CDBAPI().setFileVersionInFS(file.getID(), version.getID(), 0);
            file.setCurrentVersionIDInFS(version.getID());
        }
        CDBAPI().setFileCurrentVersionID(file.getID(), version.getID());
        return { reread(file), version };
    }

    CDBVersion newVersion(const CDBFile &file, const QByteArray &content, const QDateTime &modified,
                          bool archived = false)
    {
        CDBVersion version;
        version.setSpaceID(spaceID());
        version.setFileID(file.getID());
        version.setSize(content.size());
        version.setGlobalID(CGlobalIDGenerator::instance()->createGlobalID());
        ++m_Fixture.m_Counter;
        version.setFingerprint(md5(content));
        version.setCreateTime(modified);
        version.setCreatorID(1);
        version.setResourceID(CSyncTestFixture::resource("RES") + QByteArray::number(m_Fixture.m_Counter));
        if (archived) {
            const QString source = m_Fixture.m_Folder->path() + QStringLiteral("/source");
            QFile out(source);
            out.open(QIODevice::WriteOnly | QIODevice::Truncate);
            out.write(content);
            out.close();
            QByteArray resourceID;
            QByteArray digest;
            if (!sArchiveManager()->copyIn(spaceID(), CPath::fromLocalPath(source), version.getGlobalID(),
                                           &resourceID, &digest))
                return CDBVersion();
            version.setResourceID(resourceID);
        }
        version.insert();
        return version;
    }

    bool setModified(const QString &relative, const QDateTime &time) const
    {
        QFile file(pathOf(relative));
        return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
    }

    int notificationsAbout(const QString &text)
    {
        m_Clock.advance(CNotificationCenter::BatchLimitMs + CNotificationCenter::QuietPeriodMs);
        int count = 0;
        for (const CNotification &n : sNotificationCenter()->getNotifications()) {
            if (n.getText().contains(text)) {
                ++count;
                sNotificationCenter()->removeNotification(n);
            }
        }
        return count;
    }

    CManualClock m_Clock;

private slots:
    void initTestCase() { CClock::install(&m_Clock); }
    void init() { QVERIFY(m_Fixture.init()); }
    void cleanup()
    {
        CPlatformFileSystem::setTestCaseInsensitiveFolder(QString());
        m_Fixture.cleanup();
    }
    void cleanupTestCase()
    {
        sTaskManager()->stop();
        CClock::install(nullptr);
    }

    // ---- deleting

    void calculateDeletePath_data()
    {
        QTest::addColumn<bool>("folderTarget");
        QTest::addColumn<QString>("targetPath");
        QTest::addColumn<QString>("targetName");
        QTest::addColumn<QString>("deletePath");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("critical");
        QTest::newRow("the folder itself") << true << "/t/" << "x" << "/t/x" << 1 << false;
        QTest::newRow("a file two levels below") << false << "/t/x/y/" << "f.txt" << "/t/x/y" << 3 << false;
        QTest::newRow("letter case ignored") << false << "/T/X/" << "f.txt" << "/T/X" << 2 << false;
        QTest::newRow("outside the trash root") << false << "/o/p/" << "f.txt" << "/o/p" << 1 << true;
    }

    void calculateDeletePath()
    {
        QFETCH(bool, folderTarget);
        QFETCH(QString, targetPath);
        QFETCH(QString, targetName);
        QFETCH(QString, deletePath);
        QFETCH(int, depth);
        QFETCH(bool, critical);
        const CDBFile target = m_Fixture.makeFile(targetPath, targetName, folderTarget ? Folder : Visible);
        const CDBFile root = folderTarget && targetPath == QLatin1String("/t/")
            ? target
            : m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("t"), Folder);
        CPath result;
        int resultDepth = -1;
        CAssertSpy asserts;
        m_Fixture.log().clear();
        QVERIFY(CFSDBOperations::calculateDeletePath(target, folderTarget ? target : root, result, resultDepth));
        QCOMPARE(result.toString(), deletePath);
        QCOMPARE(resultDepth, depth);
        QCOMPARE(asserts.count(), critical ? 1 : 0);
        QCOMPARE(m_Fixture.log().contains(QStringLiteral("[Critical]")), critical);
    }

    void deletePathClimbsUntilAFolderHoldsEntries()
    {
        const CDBFile a = folderRow(QStringLiteral("/"), QStringLiteral("a"), true);
        const CDBFile b = folderRow(QStringLiteral("/a/"), QStringLiteral("b"), true);
        fileRow(QStringLiteral("/a/"), QStringLiteral("keep.txt"), "keep", true);
        COperations operations(space(), nullptr);
        QVERIFY(operations.deletePath(CPath::fromLocalPath(QStringLiteral("/a/b")), 2, false));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Skip);
        QVERIFY(!reread(b).isVisible());
        QCOMPARE(reread(b).getCurrentVersionIDInFS(), 0u);
        QVERIFY(!onDisk(QStringLiteral("a/b")));
        QVERIFY(reread(a).isVisible());
        QVERIFY(onDisk(QStringLiteral("a/keep.txt")));
    }

    void deletePathLeavesFilesTheFilterKeeps()
    {
        const CDBFile b = folderRow(QStringLiteral("/"), QStringLiteral("b"), true);
        QVERIFY(m_Fixture.writeFile(QStringLiteral("b/mine.txt"), "user"));
        QVERIFY(m_Fixture.writeFile(QStringLiteral("b/Thumbs.db"), "junk"));
        COperations operations(space(), nullptr);
        m_Fixture.log().clear();
        QVERIFY(!operations.deletePath(CPath::fromLocalPath(QStringLiteral("/b")), 1, false));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Delay);
        QCOMPARE(contentOf(QStringLiteral("b/mine.txt")), QByteArray("user"));
        QVERIFY(m_Fixture.log().contains(QStringLiteral("[Warning]")));
        QVERIFY(m_Fixture.log().contains(pathOf(QStringLiteral("b"))));
        QVERIFY(reread(b).isVisible());
    }

    void deletePathFindsAFileWhereTheFolderIs()
    {
        const CDBFile b = folderRow(QStringLiteral("/"), QStringLiteral("b"), false);
        CDBAPI().setFileVersionInFS(b.getID(), quint32(-1), 0);
        QVERIFY(m_Fixture.writeFile(QStringLiteral("b"), "a file"));
        COperations operations(space(), nullptr);
        QVERIFY(!operations.deletePath(CPath::fromLocalPath(QStringLiteral("/b")), 1, false));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Rescan);
        QCOMPARE(space()->getRescanErrors().size(), 1);
        QCOMPARE(space()->getRescanErrors().first().getError(), CRescanErrorInfo::NotADirectory);
        QCOMPARE(contentOf(QStringLiteral("b")), QByteArray("a file"));
    }

    void deleteFileVersion_data()
    {
        QTest::addColumn<QByteArray>("onDisk");
        QTest::addColumn<bool>("timeKept");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("stays");
        QTest::newRow("edited copy") << QByteArray("edited content") << false << int(CFSDBOperations::Delay) << true;
        QTest::newRow("edited copy, same size") << QByteArray("CONTENT") << false << int(CFSDBOperations::Delay)
                                                << true;
        QTest::newRow("edited copy, same size and time") << QByteArray("CONTENT") << true
                                                         << int(CFSDBOperations::Delay) << true;
        QTest::newRow("unchanged copy") << QByteArray("content") << false << int(CFSDBOperations::Success) << false;
        QTest::newRow("free path") << QByteArray() << false << int(CFSDBOperations::Success) << false;
    }

    void deleteFileVersion()
    {
        QFETCH(QByteArray, onDisk);
        QFETCH(bool, timeKept);
        QFETCH(int, status);
        QFETCH(bool, stays);
        const auto row = fileRow(QStringLiteral("/"), QStringLiteral("f.txt"), "content", true);
        QFile::remove(pathOf(QStringLiteral("f.txt")));
        if (!onDisk.isEmpty())
            QVERIFY(m_Fixture.writeFile(QStringLiteral("f.txt"), onDisk));
        if (timeKept)
            QVERIFY(setModified(QStringLiteral("f.txt"), row.second.getCreateTime()));
        COperations operations(space(), nullptr);
        QCOMPARE(operations.deleteFileVersionInFS(row.first, row.second), status != CFSDBOperations::Delay);
        QCOMPARE(int(operations.getStatus()), status);
        QCOMPARE(this->onDisk(QStringLiteral("f.txt")), stays);
        // The row is the caller's to change.
        QCOMPARE(reread(row.first).getCurrentVersionIDInFS(), row.second.getID());
    }

    void unchangedCopiesGoIntoTheSpaceFileCache()
    {
        const auto row = fileRow(QStringLiteral("/"), QStringLiteral("c.txt"), "content", true);
        CSpaceFileCache *cache = sSpaceFileCacheManager()->getSpaceFileCache(spaceID());
        QVERIFY(cache);
        COperations operations(space(), nullptr);
        QVERIFY(operations.deleteFileVersionInFS(row.first, row.second));
        QVERIFY(!onDisk(QStringLiteral("c.txt")));
        QVERIFY(cache->hasVersion(row.second.getGlobalID()));

        // The restore takes it back: no version cache, no download.
        CDBVersion version = row.second;
        QVERIFY(operations.restoreFileVersionInFS(row.first, version));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
        QCOMPARE(contentOf(QStringLiteral("c.txt")), QByteArray("content"));
        QVERIFY(!cache->hasVersion(row.second.getGlobalID()));
        // The cache parks files read-only; the row's attributes hold.
        QVERIFY(QFileInfo(pathOf(QStringLiteral("c.txt"))).permissions().testFlag(QFile::WriteOwner));
        QCOMPARE(m_Fixture.count(DownloadTable), 0);
        QCOMPARE(CDBVersion::getByID(version.getID()).getFingerprint(), md5("content"));
    }

    void aRowOutsideTheRootTouchesNothing()
    {
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("victim.txt"), "content", true);
        QFile victim(m_Fixture.m_Folder->path() + QStringLiteral("/victim.txt"));
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("content");
        victim.close();
        // A folder of the Space that is a link to a place outside it.
        QVERIFY(QFile::link(m_Fixture.m_Folder->path(), pathOf(QStringLiteral("link"))));
        CDBFile outside = row.first;
        outside.setPath(QStringLiteral("/link/"));
        COperations operations(space(), nullptr);
        m_Fixture.log().clear();
        QVERIFY(!operations.deleteFileVersionInFS(outside, row.second));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Error);
        QVERIFY(victim.exists());
        QVERIFY(m_Fixture.log().contains(QStringLiteral("outside the Space folder")));
    }

    // ---- new rows

    void newEntryRows()
    {
        QVERIFY(m_Fixture.writeFile(QStringLiteral("n.txt"), "new"));
        CFileRecord record = CFileRecord::fromPath(CFileInfo(fullPath(QStringLiteral("n.txt"))), m_Fixture.m_Root);
        record.setModifyTime(QDateTime::fromMSecsSinceEpoch(0));
        record.setCreateTime(QDateTime::fromMSecsSinceEpoch(0));
        const double before = CDBGlobal::currentMSecsAsDouble();
        CDBFile file;
        CDBVersion version;
        QVERIFY(CFSDBOperations::createEntryFromRecord(record, file, version, space()));
        QVERIFY(version.getCreateTimeValue() >= before);
        QCOMPARE(file.getCreateTimeValue(), version.getCreateTimeValue());
        QCOMPARE(file.getCreatorID(), space()->getLocalDevice());
        QCOMPARE(version.getCreatorID(), space()->getLocalDevice());
        QCOMPARE(version.getFingerprint(), md5("new"));
        QCOMPARE(file.getFlags(), Visible);
        QVERIFY(!file.getGlobalID().isEmpty() && !version.getGlobalID().isEmpty());
    }

    void forcedFolders_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("trashed");
        QTest::addColumn<quint32>("flags");
        QTest::newRow("plain") << "d" << false << quint32(Folder);
        QTest::newRow("invalid name") << "CON" << false
                                      << quint32(Folder | CDBFileFlag::Virtual | CDBFileFlag::InvalidPathName);
        QTest::newRow("trashed, invalid name") << "CON" << true << quint32(Folder | CDBFileFlag::Trashed);
    }

    void forcedFolders()
    {
        QFETCH(QString, name);
        QFETCH(bool, trashed);
        QFETCH(quint32, flags);
        const CDBFile model = m_Fixture.makeFile(QStringLiteral("/x/"), QStringLiteral("m.txt"),
                                                 Visible | (trashed ? quint32(CDBFileFlag::Trashed) : 0u));
        COperations operations(space(), nullptr);
        const CDBFile dir = operations.createForcedDirectory(model, QStringLiteral("/"), name);
        QCOMPARE(dir.getFlags(), flags);
        QCOMPARE(dir.getAttributes(), 0);
        QCOMPARE(dir.getPermissions(), 0x7755);
        QCOMPARE(dir.getTrashTimeValue(), trashed ? model.getTrashTimeValue() : 0.0);
        QCOMPARE(dir.getID(), 0u);
    }

    // ---- purge and unpurge

    void purgeOfAnUnknownFileIsSkipped()
    {
        CEvent event(CEvent::ET_PurgeFile);
        event.setByteArray(CEvent::AK_FileGlobalID, "NOSUCHFILE");
        COperations operations(space(), nullptr);
        QVERIFY(operations.run(event));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Skip);
    }

    void purgeFile_data()
    {
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<QByteArray>("onDisk");
        QTest::addColumn<bool>("timeKept");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("fileStays");
        QTest::newRow("not recorded") << false << QByteArray("content") << false << int(CFSDBOperations::Success)
                                      << true;
        QTest::newRow("edited copy") << true << QByteArray("edited content") << false << int(CFSDBOperations::Delay)
                                     << true;
        QTest::newRow("edited copy, same size") << true << QByteArray("CONTENT") << false
                                                << int(CFSDBOperations::Delay) << true;
        QTest::newRow("edited copy, same size and time") << true << QByteArray("CONTENT") << true
                                                         << int(CFSDBOperations::Delay) << true;
        QTest::newRow("unchanged copy") << true << QByteArray("content") << false << int(CFSDBOperations::Success)
                                        << false;
    }

    void purgeFile()
    {
        QFETCH(bool, recorded);
        QFETCH(QByteArray, onDisk);
        QFETCH(bool, timeKept);
        QFETCH(int, status);
        QFETCH(bool, fileStays);
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("p.txt"), "content", true);
        if (!recorded) {
            CDBAPI().clearFileVersionInFS(row.first.getID());
            row.first = reread(row.first);
        }
        QVERIFY(m_Fixture.writeFile(QStringLiteral("p.txt"), onDisk));
        if (timeKept)
            QVERIFY(setModified(QStringLiteral("p.txt"), row.second.getCreateTime()));
        COperations operations(space(), nullptr);
        QCOMPARE(operations.purgeFile(row.first), status == CFSDBOperations::Success);
        QCOMPARE(int(operations.getStatus()), status);
        QCOMPARE(this->onDisk(QStringLiteral("p.txt")), fileStays);
        const quint32 expected = status == CFSDBOperations::Success ? 0u : row.first.getCurrentVersionIDInFS();
        QCOMPARE(reread(row.first).getCurrentVersionIDInFS(), expected);
    }

    void purgeDirContentGoesDeepestFirst()
    {
        const CDBFile a = folderRow(QStringLiteral("/"), QStringLiteral("a"), true);
        folderRow(QStringLiteral("/a/"), QStringLiteral("b"), true);
        const auto c = fileRow(QStringLiteral("/a/b/"), QStringLiteral("c.txt"), "c", true);
        COperations operations(space(), nullptr);
        m_Fixture.log().clear();
        QVERIFY(operations.purgeDirContent(a));
        QVERIFY(!onDisk(QStringLiteral("a/b")));
        QVERIFY(onDisk(QStringLiteral("a")));
        QCOMPARE(reread(c.first).getCurrentVersionIDInFS(), 0u);
        // A folder is removed only when empty: had b gone first, its removal
        // would have failed.
        QVERIFY(!m_Fixture.log().contains(QStringLiteral("Delay")));
    }

    void purgeDirContentQueuesADelayedFolderAgain()
    {
        const CDBFile top = folderRow(QStringLiteral("/"), QStringLiteral("top"), true);
        const CDBFile x = folderRow(QStringLiteral("/top/"), QStringLiteral("a"), true);
        folderRow(QStringLiteral("/top/"), QStringLiteral("b"), true);
        const auto sibling = fileRow(QStringLiteral("/top/"), QStringLiteral("s.txt"), "s", true);
        QVERIFY(m_Fixture.writeFile(QStringLiteral("top/a/mine.txt"), "user"));
        COperations operations(space(), nullptr);
        QVERIFY(operations.purgeDirContent(top));
        const QList<CEvent> queued = m_Fixture.storedEvents(PurgeTable);
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued.first().getEventType(), CEvent::ET_PurgeDirectory);
        QCOMPARE(queued.first().getString(CEvent::AK_FileName), QStringLiteral("a"));
        QCOMPARE(contentOf(QStringLiteral("top/a/mine.txt")), QByteArray("user"));
        QCOMPARE(reread(x).getCurrentVersionIDInFS(), quint32(-1));
        // The rest of the folder holding a waits for the next run.
        QVERIFY(onDisk(QStringLiteral("top/b")));
        QCOMPARE(reread(sibling.first).getCurrentVersionIDInFS(), sibling.second.getID());
    }

    void unPurgeFileVersionIdentifiesTheCopyOnDisk()
    {
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("u.txt"), "content", true);
        CDBAPI().clearFileVersionInFS(row.first.getID());
        COperations operations(space(), nullptr);
        QVERIFY(operations.unPurgeFileVersion(reread(row.first), row.second));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
        QCOMPARE(reread(row.first).getCurrentVersionIDInFS(), row.second.getID());
        QCOMPARE(m_Fixture.count(DownloadTable), 0);
    }

    void unPurgeFileVersionReplacesAnUnchangedOtherVersion()
    {
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("u.txt"), "old", true);
        const CDBVersion wanted =
            newVersion(row.first, "the new content", QDateTime::fromMSecsSinceEpoch(2100000000000), true);
        QVERIFY(wanted.isValid());
        COperations operations(space(), nullptr);
        QVERIFY(operations.unPurgeFileVersion(row.first, wanted));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
        QCOMPARE(contentOf(QStringLiteral("u.txt")), QByteArray("the new content"));
        QCOMPARE(reread(row.first).getCurrentVersionIDInFS(), wanted.getID());
        QCOMPARE(QFileInfo(pathOf(QStringLiteral("u.txt"))).lastModified().toMSecsSinceEpoch(), 2100000000000);
    }

    void unPurgeFileVersionLeavesUnknownContent_data()
    {
        QTest::addColumn<QByteArray>("edit");
        QTest::addColumn<bool>("timeKept");
        QTest::newRow("longer") << QByteArray("local edit, longer") << false;
        QTest::newRow("same size") << QByteArray("CONTENT") << false;
        QTest::newRow("same size and time") << QByteArray("CONTENT") << true;
    }

    void unPurgeFileVersionLeavesUnknownContent()
    {
        QFETCH(QByteArray, edit);
        QFETCH(bool, timeKept);
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("u.txt"), "content", true);
        const CDBVersion other =
            newVersion(row.first, "the new content", QDateTime::fromMSecsSinceEpoch(2100000000000), true);
        QVERIFY(m_Fixture.writeFile(QStringLiteral("u.txt"), edit));
        if (timeKept)
            QVERIFY(setModified(QStringLiteral("u.txt"), row.second.getCreateTime()));
        COperations operations(space(), nullptr);
        for (const CDBVersion &wanted : { row.second, other }) {
            QVERIFY(!operations.unPurgeFileVersion(row.first, wanted));
            QCOMPARE(operations.getStatus(), CFSDBOperations::Delay);
            QCOMPARE(contentOf(QStringLiteral("u.txt")), edit);
        }
        QCOMPARE(reread(row.first).getCurrentVersionIDInFS(), row.second.getID());
    }

    void unPurgeFileVersionYieldsToAnotherLetterCase()
    {
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("Report.txt"), "content", false);
        QVERIFY(m_Fixture.writeFile(QStringLiteral("report.txt"), "theirs"));
        COperations operations(space(), nullptr);
        QVERIFY(operations.unPurgeFileVersion(row.first, row.second));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Skip);
        QCOMPARE(contentOf(QStringLiteral("report.txt")), QByteArray("theirs"));
        QVERIFY(!onDisk(QStringLiteral("Report.txt")));
        QCOMPARE(m_Fixture.count(DownloadTable), 0);
    }

    void unPurgeFileVersionCreatesMissingFolders()
    {
        folderRow(QStringLiteral("/"), QStringLiteral("a"), false);
        folderRow(QStringLiteral("/a/"), QStringLiteral("b"), false);
        auto row = fileRow(QStringLiteral("/a/b/"), QStringLiteral("f.txt"), "", false);
        const CDBVersion version =
            newVersion(row.first, "archived", QDateTime::fromMSecsSinceEpoch(2000000000000), true);
        COperations operations(space(), nullptr);
        QVERIFY(operations.unPurgeFileVersion(row.first, version));
        QCOMPARE(contentOf(QStringLiteral("a/b/f.txt")), QByteArray("archived"));
        QCOMPARE(CDBFile::listByPathAndName(spaceID(), QStringLiteral("/a/"), QStringLiteral("b"), 6)
                     .first()
                     .getCurrentVersionIDInFS(),
                 quint32(-1));
    }

    void unPurgeFileVersionWaitsForADownload()
    {
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("w.txt"), "content", false);
        COperations operations(space(), nullptr);
        QVERIFY(!operations.unPurgeFileVersion(row.first, row.second));
        QCOMPARE(operations.getStatus(), CFSDBOperations::WaitForDownload);
        QCOMPARE(m_Fixture.count(PurgeTable, QStringLiteral("ResourceID IS NOT NULL AND ResourceID != ''")), 1);
        QCOMPARE(m_Fixture.count(DownloadTable), 1);
        QVERIFY(!onDisk(QStringLiteral("w.txt")));
    }

    // ---- restores that fail

    // A version whose content sits in an ended package of the given status.
    QPair<CDBFile, CDBVersion> packedRow(const QString &name, const QByteArray &content, int status)
    {
        auto row = fileRow(QStringLiteral("/"), name, content, false);
        CDBVersion version = newVersion(row.first, content, QDateTime::fromMSecsSinceEpoch(2100000000000), true);
        CVersionCache *cache = space()->getVersionCache();
        if (!version.isValid() || !cache->endPackage(version.getResourceID(), false))
            return {};
        if (status != CVersionCache::S_NEW)
            CDBAPI().updatePackageStatus(version.getResourceID(), status);
        return { row.first, version };
    }

    static bool truncate(const CPath &path)
    {
        QFile file(path.toString());
        return file.open(QIODevice::ReadWrite) && file.resize(file.size() / 2);
    }

    QStringList packageFolderEntries(const QByteArray &resourceID)
    {
        const CPath package = space()->getVersionCache()->getPackagePath(resourceID, false);
        return QDir(package.getParent().toString()).entryList(QDir::Files);
    }

    void aDamagedPackageIsFetchedAgain()
    {
        const auto row = packedRow(QStringLiteral("d.txt"), "content in a package", CVersionCache::S_UPLOADED);
        QVERIFY(row.second.isValid());
        const QByteArray resourceID = row.second.getResourceID();
        QVERIFY(truncate(space()->getVersionCache()->getPackagePath(resourceID, false)));
        COperations operations(space(), nullptr);
        QVERIFY(!operations.unPurgeFileVersion(row.first, row.second));
        QCOMPARE(operations.getStatus(), CFSDBOperations::WaitForDownload);
        QVERIFY(!sArchiveManager()->exists(spaceID(), resourceID));
        QCOMPARE(m_Fixture.count(DownloadTable), 1);
        QCOMPARE(m_Fixture.count(PurgeTable, QStringLiteral("ResourceID IS NOT NULL AND ResourceID != ''")), 1);
        // The damaged file is kept beside, under another name.
        const QStringList entries = packageFolderEntries(resourceID);
        QCOMPARE(entries.size(), 1);
        QVERIFY(entries.first().startsWith(QString::fromLatin1(resourceID) + QStringLiteral(".damaged-")));
        QVERIFY(!onDisk(QStringLiteral("d.txt")));
    }

    void aDamagedPackageNeverUploadedIsKept()
    {
        const auto row = packedRow(QStringLiteral("n.txt"), "content in a package", CVersionCache::S_NEW);
        QVERIFY(row.second.isValid());
        const CPath package = space()->getVersionCache()->getPackagePath(row.second.getResourceID(), false);
        QVERIFY(truncate(package));
        const qint64 size = QFileInfo(package.toString()).size();
        m_Fixture.log().clear();
        COperations operations(space(), nullptr);
        // Asked again, it answers the same: nothing loops.
        for (int attempt = 0; attempt < 2; ++attempt) {
            QVERIFY(operations.unPurgeFileVersion(row.first, row.second));
            QCOMPARE(operations.getStatus(), CFSDBOperations::Skip);
        }
        QCOMPARE(QFileInfo(package.toString()).size(), size);
        QCOMPARE(m_Fixture.count(DownloadTable), 0);
        QVERIFY(m_Fixture.log().contains(QStringLiteral("[Critical]")));
        QVERIFY(m_Fixture.log().contains(QString::fromLatin1(row.second.getGlobalID())));
        QCOMPARE(notificationsAbout(QStringLiteral("decrypting")), 1);
    }

    void anEntryMissingFromASoundPackageFetchesNothing()
    {
        const auto row = packedRow(QStringLiteral("m.txt"), "content in a package", CVersionCache::S_UPLOADED);
        QVERIFY(row.second.isValid());
        CDBVersion other = row.second;
        other.setGlobalID(CGlobalIDGenerator::instance()->createGlobalID());
        COperations operations(space(), nullptr);
        QVERIFY(operations.unPurgeFileVersion(row.first, other));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Skip);
        QVERIFY(sArchiveManager()->exists(spaceID(), row.second.getResourceID()));
        QCOMPARE(m_Fixture.count(DownloadTable), 0);
        QCOMPARE(packageFolderEntries(row.second.getResourceID()).size(), 1);
    }

    // A restore whose final step fails keeps the parked copy it came from.
    void aFailedRestoreKeepsTheParkedCopy_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("a file") << "file";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a link") << "link";
    }

    void aFailedRestoreKeepsTheParkedCopy()
    {
        QFETCH(QString, obstacle);
        const auto row = fileRow(QStringLiteral("/"), QStringLiteral("c.txt"), "content", true);
        CSpaceFileCache *cache = sSpaceFileCacheManager()->getSpaceFileCache(spaceID());
        QVERIFY(cache);
        COperations operations(space(), nullptr);
        QVERIFY(operations.deleteFileVersionInFS(row.first, row.second));
        QVERIFY(cache->hasVersion(row.second.getGlobalID()));
        if (obstacle == QLatin1String("file"))
            QVERIFY(m_Fixture.writeFile(QStringLiteral("c.txt"), "theirs"));
        else if (obstacle == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(pathOf(QStringLiteral("c.txt"))));
        else
            QVERIFY(QFile::link(pathOf(QStringLiteral("nowhere")), pathOf(QStringLiteral("c.txt"))));

        CDBVersion version = row.second;
        QVERIFY(!operations.restoreFileVersionInFS(row.first, version));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Delay);
        QVERIFY(cache->hasVersion(row.second.getGlobalID()));
        QCOMPARE(QDir(pathOf(QStringLiteral(".tmp$"))).entryList({ QStringLiteral("restore-*") }, QDir::Files).size(), 0);

        // Once the place is free the same copy comes back, and only then
        // leaves the cache.
        QVERIFY(QFile::remove(pathOf(QStringLiteral("c.txt"))) || QDir().rmdir(pathOf(QStringLiteral("c.txt"))));
        QVERIFY(operations.restoreFileVersionInFS(row.first, version));
        QCOMPARE(contentOf(QStringLiteral("c.txt")), QByteArray("content"));
        QVERIFY(!cache->hasVersion(row.second.getGlobalID()));
        QCOMPARE(m_Fixture.count(DownloadTable), 0);
    }

    // The Space folder on a file system that is full.
    void aRestoreIntoAFullSpaceWaits()
    {
        const auto row = packedRow(QStringLiteral("big.txt"), QByteArray(256 * 1024, 'b'), CVersionCache::S_UPLOADED);
        QVERIFY(row.second.isValid());
        const QString root = m_Fixture.m_Root.toString();
        if (QProcess::execute(QStringLiteral("mount"), { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                        QStringLiteral("size=64k"), QStringLiteral("tmpfs"), root })
            != 0)
            QSKIP("this test needs to mount a small tmpfs");
        auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), { root }); });
        m_Fixture.log().clear();
        COperations operations(space(), nullptr);
        QVERIFY(!operations.unPurgeFileVersion(row.first, row.second));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Delay);
        QVERIFY(space()->getStatusFlags() & CSpace::SF_NoDiskFreeSpace);
        QVERIFY(m_Fixture.log().contains(QStringLiteral("No space left on device")));
        QVERIFY(m_Fixture.log().contains(root + QStringLiteral("/.tmp$/restore-")));
        QVERIFY(sArchiveManager()->exists(spaceID(), row.second.getResourceID()));
        QCOMPARE(m_Fixture.count(DownloadTable), 0);
        QCOMPARE(QDir(root + QStringLiteral("/.tmp$")).entryList(QDir::Files).size(), 0);
    }

    void unPurgeDirectorySetsTimesThenRecords()
    {
        const CDBFile d = folderRow(QStringLiteral("/"), QStringLiteral("d"), false);
        QVERIFY(QDir().mkpath(pathOf(QStringLiteral("d"))));
        COperations operations(space(), nullptr);
        QVERIFY(operations.unPurgeDirectory(d));
        QCOMPARE(reread(d).getCurrentVersionIDInFS(), 0u);
        QVERIFY(operations.unPurgeDirectory(reread(d)));
        QCOMPARE(reread(d).getCurrentVersionIDInFS(), quint32(-1));
    }

    void unPurgeDirectoryEvent_data()
    {
        QTest::addColumn<bool>("recursive");
        QTest::newRow("folder only") << false;
        QTest::newRow("recursive") << true;
    }

    void unPurgeDirectoryEvent()
    {
        QFETCH(bool, recursive);
        folderRow(QStringLiteral("/"), QStringLiteral("d"), false);
        folderRow(QStringLiteral("/d/"), QStringLiteral("e"), false);
        folderRow(QStringLiteral("/d/"), QStringLiteral("v"), false, CDBFileFlag::Virtual);
        auto file = fileRow(QStringLiteral("/d/e/"), QStringLiteral("f.txt"), "", false);
        const CDBVersion current = newVersion(file.first, "f", QDateTime::fromMSecsSinceEpoch(2000000000000), true);
        CDBAPI().setFileCurrentVersionID(file.first.getID(), current.getID());
        CEvent event(CEvent::ET_UnPurgeDirectory);
        event.setString(CEvent::AK_FilePath, QStringLiteral("/"));
        event.setString(CEvent::AK_FileName, QStringLiteral("d"));
        event.setBool(CEvent::AK_IsRecursive, recursive);
        COperations operations(space(), nullptr);
        QVERIFY(operations.run(event));
        QVERIFY(onDisk(QStringLiteral("d")));
        QCOMPARE(onDisk(QStringLiteral("d/e")), recursive);
        QCOMPARE(onDisk(QStringLiteral("d/e/f.txt")), recursive);
        QVERIFY(!onDisk(QStringLiteral("d/v")));
    }

    void unPurgeWithoutDiskSpaceIsSkipped()
    {
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("w.txt"), "content", false);
        space()->setStatusFlags(CSpace::SF_NoDiskFreeSpace);
        CEvent event(CEvent::ET_UnPurgeFileVersion);
        event.setByteArray(CEvent::AK_FileGlobalID, row.first.getGlobalID());
        COperations operations(space(), nullptr);
        QVERIFY(operations.run(event));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Skip);
        QCOMPARE(m_Fixture.count(DownloadTable), 0);
    }

    // ---- moves and removals

    void moveOntoAnOccupiedTarget_data()
    {
        QTest::addColumn<QByteArray>("atTarget");
        QTest::addColumn<int>("status");
        QTest::newRow("identical, source gone") << QByteArray("content") << int(CFSDBOperations::Skip);
        QTest::newRow("another file") << QByteArray("another file") << int(CFSDBOperations::Delay);
    }

    void moveOntoAnOccupiedTarget()
    {
        QFETCH(QByteArray, atTarget);
        QFETCH(int, status);
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("t.txt"), "content", true);
        CDBFile source = row.first;
        source.setName(QStringLiteral("s.txt"));
        const bool identical = atTarget == "content";
        if (!identical) {
            QVERIFY(m_Fixture.writeFile(QStringLiteral("s.txt"), "content"));
            QVERIFY(m_Fixture.writeFile(QStringLiteral("t.txt"), atTarget));
        }
        CDBFile target = row.first;
        COperations operations(space(), nullptr);
        QCOMPARE(operations.moveFileInFS(source, target), status == CFSDBOperations::Skip);
        QCOMPARE(int(operations.getStatus()), status);
        QCOMPARE(contentOf(QStringLiteral("t.txt")), atTarget);
        QCOMPARE(onDisk(QStringLiteral("s.txt")), !identical);
    }

    void moveCreatesTheTargetFolder()
    {
        folderRow(QStringLiteral("/"), QStringLiteral("new"), false);
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("m.txt"), "content", true);
        CDBFile target = row.first;
        target.setPath(QStringLiteral("/new/"));
        COperations operations(space(), nullptr);
        QVERIFY(operations.moveFileInFS(row.first, target));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
        QCOMPARE(contentOf(QStringLiteral("new/m.txt")), QByteArray("content"));
        QVERIFY(!onDisk(QStringLiteral("m.txt")));
    }

    void moveOfAMissingRecordedSourceRescans()
    {
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("m.txt"), "content", true);
        QFile::remove(pathOf(QStringLiteral("m.txt")));
        CDBFile target = row.first;
        target.setName(QStringLiteral("n.txt"));
        COperations operations(space(), nullptr);
        QVERIFY(!operations.moveFileInFS(row.first, target));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Rescan);
        QCOMPARE(space()->getRescanErrors().first().getError(), CRescanErrorInfo::FileDoesNotExist);
    }

    void renameOfTheLetterCaseOnACaseInsensitiveDisk()
    {
        CPlatformFileSystem::setTestCaseInsensitiveFolder(m_Fixture.m_Root.toString());
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("a.txt"), "content", true);
        CDBFile target = row.first;
        target.setName(QStringLiteral("A.txt"));
        COperations operations(space(), nullptr);
        QVERIFY(operations.moveFileInFS(row.first, target));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
        QCOMPARE(target.getCurrentVersionIDInFS(), 0u);
        QCOMPARE(target.getFSID(), qint64(0));
        QVERIFY(!onDisk(QStringLiteral("a.txt")));
        QCOMPARE(reread(row.first).getCurrentVersionIDInFS(), 0u);
    }

    void renameOfTheLetterCaseOnThisDisk()
    {
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("a.txt"), "content", true);
        CDBFile target = row.first;
        target.setName(QStringLiteral("A.txt"));
        COperations operations(space(), nullptr);
        QVERIFY(operations.moveFileInFS(row.first, target));
        QCOMPARE(contentOf(QStringLiteral("A.txt")), QByteArray("content"));
        QVERIFY(!onDisk(QStringLiteral("a.txt")));
    }

    void removals()
    {
        COperations operations(space(), nullptr);
        QVERIFY(operations.deleteFSDir(fullPath(QStringLiteral("none")), true));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
        QVERIFY(operations.deleteFSFile(fullPath(QStringLiteral("none"))));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Skip);

        QVERIFY(QDir().mkpath(pathOf(QStringLiteral("h/sub"))));
        QVERIFY(CFSInfo(fullPath(QStringLiteral("h"))).setAttributes(CFSInfo::Hidden));
        QVERIFY(!operations.deleteFSDir(fullPath(QStringLiteral("h")), false));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Delay);
        QVERIFY(onDisk(QStringLiteral("h")));
        QVERIFY(QDir().rmdir(pathOf(QStringLiteral("h/sub"))));
        QVERIFY(CFSInfo(fullPath(QStringLiteral("h"))).setAttributes(CFSInfo::Hidden));
        QVERIFY(operations.deleteFSDir(fullPath(QStringLiteral("h")), false));
        QVERIFY(!onDisk(QStringLiteral("h")));
    }

    void recursiveRemovalUnlinksLinks()
    {
        const QString outside = m_Fixture.m_Folder->path() + QStringLiteral("/outside");
        QVERIFY(QDir().mkpath(outside));
        QFile kept(outside + QStringLiteral("/kept.txt"));
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.close();
        QVERIFY(QDir().mkpath(pathOf(QStringLiteral("r"))));
        QVERIFY(QFile::link(outside, pathOf(QStringLiteral("r/link"))));
        COperations operations(space(), nullptr);
        QVERIFY(operations.deleteFSDir(fullPath(QStringLiteral("r")), true));
        QVERIFY(!onDisk(QStringLiteral("r")));
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/kept.txt")));
    }

    void aFileHeldOpenElsewhereStays()
    {
        QVERIFY(m_Fixture.writeFile(QStringLiteral("busy.txt"), "busy"));
        const QByteArray path = QFile::encodeName(pathOf(QStringLiteral("busy.txt")));
        int toParent[2];
        int toChild[2];
        QVERIFY(::pipe(toParent) == 0 && ::pipe(toChild) == 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(path.constData(), O_RDONLY);
            const char ready = fd >= 0 ? 'r' : 'x';
            (void)!::write(toParent[1], &ready, 1);
            char done = 0;
            (void)!::read(toChild[0], &done, 1);
            ::_exit(0);
        }
        char ready = 0;
        const bool childReady = ::read(toParent[0], &ready, 1) == 1 && ready == 'r';
        COperations operations(space(), nullptr);
        const bool removed = childReady && operations.deleteFSFile(fullPath(QStringLiteral("busy.txt")));
        const char done = 'd';
        (void)!::write(toChild[1], &done, 1);
        ::waitpid(child, nullptr, 0);
        for (int fd : { toParent[0], toParent[1], toChild[0], toChild[1] })
            ::close(fd);
        QVERIFY(childReady);
        QVERIFY(!removed);
        QCOMPARE(operations.getStatus(), CFSDBOperations::Delay);
        QVERIFY(onDisk(QStringLiteral("busy.txt")));
    }

    // ---- virtual entries

    void virtualizeAFolderInOneStep()
    {
        CDBFile d = folderRow(QStringLiteral("/"), QStringLiteral("d"), true);
        folderRow(QStringLiteral("/d/"), QStringLiteral("e"), true);
        fileRow(QStringLiteral("/d/e/"), QStringLiteral("f.txt"), "f", true);
        folderRow(QStringLiteral("/d/"), QStringLiteral("v"), false, CDBFileFlag::Virtual);
        COperations operations(space(), nullptr);
        QSignalSpy changed(&operations, &CFSDBOperations::fileEntryChanged);
        QVERIFY(operations.virtualize(d));
        QVERIFY(d.isVirtual());
        QCOMPARE(changed.size(), 3);
        QCOMPARE(m_Fixture.count(QStringLiteral("tbl_file"), QStringLiteral("Flags & 32")), 4);
        const QList<CEvent> queued = m_Fixture.storedEvents(PurgeTable);
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued.first().getEventType(), CEvent::ET_PurgeDirectory);
        QVERIFY(queued.first().getBool(CEvent::AK_IsRecursive));
    }

    void virtualizeInASpaceWithoutLocalFiles()
    {
        QVERIFY(m_Fixture.reload(CSpace::P_ACTIVE, CSpace::M_Meta));
        CDBFile file = fileRow(QStringLiteral("/"), QStringLiteral("f.txt"), "f", false).first;
        COperations operations(space(), nullptr);
        QVERIFY(operations.virtualize(file));
        QVERIFY(reread(file).isVirtual());
        QCOMPARE(m_Fixture.count(PurgeTable), 0);
    }

    void virtualizeATrashedEntryIsRefused()
    {
        CDBFile file = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("t"), Visible | CDBFileFlag::Trashed);
        COperations operations(space(), nullptr);
        CAssertSpy asserts;
        QVERIFY(!operations.virtualize(file));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Error);
        QCOMPARE(asserts.expressions(), QStringList{ QStringLiteral("!target.isTrashed()") });
    }

    void devirtualizeSkips_data()
    {
        QTest::addColumn<bool>("underVirtualFolder");
        QTest::newRow("not virtual") << false;
        QTest::newRow("virtual folder above") << true;
    }

    void devirtualizeSkips()
    {
        QFETCH(bool, underVirtualFolder);
        folderRow(QStringLiteral("/"), QStringLiteral("p"), false, underVirtualFolder ? CDBFileFlag::Virtual : 0);
        CDBFile file = m_Fixture.makeFile(QStringLiteral("/p/"), QStringLiteral("f"),
                                          Visible | (underVirtualFolder ? quint32(CDBFileFlag::Virtual) : 0u));
        COperations operations(space(), nullptr);
        QVERIFY(operations.devirtualize(file));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Skip);
        QCOMPARE(reread(file).isVirtual(), underVirtualFolder);
        QCOMPARE(m_Fixture.count(PurgeTable), 0);
    }

    void devirtualizeAFolder()
    {
        CDBFile d = folderRow(QStringLiteral("/"), QStringLiteral("d"), false, CDBFileFlag::Virtual);
        folderRow(QStringLiteral("/d/"), QStringLiteral("e"), false, CDBFileFlag::Virtual);
        m_Fixture.makeFile(QStringLiteral("/d/e/"), QStringLiteral("f"), Visible | CDBFileFlag::Virtual);
        COperations operations(space(), nullptr);
        QVERIFY(operations.devirtualize(d));
        QVERIFY(!d.isVirtual());
        QCOMPARE(m_Fixture.count(QStringLiteral("tbl_file"), QStringLiteral("Flags & 32")), 0);
        const QList<CEvent> queued = m_Fixture.storedEvents(PurgeTable);
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued.first().getEventType(), CEvent::ET_UnPurgeDirectory);
        QVERIFY(queued.first().getBool(CEvent::AK_IsRecursive));
    }

    void devirtualizeStopsWhenTheFolderTestFails()
    {
        folderRow(QStringLiteral("/"), QStringLiteral("p"), false);
        // Two rows of one folder: the test cannot tell which holds.
        folderRow(QStringLiteral("/"), QStringLiteral("p"), false);
        CDBFile file = m_Fixture.makeFile(QStringLiteral("/p/"), QStringLiteral("f"), Visible | CDBFileFlag::Virtual);
        COperations operations(space(), nullptr);
        CAssertSpy asserts;
        QVERIFY(!operations.devirtualize(file));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Error);
        QVERIFY(reread(file).isVirtual());
    }

    // ---- name conflicts and forced paths

    void twoNamesOfOneLetterCase()
    {
        CDBFile lower = fileRow(QStringLiteral("/"), QStringLiteral("a.txt"), "lower", true).first;
        CDBFile upper = fileRow(QStringLiteral("/"), QStringLiteral("A.txt"), "upper", true).first;
        COperations operations(space(), nullptr);
        notificationsAbout(QStringLiteral("a.txt"));
        m_Fixture.log().clear();
        QVERIFY(operations.checkAndHandleNameConflict(lower));
        QVERIFY(lower.getFlags() & CDBFileFlag::NameConflict);
        QVERIFY(!lower.isVirtual());
        QVERIFY(reread(upper).getFlags() & CDBFileFlag::NameConflict);
        QVERIFY(reread(upper).isVirtual());
        QCOMPARE(m_Fixture.log().count(QStringLiteral("name conflict detected:")), 1);
        QCOMPARE(notificationsAbout(QStringLiteral("a.txt")), 1);
        const QList<CEvent> queued = m_Fixture.storedEvents(PurgeTable);
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued.first().getByteArray(CEvent::AK_FileGlobalID), upper.getGlobalID());

        // With A.txt gone from the folder (into the trash) the mark goes.
        QVERIFY(CDBAPI().setFileFlagsAndClearVersionInFS(upper.getID(), Visible | CDBFileFlag::Trashed));
        QVERIFY(operations.checkAndHandleNameConflict(lower));
        QVERIFY(!(reread(lower).getFlags() & CDBFileFlag::NameConflict));
        QVERIFY(!reread(lower).isVirtual());
    }

    void theEntryThatKeepsTheName_data()
    {
        QTest::addColumn<bool>("withFolder");
        QTest::newRow("a folder before a file") << true;
        QTest::newRow("the greater global id") << false;
    }

    void theEntryThatKeepsTheName()
    {
        QFETCH(bool, withFolder);
        const quint32 virtualFlag = CDBFileFlag::Virtual | CDBFileFlag::NameConflict;
        CDBFile first = withFolder ? folderRow(QStringLiteral("/"), QStringLiteral("Docs"), false, virtualFlag)
                                   : m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("Docs"), Visible | virtualFlag);
        CDBFile second = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("docs"), Visible | virtualFlag);
        // makeFile numbers its global ids: the second is the greater.
        COperations operations(space(), nullptr);
        QVERIFY(operations.checkAndHandleNameConflict(second));
        QCOMPARE(reread(first).isVirtual(), !withFolder);
        QCOMPARE(reread(second).isVirtual(), withFolder);
    }

    void markingAMarkedEntryWritesNothing()
    {
        CDBFile file = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("m"), Visible | CDBFileFlag::NameConflict);
        COperations operations(space(), nullptr);
        CDBConnection::current()->faultInjection().failExecution(QStringLiteral("UPDATE tbl_file"));
        const bool result = operations.setNameConflict(file, false);
        CDBConnection::current()->faultInjection().clear();
        QVERIFY(result);
        QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
    }

    void wildcardsFormNoGroup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("other");
        QTest::newRow("underscore") << "a_b.txt" << "axb.txt";
        QTest::newRow("percent") << "50%.txt" << "50x.txt";
        QTest::newRow("caret") << "a^b.txt" << "a^B.txt";
    }

    void wildcardsFormNoGroup()
    {
        QFETCH(QString, name);
        QFETCH(QString, other);
        CDBFile file = m_Fixture.makeFile(QStringLiteral("/"), name, Visible);
        m_Fixture.makeFile(QStringLiteral("/"), other, Visible);
        COperations operations(space(), nullptr);
        QVERIFY(operations.checkAndHandleNameConflict(file));
        const bool sameLetters = name.compare(other, Qt::CaseInsensitive) == 0;
        QCOMPARE(bool(reread(file).getFlags() & CDBFileFlag::NameConflict), sameLetters);
        QCOMPARE(m_Fixture.count(QStringLiteral("tbl_file"), QStringLiteral("Flags & 32")), sameLetters ? 1 : 0);
    }

    void forcePath_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("status");
        QTest::newRow("b missing") << "missing" << int(CFSDBOperations::Success);
        QTest::newRow("a file named a") << "file" << int(CFSDBOperations::Rescan);
        QTest::newRow("b virtual") << "virtual" << int(CFSDBOperations::Skip);
        QTest::newRow("b trashed") << "trashed" << int(CFSDBOperations::Skip);
    }

    void forcePath()
    {
        QFETCH(QString, setup);
        QFETCH(int, status);
        folderRow(QStringLiteral("/"), QStringLiteral("a"), setup != QLatin1String("file"));
        const CDBFile a = CDBFile::listByPathAndName(spaceID(), QStringLiteral("/"), QStringLiteral("a"), 6).first();
        CDBAPI().setFileVersionInFS(a.getID(), quint32(-1), 0);
        if (setup == QLatin1String("file"))
            QVERIFY(m_Fixture.writeFile(QStringLiteral("a"), "file"));
        quint32 bFlags = 0;
        if (setup == QLatin1String("virtual"))
            bFlags = CDBFileFlag::Virtual;
        else if (setup == QLatin1String("trashed"))
            bFlags = CDBFileFlag::Trashed;
        const CDBFile b = folderRow(QStringLiteral("/a/"), QStringLiteral("b"), false, bFlags);
        const CDBFile c = m_Fixture.makeFile(QStringLiteral("/a/b/"), QStringLiteral("c.txt"), Visible);
        COperations operations(space(), nullptr);
        CAssertSpy asserts;
        QCOMPARE(operations.forcePathInFS(c), status != CFSDBOperations::Rescan);
        QCOMPARE(int(operations.getStatus()), status);
        // A peer's event reaches a virtual or trashed folder: no assertion.
        QCOMPARE(asserts.expressions(), QStringList());
        QCOMPARE(onDisk(QStringLiteral("a/b")), status == CFSDBOperations::Success);
        QCOMPARE(reread(b).getCurrentVersionIDInFS(), status == CFSDBOperations::Success ? quint32(-1) : 0u);
        if (setup == QLatin1String("file"))
            QCOMPARE(contentOf(QStringLiteral("a")), QByteArray("file"));
    }

    // ---- restore and export

    void restoringAnExistingFolder()
    {
        const CDBFile d = folderRow(QStringLiteral("/"), QStringLiteral("d"), true);
        const CDBFile full = folderRow(QStringLiteral("/"), QStringLiteral("full"), true);
        QVERIFY(m_Fixture.writeFile(QStringLiteral("full/mine.txt"), "mine"));
        COperations operations(space(), nullptr);
        QVERIFY(!operations.restoreDirInFS(d));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Delay);
        QVERIFY(!onDisk(QStringLiteral("d")));
        QVERIFY(!operations.restoreDirInFS(full));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Delay);
        QCOMPARE(contentOf(QStringLiteral("full/mine.txt")), QByteArray("mine"));
    }

    void restoreCorrectsTheVersionFromTheCache()
    {
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("r.txt"), "", false);
        CDBVersion version = newVersion(row.first, "cached", QDateTime::fromMSecsSinceEpoch(2000000000000), true);
        CDBAPI().updateVersionSizeAndFingerprint(QByteArray(16, 'x'), version.getID(), 99);
        version = CDBVersion::getByID(version.getID());
        COperations operations(space(), nullptr);
        QVERIFY(operations.restoreFileVersionInFS(row.first, version));
        QCOMPARE(contentOf(QStringLiteral("r.txt")), QByteArray("cached"));
        QCOMPARE(version.getSize(), qint64(6));
        QCOMPARE(CDBVersion::getByID(version.getID()).getSize(), qint64(6));
        QCOMPARE(CDBVersion::getByID(version.getID()).getFingerprint(), md5("cached"));
    }

    void restoreLeavesUserFilesAlone()
    {
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("r.txt"), "", false);
        CDBVersion version = newVersion(row.first, "cached", QDateTime::fromMSecsSinceEpoch(2000000000000), true);
        QVERIFY(m_Fixture.writeFile(QStringLiteral("~"), "tilde"));
        QVERIFY(m_Fixture.writeFile(QStringLiteral("r.txt"), "appeared meanwhile"));
        COperations operations(space(), nullptr);
        QVERIFY(!operations.restoreFileVersionInFS(row.first, version));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Delay);
        QCOMPARE(contentOf(QStringLiteral("r.txt")), QByteArray("appeared meanwhile"));
        QCOMPARE(contentOf(QStringLiteral("~")), QByteArray("tilde"));
        QCOMPARE(QDir(pathOf(QStringLiteral(".tmp$"))).entryList(QDir::Files).size(), 0);
        QFile::remove(pathOf(QStringLiteral("r.txt")));
        QVERIFY(operations.restoreFileVersionInFS(row.first, version));
        QCOMPARE(contentOf(QStringLiteral("~")), QByteArray("tilde"));
    }

    void restoreFromTheBackupFolder_data()
    {
        QTest::addColumn<bool>("move");
        QTest::newRow("moved") << true;
        QTest::newRow("copied") << false;
    }

    void restoreFromTheBackupFolder()
    {
        QFETCH(bool, move);
        QVERIFY(m_Fixture.reload(CSpace::P_UNPURGING_SPACE_FROM_BACKUP));
        const QString backup = m_Fixture.m_Folder->path() + QStringLiteral("/backup");
        QVERIFY(QDir().mkpath(backup));
        QFile copy(backup + QStringLiteral("/b.txt"));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write("backup");
        copy.close();
        QVERIFY(space()->setBackupSpaceRoot(CPath::fromLocalPath(backup)));
        if (move)
            QVERIFY(space()->setPhaseAndOptions(CSpace::P_UNPURGING_SPACE_FROM_BACKUP,
                                                CSpace::PF_MoveFilesFromBackupInFS, false));
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("b.txt"), "backup", false);
        CDBVersion version = row.second;
        COperations operations(space(), nullptr);
        QVERIFY(operations.restoreFileVersionInFS(row.first, version));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
        QCOMPARE(contentOf(QStringLiteral("b.txt")), QByteArray("backup"));
        QCOMPARE(QFileInfo::exists(backup + QStringLiteral("/b.txt")), !move);
    }

    void exportAVersion_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("existing");
        QTest::addColumn<int>("status");
        QTest::newRow("new file") << "out.txt" << "" << int(CFSDBOperations::Success);
        QTest::newRow("over a file") << "out.txt" << "file" << int(CFSDBOperations::Success);
        QTest::newRow("onto a folder") << "out.txt" << "folder" << int(CFSDBOperations::Error);
        QTest::newRow("name ending in a dot") << "out." << "" << int(CFSDBOperations::Skip);
    }

    void exportAVersion()
    {
        QFETCH(QString, name);
        QFETCH(QString, existing);
        QFETCH(int, status);
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("e.txt"), "", false);
        CDBAPI().setFileAttributes(row.first.getID(), 0x2);
        row.first = reread(row.first);
        const CDBVersion version =
            newVersion(row.first, "exported", QDateTime::fromMSecsSinceEpoch(2000000000000), true);
        const QString target = m_Fixture.m_Folder->path() + QStringLiteral("/exports/") + name;
        QVERIFY(QDir().mkpath(m_Fixture.m_Folder->path() + QStringLiteral("/exports")));
        if (existing == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
        if (existing == QLatin1String("file")) {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("older");
        }
        COperations operations(space(), nullptr);
        QCOMPARE(operations.exportFileVersionInFS(row.first, version, target), status != CFSDBOperations::Error);
        QCOMPARE(int(operations.getStatus()), status);
        if (existing == QLatin1String("folder"))
            QVERIFY(QFileInfo(target + QStringLiteral("/inside")).isDir());
        if (status == CFSDBOperations::Success) {
            QFile out(target);
            QVERIFY(out.open(QIODevice::ReadOnly));
            QCOMPARE(out.readAll(), QByteArray("exported"));
            QCOMPARE(QFileInfo(target).lastModified().toMSecsSinceEpoch(), 2000000000000);
            QCOMPARE(storedAttributesFromDisk(CFSInfo(CPath::fromLocalPath(target)).attributes()), 0x2u);
        }
    }
};

ZQ_TEST_MAIN(CFSDBFolderOperationsTest)
#include "CFSDBFolderOperationsTest.moc"
