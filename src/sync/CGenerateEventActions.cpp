// The version, final-deletion, local-copy, publishing and comment actions of
// the event generator.

#include "sync/CGenerateEvent.h"

#include "core/CGlobal.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/HistoryKinds.h"
#include "misc/CGlobalIDGenerator.h"
#include "sync/CFSDBOperations.h"
#include "threading/logging/CLogStream.h"

namespace {

// Filter kinds of CDBFileFlag::getSqlList and CDBVersionFlag::getSqlList.
constexpr int ActionsVisibleEntries = 8;
constexpr int ActionsVisibleTrashedEntries = 20;
// Leaves out versions that are already deleted, so final deletion makes no second delete event for
// them.
constexpr int ActionsVersionsNotDeleted = 1;
constexpr int ConflictedVersions = 5;
// Version-on-disk selectors of the file listings.
constexpr int VersionInFolder = 1;
// Used by unpurge; purge uses the opposite selector. Each thus lists the entries on which it still
// has something to do.
constexpr int NoVersionInFolder = 2;

// version is overwritten even when the result is false, so callers must use it only after true. A
// failed query and a missing row both end here with the same assertion.
bool loadVersion(quint32 versionID, CDBVersion &version)
{
    bool ok = false;
    version = CDBVersion::getByID(versionID, &ok);
    if (!ok || !version.isValid()) {
        ZQ_ASSERT(ok && version.isValid());
        return false;
    }
    return true;
}

// May return null. The actions hold the shared pointer until they end, so the Space stays alive
// while its rights and device are read.
QSharedPointer<CSpace> lookUpSpace(quint32 spaceID)
{
    return sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
}

// The event fields for deleter, publisher and commenter take the device's global ID as bytes,
// hence the conversion in one place.
QByteArray localDevice(const CSpace &space)
{
    return space.getLocalDeviceGlobalID().toLatin1();
}

} // namespace

// The Space comes from the version's row, so the right is checked where the version lives and not
// in a Space named by the caller.
void CGenerateEvent::setCurrentVersion(quint32 versionID)
{
    CDBVersion version;
    if (!loadVersion(versionID, version))
        return;
    QSharedPointer<CSpace> space = lookUpSpace(version.getSpaceID());
    if (!space)
        return;
    if (!requireRight(*space, CRightMap::eFileChange))
        return;

    // The conflicted versions of the same file go into the event along with the chosen one. An
    // empty list is a normal result; only ok tells whether the query failed.
    bool ok = false;
    const QList<CDBVersion> conflicted = CDBVersion::listByFile(version.getFileID(), ConflictedVersions, &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        return;
    }
    const CEvent ev = CFSDBOperations::createSetCurrentVersionEvent(m_EventGroupGlobalID, conflicted, version);
    if (!ev.isValid()) {
        ZQ_ASSERT(ev.isValid());
        return;
    }
    addEvent(version.getSpaceID(), ev, History::H_E_UNKNOWN);
}

// Needs eFileDeleteFinally, not the eFileChange that making a version current asks for, because
// this removes a version for good.
void CGenerateEvent::deleteVersion(quint32 versionID)
{
    CDBVersion version;
    if (!loadVersion(versionID, version))
        return;
    QSharedPointer<CSpace> space = lookUpSpace(version.getSpaceID());
    if (!space)
        return;
    if (!requireRight(*space, CRightMap::eFileDeleteFinally))
        return;

    // Uses the same builder as the deletion of whole files, so both kinds of deletion carry the
    // same fields.
    const CEvent ev = createDeleteVersionEvent(version, m_EventGroupGlobalID, QDateTime::currentDateTimeUtc(),
                                               localDevice(*space));
    if (!ev.isValid()) {
        ZQ_ASSERT(ev.isValid());
        return;
    }
    addEvent(version.getSpaceID(), ev, History::H_E_UNKNOWN);
}

// Being static, it works without a generator and takes the group ID as an argument. The event has
// no GUI event ID and no origin yet: those come from addEvent.
CEvent CGenerateEvent::createDeleteVersionEvent(const CDBVersion &version, const QByteArray &eventGroupGlobalID,
                                                const QDateTime &time, const QByteArray &deleter)
{
    CEvent ev(CEvent::ET_DeleteFileVersion);
    ev.header.setCreator(version.getSpaceID());
    ev.setByteArray(CEvent::AK_EventGroupGlobalID, eventGroupGlobalID);
    ev.deleteFileVersionEvent.setVersionGlobalID(version.getGlobalID());
    ev.deleteFileVersionEvent.setVersionDeleteTime(time);
    ev.deleteFileVersionEvent.setVersionDeleterID(deleter);
    return ev;
}

// Gives one event for each version of the file that is not deleted yet, all with the same delete
// time and deleter. The events are only built; the caller checks and adds them.
QList<CEvent> CGenerateEvent::createDeleteVersionEvents(quint32 fileID, const QDateTime &time,
                                                        const QByteArray &eventGroupGlobalID,
                                                        const QByteArray &deleter)
{
    QList<CEvent> events;
    bool ok = false;
    const QList<CDBVersion> versions = CDBVersion::listByFile(fileID, ActionsVersionsNotDeleted, &ok);
    if (!ok)
        return events;
    for (const CDBVersion &version : versions)
        events.append(createDeleteVersionEvent(version, eventGroupGlobalID, time, deleter));
    return events;
}

void CGenerateEvent::deleteFinally(quint32 fileID)
{
    bool ok = false;
    const CDBFile file = CDBFile::getByID(fileID, &ok);
    // Only an entry already in the trash can be deleted finally; a live one must be moved there
    // first.
    if (!ok || !file.isValid() || !file.isTrashed()) {
        ZQ_ASSERT(ok && file.isValid() && file.isTrashed());
        return;
    }
    QSharedPointer<CSpace> space = lookUpSpace(file.getSpaceID());
    if (!space)
        return;
    if (!requireRight(*space, CRightMap::eFileDeleteFinally))
        return;
    const QByteArray deleter = localDevice(*space);

    if (!file.isDirectory()) {
        // A file has no delete event of its own: it goes by its versions, so a file with three
        // versions left gives three events.
        const QList<CEvent> events =
            createDeleteVersionEvents(file.getID(), QDateTime::currentDateTimeUtc(), m_EventGroupGlobalID, deleter);
        for (const CEvent &ev : events) {
            if (!ev.isValid()) {
                ZQ_ASSERT(ev.isValid());
                return;
            }
            addEvent(file.getSpaceID(), ev, History::H_E_UNKNOWN);
        }
        return;
    }

    // Innermost entries first, the folder itself last.
    QList<CDBFile> entries = CDBFile::listBelowDescending(file.getSpaceID(), pathOf(file), CPath(),
                                                          ActionsVisibleTrashedEntries, 0, QString(), QDateTime(), &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        return;
    }
    // The listing holds only what lies below the folder. Appending the folder at the end keeps the
    // innermost-first order that deleteDirectoryFinally relies on.
    entries.append(file);
    deleteDirectoryFinally(entries, file.getSpaceID(), deleter);
}

// Unlike deleteFinally, this appends no entry of its own, since the Space root is not deleted. An
// empty trash gives an empty list and no events.
void CGenerateEvent::emptyTrash(quint32 spaceID)
{
    QSharedPointer<CSpace> space = lookUpSpace(spaceID);
    if (!space)
        return;
    if (!requireRight(*space, CRightMap::eFileDeleteFinally))
        return;
    const QByteArray deleter = localDevice(*space);

    // Every Path of the Space lies below the root, innermost first.
    bool ok = false;
    const QList<CDBFile> entries = CDBFile::listTrashedBelow(spaceID, QString(), &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        return;
    }
    deleteDirectoryFinally(entries, spaceID, deleter);
}

// Expects the entries innermost first and does not sort them. The right is not asked here: callers
// check eFileDeleteFinally before they build the list.
void CGenerateEvent::deleteDirectoryFinally(const QList<CDBFile> &entries, quint32 spaceID, const QByteArray &deleter)
{
    if (spaceID == 0) {
        ZQ_ASSERT(spaceID);
        return;
    }
    if (deleter.isEmpty()) {
        ZQ_ASSERT(!deleter.isEmpty());
        return;
    }
    // Read once, so all versions deleted by this action carry the same time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Two lists, because files and folders come mixed. For x (two versions) in b, b in a, y (one
    // version) in a, and a itself, the events are x, x, y, b, a.
    QList<CEvent> versionEvents;
    QList<CEvent> folderEvents;
    for (const CDBFile &entry : entries) {
        if (!entry.isDirectory()) {
            versionEvents += createDeleteVersionEvents(entry.getID(), now, m_EventGroupGlobalID, deleter);
            continue;
        }
        // A folder has no versions, so it is named by its Path and name. Time and deleter are set
        // on the version events only.
        CEvent ev(CEvent::ET_DeleteDirectory);
        ev.header.setCreator(entry.getSpaceID());
        ev.setString(CEvent::AK_FilePath, entry.getPath());
        ev.setString(CEvent::AK_FileName, entry.getName());
        folderEvents.append(ev);
    }
    // Every version goes before the folders, every folder before the one
    // holding it.
    for (const CEvent &ev : versionEvents + folderEvents) {
        if (!ev.isValid()) {
            ZQ_ASSERT(ev.isValid());
            return;
        }
        addEvent(spaceID, ev, History::H_E_UNKNOWN);
    }
}

// ---- local copies --------------------------------------------------------------------------

bool CGenerateEvent::loadLocalCopyTarget(quint32 fileID, CDBFile &file)
{
    // The four conditions are tested one by one so that the assertion in the log tells which of
    // them failed. As with loadVersion, the record is to be used only after true.
    bool ok = false;
    file = CDBFile::getByID(fileID, &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        return false;
    }
    if (!file.isValid()) {
        ZQ_ASSERT(file.isValid());
        return false;
    }
    if (!file.isVisible()) {
        ZQ_ASSERT(file.isVisible());
        return false;
    }
    // The opposite of deleteFinally: local copies are dropped or fetched only for entries outside
    // the trash.
    if (file.isTrashed()) {
        ZQ_ASSERT(!file.isTrashed());
        return false;
    }
    return true;
}

// Keeps the order of the list, so the caller decides whether folders come before or after their
// content. No validity check is needed here, as addEvent makes it.
void CGenerateEvent::addLocalCopyEvents(const QList<CDBFile> &entries, bool purge)
{
    for (const CDBFile &entry : entries) {
        CEvent ev;
        if (entry.isDirectory()) {
            ev = CEvent(purge ? CEvent::ET_PurgeDirectory : CEvent::ET_UnPurgeDirectory);
            ev.header.setCreator(entry.getSpaceID());
            ev.setString(CEvent::AK_FilePath, entry.getPath());
            ev.setString(CEvent::AK_FileName, entry.getName());
            // The list already names each entry that is meant, so a folder's event stands for that
            // folder alone.
            ev.setBool(CEvent::AK_IsRecursive, false);
        } else {
            ev = CEvent(purge ? CEvent::ET_PurgeFile : CEvent::ET_UnPurgeFileVersion);
            ev.header.setCreator(entry.getSpaceID());
            // A file goes by its own global ID in both directions; no version is named, even in
            // the event type for file versions.
            ev.setByteArray(CEvent::AK_FileGlobalID, entry.getGlobalID());
        }
        addEvent(entry.getSpaceID(), ev, History::H_E_UNKNOWN);
    }
}

void CGenerateEvent::purge(quint32 fileID)
{
    CDBFile file;
    // The Space is looked up only to see that it exists; without it the action ends before any
    // listing.
    if (!loadLocalCopyTarget(fileID, file) || !lookUpSpace(file.getSpaceID()))
        return;
    if (!file.isDirectory()) {
        addLocalCopyEvents({file}, true);
        return;
    }
    // Every entry before the folder holding it, the folder last.
    bool ok = false;
    // VersionInFolder limits the listing to what the folder holds on disk, so entries without a
    // local copy get no event.
    QList<CDBFile> entries = CDBFile::listBelowDescending(file.getSpaceID(), pathOf(file), CPath(), ActionsVisibleEntries,
                                                          VersionInFolder, QString(), QDateTime(), &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        return;
    }
    // The Space root is no entry to purge: choosing it means its content, with no event for the
    // root itself.
    if (!isSpaceRoot(file))
        entries.append(file);
    addLocalCopyEvents(entries, true);
}

void CGenerateEvent::unpurge(quint32 fileID, bool recursive)
{
    CDBFile file;
    if (!loadLocalCopyTarget(fileID, file) || !lookUpSpace(file.getSpaceID()))
        return;
    if (!file.isDirectory()) {
        addLocalCopyEvents({file}, false);
        return;
    }
    // The folder first, every folder before its content.
    QList<CDBFile> entries;
    // Without recursive only the folder itself gets an event and its content stays as it is.
    if (recursive) {
        bool ok = false;
        entries = CDBFile::listBelow(file.getSpaceID(), pathOf(file), CPath(), ActionsVisibleEntries, true,
                                     NoVersionInFolder, QString(), true, QDateTime(), &ok);
        if (!ok) {
            ZQ_ASSERT(ok);
            return;
        }
    }
    // For the Space root without recursive the list stays empty, and so no event is made at all.
    if (!isSpaceRoot(file))
        entries.prepend(file);
    addLocalCopyEvents(entries, false);
}

// ---- publishing and comments ----------------------------------------------------------------

void CGenerateEvent::publishVersion(quint32 fileID, quint32 versionID)
{
    CDBVersion version;
    if (!loadVersion(versionID, version))
        return;
    // The file is loaded beside the version because the published name comes from its row; the
    // version is used for its IDs and its Space.
    bool ok = false;
    const CDBFile file = CDBFile::getByID(fileID, &ok);
    if (!ok || !file.isValid()) {
        ZQ_ASSERT(ok && file.isValid());
        return;
    }
    // The name published is the file's: the version must be one of its own.
    if (version.getFileID() != file.getID()) {
        ZQ_ASSERT(version.getFileID() == file.getID());
        return;
    }
    QSharedPointer<CSpace> space = lookUpSpace(version.getSpaceID());
    if (!space)
        return;
    if (!requireRight(*space, CRightMap::eFilePublishVersion))
        return;

    CEvent ev(CEvent::ET_SetPublishData);
    ev.header.setCreator(version.getSpaceID());
    ev.setPublishDataEvent.setVersionGlobalID(version.getGlobalID());
    // The name is copied into the event as it is now, so renaming the file later does not change
    // this event.
    ev.setPublishDataEvent.setVersionPublishName(file.getName());
    ev.setPublishDataEvent.setVersionPublishTime(QDateTime::currentDateTimeUtc());
    ev.setPublishDataEvent.setVersionPublisherID(localDevice(*space));
    ev.setPublishDataEvent.setVersionPublished(true);
    addEvent(version.getSpaceID(), ev, History::H_E_UNKNOWN);
}

void CGenerateEvent::unpublishVersion(quint32 versionID)
{
    CDBVersion version;
    if (!loadVersion(versionID, version))
        return;
    QSharedPointer<CSpace> space = lookUpSpace(version.getSpaceID());
    if (!space)
        return;
    // Either right is enough: a member who may delete finally but not publish can still withdraw a
    // version. requireRight tests and logs a single flag, so the check and its assertion are
    // written out here.
    const quint32 rights = space->getLocalUserRights();
    if (!(rights & (CRightMap::eFilePublishVersion | CRightMap::eFileDeleteFinally))) {
        ZQ_ASSERT(((space->getLocalUserRights() & CRightMap::eFilePublishVersion)
                   || (space->getLocalUserRights() & CRightMap::eFileDeleteFinally)));
        return;
    }

    // The same event type as for publishing; the unpublished flag set below makes the difference.
    // No publish name is given.
    CEvent ev(CEvent::ET_SetPublishData);
    ev.header.setCreator(version.getSpaceID());
    ev.setPublishDataEvent.setVersionGlobalID(version.getGlobalID());
    // The publish time and publisher fields here carry the moment of withdrawal and the device
    // that withdrew it.
    ev.setPublishDataEvent.setVersionPublishTime(QDateTime::currentDateTimeUtc());
    ev.setPublishDataEvent.setVersionPublisherID(localDevice(*space));
    ev.setPublishDataEvent.setVersionUnPublished(true);
    addEvent(version.getSpaceID(), ev, History::H_E_UNKNOWN);
}

void CGenerateEvent::setComment(quint32 versionID, const QString &comment, const QStringList &emailUsers)
{
    // Refused before any row is read, so an empty comment costs no query.
    if (comment.isEmpty()) {
        ZQ_ASSERT(!comment.isEmpty());
        return;
    }
    CDBVersion version;
    if (!loadVersion(versionID, version))
        return;
    QSharedPointer<CSpace> space = lookUpSpace(version.getSpaceID());
    if (!space)
        return;
    if (!requireRight(*space, CRightMap::eFileChange))
        return;

    CEvent ev(CEvent::ET_SetCommentData);
    ev.header.setCreator(version.getSpaceID());
    ev.setString(CEvent::AK_Comment, comment);
    ev.setByteArray(CEvent::AK_CommenterID, localDevice(*space));
    ev.setDateTime(CEvent::AK_CommentTime, QDateTime::currentDateTimeUtc());
    // Each comment gets an ID of its own beside the version's, so several comments on one version
    // can be told apart.
    ev.setByteArray(CEvent::AK_CommentGlobalID, CGlobalIDGenerator::instance()->createGlobalID());
    ev.setByteArray(CEvent::AK_VersionGlobalID, version.getGlobalID());
    // The list is passed on as given; an empty one is accepted, unlike an empty comment.
    ev.setStringList(CEvent::AK_EmailUsers, emailUsers);
    ev.setBool(CEvent::AK_Commented, true);
    addEvent(version.getSpaceID(), ev, History::H_E_UNKNOWN);
}
