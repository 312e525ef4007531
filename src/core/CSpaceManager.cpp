/*
 * Keeps one CSpace object per id, loads it from the database on first lookup and hands it out
 * locked in the mode the caller asks for. Id queries walk a snapshot of the ids and fetch each
 * Space through that same lookup. One mutex guards the map, the slot for the last deleted Space
 * and the task sets, while the database lock serialises loading. A task set is withdrawn before
 * its Space leaves the map. Downloads and outgoing events are stored as rows first, and the tasks
 * that work on them are scheduled for after the commit.
 */
#include "core/CSpaceManager.h"

#include <QDir>

#include "core/CBackup.h"
#include "core/CPathValidator.h"
#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CSpaceUnlocker.h"
#include "core/CSwitchBoard.h"
#include "core/CUserManager.h"
#include "core/ICoreRegServer.h"
#include "core/CTask.h"
#include "core/ISyncServices.h"
#include "db/CDBAPI.h"
#include "db/CDBScheduleTaskCommitTrigger.h"
#include "db/CDBTransactionGuard.h"
#include "db/IScheduleTaskSpace.h"
#include "events/CEvent.h"
#include "events/EventTexts.h"
#include "db/CDBCommitTrigger.h"
#include "db/CDBGlobal.h"
#include "db/CDBFileFlag.h"
#include "db/CDBQuery.h"
#include "db/CLocking.h"
#include "db/CDBVersionFlag.h"
#include "fs/CDir.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "misc/GlobalIDName.h"
#include "threading/logging/CLogStream.h"

ZQ_DEFINE_ACCESSOR(CSpaceManager, sSpaceManager)

bool hasSpaceManager()
{
    return ZQ_ACCESSOR_EXISTS(sSpaceManager);
}

namespace {

// Without installed sync services the result is null, which is why start and the destructor test
// the watcher first. The manager passed in is still initialising its members at this point.
std::unique_ptr<ISpaceFolderWatcher> makeFolderWatcher(CSpaceManager *manager)
{
    ISyncServices *services = ISyncServices::current();
    return services ? services->makeFolderWatcher(manager) : nullptr;
}

} // namespace

CSpaceManager::CSpaceManager()
    : m_FileSystemWatcher(makeFolderWatcher(this))
{
    // Queued connections copy their arguments, so Qt has to know the argument types before the
    // connects below.
    CSwitchBoard::registerMetaTypes();
    bool connect_result = connect(this, &CSpaceManager::doSpaceDeleted, CSwitchBoard::instance(),
                                  &CSwitchBoard::doSpaceDeleted, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
    connect_result = connect(this, &CSpaceManager::doSpacesNotFound, CSwitchBoard::instance(),
                             &CSwitchBoard::doSpacesNotFound, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
    // From here on, code that asks either interface for its current instance reaches this registry
    // through the adapters.
    ICoreSpaces::install(&m_CoreSpaces);
    IScheduleTaskSpaces::install(&m_ScheduleTaskSpaces);
    // A registry made outside the accessor (tests) is the accessor's object
    // while it lives, so that the Spaces reach the registry that holds them.
    CSpaceManager *none = nullptr;
    // The exchange succeeds only on an empty slot, so a second registry leaves the first one in
    // place.
    ZQ_ACCESSOR_SLOT(sSpaceManager).compare_exchange_strong(none, this);
}

CSpaceManager::~CSpaceManager()
{
    // A queued backup reads the Spaces and servers of this registry.
    CBackup::waitForQueuedBackups();
    if (m_FileSystemWatcher)
        m_FileSystemWatcher->stop();
    // The Spaces may outlive the registry: none keeps a link to a set.
    QList<QSharedPointer<CSpace>> spaces;
    {
        // The Spaces are copied under the mutex and detached outside it, so setTaskScheduler is
        // not called with m_Mutex held. The deleted Space is added by hand because it is no longer
        // in the map.
        QMutexLocker locker(&m_Mutex);
        spaces = m_Spaces.values();
        if (m_DeletedSpace)
            spaces.append(m_DeletedSpace);
    }
    for (const QSharedPointer<CSpace> &space : spaces)
        space->setTaskScheduler(nullptr);
    // The Spaces were given plain pointers to these sets, so the sets go only after the loop above
    // has detached them.
    m_TaskSets.clear();
    m_RetiredTaskSets.clear();
    CSpaceManager *self = this;
    // Empties the slot only if it still holds this registry. A failed exchange overwrites its
    // first argument, hence the local copy of this. The two adapters below are likewise
    // uninstalled only while they are the current ones.
    ZQ_ACCESSOR_SLOT(sSpaceManager).compare_exchange_strong(self, nullptr);
    if (ICoreSpaces::current() == &m_CoreSpaces)
        ICoreSpaces::install(nullptr);
    if (IScheduleTaskSpaces::current() == &m_ScheduleTaskSpaces)
        IScheduleTaskSpaces::install(nullptr);
}

// Gives 0 when no registration server is installed; getSpace and reloadSpace take 0 as no
// registration and do not query the database.
quint32 CSpaceManager::currentRegistrationID()
{
    ICoreRegServer *regServer = ICoreRegServer::current();
    return regServer ? regServer->getRegistrationID() : 0;
}

// ---- lookup -------------------------------------------------------------------

QSharedPointer<CSpace> CSpaceManager::getSpace(quint32 spaceID, int mode, const char *file, int line)
{
    // The lookup runs in two passes: first against the registry alone, then with a database row. A
    // Space already loaded therefore costs no query, and only an unregistered id needs a
    // registration and a row. Id 0 names no Space and is answered at once.
    if (spaceID == 0)
        return QSharedPointer<CSpace>();
    QSharedPointer<CSpace> space = lookupSpace(spaceID, mode, nullptr, file, line);
    if (space)
        return space;
    const quint32 registrationID = currentRegistrationID();
    if (registrationID == 0)
        return QSharedPointer<CSpace>();
    CDBAPI api;
    CDBQuery row = api.getSpace(spaceID, registrationID);
    // The next call also puts the query on its record, which loadSpace then reads; a query without
    // a record means the id is unknown for this registration.
    if (!row.isActive() || !row.next())
        return QSharedPointer<CSpace>();
    return lookupSpace(spaceID, mode, &row, file, line);
}

// With a null row only the registry is consulted; with a row standing on a record, a missing Space
// is loaded from it. The result comes back locked in the mode, so a caller that asked for modes 1
// to 3 owes an unlock. Null means not found, and then nothing is locked.
QSharedPointer<CSpace> CSpaceManager::lookupSpace(quint32 spaceID, int mode, const CDBQuery *row, const char *file,
                                                  int line)
{
    QSharedPointer<CSpace> space = registeredSpace(spaceID);
    if (!space && row) {
        // One CSpace per id: first lookups are serialised by the database
        // lock (which the load takes anyway), so a second one finds the
        // object the first inserted. Built and loaded outside the mutex.
        QList<QSharedPointer<CSpace>> released;
        // Objects displaced by the load stay in the released list until after the unlock, so that
        // a last reference does not run a CSpace destructor under the database lock.
        CLocking::lockDatabase();
        space = registeredSpace(spaceID);
        if (!space)
            space = loadSpace(spaceID, *row, released);
        CLocking::unlockDatabase();
    }
    // By now the mutex and the database lock taken here are free again, so waiting for a busy
    // Space does not hold up lookups of other ids.
    if (space)
        space->lock(mode, file, line);
    return space;
}

// The map is asked first and the deleted slot second, so the Space deleted last can still be found
// by its id after it has left the map. The Space itself is not locked here.
QSharedPointer<CSpace> CSpaceManager::registeredSpace(quint32 spaceID)
{
    QMutexLocker locker(&m_Mutex);
    QSharedPointer<CSpace> space = m_Spaces.value(spaceID);
    if (!space && m_DeletedSpace && m_DeletedSpace->getSpaceID() == spaceID)
        space = m_DeletedSpace;
    return space;
}

// Builds a Space from the record the row stands on and registers it, in the map or, for phase
// P_DELETED, in the deleted slot. Both callers hold the database lock, so two loads of one id
// cannot overlap. Displaced objects are handed back in the released list, which may also receive
// null pointers.
QSharedPointer<CSpace> CSpaceManager::loadSpace(quint32 spaceID, const CDBQuery &row,
                                               QList<QSharedPointer<CSpace>> &released)
{
    QSharedPointer<CSpace> loaded(new CSpace(spaceID));
    loaded->loadFromRow(row);
    // Only the object the registry keeps starts its cache and returns its
    // delayed events: the state both act on is shared by id.
    ISpaceSyncState *syncState = loaded->getSyncState();
    if (syncState)
        syncState->startVersionCache();
    loaded->resetRuntimeState();
    const bool deleted = loaded->getPhase() == CSpace::P_DELETED;
    if (!deleted && syncState)
        syncState->removeStaleRestores();
    // A deleted Space gets no task set. For the others the set is made before the mutex is taken
    // but installed only after the insert, because a task that started earlier would not find its
    // Space in the map.
    const QSharedPointer<CSpaceTaskSet> taskSet = deleted ? QSharedPointer<CSpaceTaskSet>() : makeTaskSet(spaceID);
    {
        QMutexLocker locker(&m_Mutex);
        if (deleted) {
            // The slot holds one Space at most, so its previous occupant has to go, along with an
            // object still in the map under this id. Both references are kept in the list, so
            // neither object is destroyed under the mutex.
            released << m_DeletedSpace << m_Spaces.take(spaceID);
            m_DeletedSpace = loaded;
        } else {
            // The old object is copied out first, since insert overwrites the entry and could drop
            // the last reference under the mutex.
            released << m_Spaces.value(spaceID);
            m_Spaces.insert(spaceID, loaded);
        }
    }
    if (!deleted)
        installTaskSet(loaded, taskSet);
    // Marked last, when the Space is registered and, unless it is deleted, has its task scheduler.
    loaded->setPublished();
    return loaded;
}

QSharedPointer<CSpace> CSpaceManager::getDeletedSpace()
{
    // The result may be null, and the Space is returned without a lock of its own.
    QMutexLocker locker(&m_Mutex);
    return m_DeletedSpace;
}

// ---- loading and start -----------------------------------------------------------

void CSpaceManager::init()
{
    // The Spaces have to be loaded first, because the root check below walks the registry.
    loadSpaces();
    loadServers();
    // A missing root shows in the Space's own status flags.
    checkSpaceRoots();
}

// Returns the ids whose root failed the check. init drops this list; start later counts the
// affected Spaces by their status flag.
QList<quint32> CSpaceManager::checkSpaceRoots()
{
    QList<quint32> failed;
    CSpaceIterator spaces = getSpaceIterator();
    QSharedPointer<CSpace> space;
    while (spaces.next(space, 0, __FILE__, __LINE__)) {
        if (!space->checkSpaceRoot(true, true))
            failed.append(space->getSpaceID());
    }
    return failed;
}

// Empties the map and fills it again from the rows of the current registration. The deleted slot
// is left as it is.
void CSpaceManager::loadSpaces()
{
    // Tasks go before their Space leaves the registry: a task started in
    // between would find no Space for its run.
    QList<QSharedPointer<CSpace>> dropped;
    {
        QMutexLocker locker(&m_Mutex);
        dropped = m_Spaces.values();
    }
    for (const QSharedPointer<CSpace> &space : dropped)
        retireTaskSet(space);
    {
        QMutexLocker locker(&m_Mutex);
        // The list of dropped Spaces still holds references, so clearing the map destroys none of
        // them under the mutex.
        m_Spaces.clear();
    }
    CDBAPI api;
    CDBQuery rows = api.getSpacesByRegistration(currentRegistrationID());
    while (rows.isActive() && rows.next()) {
        const quint32 id = rows.getUInt(QStringLiteral("ID"));
        // The lookup loads straight from the current record, so no second query per Space is
        // needed, and an id already registered is not loaded again. Mode 2 takes a lock that
        // nobody here needs afterwards, so it is given back at once.
        QSharedPointer<CSpace> space = lookupSpace(id, 2, &rows, __FILE__, __LINE__);
        if (space)
            space->unlock();
    }
}

// Relies on init having run: it walks the loaded Spaces and reads the status flags left by the
// root check.
void CSpaceManager::start()
{
    int notFound = 0;
    CSpaceIterator spaces = getSpaceIterator();
    QSharedPointer<CSpace> space;
    while (spaces.next(space, 0, __FILE__, __LINE__)) {
        if (space->getStatusFlags() & CSpace::SF_SpacePathNotFound)
            ++notFound;
        space->setStarted(true);
    }
    if (m_FileSystemWatcher)
        m_FileSystemWatcher->start();
    m_PublishTask.init();
    m_PublishTask.scheduleAsap(0, false);
    m_SpacePhaseTask.scheduleAsap(0, false);
    // There is one signal for any number of missing roots: with 3 of 10 Spaces affected, notFound
    // is 3 and the signal is emitted once.
    if (notFound > 0)
        emit doSpacesNotFound();
}

void CSpaceManager::updateAllSpaceTasks()
{
    CSpaceIterator spaces = getSpaceIterator();
    QSharedPointer<CSpace> space;
    while (spaces.next(space, 0, __FILE__, __LINE__))
        space->updateTasks(false);
}

// The ids are copied under the mutex, which is free again before the walk begins. Each step goes
// through getSpace, so an id that has left the map is still tried in the deleted slot and the
// database before it is skipped.
CSpaceIterator CSpaceManager::getSpaceIterator()
{
    return CSpaceIterator(this, getSpaceIDs());
}

// Works in two passes: the first collects the ids whose URL text equals the given one, the second
// iterator fetches those Spaces again in whatever mode its user asks for. A URL that changes in
// between is not compared again.
CSpaceIterator CSpaceManager::getSpaceIteratorForURL(const QString &url)
{
    QList<quint32> matching;
    CSpaceIterator spaces = getSpaceIterator();
    QSharedPointer<CSpace> space;
    while (spaces.next(space, 1, __FILE__, __LINE__)) {
        // Lives for one turn of the loop, so the lock is given back before next locks the
        // following Space.
        CSpaceUnlocker unlocker(space);
        if (space->getSpaceURLString() == url)
            matching.append(space->getSpaceID());
    }
    return CSpaceIterator(this, matching);
}

// ---- id queries -------------------------------------------------------------------

QList<quint32> CSpaceManager::getSpaceIDs()
{
    // The deleted Space is not in the map, so its id is missing here and walks over these ids
    // leave it out.
    QMutexLocker locker(&m_Mutex);
    return m_Spaces.keys();
}

// The phases are read with mode 0, so the list is a snapshot: a Space may change its phase before
// the caller uses its id.
QList<quint32> CSpaceManager::getActiveSpaceIDs()
{
    QList<quint32> result;
    CSpaceIterator spaces = getSpaceIterator();
    QSharedPointer<CSpace> space;
    while (spaces.next(space, 0, __FILE__, __LINE__)) {
        if (ACTIVE_PHASE(space->getPhase()))
            result.append(space->getSpaceID());
    }
    return result;
}

// An empty id names no Space, not the Spaces whose id is missing.
quint32 CSpaceManager::getSpaceIDByGlobalID(const QString &globalID)
{
    if (globalID.isEmpty())
        return 0;
    CSpaceIterator spaces = getSpaceIterator();
    QSharedPointer<CSpace> space;
    while (spaces.next(space, 1, __FILE__, __LINE__)) {
        // Covers the early return as well: the id is read for the return value before the unlocker
        // is destroyed.
        CSpaceUnlocker unlocker(space);
        // Both sides are brought into canonical form, so ids that differ only in notation still
        // match.
        if (canonicalGlobalID(QString::fromLatin1(space->getGlobalID())) == canonicalGlobalID(globalID))
            return space->getSpaceID();
    }
    return 0;
}

// Matches like getSpaceIDByGlobalID but walks with mode 0 and reports the outcome separately;
// spaceID keeps its old value when nothing matches.
bool CSpaceManager::findSpaceIDByGlobalID(const QString &globalID, quint32 &spaceID)
{
    if (globalID.isEmpty())
        return false;
    CSpaceIterator spaces = getSpaceIterator();
    QSharedPointer<CSpace> space;
    while (spaces.next(space, 0, __FILE__, __LINE__)) {
        if (canonicalGlobalID(QString::fromLatin1(space->getGlobalID())) == canonicalGlobalID(globalID)) {
            spaceID = space->getSpaceID();
            return true;
        }
    }
    return false;
}

// Collects all matches, since more than one Space may name the same depot. The comparison is
// exact, without the canonical form used for Space ids, so the caller must pass the id as the
// Spaces hold it. An empty id gives an empty list, not the Spaces without a depot.
QList<quint32> CSpaceManager::getSpaceIDsByDepotGlobalID(const QString &depotGlobalID)
{
    QList<quint32> result;
    if (depotGlobalID.isEmpty())
        return result;
    CSpaceIterator spaces = getSpaceIterator();
    QSharedPointer<CSpace> space;
    while (spaces.next(space, 0, __FILE__, __LINE__)) {
        if (QString::fromLatin1(space->getDepotGlobalID()) == depotGlobalID)
            result.append(space->getSpaceID());
    }
    return result;
}

// Returns 0 for an empty registry, which getSpace in turn treats as no Space.
quint32 CSpaceManager::getFirstSpaceID()
{
    const QList<quint32> ids = getSpaceIDs();
    return ids.isEmpty() ? 0 : ids.first();
}

// Unknown ids are left out, so the names cannot be paired with the ids by index: for ids 4, 9 and
// 12 with 9 unknown, the list has two entries.
QStringList CSpaceManager::getSpaceFolderNames(const QList<quint32> &spaceIDs)
{
    QStringList names;
    for (quint32 id : spaceIDs) {
        QSharedPointer<CSpace> space = getSpace(id, 0, __FILE__, __LINE__);
        if (space)
            names.append(space->getSpaceFolderName());
    }
    return names;
}

// ---- per-Space values ---------------------------------------------------------------

QString CSpaceManager::getSpaceName(quint32 spaceID, bool *found)
{
    QSharedPointer<CSpace> space = getSpace(spaceID, 0, __FILE__, __LINE__);
    // An unknown Space and a Space without a name both give an empty string; only this flag tells
    // them apart.
    if (found)
        *found = !space.isNull();
    return space ? space->getName() : QString();
}

// The phase is written only on success, so a value preset by the caller survives a false return.
// The other getters here that return bool and fill a reference keep the same rule.
bool CSpaceManager::getPhase(quint32 spaceID, CSpace::Phase &phase)
{
    QSharedPointer<CSpace> space = getSpace(spaceID, 0, __FILE__, __LINE__);
    if (!space)
        return false;
    phase = space->getPhase();
    return true;
}

bool CSpaceManager::getMode(quint32 spaceID, CSpace::Mode &mode)
{
    QSharedPointer<CSpace> space = getSpace(spaceID, 0, __FILE__, __LINE__);
    if (!space)
        return false;
    mode = space->getMode();
    return true;
}

// The join mode counts only for a Space in M_Normal. M_PureMetaOfflineAvailable stands for current
// versions whatever join mode is stored, and any other mode yields JM_DownloadNone, for which
// startJoinDownload queues nothing and returns true.
bool CSpaceManager::getDownloadMode(quint32 spaceID, CSpace::JoinMode &mode)
{
    QSharedPointer<CSpace> space = getSpace(spaceID, 0, __FILE__, __LINE__);
    if (!space)
        return false;
    switch (space->getMode()) {
    case CSpace::M_Normal: mode = space->getJoinMode(); break;
    case CSpace::M_PureMetaOfflineAvailable: mode = CSpace::JM_DownloadCurrentVersions; break;
    default: mode = CSpace::JM_DownloadNone; break;
    }
    return true;
}

bool CSpaceManager::getLocalUserID(quint32 spaceID, quint32 &userID)
{
    QSharedPointer<CSpace> space = getSpace(spaceID, 0, __FILE__, __LINE__);
    if (!space)
        return false;
    userID = space->getLocalUser();
    return true;
}

bool CSpaceManager::getSpaceOwnerID(quint32 spaceID, quint32 &userID)
{
    QSharedPointer<CSpace> space = getSpace(spaceID, 0, __FILE__, __LINE__);
    if (!space)
        return false;
    userID = space->getSpaceOwner();
    return true;
}

bool CSpaceManager::getLocalUserRights(quint32 spaceID, quint32 &rights)
{
    QSharedPointer<CSpace> space = getSpace(spaceID, 0, __FILE__, __LINE__);
    if (!space)
        return false;
    rights = space->getLocalUserRights();
    return true;
}

QString CSpaceManager::getLocalDeviceGlobalID(quint32 spaceID)
{
    QSharedPointer<CSpace> space = getSpace(spaceID, 0, __FILE__, __LINE__);
    return space ? space->getLocalDeviceGlobalID() : QString();
}

bool CSpaceManager::getSpaceURL(quint32 spaceID, CTransferUrl &url)
{
    QSharedPointer<CSpace> space = getSpace(spaceID, 0, __FILE__, __LINE__);
    if (!space)
        return false;
    const CTransferUrl current = space->getSpaceURL();
    // A url that already matches is not assigned again.
    if (current != url)
        url = current;
    return true;
}

bool CSpaceManager::isTransferEnabled(quint32 spaceID, bool &enabled)
{
    QSharedPointer<CSpace> space = getSpace(spaceID, 0, __FILE__, __LINE__);
    if (!space)
        return false;
    enabled = space->isTransferEnabled();
    return true;
}

bool CSpaceManager::getGlobalID(quint32 spaceID, QString &globalID)
{
    QSharedPointer<CSpace> space = getSpace(spaceID, 0, __FILE__, __LINE__);
    if (!space)
        return false;
    globalID = QString::fromLatin1(space->getGlobalID());
    return true;
}

CPath CSpaceManager::getSpaceRoot(quint32 spaceID)
{
    QSharedPointer<CSpace> space = getSpace(spaceID, 0, __FILE__, __LINE__);
    return space ? space->getSpaceRoot() : CPath();
}

bool CSpaceManager::spaceRootExists(quint32 spaceID)
{
    const CPath root = getSpaceRoot(spaceID);
    if (root.isEmpty())
        return false;
    CDir dir(root);
    // existsCS tells through this flag whether its answer can be relied on. If not, the plain Qt
    // check decides: with exists false and certain false, a folder that QDir finds still gives
    // true.
    bool certain = false;
    const bool exists = dir.existsCS(&certain);
    return certain ? exists : QDir(root.toString()).exists();
}

CPath CSpaceManager::getTransferPath(quint32 spaceID, bool incoming, const QString &fileName)
{
    QSharedPointer<CSpace> space = getSpace(spaceID, 0, __FILE__, __LINE__);
    if (!space)
        return CPath();
    return incoming ? space->getTransferInPath(fileName) : space->getTransferOutPath(fileName);
}

CFSVolumeInfo CSpaceManager::getSpaceVolumeInfo(quint32 spaceID)
{
    QSharedPointer<CSpace> space = getSpace(spaceID, 0, __FILE__, __LINE__);
    return space ? space->getSpaceVolumeInfo() : CFSVolumeInfo();
}

// ---- actions -------------------------------------------------------------------------

bool CSpaceManager::setTransferEnabled(bool enabled, quint32 spaceID)
{
    QSharedPointer<CSpace> space = getSpace(spaceID, 0, __FILE__, __LINE__);
    // An unknown Space counts as success, because there is nothing to switch.
    return space ? space->setTransferEnabled(enabled) : true;
}

void CSpaceManager::requestScan(quint32 spaceID, CScanJob::ScanType type)
{
    QSharedPointer<CSpace> space = getSpace(spaceID, 0, __FILE__, __LINE__);
    if (space)
        space->requestScan(CScanJob(type), 0);
}

void CSpaceManager::triggerPublishTask()
{
    m_PublishTask.scheduleAsap(0, false);
}

void CSpaceManager::performBackup()
{
    CBackup::requestBackup(false);
}

void CSpaceManager::notifyAllSpacesModified()
{
    for (quint32 id : getSpaceIDs()) {
        QSharedPointer<CSpace> space = getSpace(id, 0, __FILE__, __LINE__);
        if (space)
            space->emitSpaceModified();
    }
}

// Drops the Space from memory only; its rows are not touched. The tasks are retired before the map
// entry goes, so none of them starts for an id that is no longer registered.
void CSpaceManager::forgetSpace(quint32 spaceID)
{
    if (const QSharedPointer<CSpace> forgotten = registeredSpace(spaceID))
        retireTaskSet(forgotten);
    // Both references are declared before the locker. Locals are destroyed in reverse order, so
    // the mutex is released first and a last reference runs the CSpace destructor outside it.
    QSharedPointer<CSpace> taken;
    QSharedPointer<CSpace> deleted;
    QMutexLocker locker(&m_Mutex);
    // The slot is emptied whichever Space it holds, so a forgotten id cannot be found there
    // either.
    deleted = std::move(m_DeletedSpace);
    taken = m_Spaces.take(spaceID);
}

// Replaces the registered object with a fresh one read from the database and returns it unlocked.
// Without a registration or a row the Space is forgotten and the result is null. Callers that
// still hold the old pointer keep the old object and have to fetch the new one by id.
QSharedPointer<CSpace> CSpaceManager::reloadSpace(quint32 spaceID)
{
    const quint32 registrationID = currentRegistrationID();
    CDBAPI api;
    CDBQuery row = registrationID != 0 ? api.getSpace(spaceID, registrationID) : CDBQuery();
    if (registrationID == 0 || !row.isActive() || !row.next()) {
        forgetSpace(spaceID);
        return QSharedPointer<CSpace>();
    }
    // The old object stays registered, without tasks, until the new one
    // takes its place.
    if (const QSharedPointer<CSpace> old = registeredSpace(spaceID))
        retireTaskSet(old);
    QList<QSharedPointer<CSpace>> released;
    // The database lock comes before the mutex, the same order as in lookupSpace; taking them the
    // other way round could deadlock.
    CLocking::lockDatabase();
    {
        QMutexLocker locker(&m_Mutex);
        // An earlier deleted object must not stay beside the new one. If the row is still in phase
        // P_DELETED, loadSpace fills the slot again.
        released << m_DeletedSpace;
        m_DeletedSpace.clear();
    }
    const QSharedPointer<CSpace> space = loadSpace(spaceID, row, released);
    CLocking::unlockDatabase();
    return space;
}

// Moves a Space from the map to the deleted slot and does nothing if the map does not hold it. The
// mutex is taken in two sections because retireTaskSet, called in between, locks it itself.
void CSpaceManager::takeDeletedSpace(quint32 spaceID)
{
    QSharedPointer<CSpace> deleted;
    {
        QMutexLocker locker(&m_Mutex);
        deleted = m_Spaces.value(spaceID);
    }
    if (!deleted)
        return;
    retireTaskSet(deleted);
    // Declared before the locker, so the Space pushed out of the slot is let go after the mutex is
    // released.
    QSharedPointer<CSpace> previous;
    QMutexLocker locker(&m_Mutex);
    previous = m_DeletedSpace;
    // Both changes happen under one lock, so a concurrent registeredSpace finds the Space in the
    // map or in the slot and never misses it.
    m_DeletedSpace = deleted;
    m_Spaces.remove(spaceID);
}

QSharedPointer<CSpaceTaskSet> CSpaceManager::getTaskSet(quint32 spaceID)
{
    QMutexLocker locker(&m_Mutex);
    return m_TaskSets.value(spaceID);
}

// The phase task is a member of the registry and shared by the sets, which receive only its
// address.
QSharedPointer<CSpaceTaskSet> CSpaceManager::makeTaskSet(quint32 spaceID)
{
    return QSharedPointer<CSpaceTaskSet>::create(spaceID, QList<CTask *>() << &m_SpacePhaseTask);
}

// Makes the set current for the Space's id and points the Space at it. A replaced set goes to the
// retired list instead of being destroyed, because the Space may still hold a plain pointer to it
// until the last line.
void CSpaceManager::installTaskSet(const QSharedPointer<CSpace> &space, const QSharedPointer<CSpaceTaskSet> &set)
{
    QSharedPointer<CSpaceTaskSet> previous;
    {
        QMutexLocker locker(&m_Mutex);
        previous = m_TaskSets.value(space->getSpaceID());
        m_TaskSets.insert(space->getSpaceID(), set);
        if (previous)
            m_RetiredTaskSets.append(previous);
    }
    if (previous)
        previous->withdrawAll();
    space->setTaskScheduler(set.data());
}

// Takes the set out of use but keeps it alive in the retired list. A Space without a set is left
// alone, so a second call has no effect.
void CSpaceManager::retireTaskSet(const QSharedPointer<CSpace> &space)
{
    QSharedPointer<CSpaceTaskSet> set;
    {
        QMutexLocker locker(&m_Mutex);
        set = m_TaskSets.take(space->getSpaceID());
        if (set)
            m_RetiredTaskSets.append(set);
    }
    if (!set)
        return;
    // The link is cut before the tasks are withdrawn, so the Space cannot schedule new work on a
    // set that is being emptied.
    space->setTaskScheduler(nullptr);
    set->withdrawAll();
}

// Archives or deletes a Space. An archived Space stays in the map with phase P_ARCHIVED, or
// P_INIT_RECOVER when recover is set; a deleted one moves to the deleted slot and is announced by
// a signal. The rows are changed before the object in memory, so a failed database step leaves the
// Space's phase as it was. An unknown id counts as already removed.
bool CSpaceManager::removeSpace(quint32 spaceID, bool archive, bool recover, bool deletePackages)
{
    QSharedPointer<CSpace> space = getSpace(spaceID, 0, __FILE__, __LINE__);
    if (!space)
        return true;
    if (archive) {
        int count = 0;
        qint64 sizeInFS = 0;
        qint64 size = 0;
        // The numbers themselves are not used. What matters is that counting succeeds, and it is
        // tried before anything has been changed.
        if (!space->getFileCountAndSize(count, sizeInFS, size, true))
            return false;
    }
    history()->closeSpaceInProgress(spaceID);
    {
        CDBAPI api;
        if (!api.deleteSpaceRows(spaceID, archive, deletePackages))
            return false;
    }
    history()->removeSpaceMessages(spaceID);
    space->resetRuntimeState();
    // The parked files go with the Space.
    if (ISpaceSyncState *syncState = space->getSyncState())
        syncState->clearFileCache();
    if (archive) {
        // Memory follows the rows: only the creator and the local user stay.
        space->archiveMembers();
        return space->setPhaseAndOptions(recover ? CSpace::P_INIT_RECOVER : CSpace::P_ARCHIVED, CSpace::PF_None,
                                         false);
    }
    // The phase is set before the move, so the object is already in P_DELETED when it enters the
    // slot. The signal comes last, when the id is out of the map, though getSpace can still return
    // the Space from the slot.
    if (!space->setPhaseAndOptions(CSpace::P_DELETED, CSpace::PF_MoveFilesFromBackupInFS, true))
        return false;
    takeDeletedSpace(spaceID);
    emit doSpaceDeleted(spaceID);
    return true;
}

// ---- downloads -------------------------------------------------------------------------

namespace {

// Tells the history of a queued download once the row is committed, so that a
// rolled-back download is queued again by the next request.
class CRegisterDownloadTrigger : public CDBCommitTrigger
{
public:
    CRegisterDownloadTrigger(quint32 spaceID, const QByteArray &resourceID, double time)
        : m_SpaceID(spaceID)
        , m_ResourceID(resourceID)
        , m_Time(time)
    {
    }
    void trigger() override { sHistory()->addDownload(m_SpaceID, m_ResourceID, m_Time); }
    bool isValid() const override { return !m_ResourceID.isEmpty(); }
    // The time is left out of the comparison, so two requests for one resource in the same Space
    // are equal even if they came at different moments. A trigger of another type fails the cast
    // and is unequal.
    bool isEqual(const CDBCommitTrigger *other) const override
    {
        auto same = dynamic_cast<const CRegisterDownloadTrigger *>(other);
        return same && same->m_SpaceID == m_SpaceID && same->m_ResourceID == m_ResourceID;
    }

private:
    quint32 m_SpaceID;
    QByteArray m_ResourceID;
    double m_Time;
};

} // namespace

// Returns true whenever nothing is left to do, which includes an empty id and a resource already
// queued; false means that the insert failed.
bool CSpaceManager::addDownload(const QByteArray &givenResourceID, bool trigger, quint32 spaceID)
{
    const QByteArray resourceID = canonicalGlobalID(givenResourceID);
    if (resourceID.isEmpty()) {
        ZQ_ASSERT(!resourceID.isEmpty());
        return true;
    }
    // This check spares the insert for downloads the history knows of. Within an open transaction
    // the history is told only after the commit, so a repeated request gets past it and is left to
    // the duplicate flag of the insert.
    if (history()->isDownloadQueued(resourceID))
        return true;
    const double now = CDBGlobal::currentMSecsAsDouble();
    bool duplicate = false;
    CDBAPI api;
    if (!api.insertTransferLoad(spaceID, resourceID, &duplicate, now))
        return false;
    if (duplicate)
        return true;
    // Outside a transaction there is no commit to wait for, so the history is told directly.
    if (!CDBCommitTrigger::addToTransaction(new CRegisterDownloadTrigger(spaceID, resourceID, now)))
        history()->addDownload(spaceID, resourceID, now);
    // Reached only for a newly inserted row, so repeated requests do not schedule the downloader
    // again.
    if (trigger)
        scheduleDownloader(spaceID);
    return true;
}

// The downloader must not look for rows before they are committed.
void CSpaceManager::scheduleDownloader(quint32 spaceID)
{
    if (!CDBCommitTrigger::addToTransaction(
            new CDBScheduleTaskCommitTrigger(CTask::TT_Downloader, CDBScheduleTaskCommitTrigger::M_Asap, spaceID)))
        triggerDownloader(spaceID);
}

void CSpaceManager::triggerDownloader(quint32 spaceID)
{
    QSharedPointer<CSpace> space = getSpace(spaceID, 0, __FILE__, __LINE__);
    if (space)
        space->triggerDownloader();
}

// Queues a download for each version the query reports as uncached. The filter numbers are passed
// on to the query unchanged. A failure returns before the commit. downloadAllVersions calls this
// inside a transaction of its own, so the guard has to work nested.
bool CSpaceManager::queueVersionDownloads(quint32 spaceID, int fileFilterKind, int versionOnDisk,
                                          int versionSelector)
{
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    CDBAPI api;
    CDBQuery rows = api.getUncachedResources(CDBFileFlag().getSqlList(fileFilterKind), spaceID, versionOnDisk,
                                             CDBVersionFlag().getSqlList(4), versionSelector);
    if (!rows.isActive())
        return false;
    while (rows.next()) {
        // A version not yet uploaded has no resource to fetch.
        const QByteArray resourceID = rows.getByteArray(QStringLiteral("ResourceID"));
        if (!resourceID.isEmpty() && !addDownload(resourceID, true, spaceID))
            return false;
    }
    // next returns false both at the end and on an error. Without this check a list cut short by
    // an error would be committed as if it were complete.
    if (rows.lastError().isValid())
        return false;
    return transaction.commit();
}

// Accepts the phases covered by PATH_USAGE_PHASE and, in addition, P_UNPURGE_SPACE_IN_FS. The
// initial P_ACTIVE is never judged, because an unknown Space returns before the test.
bool CSpaceManager::checkDownloadPhase(quint32 spaceID)
{
    CSpace::Phase phase = CSpace::P_ACTIVE;
    if (!getPhase(spaceID, phase))
        return false;
    if (!PATH_USAGE_PHASE(phase) && phase != CSpace::P_UNPURGE_SPACE_IN_FS) {
        ZQ_ASSERT((PATH_USAGE_PHASE(phase) || (phase == CSpace::P_UNPURGE_SPACE_IN_FS)));
        return false;
    }
    return true;
}

// Last step of both download methods. The downloader is scheduled even if the queries added no new
// row. With unpurge set, the Space must still exist, and the unpurge is triggered only if it has
// local files; having none is a success.
bool CSpaceManager::finishVersionDownloads(quint32 spaceID, bool unpurge)
{
    scheduleDownloader(spaceID);
    if (!unpurge)
        return true;
    QSharedPointer<CSpace> space = getSpace(spaceID, 0, __FILE__, __LINE__);
    if (!space)
        return false;
    if (!space->hasLocalFiles(true))
        return true;
    return space->triggerUnPurgeSpace(false);
}

bool CSpaceManager::downloadCurrentVersions(quint32 spaceID, bool unpurge)
{
    if (!checkDownloadPhase(spaceID))
        return false;
    // With unpurge the arguments after the id are 7, 0, 1, and without it 7, 2, 1. Only the
    // versionOnDisk value differs.
    if (!queueVersionDownloads(spaceID, 7, unpurge ? 0 : 2, 1))
        return false;
    return finishVersionDownloads(spaceID, unpurge);
}

bool CSpaceManager::downloadAllVersions(quint32 spaceID, bool unpurge)
{
    if (!checkDownloadPhase(spaceID))
        return false;
    {
        // The outer transaction joins the four passes into one unit: kind 7 with selectors 1 and
        // 2, then kind 19 with the same two. If the third pass fails, the outer commit is not
        // reached for the first two either. The block ends before the downloader is scheduled.
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        const int kinds[] = { 7, 19 };
        for (int kind : kinds) {
            if (!queueVersionDownloads(spaceID, kind, 0, 1) || !queueVersionDownloads(spaceID, kind, 0, 2))
                return false;
        }
        if (!transaction.commit())
            return false;
    }
    return finishVersionDownloads(spaceID, unpurge);
}

// Starts the downloads that the Space's join mode asks for while it is in a pre-active phase. The
// two download methods apply checkDownloadPhase as well, so for them the phase has to pass both
// tests.
bool CSpaceManager::startJoinDownload(quint32 spaceID)
{
    CSpace::Phase phase = CSpace::P_ACTIVE;
    if (!getPhase(spaceID, phase))
        return false;
    if (!PRE_ACTIVE_PHASE(phase)) {
        ZQ_ASSERT(PRE_ACTIVE_PHASE(phase));
        return false;
    }
    CSpace::JoinMode mode = CSpace::JM_DownloadNone;
    if (!getDownloadMode(spaceID, mode))
        return false;
    switch (mode) {
    case CSpace::JM_DownloadNone: return true;
    case CSpace::JM_DownloadCurrentVersions: return downloadCurrentVersions(spaceID, false);
    case CSpace::JM_DownloadAllVersions: return downloadAllVersions(spaceID, false);
    }
    // Reached only for a value outside the three modes handled above.
    return false;
}

// ---- outgoing events ----------------------------------------------------------------------

namespace {

// The line of an outgoing event names its type and ids only: the event it
// answers was logged whole as it came in (same history id), and the whole
// outgoing event is in tbl_eventout and the history.
QString outgoingEventLogText(const CEvent &event)
{
    // The order of this table is the order in the log line. Each name carries its own leading
    // space and equals sign, so it can be appended as it is.
    static const struct {
        CEvent::AttributeKey key;
        const char *name;
    } ids[] = { { CEvent::AK_EventGroupGlobalID, " EventGroupGlobalID=" },
                { CEvent::AK_FileGlobalID, " FileGlobalID=" },
                { CEvent::AK_VersionGlobalID, " VersionGlobalID=" },
                { CEvent::AK_ParentVersionGlobalID, " ParentVersionGlobalID=" },
                { CEvent::AK_ResourceGlobalID, " ResourceGlobalID=" },
                { CEvent::AK_CommentGlobalID, " CommentGlobalID=" } };
    // Room for the usual four or five ids at once: grown id by id, the text
    // was reallocated for most of them, for every event sent.
    QString text;
    text.reserve(256);
    text += QLatin1Char('[');
    text += eventTypeToString(event.getEventType());
    text += QLatin1String("] HistoryID=");
    text += QString::number(event.getUInt(CEvent::AK_HistoryID));
    for (const auto &id : ids) {
        const QByteArray value = event.getByteArray(id.key);
        // Ids the event does not carry are left out: with only a file id set, the line ends in
        // something like HistoryID=12 FileGlobalID=abc.
        if (!value.isEmpty()) {
            text += QLatin1String(id.name);
            text += QLatin1String(value);
        }
    }
    return text;
}

} // namespace

// Writes the history entry and the outgoing row in one transaction, so that neither is kept
// without the other. The history gets the event by reference before it is serialised, so changes
// made to it there are part of the stored row.
bool CSpaceManager::insertEventOut(CEvent &event, const CSpace &space, quint32 historyID, quint32 fileID,
                                   quint32 versionID, const QString &oldPath, const QString &oldName)
{
    const quint32 spaceID = space.getSpaceID();
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    if (!history()->eventOut(spaceID, event, historyID, fileID, versionID, oldPath, oldName)) {
        ZQ_CRITICAL << "Failed record event in history!" << spaceID;
        return false;
    }
    CDBAPI api;
    if (!api.insertEventOut(spaceID, event.toBinary())) {
        ZQ_CRITICAL << "Failed to insert an event?" << spaceID;
        return false;
    }
    // The message builder is to run after the commit, when it can see the row. The result is kept
    // because a refused trigger has to be made up for below.
    const bool queued = CDBCommitTrigger::addToTransaction(
        new CDBScheduleTaskCommitTrigger(CTask::TT_MessageBuilder, CDBScheduleTaskCommitTrigger::M_Asap, spaceID));
    if (!transaction.commit())
        return false;
    // Logged only after a successful commit, so an event that was not stored leaves no such line.
    ZQ_TRACE << "event out:" << outgoingEventLogText(event);
    if (!queued) {
        // No transaction took the trigger, so the builder is woken directly. If no registry is
        // installed or the Space is unknown, this step is skipped and the result is still true,
        // since the row is already stored.
        IScheduleTaskSpaces *spaces = IScheduleTaskSpaces::current();
        QSharedPointer<IScheduleTaskSpace> target = spaces ? spaces->getSpace(spaceID) : nullptr;
        if (target)
            target->triggerMessageBuilder();
    }
    return true;
}

// ---- adapter ----------------------------------------------------------------------------

QSharedPointer<ICoreSpace> CSpaceManager::CCoreSpacesAdapter::getSpace(quint32 spaceId)
{
    // Mode 0 is used because a caller behind this interface is not expected to unlock the Space.
    return m_Manager->getSpace(spaceId, 0, __FILE__, __LINE__);
}

QSharedPointer<IScheduleTaskSpace> CSpaceManager::CScheduleTaskSpacesAdapter::getSpace(quint32 spaceId)
{
    // The direct wake-up in insertEventOut arrives here when this adapter is the installed one.
    return m_Manager->getSpace(spaceId, 0, __FILE__, __LINE__);
}

// Refuses a relative path first, since its meaning would depend on the current directory, and
// leaves the rest to the path validator. errorText may be null and is written only on failure.
bool CSpaceManager::CCoreSpacesAdapter::validateFolder(const QString &path, QString *errorText)
{
    if (!QDir::isAbsolutePath(path)) {
        if (errorText)
            *errorText = CSpaceManager::tr("The folder must be given with its full path.");
        return false;
    }
    // The braces matter: with parentheses the line would be parsed as a function declaration.
    CPathValidator validator{ CPath(path) };
    if (validator.validateLocation())
        return true;
    if (errorText)
        *errorText = validator.getErrorMessage();
    return false;
}

// ---- event creator source -------------------------------------------------------------

CSpaceManager::CEventCreatorSourceAdapter::~CEventCreatorSourceAdapter()
{
    // Unregisters only itself, so a source set later by someone else stays in place.
    if (sEventCreatorSource() == this)
        setEventCreatorSource(nullptr);
}

QString CSpaceManager::CEventCreatorSourceAdapter::getLocalDeviceGlobalID(quint32 spaceID) const
{
    return m_Manager->getLocalDeviceGlobalID(spaceID);
}

QString CSpaceManager::CEventCreatorSourceAdapter::getDeviceOwnerName(quint32 spaceID, const QString &deviceGlobalID,
                                                                      bool &ok) const
{
    QString name;
    // ok is written on every call and tells a failed lookup from an owner whose name is empty.
    ok = userManager()->getUserRegNameByDeviceGlobalID(spaceID, deviceGlobalID, name);
    return name;
}
