/*
 * Decides which actions are allowed for a file, a tree item, a set of versions or a space. The
 * constructors fetch the file and its space and, for versions, gather what they have in common or
 * contain; the predicates combine this with the state of the space. The file is read once at
 * construction, but the space state on each call, so a validator should be made anew for each
 * decision. When the space is not found, predicates that need it give false, except isSpaceNotGone
 * and isSpaceNotDeleted, which give true.
 */
#include "gui/CActionValidator.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include "ZQ2DataModules/CFileMimeData.h"
#include "ZQ2DataModules/CFileModelItemBase.h"
#include "ZQ2DataModules/CGuiItemCache.h"
#include "app/GuiGlobal.h"
#include "core/CGlobal.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceIterator.h"
#include "core/CSpaceManager.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "db/CDBVersion.h"
#include "db/CDBVersionFlag.h"
#include "gui/CMainFormBase.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "threading/logging/CLogStream.h"

namespace {

constexpr quint32 PathNotFound = 0x1;
// Masked out where being offline is no error: status 0x20 becomes 0, while 0x21 still leaves 0x1.
constexpr quint32 Offline = 0x20;
constexpr int ServerDiskLimit = 0x8;
constexpr int ServerOutOfSpace = 0x10;
constexpr quint32 InviteRight = 0x2;
constexpr int InvitationView = 8;

// An ID of 0 or a missing space manager gives a null pointer, which spaceState reports as not
// found.
QSharedPointer<CSpace> spaceOf(quint32 spaceID)
{
    return spaceID != 0 && hasSpaceManager() ? sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__)
                                             : QSharedPointer<CSpace>();
}

// Local files: the URLs a drop or paste can import.
bool hasLocalFileUrl(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls)
        if (url.isLocalFile() && url.host().isEmpty())
            return true;
    return false;
}

} // namespace

CActionValidator::CActionValidator(quint32 fileID)
{
    if (fileID == 0)
        return;
    m_File = sGuiItemCache()->getFile(fileID);
    m_Space = spaceOf(m_File.getSpaceID());
}

CActionValidator::CActionValidator(CFileModelItemBase *item)
    : m_Item(item)
{
    if (!item)
        return;
    // The space comes from the item, not from the file, so an item without a file (ID 0) still has
    // one.
    m_Space = spaceOf(item->spaceID());
    if (item->fileID() != 0)
        m_File = sGuiItemCache()->getFile(item->fileID());
}

CActionValidator::CActionValidator(quint32 fileID, const QList<quint32> &versionIDs)
    : CActionValidator(fileID)
{
    if (versionIDs.isEmpty())
        return;
    const CDBFile file = sGuiItemCache()->getFile(fileID);
    if (!file.isValid()) {
        ZQ_ASSERT(file.isValid());
        return;
    }
    CDBAPI api;
    for (quint32 versionID : versionIDs) {
        const CDBVersion version = sGuiItemCache()->getVersion(versionID);
        if (!version.isValid()) {
            ZQ_ASSERT(version.isValid());
            return;
        }
        const quint32 flags = version.getFlags();
        if (flags & CDBVersionFlag::Deleted)
            m_HasDeletedVersions = true;
        else
            m_HasUndeletedVersions = true;
        // Asks the database only until the first published version is found.
        if (!m_HasPublishedVersions) {
            CDBQuery published = api.getPublishedVersionByVersion(versionID);
            m_HasPublishedVersions = published.isActive() && published.next();
        }
        if (!(flags & (CDBVersionFlag::Deleted | CDBVersionFlag::Archived)))
            m_HasDownloadableVersions = true;
        if (flags & CDBVersionFlag::Conflicted)
            m_HasConflictedVersions = true;
        // The current version and the one in the file system may differ. With 7 selected, 8
        // current and 7 in the file system, m_HasCurrentVersion is true but m_IsCurrentVersion
        // below is false.
        if (versionID == file.getCurrentVersionID() || versionID == file.getCurrentVersionIDInFS())
            m_HasCurrentVersion = true;
    }
    m_IsSingleVersion = versionIDs.size() == 1;
    m_IsCurrentVersion = m_IsSingleVersion && versionIDs.first() == file.getCurrentVersionID();
}

// Sets neither file nor item, so predicates that need one of them give false.
CActionValidator CActionValidator::forSpace(const QSharedPointer<CSpace> &space)
{
    CActionValidator validator;
    validator.m_Space = space;
    return validator;
}

CActionValidator::SpaceState CActionValidator::spaceState() const
{
    SpaceState state;
    if (!m_Space)
        return state;
    // Asks the manager again by ID, since m_Space may point to a space it no longer hands out. The
    // argument 1 takes the lock that unlock() below gives back, so a return added in between must
    // unlock too.
    QSharedPointer<CSpace> held = sSpaceManager()->getSpace(m_Space->getSpaceID(), 1, __FILE__, __LINE__);
    if (!held)
        return state;
    state.found = true;
    state.phase = held->getPhase();
    state.mode = held->getMode();
    state.transferEnabled = held->isTransferEnabled();
    held->unlock();
    // Read after the lock is released; held still keeps the object alive.
    state.status = held->getStatusFlags();
    state.serverStatus = held->getServerStatus();
    state.rights = held->getLocalUserRights();
    return state;
}

bool CActionValidator::isActivePhase(int phase)
{
    return phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS;
}

bool CActionValidator::serverUsable(int serverStatus)
{
    // Either of the two storage bits is enough: 0x10 gives true, 0x4 gives false.
    return serverStatus == 0 || (serverStatus & (ServerDiskLimit | ServerOutOfSpace));
}

bool CActionValidator::hasRight(quint32 right) const
{
    const SpaceState state = spaceState();
    return state.found && (state.rights & right);
}

// ---- basic predicates ------------------------------------------------------------------------

bool CActionValidator::isSpaceActive() const
{
    return isActivePhase(spaceState().phase);
}

bool CActionValidator::isSpaceNotGone() const
{
    const SpaceState state = spaceState();
    return !state.found || !GONE_PHASE(state.phase);
}

bool CActionValidator::isSpaceNotDeleted() const
{
    const SpaceState state = spaceState();
    if (!state.found)
        return true;
    // Only these five phases count as deleted; a phase added to CSpace counts as not deleted until
    // it is named here.
    switch (state.phase) {
    case CSpace::P_USER_LEFT_DELETE:
    case CSpace::P_USER_LEFT_DELETE_DELINFS:
    case CSpace::P_KICKED_DELETE_DELINFS:
    case CSpace::P_SERVER_DELETED:
    case CSpace::P_SERVER_DELETED_DELINFS:
        return false;
    default:
        return true;
    }
}

bool CActionValidator::isServerStatusClear() const
{
    const SpaceState state = spaceState();
    return state.found && state.serverStatus == 0;
}

bool CActionValidator::isServerUsable() const
{
    const SpaceState state = spaceState();
    return state.found && serverUsable(state.serverStatus);
}

bool CActionValidator::hasNoSpaceErrors() const
{
    const SpaceState state = spaceState();
    return state.found && (state.status & ~Offline) == 0;
}

bool CActionValidator::isSpacePathNotFound() const
{
    const SpaceState state = spaceState();
    return state.found && (state.status & PathNotFound);
}

bool CActionValidator::isSpaceStatusClear() const
{
    // Stricter than hasNoSpaceErrors: a space that is merely offline (0x20) passes there and fails
    // here.
    const SpaceState state = spaceState();
    return state.found && state.status == 0;
}

bool CActionValidator::hasFileChangeRight() const
{
    return hasRight(CRightMap::eFileChange);
}

bool CActionValidator::hasDeleteFinallyRight() const
{
    return hasRight(CRightMap::eFileDeleteFinally);
}

bool CActionValidator::hasPublishRight() const
{
    return hasRight(CRightMap::eFilePublishVersion);
}

bool CActionValidator::isSyncOn() const
{
    const SpaceState state = spaceState();
    // The program-wide setting and the space's own switch must both be on.
    return state.found && sSettings()->getBool(SettingID::Online) && state.transferEnabled;
}

bool CActionValidator::isFolderOrFile() const
{
    return m_Item
        && (m_Item->getType() == CFileModelItemBase::FOLDER_ITEM || m_Item->getType() == CFileModelItemBase::FILE_ITEM);
}

bool CActionValidator::isFile() const
{
    return m_Item && m_Item->getType() == CFileModelItemBase::FILE_ITEM;
}

bool CActionValidator::isInTrash() const
{
    return m_Item && m_Item->isTrashed();
}

bool CActionValidator::isFileNameValid() const
{
    return m_File.isValid() && !(m_File.getFlags() & CDBFileFlag::InvalidPathName);
}

bool CActionValidator::isFileInFileSystem() const
{
    return m_File.isValid() && m_File.getCurrentVersionIDInFS() != 0;
}

bool CActionValidator::isContentAvailable() const
{
    // Tested before the folder case, so a virtual folder is not available either.
    if (!m_File.isValid() || (m_File.getFlags() & CDBFileFlag::Virtual))
        return false;
    if (m_File.isDirectory())
        return true;
    // For a file the flags of its current version decide; a failed lookup counts as not available.
    bool ok = false;
    const CDBVersion current = CDBVersion::getCurrentOfFile(m_File.getID(), &ok);
    return ok && current.isValid() && (current.getFlags() & CDBVersionFlag::Archived);
}

bool CActionValidator::isInFileSystemOrAvailable() const
{
    return isFileInFileSystem() || isContentAvailable();
}

// ---- composite predicates --------------------------------------------------------------------

bool CActionValidator::canCopy() const
{
    // One snapshot serves all the tests below, so they judge the same moment and the space is
    // locked once.
    const SpaceState state = spaceState();
    return state.found && isActivePhase(state.phase) && (state.status & ~Offline) == 0
        && serverUsable(state.serverStatus) && isFolderOrFile() && !isInTrash();
}

bool CActionValidator::canCreateFolder() const
{
    const SpaceState state = spaceState();
    // The server status must be exactly 0 here: a server at its storage limit still allows canCopy
    // but not a new folder.
    return state.found && isActivePhase(state.phase) && (state.status & ~Offline) == 0 && state.serverStatus == 0
        && (state.rights & CRightMap::eFileChange) && isFileNameValid() && !isInTrash();
}

bool CActionValidator::canInsertFiles(bool checkClipboard, bool acceptStorageLimits) const
{
    const SpaceState state = spaceState();
    if (!state.found || !isActivePhase(state.phase) || (state.status & ~Offline) != 0)
        return false;
    // With a server status of 0x8 the insertion goes on only if the caller accepts storage limits.
    if (acceptStorageLimits ? !serverUsable(state.serverStatus) : state.serverStatus != 0)
        return false;
    if (!(state.rights & CRightMap::eFileChange) || !isFileNameValid())
        return false;
    return !checkClipboard || clipboardHasFiles();
}

bool CActionValidator::canRestoreMissing() const
{
    const SpaceState state = spaceState();
    // Of the status flags only PathNotFound rules out a restore at this point; the others matter
    // just for the last way below.
    if (!state.found || !isActivePhase(state.phase) || state.mode == CSpace::M_PureMeta
        || state.mode == CSpace::M_PureMetaOfflineAvailable || (state.status & PathNotFound))
        return false;
    if (!isFileNameValid() || isInTrash() || (m_File.getFlags() & CDBFileFlag::Virtual))
        return false;
    // A space or folder item is accepted without looking at what is missing inside it.
    if (m_Item
        && (m_Item->getType() == CFileModelItemBase::SPACE_ITEM || m_Item->getType() == CFileModelItemBase::FOLDER_ITEM))
        return true;
    // A file that is present in the file system is not missing.
    if (isFileInFileSystem())
        return false;
    // Archived content needs neither sync nor server, so this comes before the stricter test
    // below.
    if (isContentAvailable())
        return true;
    // The last way needs the server, hence a status without any flag, Offline included, as well as
    // sync switched on.
    return state.status == 0 && isSyncOn() && serverUsable(state.serverStatus) && isFile();
}

bool CActionValidator::canInviteMembers() const
{
    const SpaceState state = spaceState();
    return state.found && isActivePhase(state.phase) && isSyncOn() && serverUsable(state.serverStatus)
        && (state.rights & InviteRight);
}

bool CActionValidator::canInviteInAnySpace() const
{
    // Answers only for a validator without a space; for a given space canInviteMembers is the
    // test.
    if (m_Space)
        return false;
    CSpaceIterator spaces = sSpaceManager()->getSpaceIterator();
    QSharedPointer<CSpace> space;
    while (spaces.next(space, 0, __FILE__, __LINE__))
        if (forSpace(space).canInviteMembers())
            return true;
    return false;
}

// ---- static predicates -----------------------------------------------------------------------

bool CActionValidator::clipboardHasFiles()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (!data)
        return false;
    // The format alone is not enough, the object must be this program's own CFileMimeData. If it
    // is not, the answer is false and its URLs are not tried.
    if (data->hasFormat(CFileMimeData::FileDataFormat))
        return qobject_cast<const CFileMimeData *>(data) != nullptr;
    return data->hasFormat(CFileMimeData::UriListFormat) && data->hasUrls() && hasLocalFileUrl(data->urls());
}

bool CActionValidator::isRegularView()
{
    const QList<int> stack = sMainFormBase()->viewStack();
    // The last entry of the stack decides, and an empty stack counts as regular. The invitation
    // view (8) lies outside -1 to 2, so the two view tests are never both true.
    return stack.isEmpty() || (stack.last() >= -1 && stack.last() <= 2);
}

bool CActionValidator::isInvitationView()
{
    const QList<int> stack = sMainFormBase()->viewStack();
    return !stack.isEmpty() && stack.last() == InvitationView;
}
