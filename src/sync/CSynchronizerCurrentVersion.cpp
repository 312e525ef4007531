// Making an existing version the current one, settling version conflicts on
// the way.

#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDBVersionFlag.h"
#include "sync/CSynchronizer.h"
#include "sync/FSDBExit.h"
#include "threading/logging/CLogStream.h"

namespace {

// Filter kind of CDBVersionFlag::getSqlList: Conflicted.
const int ConflictedVersions = 5;

} // namespace

// Applies the choice of a current version in three stages: the rows in one transaction, then the
// download of the version's content if needed, then the file on disk. The conflict marks named by
// the event are cleared in the same transaction, so that a choice and the conflicts it settles are
// stored together or not at all. A version this database does not know is skipped, whereas a row
// that is found but not valid is an error.
bool CSynchronizer::processSetCurrentFileVersion()
{
    if (!enterHandler())
        return false;
    CSetCurrentFileVersionEvent &view = m_Event.setCurrentFileVersionEvent;
    if (!view.accepts(&m_Event) || view.getVersionGlobalID().isEmpty())
        FSDB_EXIT(Skip);
    bool ok = false;
    const CDBVersion targetVersion = CDBVersion::getByGlobalID(view.getVersionGlobalID(), &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        FSDB_EXIT(Error);
    }
    if (targetVersion.isNull())
        FSDB_EXIT(Skip);
    if (!targetVersion.isValid()) {
        ZQ_ASSERT(targetVersion.isValid());
        FSDB_EXIT(Error);
    }
    CDBFile targetFile = CDBFile::getByID(targetVersion.getFileID(), &ok);
    if (!(ok && targetFile.isValid())) {
        ZQ_ASSERT(ok && targetFile.isValid());
        FSDB_EXIT(Error);
    }
    const QList<QByteArray> conflictedIDs = view.getConflictedVersionGlobalIDs();
    m_Event.header.setFileID(targetFile.getID());
    m_Event.header.setVersionID(targetVersion.getID());
    m_Event.setString(CEvent::AK_LocalPath, targetFile.getPath());
    m_Event.setString(CEvent::AK_LocalName, targetFile.getName());
    m_Event.setUInt(CEvent::AK_VersionNo, targetVersion.getVersionNo());

    const bool makesCurrent = targetVersion.getID() != targetFile.getCurrentVersionID();
    // An event that names no conflicts and a version that is already current writes and queues
    // nothing here, but the disk may still lag behind, so the steps after this block run all the
    // same.
    if (!conflictedIDs.isEmpty() || makesCurrent) {
        CDBTransactionGuard guard;
        if (!guard.begin())
            FSDB_EXIT(Error);
        CDBAPI api;
        QList<CDBVersion> changed;
        if (!conflictedIDs.isEmpty()) {
            QList<CDBVersion> conflicted = CDBVersion::listByFile(targetFile.getID(), ConflictedVersions, &ok);
            if (!ok) {
                ZQ_ASSERT(ok);
                FSDB_EXIT(Error);
            }
            QList<uint> clearedNos;
            // Moves the settled versions out of the list, so that what remains is still in
            // conflict. The index stays put after a removal because the next entry slides into its
            // place. With 4, 5 and 6 marked and an event naming 4 and 5, clearedNos becomes 4, 5
            // and the list keeps 6, so the file stays marked as conflicted.
            for (int i = 0; i < conflicted.size();) {
                CDBVersion version = conflicted.at(i);
                if (!conflictedIDs.contains(version.getGlobalID())) {
                    ++i;
                    continue;
                }
                clearedNos.append(version.getVersionNo());
                version.setFlag(CDBVersionFlag::Conflicted, false);
                if (!api.setVersionFlags(version.getID(), version.getFlags()))
                    FSDB_EXIT(Error);
                changed.append(version);
                conflicted.removeAt(i);
            }
            m_Event.setUIntList(CEvent::AK_ConflictedVersionNos, clearedNos);
            targetFile.setFlag(CDBFileFlag::VersionConflict, !conflicted.isEmpty());
            if (!api.setFileFlags(targetFile.getID(), targetFile.getFlags()))
                FSDB_EXIT(Error);
        }
        if (makesCurrent) {
            if (!api.setFileCurrentVersionID(targetFile.getID(), targetVersion.getID()))
                FSDB_EXIT(Error);
            // The download and restore steps below work from this object, so it has to follow the
            // row.
            targetFile.setCurrentVersionID(targetVersion.getID());
        }
        if (!queueEventOut(targetFile.getID(), targetVersion.getID()))
            FSDB_EXIT(Error);
        if (!guard.commit())
            FSDB_EXIT(Error);
        if (!changed.isEmpty()) {
            signalFileEntryChanged(targetFile);
            signalVersionEntryChanged(changed);
        }
    }

    if (!checkAndHandleDownloadOfflineAvailableVersion(targetVersion, targetFile))
        return false;
    // Disk work is needed only when the folder holds another version than the chosen one, and a
    // deleted version is not restored.
    if (canRestoreInFS(targetFile, false) && targetVersion.getID() != targetFile.getCurrentVersionIDInFS()
        && !targetVersion.isDeleted() && !restoreOrQueue(targetFile))
        return false;
    signalFileEntryChanged(targetFile);
    FSDB_EXIT(Success);
}
