#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include "sync/CFSDBOperations.h"
#include "sync/CFileRecord.h"
#include "sync/CFolderNameFilter.h"
#include "system/platform/CPlatformFileSystem.h"

class CContentPrefetch;
class CFileInfo;

// Turns the local file-system events of a Space (created, modified, moved,
// deleted) into the Space's own history: file and version rows, version
// contents in the version cache, and the outgoing events that tell the
// other members. Every row change is stored together with its outgoing
// event in one transaction.
//
// An archiver lives for one run of the archiver task (or the delayed
// archiver task) over a batch of events; process() is called once per event
// and the caller reads the status after each call.
class CArchiver : public CFSDBOperations
{
    Q_OBJECT

public:
    // task may be null: the Space then decides whether archiving may go on.
    CArchiver(CSpace *space, CSpaceTask *task);
    ~CArchiver() override;

    // Archives one event; true for Success and Skip. On return the event
    // holds the attributes the handler changed (for a Delay after a late
    // change: the file's new size and modification time).
    bool process(CEvent &event) override;
    bool canContinue() override;

    // The events between beginBatch and endBatch are stored in one
    // transaction of the caller: their signals wait for its end (see
    // holdSignals), and the Space root's volume is read once for all of
    // them instead of once per event (the root itself is still tested per
    // event).
    void beginBatch();
    void endBatch(bool committed);

    // The events the run is about to archive, before the first of them: a
    // folder that receives enough created files and folders against its
    // size has its names read once (see CFolderNameFilter), and the entries
    // created there need no reading of their name group while the group is
    // empty. Each folder the files enter, and each folder above it, counts
    // as a folder arriving in its parent (it may be new, made by its own
    // event or by forcePath).
    void planArrivals(const QList<CEvent> &events);
    // The run's created and changed small files are asked of prefetch (in
    // the run's order), whose content this archiver then takes as it
    // imports them; null stops that. The prefetch outlives its use here.
    void prefetchContents(const QList<CEvent> &events, CContentPrefetch *prefetch);
    // Name groups that the folder name filter answered without a statement.
    quint64 groupReadsSpared() const { return m_GroupReadsSpared; }
    // Each created file a folder expects in the run allows reading this
    // many of its names, over all the loads of the run (a load again after
    // another writer's change included): a name read costs about 2,400
    // instructions, the group reading a created file spares about 410,000.
    static constexpr int NamesPerArrival = 100;
    // A folder expecting fewer created files keeps the group readings.
    static constexpr int MinArrivals = 2;

    // The one event group of every outgoing event made for the current
    // local event; made on first use.
    QByteArray getEventGroupGlobalID();

    // A directory row records its folder as present with this value in
    // CurrentVersionIDInFS.
    static constexpr quint32 DirectoryInFS = 0xFFFFFFFFu;

private:
    // ---- handlers of the local event types
    bool processCreateOrModify();
    bool processMove();
    bool processDelete();

    // ---- shared operations
    bool forcePath(CDBFile &target);
    bool createDirectory(CDBFile &target);
    // aloneByName, when given, tells for a folder row inserted here whether
    // its name group was known empty before the insert (see
    // isNewFolderAloneByName).
    bool createOrUpdateOrReuseDirectory(CDBFile &target, bool *aloneByName = nullptr);
    bool createFileVersion(CDBFile &targetFile, CDBVersion &version);
    // The rows of real files outside the trash with exactly the file's path
    // and name, taken from the file's name group; groupEmpty tells whether
    // that group was empty.
    QList<CDBFile> storedFileOfGroup(const CDBFile &file, bool *groupEmpty, bool *ok);
    // Whether the folder name filter knows the file's name group to be
    // empty; reads the folder's names first where the plan says it pays.
    bool isGroupSurelyEmpty(const CDBFile &file);
    // For a folder row about to be inserted in a batch: whether the folder
    // name filter knows its name group to be empty (a planned folder takes
    // its arrival in its parent either way).
    bool isNewFolderAloneByName(const CDBFile &dir);
    // One planned arrival into the folder has come.
    void takeArrival(const QString &folderText);
    // A row of this name was written into the folder (inserted, moved or
    // renamed there) in the open transaction.
    void noteNameWritten(const QString &folderText, const QString &name);
    // The folder a created-file event's file enters, as its row's path
    // reads; empty for other events.
    static QString arrivalFolder(const CEvent &event);
    bool moveFileOrDir(CDBFile &source, CDBFile &target, CDBFile &moveRoot);
    // A move never carries an entry past the path budget: such an entry is
    // put back at its place on disk, its row and every member's copy stay
    // there, and the user is told. False when it could not be put back.
    bool putBackBeyondBudget(const CDBFile &row, const QString &newFolder, const QString &newName);
    // The content of a moved folder kept at its place, by row id; the
    // topmost of them are put back.
    QSet<quint32> keepInPlaceBeyondBudget(const QList<CDBFile> &entries, const QString &oldText,
                                          const QString &newText);
    // The folder rows above the kept entries, made again at the old place.
    bool recordFoldersOfKept(const QList<CDBFile> &entries, const QSet<quint32> &kept);
    // A folder text below the moved folder's old content text, at its new one.
    static QString movedFolderText(const QString &path, const QString &oldText, const QString &newText);

    // ---- helpers of the handlers
    // The full path of an entry named by the current event; false (with a
    // warning) for a folder text or name that the file table cannot hold or
    // that would lead out of the Space folder.
    bool eventEntryPath(const QString &folderText, const QString &name, CPath &fullPath) const;
    // Whether every member can hold the entry at that place: a path beyond
    // the budget below the longest Space root, or a name the name rules
    // refuse (as receivers refuse them), is left out here. The user is told
    // once per place (the topmost refused folder stands for what lies below
    // it): a warning, the event's history record marked failed, and the
    // notification a receiver would give.
    bool isStorableForMembers(const QString &folderText, const QString &name, bool isDirectory);
    enum class Unstorable { No, Name, Length };
    Unstorable unstorableFor(const QString &folderText, const QString &name, bool isDirectory) const;
    // True only the first time this process asks for the place in this Space folder.
    bool isToldFirstTime(const QString &place) const;
    // Whether the entry exists with exactly this letter case.
    static bool existsExactly(const CFileInfo &info);
    // The same for an entry whose status (links not followed) was just read.
    static bool existsExactly(const CFileInfo &info, const CPlatformFileSystem::EntryTimes &status);
    bool hasLeftItsPlace(const CDBFile &row) const override;
    // Whether a link, a FIFO, a socket or a device is at the entry's place.
    static bool isLinkOrSpecialFile(const CFileInfo &info);
    // What is at the entry's place (a link not followed), asked of the file
    // information: KindOther for a special file or nothing.
    static CPlatformFileSystem::Kind kindOf(const CFileInfo &info);
    // A recorded file whose place holds a link or a special file is gone for
    // the Space: it goes to the trash as a deletion does (its versions stay)
    // and the user is told. Without such a row the event is skipped.
    bool leaveOutReplacedFile(const QString &folderText, const QString &name, const CPath &fullPath);
    // The modification time (UTC) and size the file information gives, in
    // one status read without a conversion to local time; false when it
    // could not be read.
    static bool currentState(const CFileInfo &info, QDateTime *modified, qint64 *size);
    // Records the rescan error for the path; Rescan when it was recorded.
    bool rescan(const CPath &path, CRescanErrorInfo::Error error);
    // The prototype rows of an entry on disk, from its record. With
    // digestOnImport a file is not read: its version has no fingerprint
    // until createFileVersion imports the content (or takes a stored
    // version whole).
    // With a status of the path (links not followed) just read, the record
    // is made from it, without reading it again; the record made stands for
    // the entry on disk in the event's later steps (diskRecordOf).
    bool rowsFromDisk(const CPath &fullPath, bool isDirectory, CDBFile &file, CDBVersion &version,
                      bool digestOnImport = false, const CPlatformFileSystem::EntryTimes *status = nullptr);
    // The record read ahead with the file's content, while the path still
    // names the file of its stamp (in the status given, or read now); false
    // otherwise.
    bool preparedRecord(const CPath &fullPath, const CPlatformFileSystem::EntryTimes *status,
                        CFileRecord &record) const;
    // The entry on disk as rowsFromDisk recorded it for the current event,
    // or read now for another path. Its content digest is read when asked.
    CFileRecord diskRecordOf(const CPath &fullPath) const;
    // Whether the file at fullPath (the path the rows name) has the times
    // its rows record, as the time-stamp correction compares them: then the
    // correction has nothing to do. One status read where the correction
    // makes several, none where the import has just read it.
    bool timesKept(const CPath &fullPath, const CDBFile &file, const CDBVersion &version) const;
    // Whether a row equals the entry on disk (for a file with its version in
    // the folder); ok false when the comparison could not be made. With a
    // status of the path just read (links not followed), it is not read again.
    bool rowMatchesDisk(const CDBFile &row, const CPath &fullPath, bool *ok,
                        const CPlatformFileSystem::EntryTimes *status = nullptr);
    // Whether an entry on disk equals what a row records (creation time,
    // attributes; for a file also modification time and content). A
    // creation time the file system does not keep agrees with any.
    static bool sameEntry(CFileRecord disk, const CFileRecord &recorded, bool compareContent, bool *ok);
    // The attribute word of a row after a change found on disk: the bits a
    // disk holds from the disk, the bits only peers keep as stored.
    static quint32 keptPeerAttributes(quint32 stored, quint32 fromDisk);
    // The trashed form of a row.
    CDBFile trashedForm(const CDBFile &row, quint32 trasherID, const QDateTime &trashTime) const;
    // The visible entries outside the trash below a folder row, at any depth,
    // ordered by path and name.
    QList<CDBFile> listContentOf(const CDBFile &folder, bool *ok) const;
    // Queues an outgoing event inside the running transaction.
    bool queueEventOut(CEvent &event, quint32 historyID, quint32 fileID, quint32 versionID,
                       const QString &oldPath = QString(), const QString &oldName = QString());

    // ---- row values and outgoing events built from rows, through the
    // builders of the file-system operations.
    bool entryFromRecord(const CFileRecord &record, CDBFile &newFile, CDBVersion &newVersion) const;
    CDBFile forcedDirectory(const CDBFile &model, const QString &path, const QString &name);
    CEvent directoryEvent(const CDBFile &dir);
    CEvent fileVersionEvent(bool isNewFile, const CDBFile &file, const CDBVersion &version,
                            const CDBVersion &parentVersion);
    CEvent currentVersionEvent(const CDBVersion &version);
    CEvent fileDataEvent(const CDBFile &file);
    CEvent moveEvent(const CDBFile &target, const CDBFile &source, const CDBFile &moveRoot);
    QByteArray deviceGlobalID(quint32 deviceID) const;
    static bool deletePathOf(const CDBFile &target, const CDBFile &moveRoot, CPath &deletePath, int &depth);

    QByteArray m_EventGroupGlobalID;
    bool m_InBatch = false;
    bool m_VolumeReadInBatch = false;
    // Folder rows (folder text + "/" + name) that forcePath found real and
    // outside the trash in the open batch. Files created in the folders a
    // batch meets need no lookup of them again; any event that may change
    // folder rows (not a file's creation or change, or one that meets a
    // name clash) forgets them, and so does the batch's end.
    QSet<QString> m_BatchFolders;
    // The folded names of folders that receive many created files in this
    // run; valid from batch to batch while nobody else writes.
    CFolderNameFilter m_NameFilter;
    // Created files each folder still expects in this run, and the names
    // the run may still read of it.
    QHash<QString, int> m_Arrivals;
    QHash<QString, int> m_LoadBudget;
    // The folders (parent's text + name) the run may make, each counted as
    // one arrival in its parent until its row is made.
    QSet<QString> m_PlannedFolders;
    quint64 m_GroupReadsSpared = 0;
    CContentPrefetch *m_Prefetch = nullptr;
    // The record of the current event's entry on disk (at m_DiskRecordSource)
    // that its rows were made from.
    CFileRecord m_DiskRecord;
    CPath m_DiskRecordSource;
};
