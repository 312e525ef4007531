/*
 * Keeps the conflict marks of a file and its versions consistent when a version is added. A
 * version whose parent is the current version continues the line: nothing is written unless that
 * parent was marked, and then the mark passes to the new version. A version with another parent
 * forks the line, so it and the current version are both marked. The marks of one call share a
 * transaction, and the changed entries are signalled only after its commit.
 */
#include "core/CNotificationEvent.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDBVersionFlag.h"
#include "sync/CSynchronizer.h"
#include "sync/FSDBExit.h"
#include "threading/logging/CLogStream.h"

#define SYNC_REQUIRE(condition)        \
    do {                               \
        if (!(condition)) {            \
            ZQ_ASSERT(condition);      \
            FSDB_EXIT(Error);          \
        }                              \
    } while (false)

namespace {

bool isConflicted(const CDBVersion &version)
{
    return (version.getFlags() & CDBVersionFlag::Conflicted) != 0;
}

bool hasVersionConflict(const CDBFile &file)
{
    return (file.getFlags() & CDBFileFlag::VersionConflict) != 0;
}

} // namespace

bool CSynchronizer::checkAndHandleVersionConflicts(CDBFile &file, CDBVersion &version, CDBVersion &parentVersion,
                                                   CDBVersion &currentVersion)
{
    SYNC_REQUIRE(file.isValid());
    SYNC_REQUIRE(version.isValid());
    SYNC_REQUIRE(parentVersion.isValid());
    SYNC_REQUIRE(currentVersion.isValid());
    SYNC_REQUIRE((file.getID() == version.getFileID()));
    SYNC_REQUIRE((file.getID() == parentVersion.getFileID()));
    SYNC_REQUIRE((file.getID() == currentVersion.getFileID()));
    // The parent test below only means something while the file object still names the version
    // that was current before the new one, so this must run before the file is pointed at the new
    // version.
    SYNC_REQUIRE((file.getCurrentVersionID() == currentVersion.getID()));
    CDBTransactionGuard guard;

    if (parentVersion.getID() == currentVersion.getID()) {
        if (!isConflicted(currentVersion))
            FSDB_EXIT(Success);
        // The new version continues a conflicted line: the mark moves on.
        if (!guard.begin())
            FSDB_EXIT(Error);
        if (!setVersionConflict(parentVersion, false) || !setVersionConflict(version, true))
            return false;
        if (!hasVersionConflict(file) && !setFileConflict(file))
            return false;
        if (!guard.commit())
            FSDB_EXIT(Error);
        // Both objects stand for the same row, but only parentVersion had its flag cleared;
        // without this the caller would go on with a stale mark.
        currentVersion = parentVersion;
        signalFileEntryChanged(file);
        signalVersionEntryChanged(QList<CDBVersion>() << parentVersion << version);
        FSDB_EXIT(Success);
    }

    ZQ_WARNING << "version conflict detected." << version.toString() << currentVersion.toString();
    notify(CNotificationEvent::NET_VersionConflict, file.getName());
    if (!guard.begin())
        FSDB_EXIT(Error);
    // Version 6 made from 4 while 5 is current marks 5 and 6; if 5 was marked already, only 6 is
    // written.
    if (!isConflicted(currentVersion) && !setVersionConflict(currentVersion, true))
        return false;
    if (!setVersionConflict(version, true))
        return false;
    if (!hasVersionConflict(file) && !setFileConflict(file))
        return false;
    if (!guard.commit())
        FSDB_EXIT(Error);
    signalFileEntryChanged(file);
    signalVersionEntryChanged(QList<CDBVersion>() << currentVersion << version);
    FSDB_EXIT(Success);
}

bool CSynchronizer::setVersionConflict(CDBVersion &version, bool conflicted)
{
    // The object's whole flag word is written, so it must hold the row's present flags, or other
    // bits would be set back.
    version.setFlag(CDBVersionFlag::Conflicted, conflicted);
    CDBAPI api;
    if (!api.setVersionFlags(version.getID(), version.getFlags()))
        FSDB_EXIT(Error);
    FSDB_EXIT(Success);
}

bool CSynchronizer::setFileConflict(CDBFile &file)
{
    file.setFlag(CDBFileFlag::VersionConflict, true);
    CDBAPI api;
    if (!api.setFileFlags(file.getID(), file.getFlags()))
        FSDB_EXIT(Error);
    FSDB_EXIT(Success);
}
