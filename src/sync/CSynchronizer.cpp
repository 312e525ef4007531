/*
 * Takes one event at a time and decides whether it may change the Space before handing it to the
 * handler for its type. process() works on the member copy m_Event, which the checks and handlers
 * share, and copies it back to the caller after dispatch. Events from other members pass through
 * tests of their names, their creator's rights and the devices they mention first, so the handlers
 * can build paths and rows from them. Member events go to the user manager, purge events to the
 * base class.
 */
#include "sync/CSynchronizer.h"

#include "core/CGlobal.h"
#include "core/CNotificationCenter.h"
#include "core/CNotificationEvent.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceTask.h"
#include "core/CSpaceUser.h"
#include "core/CUserManager.h"
#include "core/ICoreRegServer.h"
#include "events/EventGlobalIDs.h"
#include "misc/CGlobalIDGenerator.h"
#include "sync/FSDBExit.h"
#include "threading/logging/CLogStream.h"

namespace {

// Accepts only text that stays a single path component: a separator of either kind or a dot name
// could lead out of the intended folder, and a NUL could cut the name short in system calls.
// "a.txt" and "..a" pass; "..", "a/b" and "a\b" do not.
bool isPlainComponent(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// The device attributes of a file event; each must name a device of a member.
const CEvent::AttributeKey DeviceKeys[] = {
    CEvent::AK_FileCreatorID,  CEvent::AK_VersionCreatorID,   CEvent::AK_FileTrasherID,
    CEvent::AK_VersionDeleterID, CEvent::AK_VersionPublisherID, CEvent::AK_CommenterID,
};

// The folder texts and names a peer's event carries.
const CEvent::AttributeKey FolderKeys[] = { CEvent::AK_FilePath, CEvent::AK_FileNewPath };
const CEvent::AttributeKey NameKeys[] = { CEvent::AK_FileName, CEvent::AK_FileNewName };

// The test relies on the numeric order of the enum: a type added between either pair of bounds
// counts as a file event, and so gets the continue and creator checks in process().
bool isFileEventType(quint32 type)
{
    return (type >= CEvent::ET_NewFileVersion && type <= CEvent::ET_SetFileData)
        || (type >= CEvent::ET_CreateDirectory && type <= CEvent::ET_SetCommentData);
}

} // namespace

CSynchronizer::CSynchronizer(CSpace *space, CSpaceTask *task)
    : CFSDBOperations(space, task)
{
}

CSynchronizer::~CSynchronizer()
{
    m_EventGroupGlobalID.clear();
}

// ---- frame ---------------------------------------------------------------------

bool CSynchronizer::process(CEvent &event)
{
    m_Status = Success;
    // From here on only the copy is changed; the caller's event stays as it was until one of the
    // assignments below.
    m_Event = event;
    // Rows, packages and downloads know each id in its canonical form only.
    canonicaliseGlobalIDs(m_Event);
    m_EventGroupGlobalID.clear();
    FSDB_REQUIRE_SPACE();
    ZQ_TRACE << "processing:" << m_Event.toString();

    const quint32 type = m_Event.getEventType();
    if (!CEvent::isGlobalEventType(type) && !CEvent::isLocalEventType(type)) {
        ZQ_ASSERT(false);
        FSDB_EXIT(Error);
    }
    // Local types act on this device only at the request of the GUI or the program itself, so one
    // arriving by another route, such as a peer's log, is skipped instead of run.
    if (CEvent::isLocalEventType(type) && !isLocalTypeAllowed()) {
        ZQ_CRITICAL << "local event type from an unexpected origin, skipped:" << m_Event.toString();
        FSDB_EXIT(Skip);
    }
    if (type == CEvent::ET_SetVersionData || type >= CEvent::ET_FS_FileCreated) {
        ZQ_ASSERT(false);
        FSDB_EXIT(Error);
    }
    // Only file events stop here when the Space or task may not go on; member events are still
    // handled.
    if (isFileEventType(type) && !canContinue())
        FSDB_EXIT(Abort);
    if (CEvent::isGlobalEventType(type) && hasUnstorableNames()) {
        // A skipped event is handed back too, so the caller sees its ids in canonical form; the
        // exits above leave the caller's event untouched.
        event = m_Event;
        FSDB_EXIT(Skip);
    }
    if (isFileEventType(type) && !isCreatorAllowed()) {
        event = m_Event;
        FSDB_EXIT(Skip);
    }
    const bool result = dispatch();
    event = m_Event;
    return result;
}

bool CSynchronizer::dispatch()
{
    switch (m_Event.getEventType()) {
    case CEvent::ET_JoinSpace:
    case CEvent::ET_LeaveSpace:
    case CEvent::ET_KickUser:
    case CEvent::ET_InviteUser:
    case CEvent::ET_SetUserData:
        return processMemberEvent();
    case CEvent::ET_NewFileVersion:
    case CEvent::ET_CreateFileVersion:
        return processCreateFileVersion();
    case CEvent::ET_MoveFile:
        return processMoveFile();
    case CEvent::ET_DeleteFileVersion:
        return processDeleteFileVersion();
    case CEvent::ET_SetCurrentFileVersion:
        return processSetCurrentFileVersion();
    case CEvent::ET_SetFileData:
        return processSetFileData();
    case CEvent::ET_CreateDirectory:
        return processCreateDirectory();
    case CEvent::ET_MoveDirectory:
        return processMoveDirectory();
    case CEvent::ET_DeleteDirectory:
        return processDeleteDirectory();
    case CEvent::ET_SetPublishData:
        return processSetPublishData();
    case CEvent::ET_SetCommentData:
        return processSetCommentData();
    case CEvent::ET_PurgeFile:
    case CEvent::ET_PurgeDirectory:
    case CEvent::ET_UnPurgeFileVersion:
    case CEvent::ET_UnPurgeDirectory:
    case CEvent::ET_UnPurgeSpace:
    case CEvent::ET_UnPurgeSpaceFromBackup:
        // The qualified call is needed: a plain process() would enter this class's own method
        // again and recurse without end.
        return CFSDBOperations::process(m_Event);
    case CEvent::ET_ImportFileVersion:
        return processImportFileVersion();
    case CEvent::ET_ExportFileVersion:
        return processExportFileVersion();
    default:
        ZQ_ASSERT(false);
        FSDB_EXIT(Error);
    }
}

bool CSynchronizer::processMemberEvent()
{
    CUserManager *users = sUserManager();
    const quint32 spaceID = m_Space->getSpaceID();
    bool handled = false;
    switch (m_Event.getEventType()) {
    case CEvent::ET_JoinSpace:
        handled = users->handleJoinSpace(spaceID, m_Event);
        break;
    case CEvent::ET_LeaveSpace:
        handled = users->handleLeaveSpace(spaceID, m_Event);
        break;
    case CEvent::ET_KickUser:
        handled = users->handleKickUser(spaceID, m_Event);
        break;
    case CEvent::ET_InviteUser:
        handled = users->handleInviteUser(spaceID, m_Event);
        break;
    // dispatch() sends five types here, so what remains for this branch is ET_SetUserData.
    default:
        handled = users->handleSetUserData(spaceID, m_Event);
        break;
    }
    FSDB_EXIT(handled ? Success : Error);
}

// With a task, the task alone decides. Without one, the Space must exist, the user must not be
// disabled, and the Space must be started and in a phase that uses the server; the null test has
// to come before the phase is read.
bool CSynchronizer::canContinue()
{
    if (m_Task)
        return m_Task->canContinue(false, true);
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        return false;
    }
    const ICoreRegServer *regServer = ICoreRegServer::current();
    if (regServer && regServer->isUserDisabled())
        return false;
    return m_Space->isStarted() && SERVER_USAGE_PHASE(m_Space->getPhase());
}

// canContinue() does not look at m_Space when a task is set, so the Space is required separately
// after it. True means the handler may use m_Space.
bool CSynchronizer::enterHandler()
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    return true;
}

// Made on first use and cleared at the start of process(), so everything one event gives rise to
// shares one group id, and the next event gets a new one.
QByteArray CSynchronizer::getEventGroupGlobalID()
{
    if (m_EventGroupGlobalID.isEmpty())
        m_EventGroupGlobalID = CGlobalIDGenerator::instance()->createGlobalID();
    return m_EventGroupGlobalID;
}

bool CSynchronizer::isLocalTypeAllowed() const
{
    const uint origin = m_Event.getUInt(CEvent::AK_EventOrigin);
    return origin == CEvent::EO_Gui || origin == CEvent::EO_Internal;
}

bool CSynchronizer::isActive() const
{
    return m_Space && ACTIVE_PHASE(m_Space->getPhase());
}

void CSynchronizer::notify(int type, const QString &fileName, const QString &userName)
{
    if (!isActive())
        return;
    CNotificationEvent notification(static_cast<CNotificationEvent::NotificationEventType>(type));
    notification.setSpaceName(m_Space->getName());
    notification.setFilePath(fileName);
    notification.setUserName(userName);
    sNotificationCenter()->addEvent(notification);
}

// True also when there is nothing to send: events that did not come from the GUI or API, and local
// types, are not queued, which keeps an event read from the log from being sent out again.
bool CSynchronizer::queueEventOut(quint32 fileID, quint32 versionID, const QString &oldPath, const QString &oldName)
{
    if (!m_Event.header.isFromGuiOrApi() || !CEvent::isGlobalEventType(m_Event.getEventType()))
        return true;
    return sSpaceManager()->insertEventOut(m_Event, *m_Space, m_Event.getUInt(CEvent::AK_HistoryID), fileID,
                                           versionID, oldPath, oldName);
}

// ---- names and creators from other members ----------------------------------------

bool CSynchronizer::isStorableName(const QString &name)
{
    return isPlainComponent(name);
}

// A folder text starts and ends with a slash, and "/" alone is the root. For "/a/b/" the outer
// slashes are cut off, leaving "a/b", and both "a" and "b" are tested. "//" and "/a//b/" fail
// because they yield an empty segment.
bool CSynchronizer::isStorableFolderText(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')) || !path.endsWith(QLatin1Char('/')))
        return false;
    if (path.size() == 1)
        return true;
    const QStringList segments = path.mid(1, path.size() - 2).split(QLatin1Char('/'));
    for (const QString &segment : segments) {
        if (!isPlainComponent(segment))
            return false;
    }
    return true;
}

bool CSynchronizer::hasUnstorableNames()
{
    // An empty new place keeps the old one.
    for (CEvent::AttributeKey key : FolderKeys) {
        const QString text = m_Event.getString(key);
        if (key == CEvent::AK_FileNewPath && text.isEmpty())
            continue;
        // isValid() tells a missing attribute from an empty one: an event without AK_FilePath
        // passes, while one carrying it as empty text is refused.
        if (m_Event.value(key).isValid() && !isStorableFolderText(text)) {
            ZQ_WARNING << "event with a folder text that cannot be stored skipped:" << m_Event.toString();
            return true;
        }
    }
    for (CEvent::AttributeKey key : NameKeys) {
        const QString text = m_Event.getString(key);
        if (key == CEvent::AK_FileNewName && text.isEmpty())
            continue;
        if (m_Event.value(key).isValid() && !isStorableName(text)) {
            ZQ_WARNING << "event with a name that cannot be stored skipped:" << m_Event.toString();
            return true;
        }
    }
    return false;
}

// The bits are alternatives, not a sum: isCreatorAllowed() is satisfied by one of them.
// Withdrawing a publication can thus be done with the publish right or the final delete right, but
// publishing needs the former.
quint32 CSynchronizer::requiredRights(const CEvent &event)
{
    switch (event.getEventType()) {
    case CEvent::ET_DeleteFileVersion:
        return CRightMap::eFileDeleteFinally | CRightMap::eFileChange;
    case CEvent::ET_DeleteDirectory:
        return CRightMap::eFileDeleteFinally;
    case CEvent::ET_SetPublishData:
        if (event.getBool(CEvent::AK_VersionUnPublished))
            return CRightMap::eFilePublishVersion | CRightMap::eFileDeleteFinally;
        return CRightMap::eFilePublishVersion;
    default:
        return CRightMap::eFileChange;
    }
}

// An empty id names nobody and passes. The creator's own device passes without a lookup, which
// matters when isCreatorAllowed() found the creator by name because the device is not known yet.
bool CSynchronizer::isDeviceOfKnownMember(const QByteArray &deviceGlobalID) const
{
    if (deviceGlobalID.isEmpty() || deviceGlobalID == m_Event.header.getUserGlobalID())
        return true;
    quint32 userID = 0;
    quint32 deviceID = 0;
    return m_Space->findDeviceMember(QString::fromLatin1(deviceGlobalID), userID, deviceID);
}

// Only log events of others are judged; local events and this user's own log events pass at once.
// The refusal text doubles as the verdict: while it is empty, the event is allowed.
bool CSynchronizer::isCreatorAllowed()
{
    if (!m_Event.header.isFromLog() || m_Event.header.isOwnLogEvent(m_Space->getSpaceID()))
        return true;
    const QString creatorName = m_Event.header.getUserName();
    quint32 userID = 0;
    quint32 deviceID = 0;
    CSpaceUser *user = nullptr;
    // The device decides whenever it is known; the registered name is tried only when the device
    // is not found. A user still null after this is refused as no member.
    if (m_Space->findDeviceMember(QString::fromLatin1(m_Event.header.getUserGlobalID()), userID, deviceID))
        user = m_Space->getUser(userID);
    else if (!creatorName.isEmpty())
        user = m_Space->getUserByRegName(creatorName);

    QString refusal;
    if (!user) {
        refusal = QStringLiteral("is no member");
    } else {
        switch (user->getUserStatus()) {
        case CSpaceUser::U_INACTIVE:
        case CSpaceUser::U_KICKED:
        case CSpaceUser::U_NOT_IN_SPACE:
            refusal = QStringLiteral("is no longer a member");
            break;
        default:
            // A single common bit is enough: for ET_DeleteFileVersion a member holding only
            // eFileChange passes, while one holding neither that nor eFileDeleteFinally is
            // refused.
            if ((user->getUserRights() & requiredRights(m_Event)) == 0)
                refusal = QStringLiteral("lacks the right");
            break;
        }
    }
    if (refusal.isEmpty()) {
        // An entitled creator may still not attribute work to strangers, so every device the event
        // names must belong to a member; the first that does not ends the search.
        for (CEvent::AttributeKey key : DeviceKeys) {
            if (!isDeviceOfKnownMember(m_Event.getByteArray(key))) {
                refusal = QStringLiteral("names a device of no member");
                break;
            }
        }
    }
    if (refusal.isEmpty())
        return true;
    ZQ_WARNING << QStringLiteral("event skipped, its creator %1 %2:").arg(creatorName, refusal) << m_Event.toString();
    return false;
}

// 0 stands for "no device named", so an absent id is not looked up under the creator's name.
quint32 CSynchronizer::deviceIDOf(const QByteArray &deviceGlobalID)
{
    if (deviceGlobalID.isEmpty())
        return 0;
    return m_Space->getDeviceIDByDeviceGlobalID(QString::fromLatin1(deviceGlobalID), m_Event.header.getUserName());
}

quint32 CSynchronizer::deviceIDOrCreator(const QByteArray &deviceGlobalID)
{
    // An event without the device names its creator's.
    return deviceIDOf(deviceGlobalID.isEmpty() ? m_Event.header.getUserGlobalID() : deviceGlobalID);
}
