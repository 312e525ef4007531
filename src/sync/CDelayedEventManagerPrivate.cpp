/*
 * Counts references in two layers: events on groups, and groups on the path keys shown as delayed.
 * Lookups hand out group values without storing them; the add methods store a group on first use,
 * count the event and pass its key to delayPath(). Release comes back by group id, finds the file
 * or key through the reverse maps and ends in undelayPath(), so each add needs one matching deref.
 * Signals leave only through emitDelayed(), emitUndelayed() and the destructor. Failed
 * preconditions assert and then return false or an empty value.
 */
#include "sync/CDelayedEventManagerPrivate.h"

#include "core/CSpace.h"
#include "sync/CDelayedEventManager.h"
#include "threading/logging/CLogStream.h"

// Uses the same three fields as operator==, so equal keys hash alike. The shift moves the trash
// flag to bit 17, which separates an entry in the trash from one of the same path and name outside
// it.
uint qHash(const CDelayedEventManagerPrivate::PathKey &key, uint seed)
{
    return qHash(key.name, seed) ^ qHash(key.path, seed) ^ (uint(key.trashed) << 17);
}

CDelayedEventManagerPrivate::CDelayedEventManagerPrivate(CDelayedEventManager *manager, CSpace *space)
    : q(manager)
    , m_Space(space)
{
}

CDelayedEventManagerPrivate::~CDelayedEventManagerPrivate()
{
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        return;
    }
    // One signal covers the whole Space in place of one fileUndelayed per key. It is emitted
    // through q, so the manager must still be able to emit when this object is destroyed.
    emit q->fileAllUndelayed(m_Space->getSpaceID(), ZQ::FDT_RemoteEvent);
}

// ---- lookups ------------------------------------------------------------------------

CDelayedEventManagerPrivate::GlobalIDGroup CDelayedEventManagerPrivate::getGlobalIDGroup(PathKey &key,
                                                                                      const QByteArray &fileGlobalID)
{
    const QByteArray &globalID = fileGlobalID;
    if (globalID.isEmpty()) {
        ZQ_ASSERT(!globalID.isEmpty());
        return GlobalIDGroup();
    }
    // For a known file the recorded key overwrites the caller's, because the references are held
    // on the recorded one. Code that uses key after this call therefore works with the place where
    // the file is shown, which may differ from the place it passed in.
    const auto found = m_GlobalIDGroups.constFind(globalID);
    if (found != m_GlobalIDGroups.constEnd()) {
        key = found->pathKey;
        return *found;
    }
    return createGlobalIDGroup(key);
}

CDelayedEventManagerPrivate::GlobalIDGroup CDelayedEventManagerPrivate::createGlobalIDGroup(const PathKey &key)
{
    const PathKey &pathKey = key;
    if (!pathKey.isValid()) {
        ZQ_ASSERT(pathKey.isValid());
        return GlobalIDGroup();
    }
    GlobalIDGroup group;
    // File groups and path groups draw from this one counter, so an id belongs to one kind only
    // and derefDelayGroups() can tell which. Nothing is stored here: two lookups of the same
    // unregistered file give two ids, and the one registered first stays.
    group.groupID = m_NextDelayGroupID++;
    group.pathKey = key;
    return group;
}

CDelayedEventManagerPrivate::PathKey CDelayedEventManagerPrivate::getPathKey(const QByteArray &fileGlobalID) const
{
    const QByteArray &globalID = fileGlobalID;
    if (globalID.isEmpty()) {
        ZQ_ASSERT(!globalID.isEmpty());
        return PathKey();
    }
    // An unknown file yields a default PathKey, which callers can recognise by isValid() being
    // false.
    return m_GlobalIDGroups.value(globalID).pathKey;
}

CDelayedEventManagerPrivate::PathGroup CDelayedEventManagerPrivate::getPathGroup(const PathKey &key)
{
    const PathKey &pathKey = key;
    if (!pathKey.isValid()) {
        ZQ_ASSERT(pathKey.isValid());
        return PathGroup();
    }
    const auto found = m_PathGroups.constFind(key);
    if (found != m_PathGroups.constEnd())
        return *found;
    // As with file groups, the new group has count 0 and stays unknown to the maps until
    // addPathGroup() stores it.
    PathGroup group;
    group.groupID = m_NextDelayGroupID++;
    return group;
}

QByteArray CDelayedEventManagerPrivate::getFileGlobalID(const QByteArray &versionGlobalID) const
{
    if (versionGlobalID.isEmpty()) {
        ZQ_ASSERT(!versionGlobalID.isEmpty());
        return QByteArray();
    }
    return m_VersionFileGlobalIDs.value(versionGlobalID);
}

QString CDelayedEventManagerPrivate::contentPathOf(const PathKey &folder)
{
    // The closing slash keeps siblings apart in prefix tests: "/p/d/" is no prefix of "/p/d2/",
    // while "/p/d" would be. A parent path is accepted with or without its own trailing slash.
    const QString above = folder.path.endsWith(QLatin1Char('/')) ? folder.path : folder.path + QLatin1Char('/');
    return above + folder.name + QLatin1Char('/');
}

void CDelayedEventManagerPrivate::groupsInside(const PathKey &folder, QHash<QByteArray, GlobalIDGroup> *files,
                                               QHash<PathKey, PathGroup> *paths) const
{
    const QString content = contentPathOf(folder);
    // Compares the parent path of a key, so the folder is not inside itself: for "/p/" and "d" the
    // content path is "/p/d/", which matches an entry in "/p/d/" or "/p/d/e/", but not the
    // folder's own path "/p/".
    const auto inside = [&](const PathKey &key) {
        return key.trashed == folder.trashed && key.path.startsWith(content);
    };
    // Either output may be null when the caller wants only the other kind. Matches are added to
    // what the hashes already hold, and they are copies, so later count changes do not show in
    // them.
    for (auto it = m_GlobalIDGroups.constBegin(); it != m_GlobalIDGroups.constEnd(); ++it) {
        if (files && inside(it->pathKey))
            files->insert(it.key(), *it);
    }
    for (auto it = m_PathGroups.constBegin(); it != m_PathGroups.constEnd(); ++it) {
        if (paths && inside(it.key()))
            paths->insert(it.key(), *it);
    }
}

QList<CDelayedEventManagerPrivate::PathKey>
CDelayedEventManagerPrivate::folderMovePlacesAround(const PathKey &key) const
{
    QList<PathKey> places;
    // The reverse of groupsInside(): here the key is fixed and the folders vary. A place does not
    // count as lying around itself, and a place used by several moves is listed once.
    for (auto it = m_FolderMovePlaces.constBegin(); it != m_FolderMovePlaces.constEnd(); ++it) {
        if (it.key().trashed == key.trashed && key.path.startsWith(contentPathOf(it.key())))
            places.append(it.key());
    }
    return places;
}

// ---- registration -------------------------------------------------------------------

bool CDelayedEventManagerPrivate::addGlobalIDGroups(const QHash<QByteArray, GlobalIDGroup> &groups,
                                                    const QHash<QByteArray, QByteArray> &versionPairs,
                                                    const DelayInfo &info)
{
    bool result = true;
    // A failure does not stop the loop, and groups that were added keep their references. The
    // version pairs are recorded only when every group succeeded.
    for (auto it = groups.constBegin(); it != groups.constEnd(); ++it) {
        if (!addGlobalIDGroup(it.key(), it.value(), info))
            result = false;
    }
    return result ? addVersionGlobalIDs(versionPairs) : false;
}

bool CDelayedEventManagerPrivate::addGlobalIDGroup(const QByteArray &fileGlobalID, const GlobalIDGroup &group,
                                                   const DelayInfo &info)
{
    const QByteArray &globalID = fileGlobalID;
    if (globalID.isEmpty()) {
        ZQ_ASSERT(!globalID.isEmpty());
        return false;
    }
    if (!group.isValid()) {
        ZQ_ASSERT(group.isValid());
        return false;
    }
    // A stored group wins over the one handed in, including its id and key. Only the first
    // registration inserts the argument, whose count should then be 0, as createGlobalIDGroup()
    // leaves it, since the increment below builds on it.
    auto stored = m_GlobalIDGroups.find(globalID);
    if (stored == m_GlobalIDGroups.end())
        stored = m_GlobalIDGroups.insert(globalID, group);
    ++stored->count;
    if (!m_DelayGroupGlobalIDs.contains(stored->groupID))
        m_DelayGroupGlobalIDs.insert(stored->groupID, globalID);
    // Takes the stored key, not the one in the argument, because derefGlobalIDGroup() will release
    // the stored one. With differing keys the counts in m_DelayInfos would no longer match the
    // groups.
    const bool ok = delayPath(stored->pathKey, info);
    ZQ_ASSERT(ok);
    return ok;
}

bool CDelayedEventManagerPrivate::addVersionGlobalIDs(const QHash<QByteArray, QByteArray> &versionPairs)
{
    bool result = true;
    for (auto it = versionPairs.constBegin(); it != versionPairs.constEnd(); ++it) {
        if (!addVersionGlobalID(it.key(), it.value()))
            result = false;
    }
    return result;
}

bool CDelayedEventManagerPrivate::addVersionGlobalID(const QByteArray &versionGlobalID, const QByteArray &fileGlobalID)
{
    if (versionGlobalID.isEmpty()) {
        ZQ_ASSERT(!versionGlobalID.isEmpty());
        return false;
    }
    if (fileGlobalID.isEmpty()) {
        ZQ_ASSERT(!fileGlobalID.isEmpty());
        return false;
    }
    // The first pairing stays; a repeated version id is accepted and changes nothing, even when it
    // comes with another file.
    if (!m_VersionFileGlobalIDs.contains(versionGlobalID))
        m_VersionFileGlobalIDs.insert(versionGlobalID, fileGlobalID);
    return true;
}

bool CDelayedEventManagerPrivate::addPathGroups(const QHash<PathKey, PathGroup> &groups, const DelayInfo &info)
{
    bool result = true;
    for (auto it = groups.constBegin(); it != groups.constEnd(); ++it) {
        if (!addPathGroup(it.key(), it.value(), info))
            result = false;
    }
    return result;
}

bool CDelayedEventManagerPrivate::addPathGroup(const PathKey &key, const PathGroup &group, const DelayInfo &info)
{
    const PathKey &pathKey = key;
    if (!pathKey.isValid()) {
        ZQ_ASSERT(pathKey.isValid());
        return false;
    }
    if (!group.isValid()) {
        ZQ_ASSERT(group.isValid());
        return false;
    }
    // Works like addGlobalIDGroup(), but the hash key is itself the path key, so the group needs
    // no copy of it. The same entry can be held by a file group too; both then count on one entry
    // in m_DelayInfos.
    auto stored = m_PathGroups.find(key);
    if (stored == m_PathGroups.end())
        stored = m_PathGroups.insert(key, group);
    ++stored->count;
    if (!m_DelayGroupPathKeys.contains(stored->groupID))
        m_DelayGroupPathKeys.insert(stored->groupID, key);
    const bool ok = delayPath(key, info);
    ZQ_ASSERT(ok);
    return ok;
}

// ---- release ------------------------------------------------------------------------

void CDelayedEventManagerPrivate::addFolderMovePlace(const PathKey &key)
{
    ++m_FolderMovePlaces[key];
}

void CDelayedEventManagerPrivate::removeFolderMovePlace(const PathKey &key)
{
    auto place = m_FolderMovePlaces.find(key);
    if (place == m_FolderMovePlaces.end()) {
        ZQ_ASSERT(place != m_FolderMovePlaces.end());
        return;
    }
    // Two moves may share a place, so it goes only with the last of them: 2 becomes 1 and stays, 1
    // becomes 0 and is erased. Erasing matters because folderMovePlacesAround() looks at the keys
    // and not at the counts.
    if (--*place <= 0)
        m_FolderMovePlaces.erase(place);
}

bool CDelayedEventManagerPrivate::derefDelayGroups(const QList<int> &groupIDs)
{
    bool result = true;
    // Each occurrence of an id takes one reference, so the list should name a group once per event
    // released. A failing group does not keep the others from being released.
    for (int groupID : groupIDs) {
        if (m_DelayGroupGlobalIDs.contains(groupID)) {
            if (!derefGlobalIDGroup(m_DelayGroupGlobalIDs.value(groupID))) {
                result = false;
                ZQ_CRITICAL;
            }
        } else if (m_DelayGroupPathKeys.contains(groupID)) {
            if (!derefPathGroup(m_DelayGroupPathKeys.value(groupID))) {
                result = false;
                ZQ_CRITICAL;
            }
        } else {
            ZQ_ASSERT(false);
        }
    }
    return result;
}

bool CDelayedEventManagerPrivate::derefGlobalIDGroup(const QByteArray &fileGlobalID)
{
    const QByteArray &globalID = fileGlobalID;
    if (globalID.isEmpty()) {
        ZQ_ASSERT(!globalID.isEmpty());
        return false;
    }
    if (!m_GlobalIDGroups.contains(globalID)) {
        ZQ_ASSERT(m_GlobalIDGroups.contains(globalID));
        return false;
    }
    GlobalIDGroup &group = m_GlobalIDGroups[globalID];
    if (group.count > 0)
        --group.count;
    // The path reference goes with every release, not just the last, mirroring the delayPath()
    // call made for every registration.
    const bool ok = undelayPath(group.pathKey);
    ZQ_ASSERT(ok);
    // The order matters: group refers into m_GlobalIDGroups, so its id is read before the entry is
    // removed. removeVersionGlobalIDs() comes last because it refuses to run while the file still
    // has a group.
    if (group.count == 0) {
        m_DelayGroupGlobalIDs.remove(group.groupID);
        m_GlobalIDGroups.remove(globalID);
        removeVersionGlobalIDs(globalID);
    }
    return ok;
}

bool CDelayedEventManagerPrivate::removeVersionGlobalIDs(const QByteArray &fileGlobalID)
{
    if (fileGlobalID.isEmpty()) {
        ZQ_ASSERT(!fileGlobalID.isEmpty());
        return false;
    }
    if (m_GlobalIDGroups.contains(fileGlobalID)) {
        ZQ_ASSERT(!m_GlobalIDGroups.contains(fileGlobalID));
        return false;
    }
    // The map is keyed by version, so finding all versions of one file takes a full pass. erase()
    // returns the next position, which is why only the other branch advances.
    for (auto it = m_VersionFileGlobalIDs.begin(); it != m_VersionFileGlobalIDs.end();) {
        if (it.value() == fileGlobalID)
            it = m_VersionFileGlobalIDs.erase(it);
        else
            ++it;
    }
    return true;
}

bool CDelayedEventManagerPrivate::derefPathGroup(const PathKey &key)
{
    const PathKey &pathKey = key;
    if (!pathKey.isValid()) {
        ZQ_ASSERT(pathKey.isValid());
        return false;
    }
    if (!m_PathGroups.contains(pathKey)) {
        ZQ_ASSERT(m_PathGroups.contains(pathKey));
        return false;
    }
    PathGroup &group = m_PathGroups[pathKey];
    if (group.count > 0)
        --group.count;
    const bool ok = undelayPath(key);
    ZQ_ASSERT(ok);
    // The id mapping goes first, since group is a reference that dies with its entry in
    // m_PathGroups.
    if (group.count == 0) {
        m_DelayGroupPathKeys.remove(group.groupID);
        m_PathGroups.remove(key);
    }
    return ok;
}

// ---- delay infos --------------------------------------------------------------------

bool CDelayedEventManagerPrivate::emitDelayed(const PathKey &key, bool isDirectory)
{
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        return false;
    }
    // The signal carries the directory flag but not the reason, so a changed reason is announced
    // by the same signal with unchanged arguments.
    emit q->fileDelayed(m_Space->getSpaceID(), key.path, key.name, isDirectory, key.trashed, ZQ::FDT_RemoteEvent);
    return true;
}

bool CDelayedEventManagerPrivate::emitUndelayed(const PathKey &key, bool isDirectory)
{
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        return false;
    }
    emit q->fileUndelayed(m_Space->getSpaceID(), key.path, key.name, isDirectory, key.trashed, ZQ::FDT_RemoteEvent);
    return true;
}

bool CDelayedEventManagerPrivate::delayPath(const PathKey &key, const DelayInfo &info)
{
    const PathKey &pathKey = key;
    if (!pathKey.isValid()) {
        ZQ_ASSERT(pathKey.isValid());
        return false;
    }
    auto entry = m_DelayInfos.find(key);
    if (entry == m_DelayInfos.end()) {
        // The caller's count is discarded; the entry starts at 0 so that the increment below gives
        // 1 for the first registration.
        DelayInfo fresh = info;
        fresh.count = 0;
        entry = m_DelayInfos.insert(key, fresh);
    }
    const bool wasDelayed = entry->count > 0;
    ++entry->count;
    // A first registration matches its own copy of info and falls through to the signal. A second
    // one with the same info raises the count from 1 to 2 and returns silently. With another
    // reason or flag it also raises the count, but the newest info replaces the old and is
    // signalled.
    if (entry->isDirectory != info.isDirectory || entry->reason != info.reason) {
        entry->isDirectory = info.isDirectory;
        entry->reason = info.reason;
    } else if (wasDelayed) {
        return true;
    }
    return emitDelayed(key, entry->isDirectory);
}

bool CDelayedEventManagerPrivate::undelayPath(const PathKey &key)
{
    const PathKey &pathKey = key;
    if (!pathKey.isValid()) {
        ZQ_ASSERT(pathKey.isValid());
        return false;
    }
    if (!m_DelayInfos.contains(pathKey)) {
        ZQ_ASSERT(m_DelayInfos.contains(pathKey));
        return false;
    }
    DelayInfo &entry = m_DelayInfos[key];
    // Both values are copied out because entry dangles once the key is removed, yet the signal is
    // still to come.
    const int before = entry.count;
    const bool isDirectory = entry.isDirectory;
    if (entry.count > 0)
        --entry.count;
    if (entry.count == 0)
        m_DelayInfos.remove(key);
    // Only the step from 1 to 0 is announced; 3 to 2 stays silent. The entry is already gone when
    // the signal is emitted.
    if (before != 1)
        return true;
    return emitUndelayed(key, isDirectory);
}

bool CDelayedEventManagerPrivate::updateDelayInfo(const PathKey &key, const DelayInfo &info)
{
    const PathKey &pathKey = key;
    if (!pathKey.isValid()) {
        ZQ_ASSERT(pathKey.isValid());
        return false;
    }
    if (!m_DelayInfos.contains(pathKey)) {
        ZQ_ASSERT(m_DelayInfos.contains(pathKey));
        return false;
    }
    // Changes what is shown without touching the count, so it suits only a key that is already
    // delayed. Identical info causes no signal.
    DelayInfo &entry = m_DelayInfos[key];
    if (entry.isDirectory == info.isDirectory && entry.reason == info.reason)
        return true;
    entry.isDirectory = info.isDirectory;
    entry.reason = info.reason;
    return emitDelayed(key, entry.isDirectory);
}

bool CDelayedEventManagerPrivate::updateGlobalIDGroupPath(const QByteArray &fileGlobalID, const PathKey &key,
                                                          const DelayInfo &info)
{
    const QByteArray &globalID = fileGlobalID;
    if (globalID.isEmpty()) {
        ZQ_ASSERT(!globalID.isEmpty());
        return false;
    }
    const PathKey &pathKey = key;
    if (!pathKey.isValid()) {
        ZQ_ASSERT(pathKey.isValid());
        return false;
    }
    if (!m_GlobalIDGroups.contains(globalID)) {
        ZQ_ASSERT(m_GlobalIDGroups.contains(globalID));
        return false;
    }
    GlobalIDGroup &group = m_GlobalIDGroups[globalID];
    // With the key unchanged no references need to move; only the reason or directory flag may be
    // new.
    if (group.pathKey == key)
        return updateDelayInfo(key, info);
    // Every event of the group holds one reference on the recorded key; all
    // of them move, so that each later release finds its key and the old key
    // stays delayed only while other registrations point at it.
    const PathKey oldKey = group.pathKey;
    const int references = group.count;
    bool ok = true;
    // For a group of 2 events on a key that one path group also holds, the old count falls from 3
    // to 1 and no fileUndelayed is sent. Without that path group it falls from 2 to 0 and one is
    // sent. The new key then gains 2 references, with at most one fileDelayed.
    for (int i = 0; i < references && ok; ++i)
        ok = undelayPath(oldKey);
    for (int i = 0; i < references && ok; ++i)
        ok = delayPath(key, info);
    group.pathKey = key;
    return ok;
}

void CDelayedEventManagerPrivate::clear()
{
    // Restarting the ids works only because all the maps are emptied with it. Group ids noted
    // before this call must not be released afterwards, as they may name new groups.
    m_NextDelayGroupID = 1;
    m_GlobalIDGroups.clear();
    m_PathGroups.clear();
    m_DelayInfos.clear();
    m_DelayGroupGlobalIDs.clear();
    m_DelayGroupPathKeys.clear();
    m_VersionFileGlobalIDs.clear();
    m_FolderMovePlaces.clear();
}
