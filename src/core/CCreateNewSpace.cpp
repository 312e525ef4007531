/*
 * Brings Spaces into the database, the registry and the file system: new ones, joined ones,
 * archived ones taken from a backup, and existing ones that are restored. createNewSpace and
 * createArchiveSpace insert the row in a transaction, load the Space through the manager and have
 * CForgetUncommittedSpace take it out again if the commit is not reached. acceptInvitation makes
 * room for the folder and passes on to createNewSpace; for a new Space, initializeSpace then makes
 * the folder and its root row. Failures return false, usually with a text in m_ErrorMessage, and
 * signals, backup and tasks follow after the commit.
 */
#include "core/CCreateNewSpace.h"

#include <QDir>
#include <QFileInfo>

#include "core/CGlobal.h"
#include "core/CPathValidator.h"
#include "core/CServer.h"
#include "core/CSpaceHandle.h"
#include "core/CSpaceManager.h"
#include "core/CSpacePhaseUtils.h"
#include "core/CSwitchBoard.h"
#include "core/CUserManager.h"
#include "core/ICoreRegServer.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBGlobal.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CDir.h"
#include "fs/CFSVolumeInfo.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "misc/CClock.h"
#include "misc/CSpacePathBudget.h"
#include "RegServerCom/CInvitation.h"
#include "system/CShellLinkWindows.h"
#include "system/FolderDecoration.h"
#include "threading/logging/CLogStream.h"

namespace {

// Kinds passed to decorateFolder. In iconFile a kind without an icon of its own gets the plain
// folder icon.
const int DecorationSpace = 1;
const int DecorationMetaSpace = 3;
const int DecorationSpacesFolder = 5;
// tbl_file flags of the root folder: Directory and Visible.
const quint32 RootFolderFlags = 5;
const quint32 DirectoryAttribute = 0x10;

QString userName()
{
    ICoreRegServer *regServer = ICoreRegServer::current();
    return regServer ? regServer->getUserName() : QString();
}

// Rows are written and looked up under this ID; it is 0 when there is no current registration
// server.
quint32 registrationID()
{
    ICoreRegServer *regServer = ICoreRegServer::current();
    return regServer ? regServer->getRegistrationID() : 0;
}

CPath spacesFolder()
{
    return sSettings()->getPath(SettingID::SpacesPath);
}

QString iconFile(int kind)
{
    const QString name = kind == DecorationSpacesFolder ? QStringLiteral("defaultSpacesFolder.ico")
                         : kind == DecorationMetaSpace ? QStringLiteral("folderMeta.ico")
                                                       : QStringLiteral("folder.ico");
    return sSettings()->expandVariables(QStringLiteral("@resource_data_path/vista/%1").arg(name));
}

void scheduleSpacePhaseTask()
{
    sSpaceManager()->getSpacePhaseTask()->scheduleAsap(0, false);
}

// A Space whose rows were not committed leaves the registry, its task set
// withdrawn, before the failed call returns: no task finds it afterwards.
class CForgetUncommittedSpace
{
public:
    CForgetUncommittedSpace() = default;
    CForgetUncommittedSpace(const CForgetUncommittedSpace &) = delete;
    CForgetUncommittedSpace &operator=(const CForgetUncommittedSpace &) = delete;
    // Acts on each way out between watch and committed, so a new early return in between needs no
    // clean-up of its own.
    ~CForgetUncommittedSpace()
    {
        if (m_SpaceID != 0)
            sSpaceManager()->forgetSpace(m_SpaceID);
    }
    void watch(quint32 spaceID) { m_SpaceID = spaceID; }
    void committed() { m_SpaceID = 0; }

private:
    quint32 m_SpaceID = 0;
};

// Puts a folder moved out of the way back where it was.
void moveBack(const CPath &moved, const CPath &original)
{
    // An empty path means that nothing was moved aside.
    if (moved.isEmpty())
        return;
    if (!CDir().rename(moved, original))
        ZQ_CRITICAL << "Failed to move the folder back" << moved.toString() << original.toString();
}

} // namespace

CCreateNewSpace::CCreateNewSpace()
{
    // Queued, so the receiver's slot runs later from its own event loop and not inside the call
    // that emits, which may still be busy with the Space.
    bool connect_result = connect(this, &CCreateNewSpace::doSpaceAdded, CSwitchBoard::instance(),
                                  &CSwitchBoard::doSpaceAdded, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
    connect_result = connect(this, &CCreateNewSpace::doShowMessage, CSwitchBoard::instance(),
                             &CSwitchBoard::doShowMessage, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
}

// Returns false so that a caller can set the text and leave in one statement.
bool CCreateNewSpace::fail(const QString &text)
{
    m_ErrorMessage = text;
    return false;
}

bool CCreateNewSpace::setDatabaseError()
{
    return fail(tr("A database error occurred when creating the Space."));
}

// excludeSpaceID is 0 for a Space that has no row yet. An existing Space passes its own ID, since
// its present root must not count as a clash with itself.
bool CCreateNewSpace::checkSpaceRoot(const CPath &root, quint32 excludeSpaceID)
{
    CPathValidator validator(root);
    if (validator.validateSpaceRoot(excludeSpaceID) && validator.checkSpaceRootLength())
        return true;
    ZQ_WARNING << "Refused Space folder" << root.toString() << validator.getErrorMessage();
    return fail(validator.getErrorMessage());
}

bool CCreateNewSpace::checkFolderName(const QString &name)
{
    if (CSettings::isValidFolderName(name))
        return true;
    ZQ_WARNING << "Refused Space folder name" << name;
    return fail(tr("Invalid Space name.", "SPACEFOLDER"));
}

bool CCreateNewSpace::encryptAccess(const CSpaceAccessData &data, QByteArray &url, QByteArray &key)
{
    CUserDataCrypter crypter(userName());
    // The results are checked for being empty as well, so a row cannot be written without a usable
    // URL and key.
    const bool ok = crypter.encrypt(data.m_SpaceURL.asString().toUtf8(), url)
        && crypter.encrypt(data.m_SpaceKey.toLatin1(), key) && !url.isEmpty() && !key.isEmpty();
    if (!ok)
        ZQ_ASSERT(ok);
    return ok;
}

// The row that new, joined and archived Spaces share; phase, options and the two folders are what
// tells them apart. It needs the caller's open transaction, and spaceID receives the ID of the new
// row.
bool CCreateNewSpace::insertSpaceRow(const CSpaceAccessData &data, quint32 phase, quint32 options,
                                     const CPath &root, const CPath &backupSpaceRoot, quint32 &spaceID)
{
    QByteArray url;
    QByteArray key;
    if (!encryptAccess(data, url, key))
        return false;
    // An empty element reads as a null text, which the column refuses.
    const QString originalName = data.m_OriginalName.isNull() ? QStringLiteral("") : data.m_OriginalName;
    CDBAPI api;
    if (!api.insertSpace(spaceID, registrationID(), phase, options, data.m_Mode, originalName, url,
                         data.m_GlobalSpaceID, root.toString(), backupSpaceRoot.toString(),
                         quint32(sSettings()->getInt(SettingID::PollInterval)), key, quint32(data.m_JoinMode),
                         quint32(data.m_VersionCount), data.m_GlobalServerID,
                         quint32(CServer::checkedLogPageSize(data.m_LogPageSize, "a new Space")),
                         data.m_CreationTime, quint32(data.m_SpaceServerFlags)))
        return setDatabaseError();
    return true;
}

// First come the checks that change nothing, then the URL is completed, then all rows are written
// in one transaction, and last the rest of the program is told. spaceID stays 0 unless the commit
// succeeds.
bool CCreateNewSpace::createNewSpace(const CSpaceAccessData &data, const CUserProfile &profile, bool isNew,
                                     bool fromExistingFolder, bool ownInvitationRegisteredDevices,
                                     bool ownInvitationFutureDevices, const CPath &backupSpaceRoot,
                                     bool moveFromBackupSpaceRoot, quint32 &spaceID)
{
    // Moving files back needs a folder to take them from.
    ZQ_ASSERT(!backupSpaceRoot.isEmpty() || !moveFromBackupSpaceRoot);
    spaceID = 0;
    quint32 known = 0;
    CDBAPI api;
    // Asks both the manager and the database, so a Space that has a row but is not found through
    // the manager is refused too.
    if (sSpaceManager()->findSpaceIDByGlobalID(QString::fromLatin1(data.m_GlobalSpaceID), known)
        || api.spaceExists(data.m_GlobalSpaceID, registrationID()))
        return fail(tr("Space already exists.", "SPACEFOLDER"));
    if (!CTransferUrl::isSupportedScheme(data.m_SpaceURL.getScheme()))
        return fail(tr("Your Korvalink version does not support the Space you wish to join. Please update to the "
                       "latest version.",
                       "SPACEFOLDER"));
    if (!checkFolderName(data.m_FolderName))
        return false;
    // Without a parent the Space goes below the Spaces folder, never into it.
    const CPath parent = data.m_ParentFolder.isEmpty() ? spacesFolder() : data.m_ParentFolder;
    const CPath root = parent.childPath(data.m_FolderName);
    // The name must add exactly one step below the parent: a result outside the parent, or the
    // parent itself, is refused although the name has passed its own check.
    if (!root.isSubPath(parent, Qt::CaseSensitive) || root == parent)
        return fail(tr("Invalid Space name.", "SPACEFOLDER"));
    if (!checkSpaceRoot(root, 0))
        return false;
    if (!createSpaceParentFolder())
        return false;

    // A copy, because the URL may be completed below while the caller's data stay as they were.
    CSpaceAccessData access = data;
    // Just for a new Space on a personal server. When joining, the URL is taken as the invitation
    // gives it.
    if (isNew && access.m_SpaceURL.getType() == CTransferUrl::eZQP) {
        QSharedPointer<CServer> server = sSpaceManager()->getServerByGlobalID(access.m_GlobalServerID);
        if (server) {
            const CTransferUrl serverURL = server->getServerURL();
            QUrl url = access.m_SpaceURL.getUrl();
            if (serverURL.getHost() != url.host()) {
                ZQ_WARNING << "Setting host of new ZQPS space" << access.m_FolderName << url.host()
                           << serverURL.getHost() << access.m_GlobalServerID << server->getServerName();
                url.setHost(serverURL.getHost());
            }
            if (serverURL.getPort() != url.port()) {
                ZQ_WARNING << "Setting port of new ZQPS space" << url.port() << serverURL.getPort();
                url.setPort(serverURL.getPort());
            }
            // A personal server may name the new Space without the account
            // that reaches it: the record's own.
            if (url.userName().isEmpty() && url.password().isEmpty()) {
                // Filled in when both parts are empty; a URL that brings even one of them keeps
                // its own account.
                url.setUserName(serverURL.getUserName());
                url.setPassword(serverURL.getPassword());
            }
            server->unlock();
            // The physical URL, read back under its logical scheme: the
            // Space stays on the personal-server protocol.
            url.setScheme(access.m_SpaceURL.getLogicalScheme());
            access.m_SpaceURL = CTransferUrl(url);
        }
    }

    // A new Space on an existing folder starts with the import of its files, any other new Space
    // is active at once, and a joined one starts at P_INIT_JOIN.
    const CSpace::Phase phase = isNew ? (fromExistingFolder ? CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS : CSpace::P_ACTIVE)
                                      : CSpace::P_INIT_JOIN;
    const quint32 options = moveFromBackupSpaceRoot ? CSpace::PF_MoveFilesFromBackupInFS : CSpace::PF_None;
    CSpaceHandle space;
    // The order of declaration matters. On a failed return the transaction, in the inner block,
    // ends first, then this object drops the Space from the registry, and the handle goes last.
    CForgetUncommittedSpace forget;
    {
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return setDatabaseError();
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(CClock::nowMSecsSinceEpoch(), Qt::UTC);
        quint32 newID = 0;
        if (!insertSpaceRow(access, quint32(phase), options, root, backupSpaceRoot, newID))
            return false;
        // Clears whatever the registry may hold under this ID, so that getSpace builds the Space
        // from the row just inserted.
        sSpaceManager()->forgetSpace(newID);
        forget.watch(newID);
        space = CSpaceHandle(sSpaceManager()->getSpace(newID, 3, __FILE__, __LINE__));
        if (!space) {
            ZQ_CRITICAL << "failed to lock space" << newID;
            return fail(tr("Internal Error"));
        }
        quint32 creator = 0;
        // The two users go into the same transaction as the Space, so no Space is committed
        // without them. The profile comes after them because it needs the ID of the local user.
        if (!userManager()->addCreatorUser(newID, now, access.m_CreatorUserName, access.m_CreatorRegServer, creator)) {
            ZQ_CRITICAL << "Failed to to create Space creator user" << newID;
            return fail(tr("Failed to create Space creator user.", "SPACEFOLDER"));
        }
        quint32 localUser = 0;
        if (!userManager()->addLocalUser(newID, now, quint32(access.m_SpaceRights), isNew, localUser)) {
            ZQ_CRITICAL << "Failed to to create local user" << newID;
            return fail(tr("Failed to create local user and device."));
        }
        if (!userManager()->setUserProfile(newID, localUser, profile))
            return fail(tr("Failed to set user profile."));
        // The local user exists already, hence addLocalUser is false. A joined Space skips this
        // step and gets no root folder here.
        if (isNew && !initializeSpace(fromExistingFolder, false, quint32(access.m_SpaceRights), space.space()))
            return false;
        if (!transaction.commit())
            return setDatabaseError();
        // From here on the Space must stay registered, whatever happens next.
        forget.committed();
        spaceID = newID;
    }

    // The registry loads the committed Space again, its root folder row
    // included.
    space = CSpaceHandle();
    reloadSpace(spaceID);
    // Sent after the reload, so a receiver that looks the Space up finds the committed state.
    emit doSpaceAdded(spaceID);
    if (ownInvitationRegisteredDevices || ownInvitationFutureDevices)
        sendOwnInvitation(spaceID, ownInvitationRegisteredDevices, ownInvitationFutureDevices);
    sSpaceManager()->performBackup();
    scheduleSpacePhaseTask();
    m_ErrorMessage.clear();
    return true;
}

// Turns an invitation into a call of createNewSpace with isNew false. Whatever occupies the target
// is moved aside first and put back if the Space cannot be made.
bool CCreateNewSpace::acceptInvitation(const CUserProfile &profile, CPath backupSpaceRoot,
                                       bool moveFromBackupSpaceRoot, const QSharedPointer<CInvitation> &invitation,
                                       const CSpaceEntryOptions &options)
{
    ZQ_ASSERT(!backupSpaceRoot.isEmpty() || !moveFromBackupSpaceRoot);
    if (!invitation)
        return fail(tr("Internal Error"));
    // Every field comes from another user; a Space type this version does
    // not know is reported by the join with its own text.
    const QString problem = invitation->fieldProblem(false);
    if (!problem.isEmpty()) {
        ZQ_WARNING << "Invitation refused:" << problem;
        return fail(tr("The invitation is not valid."));
    }
    // A root chosen by the user wins over the name in the invitation. In both cases the last part
    // of the path has to pass the name check.
    CPath target = options.spaceRoot;
    if (target.isEmpty()) {
        if (!checkFolderName(invitation->getSpaceName()))
            return false;
        target = spacesFolder().childPath(invitation->getSpaceName());
    } else if (!checkFolderName(target.getName())) {
        return false;
    }

    // A Space known already is left as it is, its folder included.
    quint32 known = 0;
    // Asked before the target is touched, so accepting the same invitation twice returns true and
    // moves no folder.
    if (sSpaceManager()->findSpaceIDByGlobalID(QString::fromLatin1(invitation->getGlobalSpaceID()), known)) {
        ZQ_WARNING << "Space already exists" << invitation->getSpaceName() << invitation->getGlobalSpaceID();
        return true;
    }

    if (!checkSpaceRoot(target, 0))
        return false;
    bool isFolder = false;
    CPath moved;
    // A target that belongs to another Space is refused and not moved, since moving it would pull
    // the folder away from under that Space. Other files or folders in the way are renamed.
    if (!CPathValidator::isTargetPathUsable(target, &isFolder)) {
        const int state = CPathValidator::getTargetPathState(target, 0);
        if (state == CPathValidator::OtherSpaceRoot || state == CPathValidator::ThisSpaceRoot)
            return fail(tr("A Space with this path already exists.", "SPACEFOLDER"));
        if (!CSpacePhaseUtils::moveAside(&isFolder, target, moved)) {
            return fail(isFolder ? tr("Unable to rename target folder.")
                                 : tr("Unable to rename file to make way for Space.", "SPACEFOLDER"));
        }
        // A backup folder named by the caller has priority; otherwise the folder moved aside
        // becomes the backup, and its new path is stored with the Space.
        if (backupSpaceRoot.isEmpty())
            backupSpaceRoot = moved;
    }

    CSpaceAccessData data;
    data.m_SpaceURL = CTransferUrl(invitation->getSpaceURL());
    data.m_GlobalSpaceID = invitation->getGlobalSpaceID();
    // Taken from the checked target and not from the invitation, so that createNewSpace, which
    // joins parent and name again, arrives at the same path.
    data.m_FolderName = target.getName();
    data.m_ParentFolder = target.getParent();
    data.m_OriginalName = invitation->getOriginalName();
    data.m_SpaceKey = invitation->SpaceKey;
    data.m_VersionCount = int(invitation->getVersionCount());
    data.m_GlobalServerID = invitation->getGlobalServerID();
    data.m_LogPageSize = int(invitation->getLogPageSize());
    data.m_SpaceRights = invitation->SpaceRights.toInt();
    data.m_CreationTime = invitation->getCreationTime();
    data.m_CreatorUserName = invitation->getCreatorUserName();
    data.m_CreatorRegServer = invitation->getCreatorRegServer();
    data.m_SpaceServerFlags = int(invitation->getServerFlags());
    data.m_JoinMode = options.joinMode;
    data.m_Mode = options.mode;
    quint32 spaceID = 0;
    if (createNewSpace(data, profile, false, false, false, false, backupSpaceRoot, moveFromBackupSpaceRoot, spaceID))
        return true;
    // The target is free again at this point, because joining creates no root folder before the
    // commit.
    moveBack(moved, target);
    return false;
}

// Writes the database rows alone: no folder is made or checked, no local user is added and no
// backup is requested. importLatestBackup calls this for many Spaces and can ask for one backup at
// the end.
bool CCreateNewSpace::createArchiveSpace(const CSpaceAccessData &data)
{
    if (!checkFolderName(data.m_FolderName))
        return false;
    const CPath parent = data.m_ParentFolder.isEmpty() ? spacesFolder() : data.m_ParentFolder;
    const CPath root = parent.childPath(data.m_FolderName);
    if (!root.isSubPath(parent, Qt::CaseSensitive) || root == parent)
        return fail(tr("Invalid Space name.", "SPACEFOLDER"));

    quint32 spaceID = 0;
    // Declared outside the block, so the transaction has ended before a Space that failed is
    // dropped from the registry.
    CForgetUncommittedSpace forget;
    {
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return setDatabaseError();
        CDBAPI api;
        // An earlier row of the same Space that is marked deleted has to go before the new one is
        // inserted.
        if (!api.deleteDeletedSpace(data.m_GlobalSpaceID, registrationID()))
            return setDatabaseError();
        if (!insertSpaceRow(data, CSpace::P_ARCHIVED, CSpace::PF_None, root, CPath(), spaceID))
            return false;
        sSpaceManager()->forgetSpace(spaceID);
        forget.watch(spaceID);
        // Loading it here proves that the row can be read back before it is committed.
        if (!sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__)) {
            ZQ_CRITICAL << "failed to load space" << spaceID;
            return fail(tr("Internal Error"));
        }
        quint32 creator = 0;
        if (!userManager()->addCreatorUser(spaceID, QDateTime::fromMSecsSinceEpoch(CClock::nowMSecsSinceEpoch(), Qt::UTC), data.m_CreatorUserName,
                                           data.m_CreatorRegServer, creator)) {
            ZQ_CRITICAL << "Failed to to create Space creator user" << spaceID;
            return fail(tr("Failed to create Space creator user.", "SPACEFOLDER"));
        }
        if (!transaction.commit())
            return setDatabaseError();
        forget.committed();
    }
    emit doSpaceAdded(spaceID);
    m_ErrorMessage.clear();
    return true;
}

// Gives an existing Space a new root, mode and join mode, and the phase from which its recovery
// starts. Root and phase change in one transaction, so a failure leaves the stored Space as it
// was.
bool CCreateNewSpace::restoreSpace(bool deleteSpaceFolder, const CPath &backupSpaceRoot,
                                   bool moveFromBackupSpaceRoot, const CSpaceEntryOptions &options)
{
    ZQ_ASSERT(!backupSpaceRoot.isEmpty() || !moveFromBackupSpaceRoot);
    CSpaceHandle space(sSpaceManager()->getSpace(options.spaceID, 3, __FILE__, __LINE__));
    if (!space)
        return fail(tr("Unable to enter Space.", "SPACEFOLDER"));
    const CSpace::Phase phase = space->getPhase();
    // Set in advance: the bare returns of false below leave this text for the caller, while fail
    // replaces it with a more exact one.
    m_ErrorMessage = phase == CSpace::P_ARCHIVED ? tr("An error occurred restoring Space.", "SPACEFOLDER")
                                                 : tr("An error occurred recovering Space.", "SPACEFOLDER");
    if (!CSettings::isValidFolderName(options.spaceRoot.getName())) {
        ZQ_WARNING << "Refused Space folder" << options.spaceRoot.toString();
        return false;
    }
    {
        CPathValidator validator(options.spaceRoot);
        if (!validator.validateSpaceRoot(options.spaceID) || !validator.checkSpaceRootLength()) {
            ZQ_WARNING << "Refused Space folder" << options.spaceRoot.toString() << validator.getErrorMessage();
            return fail(validator.getErrorMessage());
        }
    }

    bool started = false;
    {
        CDBTransactionGuard transaction;
        if (!transaction.begin() || !space->setBackupSpaceRoot(backupSpaceRoot))
            return false;
        // Read before setSpaceRoot, because the old folder is the one to be disconnected below.
        const CPath oldRoot = space->getSpaceRoot();
        if (!space->setSpaceRoot(options.spaceRoot) || !space->setMode(options.mode)
            || !space->setJoinMode(options.joinMode))
            return false;

        switch (phase) {
        // A join, recovery, leave or unpurge under way starts over from P_RECOVER_DELINFS. The
        // option to move files from the backup is cleared here whatever the caller asked for.
        case CSpace::P_INIT_JOIN:
        case CSpace::P_INIT_RECOVER:
        case CSpace::P_JOINING:
        case CSpace::P_RECOVERING:
        case CSpace::P_UNPURGE_SPACE_IN_FS:
        case CSpace::P_USER_LEAVING_ARC:
        case CSpace::P_USER_LEAVING_ARC_DELINFS:
        case CSpace::P_USER_LEAVING_DEL:
        case CSpace::P_USER_LEAVING_DEL_DELINFS:
        case CSpace::P_UNPURGING_SPACE_IN_FS:
        case CSpace::P_UNPURGING_SPACE_FROM_BACKUP:
            CSpacePhaseUtils::disconnectSpaceFolder(oldRoot);
            if (!space->setPhaseAndOptions(CSpace::P_RECOVER_DELINFS, CSpace::PF_MoveFilesFromBackupInFS, true))
                return false;
            break;
        case CSpace::P_ACTIVE:
        case CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS: {
            CSpacePhaseUtils::disconnectSpaceFolder(oldRoot);
            const CSpace::Phase next = deleteSpaceFolder ? CSpace::P_RECOVER_DELINFS : CSpace::P_RECOVER_BACKUPFS;
            // The option survives when the folder is kept and the files are to be moved:
            // deleteSpaceFolder false with moveFromBackupSpaceRoot true gives false, so
            // P_RECOVER_BACKUPFS runs with it. Deleting the folder clears it in either case.
            const bool clear = deleteSpaceFolder || !moveFromBackupSpaceRoot;
            if (!space->setPhaseAndOptions(next, CSpace::PF_MoveFilesFromBackupInFS, clear))
                return false;
            break;
        }
        case CSpace::P_ARCHIVED: {
            CSpacePhaseUtils::disconnectSpaceFolder(oldRoot);
            bool isFolder = false;
            // isFolder is filled in by the check and picks the error text if the rename fails.
            if (!CPathValidator::isTargetPathUsable(options.spaceRoot, &isFolder)) {
                if (deleteSpaceFolder) {
                    ZQ_ASSERT(!deleteSpaceFolder);
                    return false;
                }
                // The Space carries its new root by now, as setSpaceRoot was called above.
                if (!CSpacePhaseUtils::backupSpaceFolder(*space.data())) {
                    return fail(isFolder ? tr("Unable to rename target folder.")
                                         : tr("Unable to rename file to make way for Space.", "SPACEFOLDER"));
                }
            }
            if (!space->setPhaseAndOptions(CSpace::P_INIT_RECOVER, CSpace::PF_MoveFilesFromBackupInFS,
                                           !moveFromBackupSpaceRoot))
                return false;
            started = true;
            break;
        }
        // Other phases cannot be restored; leaving without a commit drops the root and modes set
        // above.
        default:
            return false;
        }
        if (!transaction.commit())
            return false;
    }
    // An archived Space has to be marked started and given its tasks again. This waits for the
    // commit, so that no task starts from a phase that could still roll back.
    if (started) {
        space->setStarted(true);
        space->updateTasks(false);
        scheduleSpacePhaseTask();
    }
    m_ErrorMessage.clear();
    return true;
}

// Makes the root folder and the single file row that stands for it. createNewSpace calls it inside
// its own transaction, with the Space held by its handle, so a later failure there undoes these
// rows too.
bool CCreateNewSpace::initializeSpace(bool fromExistingFolder, bool addLocalUser, quint32 rights,
                                      const QSharedPointer<CSpace> &space)
{
    if (!space)
        return fail(tr("Internal Error"));
    const quint32 spaceID = space->getSpaceID();
    if (addLocalUser) {
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return setDatabaseError();
        quint32 localUser = 0;
        if (!userManager()->addLocalUser(spaceID, QDateTime::fromMSecsSinceEpoch(CClock::nowMSecsSinceEpoch(), Qt::UTC), rights, false, localUser)) {
            ZQ_CRITICAL << "Failed to to create local user" << spaceID;
            return fail(tr("Failed to create local user and device."));
        }
        if (!transaction.commit())
            return setDatabaseError();
    }
    if (!createSpaceParentFolder())
        return false;
    // An existing folder keeps its path, as its content is what gets imported. Otherwise a free
    // name is looked for and the changed root is checked again.
    if (!fromExistingFolder) {
        // "-2", "-3"... may not carry the root past what every member can hold.
        const CPath unique = getUniqueSpaceRoot(*space);
        if (!checkSpaceRoot(unique, spaceID))
            return false;
        if (!space->setSpaceRoot(unique))
            return fail(tr("Failed to update Space root path in the database.", "SPACEFOLDER"));
    }
    // Read again, because the lines above may have replaced it.
    const CPath root = space->getSpaceRoot();
    if (!createSpaceFolder(root, fromExistingFolder, space->getMode()))
        return false;
    // The folder exists now, so a missing path or full disk noted earlier no longer describes it;
    // the volume is then looked at afresh.
    space->clearStatusFlags(CSpace::SF_SpacePathNotFound | CSpace::SF_NoDiskFreeSpace);
    space->refreshVolumeInfo();

    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return setDatabaseError();
    // The log position is emptied and the old file rows are deleted together, so the Space starts
    // with the root row inserted below and nothing else.
    if (!space->setLogPosition(QString(), true))
        return fail(tr("Unable to update database."));
    CDBAPI api;
    if (!api.deleteWhere(QStringLiteral("tbl_file"), QStringLiteral("SpaceID"), spaceID))
        return setDatabaseError();
    const QFileInfo info(root.toString());
    // createSpaceFolder goes on when mkpath fails, so this is where a missing root stops the
    // creation.
    if (!info.exists() || !info.isDir()) {
        ZQ_ASSERT(info.exists() && info.isDir());
        return false;
    }
    // Some file systems record no creation time; the last modification stands in for it then.
    QDateTime created = info.birthTime();
    if (!created.isValid())
        created = info.lastModified();
    quint32 rootID = 0;
    // The time is turned into UTC before it becomes a number, so the stored value does not depend
    // on the local time zone.
    if (!api.insertFile(spaceID, space->getLocalUser(), 0, quint32(-1), QStringLiteral(""), QStringLiteral("/"),
                        QByteArray(), 0, RootFolderFlags, DirectoryAttribute, quint32(info.permissions()), &rootID,
                        CDBGlobal::dateTimeToDouble(created.toUTC()), 0))
        return fail(tr("An internal error occured."));
    const CFSVolumeInfo volume(root);
    // Keeps the type of the file system the root lies on, as a number in text form.
    if (!api.setSpaceMeta(spaceID, QStringLiteral("com.korvalink.space-file-system"),
                          QString::number(int(volume.getFsType()))))
        return setDatabaseError();
    if (!transaction.commit())
        return setDatabaseError();
    return true;
}

// Replaces the registry's object with one built from the committed rows. It is marked started
// before updateTasks. The result is null when the manager cannot load the Space.
QSharedPointer<CSpace> CCreateNewSpace::reloadSpace(quint32 spaceID)
{
    QSharedPointer<CSpace> space = sSpaceManager()->reloadSpace(spaceID);
    if (space) {
        space->setStarted(true);
        space->updateTasks(false);
    }
    return space;
}

// Concerns the configured Spaces folder, even if the Space itself gets another parent. A folder
// that cannot be made is an error, while a missing decoration is just logged.
bool CCreateNewSpace::createSpaceParentFolder()
{
    const CPath folder = spacesFolder();
    if (!QFileInfo(folder.toString()).isDir() && !QDir().mkpath(folder.toString()))
        return fail(tr("An error occurred while creating the folder for Spaces: %1", "SPACEFOLDER")
                        .arg(folder.toString()));
    if (!decorateFolder(createFolderDecoration(), folder, DecorationSpacesFolder))
        ZQ_CRITICAL << "failed to decorate space parent" << folder.toString();
    return true;
}

bool CCreateNewSpace::createSpaceFolder(const CPath &folder, bool fromExistingFolder, int mode)
{
    // The order of the conditions keeps the rollback action to folders that this call made itself.
    // A folder that was there before, even an empty one, is not removed when the rows roll back.
    if (!fromExistingFolder && !QFileInfo(folder.toString()).isDir() && QDir().mkpath(folder.toString())) {
        // Made for a Space whose rows may still roll back: then it goes
        // again, as long as nothing was put into it.
        CDBConnection::addRollbackAction([folder]() {
            // The decoration goes first, since rmdir removes empty folders alone and what the
            // decoration left inside would keep it from working. Files put there meanwhile make
            // rmdir fail, and so they survive.
            CSpacePhaseUtils::resetFolderDecoration(folder);
            if (!QDir().rmdir(folder.toString()))
                ZQ_WARNING << "Folder of a Space not made is kept" << folder.toString();
        });
    }
    if (!setFolderDecoration(folder, mode != CSpace::M_Normal ? DecorationMetaSpace : DecorationSpace,
                             fromExistingFolder))
        return fail(tr("An internal error occured."));
    return true;
}

// Returns true in any case: a shortcut or an icon that could not be made is logged and does not
// stop the Space from being created.
bool CCreateNewSpace::setFolderDecoration(const CPath &folder, int kind, bool createShortcut)
{
    const CPath spaces = spacesFolder();
    // A folder outside the Spaces folder gets an entry of its own there: a folder of the same name
    // with "target.lnk" inside that leads to it. Below the Spaces folder it is visible already.
    if (createShortcut && !folder.isSubPath(spaces, Qt::CaseInsensitive)) {
        const CPath linkPlace = spaces.childPath(folder.getName());
        const QFileInfo place(linkPlace.toString());
        // isSymLink is asked as well because exists() follows a link and is false for one whose
        // target is gone. A place that is taken is left alone.
        if (!place.exists() && !place.isSymLink() && QDir().mkpath(linkPlace.toString())) {
            CShellLinkWindows link;
            link.m_Target = folder;
            link.m_IconLocation = CPath(iconFile(DecorationSpace));
            if (!link.createShortCut(linkPlace.childPath(QStringLiteral("target.lnk")), true))
                ZQ_CRITICAL << "failed to create the shortcut of" << folder.toString();
        }
    }
    if (!decorateFolder(createFolderDecoration(), folder, kind))
        ZQ_CRITICAL << "failed to decorate space" << folder.toString();
    return true;
}

// Tries the name itself, then "name-2", "name-3" and so on, until the path is not a folder with
// content. An existing empty folder is therefore used as it is.
CPath CCreateNewSpace::getUniqueSpaceRoot(const CSpace &space)
{
    const CPath parent = space.getSpaceRoot().getParent();
    const QString name = space.getName();
    CPath candidate = parent.childPath(name);
    for (int counter = 2; isNonEmptyFolder(candidate); ++counter)
        candidate = parent.childPath(fittingFolderName(parent, name, QStringLiteral("-%1").arg(counter)));
    return candidate;
}

// Shortens the name and keeps the suffix whole, since the suffix is what tells the candidates
// apart.
QString CCreateNewSpace::fittingFolderName(const CPath &parent, const QString &name, const QString &suffix)
{
    const QString whole = name + suffix;
    // What the parent's path and its separator leave for the name.
    const int parentPart = parent.childPath(QStringLiteral("x")).toString().length() - 1;
    const int room = CSpacePathBudget::MaxSpaceRootLength - parentPart - suffix.length();
    // With no room for even one character the full name is returned; checkSpaceRoot in
    // initializeSpace then judges the path.
    if (!CSpacePathBudget::isRootTooLong(parent.childPath(whole)) || room < 1)
        return whole;
    QString stem = name.left(room);
    // The cut may fall inside a surrogate pair, and half a character must not end up in a folder
    // name.
    if (stem.at(stem.size() - 1).isHighSurrogate())
        stem.chop(1);
    // A folder name may not end in a dot or a blank.
    while (!stem.isEmpty() && (stem.endsWith(QLatin1Char('.')) || stem.at(stem.size() - 1).isSpace()))
        stem.chop(1);
    // If nothing but dots and blanks was left, the full name is returned rather than a bare
    // suffix.
    return stem.isEmpty() ? whole : stem + suffix;
}

bool CCreateNewSpace::isNonEmptyFolder(const CPath &folder)
{
    const QFileInfo info(folder.toString());
    if (!info.isDir())
        return false;
    // Without NoDotAndDotDot the entries "." and ".." would make an empty folder look used.
    return !QDir(folder.toString())
                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                .isEmpty();
}
