// The order in which a scan stores its events: folders' moves parent first
// and after the moves that free their new names, and every name freed
// before an entry takes it (a deleted or moved file before the file or
// folder arriving at its name, a move out of a deleted folder before that
// folder's deletion).
#include "sync/CScanner.h"

#include <QHash>
#include <QSet>
#include <QVector>
#include <algorithm>
#include <functional>

namespace {

QString parentKey(const CFileRecord &record)
{
    const QString path = record.getPath();
    return path.endsWith(QLatin1Char('/')) ? path.left(path.size() - 1) : path;
}

int depthOf(const CFileRecordPair &pair)
{
    return pair.right.getPath().count(QLatin1Char('/'));
}

// Moves what picked picks from one list to the end of another, in order.
template <typename T, typename Pick>
void moveWhere(QList<T> &from, QList<T> &into, Pick picked)
{
    for (auto it = from.begin(); it != from.end();) {
        if (picked(*it)) {
            into.append(*it);
            it = from.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

QStringList CScanner::foldersFoundMissing(const CCompareResult &dirResult)
{
    QStringList missing = sortedKeys(dirResult.m_SinglesRight);
    for (const QList<CFileRecordPair> *pairs : { &dirResult.m_Moves, &dirResult.m_MoveDiffs }) {
        for (const CFileRecordPair &pair : *pairs)
            missing.append(keyOf(pair.right));
    }
    return missing;
}

CCompareResult CScanner::takeMovesOutOfDeletedFolders(const CCompareResult &dirResult,
                                                      CCompareResult &fileResult) const
{
    CCompareResult movedOut;
    if (dirResult.m_SinglesRight.isEmpty())
        return movedOut;
    QSet<QString> deleted;
    for (const CFileRecord &folder : dirResult.m_SinglesRight)
        deleted.insert(keyOf(folder));
    // One that took the deleted folder's own name must wait for the
    // folder's row to go first.
    const auto movedOutOfDeleted = [&deleted](const CFileRecordPair &pair) {
        return isBelowOneOf(deleted, keyOf(pair.right)) && !deleted.contains(keyOf(pair.left));
    };
    moveWhere(fileResult.m_Moves, movedOut.m_Moves, movedOutOfDeleted);
    moveWhere(fileResult.m_MoveDiffs, movedOut.m_MoveDiffs, movedOutOfDeleted);
    // The file that leaves a name such a move takes (renamed over, or
    // renamed away) comes along and is stored first: stored later with the
    // rest of the files, its row would still hold the name, and the moved
    // file's row would turn virtual in the clash beside it. A move taken
    // along may take a name in its turn. Names are folded beyond what the
    // clash check folds (ASCII letters): a name freed early for nothing does
    // no harm.
    const auto oldKey = [this](const CFileRecord &record) {
        return (folderAfterMoves(record.getPath()) + record.getName()).toLower();
    };
    for (int from = 0; from < movedOut.movedCount();) {
        QSet<QString> taken;
        for (const QList<CFileRecordPair> *pairs : { &movedOut.m_Moves, &movedOut.m_MoveDiffs }) {
            for (const CFileRecordPair &pair : *pairs)
                taken.insert(keyOf(pair.left).toLower());
        }
        from = movedOut.movedCount();
        moveWhere(fileResult.m_SinglesRight, movedOut.m_SinglesRight,
                  [&](const CFileRecord &record) { return taken.contains(oldKey(record)); });
        const auto leavesATakenName = [&](const CFileRecordPair &pair) { return taken.contains(oldKey(pair.right)); };
        moveWhere(fileResult.m_Moves, movedOut.m_Moves, leavesATakenName);
        moveWhere(fileResult.m_MoveDiffs, movedOut.m_MoveDiffs, leavesATakenName);
    }
    return movedOut;
}

CCompareResult CScanner::takeFileNamesTakenByFolders(const CCompareResult &dirResult, CCompareResult &fileResult,
                                                     CCompareResult &beforeFolderMoves) const
{
    CCompareResult freed;
    // Folded beyond what the clash check folds (ASCII letters): a name freed
    // early for nothing does no harm.
    QSet<QString> made;
    for (const CFileRecord &folder : dirResult.m_SinglesLeft)
        made.insert(keyOf(folder).toLower());
    QSet<QString> arriving = made;
    for (const QList<CFileRecordPair> *pairs : { &dirResult.m_Moves, &dirResult.m_MoveDiffs }) {
        for (const CFileRecordPair &pair : *pairs)
            arriving.insert(keyOf(pair.left).toLower());
    }
    if (arriving.isEmpty())
        return freed;
    // Named where the moves of the folders, stored before them, take their rows.
    const auto frees = [this, &arriving](const CFileRecord &old) {
        return arriving.contains((folderAfterMoves(old.getPath()) + old.getName()).toLower());
    };
    QList<CFileRecord> &deleted = fileResult.m_SinglesRight;
    for (auto it = deleted.begin(); it != deleted.end();) {
        if (frees(*it)) {
            freed.m_SinglesRight.append(*it);
            it = deleted.erase(it);
        } else {
            ++it;
        }
    }
    // A file moved into a folder made here needs that folder first (the
    // folders' moves are stored before these).
    QSet<QString> targets;
    for (QList<CFileRecordPair> *pairs : { &fileResult.m_Moves, &fileResult.m_MoveDiffs }) {
        for (auto it = pairs->begin(); it != pairs->end();) {
            if (frees(it->right) && !isBelowOneOf(made, keyOf(it->left).toLower())) {
                targets.insert(keyOf(it->left).toLower());
                freed.m_Moves.append(*it);
                it = pairs->erase(it);
            } else {
                ++it;
            }
        }
    }
    // A file such a move goes over (renamed onto its name) goes first, as in
    // the file result.
    for (auto it = deleted.begin(); !targets.isEmpty() && it != deleted.end();) {
        if (targets.contains((folderAfterMoves(it->getPath()) + it->getName()).toLower())) {
            freed.m_SinglesRight.append(*it);
            it = deleted.erase(it);
        } else {
            ++it;
        }
    }
    // What no folder's move touches goes before the folders' moves too: a
    // folder may be renamed to the name it frees.
    const auto untouched = [this](const CFileRecord &record) {
        return folderAfterMoves(record.getPath()) == record.getPath();
    };
    for (auto it = freed.m_SinglesRight.begin(); it != freed.m_SinglesRight.end();) {
        if (untouched(*it)) {
            beforeFolderMoves.m_SinglesRight.append(*it);
            it = freed.m_SinglesRight.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = freed.m_Moves.begin(); it != freed.m_Moves.end();) {
        if (untouched(it->right) && !isBelowOneOf(arriving, keyOf(it->left).toLower())) {
            beforeFolderMoves.m_Moves.append(*it);
            it = freed.m_Moves.erase(it);
        } else {
            ++it;
        }
    }
    return freed;
}

void CScanner::orderMoves(CCompareResult &dirResult, CCompareResult &fileResult)
{
    // Old folder key to new folder key of every moved folder.
    QHash<QString, QString> &movedFolders = m_FolderMoves;
    movedFolders.clear();
    for (const QList<CFileRecordPair> *pairs : { &dirResult.m_Moves, &dirResult.m_MoveDiffs }) {
        for (const CFileRecordPair &pair : *pairs)
            movedFolders.insert(keyOf(pair.right), keyOf(pair.left));
    }
    if (movedFolders.isEmpty())
        return;
    // An unchanged entry that moved with its folder needs no event: the
    // archiver moves a folder's rows with it.
    const auto movedWithItsFolder = [&movedFolders](const CFileRecordPair &pair) {
        if (pair.left.getName() != pair.right.getName())
            return false;
        const auto folder = movedFolders.constFind(parentKey(pair.right));
        return folder != movedFolders.cend() && *folder == parentKey(pair.left);
    };
    for (QList<CFileRecordPair> *pairs : { &dirResult.m_Moves, &fileResult.m_Moves }) {
        pairs->erase(std::remove_if(pairs->begin(), pairs->end(), movedWithItsFolder), pairs->end());
    }
    // A file that only changed, while its folder moved, is changed where the
    // folder's move takes its row.
    QList<CFileRecordPair> &fileMoveDiffs = fileResult.m_MoveDiffs;
    for (auto it = fileMoveDiffs.begin(); it != fileMoveDiffs.end();) {
        if (movedWithItsFolder(*it)) {
            fileResult.m_Diffs.append(*it);
            it = fileMoveDiffs.erase(it);
        } else {
            ++it;
        }
    }
    // Parents first: a child stored before its parent would be moved onto a
    // folder the archiver has to make.
    // A folder's move and its move with changed attributes are the same
    // event: one list, so that a parent goes first whichever it is.
    const auto parentFirst = [](const CFileRecordPair &a, const CFileRecordPair &b) { return depthOf(a) < depthOf(b); };
    dirResult.m_Moves += std::exchange(dirResult.m_MoveDiffs, {});
    std::stable_sort(dirResult.m_Moves.begin(), dirResult.m_Moves.end(), parentFirst);
    freeingMovesFirst(dirResult.m_Moves);
}

void CScanner::freeingMovesFirst(QList<CFileRecordPair> &moves)
{
    // A folder renamed to the name of one moved away (mv e1 Docs/e1; mv x
    // e1) is stored after that move: before it, the name is still held and
    // the clash of names would hide the renamed folder. A move waits for
    // the one freeing its new name (letter case aside) and, as before, for
    // the moves of the folders above its own.
    QHash<QString, int> bySource;
    for (int i = 0; i < moves.size(); ++i)
        bySource.insert(keyOf(moves.at(i).right).toLower(), i);
    bool waits = false;
    for (const CFileRecordPair &move : moves)
        waits = waits || bySource.contains(keyOf(move.left).toLower());
    if (!waits)
        return;
    enum class Mark { None, Visiting, Done };
    QVector<Mark> marks(moves.size(), Mark::None);
    QList<CFileRecordPair> ordered;
    std::function<void(int)> place = [&](int i) {
        if (marks.at(i) != Mark::None)
            return; // placed, or a cycle (two folders swapped): the order stands
        marks[i] = Mark::Visiting;
        const QString source = keyOf(moves.at(i).right).toLower();
        for (QString above = source.left(source.lastIndexOf(QLatin1Char('/'))); !above.isEmpty();
             above = above.left(above.lastIndexOf(QLatin1Char('/')))) {
            const auto parent = bySource.constFind(above);
            if (parent != bySource.cend())
                place(*parent);
        }
        const auto freeing = bySource.constFind(keyOf(moves.at(i).left).toLower());
        if (freeing != bySource.cend() && *freeing != i)
            place(*freeing);
        marks[i] = Mark::Done;
        ordered.append(moves.at(i));
    };
    for (int i = 0; i < moves.size(); ++i)
        place(i);
    moves = ordered;
}

void CScanner::takeNamesFreedForOthers(CCompareResult &result, CCompareResult &freed) const
{
    if (result.m_SinglesRight.isEmpty() && result.movedCount() == 0)
        return;
    // Folded beyond what the clash check folds (ASCII letters): a name freed
    // early for nothing does no harm.
    const auto folded = [](const QString &key) { return key.toLower(); };
    QHash<QString, int> arriving;
    for (const CFileRecord &record : result.m_SinglesLeft)
        ++arriving[folded(keyOf(record))];
    for (const QList<CFileRecordPair> *pairs : { &result.m_Moves, &result.m_MoveDiffs }) {
        for (const CFileRecordPair &pair : *pairs)
            ++arriving[folded(keyOf(pair.left))];
    }
    if (arriving.isEmpty())
        return;
    const auto oldKey = [this, &folded](const CFileRecord &record) {
        return folded(folderAfterMoves(record.getPath()) + record.getName());
    };
    QList<CFileRecord> &deleted = result.m_SinglesRight;
    for (auto it = deleted.begin(); it != deleted.end();) {
        if (arriving.contains(oldKey(*it))) {
            freed.m_SinglesRight.append(*it);
            it = deleted.erase(it);
        } else {
            ++it;
        }
    }
    // A move's own new name (a rename in letter case only) takes nothing
    // from it.
    for (QList<CFileRecordPair> *pairs : { &result.m_Moves, &result.m_MoveDiffs }) {
        for (auto it = pairs->begin(); it != pairs->end();) {
            const QString from = oldKey(it->right);
            const int others = arriving.value(from) - (folded(keyOf(it->left)) == from ? 1 : 0);
            if (others > 0) {
                freed.m_Moves.append(*it);
                it = pairs->erase(it);
            } else {
                ++it;
            }
        }
    }
}

QString CScanner::folderAfterMoves(const QString &folder) const
{
    if (m_FolderMoves.isEmpty())
        return folder;
    const QString key = folder.endsWith(QLatin1Char('/')) ? folder.left(folder.size() - 1) : folder;
    // The deepest moved folder that holds it.
    for (int end = key.size(); end > 0; end = key.lastIndexOf(QLatin1Char('/'), end - 1)) {
        const auto moved = m_FolderMoves.constFind(key.left(end));
        if (moved != m_FolderMoves.cend())
            return *moved + key.mid(end) + QLatin1Char('/');
    }
    return folder;
}
