#include "sync/CScanner.h"

#include <QFile>
#include <QMetaEnum>
#include <QThread>
#include <QThreadPool>
#include <QVector>
#include <algorithm>
#include <atomic>
#include <functional>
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
#include "sync/CFolderIdentities.h"
#include "sync/FileAttributes.h"
#include "sync/IFSEventStore.h"
#include "system/platform/CPlatformDirWalker.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformFileSystem.h"
#include "threading/logging/CContext.h"
#include "threading/logging/CLogStream.h"

// Every step ends here, with a context label naming the place of the exit.
#define SCAN_EXIT(status)               \
    do {                                \
        ZQ_CONTEXT();                   \
        return exitProcessing(status);  \
    } while (false)

namespace {

// Content comparison reads this many files at a time at most; more only
// make a disk seek between them.
constexpr int MaxFingerprintReaders = 4;
// The scanning thread asks whether it may go on after this many files.
constexpr int FingerprintsPerCheck = 32;
// How often the scanning thread asks whether it may go on while the disk
// listing runs beside it.
constexpr int ListingPollMs = 20;
// The store commits its events in transactions of this many.
constexpr int EventsPerStore = 1000;

qint64 createTimeKey(const CFileRecord &record)
{
    return record.getCreateTime().toMSecsSinceEpoch();
}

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

bool byNameThenFolder(const CFileRecord &a, const CFileRecord &b)
{
    const QString nameA = a.getName();
    const QString nameB = b.getName();
    if (nameA != nameB)
        return nameA < nameB;
    return a.getPath() < b.getPath();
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

void CScanner::resetScanState()
{
    m_Status = Success;
    m_Unreadable.clear();
    m_RefusedNames.clear();
    m_UnlistedFolders.clear();
    m_VanishedEntries.clear();
    m_SeenFolders.clear();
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

bool CScanner::process(const QList<CPath> &paths, bool *changes)
{
    if (changes)
        *changes = false;
    resetScanState();
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        SCAN_EXIT(Error);
    }
    if (paths.isEmpty())
        SCAN_EXIT(Success);
    if (!m_Store)
        SCAN_EXIT(Error);

    RecordMap fsFiles, fsFolders, dbFolders, dbFiles;
    for (const CPath &path : paths) {
        const QString relative = path.toString();
        if (!getFSEntries(absolutePath(relative), fsFiles, fsFolders, false)
            || !getDBDirEntries(path, dbFolders, false) || !getDBFileEntries(path, dbFiles, false))
            return false;
    }
    // One level deeper: what the folders of the reported paths hold.
    const RecordMap dbFoldersFound = dbFolders;
    for (auto it = dbFoldersFound.cbegin(); it != dbFoldersFound.cend(); ++it) {
        if (!getDBDirEntries(CPath(it.key()), dbFolders, false) || !getDBFileEntries(CPath(it.key()), dbFiles, false))
            return false;
    }
    const RecordMap fsFoldersFound = fsFolders;
    for (auto it = fsFoldersFound.cbegin(); it != fsFoldersFound.cend(); ++it) {
        if (!getSeenFolderEntries(absolutePath(it.key()), fsFiles, fsFolders, false))
            return false;
    }
    if (!canContinue())
        SCAN_EXIT(Abort);
    if (isFullScanRequested() || hasChangedPaths())
        SCAN_EXIT(Rescan);

    // Moved folders take their subtrees along; follow them pass by pass
    // until a pass finds no further moved folder.
    CCompareResult dirResult;
    int previousMoved = 0;
    for (;;) {
        RecordMap dbCopy = dbFolders;
        RecordMap fsCopy = fsFolders;
        if (!compare(dbCopy, fsCopy, &dirResult, true))
            return false;
        const int moved = dirResult.movedCount();
        if (moved == 0 || moved == previousMoved)
            break;
        previousMoved = moved;
        for (const QList<CFileRecordPair> *pairs : { &dirResult.m_Moves, &dirResult.m_MoveDiffs }) {
            for (const CFileRecordPair &pair : *pairs) {
                const QString oldFolder = keyOf(pair.right);
                if (!getSeenFolderEntries(absolutePath(keyOf(pair.left)), fsFiles, fsFolders, true)
                    || !getDBDirEntries(CPath(oldFolder), dbFolders, true)
                    || !getDBFileEntries(CPath(oldFolder), dbFiles, true))
                    return false;
            }
        }
    }
    const bool foldersMovedOrDeleted = dirResult.movedCount() > 0 || !dirResult.m_SinglesRight.isEmpty();
    if (!dirResult.m_SinglesLeft.isEmpty() || !dirResult.m_SinglesRight.isEmpty()) {
        for (const CFileRecord &created : dirResult.m_SinglesLeft) {
            if (!getSeenFolderEntries(absolutePath(keyOf(created)), fsFiles, fsFolders, true))
                return false;
        }
        for (const CFileRecord &deleted : dirResult.m_SinglesRight) {
            if (!getDBDirEntries(CPath(keyOf(deleted)), dbFolders, true)
                || !getDBFileEntries(CPath(keyOf(deleted)), dbFiles, true))
                return false;
        }
    }
    if (!compare(dbFolders, fsFolders, &dirResult, true))
        return false;
    if (isFullScanRequested())
        SCAN_EXIT(Rescan);
    if (foldersMovedOrDeleted && hasChangedPaths())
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
    if (!processResult(&dirResult, true)) {
        ZQ_CRITICAL << "error processing dir compare result";
        return false;
    }
    if (!processResult(&fileResult, false)) {
        ZQ_CRITICAL << "error processing file compare result";
        return false;
    }
    if (!canContinue())
        SCAN_EXIT(Abort);
    // Only a scan whose events were stored moves what the next one pairs against.
    CFolderIdentities::merge(identityScope(), m_SeenFolders);
    SCAN_EXIT(Success);
}

// ---- listing ---------------------------------------------------------------------

bool CScanner::getFSEntries(const CPath &path, RecordMap &files, RecordMap &folders, bool recursive)
{
    bool present = false;
    if (!prepareFSListing(path, &present))
        return false;
    if (!present)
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

bool CScanner::prepareFSListing(const CPath &path, bool *present)
{
    *present = false;
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        SCAN_EXIT(Error);
    }
    if (!canContinue())
        SCAN_EXIT(Abort);
    if (!m_Space->checkSpaceRoot(false, false)) {
        ZQ_CRITICAL << "space root does not exist:" << m_Root.toString();
        SCAN_EXIT(Abort);
    }
    // The check refreshed the volume information (a remount may change it).
    m_Volume = m_Space->getSpaceVolumeInfo();
    const CFileInfo info(path);
    // A reported folder that vanished lists nothing: its rows become deletions.
    if (!info.exists(Qt::CaseSensitive))
        SCAN_EXIT(Success);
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
    // the refused names, the unlisted folders and the vanished entries until it is done; this
    // thread decides whether it may go on.
    std::atomic<bool> stopListing { false };
    Status listing = Success;
    QThreadPool lister;
    lister.setMaxThreadCount(1);
    lister.start([&] {
        listing = listEntries(m_Root, m_Root, fsFiles, fsFolders, sFSFilter(), m_Volume, true,
                              [&stopListing] { return !stopListing.load(); });
    });
    const bool rows = getDBDirEntries(CPath("/"), dbFolders, true) && getDBFileEntries(CPath("/"), dbFiles, true);
    if (!rows)
        stopListing = true;
    while (!lister.waitForDone(ListingPollMs)) {
        if (!stopListing.load() && !canContinue())
            stopListing = true;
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

bool CScanner::isBelowUnlistedFolder(const QString &key) const
{
    for (int slash = key.lastIndexOf(QLatin1Char('/')); slash >= 0; slash = key.lastIndexOf(QLatin1Char('/'), slash - 1)) {
        if (m_UnlistedFolders.contains(key.left(slash)))
            return true;
        if (slash == 0)
            break;
    }
    return false;
}

void CScanner::dropBelowUnlistedFolders(RecordMap &map) const
{
    for (const QString &key : m_VanishedEntries)
        map.remove(key);
    if (m_UnlistedFolders.isEmpty())
        return;
    for (auto it = map.begin(); it != map.end();) {
        if (isBelowUnlistedFolder(it.key()))
            it = map.erase(it);
        else
            ++it;
    }
}

bool CScanner::scan(const CPath &basePath, const CPath &scanPath, RecordMap &files, RecordMap &folders,
                    CFSFilter *filter, const CFSVolumeInfo &volume, bool recursive)
{
    const Status status = listEntries(basePath, scanPath, files, folders, filter, volume, recursive,
                                      [this] { return canContinue(); });
    SCAN_EXIT(status);
}

CScanner::Status CScanner::listEntries(const CPath &basePath, const CPath &scanPath, RecordMap &files,
                                       RecordMap &folders, CFSFilter *filter, const CFSVolumeInfo &volume,
                                       bool recursive, const std::function<bool()> &mayContinue)
{
    if (!scanPath.isSubPath(basePath, Qt::CaseSensitive) && scanPath != basePath) {
        zqPrintAssert("basePath.isSuperPath(scanPath, Qt::CaseSensitive)", __FILE__, __LINE__);
        return Error;
    }
    const QString baseText = basePath.toString();
    const int baseLength = baseText.endsWith(QLatin1Char('/')) ? baseText.size() - 1 : baseText.size();
    // Keys are Space-relative: the scanned folder's own ("" for the root), then "/" and the walk's path.
    const QString folderKey = scanPath.toString().mid(baseLength);
    CPlatformDirWalker walker(scanPath.toString(), recursive);
    for (;;) {
        if (!mayContinue())
            return Abort;
        const CPlatformDirWalker::Step step = walker.next();
        if (step == CPlatformDirWalker::End)
            break;
        const QByteArray &relative = walker.relativePath();
        const QString key = relative.isEmpty() ? folderKey : folderKey + QLatin1Char('/') + QFile::decodeName(relative);
        if (step == CPlatformDirWalker::FolderFailed) {
            // A folder that went away (or is another one now) since it was
            // listed was renamed or replaced while the scan ran: what this
            // listing holds is stale, and its rows must not become
            // deletions. One that cannot be read is no empty folder either:
            // what lies below it stays out of this scan on both sides.
            const int error = walker.error();
            if (isVanished(error)) {
                ZQ_LOG << "folder changed while it was scanned, scanning again:" << QFile::decodeName(walker.absolutePath());
                return Rescan;
            }
            noteUnlistedFolder(key, error);
            continue;
        }
        if (filter && filter->isFilteredText(key))
            continue;
        if (!acceptListedName(key, walker.name()))
            continue;
        CPlatformFileSystem::EntryState state;
        if (!walker.status(&state)) {
            // Gone since its folder was read: renamed or removed while the
            // scan ran. It stays out of this scan on both sides (its row is
            // no deletion); the change that took it away asks for the next.
            if (isVanished(CPlatformError::last())) {
                if (walker.isFolder()) {
                    ZQ_LOG << "folder changed while it was scanned, scanning again:" << QFile::decodeName(walker.absolutePath());
                    return Rescan;
                }
                m_VanishedEntries.insert(key);
                m_UnlistedFolders.insert(key); // in case it was a folder the listing could not tell
                continue;
            }
            // A folder whose names can be read but not its entries.
            if (CPlatformError::last() == EACCES) {
                noteUnlistedFolder(key.left(key.lastIndexOf(QLatin1Char('/'))), EACCES);
                continue;
            }
            ZQ_CRITICAL << "cannot read the status of" << QFile::decodeName(walker.absolutePath())
                        << CPlatformError::text(CPlatformError::last());
            return Error;
        }
        // The walk gives files and folders only: anything else now was put in their place meanwhile.
        if (state.kind != CPlatformFileSystem::KindFile && state.kind != CPlatformFileSystem::KindFolder) {
            ZQ_LOG << "entry replaced while it was scanned, scanning again:" << QFile::decodeName(walker.absolutePath());
            return Rescan;
        }
        const bool isFolder = state.kind == CPlatformFileSystem::KindFolder;
        CFileRecord record = CFileRecord::fromListedEntry(
            basePath, key, isFolder, state.createdMs, state.modifiedMs, state.size,
            storedAttributesFromDisk(state.attributes), permissionsFromMode(state.mode), volume);
        if (isFolder && !record.hasCreateTime()) {
            record.setIdentity(state.device, state.inode);
            m_SeenFolders.insert(key, { state.device, state.inode });
        }
        (isFolder ? folders : files).insert(key, record);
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
    CDBQuery query = isDir ? api.getFoldersForScan(spaceID, folderText, recursive)
                           : api.getFilesForScan(spaceID, folderText, recursive);
    // A listing that did not run is no empty listing: it would turn every
    // entry on disk into a creation.
    if (!query.isActive()) {
        ZQ_CRITICAL << "cannot list the database entries of" << folderText;
        SCAN_EXIT(Error);
    }
    static const CFSVolumeInfo noVolume;
    while (query.next()) {
        if (!canContinue())
            SCAN_EXIT(Abort);
        const QString path = query.getString(QStringLiteral("Path"));
        const QString name = query.getString(QStringLiteral("Name"));
        CFileRecord record;
        if (isDir) {
            record = CFileRecord::fromDatabase(true, path, name, query.getLongLong(QStringLiteral("FSID")), 0,
                                               query.getUInt(QStringLiteral("Attributes")),
                                               query.getUInt(QStringLiteral("Permissions")), QByteArray(), noVolume,
                                               query.getDouble(QStringLiteral("CreateTime")), 0.0);
        } else {
            record = CFileRecord::fromDatabase(
                false, path, name, query.getLongLong(QStringLiteral("FSID")), query.getLongLong(QStringLiteral("Size")),
                query.getUInt(QStringLiteral("Attributes")), query.getUInt(QStringLiteral("Permissions")),
                query.getByteArray(QStringLiteral("Fingerprint")), noVolume,
                query.getDouble(QStringLiteral("FileCreateTime")), query.getDouble(QStringLiteral("VersionCreateTime")));
        }
        map.insert(path + name, record);
    }
    if (query.lastError().isValid()) {
        ZQ_CRITICAL << "cannot read the database entries of" << folderText;
        SCAN_EXIT(Error);
    }
    SCAN_EXIT(Success);
}

// ---- comparison ------------------------------------------------------------------

bool CScanner::compare(RecordMap &dbMap, RecordMap &fsMap, CCompareResult *result, bool isDir)
{
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        SCAN_EXIT(Error);
    }
    if (!canContinue())
        SCAN_EXIT(Abort);
    m_ExcludedLeft = 0;
    m_ExcludedRight = 0;
    dropBelowUnlistedFolders(fsMap);
    dropBelowUnlistedFolders(dbMap);
    const qint64 fsTotal = fsMap.size();
    const qint64 dbTotal = dbMap.size();
    CCompareResult cmpRes;
    if (!isDir && m_CompareHashes && !readMatchedFingerprints(dbMap, fsMap))
        SCAN_EXIT(Abort);
    if (!diffNameMatches(dbMap, fsMap, cmpRes, isDir))
        return false;
    if (!isDir && !diffSingles(cmpRes, true, true))
        return false;
    if (!diffSingles(cmpRes, false, false))
        return false;
    // Entries whose content could not be read are out of this scan on both sides.
    const qint64 fsCount = fsTotal - m_ExcludedLeft;
    const qint64 dbCount = dbTotal - m_ExcludedRight;
    if (cmpRes.totalCount() != fsCount + dbCount) {
        ZQ_ASSERT((cmpRes.totalCount() == (fsCount + dbCount)));
        SCAN_EXIT(Error);
    }
    if (cmpRes.totalLeftCount() != fsCount) {
        ZQ_ASSERT((cmpRes.totalLeftCount() == fsCount));
        SCAN_EXIT(Error);
    }
    if (cmpRes.totalRightCount() != dbCount) {
        ZQ_ASSERT((cmpRes.totalRightCount() == dbCount));
        SCAN_EXIT(Error);
    }
    *result = cmpRes;
    SCAN_EXIT(Success);
}

bool CScanner::readMatchedFingerprints(const RecordMap &dbMap, const RecordMap &fsMap)
{
    // The files whose content the comparison will read: same path, and
    // times, attributes and size agree.
    QVector<CFileRecord> wanted;
    for (auto it = fsMap.cbegin(); it != fsMap.cend(); ++it) {
        const auto match = dbMap.constFind(it.key());
        bool ok = true;
        if (match != dbMap.cend() && CFileRecord::isSame(it.value(), match.value(), false, &ok) && ok)
            wanted.append(it.value());
    }
    // Each record caches its own fingerprint, so the readers share nothing
    // but the index of the next file.
    QVector<char> failed(wanted.size(), 0);
    std::atomic<int> next { 0 };
    std::atomic<bool> stop { false };
    const auto readNext = [&wanted, &failed, &next, &stop]() {
        const int i = next++;
        if (i >= wanted.size() || stop.load())
            return false;
        bool ok = true;
        wanted.at(i).getFingerprint(&ok);
        failed[i] = ok ? 0 : 1;
        return true;
    };
    const int helpers = qMin(qBound(1, QThread::idealThreadCount(), MaxFingerprintReaders), wanted.size()) - 1;
    QThreadPool readers;
    readers.setMaxThreadCount(qMax(1, helpers));
    for (int i = 0; i < helpers; ++i)
        readers.start([&readNext] {
            while (readNext()) {
            }
        });
    bool proceed = true;
    for (int done = 0; readNext(); ++done) {
        if (done % FingerprintsPerCheck == 0 && !canContinue()) {
            stop = true;
            proceed = false;
        }
    }
    readers.waitForDone();
    for (int i = 0; i < failed.size(); ++i) {
        if (failed.at(i))
            excludeUnreadable(wanted.at(i));
    }
    return proceed;
}

void CScanner::excludeUnreadable(const CFileRecord &record)
{
    const QString key = keyOf(record);
    if (!m_Unreadable.contains(key)) {
        m_Unreadable.insert(key);
        ZQ_WARNING << "cannot read the content, entry left out of this scan:" << absolutePath(key).toString();
    }
}

bool CScanner::readFingerprint(const CFileRecord &fs, QByteArray &fingerprint)
{
    bool ok = true;
    fingerprint = fs.getFingerprint(&ok);
    if (ok)
        return true;
    excludeUnreadable(fs);
    return false;
}

CScanner::Sameness CScanner::sameEntry(const CFileRecord &fs, const CFileRecord &db, bool compareContent)
{
    bool ok = true;
    // Times, attributes and size first: content is read only when they agree.
    const bool same = CFileRecord::isSame(fs, db, false, &ok);
    if (!ok)
        return Sameness::Failed;
    if (!same)
        return Sameness::Different;
    if (fs.isDirectory() || !compareContent)
        return Sameness::Equal;
    if (!m_Unreadable.isEmpty() && m_Unreadable.contains(keyOf(fs)))
        return Sameness::Unreadable;
    QByteArray left;
    if (!readFingerprint(fs, left))
        return Sameness::Unreadable;
    const QByteArray right = db.getFingerprint();
    // A file that vanished since it was listed, or a row without a fingerprint, cannot be equal.
    if (left.isEmpty() || right.isEmpty())
        return Sameness::Different;
    return left == right ? Sameness::Equal : Sameness::Different;
}

bool CScanner::diffNameMatches(RecordMap &dbMap, RecordMap &fsMap, CCompareResult &result, bool isDir)
{
    Q_UNUSED(isDir);
    if (fsMap.isEmpty() || dbMap.isEmpty()) {
        for (auto it = fsMap.cbegin(); it != fsMap.cend(); ++it)
            result.m_SinglesLeft.append(it.value());
        for (auto it = dbMap.cbegin(); it != dbMap.cend(); ++it)
            result.m_SinglesRight.append(it.value());
        fsMap.clear();
        dbMap.clear();
        SCAN_EXIT(Success);
    }
    const bool walkDisk = fsMap.size() <= dbMap.size();
    RecordMap &lcmp = walkDisk ? fsMap : dbMap;
    RecordMap &other = walkDisk ? dbMap : fsMap;
    for (auto it = lcmp.begin(); it != lcmp.end(); it = lcmp.erase(it)) {
        if (!canContinue())
            SCAN_EXIT(Abort);
        auto match = other.find(it.key());
        if (match == other.end()) {
            (walkDisk ? result.m_SinglesLeft : result.m_SinglesRight).append(it.value());
            continue;
        }
        const CFileRecord fs = walkDisk ? it.value() : match.value();
        const CFileRecord db = walkDisk ? match.value() : it.value();
        other.erase(match);
        switch (sameEntry(fs, db, m_CompareHashes)) {
        case Sameness::Equal:
            ++result.m_Equals;
            break;
        case Sameness::Different:
            result.m_Diffs.append({ fs, db });
            break;
        case Sameness::Unreadable:
            ++m_ExcludedLeft;
            ++m_ExcludedRight;
            break;
        case Sameness::Failed: {
            const bool ok = false;
            ZQ_ASSERT(ok);
            SCAN_EXIT(Error);
        }
        }
    }
    for (auto it = other.cbegin(); it != other.cend(); ++it)
        (walkDisk ? result.m_SinglesRight : result.m_SinglesLeft).append(it.value());
    other.clear();
    if (!lcmp.isEmpty()) {
        ZQ_ASSERT(lcmp.isEmpty());
        SCAN_EXIT(Error);
    }
    SCAN_EXIT(Success);
}

bool CScanner::diffSingles(CCompareResult &result, bool byFingerprint, bool strict)
{
    if (result.m_SinglesLeft.isEmpty() || result.m_SinglesRight.isEmpty())
        SCAN_EXIT(Success);
    using Key = QByteArray;
    QHash<Key, QList<CFileRecord>> left, right;
    QList<CFileRecord> keyless[2];
    left.reserve(result.m_SinglesLeft.size());
    right.reserve(result.m_SinglesRight.size());
    // Without a birth time only a folder's identity, as a scan of this
    // session saw it, pairs it: never a shared stand-in time.
    const QString scope = identityScope();
    const auto keyFor = [byFingerprint, &scope](const CFileRecord &record, bool onDisk) -> QByteArray {
        if (byFingerprint)
            return record.getFingerprint();
        if (record.isDirectory() && !(onDisk && record.hasCreateTime())) {
            const CFolderIdentities::Identity identity =
                onDisk ? CFolderIdentities::Identity { record.getDevice(), record.getInode() }
                       : CFolderIdentities::recall(scope, keyOf(record));
            if (identity.isValid())
                return QByteArray("i" + QByteArray::number(identity.device) + ':' + QByteArray::number(identity.inode));
        }
        return record.hasCreateTime() ? QByteArray::number(createTimeKey(record)) : QByteArray();
    };
    // Disk records: the fingerprint is the MD5 of the content, read here once.
    const QList<CFileRecord> singlesLeft = std::move(result.m_SinglesLeft);
    result.m_SinglesLeft.clear();
    for (const CFileRecord &record : singlesLeft) {
        if (!canContinue())
            SCAN_EXIT(Abort);
        QByteArray key;
        if (byFingerprint) {
            if (!readFingerprint(record, key)) {
                ++m_ExcludedLeft;
                continue;
            }
        } else {
            key = keyFor(record, true);
        }
        if (key.isEmpty())
            keyless[0].append(record);
        else
            left[key].append(record);
    }
    const QList<CFileRecord> singlesRight = std::move(result.m_SinglesRight);
    result.m_SinglesRight.clear();
    for (const CFileRecord &record : singlesRight) {
        if (!canContinue())
            SCAN_EXIT(Abort);
        const QByteArray key = keyFor(record, false);
        if (key.isEmpty())
            keyless[1].append(record);
        else
            right[key].append(record);
    }
    result.m_SinglesLeft = keyless[0];
    result.m_SinglesRight = keyless[1];

    const bool walkLeft = left.size() <= right.size();
    QHash<Key, QList<CFileRecord>> &walked = walkLeft ? left : right;
    QHash<Key, QList<CFileRecord>> &other = walkLeft ? right : left;
    for (auto it = walked.begin(); it != walked.end(); it = walked.erase(it)) {
        if (!canContinue())
            SCAN_EXIT(Abort);
        auto match = other.find(it.key());
        if (match == other.end()) {
            (walkLeft ? result.m_SinglesLeft : result.m_SinglesRight).append(it.value());
            continue;
        }
        const QList<CFileRecord> leftRecords = walkLeft ? it.value() : match.value();
        const QList<CFileRecord> rightRecords = walkLeft ? match.value() : it.value();
        other.erase(match);
        if (!findMoves(leftRecords, rightRecords, result, strict))
            return false;
    }
    for (auto it = other.cbegin(); it != other.cend(); ++it)
        (walkLeft ? result.m_SinglesRight : result.m_SinglesLeft).append(it.value());
    SCAN_EXIT(Success);
}

bool CScanner::findMoves(QList<CFileRecord> left, QList<CFileRecord> right, CCompareResult &result, bool strict)
{
    if (!canContinue())
        SCAN_EXIT(Abort);
    std::sort(left.begin(), left.end(), byNameThenFolder);
    if (!canContinue())
        SCAN_EXIT(Abort);
    std::sort(right.begin(), right.end(), byNameThenFolder);
    if (!canContinue())
        SCAN_EXIT(Abort);
    const bool leftOuter = left.size() <= right.size();
    QList<CFileRecord> &outer = leftOuter ? left : right;
    QList<CFileRecord> &inner = leftOuter ? right : left;
    while (!outer.isEmpty()) {
        if (!canContinue())
            SCAN_EXIT(Abort);
        const CFileRecord record = outer.takeFirst();
        // Folders made together (mkdir -p, an unpacked archive) share their
        // creation time: a candidate of the same name, then one in the same
        // folder, is tried before the others, so that a child is never taken
        // for its renamed parent.
        std::stable_sort(inner.begin(), inner.end(), [&record](const CFileRecord &a, const CFileRecord &b) {
            const auto rank = [&record](const CFileRecord &candidate) {
                if (candidate.getName() == record.getName())
                    return 0;
                return candidate.getPath() == record.getPath() ? 1 : 2;
            };
            return rank(a) < rank(b);
        });
        bool paired = false;
        for (int i = 0; i < inner.size(); ++i) {
            if (!canContinue())
                SCAN_EXIT(Abort);
            const CFileRecord &fs = leftOuter ? record : inner.at(i);
            const CFileRecord &db = leftOuter ? inner.at(i) : record;
            const Sameness sameness = sameEntry(fs, db, true);
            if (sameness == Sameness::Failed) {
                const bool ok = false;
                ZQ_ASSERT(ok);
                SCAN_EXIT(Error);
            }
            if (sameness == Sameness::Equal) {
                result.m_Moves.append({ fs, db });
            } else if (!strict) {
                result.m_MoveDiffs.append({ fs, db });
            } else {
                continue;
            }
            inner.removeAt(i);
            paired = true;
            break;
        }
        if (!paired)
            (leftOuter ? result.m_SinglesLeft : result.m_SinglesRight).append(record);
    }
    (leftOuter ? result.m_SinglesRight : result.m_SinglesLeft).append(inner);
    if (!canContinue())
        SCAN_EXIT(Abort);
    SCAN_EXIT(Success);
}

// ---- events ----------------------------------------------------------------------

bool CScanner::processResult(CCompareResult *result, bool isDir)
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
    const auto storeRecords = [&](int type, QList<CFileRecord> &records) { return storeInBatches(type, records); };
    const auto storePairs = [&](int type, QList<CFileRecordPair> &pairs) { return storeInBatches(type, pairs); };
    if (!storeRecords(CEvent::ET_FS_FileCreated, result->m_SinglesLeft)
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
        event.setString(CEvent::AK_FS_FilePath, record.getPath());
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
        event.setString(CEvent::AK_FS_FilePath, old.getPath());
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
