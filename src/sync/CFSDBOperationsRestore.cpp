// Bringing the content the database knows back into files: missing folders
// and file versions of the Space folder, and versions exported to a path the
// user chose.

#include <QCoreApplication>
#include <cerrno>

#include "core/CGlobal.h"
#include "sync/CSpaceFileCache.h"
#include "core/CHistory.h"
#include "core/CNotificationCenter.h"
#include "core/CNotificationEvent.h"
#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "fs/CDir.h"
#include "fs/CFSInfo.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "misc/CGlobalIDGenerator.h"
#include "sync/CArchiveManager.h"
#include "sync/CFSDBOperations.h"
#include "sync/CFileRecord.h"
#include "sync/FSDBExit.h"
#include "system/platform/CPlatformError.h"
#include "threading/logging/CLogStream.h"

namespace {

// A failed copy leaves no temporary file behind, or only part of one: a
// file that is already gone is no error.
void removeRestoreTemporary(const CPath &temporary)
{
    if (QFileInfo::exists(temporary.toString()) || QFileInfo(temporary.toString()).isSymLink())
        CFile::remove(temporary);
}

// A failed export is the user's to know: a history record with the reason
// and, the first time the event fails, a notification.
void reportFailedExport(CEvent &event, const CSpace &space, const CPath &target, const QString &reason, bool retried)
{
    ZQ_WARNING << "export failed:" << target.toString() << reason << (retried ? "(tried again later)" : "");
    if (!sHistory()->recordFailedExport(event, space.getSpaceID(), target.toString(), reason, retried))
        return;
    CNotificationEvent notification(CNotificationEvent::NET_ExportFailed);
    notification.setSpaceName(space.getName());
    notification.setFilePath(target.toString());
    notification.setDetail(reason);
    sNotificationCenter()->addEvent(notification);
}

// A full volume may gain room: the export waits for it. Anything else the
// system refused (a read-only or missing medium, no permission) stays.
bool canPass(int systemError)
{
    return systemError == ENOSPC || systemError == EDQUOT;
}

QString systemText(int systemError)
{
    return systemError != 0 ? CPlatformError::text(systemError)
                            : QCoreApplication::translate("CFSDBOperations", "the file could not be written");
}

#define FSDB_CHECK(condition)                             \
    do {                                                  \
        if (!(condition)) {                               \
            ZQ_ASSERT(condition);                         \
            FSDB_EXIT(Error);                             \
        }                                                 \
    } while (false)

} // namespace

// ---- folders -------------------------------------------------------------------------

bool CFSDBOperations::restoreDirInFS(const CDBFile &dir)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    FSDB_CHECK(dir.isValid());
    FSDB_CHECK(dir.isDirectory());
    FSDB_CHECK(dir.isVisible());
    FSDB_CHECK(!dir.isVirtual());
    FSDB_CHECK(!dir.isTrashed());
    if (!checkWritablePath(dir))
        return true;
    CPath full;
    if (!buildEntryPath(dir.getPath(), dir.getName(), full))
        FSDB_EXIT(Error);
    // An existing folder counts as a failure: it is not the one restored.
    if (CDir(full.getParent()).mkdir(full)) {
        const bool timesSet = correctTimeStampsInFS(dir);
        if (timesSet && writeRowAttributes(full, dir))
            FSDB_EXIT(Success);
    }
    deleteFSDir(full, false);
    FSDB_EXIT(Delay);
}

// ---- file versions -------------------------------------------------------------------

CPath CFSDBOperations::makeRestoreTemporary()
{
    const CPath folder = m_Space->getSpaceRoot().childPath(CSpaceFileCache::BaseFolderName);
    const QFileInfo info(folder.toString());
    if (info.isSymLink()) {
        ZQ_CRITICAL << "refusing a Space file cache folder that is a symbolic link:" << folder.toString();
        return CPath();
    }
    if (!info.isDir() && !CDir(folder.getParent()).mkdir(folder)) {
        ZQ_CRITICAL << "cannot create the Space file cache folder" << folder.toString();
        return CPath();
    }
    // A new global id names no file that is there.
    return folder.childPath(QStringLiteral("restore-")
                            + QString::fromLatin1(CGlobalIDGenerator::instance()->createGlobalID()));
}

bool CFSDBOperations::restoreFileVersionInFS(const CDBFile &file, CDBVersion &version)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    FSDB_CHECK(file.isValid());
    FSDB_CHECK(!file.isDirectory());
    FSDB_CHECK(file.isVisible());
    FSDB_CHECK(!file.isVirtual());
    FSDB_CHECK(!file.isTrashed());
    if (!checkWritablePath(file))
        return true;
    FSDB_CHECK(version.isValid());
    FSDB_CHECK((file.getID() == version.getFileID()));
    FSDB_CHECK(!version.isDeleted());
    CPath target;
    if (!buildEntryPath(file.getPath(), file.getName(), target))
        FSDB_EXIT(Error);
    const CPath temporary = makeRestoreTemporary();
    if (temporary.isEmpty())
        FSDB_EXIT(Delay);

    // The content goes to the temporary file first; a user's file at the
    // target is never replaced, since the final rename refuses to. A copy
    // parked in the Space file cache, or moved out of a backup, is the only
    // one there may be: it leaves its place only once the restored file is.
    const bool fromCache = copyFromSpaceFileCache(version, temporary);
    CPath movedFromBackup;
    if (!fromCache) {
        if (checkVersionArchived(version)) {
            QByteArray md5;
            qint64 size = -1;
            CVersionCache::CopyOutFailure failure = CVersionCache::CO_None;
            if (!sArchiveManager()->copyOut(version.getSpaceID(), version.getResourceID(), version.getGlobalID(),
                                            temporary, &md5, &size, true, &failure)) {
                removeRestoreTemporary(temporary);
                return handleFailedCopyOut(file, version, failure);
            }
            const bool otherDigest = !md5.isEmpty() && md5 != version.getFingerprint();
            const bool otherSize = size >= 0 && size != version.getSize();
            if (otherDigest || otherSize) {
                const QByteArray fingerprint = md5.isEmpty() ? version.getFingerprint() : md5;
                const qint64 newSize = size >= 0 ? size : version.getSize();
                CDBAPI api;
                if (!api.updateVersionSizeAndFingerprint(fingerprint, version.getID(), newSize)) {
                    CFile::remove(temporary);
                    FSDB_EXIT(Error);
                }
                version.setSize(newSize);
                version.setFingerprint(fingerprint);
            }
        } else if (m_Space->getPhase() == CSpace::P_UNPURGING_SPACE_FROM_BACKUP) {
            const bool move = m_Space->getPhaseOptions() & CSpace::PF_MoveFilesFromBackupInFS;
            if (!restoreFileFromBackupInFS(file, version, temporary, move, &movedFromBackup)) {
                removeRestoreTemporary(temporary);
                FSDB_EXIT(Skip);
            }
        } else {
            if (!scheduleDownloadBlobAndUnpurge(file, version))
                return false;
            FSDB_EXIT(WaitForDownload);
        }
    }

    CFile content(temporary);
    if (!content.rename(target)) {
        ZQ_LOG << "cannot move the restored version into place:" << target.toString();
        giveBackRestoreTemporary(temporary, movedFromBackup);
        FSDB_EXIT(Delay);
    }
    // From here the target is the file this step wrote.
    if (correctTimeStampsInFS(file, version) && writeRowAttributes(target, file)) {
        if (fromCache)
            dropFromSpaceFileCache(version);
        FSDB_EXIT(Success);
    }
    // The restored file has been in the folder for a moment: a program may
    // have opened or saved it already, so it goes only while untouched.
    if (!movedFromBackup.isEmpty())
        giveBackRestoreTemporary(target, movedFromBackup);
    else
        removeUnparkedCopy(target, file, version);
    FSDB_EXIT(Delay);
}

void CFSDBOperations::giveBackRestoreTemporary(const CPath &temporary, const CPath &movedFrom)
{
    if (movedFrom.isEmpty()) {
        CFile::remove(temporary);
        return;
    }
    // A file moved out of the backup goes back there; where that fails it
    // stays where it is rather than being lost.
    if (!CFile::rename(temporary, movedFrom))
        ZQ_CRITICAL << "cannot give a restored file back to the backup, it stays at" << temporary.toString();
}

bool CFSDBOperations::handleFailedCopyOut(const CDBFile &file, const CDBVersion &version,
                                          CVersionCache::CopyOutFailure failure)
{
    switch (failure) {
    case CVersionCache::CO_DiskFull:
        // Retried once the disk check finds space again.
        m_Space->setStatusFlags(CSpace::SF_NoDiskFreeSpace);
        FSDB_EXIT(Delay);
    case CVersionCache::CO_WriteFailed:
        FSDB_EXIT(Delay);
    case CVersionCache::CO_NoEntry:
        ZQ_WARNING << "the package holds no such version:" << QString::fromLatin1(version.getResourceID())
                   << QString::fromLatin1(version.getGlobalID());
        FSDB_EXIT(Skip);
    case CVersionCache::CO_Damaged:
        return handleDamagedPackage(file, version);
    case CVersionCache::CO_None:
    case CVersionCache::CO_NoPackage:
        break;
    }
    // The package went missing: the server still has its blob.
    if (!scheduleDownloadBlobAndUnpurge(file, version))
        return false;
    FSDB_EXIT(WaitForDownload);
}

bool CFSDBOperations::handleDamagedPackage(const CDBFile &file, const CDBVersion &version)
{
    CVersionCache *cache = m_Space->getVersionCache();
    bool neverUploaded = false;
    bool damagedBefore = false;
    if (cache->setDamaged(version.getResourceID(), &neverUploaded, &damagedBefore)) {
        if (damagedBefore) {
            // The copy fetched after the first damage is damaged as well: the
            // server's package is, and fetching it again brings nothing.
            cache->reportUnreadablePackage(version.getResourceID(), file.getPath() + file.getName(),
                                           "the server's copy of a package is damaged,");
            FSDB_EXIT(Skip);
        }
        if (!scheduleDownloadBlobAndUnpurge(file, version))
            return false;
        FSDB_EXIT(WaitForDownload);
    }
    if (!neverUploaded)
        FSDB_EXIT(Delay);
    // The package is the only copy of its versions: it is kept as it is.
    cache->reportUnreadablePackage(version.getResourceID(), file.getPath() + file.getName(),
                                   "a package that was never uploaded cannot be read,");
    FSDB_EXIT(Skip);
}

bool CFSDBOperations::restoreFileFromBackupInFS(const CDBFile &file, const CDBVersion &version, const CPath &target,
                                                bool move, CPath *movedFrom)
{
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        return false;
    }
    const CPath backupRoot = m_Space->getBackupSpaceRoot();
    if (backupRoot.isEmpty())
        return false;
    CPath backup = backupRoot;
    backup += CPath::fromLocalPath(file.getPath().isEmpty() ? QStringLiteral("/") : file.getPath());
    backup = backup.childPath(file.getName());
    if (backup.isEmpty() || !backup.isSubPath(backupRoot, Qt::CaseSensitive) || backup == backupRoot) {
        ZQ_CRITICAL << "refusing a backup path outside the backup folder:" << file.getPath() << file.getName();
        return false;
    }
    if (diskEntryAt(backup) != DE_File)
        return false;
    const CFSVolumeInfo volume = m_Space->getSpaceVolumeInfo();
    const CFileRecord disk = CFileRecord::fromPath(CFileInfo(backup), backupRoot, volume);
    const CFileRecord rows = CFileRecord::fromVersionRow(file, version, volume);
    bool ok = false;
    if (!CFileRecord::isSameFile(disk, rows, &ok) || !ok)
        return false;
    if (move && CFile::rename(backup, target)) {
        if (movedFrom)
            *movedFrom = backup;
        return true;
    }
    return CFile::copy(backup, target);
}

// ---- export ------------------------------------------------------------------------------

bool CFSDBOperations::exportFileVersionInFS(const CDBFile &file, const CDBVersion &version,
                                            const QString &exportPathAndName)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    FSDB_CHECK(!exportPathAndName.isEmpty());
    FSDB_CHECK(file.isValid());
    FSDB_CHECK(!file.isDirectory());
    FSDB_CHECK(file.isVisible());
    FSDB_CHECK(version.isValid());
    FSDB_CHECK((file.getID() == version.getFileID()));
    FSDB_CHECK(!version.isDeleted());
    const CFileInfo info(CPath::fromLocalPath(exportPathAndName));
    const QString folder = info.absolutePath() + QLatin1Char('/');
    const QString name = info.fileName();
    const CPath target = CPath::fromLocalPath(info.absoluteFilePath());
    auto fail = [&](const QString &reason, Status status) {
        reportFailedExport(m_Event, *m_Space, target, reason, status == Delay);
        return exitProcessing(status);
    };
    if (isPathTooLong(CPath(), folder, name, file.isDirectory()) || isPathOrFileNameInvalid(folder, name))
        return fail(tr("the name is invalid or too long"), Error);
    const DiskEntry existing = diskEntryAt(target);
    if (existing == DE_Folder) {
        // A folder at a path the user chose is never removed.
        ZQ_CRITICAL << "cannot export a version onto a folder:" << target.toString();
        return fail(tr("a folder has that name"), Error);
    }
    if (existing == DE_Missing && diskEntryAt(target.getParent()) != DE_Folder) {
        errno = 0;
        if (!CDir().mkpath(target.getParent())) {
            const int systemError = errno;
            return fail(systemText(systemError), canPass(systemError) ? Delay : Error);
        }
    }
    // The download comes before an existing file is replaced.
    CDBVersion archived = version;
    if (!checkVersionArchived(archived)) {
        if (!scheduleDownloadBlob(archived))
            return false;
        FSDB_EXIT(WaitForDownload);
    }
    if (existing == DE_File && !deleteFSFile(target))
        return fail(tr("the file there could not be replaced"), Error);
    CVersionCache::CopyOutFailure failure = CVersionCache::CO_None;
    errno = 0;
    if (!sArchiveManager()->copyOut(version.getSpaceID(), version.getResourceID(), version.getGlobalID(), target,
                                    nullptr, nullptr, true, &failure)) {
        const int systemError = failure == CVersionCache::CO_DiskFull ? ENOSPC : errno;
        if (failure == CVersionCache::CO_DiskFull || failure == CVersionCache::CO_WriteFailed)
            return fail(systemText(systemError), canPass(systemError) ? Delay : Error);
        return fail(tr("the version's stored content could not be read"), Error);
    }
    // The export carries the version's time and the row's attributes. They
    // are secondary: where the target refuses them the content stays, and
    // the user is told what is missing (trying again would only write the
    // same content once more).
    CPlatformError::clear();
    if (CFSInfo(target).setTimeStamps(QDateTime(), version.getCreateTime(), QDateTime())
        && writeRowAttributes(target, file))
        FSDB_EXIT(Success);
    const int systemError = CPlatformError::last();
    QString reason = tr("the content was exported, but its time and attributes could not be set");
    if (systemError != 0)
        reason += QStringLiteral(": ") + CPlatformError::text(systemError);
    return fail(reason, Error);
}
