#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "events/CEvent.h"
#include "events/CGuiEventEntry.h"
#include "kernel/CSpacePathLockManager.h"
#include "misc/CPath.h"

class CSpace;

// Turns the user's actions in the GUI into the events of one event group.
// A caller makes one generator per action on the stack, calls one or more
// actions (one per selected item), then hands the group over with commit.
//
// Every event of a group carries the group's global ID, a process-wide GUI
// event ID and the origin EO_Gui. The first event for a Space locks the
// Space root exclusively under the group's ID, without waiting; when another
// group holds it, this generator drops everything it collected, remembers
// the key in its lock-failure set and takes no further events until commit.
// The GUI event manager releases the lock once it has processed the group.
//
// Actions report nothing to the caller: a missing Space ends an action
// silently, a missing right, row or a failed query with an assertion in the
// log. Events added before such a stop stay collected. GUI thread only.
class CGenerateEvent
{
public:
    using LockKey = CSpacePathLockManager::LockKey;

    enum TrashMode { TM_ToTrash = 0, TM_FromTrash = 1, TM_Keep = 2 };

    // How the entries of one Space reach its GUI event manager; tests install
    // a recorder with setHandOver. Without one the Space's own manager takes
    // them (see CGenerateEventHandOver.cpp).
    class IHandOver
    {
    public:
        virtual ~IHandOver() = default;
        // False when the entries could not be queued.
        virtual bool addEvents(CSpace &space, const CGuiEventEntryList &entries) = 0;
        virtual void abortEvents(CSpace &space, const CGuiEventEntryList &entries) = 0;
    };
    // nullptr restores the program's hand-over.
    static void setHandOver(IHandOver *handOver);

    CGenerateEvent();

    QByteArray getEventGroupGlobalID() const { return m_EventGroupGlobalID; }
    QSet<LockKey> getLockFailures() const { return m_LockFailures; }
    const CGuiEventEntryList &getEntries() const { return m_Entries; }

    // Stamps the event for the group and collects it.
    void addEvent(quint32 spaceID, CEvent event, int historyEvent);

    // Hands the collected entries to their Spaces, in ascending Space id, and
    // starts a new group. The entries handed over, by GUI event ID.
    QMap<quint32, CGuiEventEntry> commit();
    // Withdraws entries that their Spaces have not processed yet.
    static void abort(const CGuiEventEntryList &entries);

    // The Space-relative path of a row; the root row (empty Path, Name "/")
    // gives the bare root.
    static CPath pathOf(const CDBFile &entry);

    // ---- folders, moves, import and export
    void createDirectory(quint32 parentFileID, const QString &name, bool inTrash);
    void createDirectory(quint32 spaceID, const CPath &path, bool inTrash);
    // Target parent 0: the entry's current parent folder. An empty name keeps
    // the entry's name.
    void move(quint32 sourceFileID, quint32 targetParentFileID, const QString &newName, int trashMode);
    void importFile(quint32 spaceID, const CPath &target, const CPath &source);
    // An empty target becomes <restored versions>/<version id>/<file name>.
    void exportVersion(quint32 versionID, CPath &target);

    // ---- versions, final deletion, local copies, publishing and comments
    void setCurrentVersion(quint32 versionID);
    void deleteVersion(quint32 versionID);
    void deleteFinally(quint32 fileID);
    void emptyTrash(quint32 spaceID);
    void deleteDirectoryFinally(const QList<CDBFile> &entries, quint32 spaceID, const QByteArray &deleter);
    static CEvent createDeleteVersionEvent(const CDBVersion &version, const QByteArray &eventGroupGlobalID,
                                           const QDateTime &time, const QByteArray &deleter);
    static QList<CEvent> createDeleteVersionEvents(quint32 fileID, const QDateTime &time,
                                                   const QByteArray &eventGroupGlobalID, const QByteArray &deleter);
    void purge(quint32 fileID);
    void unpurge(quint32 fileID, bool recursive);
    void publishVersion(quint32 fileID, quint32 versionID);
    void unpublishVersion(quint32 versionID);
    void setComment(quint32 versionID, const QString &comment, const QStringList &emailUsers);

private:
    bool lockSpace(quint32 spaceID);
    // Logs the assertion naming the right when the local member lacks it.
    static bool requireRight(const CSpace &space, quint32 right);
    // Trash mode on a target record; Virtual and NameConflict always go.
    static bool applyTrashMode(int trashMode, CDBFile &target, const QDateTime &now, CSpace &space);
    // The Path of the entry's children.
    static QString folderTextOf(const CDBFile &entry);
    static bool isSpaceRoot(const CDBFile &entry);
    // The rows of purge and unpurge: the checks both make first.
    static bool loadLocalCopyTarget(quint32 fileID, CDBFile &file);
    void addLocalCopyEvents(const QList<CDBFile> &entries, bool purge);
    bool findCurrentParent(const CDBFile &source, CDBFile &parent);
    static bool listEntriesBelow(const CDBFile &folder, QList<CDBFile> &entries);
    static bool staysWithinPathBudget(const CDBFile &source, const CDBFile &target,
                                      const QList<CDBFile> &entriesBelow, const CSpace &space);
    void moveEntriesBelow(const CDBFile &source, const CDBFile &target, const QList<CDBFile> &entries, int trashMode,
                          const QDateTime &now, CSpace &space);

    static bool handOverEvents(CSpace &space, const CGuiEventEntryList &entries);
    static void withdrawEvents(CSpace &space, const CGuiEventEntryList &entries);

    CGuiEventEntryList m_Entries;
    QByteArray m_EventGroupGlobalID;
    QSet<LockKey> m_LockFailures;
};
