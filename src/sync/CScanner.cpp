#include "sync/CScanner.h"

#include <QFile>
#include <QMetaEnum>
#include <QThread>
#include <QThreadPool>
#include <QVector>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <cerrno>
#include <sys/stat.h>

#include "core/CGlobal.h"
#include "core/CScanJob.h"
#include "core/CSpace.h"
#include "core/CTask.h"
#include "events/CEvent.h"
#include "fs/CFSFilter.h"
#include "fs/CFileInfo.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "db/CDBRowStream.h"
#include "sync/CFingerprintReaders.h"
#include "sync/CFolderIdentities.h"
#include "system/platform/CPlatformEntryIdentity.h"
#include "sync/FileAttributes.h"
#include "sync/IFSEventStore.h"
#include "sync/ScanExit.h"
#include "sync/CWalkAhead.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformFileSystem.h"
#include "threading/logging/CContext.h"
#include "threading/logging/CLogStream.h"

namespace {

// How often the scanning thread asks whether it may go on while the disk
// listing runs beside it.
constexpr int ListingPollMs = 20;
// The store commits its events in transactions of this many.
constexpr int EventsPerStore = 1000;

// The owner, group and other bits of a mode as QFile::Permissions.
quint32 permissionsFromMode(quint32 mode)
{
    quint32 permissions = 0;
    permissions |= (mode & S_IRUSR) ? quint32(QFile::ReadOwner) : 0;
    permissions |= (mode & S_IWUSR) ? quint32(QFile::WriteOwner) : 0;
    permissions |= (mode & S_IXUSR) ? quint32(QFile::ExeOwner) : 0;
    permissions |= (mode & S_IRGRP) ? quint32(QFile::ReadGroup) : 0;
    permissions |= (mode & S_IWGRP) ? quint32(QFile::WriteGroup) : 0;
    permissions |= (mode & S_IXGRP) ? quint32(QFile::ExeGroup) : 0;
    permissions |= (mode & S_IROTH) ? quint32(QFile::ReadOther) : 0;
    permissions |= (mode & S_IWOTH) ? quint32(QFile::WriteOther) : 0;
    permissions |= (mode & S_IXOTH) ? quint32(QFile::ExeOther) : 0;
    return permissions;
}

// An entry or folder that is gone, or is no longer what was listed.
bool isVanished(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ESTALE;
}

} // namespace

CScanner::CScanner(CTask *task, CSpace *space, IFSEventStore *store)
    : m_Task(task)
    , m_Space(space)
    , m_Store(store)
{
}

CScanner::~CScanner() = default;

QString CScanner::statusText(int status)
{
    const QMetaEnum metaEnum = QMetaEnum::fromType<Status>();
    QString name = QString::fromLatin1(metaEnum.valueToKey(status));
    if (name.isEmpty())
        name = QString::number(status);
    return QStringLiteral("CScanner::Status (%1)").arg(name);
}

bool CScanner::exitProcessing(Status status)
{
    if (status != m_Status && status != Success)
        ZQ_LOG << QStringLiteral("Status changed from %1 to %2").arg(statusText(m_Status), statusText(status)).toUtf8().constData();
    m_Status = status;
    return m_Status == Success;
}

bool CScanner::canContinue()
{
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        return false;
    }
    if (m_Task)
        return m_Task->canContinue(false, true);
    return m_Space->isScanPossible();
}

bool CScanner::hasChangedPaths()
{
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        return false;
    }
    return m_Space->hasChangedPaths();
}

bool CScanner::isFullScanRequested()
{
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        return false;
    }
    return CScanJob::isFullScanType(m_Space->getRequestedScanJob().getType());
}

bool CScanner::hasCompared(const CPath &folder) const
{
    // A scan that trusted times and sizes may have missed what a
    // comparison of contents finds.
    if (m_Status != Success || !m_CompareHashes || !m_Unreadable.isEmpty() || !m_VanishedEntries.isEmpty()
        || !m_UnlistedFolders.isEmpty())
        return false;
    const QString key = folderKeyOf(folder);
    return m_ListedFolders.contains(key) && !m_UnsettledFolders.contains(key);
}

void CScanner::resetScanState()
{
    m_Status = Success;
    m_Unreadable.clear();
    m_RefusedNames.clear();
    m_UnlistedFolders.clear();
    m_VanishedEntries.clear();
    m_ListedFolders.clear();
    m_WalkedTrees.clear();
    m_DBFolders.clear();
    m_DBTrees.clear();
    m_SeenFolders.clear();
    m_RowsMovedAway.clear();
    m_ListedIdentities.clear();
    m_StartIdentity = CPlatformDirWalker::Identity();
    m_FingerprintsRead = false;
    m_FolderMoves.clear();
    if (m_Space)
        m_Root = m_Space->getSpaceRoot();
}

CPath CScanner::absolutePath(const QString &relative) const
{
    CPath path = m_Root;
    // Names cannot hold "/": splitting a Space-relative key gives its components.
    for (const QString &name : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        path = path.childPath(name);
    return path;
}

QString CScanner::identityScope() const
{
    return QString::number(m_Space ? m_Space->getSpaceID() : 0) + QLatin1Char(':') + m_Root.toString();
}

QString CScanner::keyOf(const CFileRecord &record)
{
    return record.getPath() + record.getName();
}

// ---- scans -----------------------------------------------------------------------

bool CScanner::process(bool *changes)
{
    if (changes)
        *changes = false;
    resetScanState();
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        SCAN_EXIT(Error);
    }
    if (!m_Store || !m_Store->removeAllFSEvents())
        SCAN_EXIT(Error);

    RecordMap fsFiles, fsFolders, dbFolders, dbFiles;
    if (!getAllEntries(fsFiles, fsFolders, dbFolders, dbFiles))
        return false;
    if (!canContinue())
        SCAN_EXIT(Abort);
    if (hasChangedPaths())
        SCAN_EXIT(Rescan);

    CCompareResult dirResult;
    if (!compare(dbFolders, fsFolders, &dirResult, true))
        return false;
    if (hasChangedPaths())
        SCAN_EXIT(Rescan);
    CCompareResult fileResult;
    if (!compare(dbFiles, fsFiles, &fileResult, false))
        return false;
    return finishScan(dirResult, fileResult, changes);
}

bool CScanner::finishScan(CCompareResult &dirResult, CCompareResult &fileResult, bool *changes)
{
    if (!canContinue())
        SCAN_EXIT(Abort);
    if (changes)
        *changes = dirResult.hasChanges() || fileResult.hasChanges();
    if (!m_Space->checkSpaceRoot(false, false)) {
        ZQ_CRITICAL << "space root does not exist:" << m_Root.toString();
        SCAN_EXIT(Abort);
    }
    keepSureFolderMoves(dirResult, fileResult);
    const QStringList missingFolders = foldersFoundMissing(dirResult);
    orderMoves(dirResult, fileResult);
    // The archiver trashes a deleted folder with every row it still holds:
    // what moved out of it is moved first, or it would go to the trash and
    // arrive anew.
    CCompareResult movedOut = takeMovesOutOfDeletedFolders(dirResult, fileResult);
    CCompareResult deletedFolders;
    if (movedOut.hasChanges())
        deletedFolders.m_SinglesRight = std::exchange(dirResult.m_SinglesRight, {});
    // A file deleted or renamed away while a folder takes its name: a folder
    // made first would turn the file's row virtual in the clash of names,
    // where its deletion or move no longer finds it.
    CCompareResult freedFirst;
    CCompareResult freedForFolders = takeFileNamesTakenByFolders(dirResult, fileResult, freedFirst);
    if (!processResult(&freedFirst, false) || !processResult(&dirResult, true, &freedForFolders)
        || !processResult(&movedOut, false)
        || !processResult(&deletedFolders, true)) {
        ZQ_CRITICAL << "error processing dir compare result";
        return false;
    }
    if (!processResult(&fileResult, false)) {
        ZQ_CRITICAL << "error processing file compare result";
        return false;
    }
    if (!canContinue())
        SCAN_EXIT(Abort);
    // Only a scan whose events were stored moves what the next one pairs
    // against; a folder still settling is no part of it, and the rows at its
    // name keep what an earlier scan saw there.
    if (!m_Unsettled.isEmpty()) {
        for (auto it = m_SeenFolders.begin(); it != m_SeenFolders.end();) {
            if (m_Unsettled.contains(it.key()) || isBelowOneOf(m_Unsettled, it.key()))
                it = m_SeenFolders.erase(it);
            else
                ++it;
        }
    }
    CFolderIdentities::update(identityScope(), missingFolders, m_SeenFolders);
    SCAN_EXIT(Success);
}

namespace {

// Folder text first, then the name: the entries of a folder are next to
// each other, and a folder comes before everything below it (its folder
// text is a prefix of theirs).
bool inFolderOrder(const CFileRecord &a, const CFileRecord &b)
{
    const int byFolder = a.getPath().compare(b.getPath());
    return byFolder != 0 ? byFolder < 0 : a.getName() < b.getName();
}

} // namespace

// ---- listing ---------------------------------------------------------------------

bool CScanner::getFSEntries(const CPath &path, RecordMap &files, RecordMap &folders, bool recursive)
{
    bool present = false;
    return getFSEntries(path, files, folders, recursive, &present);
}

bool CScanner::getFSEntries(const CPath &path, RecordMap &files, RecordMap &folders, bool recursive, bool *present)
{
    if (!prepareFSListing(path, present))
        return false;
    if (!*present)
        SCAN_EXIT(Success);
    if (!scan(m_Root, path, files, folders, sFSFilter(), m_Volume, recursive)) {
        if (m_Status == Error)
            ZQ_CRITICAL << "error scanning path" << path.toString();
        return false;
    }
    SCAN_EXIT(Success);
}

bool CScanner::getSeenFolderEntries(const CPath &path, RecordMap &files, RecordMap &folders, bool recursive)
{
    bool present = false;
    if (!prepareFSListing(path, &present))
        return false;
    // Listed a moment ago and gone now: renamed or removed while the scan
    // ran. Its rows must not become deletions; the next scan sees where it went.
    if (!present) {
        ZQ_LOG << "folder changed while it was scanned, scanning again:" << path.toString();
        SCAN_EXIT(Rescan);
    }
    return getFSEntries(path, files, folders, recursive);
}

QString CScanner::folderKeyOf(const CPath &folder)
{
    QString key = folder.toString();
    if (key.endsWith(QLatin1Char('/')))
        key.chop(1);
    return key;
}

QStringList CScanner::sortedKeys(const QList<CFileRecord> &records)
{
    QStringList keys;
    keys.reserve(records.size());
    for (const CFileRecord &record : records)
        keys.append(keyOf(record));
    std::sort(keys.begin(), keys.end());
    return keys;
}

bool CScanner::isInTree(const QSet<QString> &trees, const QString &key)
{
    return trees.contains(key) || isBelowOneOf(trees, key);
}

bool CScanner::isBelowOneOf(const QSet<QString> &folders, const QString &key)
{
    if (folders.isEmpty())
        return false;
    for (int slash = key.lastIndexOf(QLatin1Char('/')); slash >= 0; slash = key.lastIndexOf(QLatin1Char('/'), slash - 1)) {
        if (folders.contains(key.left(slash)))
            return true;
        if (slash == 0)
            break;
    }
    return false;
}

bool CScanner::listSeenFolderOnce(const QString &key, RecordMap &files, RecordMap &folders, bool recursive)
{
    if (recursive ? isInTree(m_WalkedTrees, key) : m_ListedFolders.contains(key))
        return true;
    m_StartIdentity = m_ListedIdentities.value(key);
    const bool listed = getSeenFolderEntries(absolutePath(key), files, folders, recursive);
    m_StartIdentity = CPlatformDirWalker::Identity();
    return listed;
}

bool CScanner::getDBEntriesOnce(const QString &key, RecordMap &folders, RecordMap &files, bool recursive)
{
    if (isInTree(m_DBTrees, key) || (!recursive && m_DBFolders.contains(key)))
        return true;
    const CPath folder(key.isEmpty() ? QStringLiteral("/") : key);
    if (!getDBDirEntries(folder, folders, recursive) || !getDBFileEntries(folder, files, recursive))
        return false;
    (recursive ? m_DBTrees : m_DBFolders).insert(key);
    return true;
}

bool CScanner::prepareFSListing(const CPath &path, bool *present)
{
    *present = false;
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        SCAN_EXIT(Error);
    }
    if (!canContinue())
        SCAN_EXIT(Abort);
    // The volume information is read once a scan (a remount may change it):
    // its refresh reads the mount table and the device's system files, which
    // for every folder of a changed-path scan cost more than their listing.
    if (!m_Space->checkSpaceRoot(false, false, !m_Volume.isValid())) {
        ZQ_CRITICAL << "space root does not exist:" << m_Root.toString();
        SCAN_EXIT(Abort);
    }
    m_Volume = m_Space->getSpaceVolumeInfo();
    const CFileInfo info(path);
    // A reported folder that vanished lists nothing: its rows become deletions.
    if (!info.exists(Qt::CaseSensitive))
        SCAN_EXIT(Success);
    // Nor does one that became a file or a link since it was reported (or
    // since its parent was listed): it is gone as a folder all the same, and
    // the listing of its parent shows what took its name. A parent listed
    // already still showing the folder ends the scan as stale.
    if ((!info.isDir() || info.isSymLink()) && !(path == m_Root)) {
        ZQ_LOG << "folder to scan is no folder any more:" << path.toString();
        SCAN_EXIT(Success);
    }
    if (!info.isDir() || info.isSymLink()) {
        ZQ_CRITICAL << "path to scan is not a directory:" << path.toString();
        m_Space->requestScan(CScanJob(CScanJob::ST_Error), 0);
        SCAN_EXIT(Error);
    }
    *present = true;
    SCAN_EXIT(Success);
}

bool CScanner::getAllEntries(RecordMap &fsFiles, RecordMap &fsFolders, RecordMap &dbFolders, RecordMap &dbFiles)
{
    bool present = false;
    if (!prepareFSListing(m_Root, &present))
        return false;
    if (!present) {
        if (!getDBDirEntries(CPath("/"), dbFolders, true) || !getDBFileEntries(CPath("/"), dbFiles, true))
            return false;
        SCAN_EXIT(Success);
    }
    // The disk and the database are listed at the same time: neither waits
    // for the other. The lister touches nothing of the scanner but its maps,
    // the refused names, the unlisted folders, the vanished entries and the
    // listed folders until it is done; this thread decides whether it may go on.
    // With content comparison the fingerprints are read meanwhile as well.
    std::atomic<bool> stopListing { false };
    Status listing = Success;
    std::unique_ptr<CFingerprintReaders> readers;
    if (m_CompareHashes)
        readers.reset(new CFingerprintReaders(fingerprintReaderCount()));
    QThreadPool lister;
    lister.setMaxThreadCount(1);
    lister.start([&] {
        listing = listEntries(m_Root, m_Root, fsFiles, fsFolders, sFSFilter(), m_Volume, true,
                              [&stopListing] { return !stopListing.load(); }, readers.get());
        if (readers)
            readers->endOfFiles();
    });
    const bool rows = getDBDirEntries(CPath("/"), dbFolders, true) && getDBFileEntries(CPath("/"), dbFiles, true);
    if (!rows)
        stopListing = true;
    if (readers)
        readers->setRows(rows ? &dbFiles : nullptr);
    while (!lister.waitForDone(ListingPollMs)) {
        if (!stopListing.load() && !canContinue())
            stopListing = true;
    }
    if (readers) {
        if (stopListing.load() || listing != Success)
            readers->stop();
        m_FingerprintsRead = rows && listing == Success && !stopListing.load();
        while (!readers->waitForDone(ListingPollMs)) {
            if (!canContinue()) {
                readers->stop();
                m_FingerprintsRead = false;
            }
        }
    }
    if (!rows)
        return false;
    if (listing == Error) {
        ZQ_CRITICAL << "error scanning path" << m_Root.toString();
        SCAN_EXIT(Error);
    }
    if (listing == Rescan)
        SCAN_EXIT(Rescan);
    if (listing != Success || stopListing.load())
        SCAN_EXIT(Abort);
    SCAN_EXIT(Success);
}

bool CScanner::acceptListedName(const QString &key, const QByteArray &name)
{
    // Below a refused folder every entry is refused with it, without a line of its own.
    const int slash = key.lastIndexOf(QLatin1Char('/'));
    if (slash > 0 && m_RefusedNames.contains(key.left(slash))) {
        m_RefusedNames.insert(key);
        return false;
    }
    const QStringRef text = key.midRef(slash + 1);
    bool refused = text.contains(QLatin1Char('\\'));
    // A name that is not valid in the file-name encoding comes back with
    // replacement characters and cannot be named again.
    if (!refused && text.contains(QChar::ReplacementCharacter))
        refused = QFile::encodeName(text.toString()) != name;
    if (!refused)
        return true;
    m_RefusedNames.insert(key);
    ZQ_WARNING << "name cannot be stored, entry left out:" << key;
    return false;
}

void CScanner::noteUnlistedFolder(const QString &key, int error)
{
    if (m_UnlistedFolders.contains(key))
        return;
    m_UnlistedFolders.insert(key);
    ZQ_WARNING << "cannot list the folder, its entries are left out of this scan:"
               << absolutePath(key).toString() << CPlatformError::text(error);
}

void CScanner::dropBelowUnlistedFolders(RecordMap &map, bool rows) const
{
    // The row of a folder seen elsewhere now is no part of what settles at its name.
    const QSet<QString> unsettled = rows && !m_RowsMovedAway.isEmpty() ? m_Unsettled - m_RowsMovedAway : m_Unsettled;
    for (const QString &key : m_VanishedEntries)
        map.remove(key);
    for (const QString &key : unsettled)
        map.remove(key);
    if (m_UnlistedFolders.isEmpty() && unsettled.isEmpty())
        return;
    for (auto it = map.begin(); it != map.end();) {
        if (isBelowOneOf(m_UnlistedFolders, it.key()) || isBelowOneOf(unsettled, it.key()))
            it = map.erase(it);
        else
            ++it;
    }
}

bool CScanner::scan(const CPath &basePath, const CPath &scanPath, RecordMap &files, RecordMap &folders,
                    CFSFilter *filter, const CFSVolumeInfo &volume, bool recursive)
{
    const CPlatformDirWalker::Identity start = std::exchange(m_StartIdentity, CPlatformDirWalker::Identity());
    const Status status = listEntries(basePath, scanPath, files, folders, filter, volume, recursive,
                                      [this] { return canContinue(); }, nullptr, start);
    SCAN_EXIT(status);
}

CScanner::Status CScanner::listEntries(const CPath &basePath, const CPath &scanPath, RecordMap &files,
                                       RecordMap &folders, CFSFilter *filter, const CFSVolumeInfo &volume,
                                       bool recursive, const std::function<bool()> &mayContinue,
                                       CFingerprintReaders *readers, const CPlatformDirWalker::Identity &start)
{
    if (!scanPath.isSubPath(basePath, Qt::CaseSensitive) && scanPath != basePath) {
        zqPrintAssert("basePath.isSuperPath(scanPath, Qt::CaseSensitive)", __FILE__, __LINE__);
        return Error;
    }
    const QString baseText = basePath.toString();
    const int baseLength = baseText.endsWith(QLatin1Char('/')) ? baseText.size() - 1 : baseText.size();
    // Keys are Space-relative: the scanned folder's own ("" for the root), then "/" and the walk's path.
    const QString folderKey = scanPath.toString().mid(baseLength);
    // A whole tree is walked ahead on a thread of its own.
    CWalkAhead walk(scanPath.toString(), recursive, recursive, start);
    m_ListedFolders.insert(folderKey);
    if (recursive)
        m_WalkedTrees.insert(folderKey);
    const QByteArray startText = QFile::encodeName(scanPath.toString());
    const auto absoluteText = [&startText](const QByteArray &relative) {
        return QFile::decodeName(relative.isEmpty() ? startText : startText + '/' + relative);
    };
    QString folderPath;
    // The files of a batch go to the fingerprint readers together.
    QVector<QPair<QString, CFileRecord>> toRead;
    CWalkAhead::Batch batch;
    while (walk.next(batch)) {
        for (const CWalkAhead::Item &item : qAsConst(batch.items)) {
            if (!mayContinue())
                return Abort;
            const QByteArray relative = batch.relativePath(item);
            const QString key =
                relative.isEmpty() ? folderKey : folderKey + QLatin1Char('/') + QFile::decodeName(relative);
            if (item.folderFailed) {
                // A folder that went away (or is another one now) since it was
                // listed was renamed or replaced while the scan ran: what this
                // listing holds is stale, and its rows must not become
                // deletions. One that cannot be read is no empty folder either:
                // what lies below it stays out of this scan on both sides.
                if (isVanished(item.error)) {
                    ZQ_LOG << "folder changed while it was scanned, scanning again:" << absoluteText(relative);
                    return Rescan;
                }
                noteUnlistedFolder(key, item.error);
                continue;
            }
            if (filter && filter->isFilteredText(key))
                continue;
            if (!acceptListedName(key, batch.name(item)))
                continue;
            if (item.error != 0) {
                // Gone since its folder was read: renamed or removed while the
                // scan ran. It stays out of this scan on both sides (its row is
                // no deletion); the change that took it away asks for the next.
                if (isVanished(item.error)) {
                    if (item.isFolder) {
                        ZQ_LOG << "folder changed while it was scanned, scanning again:" << absoluteText(relative);
                        return Rescan;
                    }
                    m_VanishedEntries.insert(key);
                    m_UnlistedFolders.insert(key); // in case it was a folder the listing could not tell
                    continue;
                }
                // A folder whose names can be read but not its entries.
                if (item.error == EACCES) {
                    noteUnlistedFolder(key.left(key.lastIndexOf(QLatin1Char('/'))), EACCES);
                    continue;
                }
                ZQ_CRITICAL << "cannot read the status of" << absoluteText(relative) << CPlatformError::text(item.error);
                return Error;
            }
            const CPlatformFileSystem::EntryState &state = item.state;
            // The walk gives files and folders only: anything else now was put in their place meanwhile.
            if (state.kind != CPlatformFileSystem::KindFile && state.kind != CPlatformFileSystem::KindFolder) {
                ZQ_LOG << "entry replaced while it was scanned, scanning again:" << absoluteText(relative);
                return Rescan;
            }
            const bool isFolder = state.kind == CPlatformFileSystem::KindFolder;
            // The entries of a folder share the text of its path.
            const int nameStart = key.lastIndexOf(QLatin1Char('/')) + 1;
            if (QStringView(key).left(nameStart) != QStringView(folderPath))
                folderPath = key.left(nameStart);
            CFileRecord record = CFileRecord::fromListedEntry(
                basePath, folderPath, key.mid(nameStart), isFolder, state.createdMs, state.modifiedMs, state.size,
                storedAttributesFromDisk(state.attributes), permissionsFromMode(state.mode), volume);
            if (isFolder && !recursive)
                m_ListedIdentities.insert(key, { state.device, state.inode });
            if (isFolder) {
                record.setIdentity(state.device, state.inode);
                // A generation costs a few system calls: only a folder that
                // pairs by its identity alone needs one.
                if (record.hasCreateTime())
                    m_SeenFolders.insert(key, { state.device, state.inode, QByteArray(), true });
                else
                    m_SeenFolders.insert(key, { state.device, state.inode,
                                                CPlatformEntryIdentity::generationOf(absoluteText(relative),
                                                                                     state.device, state.inode) });
            }
            // The walk of a tree reads every folder it meets (one it cannot
            // read comes back as failed).
            if (isFolder && recursive)
                m_ListedFolders.insert(key);
            (isFolder ? folders : files).insert(key, record);
            if (readers && !isFolder)
                toRead.append({ key, record });
        }
        if (readers)
            readers->add(toRead);
    }
    return mayContinue() ? Success : Abort;
}

bool CScanner::getDBDirEntries(const CPath &folder, RecordMap &folders, bool recursive)
{
    return getDBEntries(folder, folders, recursive, true);
}

bool CScanner::getDBFileEntries(const CPath &folder, RecordMap &files, bool recursive)
{
    return getDBEntries(folder, files, recursive, false);
}

bool CScanner::getDBEntries(const CPath &folder, RecordMap &map, bool recursive, bool isDir)
{
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        SCAN_EXIT(Error);
    }
    if (!canContinue())
        SCAN_EXIT(Abort);
    CDBAPI api;
    const quint32 spaceID = m_Space->getSpaceID();
    const QString folderText = folder.toString();
    // The rows are read as the database gives them, under its lock: nothing
    // but building the records runs until they end.
    CDBRowStream rows;
    const bool listed = isDir ? api.streamFoldersForScan(rows, spaceID, folderText, recursive)
                              : api.streamFilesForScan(rows, spaceID, folderText, recursive);
    // A listing that did not run is no empty listing: it would turn every
    // entry on disk into a creation.
    if (!listed) {
        ZQ_CRITICAL << "cannot list the database entries of" << folderText;
        SCAN_EXIT(Error);
    }
    static const CFSVolumeInfo noVolume;
    // Rows come in path order: the rows of a folder share the text of its path.
    QString path;
    while (rows.next()) {
        CFileRecord record;
        if (isDir) {
            path = rows.getString(CDBAPI::SDC_Path, path);
            record = CFileRecord::fromDatabase(
                true, path, rows.getString(CDBAPI::SDC_Name),
                rows.getLongLong(CDBAPI::SDC_FSID), 0, rows.getUInt(CDBAPI::SDC_Attributes),
                rows.getUInt(CDBAPI::SDC_Permissions), QByteArray(), noVolume, rows.getDouble(CDBAPI::SDC_CreateTime),
                0.0);
        } else {
            path = rows.getString(CDBAPI::SFC_Path, path);
            record = CFileRecord::fromDatabase(
                false, path, rows.getString(CDBAPI::SFC_Name),
                rows.getLongLong(CDBAPI::SFC_FSID), rows.getLongLong(CDBAPI::SFC_Size),
                rows.getUInt(CDBAPI::SFC_Attributes), rows.getUInt(CDBAPI::SFC_Permissions),
                rows.getByteArray(CDBAPI::SFC_Fingerprint), noVolume, rows.getDouble(CDBAPI::SFC_FileCreateTime),
                rows.getDouble(CDBAPI::SFC_VersionCreateTime));
        }
        map.insert(keyOf(record), record);
    }
    if (rows.lastError().isValid()) {
        ZQ_CRITICAL << "cannot read the database entries of" << folderText;
        SCAN_EXIT(Error);
    }
    if (!canContinue())
        SCAN_EXIT(Abort);
    SCAN_EXIT(Success);
}

// ---- events ----------------------------------------------------------------------

bool CScanner::processResult(CCompareResult *result, bool isDir, CCompareResult *filesFirst)
{
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        SCAN_EXIT(Error);
    }
    if (isLogEnabled(QtDebugMsg)) {
        ZQ_LOG << QStringLiteral("Comparison Result (%1):\n%2 [Left] <-> [Right] %3")
                      .arg(isDir ? QStringLiteral("Dirs") : QStringLiteral("Files"),
                           QStringLiteral("%1 (FS)").arg(m_Root.toString()),
                           QStringLiteral("%2 (DB)").arg(m_Space->getName()))
                      .append(result->toString())
                      .toUtf8()
                      .constData();
    }
    if (!result->hasChanges()) {
        result->clear();
        SCAN_EXIT(Success);
    }
    // A large group is made and stored a batch at a time, the size at which
    // the store commits anyway: the events of a whole new tree never sit in
    // memory at once.
    const auto storeInBatches = [this](int type, auto &entries) {
        QList<CEvent> events;
        for (int first = 0; first < entries.size(); first += EventsPerStore) {
            if (!generateEvents(type, entries.mid(first, EventsPerStore), &events) || !storeGroup(events))
                return false;
            events.clear();
        }
        entries.clear();
        return true;
    };
    // Created, changed and deleted entries are stored folder by folder
    // rather than in the order of the listing's hash: the archiver then
    // meets a folder's rows and names once for all its entries. Moves keep
    // the order orderMoves gave them.
    const auto storeRecords = [&](int type, QList<CFileRecord> &records) {
        std::sort(records.begin(), records.end(), inFolderOrder);
        return storeInBatches(type, records);
    };
    const auto storePairs = [&](int type, QList<CFileRecordPair> &pairs) {
        if (type != CEvent::ET_FS_FileMoved)
            std::sort(pairs.begin(), pairs.end(),
                      [](const CFileRecordPair &a, const CFileRecordPair &b) { return inFolderOrder(a.left, b.left); });
        return storeInBatches(type, pairs);
    };
    // A file that took the name of a deleted or moved one in another letter
    // case would clash with that one's row, which turns virtual: it is never
    // trashed (the other members would keep it), or its move never finds it.
    // Those names are freed first.
    CCompareResult freed;
    if (!isDir)
        takeNamesFreedForOthers(*result, freed);
    else if (filesFirst)
        freed = std::exchange(*filesFirst, {});
    // Folders move first: a folder made in a moved one would otherwise have
    // rows made for the moved one's new place, and its move would find them.
    if ((isDir && !storePairs(CEvent::ET_FS_FileMoved, result->m_Moves))
        || !storeRecords(CEvent::ET_FS_FileDeleted, freed.m_SinglesRight)
        || !storePairs(CEvent::ET_FS_FileMoved, freed.m_Moves)
        || !storeRecords(CEvent::ET_FS_FileCreated, result->m_SinglesLeft)
        || !storePairs(CEvent::ET_FS_FileModified, result->m_Diffs)
        || !storePairs(CEvent::ET_FS_FileMoved, result->m_Moves)
        || !storePairs(CEvent::ET_FS_FileMoved, result->m_MoveDiffs)
        || !storeRecords(CEvent::ET_FS_FileDeleted, result->m_SinglesRight))
        return false;
    result->clear();
    SCAN_EXIT(Success);
}

bool CScanner::storeGroup(QList<CEvent> &events)
{
    if (!m_Store || !m_Store->insertFSEvents(events))
        SCAN_EXIT(Error);
    return true;
}

namespace {

CEvent newFSEvent(int type, quint32 spaceID, bool isDirectory)
{
    CEvent event(static_cast<CEvent::EventType>(type));
    event.header.setCreator(spaceID);
    event.setUInt(CEvent::AK_EventOrigin, CEvent::EO_Internal);
    event.setBool(CEvent::AK_FS_IsDirectory, isDirectory);
    return event;
}

void setContent(CEvent &event, const CFileRecord &record)
{
    event.setDateTime(CEvent::AK_FS_FileCreateTime, record.getCreateTime());
    event.setDateTime(CEvent::AK_FS_FileModifyTime, record.getModifyTime());
    event.setUInt64(CEvent::AK_FS_FileSize, quint64(qMax<qint64>(0, record.getSize())));
}

} // namespace

bool CScanner::generateEvents(int eventType, const QList<CFileRecord> &records, QList<CEvent> *events)
{
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        SCAN_EXIT(Error);
    }
    const quint32 spaceID = m_Space->getSpaceID();
    for (const CFileRecord &record : records) {
        if (!canContinue())
            SCAN_EXIT(Abort);
        CEvent event = newFSEvent(eventType, spaceID, record.isDirectory());
        // The moves of folders are archived first and take the rows below
        // them along: an entry deleted in a moved folder is deleted where its
        // row then is.
        event.setString(CEvent::AK_FS_FilePath, eventType == CEvent::ET_FS_FileDeleted
                                                    ? folderAfterMoves(record.getPath())
                                                    : record.getPath());
        event.setString(CEvent::AK_FS_FileName, record.getName());
        event.setUInt64(CEvent::AK_FS_FSID, quint64(record.getFSID()));
        if (eventType == CEvent::ET_FS_FileCreated)
            setContent(event, record);
        events->append(event);
    }
    SCAN_EXIT(Success);
}

bool CScanner::generateEvents(int eventType, const QList<CFileRecordPair> &pairs, QList<CEvent> *events)
{
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        SCAN_EXIT(Error);
    }
    const quint32 spaceID = m_Space->getSpaceID();
    const bool moved = eventType == CEvent::ET_FS_FileMoved;
    for (const CFileRecordPair &pair : pairs) {
        if (!canContinue())
            SCAN_EXIT(Abort);
        CEvent event = newFSEvent(eventType, spaceID, pair.left.isDirectory());
        const CFileRecord &old = moved ? pair.right : pair.left;
        // Folders move parent first, and all before the files; each takes the
        // rows below it along: a move starts where its row then is.
        event.setString(CEvent::AK_FS_FilePath, moved ? folderAfterMoves(old.getPath()) : old.getPath());
        event.setString(CEvent::AK_FS_FileName, old.getName());
        if (moved) {
            event.setString(CEvent::AK_FS_FileNewPath, pair.left.getPath());
            event.setString(CEvent::AK_FS_FileNewName, pair.left.getName());
        }
        event.setUInt64(CEvent::AK_FS_FSID, quint64(pair.right.getFSID()));
        event.setUInt64(CEvent::AK_FS_NewFSID, quint64(pair.left.getFSID()));
        setContent(event, pair.left);
        events->append(event);
    }
    SCAN_EXIT(Success);
}
