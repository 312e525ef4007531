// Moving files that the database already records, and removing files and
// folders from the disk.

#include "core/CSpace.h"
#include "db/CDBFileFlag.h"
#include "fs/CDir.h"
#include "fs/CFSInfo.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "sync/CFSDBOperations.h"
#include "sync/CFileRecord.h"
#include "sync/FSDBExit.h"
#include "sync/FileAttributes.h"
#include "threading/logging/CLogStream.h"

namespace {

// The row checks of a move, for the source and the target alike.
bool isMovableFileRow(const CDBFile &row, const CDBFile &other, bool source)
{
    if (!row.isValid()) {
        zqPrintAssert(source ? "source.isValid()" : "target.isValid()", __FILE__, __LINE__);
        return false;
    }
    if (row.getID() != other.getID()) {
        zqPrintAssert(source ? "(source.getID() == target.getID())" : "(target.getID() == source.getID())", __FILE__,
                      __LINE__);
        return false;
    }
    if (row.isDirectory()) {
        zqPrintAssert(source ? "!source.isDirectory()" : "!target.isDirectory()", __FILE__, __LINE__);
        return false;
    }
    if (!row.isVisible()) {
        zqPrintAssert(source ? "source.isVisible()" : "target.isVisible()", __FILE__, __LINE__);
        return false;
    }
    if (row.isVirtual()) {
        zqPrintAssert(source ? "!source.isVirtual()" : "!target.isVirtual()", __FILE__, __LINE__);
        return false;
    }
    if (row.isTrashed()) {
        zqPrintAssert(source ? "!source.isTrashed()" : "!target.isTrashed()", __FILE__, __LINE__);
        return false;
    }
    return true;
}

// Clears the hidden attribute; true when the path is not hidden afterwards.
bool unhide(const CPath &path)
{
    // A link goes as a link: what it points to is left as it is.
    if (QFileInfo(path.toString()).isSymLink())
        return true;
    CFSInfo info(path);
    const int attributes = info.attributes();
    if ((attributes & CFSInfo::Hidden) == 0)
        return true;
    if (info.setAttributes(attributes & ~CFSInfo::Hidden))
        return true;
    ZQ_WARNING << "cannot clear the hidden attribute of" << path.toString();
    return false;
}

} // namespace

bool CFSDBOperations::writeRowAttributes(const CPath &path, const CDBFile &row)
{
    return CFSInfo(path).setAttributes(diskAttributesFromStored(quint32(row.getAttributes())));
}

bool CFSDBOperations::checkWritablePath(const CDBFile &file)
{
    if (isPathTooLong(file.getPath(), file.getName(), file.isDirectory())) {
        zqPrintAssert(file.isDirectory() ? "!isPathTooLong(dir.getPath(), dir.getName(), dir.isDirectory())"
                                         : "!isPathTooLong(file.getPath(), file.getName(), file.isDirectory())",
                      __FILE__, __LINE__);
        exitProcessing(Skip);
        return false;
    }
    if (isPathOrFileNameInvalid(file.getPath(), file.getName())) {
        zqPrintAssert(file.isDirectory() ? "!isPathOrFileNameInvalid(dir.getPath(), dir.getName())"
                                         : "!isPathOrFileNameInvalid(file.getPath(), file.getName())",
                      __FILE__, __LINE__);
        exitProcessing(Skip);
        return false;
    }
    return true;
}

// ---- moving a file ------------------------------------------------------------------

bool CFSDBOperations::moveFileInFS(const CDBFile &source, CDBFile &target)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    if (!isMovableFileRow(source, target, true) || !isMovableFileRow(target, source, false))
        FSDB_EXIT(Error);
    if (!checkWritablePath(target))
        return true;
    CPath sourcePath;
    CPath targetPath;
    if (!buildEntryPath(source.getPath(), source.getName(), sourcePath)
        || !buildEntryPath(target.getPath(), target.getName(), targetPath))
        FSDB_EXIT(Error);
    bool ok = false;
    const CDBVersion dbVersion = source.getCurrentVersionIDInFS() != 0
        ? CDBVersion::getByID(source.getCurrentVersionIDInFS(), &ok)
        : CDBVersion::getCurrentOfFile(source.getID(), &ok);
    if (!ok || !dbVersion.isValid()) {
        ZQ_ASSERT(ok && dbVersion.isValid());
        FSDB_EXIT(Error);
    }

    switch (diskEntryAt(targetPath)) {
    case DE_Folder:
        return requestRescan(targetPath, CRescanErrorInfo::NotAFile);
    case DE_File: {
        const CFSVolumeInfo volume = m_Space->getSpaceVolumeInfo();
        const CFileRecord disk = CFileRecord::fromPath(CFileInfo(targetPath), m_Space->getSpaceRoot(), volume);
        const CFileRecord rows = CFileRecord::fromVersionRow(target, dbVersion, volume);
        const bool identical = CFileRecord::holdsVersion(disk, rows, &ok);
        if (!ok)
            FSDB_EXIT(Error);
        if (!identical) {
            ZQ_LOG << "another file is at the target of a move:" << targetPath.toString();
            FSDB_EXIT(Delay);
        }
        // The move has already happened at the target.
        if (sourcePath == targetPath)
            FSDB_EXIT(Skip);
        switch (diskEntryAt(sourcePath)) {
        case DE_Missing:
            FSDB_EXIT(Skip);
        case DE_Folder:
            return requestRescan(sourcePath, CRescanErrorInfo::NotAFile);
        case DE_File:
            break;
        }
        CDBFile present = source;
        present.setCurrentVersionIDInFS(dbVersion.getID());
        return deleteFileVersionInFS(present, dbVersion);
    }
    case DE_Missing:
        break;
    }

    if (existsInOtherCase(targetPath)) {
        // Only the letter case changes, on a file system that ignores it: the
        // file goes and is written back under its new name later.
        if (shouldBeInFSOrVirtual(source, false) && !purgeFile(source))
            return false;
        target.setCurrentVersionIDInFS(0);
        target.setFSID(0);
        FSDB_EXIT(Success);
    }

    switch (diskEntryAt(sourcePath)) {
    case DE_Folder:
        return requestRescan(sourcePath, CRescanErrorInfo::NotAFile);
    case DE_Missing:
        if (source.getCurrentVersionIDInFS() != 0 || target.getCurrentVersionIDInFS() != 0)
            return requestRescan(sourcePath, CRescanErrorInfo::FileDoesNotExist);
        FSDB_EXIT(Skip);
    case DE_File:
        break;
    }
    if (!forceParentInFS(target, targetPath)) {
        if (m_Status != Skip)
            return false;
        // The folder above stays off the disk (another letter case of its
        // name holds the place): the file goes now and is written at its new
        // place once the folder comes. Left where it was, its row moved on
        // still naming it on disk: the copy at the old place was nobody's,
        // and the scan took the row's missing copy for the user's removal.
        if (!purgeFile(source))
            return false;
        target.setCurrentVersionIDInFS(0);
        target.setFSID(0);
        FSDB_EXIT(Success);
    }
    CFile file(sourcePath);
    if (!file.rename(targetPath))
        FSDB_EXIT(Delay);
    const bool timesSet = correctTimeStampsInFS(target, dbVersion);
    if (!timesSet || !writeRowAttributes(targetPath, target))
        ZQ_WARNING << "failed to correct timestamps and/or attributes/permissions" << targetPath.toString();
    FSDB_EXIT(Success);
}

// ---- removing from the disk ---------------------------------------------------------------

bool CFSDBOperations::deleteFSDir(const CPath &path, bool recursive)
{
    if (!CDir(path).existsCaseSensitive())
        FSDB_EXIT(Success);
    if (!unhide(path))
        FSDB_EXIT(Delay);
    CDir parent(path.getParent());
    if (!parent.rmdir(path, recursive, true))
        FSDB_EXIT(Delay);
    FSDB_EXIT(Success);
}

bool CFSDBOperations::deleteFSFile(const CPath &path)
{
    if (!CFile::existsCaseSensitive(path))
        FSDB_EXIT(Skip);
    CFile file(path);
    if (!file.canLockExclusive()) {
        ZQ_LOG << "the file is in use:" << path.toString();
        FSDB_EXIT(Delay);
    }
    if (!unhide(path))
        FSDB_EXIT(Delay);
    if (!file.remove())
        FSDB_EXIT(Delay);
    FSDB_EXIT(Success);
}
