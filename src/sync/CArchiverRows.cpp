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

const qint32 ForcedFolderPermissions = 0x7755;

double msecsOrZero(const QDateTime &time)
{
    return time.isValid() ? double(time.toMSecsSinceEpoch()) : 0.0;
}

} // namespace

bool CArchiver::entryFromRecord(const CFileRecord &record, CDBFile &newFile, CDBVersion &newVersion) const
{
    if (!m_Space) {
        zqPrintAssert("space", __FILE__, __LINE__);
        return false;
    }
    CDBFile file;
    file.setFlags(CDBFileFlag::Visible | (record.isDirectory() ? CDBFileFlag::Directory : 0));
    if (!CDBFileFlag().isValid(file.getFlags())) {
        zqPrintAssert("CDBFileFlag().isValid(newFile.getFlags())", __FILE__, __LINE__);
        return false;
    }
    double modified = msecsOrZero(record.getModifyTime());
    if (modified == 0)
        modified = CDBGlobal::currentMSecsAsDouble();
    const double created = msecsOrZero(record.getCreateTime());
    file.setSpaceID(m_Space->getSpaceID());
    file.setCreatorID(m_Space->getLocalDevice());
    file.setPath(record.getPath());
    file.setName(record.getName());
    file.setCreateTime(created != 0 ? created : modified);
    file.setAttributes(qint32(record.getAttributes()));
    file.setPermissions(qint32(record.getPermissions()));
    file.setFSID(record.getFSID());

    CDBVersion version;
    if (record.isDirectory()) {
        file.setCurrentVersionIDInFS(DirectoryInFS);
    } else {
        bool ok = false;
        const QByteArray digest = record.getFingerprint(&ok);
        if (!ok) {
            ZQ_CRITICAL << "cannot read the content of" << record.getPath() << record.getName();
            return false;
        }
        file.setGlobalID(CGlobalIDGenerator::instance()->createGlobalID());
        version.setFlags(0);
        version.setSpaceID(m_Space->getSpaceID());
        version.setGlobalID(CGlobalIDGenerator::instance()->createGlobalID());
        version.setCreateTime(modified);
        version.setCreatorID(m_Space->getLocalDevice());
        version.setSize(record.getSize());
        version.setFingerprint(digest);
    }
    newFile = file;
    newVersion = version;
    return true;
}

CDBFile CArchiver::forcedDirectory(const CDBFile &model, const QString &path, const QString &name)
{
    CDBFile dir;
    dir.setSpaceID(model.getSpaceID());
    dir.setCreateTime(model.getCreateTimeValue());
    dir.setCreatorID(model.getCreatorID());
    dir.setFlags(CDBFileFlag::Directory | CDBFileFlag::Visible);
    dir.setPath(path);
    dir.setName(name);
    dir.setAttributes(0);
    dir.setPermissions(ForcedFolderPermissions);
    if (model.isTrashed()) {
        dir.setFlag(CDBFileFlag::Trashed, true);
        dir.setTrasherID(model.getTrasherID());
        dir.setTrashTime(model.getTrashTimeValue());
    }
    checkPathInvalid(dir);
    if (model.isTrashed())
        dir.setFlag(CDBFileFlag::NameConflict | CDBFileFlag::Virtual | CDBFileFlag::InvalidPathName, false);
    return dir;
}

QByteArray CArchiver::deviceGlobalID(quint32 deviceID) const
{
    return m_Space->getDeviceGlobalIDByDeviceID(deviceID).toLatin1();
}

CEvent CArchiver::directoryEvent(const CDBFile &dir)
{
    CEvent event(CEvent::ET_CreateDirectory);
    event.header.setCreator(dir.getSpaceID());
    event.setByteArray(CEvent::AK_EventGroupGlobalID, getEventGroupGlobalID());
    event.setString(CEvent::AK_FilePath, dir.getPath());
    event.setString(CEvent::AK_FileName, dir.getName());
    event.setDateTime(CEvent::AK_FileCreateTime, dir.getCreateTime());
    event.setDateTime(CEvent::AK_FileTrashTime, dir.getTrashTime());
    event.setByteArray(CEvent::AK_FileCreatorID, deviceGlobalID(dir.getCreatorID()));
    if (dir.isTrashed())
        event.setByteArray(CEvent::AK_FileTrasherID, deviceGlobalID(dir.getTrasherID()));
    event.setUInt(CEvent::AK_FileAttributes, quint32(dir.getAttributes()));
    event.setUInt(CEvent::AK_FilePermissions, quint32(dir.getPermissions()));
    event.setBool(CEvent::AK_TargetTrashed, dir.isTrashed());
    return event;
}

CEvent CArchiver::fileVersionEvent(bool isNewFile, const CDBFile &file, const CDBVersion &version,
                                   const CDBVersion &parentVersion)
{
    CEvent event(isNewFile ? CEvent::ET_CreateFileVersion : CEvent::ET_NewFileVersion);
    event.header.setCreator(file.getSpaceID());
    event.setByteArray(CEvent::AK_EventGroupGlobalID, getEventGroupGlobalID());
    event.setString(CEvent::AK_FilePath, file.getPath());
    event.setString(CEvent::AK_FileName, file.getName());
    event.setByteArray(CEvent::AK_FileGlobalID, file.getGlobalID());
    event.setByteArray(CEvent::AK_VersionGlobalID, version.getGlobalID());
    event.setByteArray(CEvent::AK_ParentVersionGlobalID, parentVersion.isNull() ? QByteArray() : parentVersion.getGlobalID());
    event.setUInt64(CEvent::AK_FileSize, quint64(version.getSize()));
    event.setByteArray(CEvent::AK_FileFingerPrint, version.getFingerprint());
    event.setDateTime(CEvent::AK_FileCreateTime, file.getCreateTime());
    event.setDateTime(CEvent::AK_FileTrashTime, file.getTrashTime());
    event.setDateTime(CEvent::AK_VersionCreateTime, version.getCreateTime());
    event.setByteArray(CEvent::AK_FileCreatorID, deviceGlobalID(file.getCreatorID()));
    if (file.isTrashed())
        event.setByteArray(CEvent::AK_FileTrasherID, deviceGlobalID(file.getTrasherID()));
    event.setByteArray(CEvent::AK_VersionCreatorID, deviceGlobalID(version.getCreatorID()));
    event.setUInt(CEvent::AK_FileAttributes, quint32(file.getAttributes()));
    event.setUInt(CEvent::AK_FilePermissions, quint32(file.getPermissions()));
    event.setBool(CEvent::AK_FileCompressed, (version.getFlags() & CDBVersionFlag::Compressed) != 0);
    event.setBool(CEvent::AK_TargetTrashed, file.isTrashed());
    event.setByteArray(CEvent::AK_ResourceGlobalID, version.getResourceID());
    return event;
}

CEvent CArchiver::currentVersionEvent(const CDBVersion &version)
{
    CEvent event(CEvent::ET_SetCurrentFileVersion);
    event.header.setCreator(version.getSpaceID());
    event.setByteArray(CEvent::AK_EventGroupGlobalID, getEventGroupGlobalID());
    event.setByteArray(CEvent::AK_VersionGlobalID, version.getGlobalID());
    return event;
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
    if (source.isNull() || target.isNull() || !source.isValid() || !target.isValid()) {
        zqPrintAssert("source.isValid() && target.isValid()", __FILE__, __LINE__);
        return CEvent(CEvent::ET_EndOfStream);
    }
    CEvent event(target.isDirectory() ? CEvent::ET_MoveDirectory : CEvent::ET_MoveFile);
    event.header.setCreator(target.getSpaceID());
    event.setByteArray(CEvent::AK_EventGroupGlobalID, getEventGroupGlobalID());
    if (target.isDirectory()) {
        event.setString(CEvent::AK_FilePath, source.getPath());
        event.setString(CEvent::AK_FileName, source.getName());
        event.setDateTime(CEvent::AK_FileCreateTime, target.getCreateTime());
        event.setByteArray(CEvent::AK_FileCreatorID, deviceGlobalID(target.getCreatorID()));
        event.setUInt(CEvent::AK_FileAttributes, quint32(target.getAttributes()));
        event.setUInt(CEvent::AK_FilePermissions, quint32(target.getPermissions()));
    } else {
        event.setByteArray(CEvent::AK_FileGlobalID, source.getGlobalID());
    }
    event.setBool(CEvent::AK_SourceTrashed, source.isTrashed());
    event.setBool(CEvent::AK_TargetTrashed, target.isTrashed());
    if (target.getName() != source.getName())
        event.setString(CEvent::AK_FileNewName, target.getName());
    if (target.getPath() != source.getPath())
        event.setString(CEvent::AK_FileNewPath, target.getPath());
    if (target.isTrashed()) {
        event.setDateTime(CEvent::AK_FileTrashTime, target.getTrashTime());
        event.setByteArray(CEvent::AK_FileTrasherID, deviceGlobalID(target.getTrasherID()));
    }
    if (!moveRoot.isNull()) {
        CPath deletePath;
        int depth = 0;
        if (!deletePathOf(source, moveRoot, deletePath, depth))
            return CEvent(CEvent::ET_EndOfStream);
        event.setString(CEvent::AK_FileDeletePath, deletePath.toFolderText());
        event.setUInt(CEvent::AK_FileDeletePathCount, quint32(depth));
    }
    return event;
}

bool CArchiver::deletePathOf(const CDBFile &target, const CDBFile &moveRoot, CPath &deletePath, int &depth)
{
    if (!target.isValid() || !moveRoot.isValid() || !moveRoot.isDirectory()) {
        ZQ_ASSERT(target.isValid());
        ZQ_ASSERT(moveRoot.isValid());
        ZQ_ASSERT(moveRoot.isDirectory());
        return false;
    }
    const CPath folder = CPath::fromLocalPath(target.getPath().isEmpty() ? QStringLiteral("/") : target.getPath());
    deletePath = target.isDirectory() ? folder.childPath(target.getName()) : folder;
    const CPath rootPath =
        CPath::fromLocalPath(moveRoot.getPath().isEmpty() ? QStringLiteral("/") : moveRoot.getPath())
            .childPath(moveRoot.getName());
    const int n = deletePath.getElements(true).size();
    const int m = rootPath.getElements(true).size();
    if (!rootPath.isEmpty() && deletePath.isSubPath(rootPath, Qt::CaseInsensitive)) {
        depth = m == 0 ? 0 : n - m + 1;
        return true;
    }
    zqPrintAssert("false", __FILE__, __LINE__);
    ZQ_CRITICAL << deletePath.toString() << rootPath.toString();
    depth = n == 0 ? 0 : 1;
    return true;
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
