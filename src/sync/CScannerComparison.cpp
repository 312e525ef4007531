// The comparison half of CScanner: name matches, then moves by content and
// by identity (creation time, or a folder's device and inode).
#include "sync/CScanner.h"

#include <QThread>
#include <QSet>
#include <QThreadPool>
#include <QVector>
#include <algorithm>
#include <atomic>

#include "core/CSpace.h"
#include "sync/CFolderIdentities.h"
#include "sync/ScanExit.h"
#include "threading/logging/CLogStream.h"

namespace {

// Content comparison reads this many files at a time at most; more only
// make a disk seek between them.
constexpr int MaxFingerprintReaders = 4;
// The scanning thread asks whether it may go on after this many files.
constexpr int FingerprintsPerCheck = 32;

// Maps from this size on are freed on a helper thread.
constexpr int ReleaseAsideFrom = 4096;

// Empties the map. Freeing tens of thousands of records (their nodes, keys,
// names and fingerprints) takes as long as comparing them, and the scan has
// no need to wait for it: a large map is freed on a helper thread. Records
// copied from it keep their data (copies share it by reference count).
void releaseAside(CScanner::RecordMap &map)
{
    if (map.size() < ReleaseAsideFrom) {
        map.clear();
        return;
    }
    auto *aside = new CScanner::RecordMap;
    aside->swap(map);
    QThreadPool::globalInstance()->start([aside] { delete aside; });
}

qint64 createTimeKey(const CFileRecord &record)
{
    return record.getCreateTime().toMSecsSinceEpoch();
}

// The name of the folder that holds the entry ("" in the root).
QString folderNameOf(const CFileRecord &record)
{
    QString path = record.getPath(); // "/a/b/"
    path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Whether both records name the inode a scan saw (folders only carry one).
bool sameIdentity(const CFileRecord &a, const CFileRecord &b)
{
    return a.getInode() != 0 && a.getInode() == b.getInode() && a.getDevice() == b.getDevice();
}

bool byNameThenFolder(const CFileRecord &a, const CFileRecord &b)
{
    const QString nameA = a.getName();
    const QString nameB = b.getName();
    if (nameA != nameB)
        return nameA < nameB;
    return a.getPath() < b.getPath();
}

} // namespace

bool CScanner::compare(RecordMap &dbMap, RecordMap &fsMap, CCompareResult *result, bool isDir)
{
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        SCAN_EXIT(Error);
    }
    if (!canContinue())
        SCAN_EXIT(Abort);
    m_ExcludedLeft = 0;
    m_ExcludedRight = 0;
    if (isDir) {
        m_KnownFolders = CFolderIdentities::recallAll(identityScope());
        m_KeptByTheirName.clear();
        m_RowsMovedAway = unsettledRowsMovedAway(dbMap, fsMap);
    }
    if (!isDir)
        m_RowsMovedAway.unite(settlingRowsRenamedAway(dbMap, fsMap));
    dropBelowUnlistedFolders(fsMap, false);
    dropBelowUnlistedFolders(dbMap, true);
    const qint64 fsTotal = fsMap.size();
    const qint64 dbTotal = dbMap.size();
    CCompareResult cmpRes;
    // A full scan read them while it listed; one that could not be read is
    // read again, and reported, when the comparison needs it.
    if (!isDir && m_CompareHashes && !m_FingerprintsRead && !readMatchedFingerprints(dbMap, fsMap))
        SCAN_EXIT(Abort);
    if (!diffNameMatches(dbMap, fsMap, cmpRes, isDir))
        return false;
    if (!isDir && !diffSingles(cmpRes, true, true))
        return false;
    if (isDir)
        m_UnsureFolderMoves.clear();
    if (!diffSingles(cmpRes, false, false))
        return false;
    if (isDir)
        noteUnsureFolderMoves(cmpRes);
    // Entries whose content could not be read are out of this scan on both sides.
    const qint64 fsCount = fsTotal - m_ExcludedLeft;
    const qint64 dbCount = dbTotal - m_ExcludedRight;
    if (cmpRes.totalCount() != fsCount + dbCount) {
        ZQ_ASSERT((cmpRes.totalCount() == (fsCount + dbCount)));
        SCAN_EXIT(Error);
    }
    if (cmpRes.totalLeftCount() != fsCount) {
        ZQ_ASSERT((cmpRes.totalLeftCount() == fsCount));
        SCAN_EXIT(Error);
    }
    if (cmpRes.totalRightCount() != dbCount) {
        ZQ_ASSERT((cmpRes.totalRightCount() == dbCount));
        SCAN_EXIT(Error);
    }
    *result = cmpRes;
    SCAN_EXIT(Success);
}

QSet<QString> CScanner::settlingRowsRenamedAway(const RecordMap &dbFiles, const RecordMap &fsFiles) const
{
    // A file renamed while a new one is written at its old name (a log
    // rotated under a program that goes on writing): the row would wait at
    // its name until the newcomer settles, its renamed file would look new
    // meanwhile, and the row be deleted later. A rename keeps the birth time:
    // a new file born with the row is the row's file, which moves there now;
    // the newcomer is recorded once it settles.
    QSet<QString> renamed;
    if (m_Unsettled.isEmpty())
        return renamed;
    QMultiHash<qint64, QString> settlingRowsByBirth;
    for (const QString &key : qAsConst(m_Unsettled)) {
        const auto row = dbFiles.constFind(key);
        if (row != dbFiles.cend() && row->hasCreateTime())
            settlingRowsByBirth.insert(createTimeKey(*row), key);
    }
    if (settlingRowsByBirth.isEmpty())
        return renamed;
    for (auto it = fsFiles.cbegin(); it != fsFiles.cend(); ++it) {
        if (!it->hasCreateTime() || dbFiles.contains(it.key()) || m_Unsettled.contains(it.key()))
            continue;
        // The key holds whole milliseconds: a file made just before or after
        // the row's (by the same program, or one whose name is never
        // stored) is another file, and the row, taken out of its settling,
        // would be deleted while its renamed file still settles.
        const qint64 birth = createTimeKey(*it);
        for (auto row = settlingRowsByBirth.constFind(birth); row != settlingRowsByBirth.cend() && row.key() == birth;
             ++row) {
            if (CFileRecord::sameTime(*it, dbFiles.value(*row), CFileRecord::CF_CreateTime))
                renamed.insert(*row);
        }
    }
    return renamed;
}

bool CScanner::readMatchedFingerprints(const RecordMap &dbMap, const RecordMap &fsMap)
{
    // The files whose content the comparison will read: same path, and
    // times, attributes and size agree.
    QVector<CFileRecord> wanted;
    for (auto it = fsMap.cbegin(); it != fsMap.cend(); ++it) {
        const auto match = dbMap.constFind(it.key());
        bool ok = true;
        if (match != dbMap.cend() && CFileRecord::isSame(it.value(), match.value(), false, &ok) && ok)
            wanted.append(it.value());
    }
    // Each record caches its own fingerprint, so the readers share nothing
    // but the index of the next file.
    QVector<char> failed(wanted.size(), 0);
    std::atomic<int> next { 0 };
    std::atomic<bool> stop { false };
    const auto readNext = [&wanted, &failed, &next, &stop]() {
        const int i = next++;
        if (i >= wanted.size() || stop.load())
            return false;
        bool ok = true;
        wanted.at(i).getFingerprint(&ok);
        failed[i] = ok ? 0 : 1;
        return true;
    };
    const int helpers = qMin(fingerprintReaderCount(), wanted.size()) - 1;
    QThreadPool readers;
    readers.setMaxThreadCount(qMax(1, helpers));
    for (int i = 0; i < helpers; ++i)
        readers.start([&readNext] {
            while (readNext()) {
            }
        });
    bool proceed = true;
    for (int done = 0; readNext(); ++done) {
        if (done % FingerprintsPerCheck == 0 && !canContinue()) {
            stop = true;
            proceed = false;
        }
    }
    readers.waitForDone();
    for (int i = 0; i < failed.size(); ++i) {
        if (failed.at(i))
            excludeUnreadable(wanted.at(i));
    }
    return proceed;
}

int CScanner::fingerprintReaderCount()
{
    return qBound(1, QThread::idealThreadCount(), MaxFingerprintReaders);
}

void CScanner::excludeUnreadable(const CFileRecord &record)
{
    const QString key = keyOf(record);
    if (!m_Unreadable.contains(key)) {
        m_Unreadable.insert(key);
        ZQ_WARNING << "cannot read the content, entry left out of this scan:" << absolutePath(key).toString();
    }
}

bool CScanner::readFingerprint(const CFileRecord &fs, QByteArray &fingerprint)
{
    bool ok = true;
    fingerprint = fs.getFingerprint(&ok);
    if (ok)
        return true;
    excludeUnreadable(fs);
    return false;
}

CScanner::Sameness CScanner::sameEntry(const CFileRecord &fs, const CFileRecord &db, bool compareContent)
{
    bool ok = true;
    // Times, attributes and size first: content is read only when they agree.
    const bool same = CFileRecord::isSame(fs, db, false, &ok);
    if (!ok)
        return Sameness::Failed;
    if (!same)
        return Sameness::Different;
    if (fs.isDirectory() || !compareContent)
        return Sameness::Equal;
    if (!m_Unreadable.isEmpty() && m_Unreadable.contains(keyOf(fs)))
        return Sameness::Unreadable;
    QByteArray left;
    if (!readFingerprint(fs, left))
        return Sameness::Unreadable;
    const QByteArray right = db.getFingerprint();
    // A file that vanished since it was listed, or a row without a fingerprint, cannot be equal.
    if (left.isEmpty() || right.isEmpty())
        return Sameness::Different;
    return left == right ? Sameness::Equal : Sameness::Different;
}

void CScanner::addNameMatch(CCompareResult &result, const CFileRecord &fs, const CFileRecord &db, Sameness sameness)
{
    switch (sameness) {
    case Sameness::Equal:
        ++result.m_Equals;
        break;
    case Sameness::Different:
        result.m_Diffs.append({ fs, db });
        break;
    case Sameness::Unreadable:
        ++m_ExcludedLeft;
        ++m_ExcludedRight;
        break;
    case Sameness::Failed:
        break;
    }
}

bool CScanner::isTheFolderSeenAt(const CFileRecord &fs, const QString &key) const
{
    const CFolderIdentities::Identity known = m_KnownFolders.value(key);
    return !known.isValid() || (known.device == fs.getDevice() && known.inode == fs.getInode());
}

bool CScanner::isSurelyTheFolderOf(const CFileRecord &fs, const CFileRecord &db) const
{
    const CFolderIdentities::Identity known = m_KnownFolders.value(keyOf(db));
    const CFolderIdentities::Identity seen = diskIdentityOf(fs);
    if (!known.isValid() || known.device != seen.device || known.inode != seen.inode)
        return false;
    // The inode of a removed folder goes to the next new one: its generation
    // tells them apart, or else its birth time.
    if (!known.generation.isEmpty() && !seen.generation.isEmpty())
        return known.generation == seen.generation;
    return known.byBirthTime && fs.hasCreateTime() && db.hasCreateTime()
        && CFileRecord::sameTime(fs, db, CFileRecord::CF_CreateTime);
}

bool CScanner::isSurelyAnotherFolder(const CFileRecord &fs, const CFileRecord &db) const
{
    const CFolderIdentities::Identity known = m_KnownFolders.value(keyOf(db));
    const CFolderIdentities::Identity seen = diskIdentityOf(fs);
    if (!known.isValid() || known.device != seen.device || known.inode != seen.inode)
        return true;
    if (!known.generation.isEmpty() && !seen.generation.isEmpty())
        return known.generation != seen.generation;
    return known.byBirthTime && fs.hasCreateTime() && db.hasCreateTime()
        && !CFileRecord::sameTime(fs, db, CFileRecord::CF_CreateTime);
}

QSet<QString> CScanner::unsettledRowsMovedAway(const RecordMap &dbFolders, const RecordMap &fsFolders)
{
    QSet<QString> moved;
    if (m_Unsettled.isEmpty() || m_KnownFolders.isEmpty())
        return moved;
    QHash<QPair<quint64, quint64>, QString> settled;
    for (auto it = fsFolders.cbegin(); it != fsFolders.cend(); ++it) {
        if (!m_Unsettled.contains(it.key()) && !isBelowOneOf(m_Unsettled, it.key()))
            settled.insert({ it->getDevice(), it->getInode() }, it.key());
    }
    for (const QString &key : m_Unsettled) {
        const auto row = dbFolders.constFind(key);
        const CFolderIdentities::Identity known = m_KnownFolders.value(key);
        if (row == dbFolders.cend() || !known.isValid())
            continue;
        const auto found = settled.constFind({ known.device, known.inode });
        if (found != settled.cend() && isSurelyTheFolderOf(fsFolders.value(*found), *row)
            && !movedIntoItsOwnPlace(*row, fsFolders.value(*found))) {
            ZQ_LOG << "a folder renamed while something settles at its name:" << key << "now" << *found;
            moved.insert(key);
        }
    }
    return moved;
}

bool CScanner::liesBelowItsRow(const CFileRecord &db, const CFileRecord &fs, bool letterCaseAside)
{
    if (!letterCaseAside)
        return keyOf(fs).startsWith(keyOf(db) + QLatin1Char('/'));
    // ASCII letters alone, as the name clash check folds them.
    const auto folded = [](QString text) {
        for (QChar &c : text) {
            if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                c = QChar(c.unicode() + ('a' - 'A'));
        }
        return text;
    };
    return folded(keyOf(fs)).startsWith(folded(keyOf(db)) + QLatin1Char('/'));
}

bool CScanner::movedIntoItsOwnPlace(const CFileRecord &db, const CFileRecord &fs)
{
    // A folder moved into the folder made at its old name (mv d t; mkdir d;
    // mv t d/t) cannot be one move of its row: the row still holds the name
    // the new place lies below, and no member could carry the move out. Its
    // row stays with the name and the folder below is made anew; its files
    // pair as moves by their own names and contents, so they keep their
    // history.
    if (!liesBelowItsRow(db, fs))
        return false;
    ZQ_LOG << "a folder moved into the one made at its name is left to the name:" << keyOf(db) << "now"
           << keyOf(fs);
    m_KeptByTheirName.insert(keyOf(fs));
    return true;
}

void CScanner::settleNameMatchesOfMovedFolders(const QList<CNameMatch> &heldBack, CCompareResult &result)
{
    QHash<QPair<quint64, quint64>, int> singles;
    for (int i = 0; i < result.m_SinglesLeft.size(); ++i) {
        const CFileRecord &single = result.m_SinglesLeft.at(i);
        singles.insert({ single.getDevice(), single.getInode() }, i);
    }
    QSet<int> taken;
    for (const CNameMatch &match : heldBack) {
        const CFolderIdentities::Identity known = m_KnownFolders.value(keyOf(match.db));
        const auto found = singles.constFind({ known.device, known.inode });
        if (found == singles.cend() || taken.contains(*found)
            || !isSurelyTheFolderOf(result.m_SinglesLeft.at(*found), match.db)
            || movedIntoItsOwnPlace(match.db, result.m_SinglesLeft.at(*found))) {
            addNameMatch(result, match.fs, match.db, match.sameness);
            continue;
        }
        // Both become singles: the move detection pairs the row with the
        // folder it was, and the one at its name is new.
        ZQ_LOG << "a folder renamed and another made with its name:" << keyOf(match.db) << "now"
               << keyOf(result.m_SinglesLeft.at(*found));
        taken.insert(*found);
        result.m_SinglesLeft.append(match.fs);
        result.m_SinglesRight.append(match.db);
    }
}

bool CScanner::diffNameMatches(RecordMap &dbMap, RecordMap &fsMap, CCompareResult &result, bool isDir)
{
    if (fsMap.isEmpty() || dbMap.isEmpty()) {
        for (auto it = fsMap.cbegin(); it != fsMap.cend(); ++it)
            result.m_SinglesLeft.append(it.value());
        for (auto it = dbMap.cbegin(); it != dbMap.cend(); ++it)
            result.m_SinglesRight.append(it.value());
        fsMap.clear();
        dbMap.clear();
        SCAN_EXIT(Success);
    }
    const bool walkDisk = fsMap.size() <= dbMap.size();
    RecordMap &lcmp = walkDisk ? fsMap : dbMap;
    RecordMap &other = walkDisk ? dbMap : fsMap;
    // Neither map shrinks entry by entry (each erase may rehash): both are
    // read, then emptied at once.
    int matched = 0;
    QList<CNameMatch> heldBack;
    for (auto it = lcmp.cbegin(); it != lcmp.cend(); ++it) {
        if (!canContinue())
            SCAN_EXIT(Abort);
        const auto match = other.constFind(it.key());
        if (match == other.cend()) {
            (walkDisk ? result.m_SinglesLeft : result.m_SinglesRight).append(it.value());
            continue;
        }
        ++matched;
        const CFileRecord &fs = walkDisk ? it.value() : match.value();
        const CFileRecord &db = walkDisk ? match.value() : it.value();
        const Sameness sameness = sameEntry(fs, db, m_CompareHashes);
        if (sameness == Sameness::Failed) {
            const bool ok = false;
            ZQ_ASSERT(ok);
            SCAN_EXIT(Error);
        }
        // Another folder at the name of one a scan saw: that one may live
        // on under another name, which its row must follow.
        if (isDir && !isTheFolderSeenAt(fs, keyOf(db))) {
            heldBack.append({ fs, db, sameness });
            continue;
        }
        addNameMatch(result, fs, db, sameness);
    }
    if (matched < other.size()) {
        for (auto it = other.cbegin(); it != other.cend(); ++it) {
            if (!lcmp.contains(it.key()))
                (walkDisk ? result.m_SinglesRight : result.m_SinglesLeft).append(it.value());
        }
    }
    if (!heldBack.isEmpty())
        settleNameMatchesOfMovedFolders(heldBack, result);
    releaseAside(lcmp);
    releaseAside(other);
    SCAN_EXIT(Success);
}

bool CScanner::diffSingles(CCompareResult &result, bool byFingerprint, bool strict)
{
    if (result.m_SinglesLeft.isEmpty() || result.m_SinglesRight.isEmpty())
        SCAN_EXIT(Success);
    using Key = QByteArray;
    QHash<Key, QList<CFileRecord>> left, right;
    QList<CFileRecord> keyless[2];
    left.reserve(result.m_SinglesLeft.size());
    right.reserve(result.m_SinglesRight.size());
    // Without a birth time only a folder's identity, as a scan of this
    // session saw it, pairs it: never a shared stand-in time.
    const auto keyFor = [this, byFingerprint](CFileRecord &record, bool onDisk) -> QByteArray {
        if (byFingerprint)
            return record.getFingerprint();
        if (record.isDirectory() && !(onDisk && record.hasCreateTime())) {
            const CFolderIdentities::Identity identity =
                onDisk ? diskIdentityOf(record) : m_KnownFolders.value(keyOf(record));
            // A row's folder as a scan saw it: findMoves prefers it among
            // the candidates born at the same time.
            if (!onDisk && identity.isValid())
                record.setIdentity(identity.device, identity.inode);
            if (identity.isValid() && !identity.byBirthTime)
                return identity.pairingKey();
        }
        return record.hasCreateTime() ? QByteArray::number(createTimeKey(record)) : QByteArray();
    };
    // Disk records: the fingerprint is the MD5 of the content, read here once.
    const QList<CFileRecord> singlesLeft = std::move(result.m_SinglesLeft);
    result.m_SinglesLeft.clear();
    for (CFileRecord record : singlesLeft) {
        if (!canContinue())
            SCAN_EXIT(Abort);
        QByteArray key;
        if (byFingerprint) {
            if (!readFingerprint(record, key)) {
                ++m_ExcludedLeft;
                continue;
            }
        } else {
            key = keyFor(record, true);
        }
        if (key.isEmpty())
            keyless[0].append(record);
        else
            left[key].append(record);
    }
    const QList<CFileRecord> singlesRight = std::move(result.m_SinglesRight);
    result.m_SinglesRight.clear();
    for (CFileRecord record : singlesRight) {
        if (!canContinue())
            SCAN_EXIT(Abort);
        const QByteArray key = keyFor(record, false);
        if (key.isEmpty())
            keyless[1].append(record);
        else
            right[key].append(record);
    }
    result.m_SinglesLeft = keyless[0];
    result.m_SinglesRight = keyless[1];

    const bool walkLeft = left.size() <= right.size();
    QHash<Key, QList<CFileRecord>> &walked = walkLeft ? left : right;
    QHash<Key, QList<CFileRecord>> &other = walkLeft ? right : left;
    for (auto it = walked.begin(); it != walked.end(); it = walked.erase(it)) {
        if (!canContinue())
            SCAN_EXIT(Abort);
        auto match = other.find(it.key());
        if (match == other.end()) {
            (walkLeft ? result.m_SinglesLeft : result.m_SinglesRight).append(it.value());
            continue;
        }
        const QList<CFileRecord> leftRecords = walkLeft ? it.value() : match.value();
        const QList<CFileRecord> rightRecords = walkLeft ? match.value() : it.value();
        other.erase(match);
        if (!findMoves(leftRecords, rightRecords, result, strict))
            return false;
    }
    for (auto it = other.cbegin(); it != other.cend(); ++it)
        (walkLeft ? result.m_SinglesRight : result.m_SinglesLeft).append(it.value());
    SCAN_EXIT(Success);
}

bool CScanner::findMoves(QList<CFileRecord> left, QList<CFileRecord> right, CCompareResult &result, bool strict)
{
    if (!canContinue())
        SCAN_EXIT(Abort);
    std::sort(left.begin(), left.end(), byNameThenFolder);
    if (!canContinue())
        SCAN_EXIT(Abort);
    std::sort(right.begin(), right.end(), byNameThenFolder);
    if (!canContinue())
        SCAN_EXIT(Abort);
    const bool leftOuter = left.size() <= right.size();
    QList<CFileRecord> &outer = leftOuter ? left : right;
    QList<CFileRecord> &inner = leftOuter ? right : left;
    while (!outer.isEmpty()) {
        if (!canContinue())
            SCAN_EXIT(Abort);
        const CFileRecord record = outer.takeFirst();
        // Folders made together (mkdir -p, an unpacked archive) share their
        // creation time: a candidate of the same name in a folder of the same
        // name, then one of the same name, then one in the same folder or a
        // folder of the same name, is tried before the others, so that a
        // child is never taken for its renamed parent nor for its cousin of
        // the same name in a renamed tree.
        // Before all of them comes the one a scan saw as this very folder
        // (its device and inode): a shared birth time is no evidence
        // against it.
        const QString folderName = folderNameOf(record);
        std::stable_sort(inner.begin(), inner.end(), [&record, &folderName](const CFileRecord &a, const CFileRecord &b) {
            const auto rank = [&record, &folderName](const CFileRecord &candidate) {
                if (sameIdentity(candidate, record))
                    return 0;
                const bool sameFolderName = folderNameOf(candidate) == folderName;
                if (candidate.getName() == record.getName())
                    return sameFolderName ? 1 : 2;
                if (candidate.getPath() == record.getPath())
                    return 3;
                return sameFolderName ? 4 : 5;
            };
            return rank(a) < rank(b);
        });
        bool paired = false;
        for (int i = 0; i < inner.size(); ++i) {
            if (!canContinue())
                SCAN_EXIT(Abort);
            const CFileRecord &fs = leftOuter ? record : inner.at(i);
            const CFileRecord &db = leftOuter ? inner.at(i) : record;
            // A file moved into the folder made at its name is no more one
            // move than a folder is: its row leaves the name to the folder
            // (into the trash), and the file is recorded anew. So too below
            // its name in another letter case: the folder, made before the
            // files' moves, would meet the row still there and turn it
            // virtual in the clash, where its move never finds it.
            if (liesBelowItsRow(db, fs, !fs.isDirectory())
                || (fs.isDirectory() && m_KeptByTheirName.contains(keyOf(fs))))
                continue;
            const Sameness sameness = sameEntry(fs, db, true);
            if (sameness == Sameness::Failed) {
                const bool ok = false;
                ZQ_ASSERT(ok);
                SCAN_EXIT(Error);
            }
            if (sameness == Sameness::Equal) {
                result.m_Moves.append({ fs, db });
            } else if (!strict && CFileRecord::sameTime(fs, db, CFileRecord::CF_CreateTime)) {
                // The key holds whole milliseconds: an entry born in the same
                // one, but not at the same time, is another entry.
                result.m_MoveDiffs.append({ fs, db });
            } else {
                continue;
            }
            inner.removeAt(i);
            paired = true;
            break;
        }
        if (!paired)
            (leftOuter ? result.m_SinglesLeft : result.m_SinglesRight).append(record);
    }
    (leftOuter ? result.m_SinglesRight : result.m_SinglesLeft).append(inner);
    if (!canContinue())
        SCAN_EXIT(Abort);
    SCAN_EXIT(Success);
}

CFolderIdentities::Identity CScanner::diskIdentityOf(const CFileRecord &record) const
{
    const CFolderIdentities::Identity seen = m_SeenFolders.value(keyOf(record));
    if (seen.isValid())
        return seen;
    CFolderIdentities::Identity identity;
    identity.device = record.getDevice();
    identity.inode = record.getInode();
    return identity;
}

void CScanner::noteUnsureFolderMoves(const CCompareResult &dirResult)
{
    for (const QList<CFileRecordPair> *pairs : { &dirResult.m_Moves, &dirResult.m_MoveDiffs }) {
        for (const CFileRecordPair &pair : *pairs) {
            if (!pair.left.hasCreateTime() && !diskIdentityOf(pair.left).isSure())
                m_UnsureFolderMoves.insert(keyOf(pair.right));
        }
    }
}

namespace {

QString parentKeyOf(const QString &key)
{
    return key.left(key.lastIndexOf(QLatin1Char('/')));
}

// Whether an entry moved from below oldFolder to below newFolder.
bool movedBelow(const QHash<QString, QString> &moves, const QString &oldFolder, const QString &newFolder)
{
    const QString oldPrefix = oldFolder + QLatin1Char('/');
    const QString newPrefix = newFolder + QLatin1Char('/');
    for (auto it = moves.cbegin(); it != moves.cend(); ++it) {
        if (it.key().startsWith(oldPrefix) && it.value().startsWith(newPrefix))
            return true;
    }
    return false;
}

} // namespace

void CScanner::keepSureFolderMoves(CCompareResult &dirResult, const CCompareResult &fileResult)
{
    if (m_UnsureFolderMoves.isEmpty())
        return;
    // Old key to new key of every move that rests on more than an inode.
    QHash<QString, QString> sure;
    for (const QList<CFileRecordPair> *pairs : { &fileResult.m_Moves, &fileResult.m_MoveDiffs }) {
        for (const CFileRecordPair &pair : *pairs)
            sure.insert(keyOf(pair.right), keyOf(pair.left));
    }
    QList<CFileRecordPair> unsure;
    QSet<QString> unsureDiffs;
    for (QList<CFileRecordPair> *pairs : { &dirResult.m_Moves, &dirResult.m_MoveDiffs }) {
        for (auto it = pairs->begin(); it != pairs->end();) {
            if (m_UnsureFolderMoves.contains(keyOf(it->right))) {
                unsure.append(*it);
                if (pairs == &dirResult.m_MoveDiffs)
                    unsureDiffs.insert(keyOf(it->right));
                it = pairs->erase(it);
            } else {
                sure.insert(keyOf(it->right), keyOf(it->left));
                ++it;
            }
        }
    }
    // Deepest first, a folder is sure once something below it moved along;
    // then parents first, a folder that kept its name in a sure folder moved
    // with it.
    const auto depth = [](const CFileRecordPair &pair) { return keyOf(pair.right).count(QLatin1Char('/')); };
    std::stable_sort(unsure.begin(), unsure.end(),
                     [&depth](const CFileRecordPair &a, const CFileRecordPair &b) { return depth(a) > depth(b); });
    QList<bool> confirmed;
    for (const CFileRecordPair &pair : unsure) {
        const bool movedAlong = movedBelow(sure, keyOf(pair.right), keyOf(pair.left));
        if (movedAlong)
            sure.insert(keyOf(pair.right), keyOf(pair.left));
        confirmed.append(movedAlong);
    }
    for (int i = unsure.size() - 1; i >= 0; --i) {
        const CFileRecordPair &pair = unsure.at(i);
        if (confirmed.at(i) || pair.left.getName() != pair.right.getName())
            continue;
        const auto parent = sure.constFind(parentKeyOf(keyOf(pair.right)));
        if (parent != sure.cend() && *parent == parentKeyOf(keyOf(pair.left))) {
            sure.insert(keyOf(pair.right), keyOf(pair.left));
            confirmed[i] = true;
        }
    }
    for (int i = 0; i < unsure.size(); ++i) {
        const CFileRecordPair &pair = unsure.at(i);
        if (confirmed.at(i)) {
            (unsureDiffs.contains(keyOf(pair.right)) ? dirResult.m_MoveDiffs : dirResult.m_Moves).append(pair);
            continue;
        }
        ZQ_LOG << "a folder with the inode of a missing one, and nothing of it moved along: a new folder"
               << keyOf(pair.left) << keyOf(pair.right);
        dirResult.m_SinglesLeft.append(pair.left);
        dirResult.m_SinglesRight.append(pair.right);
    }
}
