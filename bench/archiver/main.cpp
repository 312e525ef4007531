// Archiving cost through the real version cache.
//
// (1) The archiver's CPU per created small file, read per thread
//     (getrusage RUSAGE_THREAD: the archiving runs on the calling thread,
//     as it runs on the archiver task's thread in the program), at 1,000
//     and 10,000 files in one folder each and 46,000 files spread over
//     2,300 folders (the scan benchmark's layout, small contents). Each
//     event is a created-file event (rows, content import, outgoing event),
//     stored in batches as the archiver task stores them (one transaction
//     and one package write session of CArchiverTask::BatchEvents events).
//     Its baseline, measured on the same thread in the same run over the
//     same files: read each file, take its MD5 and insert one row through
//     a prepared SQLite statement, in transactions of the same size. Goal:
//     at most 0.30 ms per file.
// (2) MB/s for one file of 100 MiB (random, incompressible content).
//
// --per-event stores every event on its own instead of in batches;
// --read-ahead has the run's contents read ahead on threads of their own,
// as the archiver task has them (the CPU figure is then the archiving
// thread's alone).
//
// System calls per archived file: strace -c -f of a run of 1,100 files less
// one of 100, divided by 1,000. Of the status reads (statx, newfstatat) two
// a file are the bench's own: the status of the file written, as the scan
// reads it, and the baseline's.
//
//   bench_archiver [--sizes 1000,10000,46000 | --small N] [--no-big] [--per-event] [--read-ahead]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopedPointer>
#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <random>
#include <sqlite3.h>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

#include "support/CBenchArguments.h"
#include "support/CBenchCreator.h"
#include "core/CCompressionFilter.h"
#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/ICoreRegServer.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBTransactionGuard.h"
#include "support/CBenchDatabase.h"
#include "sync/CArchiveManager.h"
#include "sync/CArchiver.h"
#include "sync/CArchiverTask.h"
#include "sync/CContentPrefetch.h"
#include "sync/CVersionCache.h"
#include "system/platform/CPlatformFileSystem.h"

namespace {

class CBenchLogin : public ICoreRegServer
{
public:
    bool isUserDisabled() const override { return false; }
    bool isStarted() const override { return true; }
    void syncNow() override {}
    QString getUserName() const override { return QStringLiteral("bench"); }
    int getLoginState() const override { return LS_LoggedIn; }
    quint32 getRegistrationID() const override { return 1; }
    int pingRegServer() override { return NoConnection; }
    bool sendMessage(quint32, quint32, quint32, const QString &, const QStringList &, const QString &) override
    {
        return false;
    }
    CTransferUrl getUpdateProgramUrl() const override { return CTransferUrl(); }
    CTransferUrl getLogUploadUrl() const override { return CTransferUrl(); }
    QString getRegServerName() const override { return QString(); }
    QString getCurrentUserEmail() const override { return QString(); }
    QString getDisplayName() const override { return getUserName(); }
    QString getDeviceName() const override { return QString(); }
};

quint32 insertSpace(const QString &root)
{
    CUserDataCrypter crypter(QStringLiteral("bench"));
    QByteArray url;
    QByteArray key;
    quint32 id = 0;
    CDBAPI api;
    if (!crypter.encrypt("https://host/bench", url) || !crypter.encrypt(QByteArray(32, 'k').toBase64(), key)
        || !api.insertSpace(id, 1, CSpace::P_ACTIVE, 0, CSpace::M_Normal, QStringLiteral("Bench"), url, "BENCHSPACE",
                            root, QString(), 10, key, CSpace::JM_DownloadCurrentVersions, 0, QByteArray(), 0,
                            QDateTime::fromMSecsSinceEpoch(1000), 0))
        return 0;
    return id;
}

// A file of the Space: its folder text as the scanner writes it in its
// events ("/" for the root, else with a trailing slash: "/run-10/") and its
// name.
struct Entry
{
    QString folder;
    QString name;
    // As the scanner found the file: read before the timing starts.
    qint64 size = 0;
    qint64 modifiedMs = 0;
    QString localPath(const QString &root) const { return root + folder + name; }
};

Entry scanned(const QString &root, Entry entry)
{
    CPlatformFileSystem::EntryTimes status;
    if (CPlatformFileSystem::entryTimes(entry.localPath(root), false, &status)) {
        entry.size = status.size;
        entry.modifiedMs = status.modifiedMs;
    }
    return entry;
}

CEvent createdEvent(quint32 spaceID, const Entry &entry)
{
    CEvent event(CEvent::ET_FS_FileCreated);
    event.header.setCreator(spaceID);
    event.setBool(CEvent::AK_FS_IsDirectory, false);
    event.setString(CEvent::AK_FS_FilePath, entry.folder);
    event.setString(CEvent::AK_FS_FileName, entry.name);
    event.setUInt64(CEvent::AK_FS_FileSize, quint64(entry.size));
    event.setDateTime(CEvent::AK_FS_FileModifyTime, QDateTime::fromMSecsSinceEpoch(entry.modifiedMs, Qt::UTC));
    return event;
}

bool writeRandom(const QString &path, qint64 size, unsigned seed)
{
    std::mt19937 generator(seed);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 left = size; left > 0; left -= block.size()) {
        for (char &c : block)
            c = static_cast<char>(generator());
        const int n = int(qMin<qint64>(left, block.size()));
        if (file.write(block.constData(), n) != n)
            return false;
    }
    return true;
}

constexpr int PlannedRun = 1000;
constexpr double GoalMsPerFile = 0.30;

// CPU time (user and system) of the calling thread, in seconds.
double threadCpuSeconds()
{
    rusage usage {};
    if (::getrusage(RUSAGE_THREAD, &usage) != 0)
        return -1;
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Cost
{
    double seconds = -1; // wall time; -1 when something failed
    double cpuSeconds = -1; // CPU of the archiving thread
};

// Archives every entry, in batches of the given size (0: every event on its
// own), with the run's contents read ahead where asked.
Cost archive(CSpace *space, const QVector<Entry> &entries, int batchSize, bool readAhead)
{
    CArchiver archiver(space, nullptr);
    CVersionCache *cache = space->getVersionCache();
    std::unique_ptr<CContentPrefetch> prefetch;
    CCompressionFilter *rules = sArchiveManager()->getCompressionFilter();
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = threadCpuSeconds();
    const int step = qMax(1, batchSize);
    for (int first = 0; first < entries.size(); first += step) {
        // The task plans each run of up to 1,000 queued events before it
        // archives them.
        if (batchSize > 0 && first % PlannedRun < step) {
            QList<CEvent> planned;
            for (const Entry &entry : entries.mid(first - first % PlannedRun, PlannedRun))
                planned.append(createdEvent(space->getSpaceID(), entry));
            archiver.planArrivals(planned);
            if (readAhead) {
                archiver.prefetchContents({}, nullptr);
                prefetch = std::make_unique<CContentPrefetch>(
                    space->getSpaceRoot(),
                    [rules](const CPath &source, CFilterItem &filter) { return rules->findFilter(source, filter); });
                archiver.prefetchContents(planned, prefetch.get());
            }
        }
        CDBTransactionGuard transaction;
        if (batchSize > 0) {
            if (!transaction.begin())
                return {};
            archiver.beginBatch();
            cache->beginWriteSession();
        }
        for (const Entry &entry : entries.mid(first, step)) {
            CEvent event = createdEvent(space->getSpaceID(), entry);
            if (!archiver.process(event) || archiver.getStatus() != CFSDBOperations::Success) {
                std::fprintf(stderr, "archiving %s/%s failed: %s\n", qPrintable(entry.folder), qPrintable(entry.name),
                             qPrintable(CFSDBOperations::statusToString(archiver.getStatus())));
                return {};
            }
        }
        if (batchSize > 0) {
            const bool committed = cache->endWriteSession() && transaction.commit();
            archiver.endBatch(committed);
            if (!committed)
                return {};
        }
    }
    archiver.prefetchContents({}, nullptr);
    Cost cost;
    cost.cpuSeconds = threadCpuSeconds() - cpuBefore;
    cost.seconds = timer.nsecsElapsed() / 1e9;
    return cost;
}

// The file's content and its MD5: read through one descriptor, no status read.
bool readDigest(const QString &path, QByteArray *md5)
{
    const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        return false;
    QCryptographicHash digest(QCryptographicHash::Md5);
    char block[65536];
    ssize_t count;
    while ((count = ::read(handle, block, sizeof(block))) > 0)
        digest.addData(block, int(count));
    ::close(handle);
    *md5 = digest.result();
    return count == 0;
}

// The baseline: what any archiving of the files costs at least, on this
// thread in this run (the machine is shared, its speed moves): each file's
// status read, the file read whole with its MD5, and one row inserted
// through a prepared statement, in transactions of batchSize rows, into a
// database of its own with the same journal and sync settings.
Cost baseline(const QString &databasePath, const QString &root, const QVector<Entry> &entries, int batchSize)
{
    sqlite3 *database = nullptr;
    if (sqlite3_open(QFile::encodeName(databasePath).constData(), &database) != SQLITE_OK) {
        sqlite3_close(database);
        return {};
    }
    sqlite3_exec(database, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                           "CREATE TABLE IF NOT EXISTS files(ID INTEGER PRIMARY KEY, Path TEXT, Name TEXT,"
                           " Size INTEGER, Modified INTEGER, Digest BLOB)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    if (sqlite3_prepare_v3(database, "INSERT INTO files(Path, Name, Size, Modified, Digest) VALUES(?, ?, ?, ?, ?)",
                           -1, SQLITE_PREPARE_PERSISTENT, &insert, nullptr)
        != SQLITE_OK) {
        sqlite3_close(database);
        return {};
    }
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = threadCpuSeconds();
    bool ok = true;
    const int step = qMax(1, batchSize);
    for (int first = 0; ok && first < entries.size(); first += step) {
        ok = sqlite3_exec(database, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        for (int i = first; ok && i < qMin(entries.size(), first + step); ++i) {
            const Entry &entry = entries.at(i);
            const QString path = entry.localPath(root);
            CPlatformFileSystem::EntryTimes status;
            QByteArray md5;
            ok = CPlatformFileSystem::entryTimes(path, false, &status) && readDigest(path, &md5);
            sqlite3_bind_text16(insert, 1, entry.folder.utf16(), entry.folder.size() * 2, SQLITE_STATIC);
            sqlite3_bind_text16(insert, 2, entry.name.utf16(), entry.name.size() * 2, SQLITE_STATIC);
            sqlite3_bind_int64(insert, 3, status.size);
            sqlite3_bind_int64(insert, 4, status.modifiedMs);
            sqlite3_bind_blob(insert, 5, md5.constData(), md5.size(), SQLITE_STATIC);
            ok = ok && sqlite3_step(insert) == SQLITE_DONE;
            sqlite3_reset(insert);
        }
        ok = sqlite3_exec(database, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    }
    Cost cost;
    if (ok) {
        cost.cpuSeconds = threadCpuSeconds() - cpuBefore;
        cost.seconds = timer.nsecsElapsed() / 1e9;
    }
    sqlite3_finalize(insert);
    sqlite3_close(database);
    return cost;
}

bool writeSmall(const QString &path, int i)
{
    const QByteArray content = QByteArray::number(i).repeated(20);
    const int handle = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (handle < 0)
        return false;
    const bool written = ::write(handle, content.constData(), size_t(content.size())) == content.size();
    return ::close(handle) == 0 && written;
}

// count small files below root: in one folder of their own ("/run-<count>")
// up to 10,000, else spread over the scan benchmark's count of folders
// below it (20 files a folder at 46,000, in the order a copied tree
// arrives: folder by folder). Empty on a write error.
QVector<Entry> makeSmallFiles(const QString &root, int count)
{
    const QString run = QStringLiteral("/run-%1/").arg(count);
    const int folders = count > 10000 ? 2300 : 1;
    QVector<Entry> entries;
    entries.reserve(count);
    for (int f = 0; f < folders; ++f) {
        const QString folder = folders == 1 ? run : run + QStringLiteral("folder %1/").arg(f + 1);
        if (!QDir().mkpath(root + folder))
            return {};
    }
    for (int i = 0; i < count; ++i) {
        // A copied tree arrives folder by folder.
        const int index = int(qint64(i) * folders / count);
        const QString folder = folders == 1 ? run : run + QStringLiteral("folder %1/").arg(index + 1);
        const Entry entry { folder, QStringLiteral("small%1.txt").arg(i) };
        if (!writeSmall(entry.localPath(root), i))
            return {};
        entries.append(scanned(root, entry));
    }
    return entries;
}

QList<int> sizesOption(const CBenchArguments &arguments)
{
    QList<int> sizes { 1000, 10000, 46000 };
    // --small N, as the earlier form of this bench took it: one run of N.
    if (arguments.isSet(QStringLiteral("small")))
        return { qMax(1, int(arguments.number(QStringLiteral("small"), 1))) };
    if (arguments.isSet(QStringLiteral("sizes"))) {
        sizes.clear();
        for (const QString &part : arguments.text(QStringLiteral("sizes")).split(QLatin1Char(','), Qt::SkipEmptyParts))
            sizes.append(qMax(1, part.toInt()));
    }
    return sizes;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CBenchArguments arguments(QStringLiteral(
        "The archiver's CPU per created small file at 1,000, 10,000 and 46,000 files,\n"
        "beside reading, hashing and inserting the same files bare, and MB/s for one\n"
        "file of 100 MiB.\n"
        "Goal: at most 0.30 ms per file."));
    arguments.option(QStringLiteral("sizes"), QStringLiteral("N,N,..."),
                     QStringLiteral("file counts of the runs (default 1000,10000,46000)"));
    arguments.option(QStringLiteral("small"), QStringLiteral("N"), QStringLiteral("one run of N files"));
    arguments.flag(QStringLiteral("no-big"), QStringLiteral("leave out the 100 MiB file"));
    arguments.flag(QStringLiteral("per-event"), QStringLiteral("store every event on its own, not in batches"));
    arguments.flag(QStringLiteral("read-ahead"),
                   QStringLiteral("read the contents ahead on threads of their own, as the archiver task does "
                                  "(the CPU figure is the archiving thread's)"));
    arguments.parse(app.arguments());
    QTemporaryDir folder;
    CBenchSettings settings(folder.path());
    if (!folder.isValid() || !openBenchDatabase(settings)) {
        std::fprintf(stderr, "cannot create the benchmark database\n");
        return 1;
    }
    CBenchLogin login;
    ICoreRegServer::install(&login);
    CBenchCreator creator;
    setEventCreatorSource(&creator);
    CSwitchBoard::instance();
    // The Space's tasks ask for the network state from their threads; it
    // belongs to the main thread, as in the program.
    sNetworkState();
    if (!sHistory()->checkHistoryInitialized() && !sHistory()->initHistory()) {
        std::fprintf(stderr, "cannot start the history\n");
        return 1;
    }
    const QString root = folder.path() + QStringLiteral("/Space");
    QDir().mkpath(root);
    int status = 1;
    {
        CArchiveManager manager(CPath::fromLocalPath(folder.path() + QStringLiteral("/versionCache")));
        manager.setCacheSize(0);
        CSpaceManager spaces;
        const quint32 id = insertSpace(root);
        QSharedPointer<CSpace> space = id ? spaces.getSpace(id, 0, __FILE__, __LINE__) : QSharedPointer<CSpace>();
        if (!space || !space->setLocalUser(1, 1)) {
            std::fprintf(stderr, "cannot load the Space\n");
        } else {
            space->setStarted(true);
            const bool withBig = !arguments.isSet(QStringLiteral("no-big"));
            const int batchSize = arguments.isSet(QStringLiteral("per-event")) ? 0 : CArchiverTask::BatchEvents;
            const bool readAhead = arguments.isSet(QStringLiteral("read-ahead"));
            status = 0;
            std::printf("archiver CPU per created small file (batches of %d; goal <= %.2f ms):\n", batchSize,
                        GoalMsPerFile);
            for (int count : sizesOption(arguments)) {
                const QVector<Entry> entries = makeSmallFiles(root, count);
                if (entries.isEmpty()) {
                    std::fprintf(stderr, "cannot write the small files\n");
                    return 1;
                }
                const Cost base = baseline(folder.path() + QStringLiteral("/baseline-%1.sqlite").arg(count), root,
                                           entries, batchSize);
                // Only files quiet for a while are read ahead.
                if (readAhead)
                    QThread::msleep(quint64(CContentPrefetch::QuietNs / 1000000 + 100));
                const Cost cost = archive(space.data(), entries, batchSize, readAhead);
                if (cost.seconds < 0 || base.seconds < 0) {
                    status = 1;
                    break;
                }
                const double msPerFile = 1000.0 * cost.cpuSeconds / count;
                const double baseMsPerFile = 1000.0 * base.cpuSeconds / count;
                std::printf("%6d files: %.3f ms CPU per file (%.0f files/s, %.2f s), baseline %.3f ms per file "
                            "(read, MD5, one row): ratio %.1f; %s\n",
                            count, msPerFile, count / cost.seconds, cost.seconds, baseMsPerFile,
                            baseMsPerFile > 0 ? msPerFile / baseMsPerFile : 0.0,
                            msPerFile <= GoalMsPerFile ? "met" : "NOT MET");
                std::fflush(stdout);
            }
            if (status == 0 && withBig) {
                const qint64 bigSize = qint64(100) << 20;
                const Entry big { QStringLiteral("/"), QStringLiteral("big.bin") };
                const bool written = writeRandom(big.localPath(root), bigSize, 7);
                const Cost bigCost = written ? archive(space.data(), { scanned(root, big) }, 0, false) : Cost();
                if (bigCost.seconds > 0)
                    std::printf("one 100 MiB file: %.1f MB/s (%.2f s)\n", 100.0 / bigCost.seconds, bigCost.seconds);
                else
                    status = 1;
            }
        }
        space.clear();
    }
    setEventCreatorSource(nullptr);
    return status;
}
