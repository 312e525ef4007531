#pragma once

#include <QDir>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

#include "fs/CFSVolumeInfo.h"
#include "misc/CPath.h"
#include "sync/CCompareResult.h"
#include "sync/CFileRecord.h"
#include "sync/CFolderIdentities.h"
#include "system/platform/CPlatformDirWalker.h"

class CEvent;
class CFSFilter;
class CFingerprintReaders;
class CSpace;
class CTask;
class IFSEventStore;

// Compares the folder of one Space with its database rows and stores what
// differs as local file-system events (created, modified, moved, deleted)
// for the archiver. A scanner lives for one run of the scanner task.
class CScanner
{
    Q_GADGET

public:
    enum Status { Success = 0, Abort = 1, Error = 2, Rescan = 3 };
    Q_ENUM(Status)

    // Space-relative path ("/a/b.txt") to record.
    using RecordMap = QHash<QString, CFileRecord>;

    CScanner(CTask *task, CSpace *space, IFSEventStore *store);
    virtual ~CScanner();
    CScanner(const CScanner &) = delete;
    CScanner &operator=(const CScanner &) = delete;

    // The changed-path scan over Space-relative folders.
    virtual bool process(const QList<CPath> &paths, bool *changes);
    // The full scan.
    virtual bool process(bool *changes);
    virtual bool canContinue();

    Status getStatus() const { return m_Status; }
    void setCompareHashes(bool compare) { m_CompareHashes = compare; }
    // Entries still settling, by Space-relative key ("/docs/a.txt"): the
    // next scans leave them out on both sides (no event), with everything
    // below them, until they are set again. Below a folder found moved the
    // rows at the entry's old place stay out as well.
    void setUnsettledEntries(const QSet<QString> &keys);
    bool getCompareHashes() const { return m_CompareHashes; }
    // How many threads read the fingerprints of name-matched files.
    static int fingerprintReaderCount();
    // "CScanner::Status (Abort)"; a value without a name as its number.
    static QString statusText(int status);

    bool hasChangedPaths();
    bool isFullScanRequested();
    // After a successful scan: whether it read the entries of this
    // Space-relative folder from disk and compared them with the rows,
    // contents included, leaving nothing of the scan out (no unreadable,
    // vanished or unlisted entry). A change reported there before the scan
    // began is no news to it.
    bool hasCompared(const CPath &folder) const;

    // Listing. path: absolute folder inside the Space root; folder: Space-relative.
    bool getFSEntries(const CPath &path, RecordMap &files, RecordMap &folders, bool recursive);
    bool getDBDirEntries(const CPath &folder, RecordMap &folders, bool recursive);
    bool getDBFileEntries(const CPath &folder, RecordMap &files, bool recursive);

    // Comparison of one kind; both maps are consumed.
    bool compare(RecordMap &dbMap, RecordMap &fsMap, CCompareResult *result, bool isDir);

    // Stores the events of one result; the result's lists are emptied.
    // filesFirst (of a folder result): file deletions and moves stored after
    // the folders' moves and before the rest, emptied as well.
    bool processResult(CCompareResult *result, bool isDir, CCompareResult *filesFirst = nullptr);

protected:
    bool exitProcessing(Status status);

private:
    enum class Sameness { Equal, Different, Unreadable, Failed };
    struct CKeyedRecords;
    struct CNameMatch
    {
        CFileRecord fs;
        CFileRecord db;
        Sameness sameness;
    };

    bool prepareFSListing(const CPath &path, bool *present);
    // getFSEntries that tells whether the folder was there (present false:
    // nothing listed).
    bool getFSEntries(const CPath &path, RecordMap &files, RecordMap &folders, bool recursive, bool *present);
    // Leaves out of the rows the old places of the settling entries below
    // the folders the comparison found moved.
    void dropSettlingBelowMovedFolders(const CCompareResult &dirResult, RecordMap &dbFolders, RecordMap &dbFiles) const;
    // "" for the root, "/a/b" for a folder below it.
    static QString folderKeyOf(const CPath &folder);
    static QStringList sortedKeys(const QList<CFileRecord> &records);
    // Whether the folder is one of the trees or lies below one.
    static bool isInTree(const QSet<QString> &trees, const QString &key);
    // Whether a folder of the set holds the key, at any depth below it.
    static bool isBelowOneOf(const QSet<QString> &folders, const QString &key);
    // The disk entries (recursive: the whole tree) of a folder this scan
    // met, unless the scan read them already; the rows of a folder likewise.
    bool listSeenFolderOnce(const QString &key, RecordMap &files, RecordMap &folders, bool recursive);
    bool getDBEntriesOnce(const QString &key, RecordMap &folders, RecordMap &files, bool recursive);
    // getFSEntries of a folder an earlier listing of this scan found: one
    // that is gone now ends the scan with Rescan.
    bool getSeenFolderEntries(const CPath &path, RecordMap &files, RecordMap &folders, bool recursive);
    // The whole Space, disk and rows listed at the same time.
    bool getAllEntries(RecordMap &fsFiles, RecordMap &fsFolders, RecordMap &dbFolders, RecordMap &dbFiles);
    Status listEntries(const CPath &basePath, const CPath &scanPath, RecordMap &files, RecordMap &folders,
                       CFSFilter *filter, const CFSVolumeInfo &volume, bool recursive,
                       const std::function<bool()> &mayContinue, CFingerprintReaders *readers = nullptr,
                       const CPlatformDirWalker::Identity &start = CPlatformDirWalker::Identity());
    bool scan(const CPath &basePath, const CPath &scanPath, RecordMap &files, RecordMap &folders,
              CFSFilter *filter, const CFSVolumeInfo &volume, bool recursive);
    bool getDBEntries(const CPath &folder, RecordMap &map, bool recursive, bool isDir);
    // name: the entry's last component as the disk holds it.
    bool acceptListedName(const QString &key, const QByteArray &name);
    // A folder whose entries could not be listed: they stay out of this scan on both sides.
    void noteUnlistedFolder(const QString &key, int error);
    // rows: the map holds rows (a folder's row found moved away is kept).
    void dropBelowUnlistedFolders(RecordMap &map, bool rows) const;
    // The rows of files whose names settle but which a new file born with
    // them shows renamed: those rows are compared, the names left out.
    QSet<QString> settlingRowsRenamedAway(const RecordMap &dbFiles, const RecordMap &fsFiles) const;
    // The settling names whose folder rows are, beyond doubt, folders found
    // elsewhere on disk (renamed, and something else at the name settles).
    QSet<QString> unsettledRowsMovedAway(const RecordMap &dbFolders, const RecordMap &fsFolders);

    bool diffNameMatches(RecordMap &dbMap, RecordMap &fsMap, CCompareResult &result, bool isDir);
    void addNameMatch(CCompareResult &result, const CFileRecord &fs, const CFileRecord &db, Sameness sameness);
    // Whether the folder on disk is the one a scan saw at the key, as far as
    // one did.
    bool isTheFolderSeenAt(const CFileRecord &fs, const QString &key) const;
    // Whether the folder on disk is, beyond doubt, the one a scan saw where
    // the row is.
    bool isSurelyTheFolderOf(const CFileRecord &fs, const CFileRecord &db) const;
    // Whether the folder on disk is, beyond doubt, not the one a scan saw
    // where the row is (another inode, generation or birth time).
    bool isSurelyAnotherFolder(const CFileRecord &fs, const CFileRecord &db) const;
    // A folder row whose folder is found, as far as a scan can tell, at an
    // entry still settling, while its own name holds it no longer: the scan
    // must wait for that entry.
    bool waitsForSettlingFolder(const RecordMap &dbFolders, const RecordMap &fsFolders) const;
    // A folder found at the name of a row while the folder a scan saw there
    // is found elsewhere (renamed, and another made with its name): the
    // match is undone, both go to the move detection. Other matches stand.
    void settleNameMatchesOfMovedFolders(const QList<CNameMatch> &heldBack, CCompareResult &result);
    // Whether the folder of row db, found at fs, lies below the row's own
    // place: a folder made at its old name holds it.
    bool movedIntoItsOwnPlace(const CFileRecord &db, const CFileRecord &fs);
    // Whether fs lies below the place of row db (with letterCaseAside,
    // below its name in any letter case): no move of the row can take it
    // there. (A folder's move can take a folder below its name in another
    // letter case: folders' moves are stored before the folders made.)
    static bool liesBelowItsRow(const CFileRecord &db, const CFileRecord &fs, bool letterCaseAside = false);
    bool diffSinglesByFingerprint(CCompareResult &result);
    bool diffSinglesByCreateTime(CCompareResult &result);
    bool diffSingles(CCompareResult &result, bool byFingerprint, bool strict);
    bool findMoves(QList<CFileRecord> left, QList<CFileRecord> right, CCompareResult &result, bool strict);
    Sameness sameEntry(const CFileRecord &fs, const CFileRecord &db, bool compareContent);
    // Reads a disk record's fingerprint; an unreadable file is logged once
    // and left out of the scan (false).
    bool readFingerprint(const CFileRecord &fs, QByteArray &fingerprint);
    void excludeUnreadable(const CFileRecord &record);
    // Reads, on a few threads, the fingerprints that the comparison of
    // name-matched files will ask for; false when the task must stop.
    bool readMatchedFingerprints(const RecordMap &dbMap, const RecordMap &fsMap);

    // A folder's identity as this scan saw it on disk.
    CFolderIdentities::Identity diskIdentityOf(const CFileRecord &record) const;
    // Folder moves paired by an inode alone (no generation): they stand
    // only when something below the folder moved along with it (a file or
    // a folder paired on its own); the others become a deletion and a
    // creation.
    void noteUnsureFolderMoves(const CCompareResult &dirResult);
    void keepSureFolderMoves(CCompareResult &dirResult, const CCompareResult &fileResult);

    bool finishScan(CCompareResult &dirResult, CCompareResult &fileResult, bool *changes);
    // The folders the rows name that are not where the rows say any more.
    static QStringList foldersFoundMissing(const CCompareResult &dirResult);
    // The file moves out of the folders the folder result deletes: they are
    // stored before those deletions. The deletions and moves of the files
    // whose names they take come along, and go first.
    CCompareResult takeMovesOutOfDeletedFolders(const CCompareResult &dirResult, CCompareResult &fileResult) const;
    // The file deletions and moves of a file result whose old names (letter
    // case aside, where the folders' moves take them) a folder made or moved
    // here takes: stored before those folders; those that no folder's move
    // touches into beforeFolderMoves, stored before all folders.
    CCompareResult takeFileNamesTakenByFolders(const CCompareResult &dirResult, CCompareResult &fileResult,
                                               CCompareResult &beforeFolderMoves) const;
    // Puts each folder move after the move that frees its new name, keeping
    // every move after those of the folders above it.
    static void freeingMovesFirst(QList<CFileRecordPair> &moves);
    // Drops the moves of unchanged entries that moved with their folder,
    // makes those of changed files changes at the new place, and puts folder
    // moves parent first.
    void orderMoves(CCompareResult &dirResult, CCompareResult &fileResult);
    // The folder text ("/a/b/") where the folder's rows are once the moves
    // of this scan's folders are archived.
    QString folderAfterMoves(const QString &folder) const;
    bool generateEvents(int eventType, const QList<CFileRecord> &records, QList<CEvent> *events);
    bool generateEvents(int eventType, const QList<CFileRecordPair> &pairs, QList<CEvent> *events);
    // The deleted and the moved files of a file result whose old names
    // (letter case aside) another created or moved file of it takes, into
    // freed: stored before those.
    void takeNamesFreedForOthers(CCompareResult &result, CCompareResult &freed) const;
    bool storeGroup(QList<CEvent> &events);

    CPath absolutePath(const QString &relative) const;
    static QString keyOf(const CFileRecord &record);
    // Names this Space folder for the folder identities kept between scans.
    QString identityScope() const;
    void resetScanState();

    Status m_Status = Success;
    CTask *m_Task = nullptr;
    CSpace *m_Space = nullptr;
    bool m_CompareHashes = true;
    IFSEventStore *m_Store = nullptr;

    CPath m_Root;
    CFSVolumeInfo m_Volume;
    // Entries left out of this scan: unreadable content, names the file
    // table cannot hold. Each is logged once per scan.
    QSet<QString> m_Unreadable;
    QSet<QString> m_RefusedNames;
    // Folders the listing could not read ("" for the root); logged once per scan.
    QSet<QString> m_UnlistedFolders;
    // Files gone between their folder's listing and their status: left out on both sides.
    QSet<QString> m_VanishedEntries;
    // Space-relative keys ("" for the root) of the folders whose entries
    // this scan read from disk.
    QSet<QString> m_ListedFolders;
    // The folders walked with everything below them.
    QSet<QString> m_WalkedTrees;
    // Folders whose rows this scan read, and those read with all rows below them.
    QSet<QString> m_DBFolders;
    QSet<QString> m_DBTrees;
    // Entries still settling (Space-relative keys) and their folders: left
    // out of changed-path scans on both sides, with what lies below them.
    QSet<QString> m_Unsettled;
    QSet<QString> m_UnsettledFolders;
    // Identities of the folders that listings of single folders met, and the
    // one the next listing's start folder must still have: a folder listed
    // as one and opened as another was replaced while the scan ran.
    QHash<QString, CPlatformDirWalker::Identity> m_ListedIdentities;
    CPlatformDirWalker::Identity m_StartIdentity {};
    // Identities of the folders that this scan listed.
    QHash<QString, CFolderIdentities::Identity> m_SeenFolders;
    // What earlier scans saw of the folders, as the folder comparison began.
    CFolderIdentities::Map m_KnownFolders;
    // Folders found below the place of the row they are (moved into the
    // folder made at its name): their row keeps its name, and no other row
    // may pair with them.
    QSet<QString> m_KeptByTheirName;
    // Settling names whose folder rows are compared all the same (and the rows below them).
    QSet<QString> m_RowsMovedAway;
    // Row keys of the folder moves of the last folder comparison that rest on an inode alone.
    QSet<QString> m_UnsureFolderMoves;
    // Old key to new key of the folders this scan found moved.
    QHash<QString, QString> m_FolderMoves;
    // The full scan's readers read every fingerprint the file comparison will ask for.
    bool m_FingerprintsRead = false;
    qint64 m_ExcludedLeft = 0;
    qint64 m_ExcludedRight = 0;
};
