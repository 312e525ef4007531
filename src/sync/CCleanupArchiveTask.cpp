/*
 * Brings the package cache back under its size limit in scheduled runs. A run needs the cache size
 * from the manager, works out an amount to free, removes idle logs and then goes through the
 * packages in up to three passes, each accepting a higher eviction class than the one before. The
 * amount and the bytes freed so far are shared atomics that end the passes, so they must be set
 * before process() starts. The outcome decides the delay until the next run.
 */
#include "sync/CCleanupArchiveTask.h"

#include <QDateTime>

#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "db/CDBGlobal.h"
#include "db/CDBVersionFlag.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "misc/CClock.h"
#include "sync/CArchiveManager.h"
#include "sync/CVersionCache.h"
#include "threading/logging/CLogStream.h"

namespace {

constexpr qint64 CutOffMSecs = 120000;
constexpr qint64 UserCutOffMSecs = 1000;
constexpr qint64 UserThresholdMSecs = 5000;

struct PackageRow
{
    double accessTime;
    double statusUpdateTime;
    quint32 spaceID;
    QByteArray resourceID;
    int status;
    qint64 size;
};

QDateTime toDateTime(double msecs)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msecs), Qt::UTC);
}

} // namespace

CCleanupArchiveTask::CCleanupArchiveTask(CArchiveManager *manager)
    : CTask(QStringLiteral("CCleanupArchiveTask"), TT_CleanupArchive, QString(), -1)
    , m_Manager(manager)
{
}

CCleanupArchiveTask::~CCleanupArchiveTask()
{
    withdraw();
}

void CCleanupArchiveTask::performTask()
{
    if (!m_Manager->ensureCacheSize()) {
        schedule(RetryCacheSizeMSecs);
        return;
    }
    calculateAmountToFree();
    const bool ok = process();
    // process() also returns true when it was interrupted, so the freed bytes have to be compared
    // as well. With nothing to free, 0 >= 0 holds.
    if (ok && getFreed() >= getAmount()) {
        schedule(IdleMSecs);
        setUserRequested(false);
        return;
    }
    // The short delay is for a user's cleanup that merely has bytes left to free; after a failed
    // update or removal even that one waits BusyMSecs.
    schedule(ok && isUserRequested() ? UserBusyMSecs : BusyMSecs);
}

void CCleanupArchiveTask::calculateAmountToFree()
{
    const qint64 oldAmount = getAmount();
    const qint64 oldFreed = getFreed();
    const qint64 limit = sSettings()->getInt(SettingID::VersionCacheSize);
    const qint64 size = m_Manager->getCacheSize();
    qint64 amount = 0;
    // A negative limit turns the cleanup off. With a limit of 1000 and a size of 1200 the amount
    // is 1200 - (1000 - 100) = 300, which leaves 900 and some room before the limit is passed
    // again; at exactly 1000 nothing is freed.
    if (limit >= 0 && size >= 0 && size > limit)
        amount = qMin(size, size - (limit - limit / 10));
    m_Amount.storeRelease(amount);
    m_Freed.storeRelease(0);
    if (!(amount == oldAmount && oldFreed == 0))
        m_Manager->setCleanupProgress(0, amount);
}

void CCleanupArchiveTask::removeIdlePackageLogs()
{
    if (!canGoOn() || !hasSpaceManager())
        return;
    CSpaceIterator spaces = sSpaceManager()->getSpaceIterator();
    QSharedPointer<CSpace> space;
    while (canGoOn() && spaces.next(space, 0, __FILE__, __LINE__))
        space->getVersionCache()->removeIdlePackageLog();
}

bool CCleanupArchiveTask::process()
{
    removeIdlePackageLogs();
    if (getFreed() >= getAmount()) {
        setUserRequested(false);
        return true;
    }
    // Taken once, so that all passes measure the age of a status against the same moment.
    const qint64 cutOff = CClock::nowMSecsSinceEpoch() - (isUserRequested() ? UserCutOffMSecs : CutOffMSecs);
    for (int pass = 1; pass <= 3 && canGoOn() && getFreed() < getAmount() && hasSpaceManager(); ++pass) {
        if (!runPass(pass, cutOff))
            return false;
    }
    return true;
}

bool CCleanupArchiveTask::runPass(int pass, qint64 cutOff)
{
    CDBAPI api;
    // Null for the first query, then the access time of the last row visited, which tells the next
    // query how far this pass has come.
    QDateTime lastAccess;
    while (canGoOn() && getFreed() < getAmount()) {
        // The batch is read whole before its packages change.
        QList<PackageRow> rows;
        {
            CDBQuery query = api.getPackagesForCleanup(pass, toDateTime(static_cast<double>(cutOff)), lastAccess, BatchSize);
            while (query.isActive() && query.next()) {
                rows.append({ query.getDouble(QStringLiteral("AccessTime")),
                              query.getDouble(QStringLiteral("StatusUpdateTime")), query.getUInt(QStringLiteral("SpaceID")),
                              query.getByteArray(QStringLiteral("ResourceID")), query.getInt(QStringLiteral("Status")),
                              query.getLongLong(QStringLiteral("Size")) });
            }
        }
        if (rows.isEmpty())
            return true;
        for (const PackageRow &row : rows) {
            if (!canGoOn() || getFreed() >= getAmount())
                return true;
            lastAccess = toDateTime(row.accessTime);
            int status = row.status;
            // A status older than the cut-off is worked out again, as the uses of the package may
            // have changed. It is stored only when it puts the package beyond this pass: in pass
            // 1, class 3 is saved and skipped, while class 1 goes on to the removal below.
            if (row.statusUpdateTime < static_cast<double>(cutOff)) {
                status = evaluatePackage(row.resourceID, row.status, row.accessTime);
                if (status > pass && !api.updatePackageStatus(row.resourceID, status)) {
                    ZQ_CRITICAL << "Unable to update resource status" << QString::fromLatin1(row.resourceID);
                    return false;
                }
            }
            if (status > pass)
                continue;
            if (status == CVersionCache::S_NEW) {
                zqPrintAssert("(status != CVersionCache::S_NEW)", __FILE__, __LINE__);
                continue;
            }
            if (!m_Manager->remove(row.spaceID, row.resourceID, false)) {
                ZQ_CRITICAL << "Unable to delete resource" << QString::fromLatin1(row.resourceID);
                return false;
            }
            m_Freed.fetchAndAddOrdered(row.size);
            m_Manager->setCleanupProgress(getFreed(), getAmount());
        }
    }
    return true;
}

int CCleanupArchiveTask::evaluatePackage(const QByteArray &resourceID, int status, double accessTime)
{
    // The timeout setting counts seconds. In a user's cleanup an uploaded or downloaded package
    // accessed 3 s ago keeps its status, one accessed 6 s ago is evaluated.
    const qint64 age = isUserRequested() ? UserThresholdMSecs : sSettings()->getInt(SettingID::VersionCacheTimeout) * 1000;
    const double threshold = static_cast<double>(CClock::nowMSecsSinceEpoch() - age);
    if (status == CVersionCache::S_NOT_CACHED || status == CVersionCache::S_NEW)
        return status;
    if ((status == CVersionCache::S_UPLOADED || status == CVersionCache::S_DOWNLOADED) && accessTime > threshold)
        return status;

    // The highest class among the uses wins, so a package shared by uses of class 1 and 3 gets 3.
    // Without rows it stays 0, which is above no pass.
    int evictionClass = 0;
    QSharedPointer<CSpace> space;
    quint32 spaceOfHandle = 0;
    CDBAPI api;
    CDBQuery rows = api.getVersionsAndFilesByResourceID(resourceID);
    // Unknown uses never make a package removable.
    if (!rows.isActive())
        return status;
    while (rows.next()) {
        const quint32 versionID = rows.getUInt(QStringLiteral("ID"));
        const quint32 current = rows.getUInt(QStringLiteral("CurrentVersionID"));
        const quint32 inFolder = rows.getUInt(QStringLiteral("CurrentVersionIDInFS"));
        const int fileFlags = rows.getInt(QStringLiteral("Flags"));
        const int versionFlags = rows.getInt(QStringLiteral("vFlags"));
        const bool trashed = fileFlags & CDBFileFlag::Trashed;
        // The file's offline flag covers only its current version, the version's own flag that
        // version whether current or not. Trashing the file overrides both.
        const bool offline = ((fileFlags & CDBFileFlag::OfflineAvailable) && versionID == current)
            || (versionFlags & CDBVersionFlag::VersionOfflineAvailable);
        if (!trashed && offline) {
            evictionClass = qMax(evictionClass, int(CVersionCache::S_KEEP));
        } else if (versionID == inFolder) {
            evictionClass = qMax(evictionClass, versionID == current ? 1 : 2);
        } else if (versionID != current || trashed) {
            evictionClass = qMax(evictionClass, 2);
        } else if (fileFlags & CDBFileFlag::Virtual) {
            evictionClass = qMax(evictionClass, 3);
        } else {
            const quint32 spaceID = rows.getUInt(QStringLiteral("SpaceID"));
            if (!space || spaceOfHandle != spaceID) {
                space = sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
                spaceOfHandle = spaceID;
            }
            // Ends the evaluation whatever class earlier rows gave: here a current version is not
            // the one in the folder.
            if (!space || space->getMode() == CSpace::M_Normal)
                return CVersionCache::S_UPLOADED;
            evictionClass = qMax(evictionClass, 3);
        }
    }
    return evictionClass;
}
