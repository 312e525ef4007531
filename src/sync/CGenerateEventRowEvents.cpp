// The outgoing events the generator builds from file and version rows: a new
// folder, a change of the current version, a move or rename. Device ids of
// the rows travel as the device global ids the other members know.

#include "sync/CGenerateEvent.h"

#include "core/CSpace.h"
#include "threading/logging/CLogStream.h"

namespace {

// Builds events from database rows: each carries the row's Space ID as header creator and the
// caller's event group ID, followed by the attributes its type needs. Device IDs pass through this
// helper, which gives an empty array when there is no Space. The builders neither store nor send
// what they make. A move that cannot be described comes back as ET_EndOfStream, so callers of
// buildMoveEvent have to check the type before using the event.
QByteArray deviceGlobalID(const CSpace *space, quint32 deviceID)
{
    return space ? space->getDeviceGlobalIDByDeviceID(deviceID).toLatin1() : QByteArray();
}

// Where the receiver's walk over emptied folders starts and how many levels
// it may climb: from the moved folder itself or a file's folder, up to and
// including the trash root, never above it.
bool calculateDeletePath(const CDBFile &target, const CDBFile &trashRoot, CPath &deletePath, int &depth)
{
    if (!target.isValid() || !trashRoot.isValid() || !trashRoot.isDirectory()) {
        ZQ_ASSERT(target.isValid() && trashRoot.isValid() && trashRoot.isDirectory());
        return false;
    }
    // A folder is itself the first level of the walk; for a file the walk begins at the path that
    // holds it.
    deletePath = target.isDirectory() ? CGenerateEvent::pathOf(target) : CPath::fromLocalPath(target.getPath());
    const CPath trashRootPath = CGenerateEvent::pathOf(trashRoot);
    if (deletePath.isSubPath(trashRootPath, Qt::CaseInsensitive)) {
        // The + 1 counts the trash root as a level. With a start path of size 3 and a trash root
        // of size 1 the depth is 3 - 1 + 1 = 3: the folder, its parent and the trash root.
        depth = trashRootPath.isRootOnly() ? 0 : deletePath.size() - trashRootPath.size() + 1;
        return true;
    }
    ZQ_ASSERT(false);
    ZQ_CRITICAL << deletePath.toString() << trashRootPath.toString();
    // A start path outside the trash root still returns true, so the move event is built, but the
    // walk covers one level at most.
    depth = deletePath.isRootOnly() ? 0 : 1;
    return true;
}

void setTrashState(CEvent &ev, const CDBFile &target, const CSpace *space)
{
    // The time is written whatever the trash state, the trasher only for a trashed row.
    // buildDirectoryEvent calls this for every folder, buildMoveEvent just for a trashed target.
    ev.setDateTime(CEvent::AK_FileTrashTime, target.getTrashTime());
    if (target.isTrashed())
        ev.setByteArray(CEvent::AK_FileTrasherID, deviceGlobalID(space, target.getTrasherID()));
}

} // namespace

CEvent CGenerateEvent::buildDirectoryEvent(const CDBFile &dir, CSpace *space, const QByteArray &eventGroupGlobalID)
{
    CEvent ev(CEvent::ET_CreateDirectory);
    ev.header.setCreator(dir.getSpaceID());
    ev.setByteArray(CEvent::AK_EventGroupGlobalID, eventGroupGlobalID);
    ev.setString(CEvent::AK_FilePath, dir.getPath());
    ev.setString(CEvent::AK_FileName, dir.getName());
    ev.setDateTime(CEvent::AK_FileCreateTime, dir.getCreateTime());
    ev.setByteArray(CEvent::AK_FileCreatorID, deviceGlobalID(space, dir.getCreatorID()));
    ev.setUInt(CEvent::AK_FileAttributes, uint(dir.getAttributes()));
    ev.setUInt(CEvent::AK_FilePermissions, uint(dir.getPermissions()));
    ev.setBool(CEvent::AK_TargetTrashed, dir.isTrashed());
    setTrashState(ev, dir, space);
    return ev;
}

CEvent CGenerateEvent::buildSetCurrentVersionEvent(const QByteArray &eventGroupGlobalID,
                                                   const QList<CDBVersion> &versions, const CDBVersion &version)
{
    CEvent ev(CEvent::ET_SetCurrentFileVersion);
    ev.header.setCreator(version.getSpaceID());
    ev.setByteArray(CEvent::AK_EventGroupGlobalID, eventGroupGlobalID);
    ev.setByteArray(CEvent::AK_VersionGlobalID, version.getGlobalID());
    // Without conflicted versions the attribute stays unset instead of holding an empty list.
    if (!versions.isEmpty()) {
        QList<QByteArray> globalIDs;
        for (const CDBVersion &conflicted : versions)
            globalIDs.append(conflicted.getGlobalID());
        ev.setByteArrayList(CEvent::AK_ConflictedVersionGlobalIDs, globalIDs);
    }
    return ev;
}

CEvent CGenerateEvent::buildMoveEvent(const CDBFile &target, const CDBFile &source, const CDBFile &movedFolder,
                                      CSpace *space, const QByteArray &eventGroupGlobalID)
{
    if (!source.isValid() || !target.isValid()) {
        ZQ_ASSERT(source.isValid() && target.isValid());
        return CEvent(CEvent::ET_EndOfStream);
    }
    CEvent ev(target.isDirectory() ? CEvent::ET_MoveDirectory : CEvent::ET_MoveFile);
    ev.header.setCreator(target.getSpaceID());
    ev.setByteArray(CEvent::AK_EventGroupGlobalID, eventGroupGlobalID);
    // A folder is identified by its path and name before the move, hence the source values, while
    // its times, creator and attributes come from the target row. A file needs only its global ID.
    if (target.isDirectory()) {
        ev.setString(CEvent::AK_FilePath, source.getPath());
        ev.setString(CEvent::AK_FileName, source.getName());
        ev.setDateTime(CEvent::AK_FileCreateTime, target.getCreateTime());
        ev.setByteArray(CEvent::AK_FileCreatorID, deviceGlobalID(space, target.getCreatorID()));
        ev.setUInt(CEvent::AK_FileAttributes, uint(target.getAttributes()));
        ev.setUInt(CEvent::AK_FilePermissions, uint(target.getPermissions()));
    } else {
        ev.setByteArray(CEvent::AK_FileGlobalID, source.getGlobalID());
    }
    ev.setBool(CEvent::AK_SourceTrashed, source.isTrashed());
    ev.setBool(CEvent::AK_TargetTrashed, target.isTrashed());
    // New name and new path are set independently and only on a difference: moving x.txt from /a/
    // to /b/ sets just the path. The comparison is case-sensitive, so renaming Docs to docs does
    // set a new name.
    if (target.getName() != source.getName())
        ev.setString(CEvent::AK_FileNewName, target.getName());
    if (target.getPath() != source.getPath())
        ev.setString(CEvent::AK_FileNewPath, target.getPath());
    if (target.isTrashed())
        setTrashState(ev, target, space);

    // Here movedFolder serves as the trash root, and the walk starts at the source, the place
    // being emptied. A null or invalid row leaves both delete path attributes out; a valid row
    // that is not a folder discards the whole event.
    if (!movedFolder.isNull() && movedFolder.isValid()) {
        CPath deletePath;
        int depth = 0;
        if (!calculateDeletePath(source, movedFolder, deletePath, depth))
            return CEvent(CEvent::ET_EndOfStream);
        ev.setString(CEvent::AK_FileDeletePath, deletePath.toFolderText());
        ev.setUInt(CEvent::AK_FileDeletePathCount, uint(depth));
    }
    return ev;
}
