#include "core/CSpace.h"

#include <QHash>
#include <QPointer>

#include <QDir>
#include <algorithm>
#include <QMetaEnum>

#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CRightMap.h"
#include "core/CSpaceLocker.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceTaskScheduler.h"
#include "core/CSpaceManager.h"
#include "core/CTask.h"
#include "core/CUserAddress.h"
#include "core/EnumTexts.h"
#include "core/CUserManager.h"
#include "core/CSwitchBoard.h"
#include "core/ICoreRegServer.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBGlobal.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "db/CLocking.h"
#include "events/CEvent.h"
#include "fs/CFSInfo.h"
#include "kernel/CSettings.h"
#include "misc/CClock.h"
#include "sync/CArchiveManager.h"
#include "sync/CFSDBOperations.h"
#include "sync/CSpaceFileCache.h"
#include "sync/CVersionCache.h"
#include "sync/CFileSystemWatcher.h"
#include "threading/logging/CLogStream.h"

namespace {

const char *const MetaDepotStatus = "com.korvalink.depot-status";
const char *const MetaSpaceTraffic = "com.korvalink.space-traffic";
const char *const MetaSpaceDisk = "com.korvalink.space-disk";
const char *const MetaDepotTrafficLimit = "com.korvalink.depot-traffic-limit";
const char *const MetaDepotTrafficUsed = "com.korvalink.depot-traffic-used";
const char *const MetaDepotDiskLimit = "com.korvalink.depot-disk-limit";
const char *const MetaDepotDiskUsed = "com.korvalink.depot-disk-used";
const char *const MetaSpaceOwnerName = "com.korvalink.space-owner-name";
const char *const MetaDepotOwnerName = "com.korvalink.depot-owner-name";

QString currentUserName()
{
    ICoreRegServer *regServer = ICoreRegServer::current();
    return regServer ? regServer->getUserName() : QString();
}

// An encrypted column: empty when missing, unreadable or not decryptable.
QByteArray decryptColumn(const QByteArray &stored, const QString &userName)
{
    if (stored.isEmpty() || stored == "-")
        return QByteArray();
    CUserDataCrypter crypter(userName);
    QByteArray plain;
    if (!crypter.decrypt(stored, plain))
        return QByteArray();
    return plain;
}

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
    return (phase >= CSpace::P_INIT_JOIN && phase <= CSpace::P_UNPURGE_SPACE_IN_FS) || UNPURGING_PHASE(phase);
}

bool GONE_PHASE(int phase)
{
    const bool known = (phase >= 0 && phase <= 3) || (phase >= 5 && phase <= 16) || (phase >= 23 && phase <= 26);
    return !known;
}

// ---- construction -----------------------------------------------------------

namespace {
std::atomic<quint64> s_SpacesBuilt { 0 };
}

quint64 CSpace::builtCount()
{
    return s_SpacesBuilt.load();
}

CSpace::CSpace(quint32 spaceID)
    : m_ID(spaceID)
    , m_DelayedEventManager(this)
    , m_GuiEventManager(this)
    , m_VersionCache(new CVersionCache(this))
    , m_SpaceFileCache(new CSpaceFileCache(this))
{
    CSwitchBoard::registerMetaTypes();
    const bool connected = connect(this, &CSpace::doSpaceModified, CSwitchBoard::instance(),
                                   &CSwitchBoard::doSpaceModified, Qt::QueuedConnection);
    ZQ_ASSERT(connected);
    ++s_SpacesBuilt;
}

CSpace::~CSpace()
{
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
        const ushort u = c.unicode();
        const bool alnum = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        if (!alnum)
            return false;
    }
    return true;
}

// ---- lock ---------------------------------------------------------------------

namespace {
thread_local int t_HeldSpaceLocks = 0;
// The calling thread's holds of published Spaces, per Space: the database
// lock comes before them.
thread_local QHash<const CSpace *, int> t_PublishedHolds;

void enterPublishedHold(const CSpace *space)
{
    ++t_PublishedHolds[space];
    CLocking::enterInnerHold();
}

void leavePublishedHold(const CSpace *space)
{
    const auto hold = t_PublishedHolds.find(space);
    if (hold == t_PublishedHolds.end())
        return;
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
    return m_Owner.load(std::memory_order_acquire) == QThread::currentThread();
}

void CSpace::lock(int mode, const char *file, int line) const
{
    if (mode == 0)
        return;
    ++t_HeldSpaceLocks;
    const bool owner = isWriteLockedByCurrentThread();
    if (mode == 1) {
        if (owner)
            ++m_LockCount;
        else
            m_Lock.lockForRead();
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
        m_Lock.lockForWrite();
        m_Owner.store(QThread::currentThread(), std::memory_order_release);
        m_LockCount = 1;
    }
    if (mode == 3) {
        if (m_GlobalLevel != 0)
            CLocking::unlockDatabase();
        ++m_GlobalLevel;
    } else if (m_GlobalLevel != 0) {
        ++m_GlobalLevel;
    }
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
    leavePublishedHold(this);
    if (!isWriteLockedByCurrentThread()) {
        m_Lock.unlock();
        return;
    }
    bool releaseDatabase = false;
    if (m_GlobalLevel >= 1) {
        --m_GlobalLevel;
        releaseDatabase = m_GlobalLevel == 0;
    }
    ZQ_ASSERT(m_LockCount > 0);
    --m_LockCount;
    if (m_LockCount < 1) {
        m_Owner.store(nullptr, std::memory_order_release);
        m_Lock.unlock();
    }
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
        m_PollInterval = qint64(row.getUInt(QStringLiteral("PollInterval"))) * 1000;
        m_TransferEnabled = (row.getUInt(QStringLiteral("TransferEnabled")) & 1) != 0;
        m_SpaceServerFlags = SpaceServerFlags(row.getInt(QStringLiteral("SpaceServerFlags")));
        m_JoinMode = static_cast<JoinMode>(row.getInt(QStringLiteral("JoinMode")));
        m_RestoreID = row.getLongLong(QStringLiteral("RestoreID"));
        m_DepotGlobalID = row.getByteArray(QStringLiteral("DepotGlobalID"));
        m_ServerVersionCount = row.getInt(QStringLiteral("ServerVersionCount"));
        m_ArchiveVersionCount = row.getInt(QStringLiteral("ArchiveVersionCount"));
        m_LogPageSize = row.getInt(QStringLiteral("LogPageSize"));
        m_CreationTime = timeFromMSecs(row.getDouble(QStringLiteral("CreationTime")), true);
        m_PhaseChangeTime = timeFromMSecs(row.getDouble(QStringLiteral("PhaseChangeTime")), false);
        m_FileCount = row.getInt(QStringLiteral("FileCount"));
        m_FileSystemSize = row.getLongLong(QStringLiteral("FileSystemSize"));
        m_ScanInterval = row.getLongLong(QStringLiteral("ScanInterval"));
        m_ScanMode = static_cast<ScanMode>(row.getInt(QStringLiteral("ScanMode")));
        m_ScanOptions = row.getInt(QStringLiteral("ScanOptions"));
        url = row.getByteArray(QStringLiteral("URL"));
        key = row.getByteArray(QStringLiteral("SpaceKey"));
    }
    // The members come first: a creator taken from the owner gets his rights
    // on the member object too.
    loadMembers();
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
    const quint64 number = CTransferUrl(m_SpaceURL).getUserName().toULongLong(&ok);
    return ok ? number : 0;
}

void CSpace::decryptURLAndKey(const QByteArray &url, const QByteArray &key)
{
    const QString userName = currentUserName();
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
    CDBQuery spaceRoot =
        CDBQuery::create(QStringLiteral("SELECT * FROM tbl_file WHERE SpaceID = ? AND Path = ? AND Name = ?"));
    spaceRoot.bindValue(0, QVariant(m_ID));
    spaceRoot.bindValue(1, QStringLiteral(""));
    spaceRoot.bindValue(2, QStringLiteral("/"));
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
    while (meta.isActive() && meta.next()) {
        const QString name = meta.getString(QStringLiteral("SpaceMetaName"));
        const QString value = meta.getString(QStringLiteral("SpaceMetaValue"));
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
    qint64 base = m_PollInterval == 0 ? 60000 : m_PollInterval;
    base = qMax<qint64>(base, 20000);
    return base * (m_StatisticsFactor == 0 ? StatisticsPollFactor : qint64(m_StatisticsFactor));
}

bool CSpace::isStatisticsStale() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    const qint64 age = CClock::nowMSecsSinceEpoch() - m_StatisticsTime;
    return !(age >= 0 && age <= StatisticsStaleMSecs);
}

CFSVolumeInfo CSpace::getSpaceVolumeInfo() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_SpaceRootVolume;
}

CPath CSpace::transferPath(const CPath &folder, const QString &fileName) const
{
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
    return ACTIVE_OR_UNPURGING_PHASE(m_Phase) && (m_Mode == M_Normal || (includeMeta && m_Mode == M_Meta));
}

bool CSpace::canStoreFilesLocally(bool includeMeta) const
{
    const bool modeOk =
        m_Mode == M_Normal || (includeMeta && (m_Mode == M_Meta || m_Mode == M_PureMetaOfflineAvailable));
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
    if (!api.getSpaceFileStatistics(m_ID, &files, &onDisk, &current))
        return false;
    count = files;
    sizeInFS = onDisk;
    size = current;
    CSpaceLocker locker(this, store ? 3 : 2, __LINE__);
    if (store) {
        if (!api.setSpaceStatistics(m_ID, quint32(files), quint64(current)))
            return false;
        restoreOnRollback(m_FileCount);
        restoreOnRollback(m_FileSystemSize);
    }
    m_FileCount = files;
    m_FileSystemSize = current;
    return true;
}

int CSpace::getDepotStatus() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return static_cast<int>(m_DepotStatus);
}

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

// ---- setters ------------------------------------------------------------------

bool CSpace::writeColumnUInt(const QString &column, quint32 value)
{
    CDBAPI api;
    return api.setSpaceFieldInt(m_ID, column, value);
}

void CSpace::addRollbackAction(std::function<void()> undo, bool underWriteLock)
{
    if (!CDBConnection::isInTransaction())
        return;
    QPointer<CSpace> self(this);
    CDBConnection::addRollbackAction([self, undo, underWriteLock]() {
        if (!self)
            return;
        if (!underWriteLock) {
            undo();
            return;
        }
        CSpaceLocker locker(self.data(), 2, __LINE__);
        undo();
    });
}

bool CSpace::setPhaseAndOptions(Phase phase, PhaseOptions options, bool clearOptions)
{
    bool phaseChanged = false;
    {
        CSpaceLocker locker(this, 3, __LINE__);
        phaseChanged = phase != m_Phase;
        const bool optionsChanged = clearOptions ? (m_PhaseOptions & options) != 0
                                                 : (m_PhaseOptions | options) != m_PhaseOptions;
        if (phaseChanged || optionsChanged) {
            PhaseOptions newOptions = m_PhaseOptions;
            if (optionsChanged)
                newOptions = clearOptions ? (m_PhaseOptions & ~options) : (m_PhaseOptions | options);
            if (phaseChanged && phase == P_ACTIVE && !prepareActivation())
                return false;
            // The join download and the new phase are stored together: a
            // failed phase write leaves no queued download behind.
            CDBTransactionGuard transaction;
            if (!transaction.begin())
                return false;
            if (phaseChanged && phase == P_UNPURGING_SPACE_IN_FS && !startJoinDownload())
                return false;
            if (phaseChanged) {
                ZQ_LOG << "SET SPACE PHASE" << m_ID << getName() << "TO"
                       << QStringLiteral("%1, %2").arg(formatSpacePhase(phase),
                                                       formatSpacePhaseOptions(int(newOptions)));
            }
            CDBAPI api;
            if (!api.setSpacePhase(m_ID, quint32(phase), quint32(int(newOptions))) || !transaction.commit())
                return false;
            if (phaseChanged) {
                addRollbackAction([this]() {
                    updateTasks(false);
                    emitSpaceModified();
                }, false);
            }
            restoreOnRollback(m_Phase);
            restoreOnRollback(m_PhaseOptions);
            m_Phase = phase;
            m_PhaseOptions = newOptions;
        }
    }
    if (phaseChanged) {
        updateTasks(false);
        // Like every task of a Space, the phase task waits for the start.
        if (m_Started)
            scheduleTaskAsap(CTask::TT_SpacePhase);
        emitSpaceModified();
    }
    if (phase == P_SERVER_GONE)
        history()->spaceDeleted(m_ID);
    return true;
}

bool CSpace::startJoinDownload()
{
    if (!hasSpaceManager()) {
        ZQ_ASSERT(hasSpaceManager());
        return false;
    }
    return sSpaceManager()->startJoinDownload(m_ID);
}

bool CSpace::prepareActivation()
{
    const CPath root = m_SpaceRoot;
    if (!root.isEmpty()) {
        CFSInfo info(root);
        const int attributes = info.attributes();
        if (attributes & CFSInfo::ReadOnly)
            info.setAttributes(attributes & ~CFSInfo::ReadOnly);
    }
    // A member who may read sees the other members in the address book.
    if ((getLocalUserRights() & CRightMap::eRead)
        && !sUserManager()->setSpaceAddressFlags(m_ID, CUserAddress::A_None)) {
        ZQ_WARNING << "unable to set address flags for space" << m_ID;
        return false;
    }
    return setBackupSpaceRoot(CPath());
}

bool CSpace::setMode(Mode mode)
{
    {
        CSpaceLocker locker(this, 3, __LINE__);
        if (mode == m_Mode)
            return true;
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        CDBAPI api;
        if (!api.setSpaceFieldInt(m_ID, QStringLiteral("Mode"), quint32(mode)))
            return false;
        if (ACTIVE_OR_UNPURGING_PHASE(m_Phase)) {
            if (mode == M_PureMetaOfflineAvailable) {
                if (!api.setFilesOfflineAvailable(m_ID, true))
                    return false;
                // Queued in this transaction: a failure keeps neither flags nor rows.
                if (!hasSpaceManager()) {
                    ZQ_ASSERT(hasSpaceManager());
                    return false;
                }
                if (!sSpaceManager()->downloadCurrentVersions(m_ID, false))
                    return false;
            } else if (m_Mode == M_PureMetaOfflineAvailable) {
                if (!api.setFilesOfflineAvailable(m_ID, false))
                    return false;
            }
        }
        if (!transaction.commit())
            return false;
        restoreOnRollback(m_Mode);
        m_Mode = mode;
    }
    // Versions the Space no longer keeps leave the cache; only a committed
    // change starts the cleanup.
    if ((mode == M_Meta || mode == M_PureMeta) && ACTIVE_OR_UNPURGING_PHASE(m_Phase))
        archiveManager()->startCleanup(false, nullptr, nullptr);
    emitSpaceModified();
    return true;
}

bool CSpace::setSpaceURLInDB(const QString &url)
{
    {
        CSpaceLocker locker(this, 3, __LINE__);
        if (url == m_SpaceURL)
            return true;
        // Encrypted for nobody, the URL could not be read at the next start.
        const QString userName = currentUserName();
        if (userName.isEmpty()) {
            ZQ_CRITICAL << "unable to crypt server url" << "(nobody is logged in)";
            return false;
        }
        CUserDataCrypter crypter(userName);
        QByteArray encrypted;
        if (!crypter.encrypt(url.toUtf8(), encrypted) || encrypted.isEmpty()) {
            ZQ_CRITICAL << "unable to crypt server url";
            return false;
        }
        CDBAPI api;
        if (!api.setSpaceFieldBytes(m_ID, QStringLiteral("URL"), encrypted))
            return false;
        restoreOnRollback(m_SpaceURL);
        m_SpaceURL = url;
    }
    emitSpaceModified();
    return true;
}

bool CSpace::setSpaceCreator(quint32 memberID)
{
    if (memberID == 0)
        return true;
    {
        CSpaceLocker locker(this, 3, __LINE__);
        if (memberID == m_SpaceCreator)
            return true;
        CSpaceUser *creator = m_Users.value(memberID);
        if (creator && !creator->setUserRights(this, false, CRightMap::eAllRights))
            return false;
        if (!writeColumnUInt(QStringLiteral("SpaceCreator"), memberID))
            return false;
        restoreOnRollback(m_SpaceCreator);
        m_SpaceCreator = memberID;
    }
    emitSpaceModified();
    return true;
}

bool CSpace::setSpaceOwner(quint32 memberID)
{
    bool changed = false;
    {
        CSpaceLocker locker(this, 3, __LINE__);
        if (memberID != m_SpaceOwner) {
            CSpaceUser *owner = m_Users.value(memberID);
            if (owner && !owner->setUserRights(this, false, CRightMap::eAllRights))
                return false;
            if (!writeColumnUInt(QStringLiteral("SpaceOwner"), memberID))
                return false;
            restoreOnRollback(m_SpaceOwner);
            m_SpaceOwner = memberID;
            changed = true;
        }
    }
    if (changed)
        emitSpaceModified();
    if (m_SpaceCreator == 0)
        return setSpaceCreator(memberID);
    return true;
}

bool CSpace::setCreationTime(const QDateTime &time)
{
    if (!time.isValid())
        return true;
    {
        CSpaceLocker locker(this, 3, __LINE__);
        if (time == m_CreationTime)
            return true;
        CDBAPI api;
        if (!api.setSpaceFieldDouble(m_ID, QStringLiteral("CreationTime"), double(time.toMSecsSinceEpoch())))
            return false;
        restoreOnRollback(m_CreationTime);
        m_CreationTime = time;
    }
    emitSpaceModified();
    return true;
}

bool CSpace::setLocalUser(quint32 userID, quint32 deviceID)
{
    {
        CSpaceLocker locker(this, 3, __LINE__);
        if (userID != m_LocalUser) {
            if (!writeColumnUInt(QStringLiteral("LocalUser"), userID))
                return false;
            restoreOnRollback(m_LocalUser);
            m_LocalUser = userID;
        }
    }
    CSpaceLocker locker(this, 3, __LINE__);
    if (deviceID != m_LocalDevice) {
        if (!writeColumnUInt(QStringLiteral("LocalDevice"), deviceID))
            return false;
        restoreOnRollback(m_LocalDevice);
        m_LocalDevice = deviceID;
    }
    return true;
}

bool CSpace::setLogPosition(const QString &position, bool store)
{
    if (!store) {
        CSpaceLocker locker(this, 2, __LINE__);
        m_LogPosition = position;
        return true;
    }
    CSpaceLocker locker(this, 3, __LINE__);
    if (position == m_LogPosition)
        return true;
    CDBAPI api;
    if (!api.setSpaceFieldBytes(m_ID, QStringLiteral("LogPosition"), position.toUtf8()))
        return false;
    restoreOnRollback(m_LogPosition);
    m_LogPosition = position;
    return true;
}

bool CSpace::setTransferEnabled(bool enabled)
{
    {
        CSpaceLocker locker(this, 3, __LINE__);
        if (enabled == m_TransferEnabled)
            return true;
        if (!writeColumnUInt(QStringLiteral("TransferEnabled"), enabled ? 1 : 0))
            return false;
        restoreOnRollback(m_TransferEnabled);
        m_TransferEnabled = enabled;
    }
    updateTransferTasks();
    emitSpaceModified();
    return true;
}

bool CSpace::setJoinMode(JoinMode mode)
{
    {
        CSpaceLocker locker(this, 3, __LINE__);
        if (mode == m_JoinMode)
            return true;
        if (!writeColumnUInt(QStringLiteral("JoinMode"), quint32(mode)))
            return false;
        restoreOnRollback(m_JoinMode);
        m_JoinMode = mode;
    }
    emitSpaceModified();
    return true;
}

bool CSpace::setPreviousSpaceRoot(const CPath &path)
{
    CSpaceLocker locker(this, 3, __LINE__);
    if (path == m_PreviousSpaceRoot)
        return true;
    CDBAPI api;
    if (!api.setSpaceFieldString(m_ID, QStringLiteral("PreviousSpaceRoot"), path.toString()))
        return false;
    restoreOnRollback(m_PreviousSpaceRoot);
    m_PreviousSpaceRoot = path;
    return true;
}

bool CSpace::setBackupSpaceRoot(const CPath &path)
{
    CSpaceLocker locker(this, 3, __LINE__);
    if (path == m_BackupSpaceRoot)
        return true;
    CDBAPI api;
    if (!api.setSpaceFieldString(m_ID, QStringLiteral("BackupSpaceRoot"), path.toString()))
        return false;
    restoreOnRollback(m_BackupSpaceRoot);
    m_BackupSpaceRoot = path;
    return true;
}

bool CSpace::storeMetaValue(const QString &name, const QString &text, qint64 *field)
{
    if (text.isEmpty())
        return true;
    bool ok = false;
    const qint64 value = static_cast<qint64>(text.toULongLong(&ok));
    if (!ok) {
        ZQ_WARNING << "Ignored statistics value of Space" << m_ID << name << text;
        return true;
    }
    if (value == *field)
        return true;
    CDBAPI api;
    if (!api.setSpaceMeta(m_ID, name, QString::number(value)))
        return false;
    *field = value;
    return true;
}

bool CSpace::setStatistics(const QString &depotStatus, const QString &spaceTraffic, const QString &spaceDisk,
                           const QString &depotTrafficLimit, const QString &depotTrafficUsed,
                           const QString &depotDiskLimit, const QString &depotDiskUsed)
{
    struct Item
    {
        const char *name;
        const QString &text;
        qint64 *field;
    };
    const Item items[] = {
        { MetaDepotStatus, depotStatus, &m_DepotStatus },
        { MetaSpaceTraffic, spaceTraffic, &m_SpaceTraffic },
        { MetaSpaceDisk, spaceDisk, &m_SpaceDisk },
        { MetaDepotTrafficLimit, depotTrafficLimit, &m_DepotTrafficLimit },
        { MetaDepotTrafficUsed, depotTrafficUsed, &m_DepotTrafficUsed },
        { MetaDepotDiskLimit, depotDiskLimit, &m_DepotDiskLimit },
        { MetaDepotDiskUsed, depotDiskUsed, &m_DepotDiskUsed },
    };
    bool differs = false;
    {
        CSpaceLocker locker(this, 1, __LINE__);
        for (const Item &item : items) {
            if (!item.text.isEmpty() && static_cast<qint64>(item.text.toULongLong()) != *item.field)
                differs = true;
        }
    }
    if (!differs) {
        CSpaceLocker locker(this, 2, __LINE__);
        m_StatisticsTime = CClock::nowMSecsSinceEpoch();
        return true;
    }
    bool ok = true;
    {
        CSpaceLocker locker(this, 3, __LINE__);
        for (const Item &item : items)
            ok = storeMetaValue(QString::fromLatin1(item.name), item.text, item.field) && ok;
        m_StatisticsTime = CClock::nowMSecsSinceEpoch();
    }
    emitSpaceModified();
    return ok;
}

void CSpace::setStatisticsServerName(const QString &name)
{
    CSpaceLocker locker(this, 2, __LINE__);
    m_StatisticsServerName = name;
}

void CSpace::setStatisticsFactor(quint32 factor)
{
    CSpaceLocker locker(this, 2, __LINE__);
    m_StatisticsFactor = factor;
}

void CSpace::setPollIntervalInMemory(qint64 msecs)
{
    CSpaceLocker locker(this, 2, __LINE__);
    m_PollInterval = msecs;
}

bool CSpace::setStatisticsOwnerNames(const QString &spaceOwner, const QString &depotOwner)
{
    CSpaceLocker locker(this, 3, __LINE__);
    CDBAPI api;
    bool ok = true;
    if (!spaceOwner.isEmpty() && spaceOwner != m_StatisticsSpaceOwnerName) {
        ok = api.setSpaceMeta(m_ID, QLatin1String(MetaSpaceOwnerName), spaceOwner);
        if (ok)
            m_StatisticsSpaceOwnerName = spaceOwner;
    }
    if (!depotOwner.isEmpty() && depotOwner != m_StatisticsDepotOwnerName) {
        const bool stored = api.setSpaceMeta(m_ID, QLatin1String(MetaDepotOwnerName), depotOwner);
        if (stored)
            m_StatisticsDepotOwnerName = depotOwner;
        ok = stored && ok;
    }
    return ok;
}

QString CSpace::getStatisticsSpaceOwnerName() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_StatisticsSpaceOwnerName;
}

QString CSpace::getStatisticsDepotOwnerName() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_StatisticsDepotOwnerName;
}

// ---- status flags ---------------------------------------------------------------

bool CSpace::changeStatusFlagsLocked(quint32 flags, bool on)
{
    CSpaceLocker locker(this, 2, __LINE__);
    const quint32 before = m_StatusFlags;
    m_StatusFlags = on ? (m_StatusFlags | flags) : (m_StatusFlags & ~flags);
    return before != m_StatusFlags;
}

void CSpace::setStatusFlags(quint32 flags)
{
    {
        CSpaceLocker locker(this, 2, __LINE__);
        if ((m_StatusFlags & flags) == flags)
            return;
        m_StatusFlags |= flags;
    }
    if (flags == SF_SpacePathNotFound || flags == SF_NoDiskFreeSpace || flags == SF_DataVolumeFull)
        updateArchiveTasks();
    if (flags == SF_DataVolumeFull)
        asapOrCancel(CTask::TT_Downloader, isDownloadPossible());
    emitSpaceModified();
}

void CSpace::clearStatusFlags(quint32 flags)
{
    {
        CSpaceLocker locker(this, 2, __LINE__);
        if ((m_StatusFlags & flags) != flags)
            return;
        m_StatusFlags &= ~flags;
    }
    if (flags == SF_DataVolumeFull || flags == SF_NoDiskFreeSpace)
        triggerUnPurgeSpace(false);
    if (flags == SF_DataVolumeFull || flags == SF_NoDiskFreeSpace || flags == SF_SpacePathNotFound)
        updateArchiveTasks();
    if (flags == SF_DataVolumeFull)
        asapOrCancel(CTask::TT_Downloader, isDownloadPossible());
    emitSpaceModified();
}

void CSpace::updateArchiveTasks()
{
    updateScanTask();
    asapOrCancel(CTask::TT_Archiver, isArchivingPossible());
    asapOrCancel(CTask::TT_DelayedArchiver, isArchivingPossible());
    asapOrCancel(CTask::TT_PurgeUnpurge, isPurgePossible());
    if (m_Started)
        notifyFileSystemWatcher();
}

bool CSpace::triggerUnPurgeSpace(bool fromBackup)
{
    if (m_Mode != M_Normal)
        return true;
    CEvent event(fromBackup ? CEvent::ET_UnPurgeSpaceFromBackup : CEvent::ET_UnPurgeSpace);
    {
        CSpaceLocker locker(this, 3, __LINE__);
        event.header.setCreator(m_ID);
        event.setString(CEvent::AK_FilePath, QString());
        event.setString(CEvent::AK_FileName, QStringLiteral("/"));
        event.setBool(CEvent::AK_IsRecursive, true);
        QByteArray eventMD5;
        const QByteArray eventData = event.toBinaryWithIdentity(eventMD5);
        if (eventData.isEmpty()) {
            ZQ_ASSERT(!eventData.isEmpty());
            return false;
        }
        // The same request still waiting is the one queued already.
        bool duplicate = false;
        CDBAPI api;
        if (!api.insertEventPurgeUnpurge(m_ID, QByteArray(), eventData, eventMD5, &duplicate)) {
            ZQ_ERROR << "Cannot queue the restoring of the files of Space" << m_ID;
            return false;
        }
    }
    ZQ_TRACE << "CSpace::triggerUnPurgeSpace" << event.toString();
    triggerPurgeUnpurge();
    return true;
}

void CSpace::emitSpaceModified()
{
    emit doSpaceModified(m_ID);
}

bool CSpace::isStatusGateOpen()
{
    CSpaceLocker locker(this, 2, __LINE__);
    const qint64 now = CClock::nowMSecsSinceEpoch();
    if (m_StatusGateTime.isValid() && now - m_StatusGateTime.toMSecsSinceEpoch() < StatusGateMSecs
        && now >= m_StatusGateTime.toMSecsSinceEpoch())
        return false;
    m_StatusGateTime = QDateTime::fromMSecsSinceEpoch(now, Qt::UTC);
    return true;
}

// ---- task conditions ------------------------------------------------------------

bool CSpace::isUserDisabled() const
{
    const ICoreRegServer *regServer = ICoreRegServer::current();
    return regServer && regServer->isUserDisabled();
}

bool CSpace::isTransferInPossible() const
{
    return !isUserDisabled() && m_Started && SERVER_USAGE_PHASE(m_Phase);
}

bool CSpace::isTransferOutPossible() const
{
    return isTransferInPossible() && m_TransferEnabled;
}

bool CSpace::isOnline() const
{
    const ICoreRegServer *regServer = ICoreRegServer::current();
    return regServer && regServer->getLoginState() == ICoreRegServer::LS_LoggedIn && isTransferOutPossible();
}

static bool isLocalFilesPhase(int phase)
{
    return phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS
        || phase == CSpace::P_UNPURGING_SPACE_IN_FS || phase == CSpace::P_UNPURGING_SPACE_FROM_BACKUP;
}

bool CSpace::isDownloadPossible() const
{
    return !isUserDisabled() && m_Started && m_TransferEnabled && isLocalFilesPhase(m_Phase)
        && (m_StatusFlags & SF_DataVolumeFull) == 0;
}

bool CSpace::isPurgePossible() const
{
    return !isUserDisabled() && m_Started && isLocalFilesPhase(m_Phase)
        && (m_StatusFlags & (SF_SpacePathNotFound | SF_NoDiskFreeSpace)) == 0;
}

bool CSpace::isArchivingPossible() const
{
    const quint32 blocking = SF_SpacePathNotFound | SF_NoDiskFreeSpace | SF_DataVolumeFull;
    return !isUserDisabled() && m_Started && (m_Phase == P_ACTIVE || m_Phase == P_ACTIVE_IMPORT_SPACE_FROM_FS)
        && !m_ReadOnly && (m_StatusFlags & blocking) == 0;
}

bool CSpace::isScanPossible() const
{
    return isArchivingPossible();
}

bool CSpace::isFileSystemWatchPossible() const
{
    return isArchivingPossible() && m_ScanMode == SM_Automatic;
}

// ---- scan requests --------------------------------------------------------------

bool CSpace::isScanRequestAllowed(const CScanJob &job) const
{
    const int type = job.getType();
    if (type < CScanJob::ST_None || type > CScanJob::ST_Manual) {
        ZQ_ASSERT(false);
        return false;
    }
    if (m_ScanMode != SM_Automatic && m_ScanMode != SM_Periodic) {
        ZQ_ASSERT(false);
        return false;
    }
    switch (type) {
    case CScanJob::ST_None:
        return false;
    case CScanJob::ST_Interval:
    case CScanJob::ST_APIChange:
        return m_ScanMode != SM_Automatic;
    case CScanJob::ST_FSChange:
        return m_ScanMode != SM_Periodic;
    case CScanJob::ST_Initial:
        return m_Phase == P_ACTIVE_IMPORT_SPACE_FROM_FS
            || (sSettings()->getBool(SettingID::ScanEnabled) && (m_ScanOptions & 0x1) != 0);
    default:
        return true;
    }
}

void CSpace::requestScan(const CScanJob &job, qint64 delay)
{
    if (!isScanPossible() || !isScanRequestAllowed(job))
        return;
    CSpaceLocker locker(this, 2, __LINE__);
    if (job.getType() > m_RequestedScanJob.getType())
        m_RequestedScanJob = job;
    if (!m_ScanRunning)
        startScanner(delay);
}

// Under the caller's write lock.
void CSpace::startScanner(qint64 delay)
{
    if (m_NextScanJob == m_RequestedScanJob)
        return;
    if (m_RequestedScanJob.getType() > m_NextScanJob.getType())
        m_NextScanJob = m_RequestedScanJob;
    CSpaceTaskScheduler *scheduler = m_TaskScheduler.load();
    if (!scheduler || !isScanPossible())
        return;
    if (delay > 0)
        scheduler->schedule(CTask::TT_Scanner, delay);
    else
        scheduler->scheduleAsap(CTask::TT_Scanner, CScanJob::isUrgentType(m_NextScanJob.getType()));
}

CScanJob CSpace::getNextScanJob() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_NextScanJob;
}

CScanJob CSpace::getRequestedScanJob() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_RequestedScanJob;
}

CScanJob CSpace::getLastScanJob() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_LastScanJob;
}

bool CSpace::isScanRunning() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_ScanRunning;
}

void CSpace::scanStarted()
{
    CSpaceLocker locker(this, 2, __LINE__);
    m_ScanRunning = true;
    m_RequestedScanJob = CScanJob();
}

void CSpace::scanFinished()
{
    CSpaceLocker locker(this, 2, __LINE__);
    m_LastScanJob = m_NextScanJob.getType() < CScanJob::ST_None ? CScanJob() : m_NextScanJob;
    m_ScanRunning = false;
    m_NextScanJob = CScanJob();
    if (m_RequestedScanJob.isNone())
        return;
    const bool bothFull = CScanJob::isFullScanType(m_LastScanJob.getType())
        && CScanJob::isFullScanType(m_RequestedScanJob.getType());
    if (!isScanPossible() || bothFull)
        m_RequestedScanJob = CScanJob();
    else
        startScanner(0);
}

// ---- change buffer --------------------------------------------------------------

bool CSpace::addChangedPaths(const CPathList &paths, const CChangedNames &names)
{
    bool added = false;
    {
        CSpaceLocker locker(this, 2, __LINE__);
        added = m_ChangedPaths.add(paths, names);
    }
    if (added)
        requestScan(CScanJob(CScanJob::ST_FSChange), 0);
    return added;
}

bool CSpace::hasChangedPaths() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return !m_ChangedPaths.isEmpty();
}

CPathList CSpace::takeChangedPaths(CChangedNames *names)
{
    // The write lock: readers of the buffer must not see it half emptied.
    CSpaceLocker locker(this, 2, __LINE__);
    if (names)
        *names = m_ChangedPaths.names();
    return m_ChangedPaths.take(true);
}

// ---- scan settings --------------------------------------------------------------

bool CSpace::setScanMode(ScanMode mode)
{
    if (mode != SM_Automatic && mode != SM_Periodic) {
        ZQ_ASSERT(false);
        return false;
    }
    {
        CSpaceLocker locker(this, 3, __LINE__);
        if (mode == m_ScanMode)
            return true;
        if (!writeColumnUInt(QStringLiteral("ScanMode"), quint32(mode)))
            return false;
        m_ScanMode = mode;
    }
    if (m_Started)
        notifyFileSystemWatcher();
    emitSpaceModified();
    return true;
}

bool CSpace::setScanInterval(qint64 interval)
{
    {
        CSpaceLocker locker(this, 3, __LINE__);
        if (interval == m_ScanInterval)
            return true;
        CDBAPI api;
        if (!api.setSpaceFieldInt64(m_ID, QStringLiteral("ScanInterval"), quint64(interval)))
            return false;
        m_ScanInterval = interval;
    }
    if (interval != 0)
        requestScan(CScanJob(CScanJob::ST_Interval), interval);
    emitSpaceModified();
    return true;
}

bool CSpace::setScanAtStart(bool on)
{
    {
        CSpaceLocker locker(this, 3, __LINE__);
        if (((m_ScanOptions & 0x1) != 0) == on)
            return true;
        const int options = on ? (m_ScanOptions | 0x1) : (m_ScanOptions & ~0x1);
        if (!writeColumnUInt(QStringLiteral("ScanOptions"), quint32(options)))
            return false;
        m_ScanOptions = options;
    }
    emitSpaceModified();
    return true;
}

// ---- triggers -------------------------------------------------------------------

void CSpace::asap(quint32 taskBit, bool highPriority, bool allowed)
{
    CSpaceTaskScheduler *scheduler = m_TaskScheduler.load();
    if (allowed && scheduler)
        scheduler->scheduleAsap(taskBit, highPriority);
}

void CSpace::delayed(quint32 taskBit, qint64 delay, bool allowed)
{
    CSpaceTaskScheduler *scheduler = m_TaskScheduler.load();
    if (allowed && scheduler)
        scheduler->schedule(taskBit, delay);
}

void CSpace::scheduleTaskAsap(quint32 taskBit)
{
    CSpaceTaskScheduler *scheduler = m_TaskScheduler.load();
    if (scheduler)
        scheduler->scheduleAsap(taskBit, false);
}

void CSpace::scheduleTask(quint32 taskBit, qint64 delay)
{
    CSpaceTaskScheduler *scheduler = m_TaskScheduler.load();
    if (scheduler)
        scheduler->schedule(taskBit, delay);
}

void CSpace::triggerMessageBuilder() { asap(CTask::TT_MessageBuilder, false, isTransferInPossible()); }
void CSpace::triggerTransferIn() { asap(CTask::TT_TransferIn, false, isTransferInPossible()); }
void CSpace::triggerDelayedSynchronizer() { asap(CTask::TT_DelayedSynchronizer, false, isTransferInPossible()); }
void CSpace::triggerTransferOut() { asap(CTask::TT_TransferOut, false, isTransferOutPossible()); }
void CSpace::triggerLogPoller() { asap(CTask::TT_LogPoller, false, isTransferOutPossible()); }
void CSpace::triggerTransferDelete() { asap(CTask::TT_TransferDelete, false, isTransferOutPossible()); }
void CSpace::triggerSynchronizer(bool highPriority) { asap(CTask::TT_Synchronizer, highPriority, isTransferInPossible()); }
void CSpace::triggerDownloader() { asap(CTask::TT_Downloader, false, isDownloadPossible()); }
void CSpace::triggerArchiver() { asap(CTask::TT_Archiver, true, isArchivingPossible()); }
void CSpace::triggerDelayedArchiver() { asap(CTask::TT_DelayedArchiver, false, isArchivingPossible()); }
void CSpace::triggerPurgeUnpurge() { asap(CTask::TT_PurgeUnpurge, false, isPurgePossible()); }

void CSpace::scheduleMessageBuilder(qint64 delay) { delayed(CTask::TT_MessageBuilder, delay, isTransferInPossible()); }
void CSpace::scheduleTransferIn(qint64 delay) { delayed(CTask::TT_TransferIn, delay, isTransferInPossible()); }
void CSpace::scheduleSynchronizer(qint64 delay) { delayed(CTask::TT_Synchronizer, delay, isTransferInPossible()); }
void CSpace::scheduleDelayedSynchronizer(qint64 delay)
{
    delayed(CTask::TT_DelayedSynchronizer, delay, isTransferInPossible());
}
void CSpace::scheduleTransferOut(qint64 delay) { delayed(CTask::TT_TransferOut, delay, isTransferOutPossible()); }
void CSpace::scheduleTransferDelete(qint64 delay) { delayed(CTask::TT_TransferDelete, delay, isTransferOutPossible()); }

void CSpace::asapOrCancel(quint32 taskBit, bool allowed)
{
    CSpaceTaskScheduler *scheduler = m_TaskScheduler.load();
    if (!scheduler)
        return;
    if (allowed)
        scheduler->scheduleAsap(taskBit, false);
    else
        scheduler->unschedule(taskBit);
}

void CSpace::updateTransferTasks()
{
    asapOrCancel(CTask::TT_MessageBuilder, isTransferInPossible());
    asapOrCancel(CTask::TT_TransferOut, isTransferOutPossible());
    asapOrCancel(CTask::TT_LogPoller, isTransferOutPossible());
    asapOrCancel(CTask::TT_StatisticsPoller, isOnline());
    asapOrCancel(CTask::TT_TransferIn, isTransferInPossible());
    asapOrCancel(CTask::TT_TransferDelete, isTransferOutPossible());
    asapOrCancel(CTask::TT_Downloader, isDownloadPossible());
}

void CSpace::updateTasks(bool transferOnly)
{
    updateTransferTasks();
    if (transferOnly)
        return;
    asapOrCancel(CTask::TT_Synchronizer, isTransferInPossible());
    asapOrCancel(CTask::TT_DelayedSynchronizer, isTransferInPossible());
    updateArchiveTasks();
}

void CSpace::updateScanTask()
{
    if (isScanPossible()) {
        const bool initialDone = isInitialScanDone();
        requestScan(CScanJob(initialDone ? CScanJob::ST_Internal : CScanJob::ST_Initial), 0);
        return;
    }
    if (CSpaceTaskScheduler *scheduler = m_TaskScheduler.load())
        scheduler->unschedule(CTask::TT_Scanner);
    CSpaceLocker locker(this, 2, __LINE__);
    m_LastScanJob = CScanJob();
    m_NextScanJob = CScanJob();
    m_RequestedScanJob = CScanJob();
    m_ChangedPaths.clear();
}

void CSpace::setInitialScanDone(bool done)
{
    CSpaceLocker locker(this, 2, __LINE__);
    m_InitialScanDone = done;
}

bool CSpace::isInitialScanDone() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_InitialScanDone;
}

// The watcher re-evaluates whether the Space's folder is watched.
void CSpace::notifyFileSystemWatcher()
{
    if (hasSpaceManager())
        sSpaceManager()->getFileSystemWatcher()->spaceRunnabilityChanged(m_ID);
}

// ---- rescan errors --------------------------------------------------------------

void CSpace::setRescanError(const CRescanErrorInfo &error)
{
    if (error.isNull()) {
        ZQ_ASSERT(!error.isNull());
        return;
    }
    const CPath &pathAndName = error.getPath();
    if (pathAndName.isEmpty()) {
        ZQ_ASSERT(!pathAndName.isEmpty());
        return;
    }
    bool known = false;
    {
        CSpaceLocker locker(this, 2, __LINE__);
        known = m_RescanErrors.containsPath(pathAndName);
        m_RescanErrors.set(error);
    }
    if (!known)
        requestScan(CScanJob(CScanJob::ST_Error), 0);
}

void CSpace::unsetRescanError(CSpaceTask *task, const QByteArray &eventMD5)
{
    if (!task || eventMD5.isEmpty()) {
        ZQ_ASSERT(task && !eventMD5.isEmpty());
        return;
    }
    if (!hasRescanError(task, eventMD5))
        return;
    CSpaceLocker locker(this, 2, __LINE__);
    m_RescanErrors.unset(task, eventMD5);
}

void CSpace::unsetRescanErrors(CSpaceTask *task)
{
    if (!task) {
        ZQ_ASSERT(task);
        return;
    }
    if (!hasRescanErrorsOfTask(task))
        return;
    CSpaceLocker locker(this, 2, __LINE__);
    m_RescanErrors.unset(task);
}

bool CSpace::hasRescanError(CSpaceTask *task, const QByteArray &eventMD5) const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_RescanErrors.contains(task, eventMD5);
}

bool CSpace::hasRescanErrors() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return !m_RescanErrors.isEmpty();
}

bool CSpace::hasRescanErrorsOfTask(CSpaceTask *task) const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_RescanErrors.containsTask(task);
}

QList<CRescanErrorInfo> CSpace::getRescanErrors() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_RescanErrors.entries();
}

// ---- run-time state -------------------------------------------------------------

void CSpace::resetRuntimeState()
{
    {
        CSpaceLocker locker(this, 2, __LINE__);
        m_ChangedPaths.clear();
        m_RescanErrors.clear();
    }
    // A Space starts without waiting local changes: its next scan finds them.
    CFSDBOperations(nullptr, nullptr).removeAllFSEvents(m_ID);
    // A Space being loaded is this thread's alone, its managers are new, and
    // the database lock of the loading is held: their mutexes stay untouched.
    const bool published = m_Published.load(std::memory_order_acquire);
    m_DelayedEventManager.initialize(published);
    if (published)
        m_GuiEventManager.clear();
}
