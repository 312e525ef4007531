// Folders of other members and of the user: created (possibly right in the
// trash) and finally deleted from the trash.

#include "core/CSpace.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CFileInfo.h"
#include "sync/CSynchronizer.h"
#include "sync/FSDBExit.h"
#include "threading/logging/CLogStream.h"

namespace {

// Filter kind of CDBFileFlag::getSqlList: Directory, Trashed, Visible.
const int VisibleFoldersInTrash = 18;

} // namespace

bool CSynchronizer::processCreateDirectory()
{
    if (!enterHandler())
        return false;
    CCreateDirectoryEvent &view = m_Event.createDirectoryEvent;
    if (!view.accepts(&m_Event))
        FSDB_EXIT(Skip);
    CDBFile dir;
    if (!fillDirectoryFromEvent(dir, view.getFilePath(), view.getFileName(), view.isTargetTrashed(),
                                view.getFileAttributes(), view.getFilePermissions(), view.getFileCreateTime(),
                                view.getFileCreatorID(), view.getFileTrasherID(), view.getFileTrashTime()))
        return false;
    if (!forcePath(dir))
        return false;
    {
        CDBTransactionGuard guard;
        if (!guard.begin())
            FSDB_EXIT(Error);
        if (!createDirectory(dir))
            return false;
        if (!queueEventOut(dir.getID(), 0))
            FSDB_EXIT(Error);
        if (!guard.commit())
            FSDB_EXIT(Error);
    }
    m_Event.header.setFileID(dir.getID());
    if (isGoneFromDisk(dir)) {
        // Removed or renamed here, and the scan has not told yet. Made
        // again, the folder would hide that from the scan: a rename would
        // be recorded as a new folder beside the old name, a removal not at
        // all. The scan's report follows.
        ZQ_LOG << "a folder removed or renamed here is not made again:" << dir.getPath() << dir.getName();
        FSDB_EXIT(Success);
    }
    if (canRestoreInFS(dir, false) && !unPurgeDirectory(dir)) {
        signalFileEntryChanged(dir);
        if (m_Status == Delay)
            return scheduleUnpurgeDir(dir, false);
        return false;
    }
    FSDB_EXIT(Success);
}

bool CSynchronizer::isGoneFromDisk(const CDBFile &dir) const
{
    CPath full;
    return dir.getCurrentVersionIDInFS() == CDBFile::FolderInFS && buildEntryPath(dir.getPath(), dir.getName(), full)
        && !CFileInfo(full).exists(Qt::CaseSensitive);
}

bool CSynchronizer::processDeleteDirectory()
{
    if (!enterHandler())
        return false;
    CDeleteDirectoryEvent &view = m_Event.deleteDirectoryEvent;
    if (!view.accepts(&m_Event))
        FSDB_EXIT(Skip);
    bool ok = false;
    const QList<CDBFile> dirs = CDBFile::listByPathAndName(m_Space->getSpaceID(), view.getFilePath(),
                                                           view.getFileName(), VisibleFoldersInTrash, &ok);
    if (!(ok && dirs.size() <= 1)) {
        zqPrintAssert("(ok && dirs.size() <= 1)", __FILE__, __LINE__);
        FSDB_EXIT(Error);
    }
    if (dirs.isEmpty())
        FSDB_EXIT(Skip);
    const CDBFile &dir = dirs.first();
    CPath path;
    int count = 0;
    if (!calculateDeletePath(dir, dir, path, count))
        FSDB_EXIT(Error);
    if (!deletePath(path, count, dir.isTrashed()))
        return false;
    if (!queueEventOut(dir.getID(), 0))
        FSDB_EXIT(Error);
    m_Event.header.setFileID(dir.getID());
    FSDB_EXIT(Success);
}
