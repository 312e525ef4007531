#include "sync/CDelayedEventManager.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <set>

#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CSpace.h"
#include "core/CSwitchBoard.h"
#include "db/CDBAPI.h"
#include "db/CDBFile.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "events/CEvent.h"
#include "events/EventTexts.h"
#include "misc/CPath.h"
#include "sync/CDelayedEventManagerPrivate.h"
#include "threading/logging/CLogStream.h"

using PathKey = CDelayedEventManagerPrivate::PathKey;
using GlobalIDGroup = CDelayedEventManagerPrivate::GlobalIDGroup;
using PathGroup = CDelayedEventManagerPrivate::PathGroup;
using DelayInfo = CDelayedEventManagerPrivate::DelayInfo;

namespace {

PathKey keyOfRow(const CDBFile &file)
{
    return PathKey(file.getPath(), file.getName(), file.isTrashed());
}

PathKey targetKeyOf(const CEvent &event)
{
    return PathKey(event.getString(CEvent::AK_FilePath), event.getString(CEvent::AK_FileName),
                   event.getBool(CEvent::AK_TargetTrashed));
}

PathKey sourceKeyOf(const CEvent &event)
{
    return PathKey(event.getString(CEvent::AK_FilePath), event.getString(CEvent::AK_FileName),
                   event.getBool(CEvent::AK_SourceTrashed));
}

// The new path and name of a move; either one missing keeps that of the
// source.
PathKey moveTargetKey(const CEvent &event, const PathKey &source)
{
    QString path = event.getString(CEvent::AK_FileNewPath);
    QString name = event.getString(CEvent::AK_FileNewName);
    return PathKey(path.isEmpty() ? source.path : path, name.isEmpty() ? source.name : name,
                   event.getBool(CEvent::AK_TargetTrashed));
}

// The folders a move may remove once they are empty (its delete path),
// innermost first, in or out of the trash as the sender's source was: the
// entries it touches besides its own. A later event that makes one of them
// again must wait behind it, or the older removal, applied after it, would
// take away what the member made since.
QList<PathKey> deletePathKeysOf(const CEvent &event)
{
    QList<PathKey> keys;
    const QString folderText = event.getString(CEvent::AK_FileDeletePath);
    int count = int(event.getUInt(CEvent::AK_FileDeletePathCount));
    if (folderText.isEmpty())
        return keys;
    const bool trashed = event.getBool(CEvent::AK_SourceTrashed);
    for (const QPair<QString, QString> &folder : CPath::fromLocalPath(folderText).getNameFolderPairs()) {
        if (count-- <= 0)
            break;
        const PathKey key(folder.second, folder.first, trashed);
        if (key.isValid() && !keys.contains(key))
            keys.append(key);
    }
    return keys;
}

DelayInfo infoOf(const QString &reason, bool isDirectory)
{
    DelayInfo info;
    info.reason = reason;
    info.isDirectory = isDirectory;
    return info;
}

const QString CreateFileReason = QStringLiteral("Unable to create file/version");
const QString MoveFileReason = QStringLiteral("Unable to move file");
const QString SetCurrentReason = QStringLiteral("Unable to set current file version");
const QString DeleteVersionReason = QStringLiteral("Unable to delete file version");
const QString SetFileDataReason = QStringLiteral("Unable to set permissions/attributes");
const QString CreateDirectoryReason = QStringLiteral("Unable to create directory");
const QString MoveDirectoryReason = QStringLiteral("Unable to move directory");

} // namespace

// What an event joins, and what is shown for it.
class CDelayedEventManager::CCollected
{
public:
    QHash<QByteArray, GlobalIDGroup> globalIDGroups;
    QHash<PathKey, PathGroup> pathGroups;
    // The folders of a move's delete path, shown as folders.
    QHash<PathKey, PathGroup> folderGroups;
    // Groups joined only to keep the order (what waits inside a folder the
    // event moves, a delayed folder move around the places it names): they
    // keep showing their own infos.
    QHash<QByteArray, GlobalIDGroup> joinedFileGroups;
    QHash<PathKey, PathGroup> joinedPathGroups;
    QHash<QByteArray, QByteArray> versionPairs;
    // update(): the files whose groups move, and the keys shown.
    QList<QPair<QByteArray, PathKey>> pairs;
    QList<PathKey> keys;
    QList<PathKey> folderKeys;
    DelayInfo info;

    DelayInfo folderInfo() const { return infoOf(info.reason, true); }

    // add(): the groups of the delete path's folders that the event does
    // not join already.
    void joinDeletePath(CDelayedEventManagerPrivate *d, const CEvent &event)
    {
        for (const PathKey &key : deletePathKeysOf(event)) {
            if (!pathGroups.contains(key) && !folderGroups.contains(key))
                folderGroups.insert(key, d->getPathGroup(key));
        }
    }
    // add(): the groups of what waits inside the folder a move takes away.
    void joinInside(CDelayedEventManagerPrivate *d, const PathKey &folder)
    {
        QHash<QByteArray, GlobalIDGroup> files;
        QHash<PathKey, PathGroup> paths;
        d->groupsInside(folder, &files, &paths);
        for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
            if (!globalIDGroups.contains(it.key()))
                joinedFileGroups.insert(it.key(), *it);
        }
        for (auto it = paths.constBegin(); it != paths.constEnd(); ++it)
            joinPath(it.key(), *it);
    }
    // add(): the groups of the delayed folder moves whose old or new place
    // holds the key.
    void joinMovingFolders(CDelayedEventManagerPrivate *d, const PathKey &key)
    {
        for (const PathKey &place : d->folderMovePlacesAround(key))
            joinPath(place, d->getPathGroup(place));
    }
    void joinPath(const PathKey &key, const PathGroup &group)
    {
        if (!pathGroups.contains(key) && !folderGroups.contains(key))
            joinedPathGroups.insert(key, group);
    }
    // update(): the delete path's folders that are not shown already (and
    // still marked: a refresh of a key without a mark fails).
    void showDeletePath(const CDelayedEventManagerPrivate *d, const CEvent &event)
    {
        for (const PathKey &key : deletePathKeysOf(event)) {
            if (!keys.contains(key) && d->hasPathGroup(key))
                folderKeys.append(key);
        }
    }

    // Every group id once, ascending.
    QList<int> groupIDs() const
    {
        std::set<int> ids;
        for (const GlobalIDGroup &group : globalIDGroups)
            ids.insert(group.groupID);
        for (const PathGroup &group : pathGroups)
            ids.insert(group.groupID);
        for (const PathGroup &group : folderGroups)
            ids.insert(group.groupID);
        for (const GlobalIDGroup &group : joinedFileGroups)
            ids.insert(group.groupID);
        for (const PathGroup &group : joinedPathGroups)
            ids.insert(group.groupID);
        return QList<int>(ids.begin(), ids.end());
    }

    // Only events whose every group can be registered are stored: a row
    // under no valid group would never be released.
    bool canBeRegistered() const
    {
        if (globalIDGroups.isEmpty() && pathGroups.isEmpty())
            return false;
        for (auto it = globalIDGroups.constBegin(); it != globalIDGroups.constEnd(); ++it) {
            if (it.key().isEmpty() || !it.value().isValid())
                return false;
        }
        for (const PathGroup &group : pathGroups) {
            if (!group.isValid())
                return false;
        }
        for (const PathGroup &group : folderGroups) {
            if (!group.isValid())
                return false;
        }
        for (const GlobalIDGroup &group : joinedFileGroups) {
            if (!group.isValid())
                return false;
        }
        for (const PathGroup &group : joinedPathGroups) {
            if (!group.isValid())
                return false;
        }
        for (auto it = versionPairs.constBegin(); it != versionPairs.constEnd(); ++it) {
            if (it.key().isEmpty() || it.value().isEmpty())
                return false;
        }
        return true;
    }
};

CDelayedEventManager::CDelayedEventManager(CSpace *space)
    : d(new CDelayedEventManagerPrivate(this, space))
{
    CSwitchBoard::registerMetaTypes();
    CSwitchBoard *hub = CSwitchBoard::instance();
    bool connect_result = connect(this, &CDelayedEventManager::fileDelayed, hub, &CSwitchBoard::fileDelayed,
                                  Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
    connect_result = connect(this, &CDelayedEventManager::fileUndelayed, hub, &CSwitchBoard::fileUndelayed,
                             Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
    connect_result = connect(this, &CDelayedEventManager::fileAllUndelayed, hub, &CSwitchBoard::fileAllUndelayed,
                             Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
}

CDelayedEventManager::~CDelayedEventManager()
{
    QMutexLocker locker(&m_Mutex);
    delete d;
    d = nullptr;
}

quint32 CDelayedEventManager::spaceID() const
{
    return d->m_Space ? d->m_Space->getSpaceID() : 0;
}

bool CDelayedEventManager::passesTypeTest(const CEvent &event, bool acceptLocal)
{
    const CEvent &ev = event;
    const quint32 type = ev.getEventType();
    if (!CEvent::isGlobalEventType(type) && !CEvent::isLocalEventType(type)) {
        ZQ_CRITICAL << "invalid event" << eventTypeToString(type);
        return false;
    }
    if (!acceptLocal && !ev.isGlobalEventType(ev.getEventType())) {
        ZQ_ASSERT(ev.isGlobalEventType(ev.getEventType()));
        return false;
    }
    return true;
}

// ---- hasToBeDelayed -----------------------------------------------------------------

namespace {

// Whether a delayed folder move holds the place inside its old or new
// place: what a member did there after moving the folder (the moves of the
// folder's content, entries made in it) follows the move. Applied first, it
// found no folder at the new place and path forcing made one.
bool liesInMovingFolder(const CDelayedEventManagerPrivate *d, const PathKey &key)
{
    return !d->folderMovePlacesAround(key).isEmpty();
}

} // namespace

bool CDelayedEventManager::hasToBeDelayed(const CEvent &event)
{
    if (!passesTypeTest(event, false))
        return false;
    QMutexLocker locker(&m_Mutex);
    const QByteArray fileGlobalID = event.getByteArray(CEvent::AK_FileGlobalID);
    switch (event.getEventType()) {
    case CEvent::ET_NewFileVersion:
    case CEvent::ET_CreateFileVersion:
        return d->hasGlobalIDGroup(fileGlobalID) || d->hasPathGroup(targetKeyOf(event))
            || liesInMovingFolder(d, targetKeyOf(event));
    case CEvent::ET_MoveFile: {
        bool ok = false;
        const CDBFile fileEntry = CDBFile::getByGlobalID(fileGlobalID, &ok);
        if (!(ok && fileEntry.isValid())) {
            ZQ_ASSERT((ok && fileEntry.isValid()));
            return false;
        }
        const PathKey target = moveTargetKey(event, keyOfRow(fileEntry));
        return d->hasGlobalIDGroup(fileGlobalID) || d->hasPathGroup(target)
            || liesInMovingFolder(d, keyOfRow(fileEntry)) || liesInMovingFolder(d, target);
    }
    case CEvent::ET_DeleteFileVersion:
    case CEvent::ET_SetCurrentFileVersion: {
        bool ok = false;
        const CDBFile file = CDBFile::getByVersionGlobalID(event.getByteArray(CEvent::AK_VersionGlobalID), &ok);
        if (!(ok && file.isValid())) {
            ZQ_ASSERT((ok && file.isValid()));
            return false;
        }
        return d->hasGlobalIDGroup(file.getGlobalID());
    }
    case CEvent::ET_SetFileData:
        return d->hasGlobalIDGroup(fileGlobalID);
    case CEvent::ET_CreateDirectory:
        return d->hasPathGroup(targetKeyOf(event)) || liesInMovingFolder(d, targetKeyOf(event));
    case CEvent::ET_MoveDirectory: {
        const PathKey source = sourceKeyOf(event);
        const PathKey target = moveTargetKey(event, source);
        if (d->hasPathGroup(source) || d->hasPathGroup(target) || liesInMovingFolder(d, source)
            || liesInMovingFolder(d, target))
            return true;
        // An older event of an entry inside the folder waits: it was made
        // before the member moved the folder, so the folder's old place was
        // cleared on the member's side without the entry. Moved first, the
        // folder kept its old place here (the entry still held it), and the
        // older event, applied later, emptied that place and left it behind
        // for good: a folder the member no longer had.
        QHash<QByteArray, GlobalIDGroup> files;
        QHash<PathKey, PathGroup> paths;
        d->groupsInside(source, &files, &paths);
        return !files.isEmpty() || !paths.isEmpty();
    }
    case CEvent::ET_SetVersionData:
        ZQ_CRITICAL << "unexpected event type" << eventTypeToString(event.getEventType());
        ZQ_ASSERT(false);
        return false;
    default:
        return false;
    }
}

// ---- collecting the groups of an event -----------------------------------------------

namespace {

// The key of a file: that of its row, or the one its group recorded when it
// has no row (yet). False when the row could not be read.
bool sourceKeyOfFile(CDelayedEventManagerPrivate *d, const QByteArray &fileGlobalID, PathKey &key)
{
    bool ok = false;
    const CDBFile file = CDBFile::getByGlobalID(fileGlobalID, &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        return false;
    }
    key = file.isValid() ? keyOfRow(file) : d->getPathKey(fileGlobalID);
    return true;
}

// The file of a version: its row, or the file a delayed event recorded for
// the version when there is no row (yet).
bool fileOfVersion(CDelayedEventManagerPrivate *d, const QByteArray &versionGlobalID, QByteArray &fileGlobalID,
                   PathKey &key)
{
    bool ok = false;
    const CDBFile file = CDBFile::getByVersionGlobalID(versionGlobalID, &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        return false;
    }
    if (file.isValid()) {
        fileGlobalID = file.getGlobalID();
        key = keyOfRow(file);
        return true;
    }
    fileGlobalID = d->getFileGlobalID(versionGlobalID);
    if (fileGlobalID.isEmpty()) {
        key = PathKey();
        return true;
    }
    return sourceKeyOfFile(d, fileGlobalID, key);
}

} // namespace

bool CDelayedEventManager::collect(const CEvent &event, CCollected &c)
{
    const QByteArray versionGlobalID = event.getByteArray(CEvent::AK_VersionGlobalID);
    QByteArray fileGlobalID = event.getByteArray(CEvent::AK_FileGlobalID);
    switch (event.getEventType()) {
    case CEvent::ET_NewFileVersion:
    case CEvent::ET_CreateFileVersion: {
        PathKey key = targetKeyOf(event);
        c.globalIDGroups.insert(fileGlobalID, d->getGlobalIDGroup(key, fileGlobalID));
        if (key.isValid())
            c.pathGroups.insert(key, d->getPathGroup(key));
        c.joinMovingFolders(d, targetKeyOf(event));
        c.versionPairs.insert(versionGlobalID, fileGlobalID);
        c.info = infoOf(CreateFileReason, false);
        return true;
    }
    case CEvent::ET_MoveFile: {
        PathKey source;
        if (!sourceKeyOfFile(d, fileGlobalID, source))
            return false;
        const PathKey target = moveTargetKey(event, source);
        c.globalIDGroups.insert(fileGlobalID, d->getGlobalIDGroup(source, fileGlobalID));
        c.pathGroups.insert(target, target.isValid() ? d->getPathGroup(target) : PathGroup());
        c.joinDeletePath(d, event);
        c.joinMovingFolders(d, source);
        c.joinMovingFolders(d, target);
        c.info = infoOf(MoveFileReason, false);
        return true;
    }
    case CEvent::ET_DeleteFileVersion:
    case CEvent::ET_SetCurrentFileVersion: {
        PathKey source;
        if (!fileOfVersion(d, versionGlobalID, fileGlobalID, source))
            return false;
        c.globalIDGroups.insert(fileGlobalID,
                                fileGlobalID.isEmpty() ? GlobalIDGroup() : d->getGlobalIDGroup(source, fileGlobalID));
        c.versionPairs.insert(versionGlobalID, fileGlobalID);
        c.info = infoOf(event.getEventType() == CEvent::ET_DeleteFileVersion ? DeleteVersionReason : SetCurrentReason,
                        false);
        return true;
    }
    case CEvent::ET_SetFileData: {
        PathKey source;
        if (!sourceKeyOfFile(d, fileGlobalID, source))
            return false;
        c.globalIDGroups.insert(fileGlobalID, d->getGlobalIDGroup(source, fileGlobalID));
        c.info = infoOf(SetFileDataReason, false);
        return true;
    }
    case CEvent::ET_CreateDirectory: {
        const PathKey key = targetKeyOf(event);
        c.pathGroups.insert(key, d->getPathGroup(key));
        c.joinMovingFolders(d, key);
        c.info = infoOf(CreateDirectoryReason, true);
        return true;
    }
    case CEvent::ET_MoveDirectory: {
        const PathKey source = sourceKeyOf(event);
        const PathKey target = moveTargetKey(event, source);
        c.pathGroups.insert(source, d->getPathGroup(source));
        if (!c.pathGroups.contains(target))
            c.pathGroups.insert(target, d->getPathGroup(target));
        c.joinDeletePath(d, event);
        c.joinInside(d, source);
        c.joinMovingFolders(d, source);
        c.joinMovingFolders(d, target);
        c.info = infoOf(MoveDirectoryReason, true);
        return true;
    }
    default:
        ZQ_CRITICAL << "unexpected event type" << eventTypeToString(event.getEventType());
        ZQ_ASSERT(false);
        return false;
    }
}

// ---- add ----------------------------------------------------------------------------

bool CDelayedEventManager::add(const CEvent &event)
{
    if (!passesTypeTest(event, false))
        return false;
    QMutexLocker locker(&m_Mutex);
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    CDBAPI api;
    const quint32 eventID = event.getUInt(CEvent::AK_EventID);
    {
        CDBQuery delayed = api.getEventDelayedByOriginalEventID(eventID);
        if (!delayed.isActive())
            return false;
        if (delayed.next()) {
            ZQ_CRITICAL << "event is already delayed" << event.toString();
            // The copy in tbl_eventin must go, or it would be met again and
            // again; a failure leaves it for the next run.
            if (!api.deleteEventIn(eventID)) {
                ZQ_CRITICAL << "deleteEventIn failed";
                return false;
            }
            return transaction.commit();
        }
    }
    CCollected collected;
    if (!collect(event, collected))
        return false;
    const QList<int> delayGroupIDs = collected.groupIDs();
    ZQ_ASSERT(!delayGroupIDs.isEmpty());
    if (eventID == 0 || !collected.canBeRegistered()) {
        // Nothing is stored: the event stays in tbl_eventin and the
        // synchroniser tries again on a later run.
        ZQ_CRITICAL << "failed to delay event" << event.toString();
        return false;
    }
    const QByteArray binary = CEvent(event).toBinary();
    for (int groupID : delayGroupIDs) {
        if (binary.isEmpty() || !api.insertEventDelayed(spaceID(), binary, eventID, quint32(groupID), nullptr)) {
            ZQ_CRITICAL << "insertEventDelayed failed";
            return false;
        }
    }
    if (!api.deleteEventIn(eventID)) {
        ZQ_CRITICAL << "deleteEventIn failed";
        return false;
    }
    if (!transaction.commit())
        return false;
    if (!d->addGlobalIDGroups(collected.globalIDGroups, collected.versionPairs, collected.info)
        || !d->addPathGroups(collected.pathGroups, collected.info)
        || !d->addPathGroups(collected.folderGroups, collected.folderInfo()) || !addJoinedGroups(collected)) {
        ZQ_CRITICAL << "failed to delay event" << event.toString();
        return false;
    }
    if (event.getEventType() == CEvent::ET_MoveDirectory) {
        const PathKey source = sourceKeyOf(event);
        d->addFolderMovePlace(source);
        d->addFolderMovePlace(moveTargetKey(event, source));
    }
    return true;
}

bool CDelayedEventManager::addJoinedGroups(const CCollected &collected)
{
    bool result = true;
    for (auto it = collected.joinedFileGroups.constBegin(); it != collected.joinedFileGroups.constEnd(); ++it) {
        if (!d->addGlobalIDGroup(it.key(), *it, d->delayInfo(d->globalIDGroup(it.key()).pathKey)))
            result = false;
    }
    for (auto it = collected.joinedPathGroups.constBegin(); it != collected.joinedPathGroups.constEnd(); ++it) {
        if (!d->addPathGroup(it.key(), *it, d->delayInfo(it.key())))
            result = false;
    }
    return result;
}

// ---- remove -------------------------------------------------------------------------

bool CDelayedEventManager::remove(const CEvent &event)
{
    if (!passesTypeTest(event, true))
        return false;
    QMutexLocker locker(&m_Mutex);
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    CDBAPI api;
    quint32 originalEventID = 0;
    {
        CDBQuery query = api.getEventDelayed(event.getUInt(CEvent::AK_EventID));
        if (!query.checkRows(CDBQuery::NoneOrSingle)) {
            zqPrintAssert("query.checkRows(CDBQuery::NoneOrSingle)", __FILE__, __LINE__);
            return false;
        }
        if (!query.next()) {
            ZQ_CRITICAL << "delayed event not found" << event.toString();
            return false;
        }
        originalEventID = query.getUInt(QStringLiteral("OriginalEventID"));
    }
    if (!(originalEventID > 0)) {
        ZQ_ASSERT((originalEventID > 0));
        return false;
    }
    QList<int> delayGroupIDs;
    for (quint32 groupID : api.getDelayGroupIDsByOriginalEventID(originalEventID))
        delayGroupIDs.append(int(groupID));
    if (delayGroupIDs.isEmpty()) {
        ZQ_ASSERT(!delayGroupIDs.isEmpty());
        return false;
    }
    if (!api.deleteEventDelayedByOriginalEventID(originalEventID)) {
        ZQ_CRITICAL << "deleteEventDelayedByOriginalEventID failed." << originalEventID;
        ZQ_CRITICAL << event.toString();
        return false;
    }
    CEvent completed(event);
    if (!sHistory()->eventComplete(completed))
        return false;
    if (!transaction.commit())
        return false;
    if (!d->derefDelayGroups(delayGroupIDs)) {
        ZQ_CRITICAL << "failed to undelay event" << event.toString();
        return false;
    }
    if (event.getEventType() == CEvent::ET_MoveDirectory) {
        const PathKey source = sourceKeyOf(event);
        d->removeFolderMovePlace(source);
        d->removeFolderMovePlace(moveTargetKey(event, source));
    }
    return true;
}

// ---- update -------------------------------------------------------------------------

bool CDelayedEventManager::collectForUpdate(const CEvent &event, CCollected &c)
{
    const QByteArray versionGlobalID = event.getByteArray(CEvent::AK_VersionGlobalID);
    QByteArray fileGlobalID = event.getByteArray(CEvent::AK_FileGlobalID);
    switch (event.getEventType()) {
    case CEvent::ET_NewFileVersion:
    case CEvent::ET_CreateFileVersion: {
        bool ok = false;
        const CDBFile file = CDBFile::getByGlobalID(fileGlobalID, &ok);
        if (!ok) {
            ZQ_ASSERT(ok);
            return false;
        }
        c.pairs.append(qMakePair(fileGlobalID, file.isValid() ? keyOfRow(file) : targetKeyOf(event)));
        c.info = infoOf(CreateFileReason, false);
        return true;
    }
    case CEvent::ET_MoveFile: {
        PathKey source;
        if (!sourceKeyOfFile(d, fileGlobalID, source))
            return false;
        c.pairs.append(qMakePair(fileGlobalID, source));
        // A move that names no folder leads into the file's folder, which
        // may be another one now (a folder renamed here since the move was
        // delayed): the place it leads to then carries no mark of it (the
        // mark it set stays until its release), and refreshing one there
        // failed and held the move back while the file's later events ran.
        const PathKey target = moveTargetKey(event, source);
        if (d->hasPathGroup(target))
            c.keys.append(target);
        c.showDeletePath(d, event);
        c.info = infoOf(MoveFileReason, false);
        return true;
    }
    case CEvent::ET_DeleteFileVersion:
    case CEvent::ET_SetCurrentFileVersion: {
        PathKey source;
        if (!fileOfVersion(d, versionGlobalID, fileGlobalID, source))
            return false;
        c.pairs.append(qMakePair(fileGlobalID, source));
        c.info = infoOf(event.getEventType() == CEvent::ET_DeleteFileVersion ? DeleteVersionReason : SetCurrentReason,
                        false);
        return true;
    }
    case CEvent::ET_SetFileData: {
        PathKey source;
        if (!sourceKeyOfFile(d, fileGlobalID, source))
            return false;
        c.pairs.append(qMakePair(fileGlobalID, source));
        c.info = infoOf(SetFileDataReason, false);
        return true;
    }
    case CEvent::ET_CreateDirectory:
        c.keys.append(targetKeyOf(event));
        c.info = infoOf(CreateDirectoryReason, true);
        return true;
    case CEvent::ET_MoveDirectory: {
        const PathKey source = sourceKeyOf(event);
        c.keys.append(source);
        c.keys.append(moveTargetKey(event, source));
        c.showDeletePath(d, event);
        c.info = infoOf(MoveDirectoryReason, true);
        return true;
    }
    default:
        ZQ_CRITICAL << "unexpected event type" << eventTypeToString(event.getEventType());
        ZQ_ASSERT(false);
        return false;
    }
}

bool CDelayedEventManager::update(const CEvent &event)
{
    if (!passesTypeTest(event, false))
        return false;
    QMutexLocker locker(&m_Mutex);
    CCollected collected;
    if (!collectForUpdate(event, collected))
        return false;
    bool result = true;
    for (const auto &pair : qAsConst(collected.pairs)) {
        if (!d->updateGlobalIDGroupPath(pair.first, pair.second, collected.info))
            result = false;
    }
    for (const PathKey &key : qAsConst(collected.keys)) {
        if (!d->updateDelayInfo(key, collected.info))
            result = false;
    }
    for (const PathKey &key : qAsConst(collected.folderKeys)) {
        if (!d->updateDelayInfo(key, collected.folderInfo()))
            result = false;
    }
    if (!result)
        ZQ_CRITICAL << "failed to update delayed event infos" << event.toString();
    return result;
}

// ---- initialize ---------------------------------------------------------------------

bool CDelayedEventManager::initialize(bool shared)
{
    if (!d->m_Space) {
        ZQ_ASSERT(d->m_Space);
        return false;
    }
    QMutexLocker locker(shared ? &m_Mutex : nullptr);
    const quint32 space = spaceID();
    int copied = 0;
    // Most Spaces have nothing delayed: a read spares them the write lock.
    CDBQuery delayed = CDBQuery::create(QStringLiteral("SELECT 1 FROM tbl_eventdelayed WHERE SpaceID = ? LIMIT 1"));
    delayed.bindValue(0, QVariant(space));
    if (!delayed.execute())
        return false;
    if (delayed.next()) {
        delayed.finish();
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        CDBAPI api;
        if (!api.copyAllEventDelayedToEventIn(space, &copied)) {
            ZQ_CRITICAL << "failed to copyAllEventDelayedToEventIn" << space;
            return false;
        }
        if (!api.deleteAllEventDelayed(space)) {
            ZQ_CRITICAL << "failed to deleteAllEventDelayed" << space;
            return false;
        }
        if (!transaction.commit())
            return false;
    }
    d->clear();
    emit fileAllUndelayed(space, ZQ::FDT_RemoteEvent);
    if (copied > 0)
        d->m_Space->triggerSynchronizer(false);
    return true;
}
