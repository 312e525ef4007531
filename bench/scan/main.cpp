// Measures the full scan of a Space folder against what the machine needs at
// least for the same work, each as a ratio within one run:
//
//  1. no-change rescan (content hashes off): the scan against a bare stat
//     walk of the same tree (`find -printf`); goal at most 3 times;
//  2. scan with content hashes on: the scan against hashing every file with
//     the project's own MD5 (CHash::hashFile) in a plain loop, and against
//     the same reading spread over as many threads as the scanner reads
//     fingerprints with; goal at most 1.5 times the threaded reading
//     (sha256sum over the same files is printed for orientation).
//
//  3. with --changed-paths: the changed-path scan that a copy of the tree
//     into the Space asks for (every folder reported), once against rows
//     describing the tree (nothing changed) and once against none (the
//     whole tree new); times only.
//
//   bench_scan [--profile] [--changed-paths] [folder]
//                            (default: the shared generated tree in a temporary
//                            folder; a missing or empty folder gets the tree)
//
// --profile runs two no-change rescans and nothing else, for an instruction
// count (valgrind --tool=callgrind: the inclusive cost of
// CScanner::process(bool*) and of CScanner::listEntries, which lists the
// disk on a thread of its own, over the two scans); with --changed-paths
// it runs the two changed-path scans of 3. once each instead
// (CScanner::process(const QList<CPath> &, bool *)).
//
// The database holds rows describing the tree (a folder row per folder, a
// file and a current version row per file, with the disk's times, sizes,
// attributes and MD5). Each side runs once untimed, then three times; the
// median counts.

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>

#include "support/CBenchArguments.h"
#include "support/CBenchCreator.h"
#include "core/CSpace.h"
#include "core/CSwitchBoard.h"
#include "core/ICoreRegServer.h"
#include "cryptography/CHash.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CFileInfo.h"
#include "support/CBenchDatabase.h"
#include "support/ScanTree.h"
#include "sync/CScanner.h"
#include "sync/FileAttributes.h"
#include "sync/IFSEventStore.h"
#include "system/platform/CPlatformDirWalker.h"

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

// Counts what a scan would store; an unchanged tree stores nothing.
class CCountingStore : public IFSEventStore
{
public:
    bool removeAllFSEvents() override { return true; }
    bool insertFSEvents(QList<CEvent> &events) override
    {
        m_Stored += events.size();
        return true;
    }
    int m_Stored = 0;
};

quint32 insertSpace(const QString &root, const QByteArray &globalID = "BENCHSPACE")
{
    CUserDataCrypter crypter(QStringLiteral("bench"));
    QByteArray url;
    QByteArray key;
    quint32 id = 0;
    CDBAPI api;
    if (!crypter.encrypt("https://host/bench", url) || !crypter.encrypt("a2V5", key)
        || !api.insertSpace(id, 1, 5, 0, 0, QStringLiteral("Bench"), url, globalID, root, QString(), 10, key, 1, 0,
                            QByteArray(), 0, QDateTime::fromMSecsSinceEpoch(1000), 0))
        return 0;
    return id;
}

// Rows describing every entry below root; the files are listed into files.
bool describeTree(quint32 spaceID, const QString &root, QStringList &files)
{
    CDBAPI api;
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    QDirIterator it(root, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    qint64 fsid = 1;
    while (it.hasNext()) {
        const QString absolute = it.next();
        const QString relative = absolute.mid(root.size());
        const int slash = relative.lastIndexOf('/');
        const QString path = relative.left(slash + 1);
        const QString name = relative.mid(slash + 1);
        const CFileInfo info(CPath::fromLocalPath(absolute));
        const double created = double(info.birthTime().toMSecsSinceEpoch());
        const quint32 attributes = storedAttributesFromDisk(info.attributes());
        quint32 fileID = 0;
        if (info.isDir()) {
            if (!api.insertFile(spaceID, 1, 0, quint32(-1), path, name, QByteArray(), fsid++,
                                CDBFileFlag::Directory | CDBFileFlag::Visible, attributes, 0755, &fileID, created, 0))
                return false;
            continue;
        }
        QByteArray md5;
        quint32 versionID = 0;
        if (!CHash::hashFile(CPath::fromLocalPath(absolute), md5)
            || !api.insertFile(spaceID, 1, 0, 0, path, name, QByteArray(), fsid++, CDBFileFlag::Visible, attributes,
                               0644, &fileID, created, 0)
            || !api.insertVersion(spaceID, fileID, 0, 0, 1, info.size(), 1, 0, md5, QByteArray(), QByteArray(),
                                  &versionID, double(info.lastModified().toMSecsSinceEpoch()), 0)
            || !api.setFileCurrentVersionIDInFS(fileID, versionID))
            return false;
        files.append(absolute);
    }
    return transaction.commit();
}

// Every folder below root, Space-relative, the root itself first.
QList<CPath> everyFolder(const QString &root)
{
    QList<CPath> folders { CPath("/") };
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders.append(CPath::fromLocalPath(it.next().mid(root.size())));
    return folders;
}

// Median of three timed runs after one untimed run, in milliseconds; -1 when a run failed.
double median(const std::function<bool()> &run)
{
    if (!run())
        return -1;
    QVector<double> times;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!run())
            return -1;
        times.append(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(1);
}

bool runProcess(const QString &program, const QStringList &arguments, const QByteArray &input = QByteArray())
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!input.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void report(const char *what, double scan, double reference, double goal)
{
    const double ratio = scan / reference;
    std::printf("%s: scan %.0f ms, reference %.0f ms, ratio %.2f (goal <= %.1f): %s\n", what, scan, reference, ratio,
                goal, ratio <= goal ? "met" : "NOT met");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CBenchArguments parsed(QStringLiteral(
        "The full scan of a Space folder against what the machine needs at least for\n"
        "the same work, as ratios within one run: the no-change rescan against a bare\n"
        "stat walk (goal at most 3 times); the scan with content hashes against\n"
        "hashing every file in a plain loop and over the scanner's threads (goal at\n"
        "most 1.5 times the threaded reading)."));
    parsed.value(QStringLiteral("folder"),
                 QStringLiteral("the tree to scan (default: the generated tree in a temporary folder; a missing or "
                                "empty folder gets it)"));
    parsed.flag(QStringLiteral("profile"),
                QStringLiteral("only two no-change rescans (or with --changed-paths the two changed-path scans), "
                               "for callgrind"));
    parsed.flag(QStringLiteral("changed-paths"),
                QStringLiteral("also the changed-path scans that a copy of the tree into the Space asks for"));
    parsed.parse(app.arguments());
    QTemporaryDir folder;
    QTemporaryDir treeFolder;
    CBenchSettings settings(folder.path());
    if (!folder.isValid() || !treeFolder.isValid() || !openBenchDatabase(settings)) {
        std::fprintf(stderr, "cannot create the benchmark database\n");
        return 1;
    }
    const bool profile = parsed.isSet(QStringLiteral("profile"));
    const bool changedPaths = parsed.isSet(QStringLiteral("changed-paths"));
    const QString given = parsed.valueText(0);
    QString root = !given.isEmpty() ? QDir(given).absolutePath() : treeFolder.path();
    if (given.isEmpty() || QDir(root).isEmpty()) {
        QDir().mkpath(root);
        std::printf("building the tree in %s ...\n", qPrintable(root));
        if (!ScanTree::build(root)) {
            std::fprintf(stderr, "cannot build the tree\n");
            return 1;
        }
    }
    CBenchLogin login;
    ICoreRegServer::install(&login);
    CBenchCreator creators;
    setEventCreatorSource(&creators);
    const auto unregister = qScopeGuard([] { setEventCreatorSource(nullptr); });
    CSwitchBoard::instance();
    int status = 1;
    {
        const quint32 id = insertSpace(root);
        QStringList files;
        CSpace space(id);
        CDBAPI api;
        CDBQuery row = api.getSpace(id);
        if (id == 0 || !row.isActive() || !row.next() || !space.loadFromRow(row) || !describeTree(id, root, files)) {
            std::fprintf(stderr, "cannot describe the tree in the database\n");
        } else {
            space.setStarted(true);
            std::printf("%d files below %s\n", files.size(), qPrintable(root));
            CCountingStore store;
            const auto scan = [&space, &store](bool hashes) {
                CScanner scanner(nullptr, &space, &store);
                scanner.setCompareHashes(hashes);
                bool changes = true;
                return scanner.process(&changes) && !changes && store.m_Stored == 0;
            };
            // A Space of the same folder without rows: everything in it is new.
            const quint32 newID = changedPaths ? insertSpace(root, "BENCHSPACE-NEW") : 0;
            CSpace newSpace(newID);
            CDBQuery newRow = api.getSpace(newID);
            const bool newLoaded = newID != 0 && newRow.isActive() && newRow.next() && newSpace.loadFromRow(newRow);
            newSpace.setStarted(true);
            const QList<CPath> reported = everyFolder(root);
            const auto scanReported = [&reported, &space, &store](bool unchanged, CSpace *scanned) {
                CScanner scanner(nullptr, scanned ? scanned : &space, &store);
                store.m_Stored = 0;
                bool changes = true;
                return scanner.process(reported, &changes) && changes != unchanged;
            };
            if (changedPaths && !newLoaded) {
                std::fprintf(stderr, "cannot make the Space without rows\n");
            } else if (profile && changedPaths) {
                const bool done = scanReported(true, nullptr) && scanReported(false, &newSpace);
                std::printf("two changed-path scans of %d folders: %s\n", reported.size(), done ? "done" : "FAILED");
                status = done ? 0 : 1;
            } else if (changedPaths) {
                const double unchanged = median([&scanReported] { return scanReported(true, nullptr); });
                const double whole = median([&scanReported, &newSpace] { return scanReported(false, &newSpace); });
                std::printf("changed-path scan of %d reported folders: %.0f ms against rows of the tree (no "
                            "change), %.0f ms against no rows (%d entries new)\n",
                            reported.size(), unchanged, whole, store.m_Stored);
                status = unchanged >= 0 && whole >= 0 ? 0 : 1;
            } else if (profile) {
                const bool unchanged = scan(false) && scan(false);
                std::printf("two no-change rescans: %s\n", unchanged ? "done" : "FAILED");
                status = unchanged ? 0 : 1;
            } else {
                // Where the time of one no-change scan goes.
                {
                    CScanner scanner(nullptr, &space, &store);
                    scanner.setCompareHashes(false);
                    scanner.process(nullptr);
                    CScanner::RecordMap fsFiles, fsFolders, dbFolders, dbFiles;
                    QElapsedTimer timer;
                    timer.start();
                    scanner.getFSEntries(CPath::fromLocalPath(root), fsFiles, fsFolders, true);
                    const qint64 listing = timer.restart();
                    scanner.getDBDirEntries(CPath("/"), dbFolders, true);
                    const qint64 folderRows = timer.restart();
                    scanner.getDBFileEntries(CPath("/"), dbFiles, true);
                    const qint64 rows = timer.restart();
                    std::printf("phases: folder rows %lld ms\n", folderRows);
                    CCompareResult dirs, fileResult;
                    scanner.compare(dbFolders, fsFolders, &dirs, true);
                    scanner.compare(dbFiles, fsFiles, &fileResult, false);
                    std::printf("phases: disk listing %lld ms, database listing %lld ms, comparison %lld ms\n",
                                listing, rows, timer.elapsed());
                    timer.restart();
                    CPlatformDirWalker walker(root, true);
                    CPlatformFileSystem::EntryState state;
                    int entries = 0;
                    for (CPlatformDirWalker::Step step = walker.next(); step != CPlatformDirWalker::End;
                         step = walker.next()) {
                        if (step == CPlatformDirWalker::Entry && walker.status(&state))
                            ++entries;
                    }
                    std::printf("phases: the directory walk alone %lld ms (%d entries)\n", timer.elapsed(), entries);
                }
                const double walk = median([&root] {
                    return runProcess(QStringLiteral("find"), { root, QStringLiteral("-printf"), QStringLiteral("%s %T@ %p\n") });
                });
                const double rescan = median([&scan] { return scan(false); });
                const double hashLoop = median([&files] {
                    QByteArray md5;
                    for (const QString &file : files) {
                        if (!CHash::hashFile(CPath::fromLocalPath(file), md5))
                            return false;
                    }
                    return true;
                });
                const double threadedHash = median([&files] {
                    std::atomic<int> next { 0 };
                    std::atomic<bool> failed { false };
                    QThreadPool readers;
                    readers.setMaxThreadCount(CScanner::fingerprintReaderCount());
                    for (int i = 0; i < CScanner::fingerprintReaderCount(); ++i) {
                        readers.start([&files, &next, &failed] {
                            QByteArray md5;
                            for (int at = next++; at < files.size(); at = next++) {
                                if (!CHash::hashFile(CPath::fromLocalPath(files.at(at)), md5))
                                    failed = true;
                            }
                        });
                    }
                    readers.waitForDone();
                    return !failed.load();
                });
                const double hashedScan = median([&scan] { return scan(true); });
                const double sha = median([&files] {
                    return runProcess(QStringLiteral("xargs"), { QStringLiteral("-0"), QStringLiteral("sha256sum") },
                                      files.join(QChar(0)).toLocal8Bit());
                });
                if (walk < 0 || rescan < 0 || hashLoop < 0 || threadedHash < 0 || hashedScan < 0) {
                    std::fprintf(stderr, "a run failed (the scan found changes, or a tool failed)\n");
                } else {
                    report("no-change rescan vs find", rescan, walk, 3.0);
                    report("hashed scan vs MD5 loop", hashedScan, hashLoop, 1.5);
                    std::printf("(the MD5 reading on %d threads: %.0f ms)\n", CScanner::fingerprintReaderCount(),
                                threadedHash);
                    report("hashed scan vs threaded MD5 reading", hashedScan, threadedHash, 1.5);
                    std::printf("sha256sum over the same files: %.0f ms\n", sha);
                    status = 0;
                }
            }
        }
    }
    ICoreRegServer::install(nullptr);
    CDataBase::instance()->shutDown();
    IDBSettings::install(nullptr);
    return status;
}
