// The setters of a Space: each writes the database first and changes memory
// only after a successful write (undone when an outer transaction rolls
// back); and its status flags.

#include "core/CSpace.h"

#include <QPointer>

#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CRightMap.h"
#include "core/CSpaceLocker.h"
#include "core/CSpaceManager.h"
#include "core/CTask.h"
#include "core/CUserAddress.h"
#include "core/CUserManager.h"
#include "core/EnumTexts.h"
#include "core/ICoreRegServer.h"
#include "core/ISyncServices.h"
#include "core/SpaceMetaNames.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBTransactionGuard.h"
#include "events/CEvent.h"
#include "fs/CFSInfo.h"
#include "misc/CClock.h"
#include "threading/logging/CLogStream.h"

// ---- setters ------------------------------------------------------------------

bool CSpace::writeColumnUInt(const QString &column, quint32 value)
{
    // Takes no lock and leaves memory alone. The setters that use it hold a level 3 locker and
    // assign their field only after it returned true, so a failed write leaves the field and the
    // database as they were.
    CDBAPI api;
    return api.setSpaceFieldInt(m_ID, column, value);
}

// Registers undo for the case that a transaction still open on this connection rolls back. Outside
// a transaction the write just made is final, so nothing is registered. Callers pass
// underWriteLock as true when undo needs the Space locked, and false when it does its own locking
// or sends signals.
void CSpace::addRollbackAction(std::function<void()> undo, bool underWriteLock)
{
    if (!CDBConnection::isInTransaction())
        return;
    // The rollback can come long after this call, when the Space may already have been destroyed.
    // The QPointer turns null then, and the action ends before undo touches a dangling this.
    QPointer<CSpace> self(this);
    CDBConnection::addRollbackAction([self, undo, underWriteLock]() {
        if (!self)
            return;
        if (!underWriteLock) {
            undo();
            return;
        }
        // The setter's own locker is gone by the time the rollback runs, so the action has to take
        // a new one around undo.
        CSpaceLocker locker(self.data(), 2, __LINE__);
        undo();
    });
}

// Adds the given options, or removes them with clearOptions, and moves to the phase in the same
// database write. Nothing is written when neither would change. Each failure returns before the
// fields are assigned, so the phase in memory stays the old one. Task updates and signals follow
// only after the locker is released.
bool CSpace::setPhaseAndOptions(Phase phase, PhaseOptions options, bool clearOptions)
{
    bool phaseChanged = false;
    {
        CSpaceLocker locker(this, 3, __LINE__);
        phaseChanged = phase != m_Phase;
        // Only bits that would really move count as a change. With m_PhaseOptions at 6, clearing 2
        // is a change and gives 4, while setting 2 is none because 6 | 2 is still 6.
        const bool optionsChanged = clearOptions ? (m_PhaseOptions & options) != 0
                                                 : (m_PhaseOptions | options) != m_PhaseOptions;
        if (phaseChanged || optionsChanged) {
            PhaseOptions newOptions = m_PhaseOptions;
            if (optionsChanged)
                newOptions = clearOptions ? (m_PhaseOptions & ~options) : (m_PhaseOptions | options);
            // Needed only on the way into P_ACTIVE; a call that changes just the options of an
            // active Space skips it. A failure here keeps the Space in its old phase.
            if (phaseChanged && phase == P_ACTIVE && !prepareActivation())
                return false;
            // The join download and the new phase are stored together: a
            // failed phase write leaves no queued download behind.
            CDBTransactionGuard transaction;
            // Every return from here to the commit leaves the guard uncommitted, which also drops
            // what startJoinDownload queued.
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
            // The commit is tried only if the phase write succeeded. Phase and options go in one
            // call, so the database never holds the new phase with the old options.
            if (!api.setSpacePhase(m_ID, quint32(phase), quint32(int(newOptions))) || !transaction.commit())
                return false;
            if (phaseChanged) {
                // If an outer transaction rolls back, the tasks must be worked out again for the
                // old phase and listeners must hear of the return. It runs without the write lock,
                // just as the same two calls do below.
                addRollbackAction([this]() {
                    updateTasks(false);
                    emitSpaceModified();
                }, false);
            }
            // Has to come before the assignments, while the fields still hold the values that a
            // rollback must bring back.
            restoreOnRollback(m_Phase);
            restoreOnRollback(m_PhaseOptions);
            m_Phase = phase;
            m_PhaseOptions = newOptions;
        }
    }
    // Done after the locker's scope, because slots connected directly run inside the emit and may
    // call methods that lock the Space themselves. A change of options alone reaches neither the
    // tasks nor the signal.
    if (phaseChanged) {
        updateTasks(false);
        // Like every task of a Space, the phase task waits for the start.
        if (m_Started)
            scheduleTaskAsap(CTask::TT_SpacePhase);
        emitSpaceModified();
    }
    // Stands outside the change check, so the history is told on each successful call with this
    // phase, even when the Space was in it already.
    if (phase == P_SERVER_GONE)
        history()->spaceDeleted(m_ID);
    return true;
}

bool CSpace::startJoinDownload()
{
    // Without a manager the download cannot be queued. Returning false makes setPhaseAndOptions
    // give up the phase change as well.
    if (!hasSpaceManager()) {
        ZQ_ASSERT(hasSpaceManager());
        return false;
    }
    return sSpaceManager()->startJoinDownload(m_ID);
}

// Makes the Space ready for P_ACTIVE: a writable root folder, address flags for the members, and
// no backup root. setPhaseAndOptions calls it while holding a level 3 locker, and
// setBackupSpaceRoot locks again, so the locker has to allow nesting in one thread.
bool CSpace::prepareActivation()
{
    const CPath root = m_SpaceRoot;
    if (!root.isEmpty()) {
        CFSInfo info(root);
        const int attributes = info.attributes();
        // Takes off just the ReadOnly bit and hands the other attributes back unchanged. A folder
        // without that bit is not written at all.
        if (attributes & CFSInfo::ReadOnly)
            info.setAttributes(attributes & ~CFSInfo::ReadOnly);
    }
    // A member who may read sees the other members in the address book.
    if ((getLocalUserRights() & CRightMap::eRead)
        && !sUserManager()->setSpaceAddressFlags(m_ID, CUserAddress::A_None)) {
        ZQ_WARNING << "unable to set address flags for space" << m_ID;
        return false;
    }
    // An empty path removes the backup root. If none was set, this returns true without a database
    // write.
    return setBackupSpaceRoot(CPath());
}

// Changes the mode together with what depends on it: the offline flags of the files and the queued
// downloads. All of it shares one transaction, so a failure at any step leaves the old mode with
// its old flags.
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
        // In other phases only the Mode column changes; neither file flags nor downloads are
        // touched.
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
                // m_Mode still holds the old mode here, which is how leaving the offline mode is
                // noticed. Going from M_PureMetaOfflineAvailable to M_Meta clears the flags, while
                // going from M_Normal to M_Meta leaves them alone.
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
        if (ISyncServices *services = ISyncServices::current())
            services->startVersionCacheCleanup();
    emitSpaceModified();
    return true;
}

// Keeps the URL encrypted for the logged-in user in the database and as plain text in memory.
// Without a user, or when encryption fails or yields nothing, neither copy changes.
bool CSpace::setSpaceURLInDB(const QString &url)
{
    {
        CSpaceLocker locker(this, 3, __LINE__);
        if (url == m_SpaceURL)
            return true;
        // Encrypted for nobody, the URL could not be read at the next start.
        const QString userName = ICoreRegServer::currentUserName();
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
    // 0 means that no creator is known. It counts as success and does not overwrite a creator
    // already set.
    if (memberID == 0)
        return true;
    {
        CSpaceLocker locker(this, 3, __LINE__);
        if (memberID == m_SpaceCreator)
            return true;
        // The creator may not be in m_Users yet; then only the ID is stored. A creator who is a
        // member must first get all rights, and a failure there stops the change.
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

// Works like setSpaceCreator, and also fills in a missing creator. That last step runs even when
// the owner is unchanged, so a repeated call can still complete it.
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
    // With creator 0 and memberID 7, member 7 becomes both owner and creator. If a creator is
    // already set, it stays whoever the owner is. This comes after the locker's scope because
    // setSpaceCreator locks and signals by itself.
    if (m_SpaceCreator == 0)
        return setSpaceCreator(memberID);
    return true;
}

bool CSpace::setCreationTime(const QDateTime &time)
{
    // An invalid time is ignored with success, so the known creation time survives a missing
    // value.
    if (!time.isValid())
        return true;
    {
        CSpaceLocker locker(this, 3, __LINE__);
        if (time == m_CreationTime)
            return true;
        CDBAPI api;
        // A double holds whole numbers exactly up to 2^53. A present-day time of about 1.7 * 10^12
        // milliseconds is far below that, so nothing is rounded.
        if (!api.setSpaceFieldDouble(m_ID, QStringLiteral("CreationTime"), double(time.toMSecsSinceEpoch())))
            return false;
        restoreOnRollback(m_CreationTime);
        m_CreationTime = time;
    }
    emitSpaceModified();
    return true;
}

// Compares and stores the two IDs one by one, so an unchanged ID costs no write. If the user
// cannot be stored, the device is not tried. No modified signal is sent.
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
    // With store false only memory moves on. The database keeps its former position and nothing is
    // registered for a rollback.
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
    // The tasks have to see the new switch, so they are updated after the assignment and outside
    // the locker.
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

// An empty path clears the root, as prepareActivation does. No modified signal is sent, here or in
// setPreviousSpaceRoot.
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

// Stores one statistics number and then updates its field. It takes no lock, so the caller must
// hold one that permits writing. Empty text means no value was given and keeps the old one. Text
// that is no number is logged and skipped with success, so one odd value does not fail the whole
// set.
bool CSpace::storeMetaValue(const QString &name, const QString &text, qint64 *field)
{
    if (text.isEmpty())
        return true;
    bool ok = false;
    // Parsed unsigned and then cast, so texts above the signed range turn negative:
    // "18446744073709551615" becomes -1, and is stored as "-1". A text of "-1" itself fails to
    // parse and is ignored.
    const qint64 value = static_cast<qint64>(text.toULongLong(&ok));
    if (!ok) {
        ZQ_WARNING << "Ignored statistics value of Space" << m_ID << name << text;
        return true;
    }
    if (value == *field)
        return true;
    CDBAPI api;
    // The field follows only a successful write; otherwise the next call would find it equal and
    // not try again.
    if (!api.setSpaceMeta(m_ID, name, QString::number(value)))
        return false;
    *field = value;
    return true;
}

// Takes seven numbers as text and works in two passes: a comparison under the read lock, then
// storing under level 3 only if something differs. Repeated equal statistics therefore cost
// neither a database write nor a signal.
bool CSpace::setStatistics(const QString &depotStatus, const QString &spaceTraffic, const QString &spaceDisk,
                           const QString &depotTrafficLimit, const QString &depotTrafficUsed,
                           const QString &depotDiskLimit, const QString &depotDiskUsed)
{
    // Ties each text to its database name and its field, so that both passes run over the same
    // table. It holds references and pointers, which is fine because it does not outlive the call.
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
            // Text that cannot be parsed gives 0 here and may count as a difference.
            // storeMetaValue checks it properly and leaves the field alone.
            if (!item.text.isEmpty() && static_cast<qint64>(item.text.toULongLong()) != *item.field)
                differs = true;
        }
    }
    if (!differs) {
        CSpaceLocker locker(this, 2, __LINE__);
        // The numbers are confirmed, not changed, so only their time moves on.
        m_StatisticsTime = CClock::nowMSecsSinceEpoch();
        return true;
    }
    bool ok = true;
    {
        CSpaceLocker locker(this, 3, __LINE__);
        // The store call stands left of && ok, so after one failure the remaining values are still
        // tried. storeMetaValue compares again, since a field may have changed between the two
        // lockers.
        for (const Item &item : items)
            ok = storeMetaValue(QString::fromLatin1(item.name), item.text, item.field) && ok;
        m_StatisticsTime = CClock::nowMSecsSinceEpoch();
    }
    emitSpaceModified();
    return ok;
}

void CSpace::setStatisticsServerName(const QString &name)
{
    // Memory only, as are the next two setters: no database write, no rollback action and no
    // signal.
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

// Each name is stored by itself, so one failing does not hold back the other; the result is true
// only if no attempted write failed. An empty name keeps the known one.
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
    // Takes the lock itself. Returns whether any bit moved, and leaves signals and task updates to
    // the caller: with flags at 5, switching 4 off gives 1 and true, while switching 4 on gives
    // false.
    CSpaceLocker locker(this, 2, __LINE__);
    const quint32 before = m_StatusFlags;
    m_StatusFlags = on ? (m_StatusFlags | flags) : (m_StatusFlags & ~flags);
    return before != m_StatusFlags;
}

void CSpace::setStatusFlags(quint32 flags)
{
    {
        CSpaceLocker locker(this, 2, __LINE__);
        // Returns only if all given bits are set already. With m_StatusFlags at 2 and flags 6, the
        // call goes on and the result is 6.
        if ((m_StatusFlags & flags) == flags)
            return;
        m_StatusFlags |= flags;
    }
    // Compared with ==, so the task updates belong to calls that pass exactly one of these flags.
    if (flags == SF_SpacePathNotFound || flags == SF_NoDiskFreeSpace || flags == SF_DataVolumeFull)
        updateArchiveTasks();
    // Evaluated after the flag is in place, so the downloader is judged by the new state.
    if (flags == SF_DataVolumeFull)
        asapOrCancel(CTask::TT_Downloader, isDownloadPossible());
    emitSpaceModified();
}

void CSpace::clearStatusFlags(quint32 flags)
{
    {
        CSpaceLocker locker(this, 2, __LINE__);
        // Goes on only if every given bit is set: with m_StatusFlags at 2 and flags 6, nothing
        // changes.
        if ((m_StatusFlags & flags) != flags)
            return;
        m_StatusFlags &= ~flags;
    }
    // Files may have gone unrestored while there was no room, so restoring the whole Space is
    // queued again. A path that is found again does not lead here.
    if (flags == SF_DataVolumeFull || flags == SF_NoDiskFreeSpace)
        triggerUnPurgeSpace(false);
    if (flags == SF_DataVolumeFull || flags == SF_NoDiskFreeSpace || flags == SF_SpacePathNotFound)
        updateArchiveTasks();
    if (flags == SF_DataVolumeFull)
        asapOrCancel(CTask::TT_Downloader, isDownloadPossible());
    emitSpaceModified();
}

// Works out each task from the present state and keeps no memory of which flag changed, so setting
// and clearing a flag can share it. The file system watcher is told only once the Space has
// started.
void CSpace::updateArchiveTasks()
{
    updateScanTask();
    asapOrCancel(CTask::TT_Archiver, isArchivingPossible());
    asapOrCancel(CTask::TT_DelayedArchiver, isArchivingPossible());
    asapOrCancel(CTask::TT_PurgeUnpurge, isPurgePossible());
    if (m_Started)
        notifyFileSystemWatcher();
}

// Queues one event that asks to restore all files of the Space, then wakes the task that handles
// it. Spaces in a mode other than M_Normal have nothing queued, and that counts as success.
bool CSpace::triggerUnPurgeSpace(bool fromBackup)
{
    if (m_Mode != M_Normal)
        return true;
    CEvent event(fromBackup ? CEvent::ET_UnPurgeSpaceFromBackup : CEvent::ET_UnPurgeSpace);
    {
        CSpaceLocker locker(this, 3, __LINE__);
        event.header.setCreator(m_ID);
        event.setString(CEvent::AK_FilePath, QString());
        // An empty path with the name "/" and the recursive flag stands for the whole tree of the
        // Space.
        event.setString(CEvent::AK_FileName, QStringLiteral("/"));
        event.setBool(CEvent::AK_IsRecursive, true);
        QByteArray eventMD5;
        // The MD5 is handed to the insert along with the event, which lets an equal request that
        // still waits be recognised.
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
    // Called after the event is stored and the locker released, so the task can find the event.
    triggerPurgeUnpurge();
    return true;
}

void CSpace::emitSpaceModified()
{
    emit doSpaceModified(m_ID);
}

// Lets one caller through per StatusGateMSecs. Asking is not free of effects: a true answer stamps
// the time and closes the gate. Check and stamp share one locker, so two threads cannot both pass.
bool CSpace::isStatusGateOpen()
{
    CSpaceLocker locker(this, 2, __LINE__);
    const qint64 now = CClock::nowMSecsSinceEpoch();
    // For a gate of N milliseconds stamped at T, T + N - 1 is refused and T + N passes. The now >=
    // stamp test opens the gate when the clock was set back; without it the gate would stay shut
    // until the clock caught up.
    if (m_StatusGateTime.isValid() && now - m_StatusGateTime.toMSecsSinceEpoch() < StatusGateMSecs
        && now >= m_StatusGateTime.toMSecsSinceEpoch())
        return false;
    m_StatusGateTime = QDateTime::fromMSecsSinceEpoch(now, Qt::UTC);
    return true;
}
