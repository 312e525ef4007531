/*
 * Walks the registered Spaces on each run and carries out the step that a Space's current phase
 * asks for. runStep picks it: preparing a joined or recovered Space, making its files available
 * again, or closing it with flags that decide about folder, archive and server. A step that
 * returns false is tried again by a later run, which then comes sooner. Closing may take several
 * runs, so its progress is kept per Space in m_ClosingStates and dropped only once the Space is
 * out of the registry.
 */
#include "core/CSpacePhaseTask.h"

#include <QDir>
#include <QFileInfo>

#include "core/CCreateNewSpace.h"
#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "core/CSpaceClosingState.h"
#include "core/CSpaceManager.h"
#include "core/CSpacePhaseUtils.h"
#include "core/CSwitchBoard.h"
#include "core/CUserManager.h"
#include "core/ICoreRegServer.h"
#include "core/EnumTexts.h"
#include "core/ISpaceServerDeletion.h"
#include "core/ISyncServices.h"
#include "db/CDBAPI.h"
#include "db/CDBTransactionGuard.h"
#include "threading/logging/CLogStream.h"

namespace {

// A folder of exactly this name, letter case included.
bool folderExistsExactly(const CPath &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path.toString());
    if (!info.isDir())
        return false;
    // On a file system that ignores letter case, isDir() also accepts "photos" for a folder named
    // "Photos". The name is therefore looked up in the parent's listing, where contains() compares
    // case-sensitively.
    const QFileInfo parent(path.getParent().toString());
    return QDir(parent.filePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .contains(path.getName());
}

} // namespace

CSpacePhaseTask::CSpacePhaseTask(CSpaceManager *manager)
    : CTask(QStringLiteral("CSpacePhaseTask"), TT_SpacePhase, QString(), -1)
    , m_Manager(manager)
{
    // Queued, so the slot runs through the event loop of the switch board's thread and not inside
    // the emitting code.
    const bool connect_result = connect(this, &CSpacePhaseTask::doAddressUpdated, CSwitchBoard::instance(),
                                        &CSwitchBoard::doAddressUpdated, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
}

CSpacePhaseTask::~CSpacePhaseTask()
{
    withdraw();
}

void CSpacePhaseTask::performTask()
{
    bool failed = false;
    CSpaceIterator spaces = m_Manager->getSpaceIterator();
    QSharedPointer<CSpace> space;
    while (spaces.next(space, 0, __FILE__, __LINE__)) {
        // A failure is only noted, so one Space that cannot proceed does not keep the others from
        // their step; a single failure is enough for the shorter delay.
        if (!runStep(space))
            failed = true;
    }
    schedule(failed ? RetryDelayMSecs : IdleDelayMSecs);
}

bool CSpacePhaseTask::runStep(const QSharedPointer<CSpace> &space)
{
    const CSpace::Phase phase = space->getPhase();
    // A Space that left the registry meanwhile (its rows rolled back, or made
    // anew) is not carried on from what an old object remembers.
    if (m_Manager->getSpace(space->getSpaceID(), 0, __FILE__, __LINE__) != space)
        return true;
    const int options = int(space->getPhaseOptions());
    ZQ_INFO << QStringLiteral("space #%1 %2 (%3, %4)")
                   .arg(space->getSpaceID())
                   .arg(space->getName(), formatSpacePhase(phase), formatSpacePhaseOptions(options));
    space->checkSpaceRoot(true, true);

    switch (phase) {
    case CSpace::P_INIT_JOIN:
        return initializeJoinedSpace(false, space);
    case CSpace::P_INIT_RECOVER:
        return initializeJoinedSpace(true, space);
    case CSpace::P_UNPURGE_SPACE_IN_FS:
        return unpurgeSpaceInFS(space);
    case CSpace::P_RECOVER_DELINFS:
        // The flags stand for: back up the folder, archive, delete the folder, reenter, delete
        // packages, delete on the server. P_RECOVER_BACKUPFS below differs from this phase only in
        // moving the folder aside instead of deleting it.
        return closeSpace(false, true, true, true, false, false, space);
    case CSpace::P_RECOVER_BACKUPFS:
        return closeSpace(true, true, false, true, false, false, space);
    case CSpace::P_USER_LEFT_ARCHIVE:
        return closeSpace(false, true, false, false, true, false, space);
    case CSpace::P_USER_LEFT_ARCHIVE_DELINFS:
        return closeSpace(false, true, true, false, true, false, space);
    case CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS:
        return closeSpace(true, true, false, false, false, false, space);
    case CSpace::P_USER_LEFT_DELETE:
    case CSpace::P_SERVER_DELETED:
        return closeSpace(false, false, false, false, true, false, space);
    case CSpace::P_KICKED_DELETE_DELINFS:
        // The local user was removed by another member: files that never
        // reached the server must survive, so the folder is moved aside.
        return closeSpace(true, false, false, false, true, false, space);
    case CSpace::P_USER_LEFT_DELETE_DELINFS:
    case CSpace::P_SERVER_DELETED_DELINFS:
        return closeSpace(false, false, true, false, true, false, space);
    case CSpace::P_DELETE_SERVER:
        return closeSpace(false, false, false, false, true, true, space);
    case CSpace::P_DELETE_SERVER_DELINFS:
        return closeSpace(false, false, true, false, true, true, space);
    // Phases without a step count as success, so they do not shorten the delay.
    default:
        return true;
    }
}

bool CSpacePhaseTask::initializeJoinedSpace(bool recover, const QSharedPointer<CSpace> &space)
{
    CCreateNewSpace creator;
    if (!creator.initializeSpace(false, recover, 0, space)) {
        ZQ_WARNING << "Failed to initialize space" << space->getSpaceID() << creator.getErrorMessage();
        return false;
    }
    CSpace::Phase next = CSpace::P_JOINING;
    // The phase is read again after the initialization: P_INIT_JOIN goes on to P_JOINING and
    // P_INIT_RECOVER to P_RECOVERING, while any other phase set meanwhile is left alone and
    // reported as a failure.
    switch (space->getPhase()) {
    case CSpace::P_INIT_JOIN:
        break;
    case CSpace::P_INIT_RECOVER:
        next = CSpace::P_RECOVERING;
        break;
    default:
        return false;
    }
    if (!space->setPhaseAndOptions(next, CSpace::PF_None, false))
        return false;
    CCreateNewSpace::reloadSpace(space->getSpaceID());
    return true;
}

bool CSpacePhaseTask::unpurgeSpaceInFS(const QSharedPointer<CSpace> &space)
{
    switch (space->getMode()) {
    case CSpace::M_PureMetaOfflineAvailable:
        // The three modes handled here go straight to P_ACTIVE without an unpurge. This one must
        // have started its download first; a failed start keeps the phase for a retry.
        if (!m_Manager->startJoinDownload(space->getSpaceID()))
            return false;
        Q_FALLTHROUGH();
    case CSpace::M_Meta:
    case CSpace::M_PureMeta:
        return space->setPhaseAndOptions(CSpace::P_ACTIVE, CSpace::PF_MoveFilesFromBackupInFS, true);
    case CSpace::M_Normal:
        break;
    }
    // The own join that sets this phase is applied in the synchronizer's
    // transaction; until the Space knows its own device again the unpurge
    // cannot name its creator, and the retry comes soon.
    if (space->getLocalDeviceGlobalID().isEmpty()) {
        ZQ_LOG << "space" << space->getSpaceID() << "does not know its own device yet";
        return false;
    }

    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    CDBAPI api;
    if (!api.deleteEventPurgeUnpurgeBySpace(space->getSpaceID()))
        return false;
    const bool backup = folderExistsExactly(space->getBackupSpaceRoot());
    // With a backup folder on disk two unpurges are triggered, first with true and then with
    // false, and the phase becomes P_UNPURGING_SPACE_FROM_BACKUP; without one only the second is
    // triggered.
    if (backup && !space->triggerUnPurgeSpace(true))
        return false;
    if (!space->triggerUnPurgeSpace(false))
        return false;
    const CSpace::Phase next = backup ? CSpace::P_UNPURGING_SPACE_FROM_BACKUP : CSpace::P_UNPURGING_SPACE_IN_FS;
    if (!space->setPhaseAndOptions(next, CSpace::PF_None, false))
        return false;
    // Must follow the phase change: isPurgePossible accepts the two unpurging phases but not
    // P_UNPURGE_SPACE_IN_FS, so an earlier trigger would be dropped.
    space->triggerPurgeUnpurge();
    return transaction.commit();
}

bool CSpacePhaseTask::closeSpace(bool backupFS, bool archiveSpace, bool delInFS, bool reenterSpace,
                                 bool deletePackages, bool deleteOnServer, const QSharedPointer<CSpace> &space)
{
    ZQ_ASSERT(reenterSpace ? archiveSpace : true);
    ZQ_ASSERT(!(backupFS && delInFS));

    const QSharedPointer<CSpaceClosingState> state = closingState(space->getSpaceID());
    // Comes before the folder step, because disconnectSpaceFolder returns early once the root is
    // no longer a real folder, and the shortcut would stay behind.
    CSpacePhaseUtils::disconnectSpaceFolder(space->getSpaceRoot());
    ISyncServices *sync = ISyncServices::current();
    if (sync)
        sync->dropSpaceFileCache(space->getSpaceID());
    CSpacePhaseUtils::removeTransferFolders(*space, *state);
    if (deletePackages && sync)
        sync->removeVersionCache(space);

    bool folderDone = false;
    if (backupFS)
        folderDone = CSpacePhaseUtils::backupSpaceFolder(*space);
    else if (delInFS)
        folderDone = CSpacePhaseUtils::deleteSpaceInFS(*space, *state);
    else
        folderDone = space->setPreviousSpaceRoot(space->getSpaceRoot());

    // A failed folder step is not returned before this point, so the server deletion still gets
    // its turn in the same run. Both must be done before removeSpace, since a Space gone from the
    // registry gets no further steps.
    if (deleteOnServer && !deleteSpaceOnServer(*space, *state))
        return false;
    if (!folderDone)
        return false;
    if (!m_Manager->removeSpace(space->getSpaceID(), archiveSpace, reenterSpace, deletePackages))
        return false;
    forgetClosingState(space->getSpaceID());
    return true;
}

QSharedPointer<CSpaceClosingState> CSpacePhaseTask::closingState(quint32 spaceID)
{
    QMutexLocker locker(&m_StateMutex);
    // operator[] inserts a null pointer for an unknown ID, which is filled in place under the
    // lock. The returned copy shares the object, so a caller's state outlives forgetClosingState.
    QSharedPointer<CSpaceClosingState> &state = m_ClosingStates[spaceID];
    if (!state)
        state.reset(new CSpaceClosingState);
    return state;
}

void CSpacePhaseTask::forgetClosingState(quint32 spaceID)
{
    QMutexLocker locker(&m_StateMutex);
    m_ClosingStates.remove(spaceID);
}

bool CSpacePhaseTask::deleteSpaceOnServer(CSpace &space, CSpaceClosingState &state)
{
    std::atomic<int> &step = state.serverDeletionStep;
    ICoreRegServer *regServer = ICoreRegServer::current();
    // The step counts finished stages: 1 after the server deletion, 2 after the members are told,
    // 3 after the kick of the local user. It advances only on success, so a later run resumes at
    // the stage that failed.
    if (step.load() == 0) {
        ISpaceServerDeletion *deletion = ISpaceServerDeletion::current();
        if (!deletion || !deletion->deleteSpace(space.getSpaceURL()))
            return false;
        step = 1;
    }
    if (step.load() == 1) {
        QList<QPair<QString, QString>> members;
        if (!sUserManager()->getActiveMembers(space.getSpaceID(), members) || !regServer)
            return false;
        // The loop keeps no position: if the second of three messages fails, the step stays 1 and
        // the next run sends to all three again. An empty member list passes straight on to step
        // 2.
        for (const auto &member : members) {
            if (!regServer->sendSpaceDeleted(member.first, member.second, space.getSpaceID()))
                return false;
        }
        step = 2;
    }
    if (step.load() == 2) {
        int memberStatus = 0;
        if (!regServer || !regServer->sendKickUser(space.getSpaceID(), space.getLocalUser(), memberStatus, QString(), true))
            return false;
        step = 3;
    }
    return true;
}
