/*
 * Deletes versions of files and follows the deletion through the disk, the database, the
 * publications, the archive and the server. A deletion either arrives as an event in
 * processDeleteFileVersion or is decided here by trimVersion, which then tells the other members
 * through an outgoing event. The local copy is purged before the version's row is marked, so a
 * failed purge leaves the row as it was. Publications, archive and server blobs are dealt with
 * only when the event is read from the log, which for a deletion made here means when the device's
 * own event comes back.
 */
#include <QMutex>
#include <QPair>
#include <QSet>

#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CTask.h"
#include "db/CDBAPI.h"
#include "db/CDBGlobal.h"
#include "db/CDBQuery.h"
#include "db/CDBScheduleTaskCommitTrigger.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDBVersionFlag.h"
#include "sync/CArchiveManager.h"
#include "sync/CSynchronizer.h"
#include "sync/FSDBExit.h"
#include "threading/logging/CLogStream.h"

namespace {

// Publication phases as the publish task reads them.
enum PublishPhase { PP_New = 0, PP_Published = 2, PP_PublishSynced = 3, PP_ToRemove = 4, PP_RemoveSynced = 6,
                    PP_ToDelete = 8 };

// A pass over a version's publications that keeps missing its compare-and-set
// gives up after this many passes.
const int MaxPublicationPasses = 100;

// A version limit below 1 (other than unlimited) is a damaged Space setting;
// it is named once per Space and value in the log, not at every event.
void warnBadVersionLimitOnce(const char *limitName, quint32 spaceID, int limit)
{
    // Shared by every synchroniser in the process and kept until it ends. If a Space's limit goes
    // from 0 to -3 and back to 0, the first two values are logged and the return to 0 is not.
    static QMutex mutex;
    static QSet<QPair<quint32, int>> warned;
    QMutexLocker locker(&mutex);
    if (warned.contains(qMakePair(spaceID, limit)))
        return;
    warned.insert(qMakePair(spaceID, limit));
    ZQ_WARNING << QStringLiteral("%1 %2 of Space %3 is no limit, nothing is trimmed").arg(QLatin1String(limitName)).arg(limit).arg(spaceID);
}

struct Publication
{
    quint32 id;
    // The phase as it was read; an update is meant to take effect only while the row still holds
    // it.
    int phase;
};

} // namespace

// ---- deletion of a version ---------------------------------------------------------

bool CSynchronizer::processDeleteFileVersion()
{
    if (!enterHandler())
        return false;
    CDeleteFileVersionEvent &view = m_Event.deleteFileVersionEvent;
    if (!view.accepts(&m_Event))
        FSDB_EXIT(Skip);
    const bool isOwnReadBackEvent = m_Event.header.isOwnLogEvent(m_Space->getSpaceID());
    const bool fromLog = m_Event.header.isFromLog();
    CDBTransactionGuard guard;

    bool ok = false;
    const CDBVersion sourceVersion = CDBVersion::getByGlobalID(view.getVersionGlobalID(), &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        FSDB_EXIT(Error);
    }
    // A version this device does not know leaves nothing to delete, which is no error; only a
    // failed query is.
    if (sourceVersion.isNull())
        FSDB_EXIT(Skip);
    if (!sourceVersion.isValid()) {
        ZQ_ASSERT(sourceVersion.isValid());
        FSDB_EXIT(Error);
    }
    CDBFile targetFile = CDBFile::getByID(sourceVersion.getFileID(), &ok);
    if (!(ok && targetFile.isValid())) {
        ZQ_ASSERT(ok && targetFile.isValid());
        FSDB_EXIT(Error);
    }

    // sourceVersion keeps the values as stored, and the checks below compare against those; the
    // changes go into this copy.
    CDBVersion version = sourceVersion;
    // A deletion made here first stores only the deleter and the time. The Deleted flag follows
    // when the event is read from the log, so the row still counts as not deleted when this
    // device's own event returns.
    if (fromLog)
        version.setFlag(CDBVersionFlag::Deleted, true);
    version.setDeleteTime(view.getVersionDeleteTime());
    version.setDeleterID(deviceIDOf(view.getVersionDeleterID()));
    m_Event.setString(CEvent::AK_LocalPath, targetFile.getPath());
    m_Event.setString(CEvent::AK_LocalName, targetFile.getName());
    m_Event.setUInt(CEvent::AK_VersionNo, version.getVersionNo());

    // The purge also resets the file's current version on disk to 0, which the restore at the end
    // builds on. If it fails, the event is delayed with the row still unmarked, so it can run
    // again from the start.
    if (shouldBeInFSOrVirtual(targetFile, false) && sourceVersion.getID() == targetFile.getCurrentVersionIDInFS()
        && !purgeFileOf(targetFile)) {
        signalFileEntryChanged(targetFile);
        if (schedulePurgeFile(targetFile))
            FSDB_EXIT(Delay);
        return false;
    }
    if (!sourceVersion.isDeleted()) {
        if (!guard.begin())
            FSDB_EXIT(Error);
        CDBAPI api;
        if (!api.markVersionDeleted(version.getID(), version.getFlags(), version.getDeleterID(),
                                    version.getDeleteTime()))
            FSDB_EXIT(Error);
        // Deleter and time already stored mean that this device announced the deletion earlier, in
        // this method or in trimVersion. Its own event read back then sets the flag without
        // queueing a second announcement.
        const bool sentBefore = sourceVersion.getDeleterID() != 0 && sourceVersion.getDeleteTimeValue() != 0.0;
        if (!sentBefore && !queueEventOut(targetFile.getID(), version.getID()))
            FSDB_EXIT(Error);
        if (!guard.commit())
            FSDB_EXIT(Error);
        signalVersionEntryChanged(version);
    }
    m_Event.header.setFileID(targetFile.getID());
    m_Event.header.setVersionID(version.getID());
    if (!fromLog)
        FSDB_EXIT(Success);

    // The marking above is already committed. If a step from here on fails and the event is run
    // again, the row is found deleted, the marking is skipped and only these steps are repeated.
    if (!deletePublishedVersion(isOwnReadBackEvent, version))
        FSDB_EXIT(Error);
    // Only the device that made the deletion asks for the blob's removal, so the members do not
    // all request it.
    if (isOwnReadBackEvent && !checkAndHandleDeleteBlobOnServer(version))
        return false;
    if (!checkAndHandleDeleteVersionsFromArchiveByVersionLimit(targetFile)) {
        signalFileEntryChanged(targetFile);
        return false;
    }
    const QList<CDBVersion> remaining = CDBVersion::listByFile(targetFile.getID(), 1, &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        FSDB_EXIT(Error);
    }
    // With no version left to show, the file's own row goes too.
    if (remaining.isEmpty())
        return deleteFileWithoutVersions(targetFile);
    // The purged version may have left its place on disk empty, so the file is restored from what
    // remains. Where that cannot be done at once, it is scheduled instead.
    if (!canRestoreInFS(targetFile, false) || unPurgeFile(targetFile)) {
        signalFileEntryChanged(targetFile);
        signalVersionEntryChanged(version);
        FSDB_EXIT(Success);
    }
    signalFileEntryChanged(targetFile);
    signalVersionEntryChanged(version);
    return scheduleUnpurgeFile(targetFile, CDBVersion());
}

bool CSynchronizer::deleteFileWithoutVersions(const CDBFile &file)
{
    bool ok = false;
    // Read before the rows are deleted, because the signal at the end still has to name them. Both
    // signals wait for the commit, so a listener does not look at rows that may yet come back.
    const QList<CDBVersion> versions = CDBVersion::listByFile(file.getID(), 0, &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        FSDB_EXIT(Error);
    }
    CDBTransactionGuard guard;
    if (!guard.begin())
        FSDB_EXIT(Error);
    CDBAPI api;
    if (!api.deleteVersionsOfFile(file.getID()) || !api.deleteFile(file.getID())
        || !api.deleteCommentsOfFile(file.getID()))
        FSDB_EXIT(Error);
    if (!guard.commit())
        FSDB_EXIT(Error);
    signalFileEntryChanged(file);
    signalVersionEntryChanged(versions);
    FSDB_EXIT(Success);
}

// ---- version limits ----------------------------------------------------------------

bool CSynchronizer::checkAndHandleDeleteVersionsByVersionLimit(const CDBFile &file)
{
    FSDB_REQUIRE_SPACE();
    if (!file.isValid()) {
        ZQ_ASSERT(file.isValid());
        FSDB_EXIT(Error);
    }
    const int limit = m_Space->getServerVersionCount();
    if (limit == -1)
        FSDB_EXIT(Skip);
    // A limit of 0 is refused here, since it would leave a file without any version; for the
    // archive, 0 is a valid limit.
    if (limit < 1) {
        warnBadVersionLimitOnce("ServerVersionCount", m_Space->getSpaceID(), limit);
        FSDB_EXIT(Success);
    }
    CDBAPI api;
    CDBQuery query = api.getSurplusVersions(file.getID(), quint32(limit), CDBVersionFlag().getSqlList(1));
    bool ok = false;
    QList<CDBVersion> versions = CDBVersion::listFromQuery(query, &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        FSDB_EXIT(Error);
    }
    // trimVersion may purge the copy on disk and reset the file's current version, and the next
    // version in the loop has to be compared with that new state.
    CDBFile current = file;
    for (CDBVersion &version : versions) {
        if (!trimVersion(current, version))
            return false;
    }
    if (!versions.isEmpty()) {
        signalFileEntryChanged(current);
        signalVersionEntryChanged(versions);
    }
    FSDB_EXIT(Success);
}

bool CSynchronizer::trimVersion(CDBFile &file, CDBVersion &version)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    if (version.getID() == file.getCurrentVersionIDInFS() && shouldBeInFSOrVirtual(file, false)
        && !purgeFileOf(file))
        return false;
    // One moment is used for both the row and the event, so the members store the same delete time
    // as this device.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(CDBGlobal::currentMSecs(), Qt::UTC);
    const quint32 deleterID = m_Space->getLocalDevice();
    version.setDeleteTime(now);
    version.setDeleterID(deleterID);

    // Marking and announcement stand or fall together: otherwise a version could be marked here
    // without the members hearing of it, or announced while still unmarked here.
    CDBTransactionGuard guard;
    if (!guard.begin())
        FSDB_EXIT(Error);
    CDBAPI api;
    // The flags are written back without Deleted. The deleter and time stored here are what
    // processDeleteFileVersion recognises when this event is read back, and it sets the flag then.
    if (!api.markVersionDeleted(version.getID(), version.getFlags(), deleterID, now))
        FSDB_EXIT(Error);
    CEvent event(CEvent::ET_DeleteFileVersion);
    event.header.setCreator(m_Space->getSpaceID());
    event.setByteArray(CEvent::AK_EventGroupGlobalID, getEventGroupGlobalID());
    event.setDateTime(CEvent::AK_VersionDeleteTime, now);
    event.setByteArray(CEvent::AK_VersionDeleterID, m_Space->getDeviceGlobalIDByDeviceID(deleterID).toLatin1());
    event.setByteArray(CEvent::AK_VersionGlobalID, version.getGlobalID());
    event.setString(CEvent::AK_LocalPath, file.getPath());
    event.setString(CEvent::AK_LocalName, file.getName());
    event.setUInt(CEvent::AK_VersionNo, version.getVersionNo());
    if (!sSpaceManager()->insertEventOut(event, *m_Space, 0, file.getID(), version.getID(), QString(), QString()))
        FSDB_EXIT(Error);
    if (!guard.commit())
        FSDB_EXIT(Error);
    return true;
}

bool CSynchronizer::checkAndHandleDeleteVersionsFromArchiveByVersionLimit(const CDBFile &file)
{
    FSDB_REQUIRE_SPACE();
    if (!file.isValid()) {
        ZQ_ASSERT(file.isValid());
        FSDB_EXIT(Error);
    }
    const int limit = m_Space->getArchiveVersionCount();
    if (limit == -1)
        FSDB_EXIT(Skip);
    // Negative limits have to be stopped before the cast to quint32 below, where -2 would become
    // 4294967294. A limit of 0 passes and is handed to the query.
    if (limit < 0) {
        warnBadVersionLimitOnce("ArchiveVersionCount", m_Space->getSpaceID(), limit);
        FSDB_EXIT(Skip);
    }
    CDBAPI api;
    CDBQuery query = api.getSurplusVersions(file.getID(), quint32(limit), CDBVersionFlag().getSqlList(3));
    bool ok = false;
    const QList<CDBVersion> versions = CDBVersion::listFromQuery(query, &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        FSDB_EXIT(Error);
    }
    for (const CDBVersion &version : versions) {
        if (!sArchiveManager()->remove(m_Space->getSpaceID(), version.getResourceID(), false))
            FSDB_EXIT(Error);
    }
    FSDB_EXIT(Success);
}

// ---- blobs on the server -----------------------------------------------------------

bool CSynchronizer::checkAndHandleDeleteBlobOnServer(CDBVersion &version)
{
    FSDB_REQUIRE_SPACE();
    // The caller must have marked the version deleted and stored that first; otherwise the query
    // below could find this very version among the live ones and keep its blob.
    if (!version.isDeleted()) {
        ZQ_ASSERT(version.isDeleted());
        FSDB_EXIT(Error);
    }
    const QByteArray resourceID = version.getResourceID();
    if (resourceID.isEmpty()) {
        ZQ_ASSERT(!version.getResourceID().isEmpty());
        FSDB_EXIT(Skip);
    }
    CDBAPI api;
    CDBQuery query = api.getVersionsByResourceIDAndFlags(resourceID, CDBVersionFlag().getSqlList(1));
    bool ok = false;
    const QList<CDBVersion> live = CDBVersion::listFromQuery(query, &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        FSDB_EXIT(Error);
    }
    // Several versions can share one blob. If two do, deleting the first finds the second still
    // live and leaves the blob alone; deleting the second finds none and queues the removal.
    if (!live.isEmpty())
        FSDB_EXIT(Success);
    const quint32 spaceID = m_Space->getSpaceID();
    if (!api.insertTransferDelete(spaceID, resourceID))
        FSDB_EXIT(Error);
    // The check works on a copy, so that whatever it changes stays out of the caller's version;
    // only the Archived flag is cleared there, and only after the archive copy was removed.
    CDBVersion probe = version;
    if (checkVersionArchived(probe) && sArchiveManager()->remove(spaceID, resourceID, true))
        version.setFlag(CDBVersionFlag::Archived, false);
    // The transfer task should start after the commit, when it can see the row queued above. If
    // the trigger cannot be attached to a transaction, the task is started directly.
    if (!CDBCommitTrigger::addToTransaction(new CDBScheduleTaskCommitTrigger(
            CTask::TT_TransferDelete, CDBScheduleTaskCommitTrigger::M_Asap, spaceID)))
        m_Space->triggerTransferDelete();
    FSDB_EXIT(Success);
}

// ---- publications ------------------------------------------------------------------

bool CSynchronizer::deletePublishedVersion(bool isOwn, const CDBVersion &version)
{
    // Every pass reads the rows afresh. Those already moved to PP_ToDelete or PP_RemoveSynced are
    // passed over, so a repeat touches only rows whose phase changed between reading and writing.
    for (int pass = 0; pass < MaxPublicationPasses; ++pass) {
        bool missed = false;
        if (!deletePublicationsOnce(isOwn, version, missed))
            return false;
        if (!missed) {
            sSpaceManager()->triggerPublishTask();
            return true;
        }
    }
    // The false becomes an Error in processDeleteFileVersion, so the incoming row stays for a
    // later run.
    ZQ_CRITICAL << "publications of the version keep changing:" << version.toString();
    return false;
}

// Returns false only for a database failure. A row that changed in the meantime is reported
// through missed, which the caller must have set to false before the call.
bool CSynchronizer::deletePublicationsOnce(bool isOwn, const CDBVersion &version, bool &missed)
{
    CDBAPI api;
    CDBQuery rows = api.getPublishedVersionByVersion(version.getID());
    if (rows.lastError().isValid()) {
        ZQ_CRITICAL << "Failed to update DB";
        return false;
    }
    QList<Publication> publications;
    // All rows are collected before the first update, so the query is not stepped while its table
    // is being changed.
    while (rows.next())
        publications.append({ rows.getUInt(QStringLiteral("ID")), rows.getInt(QStringLiteral("PublishPhase")) });
    for (const Publication &publication : publications) {
        const int phase = publication.phase;
        // A pending server deletion or a dropped row stays as it is, and so
        // does the withdrawal the deleting device still owes.
        if (phase == PP_RemoveSynced || phase == PP_ToDelete || (isOwn && phase == PP_ToRemove))
            continue;
        // A publication in phase 2 becomes PP_ToDelete (8) on the deleting device, with the
        // version's global ID stored, but PP_RemoveSynced (6) with an empty resource on the
        // others. One still in phase 0 becomes 8 on every device, and one in phase 4 becomes 6 on
        // the others.
        const bool deleteOnServer =
            phase == PP_New || (isOwn && (phase == PP_Published || phase == PP_PublishSynced));
        bool changed = false;
        const bool stored = deleteOnServer
            ? api.setPublishPhaseAndResource(publication.id, PP_ToDelete, version.getGlobalID(), phase, &changed)
            : api.setPublishPhaseAndResource(publication.id, PP_RemoveSynced, QByteArray(), phase, &changed);
        if (!stored) {
            ZQ_CRITICAL << "Failed to update DB";
            return false;
        }
        // The pass still goes on to the other rows. If the publish task moved this one from 0 to 2
        // after it was read, the next pass sees 2 and chooses again from that.
        if (!changed)
            missed = true;
    }
    return true;
}
