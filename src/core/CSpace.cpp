/*
 * Builds a Space in memory from its database row, guards it with a recursive lock and answers
 * questions about its phase, paths, keys and sizes. Loading fills the plain columns under the
 * write lock, then brings in the members, the decrypted URL and key, the root entry and the meta
 * values, in that order, because later steps read what earlier ones stored. The lock keeps its
 * state in the object and counts holds per thread, so that the database lock can be kept ahead of
 * the lock of a published Space. Most getters copy their field under a read lock; a few read
 * without one.
 */
#include "core/CSpace.h"

#include <QHash>

#include <QDir>
#include <algorithm>

#include "core/CGlobal.h"
#include "core/CRightMap.h"
#include "core/CServer.h"
#include "core/CSpaceLocker.h"
#include "core/EnumTexts.h"
#include "core/SpaceMetaNames.h"
#include "core/CSwitchBoard.h"
#include "core/ICoreRegServer.h"
#include "core/ISyncServices.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBGlobal.h"
#include "db/CDBQuery.h"
#include "db/CLocking.h"
#include "kernel/CSettings.h"
#include "misc/CClock.h"
#include "threading/logging/CLogStream.h"

namespace {

// An encrypted column: empty when missing, unreadable or not decryptable.
QByteArray decryptColumn(const QByteArray &stored, const QString &userName)
{
    // A lone dash counts as no value, just like an empty column, and is not handed to the
    // decrypter.
    if (stored.isEmpty() || stored == "-")
        return QByteArray();
    CUserDataCrypter crypter(userName);
    QByteArray plain;
    if (!crypter.decrypt(stored, plain))
        return QByteArray();
    return plain;
}

// With zeroIsNull a stored 0 means "no time" and gives a null QDateTime; without it, 0 gives the
// start of 1970 in UTC.
QDateTime timeFromMSecs(double msecs, bool zeroIsNull)
{
    if (msecs == 0.0 && zeroIsNull)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msecs), Qt::UTC);
}

} // namespace

// ---- phase predicates -------------------------------------------------------

bool JOINING_PHASE(int phase)
{
    return phase == CSpace::P_JOINING || phase == CSpace::P_RECOVERING;
}

bool UNPURGING_PHASE(int phase)
{
    // Tested by name, since the values 24 and 26 lie apart from the other early phases and 25
    // between them is a phase of a user who left.
    return phase == CSpace::P_UNPURGING_SPACE_IN_FS || phase == CSpace::P_UNPURGING_SPACE_FROM_BACKUP;
}

bool ACTIVE_PHASE(int phase)
{
    return phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS;
}

bool ACTIVE_OR_UNPURGING_PHASE(int phase)
{
    return ACTIVE_PHASE(phase) || UNPURGING_PHASE(phase);
}

bool PATH_USAGE_PHASE(int phase)
{
    return JOINING_PHASE(phase) || ACTIVE_OR_UNPURGING_PHASE(phase);
}

bool SERVER_USAGE_PHASE(int phase)
{
    // A user who is still leaving needs the server although the Space's path is no longer in use,
    // so these four phases come on top of the path phases.
    switch (phase) {
    case CSpace::P_USER_LEAVING_ARC:
    case CSpace::P_USER_LEAVING_ARC_DELINFS:
    case CSpace::P_USER_LEAVING_DEL:
    case CSpace::P_USER_LEAVING_DEL_DELINFS:
        return true;
    default:
        return PATH_USAGE_PHASE(phase);
    }
}

bool PRE_ACTIVE_PHASE(int phase)
{
    // The range test relies on the enumerators from P_INIT_JOIN (0) to P_UNPURGE_SPACE_IN_FS (4)
    // staying consecutive. The unpurging phases 24 and 26 are added by name; 23 is left out
    // because it counts as active.
    return (phase >= CSpace::P_INIT_JOIN && phase <= CSpace::P_UNPURGE_SPACE_IN_FS) || UNPURGING_PHASE(phase);
}

bool GONE_PHASE(int phase)
{
    // The ranges use raw numbers, so a new enumerator has to be added here or it counts as gone.
    // P_ARCHIVED (16) is still known, while 17 to 22, P_DELETED (100) and a number without an
    // enumerator, such as 50, are gone.
    const bool known = (phase >= 0 && phase <= 3) || (phase >= 5 && phase <= 16) || (phase >= 23 && phase <= 26);
    return !known;
}

// ---- construction -----------------------------------------------------------

namespace {
// Atomic, because Spaces may be built on several threads. Destruction does not lower it, so it is
// a running total and not the number alive.
std::atomic<quint64> s_SpacesBuilt { 0 };
}

quint64 CSpace::builtCount()
{
    return s_SpacesBuilt.load();
}

CSpace::CSpace(quint32 spaceID)
    : m_ID(spaceID)
{
    if (ISyncServices *services = ISyncServices::current())
        m_SyncState = services->makeSpaceState(this);
    CSwitchBoard::registerMetaTypes();
    // Queued, so emitting the signal merely posts to the thread the switchboard lives in; its slot
    // does not run inside locks the emitter holds.
    const bool connected = connect(this, &CSpace::doSpaceModified, CSwitchBoard::instance(),
                                   &CSwitchBoard::doSpaceModified, Qt::QueuedConnection);
    ZQ_ASSERT(connected);
    ++s_SpacesBuilt;
}

CSpace::~CSpace()
{
    // The map owns the member objects, so pointers obtained from the member lookups end with the
    // Space.
    qDeleteAll(m_Users);
    m_Users.clear();
}

QString CSpace::enumText(const char *enumName, int value, bool flagNames)
{
    return formatMetaEnum(staticMetaObject, enumName, value, flagNames);
}

bool CSpace::isValidResourceName(const QString &name)
{
    if (name.size() < 30 || name.size() > 32)
        return false;
    for (QChar c : name) {
        // Compared against ASCII ranges because QChar's own letter test would also accept letters
        // of other scripts. Dots and path separators fail too, which keeps the name a single path
        // component.
        const ushort u = c.unicode();
        const bool alnum = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        if (!alnum)
            return false;
    }
    return true;
}

// ---- lock ---------------------------------------------------------------------

namespace {
// Counts holds of modes 1 to 3 on this thread over all Spaces, published or not.
thread_local int t_HeldSpaceLocks = 0;
// The calling thread's holds of published Spaces, per Space: the database
// lock comes before them.
thread_local QHash<const CSpace *, int> t_PublishedHolds;

// Records the hold for this Space and tells the database lock layer, which can then notice a
// database lock requested too late.
void enterPublishedHold(const CSpace *space)
{
    ++t_PublishedHolds[space];
    CLocking::enterInnerHold();
}

void leavePublishedHold(const CSpace *space)
{
    const auto hold = t_PublishedHolds.find(space);
    // A hold taken before the Space was published has no entry, so there is nothing to give back
    // to the database lock layer.
    if (hold == t_PublishedHolds.end())
        return;
    // The entry goes with its last hold; a Space created later at the same address must not find
    // an old count.
    if (--hold.value() == 0)
        t_PublishedHolds.erase(hold);
    CLocking::leaveInnerHold();
}
}

int CSpace::locksHeldByCurrentThread()
{
    return t_HeldSpaceLocks;
}

bool CSpace::isWriteLockedByCurrentThread() const
{
    // Another thread may change the owner at any moment, but this thread's pointer is stored and
    // removed by this thread alone, so the answer cannot go stale for the caller.
    return m_Owner.load(std::memory_order_acquire) == QThread::currentThread();
}

// Every call with a mode other than 0 needs one unlock on the same thread, in reverse order. Mode
// 0 takes nothing and must not be paired with an unlock, which would lower the counters.
void CSpace::lock(int mode, const char *file, int line) const
{
    if (mode == 0)
        return;
    ++t_HeldSpaceLocks;
    const bool owner = isWriteLockedByCurrentThread();
    // QReadWriteLock cannot be locked for reading by the thread that holds it for writing. The
    // owner's read request therefore just raises the write count.
    if (mode == 1) {
        if (owner)
            ++m_LockCount;
        else
            m_Lock.lockForRead();
        // unlock is not told the mode, so inside a mode 3 hold each nested lock raises this level
        // as well. Example: lock(3) then lock(1) gives count 2 and level 2; the first unlock
        // leaves 1 and 1, the second 0 and 0 and releases the database.
        if (owner && m_GlobalLevel != 0)
            ++m_GlobalLevel;
        if (m_Published.load(std::memory_order_acquire))
            enterPublishedHold(this);
        return;
    }
    if (mode == 3) {
        // The database lock comes before the Space lock. Inside an existing
        // hold of a published Space it would come after: the database lock
        // names this caller then.
        CLocking::lockDatabase(file, line);
    }
    if (owner) {
        ++m_LockCount;
    } else {
        // A thread that holds just a read lock must not get here: the lock cannot be upgraded, and
        // the thread would wait for itself.
        m_Lock.lockForWrite();
        m_Owner.store(QThread::currentThread(), std::memory_order_release);
        m_LockCount = 1;
    }
    if (mode == 3) {
        // An outer mode 3 hold of this thread already has the database lock, so the extra one
        // taken above is returned. One database lock stays held however deep the nesting is.
        if (m_GlobalLevel != 0)
            CLocking::unlockDatabase();
        ++m_GlobalLevel;
    } else if (m_GlobalLevel != 0) {
        ++m_GlobalLevel;
    }
    // Just the outermost write lock is recorded; nested calls keep the file and line of the first.
    if (m_LockCount == 1) {
        m_LockerFile = QString::fromLatin1(file);
        m_LockerLine = line;
    }
    if (m_Published.load(std::memory_order_acquire))
        enterPublishedHold(this);
}

void CSpace::unlock() const
{
    --t_HeldSpaceLocks;
    // Done while the lock is still held, and without effect for a hold that was not recorded as
    // published.
    leavePublishedHold(this);
    // Not the write owner, so this hold was a read lock and none of the write counters belong to
    // this thread.
    if (!isWriteLockedByCurrentThread()) {
        m_Lock.unlock();
        return;
    }
    // Kept in a local variable, because m_GlobalLevel may belong to the next writer once the Space
    // lock is released.
    bool releaseDatabase = false;
    if (m_GlobalLevel >= 1) {
        --m_GlobalLevel;
        releaseDatabase = m_GlobalLevel == 0;
    }
    ZQ_ASSERT(m_LockCount > 0);
    --m_LockCount;
    if (m_LockCount < 1) {
        // The owner is cleared before the lock is released; the other way round it could wipe out
        // the pointer the next writer has just stored.
        m_Owner.store(nullptr, std::memory_order_release);
        m_Lock.unlock();
    }
    // Released after the Space lock, the reverse of the order in which lock takes them.
    if (releaseDatabase)
        CLocking::unlockDatabase();
}

// ---- loading ------------------------------------------------------------------

bool CSpace::loadFromRow(const CDBQuery &row)
{
    QByteArray url;
    QByteArray key;
    {
        CSpaceLocker locker(this, 2, __LINE__);
        const quint32 phase = row.getUInt(QStringLiteral("Phase"));
        // The column packs two values: the low 16 bits are the phase, the high 16 bits its
        // options. For example 65541 (0x10005) gives P_ACTIVE with PF_MoveFilesFromBackupInFS.
        m_Phase = static_cast<Phase>(phase & 0xFFFF);
        m_PhaseOptions = PhaseOptions(static_cast<int>(phase >> 16));
        m_Mode = static_cast<Mode>(row.getInt(QStringLiteral("Mode")));
        m_OriginalName = row.getString(QStringLiteral("OriginalName"));
        m_GlobalID = row.getByteArray(QStringLiteral("GlobalID"));
        m_LocalUser = row.getUInt(QStringLiteral("LocalUser"));
        m_LocalDevice = row.getUInt(QStringLiteral("LocalDevice"));
        m_SpaceRoot = CPath(row.getString(QStringLiteral("SpaceRoot")));
        m_PreviousSpaceRoot = CPath(row.getString(QStringLiteral("PreviousSpaceRoot")));
        m_BackupSpaceRoot = CPath(row.getString(QStringLiteral("BackupSpaceRoot")));
        m_SpaceCreator = row.getUInt(QStringLiteral("SpaceCreator"));
        m_SpaceOwner = row.getUInt(QStringLiteral("SpaceOwner"));
        m_LogPosition = QString::fromUtf8(row.getByteArray(QStringLiteral("LogPosition")));
        // Stored in seconds, held in milliseconds: 30 becomes 30000. Widening before the
        // multiplication keeps large values from overflowing 32 bits.
        m_PollInterval = qint64(row.getUInt(QStringLiteral("PollInterval"))) * 1000;
        m_TransferEnabled = (row.getUInt(QStringLiteral("TransferEnabled")) & 1) != 0;
        m_SpaceServerFlags = SpaceServerFlags(row.getInt(QStringLiteral("SpaceServerFlags")));
        m_JoinMode = static_cast<JoinMode>(row.getInt(QStringLiteral("JoinMode")));
        m_RestoreID = row.getLongLong(QStringLiteral("RestoreID"));
        m_DepotGlobalID = row.getByteArray(QStringLiteral("DepotGlobalID"));
        m_ServerVersionCount = row.getInt(QStringLiteral("ServerVersionCount"));
        m_ArchiveVersionCount = row.getInt(QStringLiteral("ArchiveVersionCount"));
        // Rows of older versions may hold 0 or NULL here.
        m_LogPageSize = CServer::checkedLogPageSize(row.getLongLong(QStringLiteral("LogPageSize")), "a stored Space");
        m_CreationTime = timeFromMSecs(row.getDouble(QStringLiteral("CreationTime")), true);
        m_PhaseChangeTime = timeFromMSecs(row.getDouble(QStringLiteral("PhaseChangeTime")), false);
        m_FileCount = row.getInt(QStringLiteral("FileCount"));
        m_FileSystemSize = row.getLongLong(QStringLiteral("FileSystemSize"));
        m_ScanInterval = row.getLongLong(QStringLiteral("ScanInterval"));
        m_ScanMode = static_cast<ScanMode>(row.getInt(QStringLiteral("ScanMode")));
        m_ScanOptions = row.getInt(QStringLiteral("ScanOptions"));
        // The encrypted columns are just copied here; they are decrypted further down, after this
        // scope's lock is released.
        url = row.getByteArray(QStringLiteral("URL"));
        key = row.getByteArray(QStringLiteral("SpaceKey"));
    }
    // The members come first: a creator taken from the owner gets his rights
    // on the member object too.
    loadMembers();
    // Turns false only when the missing creator cannot be set from the owner. An unreadable URL or
    // key is reported through a status flag and leaves the result alone.
    bool ok = true;
    if (m_SpaceCreator == 0)
        ok = setSpaceCreator(m_SpaceOwner) && ok;
    decryptURLAndKey(url, key);
    {
        CSpaceLocker locker(this, 2, __LINE__);
        m_SpaceRootVolume = m_SpaceRoot.isEmpty() ? CFSVolumeInfo() : CFSVolumeInfo(m_SpaceRoot);
    }
    loadRootEntry();
    // Without a local member (not joined yet) nothing says the Space is read-only.
    if (getUser(m_LocalUser))
        m_ReadOnly = (getLocalUserRights() & CRightMap::eFileChange) == 0;
    loadMeta();
    return ok;
}

CTransferUrl CSpace::getSpaceURL() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    CTransferUrl url(m_SpaceURL);
    // The restore id is set on the returned copy; the stored URL text stays as it is.
    url.setRestoreID(m_RestoreID);
    return url;
}

QString CSpace::getSpaceURLString() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return CTransferUrl(m_SpaceURL).asString(CTransferUrl::eAllParts, true);
}

quint64 CSpace::getSpaceURLUserNumber() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    bool ok = false;
    // A user name that is not a decimal number, or is too large for 64 bits, leaves ok false and
    // gives 0. A name of "0" looks the same to the caller.
    const quint64 number = CTransferUrl(m_SpaceURL).getUserName().toULongLong(&ok);
    return ok ? number : 0;
}

// Decrypts both columns before taking the lock. A part that cannot be read keeps its value in
// memory, and the flag is cleared only when both parts were read.
void CSpace::decryptURLAndKey(const QByteArray &url, const QByteArray &key)
{
    const QString userName = ICoreRegServer::currentUserName();
    const QByteArray plainURL = decryptColumn(url, userName);
    const QByteArray plainKey = decryptColumn(key, userName);
    {
        CSpaceLocker locker(this, 2, __LINE__);
        if (!plainURL.isEmpty())
            m_SpaceURL = QString::fromUtf8(plainURL);
        if (!plainKey.isEmpty())
            m_SpaceKeyText = QString::fromLatin1(plainKey);
    }
    if (!plainURL.isEmpty() && !plainKey.isEmpty()) {
        changeStatusFlagsLocked(SF_SpaceKeyUnreadable, false);
        return;
    }
    ZQ_WARNING << "Cannot read the URL or key of Space" << m_ID;
    if (changeStatusFlagsLocked(SF_SpaceKeyUnreadable, true))
        emitSpaceModified();
}

void CSpace::loadRootEntry()
{
    // The Space's root folder has its own row in tbl_file, with an empty path and the name "/".
    CDBQuery spaceRoot =
        CDBQuery::create(QStringLiteral("SELECT * FROM tbl_file WHERE SpaceID = ? AND Path = ? AND Name = ?"));
    spaceRoot.bindValue(0, QVariant(m_ID));
    spaceRoot.bindValue(1, QStringLiteral(""));
    spaceRoot.bindValue(2, QStringLiteral("/"));
    // Stays 0 when the statement fails, no row exists or more than one row matches.
    quint32 rootID = 0;
    if (spaceRoot.execute()) {
        if (!spaceRoot.checkRows(CDBQuery::NoneOrSingle))
            ZQ_ASSERT(spaceRoot.checkRows(CDBQuery::NoneOrSingle));
        else if (spaceRoot.next())
            rootID = spaceRoot.getUInt(QStringLiteral("ID"));
    }
    CSpaceLocker locker(this, 2, __LINE__);
    m_RootEntryID = rootID;
}

void CSpace::loadMeta()
{
    CDBAPI api;
    CDBQuery meta = api.getSpaceMeta(m_ID);
    CSpaceLocker locker(this, 2, __LINE__);
    // A failed query is not active, so the loop is skipped and the fields keep their values.
    while (meta.isActive() && meta.next()) {
        const QString name = meta.getString(QStringLiteral("SpaceMetaName"));
        const QString value = meta.getString(QStringLiteral("SpaceMetaValue"));
        // Values are stored as text, and text that is not a number becomes 0. Names not listed
        // here are ignored. The byte values are parsed unsigned and then cast, so
        // 18446744073709551615 ends up as -1.
        if (name == QLatin1String(MetaDepotStatus))
            m_DepotStatus = value.toUInt();
        else if (name == QLatin1String(MetaSpaceTraffic))
            m_SpaceTraffic = static_cast<qint64>(value.toULongLong());
        else if (name == QLatin1String(MetaSpaceDisk))
            m_SpaceDisk = static_cast<qint64>(value.toULongLong());
        else if (name == QLatin1String(MetaDepotTrafficLimit))
            m_DepotTrafficLimit = static_cast<qint64>(value.toULongLong());
        else if (name == QLatin1String(MetaDepotTrafficUsed))
            m_DepotTrafficUsed = static_cast<qint64>(value.toULongLong());
        else if (name == QLatin1String(MetaDepotDiskLimit))
            m_DepotDiskLimit = static_cast<qint64>(value.toULongLong());
        else if (name == QLatin1String(MetaDepotDiskUsed))
            m_DepotDiskUsed = static_cast<qint64>(value.toULongLong());
        else if (name == QLatin1String(MetaSpaceOwnerName))
            m_StatisticsSpaceOwnerName = value;
        else if (name == QLatin1String(MetaDepotOwnerName))
            m_StatisticsDepotOwnerName = value;
    }
}

// ---- getters ------------------------------------------------------------------

QString CSpace::getName() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    // The folder's name on disk wins over the stored original name, which serves as long as no
    // root is set.
    return m_SpaceRoot.isEmpty() ? m_OriginalName : m_SpaceRoot.getLastElement();
}

QString CSpace::getOriginalName() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_OriginalName;
}

QString CSpace::getSpaceFolderName() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    // Has no fallback to the original name, unlike getName.
    return m_SpaceRoot.getLastElement();
}

CPath CSpace::getSpaceRoot() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_SpaceRoot;
}

CPath CSpace::getPreviousSpaceRoot() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_PreviousSpaceRoot;
}

CPath CSpace::getBackupSpaceRoot() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_BackupSpaceRoot;
}

QByteArray CSpace::getGlobalID() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_GlobalID;
}

QByteArray CSpace::getDepotGlobalID() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_DepotGlobalID;
}

QByteArray CSpace::getSpaceKey() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    // Held as Base64 text and decoded on each call; the result is empty while no key could be
    // read.
    return QByteArray::fromBase64(m_SpaceKeyText.toLatin1());
}

QString CSpace::getSpaceKeyText() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_SpaceKeyText;
}

QDateTime CSpace::getCreationTime() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_CreationTime;
}

QDateTime CSpace::getPhaseChangeTime() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_PhaseChangeTime;
}

QString CSpace::getStatisticsServerName() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_StatisticsServerName;
}

qint64 CSpace::getStatisticsPollInterval() const
{
    // An unset interval counts as 60 s, and shorter ones are raised to 20 s before the factor
    // applies. Example: 0 gives 60000 * 5 = 300000 ms, 5000 gives 20000 * 5 = 100000 ms, and 30000
    // with factor 2 gives 60000 ms.
    qint64 base = m_PollInterval == 0 ? 60000 : m_PollInterval;
    base = qMax<qint64>(base, 20000);
    return base * (m_StatisticsFactor == 0 ? StatisticsPollFactor : qint64(m_StatisticsFactor));
}

bool CSpace::isStatisticsStale() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    const qint64 age = CClock::nowMSecsSinceEpoch() - m_StatisticsTime;
    // A negative age, after the clock was set back, counts as stale too. An age of exactly 20000
    // ms is still fresh.
    return !(age >= 0 && age <= StatisticsStaleMSecs);
}

CFSVolumeInfo CSpace::getSpaceVolumeInfo() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_SpaceRootVolume;
}

CPath CSpace::transferPath(const CPath &folder, const QString &fileName) const
{
    // The name is checked before the folder is created, so a refused name leaves nothing on disk.
    if (!isValidResourceName(fileName)) {
        ZQ_ERROR << "Refused transfer file name of Space" << m_ID << fileName;
        return CPath();
    }
    if (folder.isEmpty())
        return CPath();
    if (!QDir().mkpath(folder.toString())) {
        ZQ_ERROR << "Cannot create transfer folder" << folder.toString();
        return CPath();
    }
    CPath path(folder);
    path += CPath(fileName);
    return path;
}

CPath CSpace::getTransferInPath(const QString &fileName) const
{
    // Passing an empty folder lets transferPath log and refuse the name without the settings being
    // asked for a path.
    if (!isValidResourceName(fileName))
        return transferPath(CPath(), fileName);
    return transferPath(settings()->getTransferInPath(m_ID), fileName);
}

CPath CSpace::getTransferOutPath(const QString &fileName) const
{
    if (!isValidResourceName(fileName))
        return transferPath(CPath(), fileName);
    return transferPath(settings()->getTransferOutPath(m_ID), fileName);
}

bool CSpace::hasLocalFiles(bool includeMeta) const
{
    // Reads phase and mode without the lock, so the answer may be outdated by the time the caller
    // uses it.
    return ACTIVE_OR_UNPURGING_PHASE(m_Phase) && (m_Mode == M_Normal || (includeMeta && m_Mode == M_Meta));
}

bool CSpace::canStoreFilesLocally(bool includeMeta) const
{
    const bool modeOk =
        m_Mode == M_Normal || (includeMeta && (m_Mode == M_Meta || m_Mode == M_PureMetaOfflineAvailable));
    // Stricter than hasLocalFiles on the phase, since a Space that is still unpurging does not
    // qualify, and a full data volume rules storing out. With includeMeta it also admits
    // M_PureMetaOfflineAvailable.
    return ACTIVE_PHASE(m_Phase) && modeOk && (m_StatusFlags & SF_DataVolumeFull) == 0;
}

quint32 CSpace::getStatusFlags() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_StatusFlags;
}

int CSpace::getFileCount() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_FileCount;
}

qint64 CSpace::getFileSystemSize() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_FileSystemSize;
}

bool CSpace::getFileCountAndSize(int &count, qint64 &sizeInFS, qint64 &size, bool store)
{
    {
        CSpaceLocker locker(this, 1, __LINE__);
        // These Spaces answer from the numbers kept in memory; their rows are not counted.
        if (m_Phase == P_ARCHIVED || m_Phase == P_DELETED) {
            count = m_FileCount;
            sizeInFS = 0;
            size = m_FileSystemSize;
            return true;
        }
    }
    CDBAPI api;
    qint32 files = 0;
    qint64 onDisk = 0;
    qint64 current = 0;
    // The rows are counted without this method holding the Space lock. On failure the caller's
    // variables stay untouched.
    if (!api.getSpaceFileStatistics(m_ID, &files, &onDisk, &current))
        return false;
    count = files;
    sizeInFS = onDisk;
    size = current;
    // Storing needs the database lock, which has to come before the Space lock; mode 3 takes both
    // in that order. Without store, memory alone changes and mode 2 is enough.
    CSpaceLocker locker(this, store ? 3 : 2, __LINE__);
    if (store) {
        // A failed write leaves memory unchanged, although the caller's variables already hold the
        // new counts.
        if (!api.setSpaceStatistics(m_ID, quint32(files), quint64(current)))
            return false;
        // Registered before the assignments below, because each call remembers the field's present
        // value as the one to restore.
        restoreOnRollback(m_FileCount);
        restoreOnRollback(m_FileSystemSize);
    }
    m_FileCount = files;
    // Memory keeps the size of the current versions; the size on disk goes to the caller alone.
    m_FileSystemSize = current;
    return true;
}

int CSpace::getDepotStatus() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return static_cast<int>(m_DepotStatus);
}

// Generates one getter per statistics field, each returning a copy under a read lock. The fields
// start at 0, so 0 may also mean that no value was loaded.
#define ZQ_SPACE_META_GETTER(function, field) \
    qint64 CSpace::function() const           \
    {                                         \
        CSpaceLocker locker(this, 1, __LINE__); \
        return field;                         \
    }

ZQ_SPACE_META_GETTER(getSpaceTraffic, m_SpaceTraffic)
ZQ_SPACE_META_GETTER(getSpaceDisk, m_SpaceDisk)
ZQ_SPACE_META_GETTER(getDepotTrafficLimit, m_DepotTrafficLimit)
ZQ_SPACE_META_GETTER(getDepotTrafficUsed, m_DepotTrafficUsed)
ZQ_SPACE_META_GETTER(getDepotDiskLimit, m_DepotDiskLimit)
ZQ_SPACE_META_GETTER(getDepotDiskUsed, m_DepotDiskUsed)

#undef ZQ_SPACE_META_GETTER
