#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/HistoryStates.h"
#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "db/CDBGlobal.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDBVersionFlag.h"
#include "fs/CDescriptorReader.h"
#include "fs/CFSInfo.h"
#include "fs/CFSLockPrivate.h"
#include "fs/CFileInfo.h"
#include "sync/CArchiveManager.h"
#include "sync/CFSDBOperations.h"
#include "sync/CFileRecord.h"
#include "sync/CPreparedContent.h"
#include "sync/FSDBExit.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformFile.h"
#include "system/platform/CPlatformFileLock.h"
#include "system/platform/CPlatformFileSystem.h"
#include "threading/logging/CLogStream.h"

namespace {

std::function<void()> &importCopiedHook()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void(const CPath &)> &importOpeningHook()
{
    static std::function<void(const CPath &)> hook;
    return hook;
}

std::function<QDateTime(const QDateTime &)> &timeToSetHook()
{
    static std::function<QDateTime(const QDateTime &)> hook;
    return hook;
}

// What tells that a file changed: its size and modification time (an
// instant, in milliseconds; a status that could not be read has none, as
// the file information then gives size 0 and no time).
struct FileState
{
    qint64 size = 0;
    bool timeKnown = false;
    qint64 modifiedMs = 0;
    bool operator==(const FileState &other) const
    {
        return size == other.size && timeKnown == other.timeKnown && (!timeKnown || modifiedMs == other.modifiedMs);
    }
};

FileState stateFrom(bool read, const CPlatformFileSystem::EntryTimes &status)
{
    return read ? FileState { status.size, true, status.modifiedMs } : FileState();
}

// The state of what the path names now (a link in the file's place is no
// longer the file).
FileState stateOf(const CPath &path, CPlatformFileSystem::EntryTimes *status)
{
    const bool read = CPlatformFileSystem::entryTimes(path.toString(), false, status);
    return stateFrom(read && status->kind == CPlatformFileSystem::KindFile, *status);
}

// A time the file system does not keep (no birth time) agrees with any row.
bool timeAgrees(const CFileRecord &disk, const CFileRecord &rows, CFileRecord::CompareField field)
{
    const QDateTime diskTime = field == CFileRecord::CF_CreateTime ? disk.getCreateTime() : disk.getModifyTime();
    if (!diskTime.isValid())
        return true;
    return CFileRecord::sameTime(disk, rows, field);
}

// Whether the entry is at its place with exactly its letter case.
bool existsExactly(const CPath &path, bool isDirectory)
{
    const CFileInfo info(path);
    return info.exists(Qt::CaseSensitive) && info.isDir() == isDirectory;
}

} // namespace

void CFSDBOperations::setImportCopiedHook(const std::function<void()> &hook)
{
    importCopiedHook() = hook;
}

void CFSDBOperations::setImportOpeningHook(const std::function<void(const CPath &)> &hook)
{
    importOpeningHook() = hook;
}

void CFSDBOperations::setTimeToSetHook(const std::function<QDateTime(const QDateTime &)> &hook)
{
    timeToSetHook() = hook;
}

bool CFSDBOperations::checkVersionArchived(CDBVersion &version)
{
    if (!version.isValid()) {
        ZQ_ASSERT(version.isValid());
        return false;
    }
    if (version.getResourceID().isEmpty()) {
        ZQ_ASSERT(!version.getResourceID().isEmpty());
        return false;
    }
    const bool archived = sArchiveManager()->exists(version.getSpaceID(), version.getResourceID());
    version.setFlag(CDBVersionFlag::Archived, archived);
    return archived;
}

// ---- blobs ----------------------------------------------------------------------

bool CFSDBOperations::createBlob(const CDBFile &file, CDBVersion &version)
{
    FSDB_REQUIRE_SPACE();
    if (file.isDirectory()) {
        ZQ_ASSERT(!file.isDirectory());
        FSDB_EXIT(Error);
    }
    CPath source;
    if (!buildEntryPath(file.getPath(), file.getName(), source))
        FSDB_EXIT(Error);
    return importBlob(file, version, source);
}

bool CFSDBOperations::importBlob(const CDBFile &file, CDBVersion &version, const CPath &source)
{
    FSDB_REQUIRE_SPACE();
    if (!canContinue())
        FSDB_EXIT(Abort);
    if (file.isDirectory()) {
        ZQ_ASSERT(!file.isDirectory());
        FSDB_EXIT(Error);
    }
    // Locks are advisory here: besides the lock, nobody may have the file
    // open for writing, and its state must not change during the copy. The
    // lock's descriptor is opened once, without waiting or following a link
    // at any step below the Space root, and the content is read through it:
    // whatever the path names later (a FIFO, a socket, a link swapped in for
    // the file or one of its folders) is never opened.
    // A file imported from outside the Space is opened as the user named it.
    const CPath root = m_Space->getSpaceRoot();
    // Content prepared ahead counts only for the file it was read from.
    std::shared_ptr<const CPreparedContent> prepared;
    if (m_Prepared && m_PreparedSource == source)
        prepared = std::move(m_Prepared);
    m_Prepared.reset();
    m_ImportedSource = CPath();
    if (importOpeningHook())
        importOpeningHook()(source);
    // The status of the file opened, read once on its descriptor.
    CPlatformFileSystem::EntryTimes opened;
    CFSLockPrivate lock(nullptr, source);
    const bool belowRoot = source.isSubPath(root, Qt::CaseSensitive);
    // The lock probe's descriptor, opened below the root and locked shared,
    // serves while the path still names that file unchanged (its identity,
    // size and change time); otherwise the file is opened again, and the
    // checks below see what changed, as they would without the probe.
    CPlatformFileSystem::EntryTimes named;
    if (m_ProbedHandle != CPlatformFile::InvalidHandle && m_ProbedSource == source
        && CPlatformFileSystem::entryTimes(source.toString(), false, &named)
        && named.kind == CPlatformFileSystem::KindFile && named.stamp == m_ProbedStatus.stamp) {
        lock.m_Handle = m_ProbedHandle;
        opened = m_ProbedStatus;
        m_ProbedHandle = CPlatformFile::InvalidHandle;
        m_ProbedSource = CPath();
    } else {
        dropProbedFile();
        if (belowRoot && heldRootHandle(root) != CPlatformFile::InvalidHandle) {
            lock.m_Handle = lockFileBelowRoot(root, source, false, &opened);
            if (lock.m_Handle == CPlatformFile::InvalidHandle && !CPlatformFile::isNotRegularFile(CPlatformError::last()))
                ZQ_CRITICAL << CPlatformError::lastText() << source.toString();
        } else {
            lock.lockRegularFileForWrite(belowRoot ? root : CPath(), &opened);
        }
    }
    if (lock.m_Handle == CPlatformFile::InvalidHandle) {
        if (CPlatformFile::isNotRegularFile(CPlatformError::last())) {
            ZQ_WARNING << "skipping, not a regular file:" << source.toString() << CPlatformError::lastText();
            FSDB_EXIT(Skip);
        }
        ZQ_CRITICAL << "failed to get write lock" << source.toString();
        FSDB_EXIT(Delay);
    }
    if (CPlatformFileLock::probeOpenForWritingElsewhere(lock.m_Handle, CPlatformFileLock::RegularFile)
        == CPlatformFileLock::IsOpenElsewhere) {
        ZQ_CRITICAL << "failed to get write lock" << source.toString();
        FSDB_EXIT(Delay);
    }
    // The state read is that of the file read; the path must still name it
    // with that state after the copy.
    const FileState before = stateFrom(true, opened);
    // Rows made from an earlier status of the path describe this content
    // only while the file is still in that state. The event (the
    // archiver's, whose rows they are) takes the state it is retried with.
    if (m_RowsStatusSource == source && !(stateFrom(true, m_RowsStatus) == before)) {
        ZQ_LOG << "file changed since its rows were made, delayed:" << source.toString();
        m_Event.setDateTime(CEvent::AK_FS_FileModifyTime, QDateTime::fromMSecsSinceEpoch(opened.modifiedMs, Qt::UTC));
        m_Event.setUInt64(CEvent::AK_FS_FileSize, quint64(opened.size));
        FSDB_EXIT(Delay);
    }
    CDescriptorReader input(lock.m_Handle, opened.size);
    // The locked file is still the one read ahead, unchanged since.
    if (prepared && opened.stamp != prepared->stamp)
        prepared.reset();
    const bool showBusy = before.size >= ImportDelaySize;
    if (showBusy)
        emit fileDelayed(file.getSpaceID(), file.getPath(), file.getName(), file.isDirectory(), file.isTrashed(),
                         ZQ::FDT_Import);
    QByteArray resourceID;
    QByteArray sourceMD5;
    bool entryRefused = false;
    const bool copied = sArchiveManager()->copyIn(file.getSpaceID(), input, source, version.getGlobalID(), &resourceID,
                                                  &sourceMD5, &entryRefused, prepared.get());
    if (showBusy)
        emit fileUndelayed(file.getSpaceID(), file.getPath(), file.getName(), file.isDirectory(), file.isTrashed(),
                           ZQ::FDT_Import);
    if (importCopiedHook())
        importCopiedHook()();
    CPlatformFileSystem::EntryTimes after;
    if (!copied) {
        // A file that changed meanwhile is tried again once it is quiet.
        if (entryRefused && stateOf(source, &after) == before)
            return leaveOutUnpackableFile(source);
        FSDB_EXIT(entryRefused ? Delay : Error);
    }
    if (!(stateOf(source, &after) == before)) {
        ZQ_CRITICAL << "file changed while it was imported" << source.toString();
        FSDB_EXIT(Delay);
    }
    m_ImportedStatus = after;
    m_ImportedSource = source;
    if (resourceID.isEmpty()) {
        ZQ_ASSERT(!resourceID.isEmpty());
        FSDB_EXIT(Error);
    }
    if (sourceMD5.isEmpty()) {
        ZQ_ASSERT(!sourceMD5.isEmpty());
        FSDB_EXIT(Error);
    }
    version.setFlag(CDBVersionFlag::Archived | CDBVersionFlag::Compressed, true);
    version.setResourceID(resourceID);
    version.setFingerprint(sourceMD5);
    version.setArchiveTime(CDBGlobal::currentMSecsAsDouble());
    FSDB_EXIT(Success);
}

bool CFSDBOperations::leaveOutUnpackableFile(const CPath &source)
{
    ZQ_CRITICAL << "the file could not be packed, even with the default parameters; it is left out until it changes:"
                << source.toString();
    const quint32 historyID = m_Event.getUInt(CEvent::AK_HistoryID);
    if (historyID != 0
        && !history()->updateHistoryEventDetails(historyID, History::H_S_UPLOAD_FAILED,
                                                 QStringLiteral("The file could not be packed.")))
        ZQ_WARNING << "unable to mark the change failed in the history" << historyID;
    FSDB_EXIT(Skip);
}

// ---- time stamps ------------------------------------------------------------------
//
// A creation time cannot be set on Linux: the modification time is set, and
// the rows take over the birth time that the file system keeps, so that the
// next scan compares equal. Where the file system keeps no birth time, the
// row keeps its value.

bool CFSDBOperations::correctTimeStampsInFS(const CDBFile &dir)
{
    FSDB_REQUIRE_SPACE();
    if (!canContinue())
        FSDB_EXIT(Abort);
    if (!dir.isDirectory()) {
        ZQ_ASSERT(dir.isDirectory());
        FSDB_EXIT(Error);
    }
    CPath path;
    if (!buildEntryPath(dir.getPath(), dir.getName(), path))
        FSDB_EXIT(Error);
    if (!existsExactly(path, true))
        FSDB_EXIT(Success);
    const CPath root = m_Space->getSpaceRoot();
    const CFSVolumeInfo volume = m_Space->getSpaceVolumeInfo();
    const CFileRecord disk = CFileRecord::fromPath(CFileInfo(path), root, volume);
    const CFileRecord rows = CFileRecord::fromDirectoryRow(dir, volume);
    if (timeAgrees(disk, rows, CFileRecord::CF_CreateTime))
        FSDB_EXIT(Success);
    CDBAPI api;
    if (!api.setFileCreateTime(dir.getID(), disk.getCreateTimeMs()))
        FSDB_EXIT(Error);
    FSDB_EXIT(Success);
}

bool CFSDBOperations::correctTimeStampsInFS(const CDBFile &file, const CDBVersion &version)
{
    FSDB_REQUIRE_SPACE();
    if (!canContinue())
        FSDB_EXIT(Abort);
    if (file.isDirectory()) {
        ZQ_ASSERT(!file.isDirectory());
        FSDB_EXIT(Error);
    }
    CPath path;
    if (!buildEntryPath(file.getPath(), file.getName(), path))
        FSDB_EXIT(Error);
    if (!existsExactly(path, false))
        FSDB_EXIT(Success);
    const CPath root = m_Space->getSpaceRoot();
    const CFSVolumeInfo volume = m_Space->getSpaceVolumeInfo();
    const CFileRecord rows = CFileRecord::fromVersionRow(file, version, volume);
    // Only the times count here: no whole record of the entry.
    CFileRecord disk = CFileRecord::timesOnDisk(path, volume);
    if (fileTimesAgree(disk, rows))
        FSDB_EXIT(Success);
    if (!timeAgrees(disk, rows, CFileRecord::CF_ModifyTime)) {
        const QDateTime modified = timeToSetHook() ? timeToSetHook()(rows.getModifyTime()) : rows.getModifyTime();
        CFSInfo info(path);
        if (!info.setTimeStamps(QDateTime(), modified, QDateTime())) {
            ZQ_WARNING << "failed to correct timestamps in fs" << path.toString();
            FSDB_EXIT(Success);
        }
        disk = CFileRecord::timesOnDisk(path, volume);
        if (fileTimesAgree(disk, rows))
            FSDB_EXIT(Success);
    }
    // The file system keeps other times than the rows: the rows follow it.
    CDBTransactionGuard guard;
    if (!guard.begin())
        FSDB_EXIT(Error);
    CDBAPI api;
    if (!timeAgrees(disk, rows, CFileRecord::CF_CreateTime)
        && !api.setFileCreateTime(file.getID(), disk.getCreateTimeMs()))
        FSDB_EXIT(Error);
    if (!timeAgrees(disk, rows, CFileRecord::CF_ModifyTime)
        && !api.setVersionCreateTime(version.getID(), disk.getModifyTime()))
        FSDB_EXIT(Error);
    if (!guard.commit())
        FSDB_EXIT(Error);
    FSDB_EXIT(Success);
}

bool CFSDBOperations::fileTimesAgree(const CFileRecord &disk, const CFileRecord &rows) const
{
    return timeAgrees(disk, rows, CFileRecord::CF_CreateTime) && timeAgrees(disk, rows, CFileRecord::CF_ModifyTime);
}
