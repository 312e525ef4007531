#include "sync/CScanner.h"

#include "core/CSpace.h"
#include "sync/ScanExit.h"
#include "threading/logging/CContext.h"
#include "threading/logging/CLogStream.h"

// The changed-path scan: the folders the watcher reported, one level below
// them, and the trees of the folders moved, made or removed there; the
// entries still settling stay out of it.

void CScanner::setUnsettledEntries(const QSet<QString> &keys)
{
    m_Unsettled = keys;
    m_UnsettledFolders.clear();
    for (const QString &key : keys)
        m_UnsettledFolders.insert(key.left(qMax(0, key.lastIndexOf(QLatin1Char('/')))));
}

void CScanner::dropSettlingBelowMovedFolders(const CCompareResult &dirResult, RecordMap &dbFolders,
                                             RecordMap &dbFiles) const
{
    if (m_Unsettled.isEmpty())
        return;
    // New place to old place of every moved folder.
    QHash<QString, QString> oldPlaces;
    for (const QList<CFileRecordPair> *pairs : { &dirResult.m_Moves, &dirResult.m_MoveDiffs }) {
        for (const CFileRecordPair &pair : *pairs)
            oldPlaces.insert(keyOf(pair.left), keyOf(pair.right));
    }
    if (oldPlaces.isEmpty())
        return;
    // A settling entry below a moved folder is left out at its new place;
    // its row still stands at the old one and would look deleted there. It
    // moves with its folder's rows and is compared once it has settled.
    QSet<QString> atOldPlace;
    for (const QString &key : m_Unsettled) {
        // The deepest moved folder above it.
        for (int slash = key.lastIndexOf(QLatin1Char('/')); slash > 0;
             slash = key.lastIndexOf(QLatin1Char('/'), slash - 1)) {
            const auto old = oldPlaces.constFind(key.left(slash));
            if (old != oldPlaces.cend()) {
                atOldPlace.insert(*old + key.mid(slash));
                break;
            }
        }
    }
    if (atOldPlace.isEmpty())
        return;
    for (RecordMap *map : { &dbFolders, &dbFiles }) {
        for (auto it = map->begin(); it != map->end();) {
            if (atOldPlace.contains(it.key()) || isBelowOneOf(atOldPlace, it.key()))
                it = map->erase(it);
            else
                ++it;
        }
    }
}

bool CScanner::waitsForSettlingFolder(const RecordMap &dbFolders, const RecordMap &fsFolders) const
{
    if (m_Unsettled.isEmpty() || m_KnownFolders.isEmpty())
        return false;
    QHash<QPair<quint64, quint64>, QString> settling;
    for (auto it = fsFolders.cbegin(); it != fsFolders.cend(); ++it) {
        if (isInTree(m_Unsettled, it.key()))
            settling.insert({ it->getDevice(), it->getInode() }, it.key());
    }
    if (settling.isEmpty())
        return false;
    // A folder row whose folder left its name for a place still settling
    // (its report came late, or its name changed again there) is compared
    // on its own: its entries would look deleted, and the folder new once it
    // settles. The scan waits for it instead.
    for (auto it = dbFolders.cbegin(); it != dbFolders.cend(); ++it) {
        if (isInTree(m_Unsettled, it.key()))
            continue;
        const CFolderIdentities::Identity known = m_KnownFolders.value(it.key());
        if (!known.isValid())
            continue;
        const auto atName = fsFolders.constFind(it.key());
        if (atName != fsFolders.cend() && isTheFolderSeenAt(*atName, it.key()))
            continue;
        const auto found = settling.constFind({ known.device, known.inode });
        if (found == settling.cend() || isSurelyAnotherFolder(fsFolders.value(*found), *it))
            continue;
        ZQ_LOG << "a folder moved to a place still settling, scanning again once it settled:" << it.key() << "now"
               << *found;
        return true;
    }
    return false;
}

bool CScanner::process(const QList<CPath> &paths, bool *changes)
{
    if (changes)
        *changes = false;
    resetScanState();
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        SCAN_EXIT(Error);
    }
    if (paths.isEmpty())
        SCAN_EXIT(Success);
    if (!m_Store)
        SCAN_EXIT(Error);

    // Reported paths often lie inside one another (every folder of a tree
    // copied in): each folder's entries are read once per scan, on each
    // side, however many of the steps below meet it.
    RecordMap fsFiles, fsFolders, dbFolders, dbFiles;
    QStringList keys;
    keys.reserve(paths.size());
    for (const CPath &path : paths)
        keys.append(folderKeyOf(path));
    // A reported folder gone from disk was removed or renamed: the listing
    // of the folder above it tells which, so that the rows of a renamed one
    // do not become deletions when it is reported before its new name.
    for (int i = 0; i < keys.size(); ++i) {
        const QString key = keys.at(i);
        bool present = true;
        if (!m_ListedFolders.contains(key) && !getFSEntries(absolutePath(key), fsFiles, fsFolders, false, &present))
            return false;
        if (!present && !key.isEmpty()) {
            const QString parent = key.left(key.lastIndexOf(QLatin1Char('/')));
            if (!keys.contains(parent))
                keys.append(parent);
        }
        if (!getDBEntriesOnce(key, dbFolders, dbFiles, false))
            return false;
    }
    // One level deeper: what the folders of the reported paths hold.
    const RecordMap dbFoldersFound = dbFolders;
    for (auto it = dbFoldersFound.cbegin(); it != dbFoldersFound.cend(); ++it) {
        if (!getDBEntriesOnce(it.key(), dbFolders, dbFiles, false))
            return false;
    }
    const RecordMap fsFoldersFound = fsFolders;
    for (auto it = fsFoldersFound.cbegin(); it != fsFoldersFound.cend(); ++it) {
        if (!listSeenFolderOnce(it.key(), fsFiles, fsFolders, false))
            return false;
    }
    if (!canContinue())
        SCAN_EXIT(Abort);
    if (isFullScanRequested() || hasChangedPaths())
        SCAN_EXIT(Rescan);

    // Moved folders take their subtrees along; follow them pass by pass
    // until a pass finds no further moved folder.
    CCompareResult dirResult;
    int previousMoved = 0;
    for (;;) {
        RecordMap dbCopy = dbFolders;
        RecordMap fsCopy = fsFolders;
        if (!compare(dbCopy, fsCopy, &dirResult, true))
            return false;
        const int moved = dirResult.movedCount();
        if (moved == 0 || moved == previousMoved)
            break;
        previousMoved = moved;
        for (const QList<CFileRecordPair> *pairs : { &dirResult.m_Moves, &dirResult.m_MoveDiffs }) {
            for (const CFileRecordPair &pair : *pairs) {
                if (!listSeenFolderOnce(keyOf(pair.left), fsFiles, fsFolders, true)
                    || !getDBEntriesOnce(keyOf(pair.right), dbFolders, dbFiles, true))
                    return false;
            }
        }
    }
    const bool foldersMovedOrDeleted = dirResult.movedCount() > 0 || !dirResult.m_SinglesRight.isEmpty();
    // Parents first: a folder's walk reads what lies below it.
    for (const QString &created : sortedKeys(dirResult.m_SinglesLeft)) {
        if (!listSeenFolderOnce(created, fsFiles, fsFolders, true))
            return false;
    }
    for (const QString &deleted : sortedKeys(dirResult.m_SinglesRight)) {
        if (!getDBEntriesOnce(deleted, dbFolders, dbFiles, true))
            return false;
    }
    dropSettlingBelowMovedFolders(dirResult, dbFolders, dbFiles);
    if (waitsForSettlingFolder(dbFolders, fsFolders))
        SCAN_EXIT(Rescan);
    if (!compare(dbFolders, fsFolders, &dirResult, true))
        return false;
    if (isFullScanRequested())
        SCAN_EXIT(Rescan);
    if (foldersMovedOrDeleted && hasChangedPaths())
        SCAN_EXIT(Rescan);

    CCompareResult fileResult;
    if (!compare(dbFiles, fsFiles, &fileResult, false))
        return false;
    return finishScan(dirResult, fileResult, changes);
}
