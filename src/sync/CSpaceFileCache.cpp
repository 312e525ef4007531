/*
 * Parks files under their version global id in a folder below the Space root, and later moves,
 * copies or deletes them by that id. An operation on a version locks m_Mutex, has acceptID check
 * the id, then resolves the base, "current" and version folders in turn through cacheFolder. An
 * empty CPath carries a failure up that chain, so callers test for it. invalidate sets the whole
 * "current" folder aside with a rename, and cleanup deletes later what was set aside. A refused
 * folder sets a status flag on the Space, which a successful store or clear lifts.
 */
#include "sync/CSpaceFileCache.h"

#include <QDirIterator>
#include <QFileInfo>

#include "core/CSpace.h"
#include "fs/CDir.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "misc/GlobalIDName.h"
#include "sync/CFileRecord.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformFileSystem.h"
#include "system/platform/CPlatformUser.h"
#include "threading/logging/CLogStream.h"

#include <cerrno>

const QString CSpaceFileCache::BaseFolderName = QStringLiteral(".tmp$");
const QString CSpaceFileCache::CurrentFolderName = QStringLiteral("current");
// Also the prefix of the numbered names that invalidate makes; cleanup and clear find them by the
// pattern "invalid*", so a new naming scheme must still match it.
const QString CSpaceFileCache::InvalidFolderName = QStringLiteral("invalid");

namespace {

// The folders of the cache keep their write bits: a folder without them
// could take no new entries here.
bool ensureFolder(const CPath &folder)
{
    // isDir follows links, so a link to a folder passes here: cacheFolder has to ask placeOf again
    // afterwards.
    return QFileInfo(folder.toString()).isDir() || CFile::ensureDirectory(folder);
}

// exists() follows a link and is false for a dangling one; isSymLink lets such a link count as an
// entry too.
bool entryExists(const CPath &path)
{
    const QFileInfo info(path.toString());
    return info.exists() || info.isSymLink();
}

// Missing may be created, Own may be used, Foreign is refused.
enum class Place { Missing, Own, Foreign };

// What is at a folder of the cache, links not followed: only a real folder of
// this user may hold parked files. A link there (to a folder outside the
// Space, say) would let parking, invalidating and cleaning up work on what
// lies outside the Space root.
Place placeOf(const CPath &folder)
{
    CPlatformFileSystem::EntryState state;
    // Only ENOENT means that the place is free. Any other error (no access, say) leaves unknown
    // what is there, so it counts as Foreign and nothing is created. The error is read right after
    // the failed call, before another call can replace it.
    if (!CPlatformFileSystem::entryState(folder.toString(), &state))
        return CPlatformError::last() == ENOENT ? Place::Missing : Place::Foreign;
    const bool own = state.kind == CPlatformFileSystem::KindFolder && state.owner == CPlatformUser::effectiveUserId();
    return own ? Place::Own : Place::Foreign;
}

// A parked copy is a regular file, never a link to one.
bool isParkedFile(const CPath &path)
{
    CPlatformFileSystem::EntryState state;
    return CPlatformFileSystem::entryState(path.toString(), &state) && state.kind == CPlatformFileSystem::KindFile;
}

} // namespace

// The flag outlasts the failed operation and stays until workedAgain clears it.
void CSpaceFileCache::refuse(const CPath &folder)
{
    ZQ_WARNING << "the Space file cache refuses a place that is no folder of this user (a link?):" << folder.toString();
    if (m_Space)
        m_Space->setStatusFlags(CSpace::SF_FileCacheRefused);
}

void CSpaceFileCache::workedAgain()
{
    if (m_Space && (m_Space->getStatusFlags() & CSpace::SF_FileCacheRefused))
        m_Space->clearStatusFlags(CSpace::SF_FileCacheRefused);
}

CSpaceFileCache::CSpaceFileCache(CSpace *space)
    : m_Space(space)
{
}

CSpaceFileCache::~CSpaceFileCache() = default;

// Without a Space the root is empty, and getBaseFolder passes that on as "no cache".
CPath CSpaceFileCache::spaceRoot() const
{
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        return CPath();
    }
    return m_Space->getSpaceRoot();
}

// Gives the folder back when it may be used, an empty path when it is refused or could not be
// made. With create false a missing folder is given back as well, so a path that is not empty does
// not prove that the folder exists.
CPath CSpaceFileCache::cacheFolder(const CPath &folder, bool create)
{
    if (folder.isEmpty())
        return CPath();
    switch (placeOf(folder)) {
    case Place::Own:
        return folder;
    case Place::Missing:
        if (!create)
            return folder;
        // Checked again once made: a link put there meanwhile is refused too.
        if (ensureFolder(folder) && placeOf(folder) == Place::Own)
            return folder;
        ZQ_CRITICAL << "unable to create the Space file cache" << folder.toString();
        return CPath();
    case Place::Foreign:
        break;
    }
    refuse(folder);
    return CPath();
}

CPath CSpaceFileCache::getBaseFolder(bool create)
{
    const CPath root = spaceRoot();
    if (root.isEmpty())
        return CPath();
    return cacheFolder(root.childPath(BaseFolderName), create);
}

// The base is checked before the folder below it: a link at ".tmp$" ends the lookup before
// anything behind it is looked at or created.
CPath CSpaceFileCache::getCurrentFolder(bool create)
{
    const CPath base = getBaseFolder(create);
    if (base.isEmpty())
        return CPath();
    return cacheFolder(base.childPath(CurrentFolderName), create);
}

// Must pass before an id becomes part of a path, since the folder and file names are built from
// its characters. The operation's name serves the log alone.
bool CSpaceFileCache::acceptID(const QByteArray &versionGlobalID, const char *operation) const
{
    if (versionGlobalID.isEmpty()) {
        ZQ_ASSERT(!versionGlobalID.isEmpty());
        return false;
    }
    if (!isGlobalIDName(QString::fromLatin1(versionGlobalID))) {
        // Percent encoding keeps odd bytes of a refused id out of the log; a line break shows as
        // %0A.
        ZQ_WARNING << operation << "refused for a version global id that is no global id:"
                   << QString::fromLatin1(versionGlobalID.toPercentEncoding());
        return false;
    }
    return true;
}

// Spreads the parked files over folders named by the first two characters in upper case: an id
// starting with "ab12" goes to "AB". It works on the path alone and expects an id that acceptID
// let through.
CPath CSpaceFileCache::versionFolderOf(const CPath &currentFolder, const QByteArray &versionGlobalID) const
{
    if (currentFolder.isEmpty())
        return CPath();
    return currentFolder.childPath(QString::fromLatin1(versionGlobalID.left(2).toUpper()));
}

// Makes no folder, and leaves the check of the version folder itself to getVersionPath.
CPath CSpaceFileCache::getVersionFolder(const QByteArray &versionGlobalID)
{
    if (!acceptID(versionGlobalID, "getVersionFolder"))
        return CPath();
    return versionFolderOf(getCurrentFolder(false), versionGlobalID);
}

// Where the version is or would be parked; callers still have to look whether a file is there. The
// upper case gives both spellings of an id the same file. Takes no lock: the operations call it
// with m_Mutex held.
CPath CSpaceFileCache::getVersionPath(const QByteArray &versionGlobalID)
{
    if (!acceptID(versionGlobalID, "getVersionPath"))
        return CPath();
    const CPath folder = cacheFolder(versionFolderOf(getCurrentFolder(false), versionGlobalID), false);
    if (folder.isEmpty())
        return CPath();
    return globalIDFilePath(folder, QString::fromLatin1(versionGlobalID.toUpper()));
}

// Adds ReadOnly to the attributes the file has, so the others stay as they are.
bool CSpaceFileCache::makeFileParked(const CPath &file)
{
    CFile parked(file);
    return parked.setAttributes(parked.attributes() | CFSInfo::ReadOnly);
}

// Moves the source into the cache: after success it is gone from its old place. When it returns
// false, the source has not been moved.
bool CSpaceFileCache::storeVersion(const CPath &source, const QByteArray &versionGlobalID)
{
    QMutexLocker locker(&m_Mutex);
    if (source.isEmpty()) {
        ZQ_ASSERT(!source.isEmpty());
        return false;
    }
    if (!acceptID(versionGlobalID, "storeVersion"))
        return false;
    // isFile follows links, so a link to a file has to be ruled out separately.
    const QFileInfo sourceInfo(source.toString());
    if (!sourceInfo.isFile() || sourceInfo.isSymLink())
        return false;
    // Creates what is missing of the three folder levels first; getVersionPath below creates
    // nothing.
    if (cacheFolder(versionFolderOf(getCurrentFolder(true), versionGlobalID), true).isEmpty())
        return false;
    const CPath parkedPath = getVersionPath(versionGlobalID);
    if (parkedPath.isEmpty())
        return false;
    // Ids are canonical: the copy parked under the path is of this version.
    // It gives way only to the same content, never to another file.
    if (entryExists(parkedPath)) {
        if (!sameContent(parkedPath, source)) {
            ZQ_WARNING << "another file is parked for the version, the copy stays" << parkedPath.toString();
            return false;
        }
        // ReadOnly comes off before the removal, as in removeTree. Should the rename below fail
        // after this, the source still holds the same content.
        CFile older(parkedPath);
        older.setAttributes(older.attributes() & ~CFSInfo::ReadOnly);
        if (!older.remove()) {
            ZQ_WARNING << "unable to remove the older parked copy" << parkedPath.toString();
            return false;
        }
    }
    CFile file(source);
    if (!file.rename(parkedPath))
        return false;
    if (!makeFileParked(parkedPath))
        ZQ_WARNING << "parked file keeps its write bits" << parkedPath.toString();
    workedAgain();
    return true;
}

// A comparison that did not work out (ok is false) counts as different, so in doubt storeVersion
// keeps the parked copy.
bool CSpaceFileCache::sameContent(const CPath &a, const CPath &b)
{
    const QFileInfo first(a.toString());
    const QFileInfo second(b.toString());
    if (!first.isFile() || first.isSymLink() || !second.isFile() || second.isSymLink())
        return false;
    bool ok = false;
    const bool same = CFileRecord::isSameFile(CFileRecord::fromFileSystem(CFileInfo(a)),
                                              CFileRecord::fromFileSystem(CFileInfo(b)), &ok);
    return ok && same;
}

// True means that the target has the content, reached in one of two ways: the parked file was
// renamed there and has left the cache, or a file with the same content stood there already and
// the parked one stays. A different file at the target is not replaced.
bool CSpaceFileCache::restoreVersion(const QByteArray &versionGlobalID, const CPath &target)
{
    QMutexLocker locker(&m_Mutex);
    if (!acceptID(versionGlobalID, "restoreVersion"))
        return false;
    if (target.isEmpty()) {
        ZQ_ASSERT(!target.isEmpty());
        return false;
    }
    const CPath parkedPath = getVersionPath(versionGlobalID);
    if (parkedPath.isEmpty() || !isParkedFile(parkedPath))
        return false;
    const QFileInfo targetInfo(target.toString());
    // A dangling link does not "exist" but takes up the name, so it does not count as a free
    // target.
    if (!targetInfo.exists() && !targetInfo.isSymLink())
        return CFile(parkedPath).rename(target);
    if (targetInfo.isDir()) {
        ZQ_ASSERT(!targetInfo.isDir());
        return false;
    }
    bool ok = false;
    const bool same = CFileRecord::isSameFile(CFileRecord::fromFileSystem(CFileInfo(parkedPath)),
                                              CFileRecord::fromFileSystem(CFileInfo(target)), &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        return false;
    }
    return same;
}

bool CSpaceFileCache::copyVersion(const QByteArray &versionGlobalID, const CPath &target)
{
    QMutexLocker locker(&m_Mutex);
    if (!acceptID(versionGlobalID, "copyVersion"))
        return false;
    const CPath parkedPath = getVersionPath(versionGlobalID);
    if (parkedPath.isEmpty() || target.isEmpty() || !QFileInfo(parkedPath.toString()).isFile())
        return false;
    if (!CFile::copy(parkedPath, target))
        return false;
    CFile copy(target);
    // The parked file is read-only, and its copy must not stay so.
    copy.setAttributes(copy.attributes() & ~CFSInfo::ReadOnly);
    return true;
}

// A version that is not parked counts as dropped, and so does one whose folder is refused; a
// rejected id gives false.
bool CSpaceFileCache::dropVersion(const QByteArray &versionGlobalID)
{
    QMutexLocker locker(&m_Mutex);
    if (!acceptID(versionGlobalID, "dropVersion"))
        return false;
    const CPath parkedPath = getVersionPath(versionGlobalID);
    if (parkedPath.isEmpty() || !entryExists(parkedPath))
        return true;
    return CFile(parkedPath).remove();
}

// The answer holds for the moment of the lock. A caller that goes on to restore must still check
// what restoreVersion returns.
bool CSpaceFileCache::hasVersion(const QByteArray &versionGlobalID)
{
    QMutexLocker locker(&m_Mutex);
    if (!acceptID(versionGlobalID, "hasVersion"))
        return false;
    const CPath parkedPath = getVersionPath(versionGlobalID);
    return !parkedPath.isEmpty() && isParkedFile(parkedPath);
}

// Takes all parked versions out of reach with one rename, without deleting a file; the next
// storeVersion makes a new "current".
bool CSpaceFileCache::invalidate()
{
    QMutexLocker locker(&m_Mutex);
    const CPath base = getBaseFolder(false);
    if (base.isEmpty())
        return false;
    // Asked through placeOf and not getCurrentFolder, which gives the same path for a missing
    // folder as for a usable one. Missing means nothing to invalidate, hence success.
    const CPath current = base.childPath(CurrentFolderName);
    switch (placeOf(current)) {
    case Place::Missing:
        return true;
    case Place::Foreign:
        refuse(current);
        return false;
    case Place::Own:
        break;
    }
    CPath target = base.childPath(InvalidFolderName);
    // Looks for the first free name: with "invalid" and "invalid_1" still waiting for cleanup, the
    // loop ends at "invalid_2".
    for (int n = 1; entryExists(target); ++n)
        target = base.childPath(InvalidFolderName + QStringLiteral("_%1").arg(n));
    if (!CDir(base).rename(current, target)) {
        ZQ_CRITICAL << "unable to invalidate the Space file cache" << current.toString();
        return false;
    }
    return true;
}

bool CSpaceFileCache::cleanup()
{
    QMutexLocker locker(&m_Mutex);
    if (spaceRoot().isEmpty())
        return false;
    // A refused cache folder holds nothing of the cache's to remove.
    const CPath base = getBaseFolder(false);
    // getBaseFolder(false) also returns the path of a base that does not exist, so placeOf is
    // asked once more.
    if (base.isEmpty() || placeOf(base) != Place::Own)
        return true;
    const QStringList invalidFolders = ownFolders(base, { InvalidFolderName + QLatin1Char('*') });
    if (invalidFolders.isEmpty())
        return true;
    // Files parked after the invalidation stay in their new "current".
    return removeFolders(base, invalidFolders) && removeBaseIfEmpty(base);
}

bool CSpaceFileCache::clear()
{
    QMutexLocker locker(&m_Mutex);
    const CPath root = spaceRoot();
    if (root.isEmpty())
        return false;
    // Built without getBaseFolder, which would refuse a link here before it could be removed.
    const CPath named = root.childPath(BaseFolderName);
    const QFileInfo info(named.toString());
    if (!info.exists() && !info.isSymLink())
        return true;
    // A link or file in its place goes itself; what a link names is never touched.
    bool cleared = false;
    if (!info.isDir() || info.isSymLink()) {
        cleared = removeTree(named);
    } else {
        const CPath base = getBaseFolder(false);
        if (base.isEmpty())
            return false;
        // Restores and downloads under way pass through ".tmp$" as well: only
        // the cache's own folders go.
        const QStringList folders = ownFolders(base, { CurrentFolderName, InvalidFolderName + QLatin1Char('*') });
        cleared = removeFolders(base, folders) && removeBaseIfEmpty(base);
    }
    if (cleared)
        workedAgain();
    return cleared;
}

// Deletes the files named "restore-" plus a global id in the base folder and returns how many
// went. Neither age nor use is looked at: a matching file goes even if it was written a moment
// ago.
int CSpaceFileCache::removeStaleRestores()
{
    QMutexLocker locker(&m_Mutex);
    const CPath base = getBaseFolder(false);
    const QFileInfo info(base.toString());
    if (base.isEmpty() || !info.isDir() || info.isSymLink())
        return 0;
    static const QString Prefix = QStringLiteral("restore-");
    const QStringList names = QDir(base.toString())
                                  .entryList({ Prefix + QLatin1Char('*') }, QDir::Files | QDir::Hidden | QDir::System
                                                                                | QDir::NoSymLinks | QDir::CaseSensitive);
    int removed = 0;
    for (const QString &name : names) {
        const CPath file = base.childPath(name);
        const QFileInfo entry(file.toString());
        // The pattern above matched the prefix alone; what follows its 8 characters must be a
        // global id, or the file stays. The type is checked again because the entry may have
        // changed since the listing.
        if (file.isEmpty() || !isGlobalIDName(name.mid(Prefix.size())) || !entry.isFile() || entry.isSymLink())
            continue;
        if (CFile(file).remove())
            ++removed;
        else
            ZQ_WARNING << "unable to remove a restore left behind" << file.toString();
    }
    if (removed > 0)
        ZQ_INFO << "removed" << removed << "restores left behind in" << base.toString();
    return removed;
}

// Links are left out, so a link with a matching name is not handed to removeFolders. Hidden and
// System make the listing complete.
QStringList CSpaceFileCache::ownFolders(const CPath &base, const QStringList &patterns)
{
    return QDir(base.toString())
        .entryList(patterns, QDir::Dirs | QDir::NoSymLinks | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot
                                 | QDir::CaseSensitive);
}

// Goes on after a failure, so one folder that cannot be removed does not keep the others; the
// result is false all the same.
bool CSpaceFileCache::removeFolders(const CPath &base, const QStringList &names)
{
    bool done = true;
    for (const QString &name : names) {
        const CPath folder = base.childPath(name);
        if (folder.isEmpty() || !removeTree(folder)) {
            ZQ_CRITICAL << "unable to remove a folder of the Space file cache" << base.toString() << name;
            done = false;
        }
    }
    return done;
}

// A base with something left in it is a success, since files other than the cache's pass through
// it. Hidden entries count as content too.
bool CSpaceFileCache::removeBaseIfEmpty(const CPath &base)
{
    if (!QDir(base.toString()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        return true;
    return CDir(base.getParent()).rmdir(base);
}

bool CSpaceFileCache::removeTree(const CPath &folder)
{
    const QFileInfo info(folder.toString());
    if (info.isSymLink())
        return CFile::remove(folder);
    // Parked files have no write bits, and read-only files are not removed
    // until they get them back. The walk follows no link.
    QDirIterator parked(folder.toString(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
    while (parked.hasNext()) {
        const CPath file = CPath::fromLocalPath(parked.next());
        // Attributes are changed only on paths that lie below the folder being removed.
        if (!file.isSubPath(folder, Qt::CaseSensitive))
            continue;
        CFile entry(file);
        const int attributes = entry.attributes();
        if (attributes & CFSInfo::ReadOnly)
            entry.setAttributes(attributes & ~CFSInfo::ReadOnly);
    }
    // The delete must report success and the folder must really be gone.
    return CDir(folder.getParent()).rmdir(folder, true, true) && !QFileInfo::exists(folder.toString());
}
