#include <unistd.h>
#include <QCryptographicHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>
#include <quazip.h>
#include <quazipfileinfo.h>
#include <sys/stat.h>

#include "CFileHolder.h"
#include "../fs/CFsTestFiles.h"
#include "CArchiverTestFixture.h"
#include "CSyncTestFixture.h"
#include "CTestEnvironment.h"
#include "core/CHistory.h"
#include "core/CNotificationCenter.h"
#include "core/HistoryStates.h"
#include "db/CDBTransactionGuard.h"
#include "misc/CManualClock.h"
#include "fs/CFSInfo.h"
#include "fs/CFileInfo.h"
#include "core/CCompressionFilter.h"
#include "sync/CArchiver.h"
#include "sync/CContentPrefetch.h"
#include "sync/CVersionCache.h"
#include "sync/CScanner.h"
#include "sync/IFSEventStore.h"

namespace {

// Keeps the events a scan stores, in order.
class CRecordingStore : public IFSEventStore
{
public:
    bool removeAllFSEvents() override
    {
        m_Events.clear();
        return true;
    }
    bool insertFSEvents(QList<CEvent> &events) override
    {
        m_Events += events;
        return true;
    }
    QList<CEvent> m_Events;
};

} // namespace

using namespace ArchiverTest;

// Local file-system events become rows, versions in the version cache and
// outgoing events.
class CArchiverTest : public QObject, public CArchiverTestFixture
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(setUp()); }
    void cleanup() { tearDown(); }

    // Digests, sizes and package contents of archived files are those of the
    // content, whatever its size and compressibility: the version row, the
    // outgoing event and the entry read back agree with an MD5 taken here.
    void digestsFollowTheContent_data()
    {
        QTest::addColumn<QByteArray>("content");
        QByteArray random(1 << 20, Qt::Uninitialized);
        QRandomGenerator generator(50);
        generator.fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one byte") << QByteArray("x");
        QTest::newRow("4 KiB") << QByteArray("0123456789abcdef").repeated(256);
        QTest::newRow("1 MiB") << QByteArray("line of text\n").repeated((1 << 20) / 13 + 1).left(1 << 20);
        QTest::newRow("8 MiB") << QByteArray("another line\n").repeated((8 << 20) / 13 + 1).left(8 << 20);
        QTest::newRow("incompressible") << random;
    }

    void digestsFollowTheContent()
    {
        QFETCH(QByteArray, content);
        QVERIFY(write(QStringLiteral("d.bin"), content));
        QCOMPARE(created(QStringLiteral("d.bin")), CFSDBOperations::Success);
        const QByteArray md5 = QCryptographicHash::hash(content, QCryptographicHash::Md5);
        const CDBVersion version = CDBVersion::getByID(row(QStringLiteral("d.bin")).getCurrentVersionIDInFS());
        QCOMPARE(version.getFingerprint(), md5);
        QCOMPARE(version.getSize(), qint64(content.size()));
        const QList<CEvent> out = eventsOut();
        QCOMPARE(out.size(), 1);
        QCOMPARE(out.first().getByteArray(CEvent::AK_FileFingerPrint), md5);
        QCOMPARE(out.first().getUInt64(CEvent::AK_FileSize), quint64(content.size()));

        QByteArray restored;
        QByteArray readMD5;
        QVERIFY(readBack(version, &restored, &readMD5));
        QCOMPARE(readMD5, md5);
        QVERIFY(restored == content);
    }

    // A run's files read ahead on other threads, as the archiver task has
    // them read: the prepared content is stored for a file that is still as
    // it was read, a file rewritten since (same size, its modification time
    // put back) is read again by the import, never stored as it was, and a
    // file whose permissions changed since gets rows of what it is now.
    void readAheadContentCountsOnlyForTheFileAsRead()
    {
        QByteArray random(100000, Qt::Uninitialized);
        QRandomGenerator generator(7);
        generator.fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
        const QByteArray text = QByteArray("a line of text\n").repeated(500);
        QByteArray edited = text;
        edited.replace(0, 6, "edited");
        QVERIFY(write(QStringLiteral("r/a.bin"), random));
        QVERIFY(write(QStringLiteral("r/b.txt"), text));
        QVERIFY(write(QStringLiteral("r/c.txt"), text));
        const QString bPath = pathOf(QStringLiteral("r/b.txt"));
        const QDateTime bTime = QFileInfo(bPath).lastModified().toUTC();
        QList<CEvent> events { fsEvent(CEvent::ET_FS_FileCreated, QStringLiteral("r/a.bin")),
                               fsEvent(CEvent::ET_FS_FileCreated, QStringLiteral("r/b.txt")),
                               fsEvent(CEvent::ET_FS_FileCreated, QStringLiteral("r/c.txt")) };
        // Past the step of the clock that stamps changes.
        QTest::qWait(50);

        CCompressionFilter *rules = m_Fixture.m_Archive->getCompressionFilter();
        CContentPrefetch prefetch(space()->getSpaceRoot(), [rules](const CPath &source, CFilterItem &filter) {
            return rules->findFilter(source, filter);
        });
        prefetch.setQuietNs(0);
        CArchiver archiver(space(), m_Task.data());
        archiver.prefetchContents(events, &prefetch);
        QCOMPARE(prefetch.count(), 3);
        QTRY_COMPARE(prefetch.preparedCount(), 3);
        QVERIFY(write(QStringLiteral("r/b.txt"), edited));
        QVERIFY(setModified(bPath, bTime));
        QVERIFY(
            QFile::setPermissions(pathOf(QStringLiteral("r/c.txt")), QFileDevice::ReadOwner | QFileDevice::ReadUser));
        for (CEvent &event : events) {
            QVERIFY(archiver.process(event));
            QCOMPARE(archiver.getStatus(), CFSDBOperations::Success);
        }
        archiver.prefetchContents({}, nullptr);
        QCOMPARE(prefetch.handedOut(), 3);
        QVERIFY(row(QStringLiteral("r/c.txt")).getPermissions() != row(QStringLiteral("r/a.bin")).getPermissions());
        QCOMPARE(row(QStringLiteral("r/a.bin")).getPermissions(), row(QStringLiteral("r/b.txt")).getPermissions());

        const QList<QPair<QString, QByteArray>> stored { { QStringLiteral("r/a.bin"), random },
                                                         { QStringLiteral("r/b.txt"), edited },
                                                         { QStringLiteral("r/c.txt"), text } };
        for (const auto &entry : stored) {
            const CDBVersion version = CDBVersion::getByID(row(entry.first).getCurrentVersionIDInFS());
            const QByteArray md5 = QCryptographicHash::hash(entry.second, QCryptographicHash::Md5);
            QCOMPARE(version.getFingerprint(), md5);
            QByteArray restored;
            QByteArray readMD5;
            QVERIFY(readBack(version, &restored, &readMD5));
            QCOMPARE(readMD5, md5);
            QVERIFY(restored == entry.second);
        }
    }

    // ---- created and modified files

    void newFileBecomesVersionAndEvent()
    {
        QVERIFY(write(QStringLiteral("a.txt"), "first"));
        CEvent event = fsEvent(CEvent::ET_FS_FileCreated, QStringLiteral("a.txt"));
        event.setUInt(CEvent::AK_HistoryID, 0);
        CArchiver archiver(space(), m_Task.data());
        QSignalSpy files(&archiver, &CFSDBOperations::fileEntryChanged);
        QSignalSpy versions(&archiver, &CFSDBOperations::versionEntryChanged);
        QVERIFY(archiver.process(event));
        QCOMPARE(archiver.getStatus(), CFSDBOperations::Success);
        QVERIFY(!files.isEmpty());
        QCOMPARE(versions.size(), 1);

        const CDBFile file = row(QStringLiteral("a.txt"));
        QVERIFY(!file.isNull());
        const CDBVersion version = CDBVersion::getByID(file.getCurrentVersionIDInFS());
        QVERIFY(!version.isNull());
        QCOMPARE(version.getFileID(), file.getID());
        QCOMPARE(version.getVersionNo(), 0u);
        QCOMPARE(version.getFingerprint(), QCryptographicHash::hash("first", QCryptographicHash::Md5));
        QVERIFY(m_Fixture.m_Archive->exists(m_Fixture.m_SpaceID, version.getResourceID()));

        const QList<CEvent> out = eventsOut();
        QCOMPARE(typesOf(out), QList<int>({ CEvent::ET_CreateFileVersion }));
        CEvent sent = out.first();
        QCOMPARE(sent.getString(CEvent::AK_FilePath), QStringLiteral("/"));
        QCOMPARE(sent.getString(CEvent::AK_FileName), QStringLiteral("a.txt"));
        QCOMPARE(sent.getByteArray(CEvent::AK_FileGlobalID), file.getGlobalID());
        QCOMPARE(sent.getByteArray(CEvent::AK_VersionGlobalID), version.getGlobalID());
        QVERIFY(sent.getByteArray(CEvent::AK_ParentVersionGlobalID).isEmpty());
        QCOMPARE(sent.getUInt64(CEvent::AK_FileSize), quint64(5));
        QCOMPARE(sent.getByteArray(CEvent::AK_FileFingerPrint), version.getFingerprint());
        QVERIFY(sent.getBool(CEvent::AK_FileCompressed));
        QCOMPARE(sent.getByteArray(CEvent::AK_ResourceGlobalID), version.getResourceID());
        QCOMPARE(sent.getByteArray(CEvent::AK_FileCreatorID), space()->getDeviceGlobalIDByDeviceID(1).toLatin1());
        QCOMPARE(sent.getByteArray(CEvent::AK_VersionCreatorID), sent.getByteArray(CEvent::AK_FileCreatorID));
        QCOMPARE(CSyncTestFixture::count(QStringLiteral("tbl_history"),
                                         QStringLiteral("SpaceID = %1 AND HistFileID = %2 AND HistVersionID = %3")
                                             .arg(m_Fixture.m_SpaceID)
                                             .arg(file.getID())
                                             .arg(version.getID())),
                 1);

        // Changed content: a new version below the one in the folder.
        QVERIFY(write(QStringLiteral("a.txt"), "second!"));
        QVERIFY(setModified(pathOf(QStringLiteral("a.txt")), QDateTime::currentDateTimeUtc().addSecs(5)));
        QCOMPARE(process(fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("a.txt"))), CFSDBOperations::Success);
        const QList<CEvent> after = eventsOut();
        QCOMPARE(typesOf(after), QList<int>({ CEvent::ET_CreateFileVersion, CEvent::ET_NewFileVersion }));
        QCOMPARE(after.last().getByteArray(CEvent::AK_ParentVersionGlobalID), version.getGlobalID());
        QCOMPARE(versionCount(), 2);
        QVERIFY(row(QStringLiteral("a.txt")).getCurrentVersionIDInFS() != version.getID());
    }

    void missingFoldersComeFirstInOneGroup()
    {
        QVERIFY(write(QStringLiteral("a/b/c.txt"), "c"));
        QCOMPARE(created(QStringLiteral("a/b/c.txt")), CFSDBOperations::Success);
        const QList<CEvent> out = eventsOut();
        QCOMPARE(typesOf(out),
                 QList<int>({ CEvent::ET_CreateDirectory, CEvent::ET_CreateDirectory, CEvent::ET_CreateFileVersion }));
        CEvent first = out.at(0);
        CEvent second = out.at(1);
        QCOMPARE(first.getString(CEvent::AK_FileName), QStringLiteral("a"));
        QCOMPARE(second.getString(CEvent::AK_FilePath), QStringLiteral("/a/"));
        QCOMPARE(second.getString(CEvent::AK_FileName), QStringLiteral("b"));
        QVERIFY(!groupOf(first).isEmpty());
        QCOMPARE(groupOf(second), groupOf(first));
        QCOMPARE(groupOf(out.at(2)), groupOf(first));
        QCOMPARE(row(QStringLiteral("a/b")).getCurrentVersionIDInFS(), CArchiver::DirectoryInFS);

        QVERIFY(write(QStringLiteral("a/d.txt"), "d"));
        QCOMPARE(created(QStringLiteral("a/d.txt")), CFSDBOperations::Success);
        QVERIFY(groupOf(eventsOut().last()) != groupOf(first));
    }

    void equalContentReusesVersion_data()
    {
        QTest::addColumn<bool>("sameTime");
        QTest::addColumn<QString>("logged");
        QTest::newRow("duplicate") << false << "duplicate file version detected";
        QTest::newRow("identic") << true << "identic file version detected";
    }

    void equalContentReusesVersion()
    {
        QFETCH(bool, sameTime);
        QFETCH(QString, logged);
        const QString path = pathOf(QStringLiteral("a.txt"));
        QVERIFY(write(QStringLiteral("a.txt"), "old"));
        const QDateTime oldTime = QFileInfo(path).lastModified().toUTC();
        QCOMPARE(created(QStringLiteral("a.txt")), CFSDBOperations::Success);
        const quint32 first = row(QStringLiteral("a.txt")).getCurrentVersionIDInFS();
        QVERIFY(write(QStringLiteral("a.txt"), "new content"));
        QVERIFY(setModified(path, oldTime.addSecs(10)));
        QCOMPARE(process(fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("a.txt"))), CFSDBOperations::Success);

        QVERIFY(write(QStringLiteral("a.txt"), "old"));
        QVERIFY(setModified(path, sameTime ? oldTime : oldTime.addSecs(20)));
        m_Fixture.log().clear();
        QCOMPARE(process(fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("a.txt"))), CFSDBOperations::Success);
        QVERIFY(m_Fixture.log().contains(logged));
        QCOMPARE(versionCount(), 2);
        QCOMPARE(row(QStringLiteral("a.txt")).getCurrentVersionIDInFS(), first);
        const QList<CEvent> out = eventsOut();
        QCOMPARE(out.last().getEventType(), CEvent::ET_SetCurrentFileVersion);
        QCOMPARE(out.last().getByteArray(CEvent::AK_VersionGlobalID), CDBVersion::getByID(first).getGlobalID());
        QCOMPARE(out.size(), 3);
        // The file takes the time of the version it holds again.
        QCOMPARE(QFileInfo(path).lastModified().toUTC(), CDBVersion::getByID(first).getCreateTime());
    }

    void unchangedFileIsSkipped()
    {
        QVERIFY(write(QStringLiteral("a.txt"), "same"));
        QCOMPARE(created(QStringLiteral("a.txt")), CFSDBOperations::Success);
        m_Fixture.log().clear();
        QCOMPARE(process(fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("a.txt"))), CFSDBOperations::Skip);
        QVERIFY(m_Fixture.log().contains(QStringLiteral("identic file version detected")));
        QCOMPARE(eventsOut().size(), 1);
        QCOMPARE(versionCount(), 1);
    }

    // An edit whose modification time was put back is a new version all the
    // same; the first version's row keeps what its package holds.
    void contentChangedWithTimeKeptIsANewVersion_data()
    {
        QTest::addColumn<QByteArray>("edit");
        QTest::newRow("same size") << QByteArray("ABC");
        QTest::newRow("longer") << QByteArray("changed!");
    }

    void contentChangedWithTimeKeptIsANewVersion()
    {
        QFETCH(QByteArray, edit);
        const QString path = pathOf(QStringLiteral("a.txt"));
        QVERIFY(write(QStringLiteral("a.txt"), "abc"));
        const QDateTime time = QFileInfo(path).lastModified().toUTC();
        QCOMPARE(created(QStringLiteral("a.txt")), CFSDBOperations::Success);
        const CDBVersion first = CDBVersion::getByID(row(QStringLiteral("a.txt")).getCurrentVersionIDInFS());
        QVERIFY(write(QStringLiteral("a.txt"), edit));
        QVERIFY(setModified(path, time));
        QCOMPARE(process(fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("a.txt"))), CFSDBOperations::Success);
        QCOMPARE(versionCount(), 2);

        const CDBVersion old = CDBVersion::getByID(first.getID());
        QCOMPARE(old.getSize(), qint64(3));
        QCOMPARE(old.getFingerprint(), QCryptographicHash::hash("abc", QCryptographicHash::Md5));
        const QString copy = m_Fixture.m_Folder->path() + QStringLiteral("/first-copy");
        QByteArray md5;
        QVERIFY(m_Fixture.m_Archive->copyOut(m_Fixture.m_SpaceID, old.getResourceID(), old.getGlobalID(),
                                             CPath::fromLocalPath(copy), &md5, nullptr, true));
        QCOMPARE(md5, old.getFingerprint());

        const CDBVersion current = CDBVersion::getByID(row(QStringLiteral("a.txt")).getCurrentVersionIDInFS());
        QVERIFY(current.getID() != first.getID());
        QCOMPARE(current.getParentVersionID(), first.getID());
        QCOMPARE(current.getFingerprint(), QCryptographicHash::hash(edit, QCryptographicHash::Md5));
        QCOMPARE(typesOf(eventsOut()),
                 QList<int>({ CEvent::ET_CreateFileVersion, CEvent::ET_NewFileVersion }));
    }

    // Attribute words: the three bits a disk holds follow the disk, the
    // others stay as stored.
    void attributeChanges_data()
    {
        QTest::addColumn<quint32>("storedBefore");
        QTest::addColumn<int>("diskAttributes");
        QTest::addColumn<bool>("eventQueued");
        QTest::addColumn<quint32>("storedAfter");
        QTest::newRow("made hidden") << 0u << int(CFSInfo::Hidden) << true << 0x2u;
        QTest::newRow("peer bit kept") << 0x20u << int(CFSInfo::Hidden) << true << 0x22u;
        QTest::newRow("already hidden") << 0x22u << int(CFSInfo::Hidden) << false << 0x22u;
    }

    void attributeChanges()
    {
        QFETCH(quint32, storedBefore);
        QFETCH(int, diskAttributes);
        QFETCH(bool, eventQueued);
        QFETCH(quint32, storedAfter);
        QVERIFY(write(QStringLiteral("a.txt"), "x"));
        QCOMPARE(created(QStringLiteral("a.txt")), CFSDBOperations::Success);
        const CDBFile before = row(QStringLiteral("a.txt"));
        CDBAPI api;
        QVERIFY(api.setFileAttributes(before.getID(), storedBefore));
        QVERIFY(CFileInfo(pathOf(QStringLiteral("a.txt"))).setAttributes(diskAttributes));

        const CFSDBOperations::Status status = process(fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("a.txt")));
        QVERIFY(status == CFSDBOperations::Success || status == CFSDBOperations::Skip);
        QCOMPARE(quint32(row(QStringLiteral("a.txt")).getAttributes()), storedAfter);
        QCOMPARE(versionCount(), 1);
        const QList<CEvent> out = eventsOut();
        QCOMPARE(out.size(), eventQueued ? 2 : 1);
        if (eventQueued) {
            CEvent sent = out.last();
            QCOMPARE(sent.getEventType(), CEvent::ET_SetFileData);
            QCOMPARE(sent.getUInt(CEvent::AK_FileAttributes), storedAfter);
            QCOMPARE(sent.getByteArray(CEvent::AK_FileGlobalID), before.getGlobalID());
        }
    }

    void permissionsOnlyGiveFileData()
    {
        const QString path = pathOf(QStringLiteral("a.txt"));
        QVERIFY(write(QStringLiteral("a.txt"), "x"));
        QCOMPARE(created(QStringLiteral("a.txt")), CFSDBOperations::Success);
        QVERIFY(QFile::setPermissions(path, QFile::permissions(path) ^ QFileDevice::ExeOwner));
        QCOMPARE(process(fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("a.txt"))), CFSDBOperations::Success);
        QCOMPARE(typesOf(eventsOut()), QList<int>({ CEvent::ET_CreateFileVersion, CEvent::ET_SetFileData }));
        QCOMPARE(versionCount(), 1);
    }

    // The compression filter chooses how a new version is packed.
    void jpgVersionsAreStored()
    {
        CFilterItem stored;
        QVERIFY(stored.setFilter(QStringLiteral("level=0:*.jpg")));
        m_Fixture.m_Archive->getCompressionFilter()->setItems({ stored });
        const QByteArray content(65536, 'a');
        QHash<QString, qint64> packed;
        for (const QString &name : { QStringLiteral("photo.JPG"), QStringLiteral("notes.txt") }) {
            QVERIFY(write(name, content));
            QCOMPARE(created(name), CFSDBOperations::Success);
            const CDBVersion version = CDBVersion::getByID(row(name).getCurrentVersionIDInFS());
            QuaZip zip(space()->getVersionCache()->getPackagePath(version.getResourceID(), false).toString());
            QVERIFY(zip.open(QuaZip::mdUnzip));
            QVERIFY(zip.setCurrentFile(QString::fromLatin1(version.getGlobalID())));
            QuaZipFileInfo64 info;
            QVERIFY(zip.getCurrentFileInfo(&info));
            packed.insert(name, qint64(info.compressedSize));
        }
        QVERIFY(packed.value(QStringLiteral("photo.JPG")) >= content.size());
        QVERIFY(packed.value(QStringLiteral("notes.txt")) < content.size() / 10);
    }

    void twoRowsForOnePathStopWithoutWrites()
    {
        QVERIFY(write(QStringLiteral("a.txt"), "x"));
        m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("a.txt"), CDBFileFlag::Visible);
        m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("a.txt"), CDBFileFlag::Visible);
        CAssertSpy asserts;
        QCOMPARE(created(QStringLiteral("a.txt")), CFSDBOperations::Error);
        QVERIFY(asserts.contains(QStringLiteral("(ok && files.size() <= 1)")));
        QCOMPARE(versionCount(), 0);
        QVERIFY(eventsOut().isEmpty());
    }

    // ---- folders

    void folderRows()
    {
        QVERIFY(QDir().mkpath(pathOf(QStringLiteral("d"))));
        QCOMPARE(created(QStringLiteral("d"), true), CFSDBOperations::Success);
        QCOMPARE(eventsOut().size(), 1);
        const CDBFile first = row(QStringLiteral("d"));

        // The same folder again: nothing recorded.
        QCOMPARE(process(fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("d"), true)), CFSDBOperations::Success);
        QCOMPARE(eventsOut().size(), 1);

        // An invisible row is revived with the folder's values.
        CDBAPI api;
        QVERIFY(api.setFileFlags(first.getID(), CDBFileFlag::Directory));
        QVERIFY(api.setFileCreatorID(first.getID(), 77));
        QCOMPARE(created(QStringLiteral("d"), true), CFSDBOperations::Success);
        const CDBFile revived = row(QStringLiteral("d"));
        QCOMPARE(revived.getID(), first.getID());
        QCOMPARE(revived.getFlags(), quint32(CDBFileFlag::Directory | CDBFileFlag::Visible));
        QCOMPARE(revived.getCreatorID(), first.getCreatorID());
        QCOMPARE(revived.getCreateTimeValue(), first.getCreateTimeValue());
        QCOMPARE(typesOf(eventsOut()), QList<int>({ CEvent::ET_CreateDirectory, CEvent::ET_CreateDirectory }));
    }

    void belowVirtualFolderEverythingIsVirtual()
    {
        const CDBFile v = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("v"),
                                             CDBFileFlag::Directory | CDBFileFlag::Visible | CDBFileFlag::Virtual);
        QVERIFY(!v.isNull());
        QVERIFY(write(QStringLiteral("v/w/f.txt"), "f"));
        QCOMPARE(created(QStringLiteral("v/w/f.txt")), CFSDBOperations::Success);
        QVERIFY(row(QStringLiteral("v/w")).isVirtual());
        QVERIFY(row(QStringLiteral("v/w/f.txt")).isVirtual());
    }

    void heldOpenFolderIsArchived()
    {
        QVERIFY(QDir().mkpath(pathOf(QStringLiteral("d"))));
        CFileHolder holder(pathOf(QStringLiteral("d")));
        QCOMPARE(created(QStringLiteral("d"), true), CFSDBOperations::Success);
    }

    // ---- delays

    void fileChangedAfterScanIsDelayed()
    {
        const QString path = pathOf(QStringLiteral("a.txt"));
        QVERIFY(write(QStringLiteral("a.txt"), "short"));
        CEvent event = fsEvent(CEvent::ET_FS_FileCreated, QStringLiteral("a.txt"));
        QVERIFY(write(QStringLiteral("a.txt"), "much longer now"));
        const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(3);
        QVERIFY(setModified(path, later));
        QCOMPARE(process(event), CFSDBOperations::Delay);
        QCOMPARE(event.getUInt64(CEvent::AK_FS_FileSize), quint64(15));
        QCOMPARE(event.getDateTime(CEvent::AK_FS_FileModifyTime), QFileInfo(path).lastModified().toUTC());
        QVERIFY(eventsOut().isEmpty());

        // An older time with the same size is a restored time stamp.
        QVERIFY(setModified(path, later.addSecs(-3600)));
        QCOMPARE(process(event), CFSDBOperations::Success);
    }

    // The rows of a created file are made from the status its checks read;
    // the import reads the file only while its descriptor shows that state.
    // A file changed or replaced between the two waits, and is archived with
    // rows and content of one state once the event follows it.
    void fileChangedBeforeItsImportWaits_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("written on") << "append";
        QTest::newRow("same size, later time") << "later";
        QTest::newRow("another file moved in") << "replace";
    }

    void fileChangedBeforeItsImportWaits()
    {
        QFETCH(QString, change);
        const QString path = pathOf(QStringLiteral("a.txt"));
        QVERIFY(write(QStringLiteral("a.txt"), "as scanned"));
        QVERIFY(write(QStringLiteral("b.txt"), "moved in, longer"));
        CEvent event = fsEvent(CEvent::ET_FS_FileCreated, QStringLiteral("a.txt"));
        QByteArray content = "as scanned";
        bool changed = false;
        CFSDBOperations::setImportOpeningHook([&](const CPath &source) {
            if (changed || source.toString() != path)
                return;
            changed = true;
            if (change == QLatin1String("append")) {
                content += " and more";
            } else if (change == QLatin1String("later")) {
                content = "AS SCANNED";
            } else {
                QFile::remove(path);
                QFile::rename(pathOf(QStringLiteral("b.txt")), path);
                content = "moved in, longer";
                return;
            }
            write(QStringLiteral("a.txt"), content);
            if (change == QLatin1String("later"))
                setModified(path, QDateTime::currentDateTimeUtc().addSecs(5));
        });
        const auto noHook = qScopeGuard([] { CFSDBOperations::setImportOpeningHook(nullptr); });
        QCOMPARE(process(event), CFSDBOperations::Delay);
        QVERIFY(changed);
        QVERIFY(row(QStringLiteral("a.txt")).isNull());
        QCOMPARE(versionCount(), 0);
        QVERIFY(eventsOut().isEmpty());

        // The event has taken the file's new size and time: its retry stores it.
        QCOMPARE(event.getUInt64(CEvent::AK_FS_FileSize), quint64(content.size()));
        QCOMPARE(process(event), CFSDBOperations::Success);
        const CDBVersion version = CDBVersion::getByID(row(QStringLiteral("a.txt")).getCurrentVersionIDInFS());
        QCOMPARE(version.getSize(), qint64(content.size()));
        QCOMPARE(version.getFingerprint(), QCryptographicHash::hash(content, QCryptographicHash::Md5));
        QCOMPARE(version.getCreateTime(), QFileInfo(path).lastModified().toUTC());
    }

    void heldOpenFileWaitsUnlessForced()
    {
        QVERIFY(write(QStringLiteral("a.txt"), "busy"));
        CFileHolder holder(pathOf(QStringLiteral("a.txt")));
        QVERIFY(holder.m_Started);
        CEvent event = fsEvent(CEvent::ET_FS_FileCreated, QStringLiteral("a.txt"));
        QCOMPARE(process(event), CFSDBOperations::Delay);
        event.setBool(CEvent::AK_FS_Force, true);
        QCOMPARE(process(event), CFSDBOperations::Success);
        QCOMPARE(eventsOut().size(), 1);
    }

    // A forced event still waits while another writer has the file open:
    // the import refuses it and nothing is written.
    void refusedImportWritesNothing()
    {
        QVERIFY(write(QStringLiteral("a.txt"), "writing"));
        QFile writer(pathOf(QStringLiteral("a.txt")));
        QVERIFY(writer.open(QIODevice::Append));
        CEvent event = fsEvent(CEvent::ET_FS_FileCreated, QStringLiteral("a.txt"));
        event.setBool(CEvent::AK_FS_Force, true);
        QCOMPARE(process(event), CFSDBOperations::Delay);
        QVERIFY(row(QStringLiteral("a.txt")).isNull());
        QCOMPARE(versionCount(), 0);
        QVERIFY(eventsOut().isEmpty());
    }

    // A file replaced after the scan by something that is no regular file:
    // the event is skipped without waiting on it, and the archiver goes on.
    void entrySwappedInAfterTheScan_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("socket") << "socket";
        QTest::newRow("link") << "link";
        QTest::newRow("link for a folder of its path") << "folder link";
    }

    void entrySwappedInAfterTheScan()
    {
        QFETCH(QString, kind);
        const QString entry = kind == QLatin1String("folder link") ? QStringLiteral("sub/a.txt") : QStringLiteral("a.txt");
        const QString path = pathOf(entry);
        QVERIFY(write(entry, "scanned content"));
        QVERIFY(write(QStringLiteral("other.txt"), "other"));
        CEvent event = fsEvent(CEvent::ET_FS_FileCreated, entry);
        if (kind == QLatin1String("folder link")) {
            // The folder's place now leads out of the Space, to a file of
            // the same name and size.
            const QString outside = m_Fixture.m_Folder->path() + QStringLiteral("/outside");
            QVERIFY(QDir().mkpath(outside));
            QFile secret(outside + QStringLiteral("/a.txt"));
            QVERIFY(secret.open(QIODevice::WriteOnly) && secret.write("secret contents") == 15);
            secret.close();
            QVERIFY(QDir(pathOf(QStringLiteral("sub"))).removeRecursively());
            QVERIFY(QFile::link(outside, pathOf(QStringLiteral("sub"))));
        } else if (kind == QLatin1String("fifo")) {
            QVERIFY(QFile::remove(path));
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else if (kind == QLatin1String("socket")) {
            QVERIFY(QFile::remove(path));
            const int socket = FsTest::bindSocket(path);
            QVERIFY(socket >= 0);
            ::close(socket);
        } else {
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::link(pathOf(QStringLiteral("other.txt")), path));
        }
        // The first attempt may only see the changed size and wait.
        CFSDBOperations::Status status = process(event);
        if (status == CFSDBOperations::Delay)
            status = process(event);
        QCOMPARE(status, CFSDBOperations::Skip);
        QVERIFY(row(entry).isNull());
        QVERIFY(eventsOut().isEmpty());
        QCOMPARE(versionCount(), 0);

        QVERIFY(write(QStringLiteral("b.txt"), "later"));
        QCOMPARE(created(QStringLiteral("b.txt")), CFSDBOperations::Success);
        QCOMPARE(typesOf(eventsOut()), QList<int>({ CEvent::ET_CreateFileVersion }));
    }

    // A synced file replaced by something that is no regular file leaves the
    // Space as a deleted file does (its versions stay), and the user is told
    // once: the next scan's event finds no row and says nothing.
    void replacedFileLeavesTheSpace_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("type");
        QTest::newRow("FIFO, seen modified") << "fifo" << int(CEvent::ET_FS_FileModified);
        QTest::newRow("socket, seen modified") << "socket" << int(CEvent::ET_FS_FileModified);
        QTest::newRow("link, seen modified") << "link" << int(CEvent::ET_FS_FileModified);
        QTest::newRow("FIFO, seen deleted") << "fifo" << int(CEvent::ET_FS_FileDeleted);
        QTest::newRow("link, seen deleted") << "link" << int(CEvent::ET_FS_FileDeleted);
    }

    void replacedFileLeavesTheSpace()
    {
        QFETCH(QString, kind);
        QFETCH(int, type);
        QVERIFY(write(QStringLiteral("a.txt"), "synced content"));
        QVERIFY(write(QStringLiteral("other.txt"), "other"));
        QCOMPARE(created(QStringLiteral("a.txt")), CFSDBOperations::Success);
        QCOMPARE(created(QStringLiteral("other.txt")), CFSDBOperations::Success);
        const int versions = versionCount();
        const int before = eventsOut().size();
        const QString path = pathOf(QStringLiteral("a.txt"));
        QVERIFY(QFile::remove(path));
        if (kind == QLatin1String("fifo")) {
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else if (kind == QLatin1String("socket")) {
            const int socket = FsTest::bindSocket(path);
            QVERIFY(socket >= 0);
            ::close(socket);
        } else {
            QVERIFY(QFile::link(pathOf(QStringLiteral("other.txt")), path));
        }
        CManualClock clock;
        CClock::install(&clock);
        const auto restoreClock = qScopeGuard([] { CClock::install(nullptr); });
        auto notifications = [&] {
            clock.advance(CNotificationCenter::BatchLimitMs + 1000);
            int count = 0;
            for (const CNotification &notification : sNotificationCenter()->getNotifications()) {
                for (const CNotificationCache &cache : notification.getCaches()) {
                    for (const CNotificationEvent &event : cache.getEvents())
                        count += event.getType() == CNotificationEvent::NET_FileReplacedBySpecialFile
                            && event.getFilePath() == QLatin1String("a.txt");
                }
                sNotificationCenter()->removeNotification(notification);
            }
            return count;
        };
        CEvent event = fsEvent(CEvent::EventType(type), QStringLiteral("a.txt"));
        QCOMPARE(process(event), CFSDBOperations::Success);
        QVERIFY(row(QStringLiteral("a.txt")).isNull());
        const QList<CEvent> out = eventsOut().mid(before);
        QCOMPARE(typesOf(out), QList<int>({ CEvent::ET_MoveFile }));
        QVERIFY(out.first().getBool(CEvent::AK_TargetTrashed));
        QCOMPARE(versionCount(), versions);
        QCOMPARE(notifications(), 1);
        QVERIFY(QFileInfo(path).isSymLink() || QFileInfo::exists(path));

        CEvent again = fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("a.txt"));
        QCOMPARE(process(again), CFSDBOperations::Skip);
        QCOMPARE(eventsOut().size(), before + 1);
        QCOMPARE(notifications(), 0);
    }

    // Other members refuse paths beyond the length rules (a 255-byte name
    // below a root, a deep tree): the creator leaves such entries out itself,
    // says so and uploads nothing. The limits are those below the longest
    // Space root a member may have, whatever this Space's own root; right at
    // them the entry is kept.
    void pathsTooLongForOtherMembersAreLeftOut_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("overshoot");
        QTest::addColumn<bool>("leftOut");
        QTest::newRow("name of 255 bytes") << "name" << 0 << true;
        QTest::newRow("path of 3014 bytes") << "deep file" << 0 << true;
        QTest::newRow("folder below a path of 3014 bytes") << "deep folder" << 0 << true;
        QTest::newRow("file at the limit") << "file" << 0 << false;
        QTest::newRow("file one past the limit") << "file" << 1 << true;
        QTest::newRow("folder at the limit") << "folder" << 0 << false;
        QTest::newRow("folder one past the limit") << "folder" << 1 << true;
    }

    void pathsTooLongForOtherMembersAreLeftOut()
    {
        QFETCH(QString, shape);
        QFETCH(int, overshoot);
        QFETCH(bool, leftOut);
        // Lengths count from the longest Space root (100 characters) and its
        // separator: a file's text may have 258 characters, a folder's 246
        // with its trailing '/'.
        QVERIFY(m_Fixture.m_Root.toString().length() < 100);
        const int root = 100 + 1;
        QString deep;
        while (root + deep.length() < 3014)
            deep += QString(200, QLatin1Char('d')) + QLatin1Char('/');
        QString relative;
        if (shape == QLatin1String("name"))
            relative = QString(251, QLatin1Char('n')) + QStringLiteral(".txt");
        else if (shape == QLatin1String("deep file"))
            relative = deep + QStringLiteral("f.txt");
        else if (shape == QLatin1String("deep folder"))
            relative = deep.chopped(1);
        else if (shape == QLatin1String("file"))
            relative = QString(258 - root + overshoot, QLatin1Char('f'));
        else
            relative = QString(245 - root + overshoot, QLatin1Char('d'));
        const bool isDirectory = shape.endsWith(QLatin1String("folder"));
        CManualClock clock;
        CClock::install(&clock);
        const auto restoreClock = qScopeGuard([] { CClock::install(nullptr); });
        QVERIFY(isDirectory ? QDir().mkpath(pathOf(relative)) : write(relative, "content"));
        m_Fixture.log().clear();
        const CFSDBOperations::Status status = created(relative, isDirectory);

        clock.advance(CNotificationCenter::BatchLimitMs + 1000);
        // Below a folder the others could not hold, the user hears of the folder.
        const QString name = shape.startsWith(QLatin1String("deep")) ? relative.section(QLatin1Char('/'), 0, 0)
                                                                    : split(relative).second;
        bool notified = false;
        for (const CNotification &notification : sNotificationCenter()->getNotifications()) {
            for (const CNotificationCache &cache : notification.getCaches()) {
                for (const CNotificationEvent &event : cache.getEvents())
                    notified = notified
                        || (event.getType() == CNotificationEvent::NET_InvalidPathName && event.getFilePath() == name);
            }
            sNotificationCenter()->removeNotification(notification);
        }
        QCOMPARE(notified, leftOut);
        QCOMPARE(m_Fixture.log().contains(QStringLiteral("path too long for the other members, entry left out:")),
                 leftOut);
        if (leftOut) {
            QCOMPARE(status, CFSDBOperations::Skip);
            QVERIFY(eventsOut().isEmpty());
            QVERIFY(row(relative).isNull());
        } else {
            QCOMPARE(status, CFSDBOperations::Success);
            QCOMPARE(eventsOut().size(), 1);
        }
    }

    // Names other members refuse by the name rules are left out by their
    // creator as well: nothing recorded or sent, the user told once per
    // place (a warning, the change's history record marked failed, the
    // notification), and for what lies below a refused folder, of the folder.
    void namesOtherMembersRefuseAreLeftOut_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("isDirectory");
        QTest::addColumn<QString>("told"); // empty: kept
        for (const QString &name : { QStringLiteral("a\x01" "b.txt"), QStringLiteral("a\x1f" "b"),
                                     QStringLiteral("tab\t.txt") })
            QTest::addRow("control character %d", int(name.at(name.startsWith('a') ? 1 : 3).unicode()))
                << name << false << name;
        for (const char *mark : { ":", "?", "*", "|", "<", ">", "\"" }) {
            const QString name = QStringLiteral("a%1b.txt").arg(QLatin1String(mark));
            QTest::addRow("%s", mark) << name << false << name;
        }
        QTest::newRow("trailing dot") << QStringLiteral("name.") << false << QStringLiteral("name.");
        QTest::newRow("trailing blank") << QStringLiteral("name ") << false << QStringLiteral("name ");
        QTest::newRow("reserved name") << QStringLiteral("CON") << false << QStringLiteral("CON");
        QTest::newRow("reserved name, lower case") << QStringLiteral("com1") << false << QStringLiteral("com1");
        QTest::newRow("folder") << QStringLiteral("bad:dir") << true << QStringLiteral("bad:dir");
        QTest::newRow("file in a refused folder") << QStringLiteral("bad|dir/in.txt") << false << QStringLiteral("bad|dir");
        QTest::newRow("dots and blanks inside") << QStringLiteral("a. b.txt") << false << QString();
        QTest::newRow("reserved word inside") << QStringLiteral("console.txt") << false << QString();
    }

    void namesOtherMembersRefuseAreLeftOut()
    {
        QFETCH(QString, relative);
        QFETCH(bool, isDirectory);
        QFETCH(QString, told);
        CManualClock clock;
        CClock::install(&clock);
        const auto restoreClock = qScopeGuard([] { CClock::install(nullptr); });
        QVERIFY(isDirectory ? QDir().mkpath(pathOf(relative)) : write(relative, "content"));
        const auto archive = [&](quint32 *historyID) {
            CEvent event = fsEvent(CEvent::ET_FS_FileCreated, relative, isDirectory);
            if (!sHistory()->insertEventFs(event, m_Fixture.m_SpaceID))
                return CFSDBOperations::Error;
            *historyID = event.getUInt(CEvent::AK_HistoryID);
            return process(event);
        };
        const auto toldNames = [&clock] {
            clock.advance(CNotificationCenter::BatchLimitMs + 1000);
            QStringList names;
            for (const CNotification &notification : sNotificationCenter()->getNotifications()) {
                for (const CNotificationCache &cache : notification.getCaches()) {
                    for (const CNotificationEvent &event : cache.getEvents()) {
                        if (event.getType() == CNotificationEvent::NET_InvalidPathName)
                            names << event.getFilePath();
                    }
                }
                sNotificationCenter()->removeNotification(notification);
            }
            return names;
        };
        const auto historyStatus = [](quint32 id) {
            for (const int status : { int(History::H_S_NEW), int(History::H_S_UPLOAD_FAILED) }) {
                if (CSyncTestFixture::count(QStringLiteral("tbl_history"),
                                            QStringLiteral("ID = %1 AND Status = %2").arg(id).arg(status))
                    == 1)
                    return status;
            }
            return -1;
        };
        m_Fixture.log().clear();
        quint32 historyID = 0;
        const CFSDBOperations::Status status = archive(&historyID);
        if (told.isEmpty()) {
            QCOMPARE(status, CFSDBOperations::Success);
            QCOMPARE(eventsOut().size(), 1);
            QVERIFY(toldNames().isEmpty());
            return;
        }
        QCOMPARE(status, CFSDBOperations::Skip);
        QVERIFY(eventsOut().isEmpty());
        QVERIFY(row(relative).isNull());
        QCOMPARE(CSyncTestFixture::count(QStringLiteral("tbl_file"), QStringLiteral("SpaceID = %1 AND Name = '%2'")
                                                                       .arg(m_Fixture.m_SpaceID)
                                                                       .arg(relative.section(QLatin1Char('/'), 0, 0))),
                 0);
        QCOMPARE(toldNames(), QStringList { told });
        QVERIFY(m_Fixture.log().contains(QStringLiteral("name the other members cannot use, entry left out:")));
        QCOMPARE(historyStatus(historyID), int(History::H_S_UPLOAD_FAILED));

        // The next scan reports it again: left out, but the user was told.
        m_Fixture.log().clear();
        QCOMPARE(archive(&historyID), CFSDBOperations::Skip);
        QVERIFY(eventsOut().isEmpty());
        QVERIFY(toldNames().isEmpty());
        QVERIFY(!m_Fixture.log().contains(QStringLiteral("entry left out")));
        QCOMPARE(historyStatus(historyID), int(History::H_S_NEW));
    }

    // An edit of a copy that a member's version has overtaken (it came in
    // and waits to be written to the folder) conflicts with that version:
    // both are kept and marked, and so is the file. A second edit before the
    // log has ordered the first follows it: no conflict.
    void editOfAnOvertakenCopyIsAConflict_data()
    {
        QTest::addColumn<bool>("overtaken");
        QTest::newRow("a member's version came in") << true;
        QTest::newRow("an own edit not read back yet") << false;
    }

    void editOfAnOvertakenCopyIsAConflict()
    {
        QFETCH(bool, overtaken);
        QVERIFY(write(QStringLiteral("a.txt"), "first"));
        QCOMPARE(created(QStringLiteral("a.txt")), CFSDBOperations::Success);
        const CDBFile before = row(QStringLiteral("a.txt"));
        QVERIFY(CDBAPI().setFileCurrentVersionID(before.getID(), before.getCurrentVersionIDInFS()));
        CDBVersion theirs;
        if (overtaken) {
            theirs = m_Fixture.makeVersion(before, CSyncTestFixture::resource("THEIRS"));
            QVERIFY(CDBAPI().setFileCurrentVersionID(before.getID(), theirs.getID()));
        } else {
            QVERIFY(write(QStringLiteral("a.txt"), "first edit"));
            QVERIFY(setModified(pathOf(QStringLiteral("a.txt")), QDateTime::currentDateTimeUtc().addSecs(3)));
            QCOMPARE(process(fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("a.txt"))), CFSDBOperations::Success);
        }
        const quint32 editedFrom = row(QStringLiteral("a.txt")).getCurrentVersionIDInFS();

        QVERIFY(write(QStringLiteral("a.txt"), "edited here"));
        QVERIFY(setModified(pathOf(QStringLiteral("a.txt")), QDateTime::currentDateTimeUtc().addSecs(6)));
        QCOMPARE(process(fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("a.txt"))), CFSDBOperations::Success);
        const CDBFile after = row(QStringLiteral("a.txt"));
        const CDBVersion mine = CDBVersion::getByID(after.getCurrentVersionIDInFS());
        QCOMPARE(mine.getParentVersionID(), editedFrom);
        QCOMPARE(bool(after.getFlags() & CDBFileFlag::VersionConflict), overtaken);
        QCOMPARE(bool(mine.getFlags() & CDBVersionFlag::Conflicted), overtaken);
        if (overtaken)
            QVERIFY(CDBVersion::getByID(theirs.getID()).getFlags() & CDBVersionFlag::Conflicted);
        QVERIFY(!(CDBVersion::getByID(before.getCurrentVersionIDInFS()).getFlags() & CDBVersionFlag::Conflicted));
    }

    // ---- events the disk contradicts, and events with nothing to do

    void rescanAndSkip_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("rescanError");
        QTest::newRow("folder event, file on disk") << "kind" << int(CFSDBOperations::Rescan) << int(CRescanErrorInfo::NotADirectory);
        QTest::newRow("move source still there") << "source exists" << int(CFSDBOperations::Rescan) << int(CRescanErrorInfo::FileExists);
        QTest::newRow("deleted file back unchanged") << "back unchanged" << int(CFSDBOperations::Skip) << -1;
        QTest::newRow("deleted file back changed") << "back changed" << int(CFSDBOperations::Rescan) << int(CRescanErrorInfo::NotIdenticFile);
        QTest::newRow("move recorded already") << "recorded" << int(CFSDBOperations::Skip) << -1;
        QTest::newRow("move to the same place") << "same place" << int(CFSDBOperations::Skip) << -1;
        QTest::newRow("delete of an unknown path") << "unknown" << int(CFSDBOperations::Skip) << -1;
        QTest::newRow("other letter case") << "case" << int(CFSDBOperations::Skip) << -1;
        QTest::newRow("symbolic link") << "link" << int(CFSDBOperations::Skip) << -1;
    }

    void rescanAndSkip()
    {
        QFETCH(QString, scenario);
        QFETCH(int, status);
        QFETCH(int, rescanError);
        QVERIFY(write(QStringLiteral("a.txt"), "x"));
        QCOMPARE(created(QStringLiteral("a.txt")), CFSDBOperations::Success);
        CEvent event;
        if (scenario == QLatin1String("kind")) {
            event = fsEvent(CEvent::ET_FS_FileCreated, QStringLiteral("a.txt"), true);
        } else if (scenario == QLatin1String("source exists")) {
            // The same file under both names: the move is not done yet.
            QCOMPARE(::link(QFile::encodeName(pathOf(QStringLiteral("a.txt"))).constData(),
                            QFile::encodeName(pathOf(QStringLiteral("b.txt"))).constData()),
                     0);
            event = movedEvent(QStringLiteral("a.txt"), QStringLiteral("b.txt"));
        } else if (scenario == QLatin1String("back unchanged")) {
            event = fsEvent(CEvent::ET_FS_FileDeleted, QStringLiteral("a.txt"));
        } else if (scenario == QLatin1String("back changed")) {
            QVERIFY(write(QStringLiteral("a.txt"), "changed"));
            event = fsEvent(CEvent::ET_FS_FileDeleted, QStringLiteral("a.txt"));
        } else if (scenario == QLatin1String("recorded")) {
            QVERIFY(QFile::rename(pathOf(QStringLiteral("a.txt")), pathOf(QStringLiteral("b.txt"))));
            event = movedEvent(QStringLiteral("a.txt"), QStringLiteral("b.txt"));
            QCOMPARE(process(event), CFSDBOperations::Success);
        } else if (scenario == QLatin1String("same place")) {
            event = movedEvent(QStringLiteral("a.txt"), QStringLiteral("a.txt"));
        } else if (scenario == QLatin1String("unknown")) {
            event = fsEvent(CEvent::ET_FS_FileDeleted, QStringLiteral("gone.txt"));
        } else if (scenario == QLatin1String("case")) {
            QVERIFY(write(QStringLiteral("c.txt"), "c"));
            event = fsEvent(CEvent::ET_FS_FileCreated, QStringLiteral("c.txt"));
            QVERIFY(QFile::rename(pathOf(QStringLiteral("c.txt")), pathOf(QStringLiteral("C.txt"))));
        } else if (scenario == QLatin1String("link")) {
            QVERIFY(QFile::link(pathOf(QStringLiteral("a.txt")), pathOf(QStringLiteral("l.txt"))));
            event = fsEvent(CEvent::ET_FS_FileCreated, QStringLiteral("l.txt"));
        }
        const int afterSetUp = eventsOut().size();
        m_Fixture.log().clear();
        QCOMPARE(int(process(event)), status);
        QCOMPARE(eventsOut().size(), afterSetUp);
        const QList<CRescanErrorInfo> errors = space()->getRescanErrors();
        if (rescanError < 0) {
            QVERIFY(errors.isEmpty());
        } else {
            QCOMPARE(errors.size(), 1);
            QCOMPARE(int(errors.first().getError()), rescanError);
        }
        if (scenario == QLatin1String("source exists"))
            QVERIFY(m_Fixture.log().contains(QStringLiteral("source exists: ")));
        if (scenario == QLatin1String("case"))
            QVERIFY(m_Fixture.log().contains(QStringLiteral("skipping, file/dir does not exist")));
        if (scenario == QLatin1String("link"))
            QVERIFY(m_Fixture.log().contains(QStringLiteral("skipping symbolic link")));
    }

    void missingRootAbortsAndKeepsEvent()
    {
        QVERIFY(write(QStringLiteral("a.txt"), "x"));
        const CEvent original = fsEvent(CEvent::ET_FS_FileCreated, QStringLiteral("a.txt"));
        QVERIFY(QDir(m_Fixture.m_Root.toString()).removeRecursively());
        for (CEvent::EventType type : { CEvent::ET_FS_FileCreated, CEvent::ET_FS_FileDeleted, CEvent::ET_FS_FileMoved }) {
            CEvent event = original;
            if (type != CEvent::ET_FS_FileCreated) {
                event = fsEvent(type, QStringLiteral("a.txt"));
            }
            const CEvent kept = event;
            m_Fixture.log().clear();
            QCOMPARE(process(event), CFSDBOperations::Abort);
            QVERIFY(m_Fixture.log().contains(QStringLiteral("space root does not exist:")));
            QCOMPARE(CEvent(event).toBinary(), CEvent(kept).toBinary());
        }
    }

    void otherEventTypeIsAnError()
    {
        CAssertSpy asserts;
        m_Fixture.log().clear();
        CEvent event(CEvent::ET_PurgeFile);
        event.header.setCreator(m_Fixture.m_SpaceID);
        QCOMPARE(process(event), CFSDBOperations::Error);
        QVERIFY(m_Fixture.log().contains(QStringLiteral("unexpected event type")));
        QVERIFY(asserts.contains(QStringLiteral("false")));
    }

    // ---- end to end

    void scannedChangesReachTheOutgoingQueue()
    {
        QVERIFY(write(QStringLiteral("top.txt"), "t"));
        QVERIFY(write(QStringLiteral("d/inner.txt"), "i"));
        CRecordingStore store;
        {
            CScanner scanner(nullptr, space(), &store);
            bool changes = false;
            QVERIFY(scanner.process(&changes));
            QVERIFY(changes);
        }
        QVERIFY(!store.m_Events.isEmpty());
        for (CEvent event : store.m_Events)
            QVERIFY2(process(event) <= CFSDBOperations::Skip, qPrintable(event.toString()));
        QList<int> types = typesOf(eventsOut());
        QCOMPARE(types.count(CEvent::ET_CreateDirectory), 1);
        QCOMPARE(types.count(CEvent::ET_CreateFileVersion), 2);

        CRecordingStore again;
        CScanner scanner(nullptr, space(), &again);
        bool changes = true;
        QVERIFY(scanner.process(&changes));
        QVERIFY2(again.m_Events.isEmpty(), qPrintable(again.m_Events.value(0).toString()));
    }
};

ZQ_TEST_MAIN(CArchiverTest)
#include "CArchiverTest.moc"
