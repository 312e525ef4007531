// Row values and outgoing events that the archiver builds from rows.

#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "db/CDBGlobal.h"
#include "db/CDBVersionFlag.h"
#include "misc/CGlobalIDGenerator.h"
#include "sync/CArchiver.h"
#include "sync/FSDBExit.h"
#include "threading/logging/CLogStream.h"

// The bool is the result of createEntryFromRecord; the two rows come back through newFile and
// newVersion.
bool CArchiver::entryFromRecord(const CFileRecord &record, CDBFile &newFile, CDBVersion &newVersion) const
{
    return createEntryFromRecord(record, newFile, newVersion, m_Space);
}

CDBFile CArchiver::forcedDirectory(const CDBFile &model, const QString &path, const QString &name)
{
    return createForcedDirectory(model, path, name);
}

// Needs m_Space set, as it is used unchecked. toLatin1 keeps the ID intact only while it holds
// Latin-1 characters.
QByteArray CArchiver::deviceGlobalID(quint32 deviceID) const
{
    return m_Space->getDeviceGlobalIDByDeviceID(deviceID).toLatin1();
}

CEvent CArchiver::directoryEvent(const CDBFile &dir)
{
    return createDirectoryEvent(dir, m_Space, getEventGroupGlobalID());
}

CEvent CArchiver::fileVersionEvent(bool isNewFile, const CDBFile &file, const CDBVersion &version,
                                   const CDBVersion &parentVersion)
{
    return createFileVersionEvent(isNewFile, file, version, parentVersion, m_Space, getEventGroupGlobalID());
}

// The version list is passed empty, so the event is built from this one version and the group ID
// alone.
CEvent CArchiver::currentVersionEvent(const CDBVersion &version)
{
    return createSetCurrentVersionEvent(getEventGroupGlobalID(), QList<CDBVersion>(), version);
}

CEvent CArchiver::fileDataEvent(const CDBFile &file)
{
    CEvent event(CEvent::ET_SetFileData);
    // The creator comes from the row's own space ID, so this event, unlike a directory or move
    // event, is built without m_Space.
    event.header.setCreator(file.getSpaceID());
    event.setByteArray(CEvent::AK_EventGroupGlobalID, getEventGroupGlobalID());
    event.setByteArray(CEvent::AK_FileGlobalID, file.getGlobalID());
    event.setUInt(CEvent::AK_FileAttributes, quint32(file.getAttributes()));
    event.setUInt(CEvent::AK_FilePermissions, quint32(file.getPermissions()));
    event.setUInt(CEvent::AK_FileID, file.getID());
    event.setString(CEvent::AK_LocalPath, file.getPath());
    event.setString(CEvent::AK_LocalName, file.getName());
    return event;
}

// Target comes before source here, the reverse of moveFileOrDir. For a non-null moveRoot, that
// caller reads the folder to delete and its depth back from the returned event, after its commit.
CEvent CArchiver::moveEvent(const CDBFile &target, const CDBFile &source, const CDBFile &moveRoot)
{
    return createMoveEvent(target, source, moveRoot, m_Space, getEventGroupGlobalID());
}

// Works from its arguments alone; the path and depth come back through the references.
bool CArchiver::deletePathOf(const CDBFile &target, const CDBFile &moveRoot, CPath &deletePath, int &depth)
{
    return calculateDeletePath(target, moveRoot, deletePath, depth);
}
