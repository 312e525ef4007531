// The outgoing events of local changes, built from the rows of the entry.
// Device ids of the rows become the global ids other members know, as ASCII
// bytes; the builders touch neither the database nor the folder.

#include "core/CSpace.h"
#include "db/CDBVersionFlag.h"
#include "sync/CFSDBOperations.h"
#include "threading/logging/CLogStream.h"

namespace {

// Without a Space the id comes back empty after the assertion. The builders then go on and the
// event carries an empty id, so the caller has to pass a Space wherever creators or trashers
// matter.
QByteArray deviceGlobalID(const CSpace *space, quint32 deviceID)
{
    if (!space) {
        ZQ_ASSERT(space);
        return QByteArray();
    }
    return space->getDeviceGlobalIDByDeviceID(deviceID).toLatin1();
}

// The creator in the header is the Space id of the row, unlike the creator fields in the body,
// which hold global device ids.
void setCreatorAndGroup(CEvent &event, quint32 spaceID, const QByteArray &eventGroupGlobalID)
{
    event.header.setCreator(spaceID);
    event.setByteArray(CEvent::AK_EventGroupGlobalID, eventGroupGlobalID);
}

// The trash time is set whatever the state of the row, the trasher only for a trashed one;
// otherwise that field stays unset and no device is looked up.
void setTrashOf(CEvent &event, const CDBFile &row, const CSpace *space)
{
    event.setDateTime(CEvent::AK_FileTrashTime, row.getTrashTime());
    if (row.isTrashed())
        event.setByteArray(CEvent::AK_FileTrasherID, deviceGlobalID(space, row.getTrasherID()));
}

} // namespace

// The event has no global id for the directory, so path and name have to tell it apart; a file
// event adds the file's global id.
CEvent CFSDBOperations::createDirectoryEvent(const CDBFile &dir, CSpace *space, const QByteArray &eventGroupGlobalID)
{
    CEvent event(CEvent::ET_CreateDirectory);
    setCreatorAndGroup(event, dir.getSpaceID(), eventGroupGlobalID);
    event.setString(CEvent::AK_FilePath, dir.getPath());
    event.setString(CEvent::AK_FileName, dir.getName());
    event.setDateTime(CEvent::AK_FileCreateTime, dir.getCreateTime());
    setTrashOf(event, dir, space);
    event.setByteArray(CEvent::AK_FileCreatorID, deviceGlobalID(space, dir.getCreatorID()));
    event.setUInt(CEvent::AK_FileAttributes, uint(dir.getAttributes()));
    event.setUInt(CEvent::AK_FilePermissions, uint(dir.getPermissions()));
    event.setBool(CEvent::AK_TargetTrashed, dir.isTrashed());
    return event;
}

// createType picks nothing but the event type; both types carry the same fields. Attributes,
// permissions and trash state are read from the file row; size, fingerprint, flags and resource
// from the version row; the parent gives only its global id.
CEvent CFSDBOperations::createFileVersionEvent(bool createType, const CDBFile &file, const CDBVersion &version,
                                               const CDBVersion &parentVersion, CSpace *space,
                                               const QByteArray &eventGroupGlobalID)
{
    CEvent event(createType ? CEvent::ET_CreateFileVersion : CEvent::ET_NewFileVersion);
    setCreatorAndGroup(event, file.getSpaceID(), eventGroupGlobalID);
    event.setString(CEvent::AK_FilePath, file.getPath());
    event.setString(CEvent::AK_FileName, file.getName());
    event.setByteArray(CEvent::AK_FileGlobalID, file.getGlobalID());
    event.setByteArray(CEvent::AK_VersionGlobalID, version.getGlobalID());
    event.setByteArray(CEvent::AK_ParentVersionGlobalID, parentVersion.getGlobalID());
    event.setUInt64(CEvent::AK_FileSize, quint64(version.getSize()));
    event.setByteArray(CEvent::AK_FileFingerPrint, version.getFingerprint());
    event.setDateTime(CEvent::AK_FileCreateTime, file.getCreateTime());
    setTrashOf(event, file, space);
    event.setDateTime(CEvent::AK_VersionCreateTime, version.getCreateTime());
    event.setByteArray(CEvent::AK_FileCreatorID, deviceGlobalID(space, file.getCreatorID()));
    event.setByteArray(CEvent::AK_VersionCreatorID, deviceGlobalID(space, version.getCreatorID()));
    event.setUInt(CEvent::AK_FileAttributes, uint(file.getAttributes()));
    event.setUInt(CEvent::AK_FilePermissions, uint(file.getPermissions()));
    // Only this one bit counts: other flags on the version do not make the field true.
    event.setBool(CEvent::AK_FileCompressed, (version.getFlags() & CDBVersionFlag::Compressed) != 0);
    event.setByteArray(CEvent::AK_ResourceGlobalID, version.getResourceID());
    event.setBool(CEvent::AK_TargetTrashed, file.isTrashed());
    return event;
}

CEvent CFSDBOperations::createSetCurrentVersionEvent(const QByteArray &eventGroupGlobalID,
                                                     const QList<CDBVersion> &versions, const CDBVersion &version)
{
    CEvent event(CEvent::ET_SetCurrentFileVersion);
    setCreatorAndGroup(event, version.getSpaceID(), eventGroupGlobalID);
    event.setByteArray(CEvent::AK_VersionGlobalID, version.getGlobalID());
    // Without conflicts the field is left out altogether, not sent as an empty list.
    if (!versions.isEmpty()) {
        QList<QByteArray> ids;
        ids.reserve(versions.size());
        for (const CDBVersion &conflicted : versions)
            ids.append(conflicted.getGlobalID());
        event.setByteArrayList(CEvent::AK_ConflictedVersionGlobalIDs, ids);
    }
    return event;
}

// source is the entry before the move, target the entry after it. ET_EndOfStream serves as the
// failure value, both for an invalid row and for a delete path that cannot be worked out, so the
// caller must look at the type before using the event.
CEvent CFSDBOperations::createMoveEvent(const CDBFile &target, const CDBFile &source, const CDBFile &trashRoot,
                                        CSpace *space, const QByteArray &eventGroupGlobalID)
{
    if (!source.isValid() || !target.isValid()) {
        ZQ_ASSERT(source.isValid() && target.isValid());
        return CEvent(CEvent::ET_EndOfStream);
    }
    const bool folder = target.isDirectory();
    CEvent event(folder ? CEvent::ET_MoveDirectory : CEvent::ET_MoveFile);
    setCreatorAndGroup(event, target.getSpaceID(), eventGroupGlobalID);
    // A directory is named by its old path and name, with the other fields taken from the target;
    // a file is named by its global id alone.
    if (folder) {
        event.setString(CEvent::AK_FilePath, source.getPath());
        event.setString(CEvent::AK_FileName, source.getName());
        event.setDateTime(CEvent::AK_FileCreateTime, target.getCreateTime());
        event.setByteArray(CEvent::AK_FileCreatorID, deviceGlobalID(space, target.getCreatorID()));
        event.setUInt(CEvent::AK_FileAttributes, uint(target.getAttributes()));
        event.setUInt(CEvent::AK_FilePermissions, uint(target.getPermissions()));
    } else {
        event.setByteArray(CEvent::AK_FileGlobalID, source.getGlobalID());
    }
    event.setBool(CEvent::AK_SourceTrashed, source.isTrashed());
    event.setBool(CEvent::AK_TargetTrashed, target.isTrashed());
    // Only what differs is sent. With path "docs", renaming a.txt to b.txt sets the new name and
    // no new path; moving it to "old" under the same name sets the new path alone.
    if (target.getName() != source.getName())
        event.setString(CEvent::AK_FileNewName, target.getName());
    if (target.getPath() != source.getPath())
        event.setString(CEvent::AK_FileNewPath, target.getPath());
    // A move out of the trash sends neither time nor trasher; the two flags above are what shows
    // it.
    if (target.isTrashed())
        setTrashOf(event, target, space);
    if (trashRoot.isValid()) {
        CPath deletePath;
        int depth = 0;
        // A delete path that cannot be worked out discards the whole event built so far, so no
        // move goes out with that part lacking.
        if (!calculateDeletePath(source, trashRoot, deletePath, depth))
            return CEvent(CEvent::ET_EndOfStream);
        event.setString(CEvent::AK_FileDeletePath, deletePath.toFolderText());
        event.setUInt(CEvent::AK_FileDeletePathCount, uint(depth));
    }
    return event;
}
