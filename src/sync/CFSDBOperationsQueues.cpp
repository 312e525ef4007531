/*
 * Turns requests to purge, unpurge or download entries into queued work; no file is touched here.
 * The schedule operations check the row first, then the phase of the Space, and then build an
 * event that is stored in the database for the purge/unpurge task. Purge events come from one
 * builder, which lets a waiting purge be found again by its digest and withdrawn. Where content
 * has to be fetched first, the stored event is tied to the resource ID of the download, and both
 * are requested inside one transaction. Requests made while a GUI event is processed wait through
 * the GUI event manager instead.
 */
#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CTask.h"
#include "db/CDBAPI.h"
#include "db/CDBScheduleTaskCommitTrigger.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDBVersionFlag.h"
#include "sync/CFSDBOperations.h"
#include "sync/CGuiEventManager.h"
#include "sync/FSDBExit.h"
#include "threading/logging/CLogStream.h"

namespace {

// The row checks of the unpurge operations; the assertion names the check
// that failed.
bool isUnpurgeableRow(const CDBFile &file, bool directory)
{
    if (!file.isValid()) {
        ZQ_ASSERT(file.isValid());
        return false;
    }
    if (!file.isVisible()) {
        ZQ_ASSERT(file.isVisible());
        return false;
    }
    if (file.isVirtual()) {
        ZQ_ASSERT(!file.isVirtual());
        return false;
    }
    if (file.isTrashed()) {
        ZQ_ASSERT(!file.isTrashed());
        return false;
    }
    if (directory && !file.isDirectory()) {
        ZQ_ASSERT(file.isDirectory());
        return false;
    }
    if (!directory && file.isDirectory()) {
        ZQ_ASSERT(!file.isDirectory());
        return false;
    }
    return true;
}

// Looser than the unpurge check: virtual rows pass, because virtualize() purges entries it has
// just marked virtual. Trashed rows pass too; the callers answer those with Skip instead of Error.
bool isPurgeableRow(const CDBFile &file, bool directory)
{
    if (!(file.isValid() && file.isVisible())) {
        ZQ_ASSERT(file.isValid() && file.isVisible());
        return false;
    }
    if (directory && !file.isDirectory()) {
        ZQ_ASSERT(file.isDirectory());
        return false;
    }
    if (!directory && file.isDirectory()) {
        ZQ_ASSERT(!file.isDirectory());
        return false;
    }
    return true;
}

} // namespace

// Asserted by the operations that write an entry back into the folder.
#define FSDB_CHECK_WRITABLE_PATH(file)                                                  \
    do {                                                                                \
        if (isPathTooLong(file.getPath(), file.getName(), file.isDirectory())) {        \
            ZQ_ASSERT(!isPathTooLong(file.getPath(), file.getName(), file.isDirectory())); \
            FSDB_EXIT(Skip);                                                            \
        }                                                                               \
        if (isPathOrFileNameInvalid(file.getPath(), file.getName())) {                  \
            ZQ_ASSERT(!isPathOrFileNameInvalid(file.getPath(), file.getName()));        \
            FSDB_EXIT(Skip);                                                            \
        }                                                                               \
    } while (false)

// Serialises the event together with the digest of its identity and stores it with an empty
// resource ID, so the row is not tied to any download. An event that serialises to nothing is
// refused before the database is reached. The callers turn false into Error.
bool CFSDBOperations::queuePurgeUnpurgeEvent(quint32 spaceID, CEvent &event)
{
    QByteArray eventMD5;
    const QByteArray event_data = event.toBinaryWithIdentity(eventMD5);
    if (event_data.isEmpty()) {
        ZQ_ASSERT(!event_data.isEmpty());
        return false;
    }
    // The same request still waiting is stored once.
    bool duplicate = false;
    CDBAPI api;
    // A successful insert goes on to schedule the task whether or not the request was a duplicate.
    if (!api.insertEventPurgeUnpurge(spaceID, QByteArray(), event_data, eventMD5, &duplicate))
        return false;
    // Attached to a transaction, the task is scheduled by the commit and so finds the stored row.
    // Where the trigger cannot be attached, the Space is triggered directly, so that the row does
    // not sit without a wake-up.
    if (!CDBCommitTrigger::addToTransaction(new CDBScheduleTaskCommitTrigger(
            CTask::TT_PurgeUnpurge, CDBScheduleTaskCommitTrigger::M_Asap, spaceID)))
        m_Space->triggerPurgeUnpurge();
    return true;
}

// Queues the return of a folder to the Space folder. The event names the folder by path and name,
// where file events use the global ID. A row of the wrong kind ends in Error, while an unwritable
// path or an unsuitable phase ends in Skip with nothing queued.
bool CFSDBOperations::scheduleUnpurgeDir(const CDBFile &dir, bool recursive)
{
    FSDB_REQUIRE_SPACE();
    if (!canContinue())
        FSDB_EXIT(Abort);
    const CDBFile &file = dir;
    if (!isUnpurgeableRow(file, true))
        FSDB_EXIT(Error);
    FSDB_CHECK_WRITABLE_PATH(file);
    if (!ACTIVE_OR_UNPURGING_PHASE(m_Space->getPhase()))
        FSDB_EXIT(Skip);
    CEvent event(CEvent::ET_UnPurgeDirectory);
    event.header.setCreator(m_Space->getSpaceID());
    event.setString(CEvent::AK_FilePath, file.getPath());
    event.setString(CEvent::AK_FileName, file.getName());
    event.setBool(CEvent::AK_IsRecursive, recursive);
    if (!queuePurgeUnpurgeEvent(file.getSpaceID(), event))
        FSDB_EXIT(Error);
    FSDB_EXIT(Success);
}

// Queues the return of one file. A null version is allowed and means that no particular version is
// asked for; devirtualize() calls it that way. A version that is given must belong to this file
// and have a resource ID.
bool CFSDBOperations::scheduleUnpurgeFile(const CDBFile &file, const CDBVersion &version)
{
    FSDB_REQUIRE_SPACE();
    if (!canContinue())
        FSDB_EXIT(Abort);
    if (!isUnpurgeableRow(file, false))
        FSDB_EXIT(Error);
    FSDB_CHECK_WRITABLE_PATH(file);
    if (!version.isNull()) {
        if (file.getID() != version.getFileID()) {
            ZQ_ASSERT((file.getID() == version.getFileID()));
            FSDB_EXIT(Error);
        }
        if (version.getResourceID().isEmpty()) {
            ZQ_ASSERT(!version.getResourceID().isEmpty());
            FSDB_EXIT(Error);
        }
    }
    if (!ACTIVE_OR_UNPURGING_PHASE(m_Space->getPhase()))
        FSDB_EXIT(Skip);
    CEvent event(CEvent::ET_UnPurgeFileVersion);
    event.header.setCreator(m_Space->getSpaceID());
    event.setByteArray(CEvent::AK_FileGlobalID, file.getGlobalID());
    // The key is left out for a null version. isStoredUnpurgeEventOf() relies on this: an event
    // without it fits whichever version of the file is being restored.
    if (!version.isNull())
        event.setByteArray(CEvent::AK_VersionGlobalID, version.getGlobalID());
    if (!queuePurgeUnpurgeEvent(file.getSpaceID(), event))
        FSDB_EXIT(Error);
    FSDB_EXIT(Success);
}

// Queues the removal of a folder from the Space folder. There is no path check as for unpurging,
// since nothing is written back under that name.
bool CFSDBOperations::schedulePurgeDir(const CDBFile &dir)
{
    FSDB_REQUIRE_SPACE();
    if (!canContinue())
        FSDB_EXIT(Abort);
    const CDBFile &file = dir;
    if (!isPurgeableRow(file, true))
        FSDB_EXIT(Error);
    // A trashed folder is no error here, it just gets no purge event.
    if (!ACTIVE_OR_UNPURGING_PHASE(m_Space->getPhase()) || file.isTrashed())
        FSDB_EXIT(Skip);
    CEvent event = purgeEventOf(file);
    if (!queuePurgeUnpurgeEvent(file.getSpaceID(), event))
        FSDB_EXIT(Error);
    FSDB_EXIT(Success);
}

// The counterpart for files: the same steps with the row check for files, while purgeEventOf()
// picks the event type and the key.
bool CFSDBOperations::schedulePurgeFile(const CDBFile &file)
{
    FSDB_REQUIRE_SPACE();
    if (!canContinue())
        FSDB_EXIT(Abort);
    if (!isPurgeableRow(file, false))
        FSDB_EXIT(Error);
    if (!ACTIVE_OR_UNPURGING_PHASE(m_Space->getPhase()) || file.isTrashed())
        FSDB_EXIT(Skip);
    CEvent event = purgeEventOf(file);
    if (!queuePurgeUnpurgeEvent(file.getSpaceID(), event))
        FSDB_EXIT(Error);
    FSDB_EXIT(Success);
}

// Used both to queue a purge and to withdraw it. withdrawPurge() finds the stored row only if the
// event rebuilt here has the same identity digest, so a change to these fields affects both sides,
// including purges already stored.
CEvent CFSDBOperations::purgeEventOf(const CDBFile &entry) const
{
    CEvent event(entry.isDirectory() ? CEvent::ET_PurgeDirectory : CEvent::ET_PurgeFile);
    event.header.setCreator(m_Space->getSpaceID());
    if (entry.isDirectory()) {
        event.setString(CEvent::AK_FilePath, entry.getPath());
        event.setString(CEvent::AK_FileName, entry.getName());
        // A folder purge covers everything below, which is why virtualize() queues a single event
        // for a whole tree.
        event.setBool(CEvent::AK_IsRecursive, true);
    } else {
        event.setByteArray(CEvent::AK_FileGlobalID, entry.getGlobalID());
    }
    return event;
}

// Does not search the queue: it rebuilds the purge event from the entry and deletes by digest.
// devirtualize() calls it for each row it changes, before its commit.
bool CFSDBOperations::withdrawPurge(const CDBFile &entry)
{
    FSDB_REQUIRE_SPACE();
    CEvent event = purgeEventOf(entry);
    const QByteArray eventMD5 = event.identityMD5();
    CDBAPI api;
    if (eventMD5.isEmpty() || !api.deleteEventPurgeUnpurgeByMD5(m_Space->getSpaceID(), eventMD5))
        FSDB_EXIT(Error);
    FSDB_EXIT(Success);
}

// ---- downloads --------------------------------------------------------------------

bool CFSDBOperations::waitForGuiDownload(const CDBVersion &version)
{
    return m_Space->getGuiEventManager()->waitForDownload(m_Event, version.getResourceID());
}

// Fetches the content of a version without queueing an unpurge; the export uses it and then waits
// for the download.
bool CFSDBOperations::scheduleDownloadBlob(const CDBVersion &version)
{
    if (!version.isValid()) {
        ZQ_ASSERT(version.isValid());
        FSDB_EXIT(Error);
    }
    FSDB_REQUIRE_SPACE();
    // An archived version needs no download. This comes before the resource ID check, so an
    // archived version passes even with an empty ID.
    if (version.getFlags() & CDBVersionFlag::Archived)
        FSDB_EXIT(Success);
    if (version.getResourceID().isEmpty()) {
        ZQ_ASSERT(!version.getResourceID().isEmpty());
        FSDB_EXIT(Error);
    }
    // A GUI event is made to wait for the resource itself, so nothing is added to the download
    // queue here.
    if (m_Event.isValid() && m_Event.header.isGuiEvent()) {
        if (!waitForGuiDownload(version))
            FSDB_EXIT(Error);
        FSDB_EXIT(Success);
    }
    if (!sSpaceManager()->addDownload(version.getResourceID(), true, version.getSpaceID()))
        FSDB_EXIT(Error);
    FSDB_EXIT(Success);
}

// Tells whether the event being processed is a stored unpurge of this very file, whose row can
// then be reused. An event for file F without a version matches any version of F; one naming
// version V1 does not match V2, and a new row is inserted then.
bool CFSDBOperations::isStoredUnpurgeEventOf(const CDBFile &file, const CDBVersion &version) const
{
    if (!m_Event.isValid() || m_Event.getEventType() != CEvent::ET_UnPurgeFileVersion
        || m_Event.getUInt(CEvent::AK_EventOrigin) != CEvent::EO_Internal)
        return false;
    if (m_Event.getByteArray(CEvent::AK_FileGlobalID) != file.getGlobalID())
        return false;
    const QByteArray versionGlobalID = m_Event.getByteArray(CEvent::AK_VersionGlobalID);
    return versionGlobalID.isEmpty() || versionGlobalID == version.getGlobalID();
}

// Requests the blob of a version and leaves an unpurge event that carries its resource ID. Unlike
// scheduleUnpurgeFile() it needs a real version, since the download is addressed by that ID. The
// restore code reports WaitForDownload after a success.
bool CFSDBOperations::scheduleDownloadBlobAndUnpurge(const CDBFile &file, const CDBVersion &version)
{
    FSDB_REQUIRE_SPACE();
    if (!canContinue())
        FSDB_EXIT(Abort);
    if (!isUnpurgeableRow(file, false))
        FSDB_EXIT(Error);
    FSDB_CHECK_WRITABLE_PATH(file);
    if (!version.isValid()) {
        ZQ_ASSERT(version.isValid());
        FSDB_EXIT(Error);
    }
    if (file.getID() != version.getFileID()) {
        ZQ_ASSERT((file.getID() == version.getFileID()));
        FSDB_EXIT(Error);
    }
    if (version.isDeleted()) {
        ZQ_ASSERT(!version.isDeleted());
        FSDB_EXIT(Error);
    }
    if (version.getResourceID().isEmpty()) {
        ZQ_ASSERT(!version.getResourceID().isEmpty());
        FSDB_EXIT(Error);
    }
    if (m_Event.isValid() && m_Event.header.isGuiEvent()) {
        if (!waitForGuiDownload(version))
            FSDB_EXIT(Error);
        FSDB_EXIT(Success);
    }
    // Zero means there is no row to reuse. With event ID 42 and a match, row 42 receives the
    // resource ID below; without a match a new event is inserted.
    const quint32 reusedRow = isStoredUnpurgeEventOf(file, version) ? m_Event.getUInt(CEvent::AK_EventID) : 0;
    // The event row and the download request belong together: a failure of either leaves before
    // the commit.
    CDBTransactionGuard guard;
    if (!guard.begin())
        FSDB_EXIT(Error);
    CDBAPI api;
    if (reusedRow == 0) {
        CEvent event(CEvent::ET_UnPurgeFileVersion);
        event.header.setCreator(m_Space->getSpaceID());
        event.setByteArray(CEvent::AK_FileGlobalID, file.getGlobalID());
        QByteArray eventMD5;
        const QByteArray event_data = event.toBinaryWithIdentity(eventMD5);
        if (event_data.isEmpty()) {
            ZQ_ASSERT(!event_data.isEmpty());
            FSDB_EXIT(Error);
        }
        // Stored with the resource ID, and without scheduling the purge/unpurge task as
        // queuePurgeUnpurgeEvent() does: the content has to arrive first.
        if (!api.insertEventPurgeUnpurge(file.getSpaceID(), version.getResourceID(), event_data, eventMD5))
            FSDB_EXIT(Error);
    } else if (!api.setEventPurgeUnpurgeResourceID(reusedRow, version.getResourceID())) {
        FSDB_EXIT(Error);
    }
    if (!sSpaceManager()->addDownload(version.getResourceID(), true, file.getSpaceID()))
        FSDB_EXIT(Error);
    if (!guard.commit())
        FSDB_EXIT(Error);
    FSDB_EXIT(Success);
}
