// The child of CArchiverKillTest: one Space whose data folder (database,
// version cache) and folder live in the folder given, so that a run killed
// at any moment is picked up by the next.
//
//   archiverkillchild <folder> fill <count>
//       the Space and its files
//   archiverkillchild <folder> archive <count>
//       queues a created-file event for every file without a row, as the
//       scan after a start does (a loaded Space drops its queue), prints
//       "queued", and runs the archiver until the queue is empty
//   archiverkillchild <folder> check <count> <strict>
//       every file archived with its version and a package entry of its
//       content; with strict, every other file still queued
//
// check prints one line per fault and ends with "queued <n>" and exit code 0
// when there was none.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cstdio>

#include "../core/CFakeCoreServices.h"
#include "CTaskRunner.h"
#include "core/CHistory.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CCreateDatabase.h"
#include "db/CDBAPI.h"
#include "db/CDBConnectOptions.h"
#include "db/CDBFile.h"
#include "db/CDBFileFlag.h"
#include "db/CDBQuery.h"
#include "db/CDBVersion.h"
#include "db/CDataBase.h"
#include "db/IDBSettings.h"
#include "db/IStartUpProgress.h"
#include "events/EventMetaTypes.h"
#include "sync/CArchiveManager.h"
#include "sync/CArchiverTask.h"
#include "sync/CFSDBOperations.h"

namespace {

// Puts the data path at the folder given on the command line, so that each run works on what the
// run before left there. Recovery is reported as not requested, and a request for it is dropped.
class CChildSettings : public IDBSettings
{
public:
    explicit CChildSettings(const QString &path)
        : m_Path(path)
    {
    }
    QString getDataPath() const override { return m_Path; }
    bool isRecoveryRequested() const override { return false; }
    void setRecoveryRequested(bool) override {}

private:
    QString m_Path;
};

class CSilent : public IStartUpProgress
{
public:
    void showStartupMessage(const QString &) override {}
};

// The content depends on the number alone, so check() can work out what a file must hold without a
// stored copy. The number and colon in front keep two files from being equal.
QByteArray contentOf(int i)
{
    // Sizes from empty to a few KiB; every file differs.
    QByteArray content = QByteArray::number(i) + ':';
    // File 7 gets 6979 % 6000 = 979 bytes. The prefix stays even when it is longer than the size:
    // file 0 asks for 0 bytes and holds the two bytes of "0:".
    const int size = (i * 997) % 6000;
    while (content.size() < size)
        content += char('a' + (content.size() * 7 + i) % 26);
    return content;
}

QString nameOf(int i)
{
    return QStringLiteral("file%1.txt").arg(i);
}

// Exit code 2 means the run itself could not be done, apart from the 1 that check() returns for
// faults found.
int fail(const char *what)
{
    std::printf("%s\n", what);
    return 2;
}

// Size and modify time are read from the disk at the moment of the call, so the file must exist by
// then. The path is "/" because fill() puts its files directly into the root.
CEvent createdEvent(quint32 spaceID, const QString &root, const QString &name)
{
    const QFileInfo info(root + QLatin1Char('/') + name);
    CEvent event(CEvent::ET_FS_FileCreated);
    event.header.setCreator(spaceID);
    event.setBool(CEvent::AK_FS_IsDirectory, false);
    event.setString(CEvent::AK_FS_FilePath, QStringLiteral("/"));
    event.setString(CEvent::AK_FS_FileName, name);
    event.setUInt64(CEvent::AK_FS_FileSize, quint64(info.size()));
    event.setDateTime(CEvent::AK_FS_FileModifyTime, info.lastModified().toUTC());
    return event;
}

int fill(const QString &root, int count)
{
    for (int i = 0; i < count; ++i) {
        QFile file(root + QLatin1Char('/') + nameOf(i));
        const QByteArray content = contentOf(i);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return fail("cannot write a file");
    }
    return 0;
}

// Any row for a name counts as archived, so a run after a kill queues just the rest. The events
// are gathered first and inserted in one call; a lookup that fails ends the method before anything
// is queued.
bool queueUnarchived(CSpace &space, const QString &root, int count)
{
    QList<CEvent> events;
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        const QList<CDBFile> rows = CDBFile::listByPathAndName(space.getSpaceID(), QStringLiteral("/"), nameOf(i), 10, &ok);
        if (!ok)
            return false;
        if (rows.isEmpty())
            events.append(createdEvent(space.getSpaceID(), root, nameOf(i)));
    }
    CFSDBOperations operations(&space, nullptr);
    return operations.insertFSEvents(events, false, false);
}

int archive(quint32 spaceID)
{
    int before = -1;
    // Ends with success once the queue is empty, and gives up when the count stops changing, so
    // that a stuck archiver does not loop forever. A queue that stays at 5 gets four runs, with
    // stalled at 0, 1, 2 and 3, and then fails. The -1 in before matches no count, so the first
    // round is not taken for a stall.
    for (int stalled = 0; stalled < 3;) {
        CDBQuery left = CDBQuery::create(QStringLiteral("SELECT COUNT(*) FROM tbl_eventfs WHERE SpaceID = %1").arg(spaceID));
        if (!left.execute())
            return fail("cannot count the queue");
        const int count = left.firstInt();
        if (count == 0)
            return 0;
        stalled = count == before ? stalled + 1 : 0;
        before = count;
        CArchiverTask task(spaceID);
        runTaskOnce(task);
    }
    return fail("the archiver makes no progress");
}

// Only the file name is kept from each stored event, which is enough while all files lie in one
// folder. When the query fails the set is empty as well, so the caller must look at ok to tell
// that from an empty queue.
QSet<QString> queuedNames(quint32 spaceID, bool *ok)
{
    QSet<QString> names;
    CDBQuery rows = CDBQuery::create(QStringLiteral("SELECT Event FROM tbl_eventfs WHERE SpaceID = %1").arg(spaceID));
    *ok = rows.execute();
    while (*ok && rows.next()) {
        CEvent event;
        event.fromBinary(rows.getByteArray(QStringLiteral("Event")));
        names.insert(event.getString(CEvent::AK_FS_FileName));
    }
    return names;
}

// Goes on after a fault, so one run reports on every file; a file stops at its first fault. The
// queued names are handed in because the table no longer holds them once the Space is loaded.
int check(CSpace &space, const QString &folder, int count, const QSet<QString> &queued, bool strict)
{
    int faults = 0;
    CDBQuery integrity = CDBQuery::create(QStringLiteral("PRAGMA integrity_check"));
    if (!integrity.execute() || !integrity.next() || integrity.getString(QStringLiteral("integrity_check")) != QLatin1String("ok")) {
        std::printf("integrity_check failed\n");
        ++faults;
    }
    bool ok = false;
    const CPath restored = CPath::fromLocalPath(folder + QStringLiteral("/restored"));
    for (int i = 0; i < count; ++i) {
        const QString name = nameOf(i);
        const QList<CDBFile> rows =
            CDBFile::listByPathAndName(space.getSpaceID(), QStringLiteral("/"), name, 10, &ok);
        // A second row for a name would mean that a run after a kill archived the file again
        // instead of finding it done.
        if (!ok || rows.size() > 1) {
            std::printf("%s: file rows unreadable or doubled\n", qPrintable(name));
            ++faults;
            continue;
        }
        if (rows.isEmpty()) {
            // A file without a row is no fault by itself, as a kill may come before its turn. Only
            // strict demands that its event is still in the queue.
            if (strict && !queued.contains(name)) {
                std::printf("%s: neither archived nor queued\n", qPrintable(name));
                ++faults;
            }
            continue;
        }
        const CDBVersion version = CDBVersion::getByID(rows.first().getCurrentVersionIDInFS(), &ok);
        if (!ok || !version.isValid()) {
            std::printf("%s: file row without its version\n", qPrintable(name));
            ++faults;
            continue;
        }
        QByteArray md5;
        qint64 size = 0;
        // Every file is restored to the same path, so the copy made for the one before is removed
        // first.
        QFile::remove(restored.toString());
        // Worked out from the file's number, not read from the Work folder. Both the content
        // copied out of the package and the fingerprint in the version row have to match it, so a
        // fault on either side shows.
        const QByteArray expected = QCryptographicHash::hash(contentOf(i), QCryptographicHash::Md5);
        if (!space.getVersionCache()->copyOut(version.getResourceID(), version.getGlobalID(), restored, &md5, &size,
                                              true)
            || md5 != expected || version.getFingerprint() != expected) {
            std::printf("%s: version without its package entry\n", qPrintable(name));
            ++faults;
        }
    }
    std::printf("queued %d\n", queued.size());
    return faults == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return fail("usage: archiverkillchild <folder> fill|archive|check [count]");
    const QString folder = arguments.at(1);
    const QString mode = arguments.at(2);
    // A missing or unreadable count becomes 0, and the loops then pass over no files.
    const int count = arguments.value(3).toInt();
    const QString root = folder + QStringLiteral("/Work");
    registerEventMetaTypes();

    CChildSettings settings(folder);
    IDBSettings::install(&settings);
    CDBConnectOptions::setOptions(CDBConnectOptions(QDir::toNativeSeparators(settings.getDatabasePath()), QString(),
                                                    QString(), QString(), QString(), 0));
    CDataBase::instance()->startUp();
    // Only fill creates the schema and the Work folder; archive and check need a folder that was
    // filled before.
    if (mode == QLatin1String("fill")) {
        CSilent progress;
        CCreateDatabase schema(&progress);
        if (!schema.create() || !schema.setDatabaseVersion() || !QDir().mkpath(root))
            return fail("cannot create the database");
    }
    CFakeCoreServices services;
    CSwitchBoard::instance();
    // Stays 2 when the mode is none of the three, so an unknown word does not end as success.
    int result = 2;
    {
        // Declared before the manager and therefore destroyed after it.
        CArchiveManager archiveManager(CPath::fromLocalPath(folder + QStringLiteral("/versionCache")));
        archiveManager.getCleanupTask()->withdraw();
        CSpaceManager manager;
        if (!sHistory()->checkHistoryInitialized() && !sHistory()->initHistory())
            return fail("cannot start the history");
        // archive and check look the Space up under this number, so the row inserted by fill has
        // to carry it.
        quint32 spaceID = 1;
        if (mode == QLatin1String("fill")) {
            CUserDataCrypter crypter(services.m_UserName);
            QByteArray url;
            QByteArray key;
            crypter.encrypt("https://host/s", url);
            crypter.encrypt(QByteArray(32, 'k').toBase64(), key);
            CDBAPI api;
            if (!api.insertSpace(spaceID, 1, CSpace::P_ACTIVE, 0, CSpace::M_Normal, QStringLiteral("Work"), url,
                                 "GLOBALKILL", root, QString(), 10, key, CSpace::JM_DownloadCurrentVersions, 0,
                                 QByteArray(), 0, QDateTime::fromMSecsSinceEpoch(1000), 0))
                return fail("cannot insert the Space");
        }
        // Read before the Space loads: a loaded Space drops its queue.
        bool queueRead = false;
        const QSet<QString> queued = queuedNames(spaceID, &queueRead);
        if (!queueRead)
            return fail("cannot read the queue");
        QSharedPointer<CSpace> space = manager.getSpace(spaceID, 0, __FILE__, __LINE__);
        CRecordingScheduler scheduler;
        if (!space)
            return fail("cannot load the Space");
        // The recording scheduler runs no task, so the archiver works only where archive() runs it
        // and the queue is not emptied from elsewhere.
        space->setTaskScheduler(&scheduler);
        if (!space->setLocalUser(1, 1))
            return fail("cannot set the local user");
        space->setStarted(true);
        if (mode == QLatin1String("fill")) {
            result = fill(root, count);
        } else if (mode == QLatin1String("archive")) {
            if (!queueUnarchived(*space, root, count))
                return fail("cannot queue the events");
            std::printf("queued\n");
            // Output to a pipe is buffered, and a killed process loses its buffer. The flush lets
            // the parent see the word while the archiver is still to start, as the sign that all
            // events are in the table.
            std::fflush(stdout);
            result = archive(spaceID);
        } else if (mode == QLatin1String("check")) {
            result = check(*space, folder, count, queued, arguments.value(4) == QLatin1String("1"));
        }
        // Gives up this reference while the manager still exists; the manager goes at the end of
        // the block.
        space.clear();
        archiveManager.getCleanupTask()->withdraw();
    }
    std::fflush(stdout);
    return result;
}
