// Row values and outgoing events that the archiver builds from rows, and
// the retirement of folders that moves left empty.

#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "db/CDBGlobal.h"
#include "db/CDBVersionFlag.h"
#include "misc/CGlobalIDGenerator.h"
#include "sync/CArchiver.h"
#include "sync/FSDBExit.h"
#include "threading/logging/CLogStream.h"

namespace {

// Filter kinds of CDBFileFlag::getSqlList.
const int VisibleOutsideTrash = 8;       // Visible; not Trashed
const int VisibleFoldersOutsideTrash = 6; // Directory, Visible; not Trashed
const int VisibleFoldersInTrash = 18;     // Directory, Trashed, Visible
const int VisibleInTrash = 20;            // Trashed, Visible

} // namespace

bool CArchiver::entryFromRecord(const CFileRecord &record, CDBFile &newFile, CDBVersion &newVersion) const
{
    return createEntryFromRecord(record, newFile, newVersion, m_Space);
}

CDBFile CArchiver::forcedDirectory(const CDBFile &model, const QString &path, const QString &name)
{
    return createForcedDirectory(model, path, name);
}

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

CEvent CArchiver::currentVersionEvent(const CDBVersion &version)
{
    return createSetCurrentVersionEvent(getEventGroupGlobalID(), QList<CDBVersion>(), version);
}

CEvent CArchiver::fileDataEvent(const CDBFile &file)
{
    CEvent event(CEvent::ET_SetFileData);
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

CEvent CArchiver::moveEvent(const CDBFile &target, const CDBFile &source, const CDBFile &moveRoot)
{
    return createMoveEvent(target, source, moveRoot, m_Space, getEventGroupGlobalID());
}

bool CArchiver::deletePathOf(const CDBFile &target, const CDBFile &moveRoot, CPath &deletePath, int &depth)
{
    return calculateDeletePath(target, moveRoot, deletePath, depth);
}

bool CArchiver::retireEmptyFolders(const CPath &path, int depth, bool trashed)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    if (path.isEmpty() || depth <= 0)
        FSDB_EXIT(Skip);
    const quint32 spaceID = m_Space->getSpaceID();
    const QString entriesInside = CDBFileFlag().getSqlList(trashed ? VisibleInTrash : VisibleOutsideTrash);
    CDBAPI api;
    const QList<QPair<QString, QString>> folders = path.getNameFolderPairs();
    for (const QPair<QString, QString> &folder : folders) {
        if (depth <= 0)
            break;
        if (!canContinue())
            FSDB_EXIT(Abort);
        bool ok = false;
        const QList<CDBFile> dirs = CDBFile::listByPathAndName(
            spaceID, folder.second, folder.first, trashed ? VisibleFoldersInTrash : VisibleFoldersOutsideTrash, &ok);
        if (!ok || dirs.size() > 1) {
            zqPrintAssert("(ok && (dirs.size() <= 1))", __FILE__, __LINE__);
            FSDB_EXIT(Error);
        }
        if (dirs.isEmpty()) {
            --depth;
            continue;
        }
        const CPath folderPath = CPath::fromLocalPath(folder.second).childPath(folder.first);
        const int count = api.countFiles(spaceID, folderPath, CPath(), entriesInside, QString());
        if (count < 0) {
            zqPrintAssert("(dirListCount >= 0)", __FILE__, __LINE__);
            FSDB_EXIT(Error);
        }
        if (count > 0)
            FSDB_EXIT(Skip);
        // The folder left the database's view of the Space folder. Whatever
        // stands at its place on disk now is left alone: the next scan
        // records it anew.
        CDBFile dir = dirs.first();
        dir.setFlag(CDBFileFlag::Visible | CDBFileFlag::Virtual | CDBFileFlag::NameConflict
                        | CDBFileFlag::InvalidPathName,
                    false);
        if (!api.setFileFlagsAndClearVersionInFS(dir.getID(), dir.getFlags()))
            FSDB_EXIT(Error);
        dir.setCurrentVersionIDInFS(0);
        dir.setFSID(0);
        if (!dir.isTrashed() && !settleNameConflicts(dir))
            return false;
        signalFileEntryChanged(dir);
        --depth;
    }
    FSDB_EXIT(Success);
}

bool CArchiver::settleNameConflicts(const CDBFile &entry)
{
    Q_UNUSED(entry);
    return true;
}
