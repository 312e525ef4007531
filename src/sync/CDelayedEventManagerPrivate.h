#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

class CDelayedEventManager;
class CSpace;

// The in-memory half of the delayed-event manager: for one Space, which
// files (by file global id) and which entries (by path key) have delayed
// incoming events, in which delay groups they wait, and which entries the
// GUI was told are delayed and why. It touches no database; the manager
// calls it under its mutex and it emits the manager's signals.
//
// Every registration of an event in a group adds one reference to the
// group's path key; every release takes one. A key is shown as delayed
// (fileDelayed) from its first reference until its last one goes
// (fileUndelayed); a changed reason or directory flag is shown again.
class CDelayedEventManagerPrivate
{
public:
    // An entry: its parent path as the file rows store it, its name and
    // whether it lies in the trash.
    struct PathKey
    {
        QString path;
        QString name;
        bool trashed = false;

        PathKey() = default;
        PathKey(const QString &p, const QString &n, bool t)
            : path(p)
            , name(n)
            , trashed(t)
        {
        }
        bool isValid() const { return !path.isEmpty() && !name.isEmpty(); }
        bool operator==(const PathKey &other) const
        {
            return trashed == other.trashed && name == other.name && path == other.path;
        }
        bool operator!=(const PathKey &other) const { return !(*this == other); }
    };

    // The delayed events of one file, and the key at which it is shown.
    struct GlobalIDGroup
    {
        int groupID = 0;
        int count = 0;
        PathKey pathKey;
        bool isValid() const { return groupID != 0 && pathKey.isValid(); }
    };

    // The delayed events that concern one entry, whatever file it is.
    struct PathGroup
    {
        int groupID = 0;
        int count = 0;
        bool isValid() const { return groupID != 0; }
    };

    // What the GUI is told of a delayed key; count is the number of
    // registrations that point at it (0 in what the manager hands in).
    struct DelayInfo
    {
        bool isDirectory = false;
        QString reason;
        int count = 0;
    };

    CDelayedEventManagerPrivate(CDelayedEventManager *manager, CSpace *space);
    // Tells the GUI that nothing of the Space is delayed any more.
    ~CDelayedEventManagerPrivate();
    CDelayedEventManagerPrivate(const CDelayedEventManagerPrivate &) = delete;
    CDelayedEventManagerPrivate &operator=(const CDelayedEventManagerPrivate &) = delete;

    // ---- lookups: they change nothing but the group counter
    // The group of the file (its recorded key copied into key), or a new
    // group at key. A new group's id is used up even when it is never
    // registered.
    GlobalIDGroup getGlobalIDGroup(PathKey &key, const QByteArray &fileGlobalID);
    GlobalIDGroup createGlobalIDGroup(const PathKey &key);
    PathKey getPathKey(const QByteArray &fileGlobalID) const;
    PathGroup getPathGroup(const PathKey &key);
    bool hasGlobalIDGroup(const QByteArray &fileGlobalID) const { return m_GlobalIDGroups.contains(fileGlobalID); }
    bool hasPathGroup(const PathKey &key) const { return m_PathGroups.contains(key); }
    QByteArray getFileGlobalID(const QByteArray &versionGlobalID) const;
    // The content path of the folder a key names: "/p/d/" for "/p/" and "d".
    static QString contentPathOf(const PathKey &folder);
    // The groups whose keys lie inside the folder, at any depth, in or out of
    // the trash as its key is.
    void groupsInside(const PathKey &folder, QHash<QByteArray, GlobalIDGroup> *files,
                      QHash<PathKey, PathGroup> *paths) const;
    // The places of delayed folder moves (old and new) that hold the key
    // inside them, at any depth.
    QList<PathKey> folderMovePlacesAround(const PathKey &key) const;

    // ---- registration and release
    bool addGlobalIDGroups(const QHash<QByteArray, GlobalIDGroup> &groups,
                           const QHash<QByteArray, QByteArray> &versionPairs, const DelayInfo &info);
    bool addGlobalIDGroup(const QByteArray &fileGlobalID, const GlobalIDGroup &group, const DelayInfo &info);
    bool addVersionGlobalIDs(const QHash<QByteArray, QByteArray> &versionPairs);
    bool addVersionGlobalID(const QByteArray &versionGlobalID, const QByteArray &fileGlobalID);
    bool addPathGroups(const QHash<PathKey, PathGroup> &groups, const DelayInfo &info);
    bool addPathGroup(const PathKey &key, const PathGroup &group, const DelayInfo &info);
    bool derefDelayGroups(const QList<int> &groupIDs);
    bool derefGlobalIDGroup(const QByteArray &fileGlobalID);
    bool derefPathGroup(const PathKey &key);
    bool removeVersionGlobalIDs(const QByteArray &fileGlobalID);
    // One reference per delayed folder move on each of its places.
    void addFolderMovePlace(const PathKey &key);
    void removeFolderMovePlace(const PathKey &key);

    // ---- delay infos and their signals
    bool delayPath(const PathKey &key, const DelayInfo &info);
    bool undelayPath(const PathKey &key);
    bool updateDelayInfo(const PathKey &key, const DelayInfo &info);
    // Moves the file's group, with all of its references, to a new key.
    bool updateGlobalIDGroupPath(const QByteArray &fileGlobalID, const PathKey &key, const DelayInfo &info);

    // Forgets everything; the next group gets the id 1. No signal.
    void clear();

    // ---- read access for the manager and for diagnostics
    GlobalIDGroup globalIDGroup(const QByteArray &fileGlobalID) const { return m_GlobalIDGroups.value(fileGlobalID); }
    PathGroup pathGroup(const PathKey &key) const { return m_PathGroups.value(key); }
    DelayInfo delayInfo(const PathKey &key) const { return m_DelayInfos.value(key); }
    bool isEmpty() const
    {
        return m_GlobalIDGroups.isEmpty() && m_PathGroups.isEmpty() && m_DelayInfos.isEmpty()
            && m_VersionFileGlobalIDs.isEmpty() && m_FolderMovePlaces.isEmpty();
    }

    CDelayedEventManager *const q;
    int m_NextDelayGroupID = 1;
    CSpace *const m_Space;

private:
    bool emitDelayed(const PathKey &key, bool isDirectory);
    bool emitUndelayed(const PathKey &key, bool isDirectory);

    QHash<QByteArray, GlobalIDGroup> m_GlobalIDGroups;
    QHash<PathKey, PathGroup> m_PathGroups;
    QHash<PathKey, DelayInfo> m_DelayInfos;
    QMap<int, QByteArray> m_DelayGroupGlobalIDs;
    QMap<int, PathKey> m_DelayGroupPathKeys;
    QHash<QByteArray, QByteArray> m_VersionFileGlobalIDs;
    QHash<PathKey, int> m_FolderMovePlaces;
};

uint qHash(const CDelayedEventManagerPrivate::PathKey &key, uint seed = 0);
