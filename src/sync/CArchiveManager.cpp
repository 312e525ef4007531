/*
 * Keeps the version cache of all Spaces under one archive folder. Package calls look up the Space
 * and hand over to its own cache object, while upload state is read from and written to the
 * package rows in the database. Whatever cannot be deleted is moved into a junk folder for a
 * background task to clear. The total size is held under a mutex and loaded from the database on
 * demand. Cleanup, size search and junk removal run as scheduled tasks that report through shared
 * counters, whose sums are emitted as one progress figure.
 */
#include "sync/CArchiveManager.h"

#include <QFileInfo>

#include "core/CGlobalLocker.h"
#include "core/CGlobal.h"
#include "core/CNotificationCenter.h"
#include "core/CNotificationEvent.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpacePhaseUtils.h"
#include "core/CSwitchBoard.h"
#include "db/CDBAPI.h"
#include "fs/CDir.h"
#include "fs/CFile.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "sync/CVersionCache.h"
#include "system/platform/CPlatformError.h"
#include "threading/logging/CLogStream.h"

ZQ_DEFINE_ACCESSOR(CArchiveManager, sArchiveManager)

namespace {

// Ten seconds, counted from the construction of the manager.
constexpr qint64 FirstCleanupDelayMSecs = 10000;
// With the next constant this sets the steps for a folder that resists removal: attempts 0 to 2
// only remove or move to junk, 3 to 5 also try a rename, and from 6 on the folder is given up and
// reported as done.
constexpr int GiveUpAttempt = 6;
constexpr int RenameAsideAttempt = 3;

bool pathExists(const CPath &path)
{
    // QFileInfo::exists() follows links, so a link whose target is gone would count as missing
    // without the second test.
    const QFileInfo info(path.toString());
    return info.exists() || info.isSymLink();
}

} // namespace

CArchiveManager::CArchiveManager(const CPath &archivePath)
    : m_ArchivePath(archivePath.isEmpty() ? defaultArchivePath() : archivePath)
    , m_CleanupTask(this)
    , m_FindCacheSizeTask(this)
    , m_RemoveJunkTask(this)
{
    // Comes before the connections, since queued signals can only carry argument types known to
    // the meta-object system.
    CSwitchBoard::registerMetaTypes();
    bool connect_result = connect(this, &CArchiveManager::doShowMessage, CSwitchBoard::instance(),
                                  &CSwitchBoard::doShowMessage, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
    connect_result = connect(this, &CArchiveManager::doVersionCacheCleanupProgress, CSwitchBoard::instance(),
                             &CSwitchBoard::doVersionCacheCleanupProgress, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);

    if (m_ArchivePath.isEmpty())
        zqPrintAssert("!m_ArchivePath.isEmpty()", __FILE__, __LINE__);
    m_RestoredVersionsPath = sSettings()->getPath(SettingID::RestoredVersionsPath);
    if (m_RestoredVersionsPath.isEmpty())
        m_RestoredVersionsPath = m_ArchivePath.childPath(QStringLiteral("restoredVersions"));

    CArchiveManager *none = nullptr;
    // The first manager takes the accessor's slot; a further one, built while it is taken, leaves
    // it alone. The destructor likewise clears the slot only if it holds this object.
    ZQ_ACCESSOR_SLOT(sArchiveManager).compare_exchange_strong(none, this);

    m_CleanupTask.schedule(FirstCleanupDelayMSecs);
}

CArchiveManager::~CArchiveManager()
{
    // The tasks were given a pointer to this manager, so they are withdrawn while its members are
    // still alive.
    m_RemoveJunkTask.withdraw();
    m_FindCacheSizeTask.withdraw();
    m_CleanupTask.withdraw();
    CArchiveManager *self = this;
    ZQ_ACCESSOR_SLOT(sArchiveManager).compare_exchange_strong(self, nullptr);
}

CArchiveManager *CArchiveManager::existing()
{
    // Null when no manager is registered; asking here does not create one.
    return ZQ_ACCESSOR_SLOT(sArchiveManager).load(std::memory_order_acquire);
}

CPath CArchiveManager::defaultArchivePath()
{
    return sSettings()->getDataPath().childPath(QStringLiteral("versionCache"));
}

// ---- forwarders ------------------------------------------------------------------------

QSharedPointer<CSpace> CArchiveManager::findSpace(quint32 spaceID) const
{
    return sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
}

bool CArchiveManager::copyIn(quint32 spaceID, const CPath &source, const QByteArray &entryName, QByteArray *resourceID,
                             QByteArray *md5)
{
    QSharedPointer<CSpace> space = findSpace(spaceID);
    return space && space->getVersionCache()->copyIn(this, source, entryName, resourceID, md5);
}

bool CArchiveManager::copyIn(quint32 spaceID, QIODevice &input, const CPath &source, const QByteArray &entryName,
                             QByteArray *resourceID, QByteArray *md5, bool *entryRefused,
                             const CPreparedContent *prepared)
{
    // Set before the lookup, so the caller reads a defined value even when the Space is unknown
    // and the cache is not called.
    if (entryRefused)
        *entryRefused = false;
    QSharedPointer<CSpace> space = findSpace(spaceID);
    return space
        && space->getVersionCache()->copyIn(this, input, source, entryName, resourceID, md5, entryRefused, prepared);
}

bool CArchiveManager::copyOut(quint32 spaceID, const QByteArray &resourceID, const QByteArray &entryName,
                              const CPath &destination, QByteArray *md5, qint64 *size, bool overwrite,
                              CVersionCache::CopyOutFailure *failure)
{
    // An unknown Space is thus reported as a missing package; otherwise the cache gets the same
    // pointer to give its own reason.
    if (failure)
        *failure = CVersionCache::CO_NoPackage;
    QSharedPointer<CSpace> space = findSpace(spaceID);
    return space
        && space->getVersionCache()->copyOut(resourceID, entryName, destination, md5, size, overwrite, failure);
}

bool CArchiveManager::exists(quint32 spaceID, const QByteArray &resourceID)
{
    QSharedPointer<CSpace> space = findSpace(spaceID);
    return space && space->getVersionCache()->exists(resourceID);
}

bool CArchiveManager::remove(quint32 spaceID, const QByteArray &resourceID, bool deleteRow)
{
    QSharedPointer<CSpace> space = findSpace(spaceID);
    return space && space->getVersionCache()->remove(resourceID, deleteRow);
}

bool CArchiveManager::copyInAndDecrypt(quint32 spaceID, const QByteArray &resourceID, bool *discard)
{
    QSharedPointer<CSpace> space = findSpace(spaceID);
    return space && space->getVersionCache()->copyInAndDecrypt(resourceID, discard);
}

// ---- upload bookkeeping ------------------------------------------------------------------

bool CArchiveManager::insertNotCachedRow(quint32 spaceID, const QByteArray &resourceID)
{
    CDBAPI api;
    // The row has size 0 and so adds nothing to a total of package sizes; it only records that the
    // package is known but not held here.
    if (api.insertPackage(spaceID, resourceID, 0, CVersionCache::S_NOT_CACHED))
        return true;
    ZQ_CRITICAL << "failed to insert package" << spaceID << QString::fromLatin1(resourceID);
    return false;
}

bool CArchiveManager::prepareForUpload(quint32 spaceID, const QByteArray &resourceID, QByteArray *md5,
                                       bool *needsUpload)
{
    // The return value tells whether the preparation worked, this flag whether there is anything
    // to send. A true return with the flag false means the upload can be skipped.
    if (needsUpload)
        *needsUpload = true;
    CDBAPI api;
    bool rowExists = false;
    {
        CDBQuery row = api.getPackage(resourceID);
        // An inactive query is one that failed, which is not the same as finding no row: the
        // latter goes on to look for the package itself.
        if (!row.isActive())
            return false;
        if (row.next()) {
            rowExists = true;
            // Only a new package still has to go up; for any other status the files are not
            // touched.
            if (row.getInt(QStringLiteral("Status")) != CVersionCache::S_NEW) {
                if (needsUpload)
                    *needsUpload = false;
                return true;
            }
        }
    }
    QSharedPointer<CSpace> space = findSpace(spaceID);
    if (!space)
        return false;
    CVersionCache *cache = space->getVersionCache();
    bool packageExists = true;
    // False means the work failed; a package that is simply absent is reported through the flag
    // instead.
    if (!cache->copyOutAndEncrypt(resourceID, md5, &packageExists))
        return false;
    if (packageExists)
        return true;

    // Without package content there is nothing to send, whichever way the database is put in order
    // below.
    if (needsUpload)
        *needsUpload = false;
    if (rowExists) {
        zqPrintAssert("false", __FILE__, __LINE__);
        ZQ_CRITICAL << "(!packageExistsInFS && packageExistsInDB):" << QString::fromLatin1(resourceID) << spaceID;
        // The row promises a package that is not on disk, so it is removed.
        return cache->removePackageFromDB(resourceID, 0, true);
    }
    ZQ_WARNING << QStringLiteral("package %1 in space %2 not found in db, assuming previously uploaded ...")
                      .arg(QString::fromLatin1(resourceID))
                      .arg(spaceID);
    // The new row has a status other than new, so the next call for this resource returns early
    // with nothing to upload.
    return insertNotCachedRow(spaceID, resourceID);
}

bool CArchiveManager::uploadComplete(const QByteArray &resourceID, quint32 spaceID)
{
    CDBAPI api;
    int changed = 0;
    if (api.updatePackageStatus(resourceID, CVersionCache::S_UPLOADED, &changed))
        return true;
    ZQ_CRITICAL << "Unable to update resource status" << QString::fromLatin1(resourceID);
    // A changed row proves that the row exists, so the insertion below would be wrong.
    if (changed != 0)
        return false;
    // A statement that failed outright says nothing about the row: only a
    // row that is really missing is made here.
    CDBQuery row = api.getPackage(resourceID);
    // Stops both when the lookup failed and when the row is there; only a successful lookup
    // without a result leads to the insertion.
    if (!row.isActive() || row.next())
        return false;
    zqPrintAssert("false", __FILE__, __LINE__);
    ZQ_WARNING << QStringLiteral("package %1 in space %2 not found in db, inserting ...")
                      .arg(QString::fromLatin1(resourceID))
                      .arg(spaceID);
    return insertNotCachedRow(spaceID, resourceID);
}

// ---- removal -------------------------------------------------------------------------------

bool CArchiveManager::getRidOfDirectory(const CPath &folder, int attempt, bool recursive)
{
    const QFileInfo info(folder.toString());
    // A folder already gone counts as success, so a repeated removal can finish. The link test
    // keeps a dangling link from passing as gone.
    if (!info.exists() && !info.isSymLink()) {
        ZQ_WARNING << "Directory does not exist:" << folder.toString();
        return true;
    }
    CDir parent(folder.getParent());
    if (!info.isSymLink()) {
        CDir dir(folder);
        const int attributes = dir.attributes();
        // Clears only these two bits and keeps the others. A failure is logged and the removal is
        // tried all the same.
        if (attributes & (CFSInfo::Hidden | CFSInfo::System)) {
            if (!dir.setAttributes(attributes & ~(CFSInfo::Hidden | CFSInfo::System)))
                ZQ_CRITICAL << "Error resetting fs attribute for folder shortcut" << folder.toString();
        }
    }
    // A link given as the folder is unlinked by the recursive removal.
    // Full paths throughout: a name is never parsed again.
    if (parent.rmdir(folder, recursive))
        return true;

    // A plain removal is refused for a folder with content, and such a folder stays where it is:
    // only a recursive call may move it to junk.
    if (!recursive) {
        ZQ_WARNING << "Removing directory failed:" << folder.toString();
    } else {
        const CPath junk = getJunkPath();
        ZQ_WARNING << "Cannot remove directory, moving..." << folder.toString() << "-->" << junk.toString();
        if (!junk.isEmpty() && parent.rename(folder, junk))
            return true;
    }

    // The user is notified on the first failure only; retries come with a higher attempt number
    // and stay silent.
    if (attempt == 0) {
        CNotificationEvent event(CNotificationEvent::NET_FailedToDeleteDirectory);
        event.setFilePath(folder.toNativeString());
        sNotificationCenter()->addEvent(event);
        return false;
    }
    if (attempt < RenameAsideAttempt)
        return false;

    // The renamed folder stays beside the old one but frees the original name, which is enough to
    // report success.
    const CPath renamed = CSpacePhaseUtils::makeUniqueFolderPath(folder, QStringLiteral("removed"));
    ZQ_WARNING << "Failed to move/remove directory, renaming..." << folder.toString() << "-->" << renamed.toString();
    if (!renamed.isEmpty() && parent.rename(folder, renamed))
        return true;
    ZQ_WARNING << "Failed to rename" << folder.toString() << "-->" << renamed.toString();
    if (attempt >= GiveUpAttempt) {
        ZQ_WARNING << "Failed to delete/move/rename directory, IGNORING!..." << folder.toString();
        // True although the folder is still there, so that the caller can go on with its remaining
        // steps instead of retrying forever.
        return true;
    }
    return false;
}

bool CArchiveManager::getRidOfFile(const CPath &file)
{
    if (!pathExists(file)) {
        ZQ_WARNING << "File does not exist:" << file.toString();
        return true;
    }
    if (CFile::remove(file))
        return true;
    const CPath junk = getJunkPath();
    ZQ_WARNING << "Failed to delete file, moving" << file.toString() << "to" << junk.toString();
    // A file moved to junk counts as removed, since its original path is free again. False leaves
    // the file in place.
    if (junk.isEmpty() || !CFile::rename(file, junk)) {
        ZQ_CRITICAL << "Failed to move file" << file.toString() << "to" << junk.toString()
                    << CPlatformError::lastText();
        return false;
    }
    return true;
}

bool CArchiveManager::removeVersionCache(const QSharedPointer<CSpace> &space)
{
    if (!space)
        return false;
    CVersionCache *cache = space->getVersionCache();
    const CPath folder = m_ArchivePath.childPath(QString::fromLatin1(space->getGlobalID()).toUpper());
    // The folder is about to be deleted with all its content, so a name that fails the check for
    // resource names ends the call before anything is touched.
    if (folder.isEmpty() || !CSpace::isValidResourceName(folder.getName())) {
        ZQ_CRITICAL << "Refused cache folder of Space" << space->getSpaceID();
        return false;
    }
    // Closed before the removal, because on some platforms an open file keeps its folder from
    // being deleted.
    cache->closePackageLog();
    if (!getRidOfDirectory(folder, cache->getRemovalAttempts(), true)) {
        // The counter moves a later call one step further in the folder removal, from a plain
        // retry to renaming and at last to giving up.
        cache->raiseRemovalAttempts();
        return false;
    }
    // The rows go after the folder. If the removal fails they are still there, and the whole call
    // can be repeated.
    CDBAPI api;
    if (!api.deletePackagesOfSpace(space->getSpaceID()))
        return false;
    // The deleted rows no longer count, so the total is read anew rather than adjusted.
    return recalculateCacheSize();
}

// ---- paths ---------------------------------------------------------------------------------

CPath CArchiveManager::getToDeletePath(bool create)
{
    const CPath path = m_ArchivePath.childPath(QStringLiteral("toDelete"));
    // Without the create flag the path is returned whether or not the folder exists; with it, an
    // empty path means that the folder could not be made.
    if (create && !QFileInfo(path.toString()).isDir() && !CFile::ensureDirectory(path))
        return CPath();
    return path;
}

CPath CArchiveManager::getJunkPath()
{
    const CPath toDelete = getToDeletePath(true);
    if (toDelete.isEmpty())
        return CPath();
    CPath junk;
    // The empty start value forces a first round. With Junk_1 and Junk_2 present the result is
    // Junk_3. The path is not created, because the callers rename something onto it.
    for (int n = 1; junk.isEmpty() || pathExists(junk); ++n)
        junk = toDelete.childPath(QStringLiteral("Junk_%1").arg(n));
    return junk;
}

CPath CArchiveManager::getRestoredVersionsPath()
{
    // Made on first use; an empty result tells the caller that there is no folder to restore into.
    if (!QFileInfo(m_RestoredVersionsPath.toString()).isDir() && !CFile::ensureDirectory(m_RestoredVersionsPath))
        return CPath();
    return m_RestoredVersionsPath;
}

// ---- cache size --------------------------------------------------------------------------

qint64 CArchiveManager::getCacheSize() const
{
    QMutexLocker locker(&m_Mutex);
    // A negative value means that the total has not been loaded yet.
    return m_CacheSize;
}

void CArchiveManager::setCacheSize(qint64 size)
{
    QMutexLocker locker(&m_Mutex);
    m_CacheSize = size;
}

bool CArchiveManager::storeTotalPackageSize()
{
    CDBAPI api;
    qint64 total = 0;
    if (!api.getTotalPackageSize(&total))
        return false;
    // Written without locking: both callers already hold the mutex. A failed query leaves the old
    // total untouched.
    m_CacheSize = total;
    return true;
}

bool CArchiveManager::ensureCacheSize()
{
    {
        // The quick test needs only the mutex, which is released at the end of the block so that
        // the global lock can be taken first below.
        QMutexLocker locker(&m_Mutex);
        if (m_CacheSize >= 0)
            return true;
    }
    CGlobalLocker global;
    QMutexLocker locker(&m_Mutex);
    // Tested again, since another thread may have loaded the total between the two locks.
    return m_CacheSize >= 0 || storeTotalPackageSize();
}

bool CArchiveManager::recalculateCacheSize()
{
    // Global lock first, then the mutex, the same order as when the size is loaded on demand;
    // turning it round in one place could deadlock.
    CGlobalLocker global;
    QMutexLocker locker(&m_Mutex);
    return storeTotalPackageSize();
}

void CArchiveManager::addToCacheSize(qint64 bytes)
{
    QMutexLocker locker(&m_Mutex);
    // An unknown total stays unknown. Adding 4096 to -1 would give 4095, which would then pass for
    // a loaded size.
    if (m_CacheSize >= 0)
        m_CacheSize += bytes;
}

// ---- cleanup ---------------------------------------------------------------------------

void CArchiveManager::startCleanup(bool userRequested, qint64 *freed, qint64 *amount)
{
    m_CleanupRequests.fetchAndAddOrdered(1);
    m_CleanupTask.setUserRequested(userRequested);
    // Comes before the figures are handed out and before the task is scheduled, so both start from
    // a fresh calculation.
    m_CleanupTask.calculateAmountToFree();
    if (freed)
        *freed = getJunkRemoved() + getCleanupFreed();
    // Both figures cover cleanup and junk together, as the progress signal does, so a display can
    // start from them and continue with the signal.
    if (amount)
        *amount = getCleanupAmount() + getJunkAmount();
    m_CleanupTask.scheduleAsap(0, false);
    if (getJunkAmount() != 0) {
        // The search flag is dropped before the removal of the junk is scheduled.
        m_JunkSearchActive.storeRelease(0);
        m_RemoveJunkTask.scheduleAsap(0, false);
    }
}

void CArchiveManager::cacheLimitChanged()
{
    // The user-requested mark is left as it is: a new limit changes the amount, not who asked.
    m_CleanupTask.calculateAmountToFree();
    m_CleanupTask.scheduleAsap(0, false);
}

void CArchiveManager::startJunkSearch()
{
    // Raised before scheduling, so the task cannot start and find the search switched off.
    m_JunkSearchActive.storeRelease(1);
    m_FindCacheSizeTask.scheduleAsap(0, false);
}

void CArchiveManager::stopJunkSearch()
{
    m_JunkSearchActive.storeRelease(0);
}

void CArchiveManager::stopUserCleanup()
{
    // Only the mark is taken back; the task itself is not withdrawn and may still run.
    m_CleanupTask.setUserRequested(false);
}

void CArchiveManager::emitProgress()
{
    // With 30 of 100 bytes cleaned and 10 of 50 bytes of junk removed, listeners get 40 of 150.
    emit doVersionCacheCleanupProgress(getCleanupFreed() + getJunkRemoved(), getCleanupAmount() + getJunkAmount());
}

void CArchiveManager::setCleanupProgress(qint64 freed, qint64 amount)
{
    // Both counters are stored before the signal, which reads them back.
    m_CleanupFreed.storeRelease(freed);
    m_CleanupAmount.storeRelease(amount);
    emitProgress();
}

void CArchiveManager::setJunkProgress(qint64 removed)
{
    m_JunkRemoved.storeRelease(removed);
    emitProgress();
}

void CArchiveManager::clearJunkProgress()
{
    // With both junk counters at zero the emitted figures fall back to those of the cleanup alone.
    m_JunkRemoved.storeRelease(0);
    m_JunkAmount.storeRelease(0);
    emitProgress();
}

QList<qint64> CArchiveManager::getCacheSizeChoices()
{
    // In bytes: after the two special values come 500 MiB, then 1, 1.5, 2, 5 and 10 GiB. From 2
    // GiB on the values no longer fit a signed 32-bit integer.
    return { -1, 0, 524288000LL, 1073741824LL, 1610612736LL, 2147483648LL, 5368709120LL, 10737418240LL };
}
