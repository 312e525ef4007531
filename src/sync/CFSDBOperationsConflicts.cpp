// Entries whose names differ only in letter case, the folders that must
// exist above an entry before it is written, and local edits in version
// conflicts.

#include <algorithm>

#include "core/CNotificationCenter.h"
#include "core/CNotificationEvent.h"
#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDBVersionFlag.h"
#include "misc/CTextHelpers.h"
#include "sync/CFSDBOperations.h"
#include "sync/FSDBExit.h"
#include "threading/logging/CLogStream.h"

namespace {

bool storeFlags(const CDBFile &row)
{
    if (!CDBFileFlag().isValid(row.getFlags())) {
        zqPrintAssert("CDBFileFlag().isValid(path.getFlags())", __FILE__, __LINE__);
        return false;
    }
    CDBAPI api;
    return api.setFileFlags(row.getID(), row.getFlags());
}

} // namespace

bool CFSDBOperations::checkAndHandleNameConflict(CDBFile &file)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    if (!file.isValid()) {
        ZQ_ASSERT(file.isValid());
        FSDB_EXIT(Error);
    }
    FSDB_REQUIRE_SPACE();
    QList<CDBFile> group = nameGroupOf(file);
    // A row whose entry has left its place is no rival: judged now, it
    // would keep the name or lose the clash and have its content made
    // virtual, while its own queued move or deletion is what settles the
    // name, at the place it leaves.
    group.erase(std::remove_if(group.begin(), group.end(),
                               [&](const CDBFile &entry) {
                                   return entry.getID() != file.getID() && !entry.isVirtual()
                                       && hasLeftItsPlace(entry);
                               }),
                group.end());
    if (group.isEmpty())
        FSDB_EXIT(Skip);
    if (group.size() == 1) {
        CDBFile &only = group.first();
        if (!clearNameConflict(only))
            return false;
        if (only.getID() == file.getID())
            file = only;
        FSDB_EXIT(Success);
    }
    ++m_NameClashesMet;
    ZQ_WARNING << "name conflict detected:" << file.toString();
    const int phase = m_Space->getPhase();
    if (phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS) {
        CNotificationEvent notification(CNotificationEvent::NET_NameConflict);
        notification.setSpaceName(m_Space->getName());
        notification.setFilePath(file.getName());
        sNotificationCenter()->addEvent(notification);
    }
    {
        CDBTransactionGuard guard;
        if (!guard.begin())
            FSDB_EXIT(Error);
        QList<CDBFile> changed;
        for (CDBFile &entry : group) {
            const quint32 before = entry.getFlags();
            const bool isArgument = entry.getID() == file.getID();
            if (!setNameConflict(entry, !isArgument))
                return false;
            if (isArgument)
                file = entry;
            if (entry.getFlags() != before)
                changed.append(entry);
        }
        if (!guard.commit())
            FSDB_EXIT(Error);
        signalFileEntryChanged(changed);
    }
    CDBFile toDevirtualize = chooseEntryToDevirtualize(group);
    if (!toDevirtualize.isValid()) {
        ZQ_ASSERT(toDevirtualize.isValid());
        FSDB_EXIT(Error);
    }
    if (!devirtualize(toDevirtualize))
        return false;
    if (toDevirtualize.getID() == file.getID())
        file = toDevirtualize;
    FSDB_EXIT(Success);
}

bool CFSDBOperations::hasLeftItsPlace(const CDBFile &) const
{
    return false;
}

bool CFSDBOperations::checkNameConflictAtPlaceLeft(CDBFile &source)
{
    // Judged while the leaving folder's row still stands there, the folder
    // would win the clash against an entry living under the name in another
    // letter case, and that entry's purge would empty it on disk.
    bool ok = false;
    const CDBFile row = CDBFile::getByID(source.getID(), &ok);
    if (!ok)
        FSDB_EXIT(Error);
    if (row.isValid() && row.isVisible() && !row.isTrashed() && row.getPath() == source.getPath()
        && row.getName() == source.getName())
        FSDB_EXIT(Skip);
    return checkAndHandleNameConflict(source);
}

bool CFSDBOperations::settleNameOfLoneEntry(CDBFile &file)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    if (!file.isValid()) {
        ZQ_ASSERT(file.isValid());
        FSDB_EXIT(Error);
    }
    FSDB_REQUIRE_SPACE();
    static const QSet<int> inGroups = CDBFileFlag().getValueSet(CDBFileFlag::Visible, CDBFileFlag::Trashed);
    if (!inGroups.contains(int(file.getFlags())))
        FSDB_EXIT(Skip);
    if (!clearNameConflict(file))
        return false;
    FSDB_EXIT(Success);
}

QList<CDBFile> CFSDBOperations::nameGroupOf(const CDBFile &file, bool *ok) const
{
    // SQLite folds ASCII letters only.
    return CDBFile::listByFoldedName(m_Space->getSpaceID(), nameGroupFolder(file), CDBFileFlag::VisibleOutsideTrash, file.getName(),
                                     ok);
}

bool CFSDBOperations::requireCopiesInPlace(const QList<CDBFile> &rows)
{
    for (const CDBFile &row : rows) {
        if (row.isVirtual() || row.getCurrentVersionIDInFS() == 0 || !shouldBeInFSOrVirtual(row, false))
            continue;
        CPath full;
        if (!buildEntryPath(row.getPath(), row.getName(), full))
            continue;
        const DiskEntry found = diskEntryAt(full);
        if (found == (row.isDirectory() ? DE_Folder : DE_File))
            continue;
        ZQ_LOG << "an entry recorded on disk has left its place, the scan goes first:" << full.toString();
        if (found == DE_Missing)
            return requestRescan(full, row.isDirectory() ? CRescanErrorInfo::DirectoryDoesNotExist
                                                         : CRescanErrorInfo::FileDoesNotExist);
        return requestRescan(full, row.isDirectory() ? CRescanErrorInfo::NotADirectory : CRescanErrorInfo::NotAFile);
    }
    return true;
}

bool CFSDBOperations::requireRivalsInPlace(const CDBFile &entry)
{
    if (entry.isTrashed())
        return true;
    // The entry takes the name and its rivals lose their copies: one the
    // user renamed away (in letter case, say) and the scan has not seen
    // yet, taken for gone, lost its row's record, and the scan found the
    // renamed file new, a second entry beside the row, which the members
    // then held under different names.
    bool ok = false;
    QList<CDBFile> rivals = nameGroupOf(entry, &ok);
    if (!ok)
        FSDB_EXIT(Error);
    rivals.erase(std::remove_if(rivals.begin(), rivals.end(),
                                [&](const CDBFile &row) {
                                    return (entry.getID() != 0 && row.getID() == entry.getID())
                                        || (entry.isDirectory() && row.isDirectory()
                                            && row.getName() == entry.getName());
                                }),
                 rivals.end());
    return requireCopiesInPlace(rivals);
}

CPath CFSDBOperations::nameGroupFolder(const CDBFile &file)
{
    return CPath::fromLocalPath(file.getPath().isEmpty() ? QStringLiteral("/") : file.getPath());
}

QString CFSDBOperations::nameGroupFolderText(const CDBFile &file)
{
    QString text = nameGroupFolder(file).toFolderText();
    appendTrailingSlash(text);
    return text;
}

bool CFSDBOperations::followPurgedNameConflict(const CDBFile &purged)
{
    if (!(purged.getFlags() & CDBFileFlag::NameConflict) || !purged.isVirtual())
        FSDB_EXIT(Success);
    // The entry that keeps the name could not be written while this one
    // held the place: it follows now, after this purge, a folder with its
    // content.
    for (const CDBFile &entry : nameGroupOf(purged)) {
        if (entry.getID() == purged.getID() || entry.isVirtual() || entry.getCurrentVersionIDInFS() != 0
            || !canRestoreInFS(entry, false))
            continue;
        const bool queued =
            entry.isDirectory() ? scheduleUnpurgeDir(entry, true) : scheduleUnpurgeFile(entry, CDBVersion());
        if (!queued)
            return false;
    }
    FSDB_EXIT(Success);
}

bool CFSDBOperations::setNameConflict(CDBFile &path, bool virtualize)
{
    if (!path.isValid()) {
        ZQ_ASSERT(path.isValid());
        FSDB_EXIT(Error);
    }
    if (!(path.getFlags() & CDBFileFlag::NameConflict)) {
        path.setFlag(CDBFileFlag::NameConflict, true);
        if (!storeFlags(path))
            FSDB_EXIT(Error);
    }
    if (virtualize && !path.isVirtual())
        return this->virtualize(path);
    FSDB_EXIT(Success);
}

bool CFSDBOperations::clearNameConflict(CDBFile &path)
{
    if (!path.isValid()) {
        ZQ_ASSERT(path.isValid());
        FSDB_EXIT(Error);
    }
    const bool clashed = path.getFlags() & CDBFileFlag::NameConflict;
    // The mark goes together with what follows from it (the entry made real,
    // its restore queued): a step that stops in between (the task yields,
    // often to the scan the removal that ended the clash woke) keeps the
    // mark, and its retry finds the entry as it was. A mark cleared alone
    // left the retry nothing to go by, and the entry never reached the disk.
    CDBFile entry = path;
    CDBTransactionGuard guard;
    if (!guard.begin())
        FSDB_EXIT(Error);
    if (clashed) {
        entry.setFlag(CDBFileFlag::NameConflict, false);
        if (!storeFlags(entry))
            FSDB_EXIT(Error);
    }
    // Made real again, it is written by devirtualize.
    const bool wasReal = !entry.isVirtual();
    if (!devirtualize(entry))
        return false;
    // It kept the name but could not be written while the other one held
    // the place (its restore was skipped): alone now, it is written.
    if (clashed && wasReal && entry.getCurrentVersionIDInFS() == 0 && canRestoreInFS(entry, false)) {
        const bool queued =
            entry.isDirectory() ? scheduleUnpurgeDir(entry, true) : scheduleUnpurgeFile(entry, CDBVersion());
        if (!queued)
            return false;
    }
    if (!guard.commit())
        FSDB_EXIT(Error);
    path = entry;
    if (clashed)
        signalFileEntryChanged(path);
    return true;
}

CDBFile CFSDBOperations::chooseEntryToDevirtualize(const QList<CDBFile> &paths)
{
    QList<CDBFile> virtualDirs;
    QList<CDBFile> virtualFiles;
    QList<CDBFile> nonVirtualPaths;
    CDBFile devirtualizeCandidateDir;
    CDBFile devirtualizeCandidateFile;
    for (const CDBFile &entry : paths) {
        if (!entry.isVirtual()) {
            nonVirtualPaths.append(entry);
        } else if (entry.isDirectory()) {
            virtualDirs.append(entry);
            if (devirtualizeCandidateDir.isNull()
                || entry.getCreateTimeValue() > devirtualizeCandidateDir.getCreateTimeValue())
                devirtualizeCandidateDir = entry;
        } else {
            virtualFiles.append(entry);
            if (devirtualizeCandidateFile.isNull() || entry.getGlobalID() > devirtualizeCandidateFile.getGlobalID())
                devirtualizeCandidateFile = entry;
        }
    }
    if (virtualDirs.size() + virtualFiles.size() + nonVirtualPaths.size() != paths.size()) {
        ZQ_ASSERT(((virtualDirs.size() + virtualFiles.size() + nonVirtualPaths.size()) == paths.size()));
        return CDBFile::makeNull();
    }
    if (nonVirtualPaths.size() > 1) {
        ZQ_ASSERT((nonVirtualPaths.size() <= 1));
        return CDBFile::makeNull();
    }
    if (nonVirtualPaths.size() == 1)
        return nonVirtualPaths.first();
    if (virtualDirs.size() == 1)
        return virtualDirs.first();
    if (devirtualizeCandidateDir.isNull() && devirtualizeCandidateFile.isNull()) {
        ZQ_ASSERT(!devirtualizeCandidateDir.isNull() || !devirtualizeCandidateFile.isNull());
        return CDBFile::makeNull();
    }
    if (!virtualDirs.isEmpty() && devirtualizeCandidateDir.isValid())
        return devirtualizeCandidateDir;
    if (!virtualFiles.isEmpty() && devirtualizeCandidateFile.isValid())
        return devirtualizeCandidateFile;
    return CDBFile::makeNull();
}

bool CFSDBOperations::forcePathInFS(const CDBFile &entry)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    const CPath folder = CPath::fromLocalPath(entry.getPath().isEmpty() ? QStringLiteral("/") : entry.getPath());
    QList<CDBFile> missing;
    for (const QPair<QString, QString> &step : folder.getNameFolderPairs()) {
        if (!canContinue())
            break;
        bool ok = false;
        const QList<CDBFile> paths = CDBFile::listByPathAndName(m_Space->getSpaceID(), step.second, step.first,
                                                                CDBFileFlag::RealFoldersOutsideTrash, &ok);
        // The rows come from peers' events as well: what they hold is logged,
        // never asserted.
        if (!ok) {
            ZQ_ERROR << "the folder above could not be read:" << step.second + step.first;
            FSDB_EXIT(Error);
        }
        if (paths.size() > 1) {
            ZQ_CRITICAL << "more than one real folder of one name above:" << entry.toString();
            FSDB_EXIT(Error);
        }
        if (paths.isEmpty()) {
            ZQ_LOG << "a folder above is virtual or trashed, nothing is created:" << entry.toString();
            FSDB_EXIT(Skip);
        }
        const CDBFile &dir = paths.first();
        if (dir.getCurrentVersionIDInFS() == CDBFile::FolderInFS) {
            CPath full;
            if (!buildEntryPath(dir.getPath(), dir.getName(), full))
                FSDB_EXIT(Error);
            const DiskEntry found = diskEntryAt(full);
            if (found == DE_Folder)
                break;
            // The user removed, renamed or replaced the folder while this
            // step waited: a race the scan settles, no fault.
            if (found == DE_File) {
                ZQ_WARNING << "dir is currentInFs but not a directory" << dir.toString();
                return requestRescan(full, CRescanErrorInfo::NotADirectory);
            }
            ZQ_WARNING << "dir is currentInFs but does not exist in fs" << dir.toString();
            return requestRescan(full, CRescanErrorInfo::DirectoryDoesNotExist);
        }
        missing.prepend(dir);
    }
    for (const CDBFile &dir : missing) {
        if (!unPurgeDirectory(dir))
            return false;
    }
    FSDB_EXIT(Success);
}

// ---- local edits in version conflicts ------------------------------------------------

bool CFSDBOperations::markLocalVersionConflict(CDBFile &file, CDBVersion &version)
{
    FSDB_REQUIRE_SPACE();
    bool ok = false;
    CDBVersion current = CDBVersion::getByID(file.getCurrentVersionID(), &ok);
    if (!ok || !current.isValid()) {
        zqPrintAssert("ok && current.isValid()", __FILE__, __LINE__);
        FSDB_EXIT(Error);
    }
    ZQ_WARNING << "version conflict detected: a local edit of an older version" << version.toString()
               << current.toString();
    CDBAPI api;
    for (CDBVersion *marked : { &current, &version }) {
        marked->setFlag(CDBVersionFlag::Conflicted, true);
        if (marked->getID() != 0 && !api.setVersionFlags(marked->getID(), marked->getFlags()))
            FSDB_EXIT(Error);
    }
    file.setFlag(CDBFileFlag::VersionConflict, true);
    if (!api.setFileFlags(file.getID(), file.getFlags()))
        FSDB_EXIT(Error);
    signalVersionEntryChanged(current);
    if (m_Space && ACTIVE_PHASE(m_Space->getPhase())) {
        CNotificationEvent notification(CNotificationEvent::NET_VersionConflict);
        notification.setSpaceName(m_Space->getName());
        notification.setFilePath(file.getName());
        sNotificationCenter()->addEvent(notification);
    }
    FSDB_EXIT(Success);
}

bool CFSDBOperations::descendsFrom(const CDBVersion &version, quint32 ancestorID)
{
    constexpr int MaxSteps = 10000;
    CDBVersion step = version;
    for (int i = 0; i < MaxSteps && step.isValid(); ++i) {
        if (step.getID() == ancestorID)
            return true;
        if (step.getParentVersionID() == 0)
            return false;
        step = CDBVersion::getByID(step.getParentVersionID());
    }
    return false;
}

bool CFSDBOperations::isLocalEditInConflict(const CDBVersion &inFolder, const CDBVersion &wanted) const
{
    if (!m_Space || inFolder.getID() == wanted.getID())
        return false;
    return (inFolder.getFlags() & CDBVersionFlag::Conflicted) != 0
        && inFolder.getCreatorID() == m_Space->getLocalDevice();
}
