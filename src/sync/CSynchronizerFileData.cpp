// What belongs to a file or version without making versions: a file's
// attributes and permissions, comments on versions (with an optional mail
// to chosen members), and publications of versions.

#include "core/CNotificationEvent.h"
#include "core/CPublish.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CUserManager.h"
#include "core/ICoreRegServer.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CFSInfo.h"
#include "fs/CFSLock.h"
#include "fs/CFileInfo.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "sync/CFileRecord.h"
#include "sync/CSynchronizer.h"
#include "sync/FSDBExit.h"
#include "sync/FileAttributes.h"
#include "threading/logging/CLogStream.h"

namespace {

// The attribute bits this code may change on disk; applyAttributesInFS leaves all others as it
// finds them.
const int DiskAttributeBits = CFSInfo::Hidden | CFSInfo::ReadOnly | CFSInfo::System;

// Qt tells a null byte array from an empty one. An event column that was read back as null is
// turned into a non-null value before it is written again; other values pass unchanged.
QByteArray storableEvent(const QByteArray &publishEvent)
{
    return publishEvent.isNull() ? QByteArray("") : publishEvent;
}

} // namespace

// ---- attributes and permissions -------------------------------------------------------

bool CSynchronizer::processSetFileData()
{
    // Brings the file on disk in line first and writes the row last. When the disk step has to
    // wait or fails, the row still holds the old values, so a later attempt starts from the same
    // comparison.
    if (!enterHandler())
        return false;
    CSetFileDataEvent &view = m_Event.setFileDataEvent;
    if (!view.accepts(&m_Event) || view.getFileGlobalID().isEmpty())
        FSDB_EXIT(Skip);
    bool ok = false;
    const CDBFile source = CDBFile::getByGlobalID(view.getFileGlobalID(), &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        FSDB_EXIT(Error);
    }
    if (source.isNull())
        FSDB_EXIT(Skip);
    if (!source.isValid()) {
        zqPrintAssert("sourceFile.isValid()", __FILE__, __LINE__);
        FSDB_EXIT(Error);
    }
    // For a directory this field holds a marker such as FolderInFS instead of a version ID, so it
    // must not be looked up as a version; 0 means that the folder holds no copy.
    const bool hasVersionInFS = !source.isDirectory() && source.getCurrentVersionIDInFS() != 0;
    CDBVersion versionInFS;
    if (hasVersionInFS) {
        versionInFS = CDBVersion::getByID(source.getCurrentVersionIDInFS(), &ok);
        if (!(ok && versionInFS.isValid())) {
            zqPrintAssert("ok && currentVersionInFS.isValid()", __FILE__, __LINE__);
            FSDB_EXIT(Error);
        }
    }
    CDBFile target = source;
    // The new values must not reach source: applyAttributesInFS compares the disk with the old row
    // and falls back to its attributes on failure.
    target.detach();
    target.setAttributes(qint32(view.getFileAttributes()));
    target.setPermissions(qint32(view.getFilePermissions()));
    checkAndCorrectPermissions(target);
    m_Event.header.setFileID(source.getID());
    m_Event.setString(CEvent::AK_LocalPath, source.getPath());
    m_Event.setString(CEvent::AK_LocalName, source.getName());

    if (hasVersionInFS && shouldBeInFS(target, false) && !applyAttributesInFS(target, source, versionInFS))
        return false;
    CDBAPI api;
    // Reached also by directories and by files without a copy on disk, for which the row is all
    // there is to change.
    if (!api.updateFileAttributesAndPermissions(target.getID(), quint32(target.getAttributes()),
                                                quint32(target.getPermissions())))
        FSDB_EXIT(Error);
    signalFileEntryChanged(target);
    FSDB_EXIT(Success);
}

// Touches the disk only if an ordinary file is there, still matches its recorded version and is
// not in use. Success is a plain true without a status, because the caller still has the row to
// write.
bool CSynchronizer::applyAttributesInFS(CDBFile &target, const CDBFile &source, const CDBVersion &versionInFS)
{
    CPath full;
    if (!buildEntryPath(target.getPath(), target.getName(), full))
        FSDB_EXIT(Error);
    const CFileInfo info(full);
    if (!info.exists(Qt::CaseSensitive) || info.isDir() || info.isSymLink()) {
        // Tells the two causes apart for the scan: a folder or link in the file's place is
        // NotAFile, an empty place is FileDoesNotExist. The link is tested on its own, so that it
        // counts as occupying the place even if exists does not report it.
        const bool occupied = info.exists(Qt::CaseSensitive) || info.isSymLink();
        if (setRescanErrorAndTriggerScan(full, occupied ? CRescanErrorInfo::NotAFile
                                                        : CRescanErrorInfo::FileDoesNotExist))
            exitProcessing(Rescan);
        return false;
    }
    const CFSVolumeInfo volume = m_Space->getSpaceVolumeInfo();
    const CFileRecord disk = CFileRecord::fromPath(info, m_Space->getSpaceRoot(), volume);
    // Uses source and not target, since the disk cannot show the event's values yet.
    const CFileRecord rows = CFileRecord::fromVersionRow(source, versionInFS, volume);
    bool ok = false;
    const bool recorded = CFileRecord::holdsVersion(disk, rows, &ok);
    // A comparison that could not be made is an error; only a completed one that found a
    // difference may lead to the wait below.
    if (!ok)
        FSDB_EXIT(Error);
    // A changed file is not described by versionInFS any more, and the time stamp step below would
    // treat it as that version. The event waits until disk and rows agree again.
    if (!recorded) {
        ZQ_LOG << "the file on disk was changed since its version, its data waits:" << full.toString();
        FSDB_EXIT(Delay);
    }
    if (!CFSLock(full).canLockExclusive()) {
        ZQ_LOG << "the file is in use:" << full.toString();
        FSDB_EXIT(Delay);
    }
    // Only the bits a disk holds go there; the others stay in the row.
    CFSInfo fsInfo(full);
    // Replaces only the bits in the mask. A disk value of Hidden plus some bit outside the mask,
    // with ReadOnly wanted, becomes ReadOnly plus that outside bit. If disk and wanted value
    // already agree, nothing is set.
    const int onDisk = fsInfo.attributes();
    const quint32 wanted = quint32(target.getAttributes());
    if (!sameDiskAttributes(storedAttributesFromDisk(onDisk), wanted)
        && !fsInfo.setAttributes((onDisk & ~DiskAttributeBits) | diskAttributesFromStored(wanted))) {
        ZQ_WARNING << "failed to set the attributes of" << full.toString();
        // target belongs to the caller, so it is put back to the attributes that row and disk
        // still have.
        target.setAttributes(source.getAttributes());
        FSDB_EXIT(Delay);
    }
    // Runs even when the attributes needed no change. A failure here also keeps the row from being
    // updated, as the caller stops on false.
    if (!correctTimeStampsInFS(target, versionInFS))
        FSDB_EXIT(Delay);
    return true;
}

// ---- comments --------------------------------------------------------------------------

bool CSynchronizer::processSetCommentData()
{
    // Looks the comment up by its global ID first, which makes a repeated event harmless: adding
    // one that exists, or removing one that is gone, ends in Success without a write.
    if (!enterHandler())
        return false;
    CSetCommentDataEvent &view = m_Event.setCommentDataEvent;
    if (!view.accepts(&m_Event) || view.getCommentGlobalID().isEmpty())
        FSDB_EXIT(Skip);
    bool ok = false;
    const CDBVersion version = CDBVersion::getByGlobalID(view.getVersionGlobalID(), &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        FSDB_EXIT(Error);
    }
    if (version.isNull())
        FSDB_EXIT(Skip);
    if (!version.isValid()) {
        zqPrintAssert("targetVersion.isValid()", __FILE__, __LINE__);
        FSDB_EXIT(Error);
    }
    m_Event.header.setFileID(version.getFileID());
    m_Event.header.setVersionID(version.getID());
    CDBAPI api;
    CDBQuery query = api.getCommentByGlobalID(view.getCommentGlobalID());
    if (!query.isActive()) {
        ZQ_ASSERT(query.isActive());
        FSDB_EXIT(Error);
    }
    const bool exists = query.next();
    const quint32 commentID = exists ? query.getUInt(QStringLiteral("ID")) : 0;
    if (view.isCommented() && !exists)
        return addComment(version);
    // Removal needs both signs, the missing comment flag and an explicit AK_UnCommented; an event
    // with neither flag set changes nothing.
    if (!view.isCommented() && m_Event.getBool(CEvent::AK_UnCommented) && exists)
        return removeComment(commentID, version);
    FSDB_EXIT(Success);
}

bool CSynchronizer::addComment(const CDBVersion &version)
{
    CSetCommentDataEvent &view = m_Event.setCommentDataEvent;
    const bool fromLog = m_Event.header.isFromLog();
    // Stays null unless the event came from the log and isActive holds; the notification after the
    // commit depends on that.
    CDBFile file;
    {
        CDBTransactionGuard guard;
        if (!guard.begin())
            FSDB_EXIT(Error);
        CDBAPI api;
        quint32 newID = 0;
        // deviceIDOf may create a device row, so it is called inside the transaction, together
        // with the comment that refers to it.
        if (!api.insertComment(version.getSpaceID(), version.getFileID(), version.getID(),
                               deviceIDOf(view.getCommenterID()), view.getCommentTime(), view.getCommentGlobalID(),
                               view.getComment(), newID))
            FSDB_EXIT(Error);
        if (fromLog && isActive()) {
            bool ok = false;
            file = CDBFile::getByID(version.getFileID(), &ok);
            if (!ok) {
                ZQ_ASSERT(ok);
                FSDB_EXIT(Error);
            }
        }
        // Only the device where the comment was made sends it on. If events from the log came
        // through here too, each receiving device would queue the comment and its mail again.
        if (m_Event.header.isFromGuiOrApi()) {
            if (!queueEventOut(version.getFileID(), version.getID()))
                FSDB_EXIT(Error);
            if (!view.getEmailUsers().isEmpty() && !queueCommentMail(version))
                return false;
        }
        if (!guard.commit())
            FSDB_EXIT(Error);
    }
    // Waits for the commit, so that nobody is told of a comment that was rolled back.
    if (!file.isNull())
        notify(CNotificationEvent::NET_CommentReceived, file.getName(),
               sUserManager()->getDisplayName(m_Event.header.getUserName(), QString()));
    signalVersionEntryChanged(version);
    FSDB_EXIT(Success);
}

// Must be called with the transaction of addComment open. A false return leaves that transaction
// uncommitted, so a comment whose mail cannot be queued is not stored either. Success sets no
// status, as the commit is still to come.
bool CSynchronizer::queueCommentMail(const CDBVersion &version)
{
    bool found = false;
    const QString spaceName = sSpaceManager()->getSpaceName(version.getSpaceID(), &found);
    if (!found)
        FSDB_EXIT(Error);
    bool ok = false;
    const CDBFile file = CDBFile::getByID(version.getFileID(), &ok);
    if (!(ok && file.isValid()))
        FSDB_EXIT(Error);
    ICoreRegServer *regServer = ICoreRegServer::current();
    if (!regServer) {
        ZQ_CRITICAL << "no registration server to send the comment mail through";
        FSDB_EXIT(Error);
    }
    CSetCommentDataEvent &view = m_Event.setCommentDataEvent;
    // Both texts go into one arg call, which fills the places in a single pass. With two chained
    // calls, a file named "50%2.txt" would have its own %2 replaced by the Space name.
    const QString subject =
        tr("Korvalink notification for file %1 in Space %2", "SPACEFOLDER").arg(file.getName(), spaceName);
    // Queued in the comment's transaction: a rolled-back comment sends nothing.
    if (!regServer->sendMessage(version.getSpaceID(), version.getFileID(), version.getID(), view.getComment(),
                                view.getEmailUsers(), subject))
        FSDB_EXIT(Error);
    return true;
}

// Deletes the row and queues the event in one transaction, so the others are not told of a removal
// that failed here. The inner block ends before the signal is sent.
bool CSynchronizer::removeComment(quint32 commentID, const CDBVersion &version)
{
    {
        CDBTransactionGuard guard;
        if (!guard.begin())
            FSDB_EXIT(Error);
        CDBAPI api;
        if (!api.deleteComment(commentID))
            FSDB_EXIT(Error);
        if (!queueEventOut(version.getFileID(), version.getID()))
            FSDB_EXIT(Error);
        if (!guard.commit())
            FSDB_EXIT(Error);
    }
    signalVersionEntryChanged(version);
    FSDB_EXIT(Success);
}

// ---- publications ------------------------------------------------------------------------

bool CSynchronizer::processSetPublishData()
{
    // Reads the version's publications into a list and lets publishVersion and withdrawVersion
    // decide from it, all in one transaction. A version that is unknown or not valid is skipped.
    if (!enterHandler())
        return false;
    CSetPublishDataEvent &view = m_Event.setPublishDataEvent;
    if (!view.accepts(&m_Event))
        FSDB_EXIT(Skip);
    bool ok = false;
    const CDBVersion version = CDBVersion::getByGlobalID(view.getVersionGlobalID(), &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        FSDB_EXIT(Error);
    }
    if (version.isNull() || !version.isValid())
        FSDB_EXIT(Skip);
    m_Event.header.setFileID(version.getFileID());
    m_Event.header.setVersionID(version.getID());
    bool changed = false;
    {
        CDBTransactionGuard guard;
        if (!guard.begin())
            FSDB_EXIT(Error);
        CDBAPI api;
        CDBQuery query = api.getPublishedVersionByVersion(version.getID());
        if (!query.isActive()) {
            ZQ_ASSERT(query.isActive());
            FSDB_EXIT(Error);
        }
        QList<PublishedRow> rows;
        // The rows are collected before any is changed, so the handlers do not write to the table
        // while this query is still being stepped through.
        while (query.next()) {
            PublishedRow row;
            row.id = query.getUInt(QStringLiteral("ID"));
            row.phase = query.getInt(QStringLiteral("PublishPhase"));
            row.name = query.getString(QStringLiteral("PublishName"));
            row.event = query.getByteArray(QStringLiteral("PublishEvent"));
            rows.append(row);
        }
        if (view.isVersionPublished() && !publishVersion(version, rows, changed))
            return false;
        // Tested separately from publishing, and works on the list read above; a row inserted by
        // publishVersion just before is not in it.
        if (m_Event.getBool(CEvent::AK_VersionUnPublished) && !withdrawVersion(rows, changed))
            return false;
        if (!guard.commit())
            FSDB_EXIT(Error);
    }
    // Set only if a row was really inserted or changed phase, so a repeated event neither
    // refreshes the view nor starts the task. Both wait for the commit, so that the task finds the
    // new phases.
    if (changed) {
        signalVersionEntryChanged(version);
        sSpaceManager()->triggerPublishTask();
    }
    FSDB_EXIT(Success);
}

// Within a version a publication is identified by its name, and a name already present never gets
// a second row. For a new name, a log event inserts a row that is PublishSynced at once and
// carries no event, while a local one inserts a New row that keeps the event's bytes.
bool CSynchronizer::publishVersion(const CDBVersion &version, const QList<PublishedRow> &rows, bool &changed)
{
    CSetPublishDataEvent &view = m_Event.setPublishDataEvent;
    const QString name = view.getVersionPublishName();
    // True lets the caller commit and go on; the nameless publication alone is dropped.
    if (name.isEmpty()) {
        ZQ_WARNING << "a publication without a name is not recorded:" << m_Event.toString();
        return true;
    }
    const bool fromLog = m_Event.header.isFromLog();
    CDBAPI api;
    for (const PublishedRow &row : rows) {
        if (row.name != name)
            continue;
        // The event has come back through the log, which confirms a row in phase Published: it
        // becomes PublishSynced. Rows in other phases keep theirs, so a publication being
        // withdrawn is not revived.
        if (fromLog && row.phase == CPublish::Published) {
            bool set = false;
            if (!api.setPublishPhase(row.id, CPublish::PublishSynced, storableEvent(row.event), CPublish::Published,
                                     &set))
                FSDB_EXIT(Error);
            changed = changed || set;
        }
        return true;
    }
    if (!api.insertPublishedVersion(version.getSpaceID(), version.getFileID(), version.getID(),
                                    fromLog ? CPublish::PublishSynced : CPublish::New,
                                    deviceIDOf(view.getVersionPublisherID()), view.getVersionPublishTime(), name,
                                    fromLog ? QByteArray() : m_Event.toBinary()))
        FSDB_EXIT(Error);
    changed = true;
    return true;
}

// The two origins differ in reach. An event from the log withdraws the publication it names and
// sets it to RemoveSynced directly; one from this device withdraws all publications of the version
// that are not yet on their way out, and sets them to ToRemove.
bool CSynchronizer::withdrawVersion(const QList<PublishedRow> &rows, bool &changed)
{
    CDBAPI api;
    if (m_Event.header.isFromLog()) {
        const QString name = m_Event.setPublishDataEvent.getVersionPublishName();
        if (name.isEmpty()) {
            ZQ_WARNING << "a withdrawal without a name changes nothing:" << m_Event.toString();
            return true;
        }
        for (const PublishedRow &row : rows) {
            // A row that is already RemoveSynced is passed over, so reading the same withdrawal
            // twice reports no change.
            if (row.name != name || row.phase == CPublish::RemoveSynced)
                continue;
            bool set = false;
            if (!api.setPublishPhase(row.id, CPublish::RemoveSynced, storableEvent(row.event), row.phase, &set))
                FSDB_EXIT(Error);
            changed = changed || set;
        }
        return true;
    }
    if (!m_Event.setPublishDataEvent.getVersionPublishName().isEmpty())
        ZQ_WARNING << "a withdrawal of this device names a publication:" << m_Event.toString();
    for (const PublishedRow &row : rows) {
        // These phases already belong to a removal; setting them to ToRemove would start it over.
        switch (row.phase) {
        case CPublish::ToRemove:
        case CPublish::Removed:
        case CPublish::RemoveSynced:
        case CPublish::ToDelete:
            continue;
        default:
            break;
        }
        // The name has to be set before toBinary, because each row stores its own copy of the
        // event. For publications A and B, the row of A keeps an event naming A and the row of B
        // one naming B; m_Event itself ends up with the last name.
        m_Event.setString(CEvent::AK_VersionPublishName, row.name);
        bool set = false;
        if (!api.setPublishPhase(row.id, CPublish::ToRemove, m_Event.toBinary(), row.phase, &set))
            FSDB_EXIT(Error);
        changed = changed || set;
    }
    return true;
}
