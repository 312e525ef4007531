// Virtual entries: known to the database with all their versions, but kept
// out of the Space folder.

#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "db/CDBTransactionGuard.h"
#include "sync/CFSDBOperations.h"
#include "sync/FSDBExit.h"
#include "threading/logging/CLogStream.h"

// Marks the target and everything visible below it as virtual in one transaction, then queues the
// purge that takes the target out of the Space folder. The caller's target is updated with the new
// flags.
bool CFSDBOperations::virtualize(CDBFile &target)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    if (!target.isValid()) {
        ZQ_ASSERT(target.isValid());
        FSDB_EXIT(Error);
    }
    if (!target.isVisible()) {
        ZQ_ASSERT(target.isVisible());
        FSDB_EXIT(Error);
    }
    if (target.isTrashed()) {
        ZQ_ASSERT(!target.isTrashed());
        FSDB_EXIT(Error);
    }
    FSDB_REQUIRE_SPACE();
    CDBTransactionGuard guard;
    QList<CDBFile> rows;
    if (target.isDirectory()) {
        bool ok = false;
        rows = CDBFile::listBelowDescending(m_Space->getSpaceID(), rowPath(target), CPath(), CDBFileFlag::VisibleOutsideTrash, 0,
                                            QString(), QDateTime(), &ok);
        if (!ok) {
            ZQ_ASSERT(ok);
            FSDB_EXIT(Error);
        }
    }
    // The target goes last, after its descendants; rows.last() below depends on that.
    rows.append(target);
    if (!guard.begin())
        FSDB_EXIT(Error);
    CDBAPI api;
    QList<CDBFile> changed;
    for (CDBFile &row : rows) {
        // Rows already virtual are neither written nor signalled. For a folder with three entries,
        // one of them virtual, four rows are visited and three end up in changed.
        if (row.isVirtual())
            continue;
        row.setFlag(CDBFileFlag::Virtual, true);
        // A flag combination that is not allowed stops the whole operation before the commit.
        if (!CDBFileFlag().isValid(row.getFlags())) {
            zqPrintAssert("CDBFileFlag().isValid((*i).getFlags())", __FILE__, __LINE__);
            FSDB_EXIT(Error);
        }
        if (!api.setFileFlags(row.getID(), row.getFlags()))
            FSDB_EXIT(Error);
        changed.append(row);
    }
    if (!guard.commit())
        FSDB_EXIT(Error);
    // Signalled only after the commit, so receivers do not hear of flags that were never stored.
    signalFileEntryChanged(changed);
    target = rows.last();
    // One event is enough for a folder, because its purge is recursive. The scheduling call has
    // already set the status when it fails, so false is passed on as it is.
    if (shouldBeInFSOrVirtual(target, false)) {
        const bool queued = target.isDirectory() ? schedulePurgeDir(target) : schedulePurgeFile(target);
        if (!queued)
            return false;
    }
    FSDB_EXIT(Success);
}

// Looks up the folders that lead to the target, not the target itself: for an entry in /a/b these
// are a and b. One virtual folder among them is enough for true.
bool CFSDBOperations::isPathVirtual(const CDBFile &target)
{
    if (!canContinue()) {
        exitProcessing(Abort);
        return false;
    }
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        exitProcessing(Error);
        return false;
    }
    // An empty path stands for the root of the Space.
    const CPath folder = CPath::fromLocalPath(target.getPath().isEmpty() ? QStringLiteral("/") : target.getPath());
    for (const QPair<QString, QString> &step : folder.getNameFolderPairs()) {
        bool ok = false;
        const QList<CDBFile> paths = CDBFile::listByPathAndName(m_Space->getSpaceID(), step.second, step.first,
                                                                CDBFileFlag::VisibleFoldersOutsideTrash, &ok);
        // A folder without a visible row is passed over, but two rows for the same path and name
        // are an error, since it would be unclear which one counts.
        if (!ok || paths.size() > 1) {
            ZQ_ASSERT((ok && (paths.size() <= 1)));
            exitProcessing(Error);
            return false;
        }
        if (!paths.isEmpty() && paths.first().isVirtual())
            return true;
    }
    return false;
}

// The reverse of virtualize(): clears the flag on the target and below, withdraws purges still
// waiting, and queues the unpurge after the commit.
bool CFSDBOperations::devirtualize(CDBFile &target)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    if (!target.isValid()) {
        ZQ_ASSERT(target.isValid());
        FSDB_EXIT(Error);
    }
    if (!target.isVisible()) {
        ZQ_ASSERT(target.isVisible());
        FSDB_EXIT(Error);
    }
    FSDB_REQUIRE_SPACE();
    if (!target.isVirtual() || target.isTrashed() || (target.getFlags() & CDBFileFlag::InvalidPathName))
        FSDB_EXIT(Skip);
    // isPathVirtual answers false also when it fails: only its status tells.
    m_Status = Success;
    const bool underVirtualFolder = isPathVirtual(target);
    // isPathVirtual() leaves the status alone when it succeeds, so without the reset above an
    // older Abort or Error would be taken for its own.
    if (m_Status == Abort || m_Status == Error)
        return false;
    // An entry cannot become real while a folder above it stays virtual; the outermost virtual
    // folder has to be devirtualized first.
    if (underVirtualFolder)
        FSDB_EXIT(Skip);
    CDBTransactionGuard guard;
    // Here the target comes first, the opposite of virtualize(), and rows.first() below relies on
    // it.
    QList<CDBFile> rows{ target };
    if (target.isDirectory()) {
        bool ok = false;
        rows += CDBFile::listBelow(m_Space->getSpaceID(), rowPath(target), CPath(), CDBFileFlag::VisibleOutsideTrash, true, 0,
                                   QString(), true, QDateTime(), &ok);
        if (!ok) {
            ZQ_ASSERT(ok);
            FSDB_EXIT(Error);
        }
    }
    if (!guard.begin())
        FSDB_EXIT(Error);
    CDBAPI api;
    QList<CDBFile> changed;
    for (CDBFile &row : rows) {
        // A row that is already real keeps its flags, and no purge is withdrawn for it.
        if (!row.isVirtual())
            continue;
        row.setFlag(CDBFileFlag::Virtual, false);
        if (!CDBFileFlag().isValid(row.getFlags())) {
            zqPrintAssert("CDBFileFlag().isValid((*i).getFlags())", __FILE__, __LINE__);
            FSDB_EXIT(Error);
        }
        if (!api.setFileFlags(row.getID(), row.getFlags()))
            FSDB_EXIT(Error);
        // Real again: a purge still waiting from its virtual time would take
        // a live entry out of the folder, and a purge that cannot end (a
        // folder holding what the engine does not record) would hold back
        // the unpurge queued behind it.
        if (!withdrawPurge(row))
            return false;
        changed.append(row);
    }
    if (!guard.commit())
        FSDB_EXIT(Error);
    signalFileEntryChanged(changed);
    target = rows.first();
    // Works on the refreshed target, whose virtual flag is cleared; the unpurge row check refuses
    // virtual rows. A folder is brought back recursively, a file without naming a version.
    if (canRestoreInFS(target, false)) {
        const bool queued =
            target.isDirectory() ? scheduleUnpurgeDir(target, true) : scheduleUnpurgeFile(target, CDBVersion());
        if (!queued)
            return false;
    }
    FSDB_EXIT(Success);
}
