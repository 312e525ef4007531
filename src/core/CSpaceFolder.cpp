// The folder half of CSpace: the Space root, its volume and its decoration.
#include "core/CSpace.h"

#include <QFileInfo>

#include "core/CSpaceLocker.h"
#include "db/CDBAPI.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CSettings.h"
#include "system/FolderDecoration.h"
#include "system/platform/CPlatformDrives.h"
#include "threading/logging/CLogStream.h"

namespace {

// Key of the Space meta entry in which setSpaceRoot stores the file system type of the root's
// volume, as a decimal number.
const char *const MetaSpaceFileSystem = "com.korvalink.space-file-system";

// A Space root is a real folder: a symbolic link in its place is never
// followed (the scan and the watch refuse it), so it counts as not found.
bool isFolder(const CPath &path)
{
    // isDir() alone would accept a link to a folder because QFileInfo follows links, hence the
    // separate isSymLink() test.
    const QFileInfo info(path.toString());
    return !path.isEmpty() && !info.isSymLink() && info.isDir();
}

// The root moved to another drive: the same components under each drive.
CPathList rootsOnOtherDrives(const CPath &root)
{
    // For a root D:\Team\Plan and drives C:, D: and E:, the candidates are C:\Team\Plan and
    // E:\Team\Plan; those that are real folders are returned.
    CPathList found;
    const QStringList components = root.getElements(true);
    for (const QString &drive : CPlatformDrives::driveRoots()) {
        CPath candidate(drive);
        for (const QString &component : components)
            candidate = candidate.childPath(component);
        if (candidate != root && isFolder(candidate))
            found.append(candidate);
    }
    return found;
}

} // namespace

// Returns false only when the root is needed but is neither in place nor moved to a single match
// on another drive. In other phases or modes the disk is not looked at and the result is true.
bool CSpace::checkSpaceRoot(bool searchOtherDrives, bool decorate, bool refreshVolume)
{
    // Copied under the lock and used after its release, so the disk is probed without holding it
    // and setSpaceRoot can take its own lock.
    Phase phase;
    Mode mode;
    CPath root;
    {
        CSpaceLocker locker(this, 1, __LINE__);
        phase = m_Phase;
        mode = m_Mode;
        root = m_SpaceRoot;
    }
    if (PATH_USAGE_PHASE(phase) && (mode == M_Normal || mode == M_Meta) && !isFolder(root)) {
        bool moved = false;
        if (searchOtherDrives && CPath::isDiskDesignator(root.getFirstElement())) {
            const CPathList candidates = rootsOnOtherDrives(root);
            // Only a single match is adopted. With two or more there is no telling which is the
            // right one, so the Space stays marked as not found.
            if (candidates.size() == 1)
                moved = setSpaceRoot(candidates.first());
            else if (candidates.size() > 1)
                ZQ_WARNING << "Space root found on several drives:" << m_ID << root.toString();
        }
        if (!moved) {
            // Has to run before the flag is set: the flag being still clear is what limits the
            // warning to the first of several failed checks in a row.
            if (QFileInfo(root.toString()).isSymLink() && !(getStatusFlags() & SF_SpacePathNotFound))
                ZQ_WARNING << "the Space folder is a symbolic link, which is not followed:" << root.toString();
            setStatusFlags(SF_SpacePathNotFound);
            return false;
        }
    }
    clearStatusFlags(SF_SpacePathNotFound);
    if (refreshVolume)
        refreshVolumeInfo();
    // Comes after the flag is cleared, because decorateSpaceFolder does nothing while
    // SF_SpacePathNotFound is set.
    if (decorate)
        decorateSpaceFolder();
    return true;
}

// Stores the new root in the database first and changes the members only after the commit
// succeeds, so a failed save leaves the old root in use. An unchanged path counts as success
// without any write.
bool CSpace::setSpaceRoot(const CPath &path)
{
    bool result = true;
    {
        CSpaceLocker locker(this, 3, __LINE__);
        if (path != m_SpaceRoot) {
            const CFSVolumeInfo volume(path);
            CDBTransactionGuard transaction;
            CDBAPI api;
            // The chain stops at the first failure, so commit is reached only when the root, the
            // previous root and the file system type have all been written.
            result = transaction.begin() && api.setSpaceFieldString(m_ID, QStringLiteral("SpaceRoot"), path.toString())
                && api.setSpaceFieldString(m_ID, QStringLiteral("PreviousSpaceRoot"), m_SpaceRoot.toString())
                && api.setSpaceMeta(m_ID, QLatin1String(MetaSpaceFileSystem),
                                    QString::number(int(volume.getFsType())))
                && transaction.commit();
            if (result) {
                // Registered before the assignments below, while the members still hold their old
                // values.
                restoreOnRollback(m_PreviousSpaceRoot);
                restoreOnRollback(m_PreviousSpaceRootVolume);
                restoreOnRollback(m_SpaceRoot);
                restoreOnRollback(m_SpaceRootVolume);
                // The previous pair has to be taken before m_SpaceRoot and its volume are
                // overwritten.
                m_PreviousSpaceRoot = m_SpaceRoot;
                m_PreviousSpaceRootVolume = m_SpaceRootVolume;
                m_SpaceRoot = path;
                m_SpaceRootVolume = volume;
            }
        }
    }
    // Updates the not-found flag for whichever root is now set, even after a failed save. Passing
    // false for the drive search keeps this from calling back into setSpaceRoot. The outcome is
    // not returned: the result tells only whether the path was saved.
    checkSpaceRoot(false, false);
    return result;
}

void CSpace::refreshVolumeInfo()
{
    // Read under the read lock, refreshed outside it and swapped in under the
    // write lock: readers copy the value while another thread refreshes.
    CFSVolumeInfo volume;
    CPath root;
    {
        CSpaceLocker locker(this, 1, __LINE__);
        volume = m_SpaceRootVolume;
        root = m_SpaceRoot;
    }
    volume.refresh();
    CSpaceLocker locker(this, 2, __LINE__);
    // If the root changed during the refresh, the result describes the old folder's volume and is
    // dropped.
    if (m_SpaceRoot == root)
        m_SpaceRootVolume = volume;
}

bool CSpace::remoteSupportToolExists()
{
    return QFileInfo::exists(sSettings()->getRemoteSupportToolPath().toString());
}

void CSpace::decorateSpaceFolder()
{
    CPath root;
    int kind = CFolderDecorationWin::SpaceFolder;
    {
        CSpaceLocker locker(this, 1, __LINE__);
        // Inactive Spaces, and those whose folder is missing, that need an upgrade or lack disk
        // space, are left undecorated without a warning.
        if (!ACTIVE_PHASE(m_Phase))
            return;
        if (m_StatusFlags & (SF_SpacePathNotFound | SF_UpgradeRequired | SF_NoDiskFreeSpace))
            return;
        root = m_SpaceRoot;
        if (m_Mode != M_Normal)
            kind = CFolderDecorationWin::MetaSpaceFolder;
    }
    // Runs on the copied root after the lock is released; a failure is only logged and does not
    // change what checkSpaceRoot returns.
    if (!decorateFolder(createFolderDecoration(), root, kind))
        ZQ_WARNING << "failed to decorate space" << root.toString();
}
