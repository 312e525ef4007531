#include <cmath>

#include "core/CGlobal.h"
#include "core/CNotificationEvent.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "db/CDBTransactionGuard.h"
#include "sync/CSynchronizer.h"
#include "sync/FSDBExit.h"
#include "threading/logging/CLogStream.h"

namespace {

// Directory filter kinds of the statement layer.
const int UntrashedDirectories = 3;
const int TrashedDirectories = 15;

struct FolderPair
{
    QString path;
    QString name;
};

// The folders above an entry, outermost first, from its stored folder text.
QList<FolderPair> folderChain(const QString &folderText)
{
    QList<FolderPair> chain;
    QString path = QStringLiteral("/");
    for (const QString &name : folderText.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        chain.append({ path, name });
        path += name + QLatin1Char('/');
    }
    return chain;
}

// A birth time read on this device's disk keeps the fraction of a
// millisecond the file system gives; a time an event carried is whole.
bool bornOnThisDisk(double createTimeMs)
{
    return createTimeMs != std::floor(createTimeMs);
}

bool announcesDirectories(int phase, quint32 rights)
{
    const bool phaseAllows = ACTIVE_PHASE(phase) || phase == CSpace::P_UNPURGING_SPACE_IN_FS
        || phase == CSpace::P_UNPURGING_SPACE_FROM_BACKUP;
    return phaseAllows && (rights & CRightMap::eFileChange) != 0;
}

} // namespace

// ---- path forcing ----------------------------------------------------------------------

bool CSynchronizer::findFolderRows(const QString &path, const QString &name, int filterKind, QList<CDBFile> &rows)
{
    bool ok = false;
    rows.append(CDBFile::listByPathAndName(m_Space->getSpaceID(), path, name, filterKind, &ok));
    if (ok && rows.size() <= 1)
        return true;
    zqPrintAssert("(ok && (paths.size() <= 1))", __FILE__, __LINE__);
    FSDB_EXIT(Error);
}

bool CSynchronizer::adoptFolderLetterCase(CDBFile &target, bool newPlace)
{
    if (target.isTrashed())
        return true;
    QString path = QStringLiteral("/");
    bool adopted = false;
    for (const FolderPair &pair : folderChain(target.getPath())) {
        QString name = pair.name;
        QList<CDBFile> rows;
        if (!findFolderRows(path, name, UntrashedDirectories, rows))
            return false;
        if (rows.isEmpty() || !rows.first().isVisible()) {
            bool ok = false;
            const QList<CDBFile> group = CDBFile::listByFoldedName(m_Space->getSpaceID(), CPath::fromLocalPath(path),
                                                                   CDBFileFlag::VisibleOutsideTrash, name, &ok);
            if (!ok)
                FSDB_EXIT(Error);
            QList<CDBFile> folders;
            for (const CDBFile &entry : group) {
                if (entry.isDirectory() && entry.getName() != name)
                    folders.append(entry);
            }
            // The folder under the event's name removed or moved away here
            // (its row hidden) and another one, born apart (a rename keeps
            // the birth time), made under the name in another letter case:
            // that one is not the folder the member meant. Forcing takes the
            // hidden row back, and this device holds both, as the member
            // does. Born apart counts where both times are birth times read
            // on this disk, or where this device trashed the hidden row's
            // twin (the folder removed here). A twin a member trashed tells
            // nothing of this device's folders: the member's own removal, or
            // an older one, while the create times compared come from
            // different devices' disks.
            bool bornApart = false;
            if (folders.size() == 1 && !rows.isEmpty()) {
                const double otherBorn = folders.first().getCreateTimeValue();
                const double hiddenBorn = rows.first().getCreateTimeValue();
                if (qAbs(otherBorn - hiddenBorn) >= 1.0) {
                    bornApart = bornOnThisDisk(otherBorn) && bornOnThisDisk(hiddenBorn);
                    QList<CDBFile> twins;
                    if (!bornApart && !findFolderRows(path, name, TrashedDirectories, twins))
                        return false;
                    bornApart = bornApart
                        || (!twins.isEmpty() && twins.first().getTrasherID() == m_Space->getLocalDevice());
                }
            }
            // Renamed here in letter case and removed since under its new
            // name (here or by a member): the member made the entry before
            // the rename reached it, and the rename carried the entry along
            // there. That folder is the one meant, brought back by path
            // forcing, or standing again (brought back by an entry before,
            // its birth read anew, or made again under that name). Brought
            // back under the old name, the entry stood in another folder
            // here than on the member's side, the two folders clashed, and
            // each member kept another of them on disk. A rename keeps the
            // birth time: the one trashed folder of the name born with the
            // hidden row is the renamed one (the old name's own trashed twin
            // among them says it was removed as itself).
            QString removedAs;
            if (!rows.isEmpty() && ((folders.size() == 1 && bornApart) || (newPlace && folders.isEmpty()))) {
                const QList<CDBFile> trashed = CDBFile::listByFoldedName(
                    m_Space->getSpaceID(), CPath::fromLocalPath(path), CDBFileFlag::VisibleFoldersInTrash, name, &ok);
                if (!ok)
                    FSDB_EXIT(Error);
                const double hiddenBorn = rows.first().getCreateTimeValue();
                QList<CDBFile> renamed;
                for (const CDBFile &entry : trashed) {
                    if (entry.isDirectory() && qAbs(entry.getCreateTimeValue() - hiddenBorn) < 1.0)
                        renamed.append(entry);
                }
                if (renamed.size() == 1 && renamed.first().getName() != name)
                    removedAs = renamed.first().getName();
            }
            if (folders.size() == 1 && (!bornApart || removedAs == folders.first().getName())) {
                name = folders.first().getName();
                adopted = true;
            } else if (folders.isEmpty() && !removedAs.isEmpty()) {
                name = removedAs;
                adopted = true;
            }
        }
        path += name + QLatin1Char('/');
    }
    if (adopted) {
        ZQ_LOG << "folder named in another letter case than here:" << target.getPath() << "taken as" << path;
        target.setPath(path);
    }
    return true;
}

// A folder recorded on disk but gone from it: the scan tells first, and
// the step waits for it.
bool CSynchronizer::waitForScanOfGoneFolder(const CDBFile &dir, const char *why)
{
    CPath full;
    if (!buildEntryPath(dir.getPath(), dir.getName(), full))
        FSDB_EXIT(Error);
    ZQ_WARNING << why << dir.getPath() << dir.getName();
    if (setRescanErrorAndTriggerScan(full, CRescanErrorInfo::DirectoryDoesNotExist))
        exitProcessing(Rescan);
    return false;
}

bool CSynchronizer::forcePath(CDBFile &target)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    // A new entry lands in the folder a case-only rename here made of the
    // one its event names, as a member whose disk ignores letter case would
    // see it; forcing the old name back would clash with it.
    if (target.getID() == 0 && !adoptFolderLetterCase(target, true))
        return false;
    const QList<FolderPair> chain = folderChain(target.getPath());
    if (chain.isEmpty())
        FSDB_EXIT(Skip);
    const FolderPair parent = chain.last();
    const bool trashed = target.isTrashed();

    QList<CDBFile> toCreate;
    CDBFile parentDir;
    bool visibleFound = false;
    for (int i = chain.size() - 1; i >= 0 && !visibleFound; --i) {
        if (!canContinue())
            FSDB_EXIT(Abort);
        const FolderPair &pair = chain.at(i);
        QList<CDBFile> rows;
        if (!findFolderRows(pair.path, pair.name, trashed ? TrashedDirectories : UntrashedDirectories, rows))
            return false;
        CDBFile dir;
        if (!rows.isEmpty() && rows.first().isVisible()) {
            dir = rows.first();
            visibleFound = true;
            // Recorded on disk but no longer there: removed or renamed here,
            // and the scan has not told yet. Nothing is written before it
            // has: an entry recorded in the folder now would be taken for
            // part of what the user removed, and its removal announced to
            // the member who just made it. Once the scan has recorded the
            // removal, the entry brings the folder back as for any folder
            // removed here. This device's own event read back is its own
            // history, older than the removal: held back for the scan, it
            // brought back afterwards, here alone, a folder this device had
            // removed since.
            if (!trashed && !m_Event.header.isOwnLogEvent(m_Space->getSpaceID()) && isGoneFromDisk(dir)) {
                return waitForScanOfGoneFolder(dir, "a folder above is gone from disk, the scan comes first:");
            }
        } else {
            if (rows.isEmpty() && m_Event.header.isFromLog())
                ZQ_WARNING << "path not found in db and needs to be forced:" << target.getPath();
            // A hidden row is taken and made again like a missing one. Its
            // twin of the other trash state lends its values: a folder
            // removed here keeps a hidden row at its place and a trashed one,
            // and a member may have created inside it meanwhile.
            QList<CDBFile> others;
            if (!findFolderRows(pair.path, pair.name, trashed ? UntrashedDirectories : TrashedDirectories, others))
                return false;
            dir = createForcedDirectory(target, pair.path, pair.name);
            checkReservedPath(dir);
            if (others.size() == 1) {
                const CDBFile &twin = others.first();
                dir.setCreateTime(twin.getCreateTimeValue());
                dir.setCreatorID(twin.getCreatorID());
                dir.setAttributes(twin.getAttributes());
                dir.setPermissions(twin.getPermissions());
            }
            dir.setCurrentVersionIDInFS(0);
            dir.setFSID(0);
            toCreate.prepend(dir);
        }
        if (i == chain.size() - 1) {
            if (dir.getPath() != parent.path || dir.getName() != parent.name) {
                zqPrintAssert("dir.getPath() == parentPath && dir.getName() == parentName", __FILE__, __LINE__);
                FSDB_EXIT(Error);
            }
            parentDir = dir;
        }
    }
    if (!createForcedDirectories(toCreate, parent.path, parent.name, parentDir))
        return false;
    if (!parentDir.isNull())
        inheritFromParent(target, parentDir);
    if (toCreate.isEmpty() || !canRestoreInFS(toCreate.first(), false)
        || (unPurgeDirectory(toCreate.first()) && unPurgeDirContent(toCreate.first())))
        FSDB_EXIT(Success);
    return scheduleUnpurgeDir(toCreate.first(), true);
}

bool CSynchronizer::createForcedDirectories(QList<CDBFile> &dirs, const QString &parentPath,
                                            const QString &parentName, CDBFile &parentDir)
{
    // Every member makes the folders an event needs when it applies the
    // event. A folder that this device's own event, read back, finds missing
    // was moved or removed since the event was made (here, or by a member
    // whose change came first): announced now, it would come back on every
    // member after this device's own change that took it away.
    const bool announce = announcesDirectories(m_Space->getPhase(), m_Space->getLocalUserRights())
        && !m_Event.header.isOwnLogEvent(m_Space->getSpaceID());
    for (CDBFile &dir : dirs) {
        CDBTransactionGuard guard;
        if (!guard.begin())
            FSDB_EXIT(Error);
        if (!createDirectory(dir)) {
            ZQ_CRITICAL << "failed to force dir" << dir.toString();
            return false;
        }
        if (announce) {
            CEvent event = createDirectoryEvent(dir, m_Space, getEventGroupGlobalID());
            if (!sSpaceManager()->insertEventOut(event, *m_Space, 0, dir.getID(), 0, QString(), QString()))
                FSDB_EXIT(Error);
        }
        if (!guard.commit())
            FSDB_EXIT(Error);
        if (dir.getPath() == parentPath && dir.getName() == parentName)
            parentDir = dir;
        signalFileEntryChanged(dir);
    }
    return true;
}

void CSynchronizer::inheritFromParent(CDBFile &target, const CDBFile &parentDir)
{
    if (parentDir.isVirtual())
        target.setFlag(CDBFileFlag::Virtual, true);
    if (parentDir.getFlags() & CDBFileFlag::InvalidPathName) {
        target.setFlag(CDBFileFlag::InvalidPathName | CDBFileFlag::Virtual, true);
        notify(CNotificationEvent::NET_InvalidPathName, target.getName());
    }
}

bool CSynchronizer::createDirectory(CDBFile &target)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    if (!target.isDirectory()) {
        ZQ_ASSERT(target.isDirectory());
        FSDB_EXIT(Error);
    }
    if (!requireRivalsInPlace(target))
        return false;
    CDBTransactionGuard guard;
    if (!guard.begin())
        FSDB_EXIT(Error);
    if (!createOrUpdateOrReuseDirectory(target))
        return false;
    if (!target.isTrashed() && !checkAndHandleNameConflict(target))
        return false;
    if (!guard.commit())
        FSDB_EXIT(Error);
    signalFileEntryChanged(target);
    FSDB_EXIT(Success);
}

bool CSynchronizer::createOrUpdateOrReuseDirectory(CDBFile &target)
{
    if (!canContinue())
        FSDB_EXIT(Abort);
    if (!target.isDirectory()) {
        ZQ_ASSERT(target.isDirectory());
        FSDB_EXIT(Error);
    }
    bool ok = false;
    const QList<CDBFile> dirs = CDBFile::listByPathAndName(target.getSpaceID(), target.getPath(), target.getName(),
                                                           target.isTrashed() ? TrashedDirectories
                                                                              : UntrashedDirectories,
                                                           &ok);
    if (!(ok && dirs.size() <= 1)) {
        ZQ_ASSERT(ok && dirs.size() <= 1);
        FSDB_EXIT(Error);
    }
    CDBTransactionGuard guard;
    if (!guard.begin())
        FSDB_EXIT(Error);
    if (dirs.isEmpty()) {
        if (!target.insert())
            FSDB_EXIT(Error);
    } else if (!reviveDirectoryRow(target, dirs.first())) {
        return false;
    }
    if (!guard.commit())
        FSDB_EXIT(Error);
    FSDB_EXIT(Success);
}

bool CSynchronizer::reviveDirectoryRow(CDBFile &target, const CDBFile &row)
{
    target.setID(row.getID());
    target.setCurrentVersionIDInFS(row.getCurrentVersionIDInFS());
    target.setFSID(row.getFSID());
    CDBAPI api;
    if (!row.isVisible()) {
        const bool written = api.setFileFlags(row.getID(), target.getFlags())
            && (row.getCreatorID() == target.getCreatorID() || api.setFileCreatorID(row.getID(), target.getCreatorID()))
            && (row.getCreateTimeValue() == target.getCreateTimeValue()
                || api.setFileCreateTime(row.getID(), target.getCreateTimeValue()))
            && (!row.isTrashed()
                || ((row.getTrasherID() == target.getTrasherID() || api.setFileTrasherID(row.getID(), target.getTrasherID()))
                    && (row.getTrashTimeValue() == target.getTrashTimeValue()
                        || api.setFileTrashTime(row.getID(), target.getTrashTime()))));
        if (!written)
            FSDB_EXIT(Error);
    }
    const bool written = (row.getPermissions() == target.getPermissions()
                          || api.setFilePermissions(row.getID(), quint32(target.getPermissions())))
        && (row.getAttributes() == target.getAttributes()
            || api.setFileAttributes(row.getID(), quint32(target.getAttributes())));
    if (!written)
        FSDB_EXIT(Error);
    return true;
}


// ---- the local copy of a file ---------------------------------------------------------

bool CSynchronizer::purgeFileOf(CDBFile &file)
{
    if (!purgeFile(file))
        return false;
    file.setCurrentVersionIDInFS(0);
    file.setFSID(0);
    return true;
}
