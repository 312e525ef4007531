/*
 * Joins a QDir with the lock and information parts of the same folder and adds logged, recursive
 * operations. Members that move the folder pass its new absolute path to the other two parts
 * through updatePaths(). Recursive removal alternates between removeContents(), removeEntry() and
 * rmdir(), while copying calls itself; both list a folder completely before working on its entries
 * and build each entry's path with entryPath(). Failures are reported as false, and force decides
 * whether a recursive operation goes on after one.
 */
#include "fs/CDir.h"

#include <cerrno>

#include "fs/CDirIterator.h"
#include "fs/CFile.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformFileSystem.h"
#include "threading/logging/CLogStream.h"

namespace {

// The entries a recursive operation works through: files first, then
// folders, each group by name.
const QDir::Filters WorkFilters = QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// QDir reports only a bool; the errno of its failed call is still there.
QString systemError(int error)
{
    // A call can fail without setting errno; EIO then stands in, since the text for 0 would
    // describe a success.
    return CPlatformError::text(error != 0 ? error : EIO);
}

// A link to a folder is removed as a link, never followed into.
bool isFolder(const QFileInfo &info)
{
    return info.isDir() && !info.isSymLink();
}

// The path of an entry a recursive operation found in folder: the name read
// from the folder is one component as it stands (on Linux '\' is an
// ordinary character in it, never a separator). Empty, after a log line,
// when the result would not lie below the folder.
CPath entryPath(const CPath &folder, const QString &name)
{
    const CPath path = folder.childPath(name);
    if (path.isEmpty() || !path.isSubPath(folder, Qt::CaseSensitive) || path == folder) {
        ZQ_CRITICAL << "entry refused, it would not lie inside its folder:" << name << folder.toString();
        return CPath();
    }
    return path;
}

} // namespace

CDir::CDir(const CPath &path)
    : CFSLock(path)
    , CFSInfo(path)
    , QDir(path.toString())
{
}

CDir::CDir(const QString &path)
    : CFSLock(CPath(path))
    , CFSInfo(CPath(path))
    , QDir(path)
{
}

CDir::CDir(const QDir &dir)
    : QDir(dir)
{
    // The lock and information parts were built without a path here, so they get it from the QDir
    // just copied.
    updatePaths(CPath::fromLocalPath(absolutePath()));
}

CDir::CDir(const CPath &path, const QString &nameFilter, QDir::SortFlags sort, QDir::Filters filters)
    : CFSLock(path)
    , CFSInfo(path)
    , QDir(path.toString(), nameFilter, sort, filters)
{
}

CDir::~CDir() = default;

// QDir knows nothing of the other two bases. Each change of its path must be followed by this
// call, or locks and file information would still refer to the previous folder.
void CDir::updatePaths(const CPath &path)
{
    setLockPath(path);
    setInfoPath(path);
}

void CDir::setPath(const CPath &path)
{
    // QDir::setPath is not virtual: called through a QDir reference it would move only the QDir
    // part.
    QDir::setPath(path.toString());
    updatePaths(CPath::fromLocalPath(absolutePath()));
}

bool CDir::cd(const CPath &name)
{
    const bool result = QDir::cd(name.toString());
    // Done after a failure too: QDir then keeps its old path, so the same folder is set again.
    updatePaths(CPath::fromLocalPath(absolutePath()));
    return result;
}

bool CDir::cdUp()
{
    const bool result = QDir::cdUp();
    updatePaths(CPath::fromLocalPath(absolutePath()));
    return result;
}

bool CDir::mkdir(const CPath &name) const
{
    // Cleared first, so that a failure which sets no errno is not logged with the error of some
    // earlier call.
    errno = 0;
    if (QDir::mkdir(name.toString()))
        return true;
    ZQ_CRITICAL << systemError(errno) << filePath(name.toString());
    return false;
}

bool CDir::mkpath(const CPath &path) const
{
    errno = 0;
    if (QDir::mkpath(path.toString()))
        return true;
    ZQ_CRITICAL << systemError(errno) << filePath(path.toString());
    return false;
}

bool CDir::rmdir(const CPath &name, bool recursive, bool force)
{
    // A link to a folder goes as a link (removeContents removes it).
    if (recursive && QFileInfo(absoluteFilePath(name.toString())).isSymLink())
        return removeContents(name, force);
    // QDir::rmdir removes only empty folders, so the contents go first. With force a failure there
    // is passed over, but if a file stayed behind, the call below fails and the result is still
    // false.
    if (recursive && !removeContents(name, force) && !force)
        return false;
    processingPath(absoluteFilePath(name.toString()));
    errno = 0;
    if (QDir::rmdir(name.toString()))
        return true;
    ZQ_CRITICAL << systemError(errno) << filePath(name.toString());
    return false;
}

bool CDir::rmpath(const CPath &path) const
{
    errno = 0;
    if (QDir::rmpath(path.toString()))
        return true;
    ZQ_CRITICAL << systemError(errno) << filePath(path.toString());
    return false;
}

bool CDir::rename(const CPath &oldName, const CPath &newName)
{
    // Both names are resolved against this folder, not against the working directory of the
    // process.
    const QString from = absoluteFilePath(oldName.toString());
    const QString to = absoluteFilePath(newName.toString());
    processingPath(from);
    if (CPlatformFileSystem::renameNoReplace(from, to))
        return true;
    ZQ_CRITICAL << CPlatformError::lastText() << from << to;
    return false;
}

QFileInfoList CDir::workEntries(const QString &folder) const
{
    // Hidden and system entries are included because one left behind would keep its folder from
    // being removed. Without NoDotAndDotDot the list would contain "..", which leads out of the
    // folder.
    return QDir(folder).entryInfoList(WorkFilters, QDir::DirsLast);
}

// Works depth first. For a folder a with a file f and a subfolder d holding g, f goes first, then
// removeEntry() hands d to rmdir(), which comes back here to remove g and then removes the empty
// d. The recursion passes absolute paths, which absoluteFilePath() returns unchanged, so the
// folder of this object does not matter below the first level.
bool CDir::removeContents(const CPath &folder, bool force)
{
    const QString path = absoluteFilePath(folder.toString());
    const QFileInfo info(path);
    // Asked before the plain isDir() test, because isDir() follows the link and would lead into
    // its target.
    if (info.isSymLink()) {
        // Never followed: the link itself goes, its target stays as it is.
        if (!info.isDir())
            return false;
        processingPath(path);
        return CFile::remove(CPath::fromLocalPath(path));
    }
    // A missing folder or a plain file gives false even with force, which covers only the entries
    // inside.
    if (!info.isDir())
        return false;
    const CPath start = CPath::fromLocalPath(path);
    const QFileInfoList entries = workEntries(path);
    for (const QFileInfo &entry : entries) {
        const CPath entryFullPath = entryPath(start, entry.fileName());
        // A refused path counts as a failure like any other: it ends the work without force and is
        // skipped with it.
        const bool done = !entryFullPath.isEmpty() && removeEntry(entry, entryFullPath, force);
        if (!done && !force)
            return false;
    }
    return true;
}

bool CDir::removeEntry(const QFileInfo &entry, const CPath &path, bool force)
{
    // No processingPath() call for folders here: rmdir() makes it once the contents are gone.
    // Links to folders are not folders in this sense and take the path below.
    if (isFolder(entry))
        return rmdir(path, true, force);
    processingPath(path.toString());
    return CFile::remove(path);
}

// The filters choose only among the direct entries. A folder that passes is removed with
// everything in it: "*.tmp" with QDir::AllEntries takes a folder x.tmp including a file
// x.tmp/notes.txt. The first failure ends the work, and what was removed before it stays removed.
bool CDir::removeEntries(const QStringList &nameFilters, QDir::Filters filters)
{
    // A fresh QDir, so that a name filter given to this object's constructor does not narrow the
    // list.
    const QDir folder(absolutePath());
    const CPath start = CPath::fromLocalPath(folder.absolutePath());
    const QFileInfoList entries = nameFilters.isEmpty()
        ? folder.entryInfoList(filters | QDir::NoDotAndDotDot, QDir::DirsLast)
        : folder.entryInfoList(nameFilters, filters | QDir::NoDotAndDotDot, QDir::DirsLast);
    for (const QFileInfo &entry : entries) {
        const CPath entryFullPath = entryPath(start, entry.fileName());
        if (entryFullPath.isEmpty() || !removeEntry(entry, entryFullPath, false))
            return false;
    }
    return true;
}

bool CDir::copyRecursively(const CPath &source, const CPath &target, bool force)
{
    const CPath sourceFolder = CPath::fromLocalPath(absoluteFilePath(source.toString()));
    const CPath targetFolder = CPath::fromLocalPath(absoluteFilePath(target.toString()));
    // A copy into the tree it copies would never end.
    if (targetFolder.isSubPath(sourceFolder, Qt::CaseSensitive)) {
        // For /a copied to /a/b, b would be created before /a is listed, and would so turn up
        // among its own sources at every level.
        ZQ_CRITICAL << "copy into itself refused:" << sourceFolder.toString() << targetFolder.toString();
        return false;
    }
    // With force missing parent folders are created too, and a failure is only logged. Without it
    // a single level is created, and an existing target ends the copy before any entry is touched.
    if (force)
        mkpath(target);
    else if (!mkdir(target))
        return false;
    const QFileInfoList entries = workEntries(sourceFolder.toString());
    for (const QFileInfo &entry : entries) {
        const CPath sourcePath = entryPath(sourceFolder, entry.fileName());
        const CPath targetPath = entryPath(targetFolder, entry.fileName());
        if (sourcePath.isEmpty() || targetPath.isEmpty()) {
            if (!force)
                return false;
            continue;
        }
        processingPath(sourcePath.toString());
        // Stays true for entries that no copying branch takes: a link to a folder is logged and
        // left out, and sockets or dangling links are passed over, so neither ends a copy without
        // force.
        bool done = true;
        if (entry.isSymLink() && entry.isDir())
            ZQ_WARNING << "link to a folder not copied" << sourcePath.toString();
        else if (entry.isDir())
            done = copyRecursively(sourcePath, targetPath, force);
        else if (entry.isFile())
            done = CFile::copy(sourcePath, targetPath);
        if (!done && !force)
            return false;
    }
    return true;
}

bool CDir::copyTo(const CPath &target, bool force)
{
    return copyRecursively(CPath::fromLocalPath(absolutePath()), target, force);
}

QStringList CDir::entryList(QDir::Filters filters, QDir::SortFlags sort) const
{
    return QDir::entryList(filters, sort);
}

QList<CFileInfo> CDir::entryInfoList(QDir::Filters filters, QDir::SortFlags sort) const
{
    return CFileInfo::fromInfoList(QDir::entryInfoList(filters, sort));
}

// Compares whole names because a wildcard would misread some of them: as a pattern "a[1].txt"
// finds a1.txt, here it finds only the file of that very name.
QFileInfoList CDir::exactEntries(const QStringList &nameFilters, QDir::Filters filters, QDir::SortFlags sort) const
{
    // QDir::NoFilter, the default of the callers, is -1 with every bit set, so it selects the
    // case-sensitive comparison as well.
    const Qt::CaseSensitivity cs = (filters & QDir::CaseSensitive) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // This overload still applies the name filter the object was constructed with, so an entry
    // must pass that too.
    const QFileInfoList all = QDir::entryInfoList(filters, sort);
    QFileInfoList result;
    for (const QFileInfo &entry : all) {
        const QString name = entry.fileName();
        for (const QString &filter : nameFilters) {
            if (name.compare(filter, cs) == 0)
                result.append(entry);
        }
    }
    return result;
}

QStringList CDir::entryList(const QStringList &nameFilters, QDir::Filters filters, QDir::SortFlags sort,
                            bool exactNames) const
{
    if (!exactNames)
        return QDir::entryList(nameFilters, filters, sort);
    QStringList result;
    const QFileInfoList entries = exactEntries(nameFilters, filters, sort);
    for (const QFileInfo &entry : entries)
        result.append(entry.fileName());
    return result;
}

QList<CFileInfo> CDir::entryInfoList(const QStringList &nameFilters, QDir::Filters filters, QDir::SortFlags sort,
                                     bool exactNames) const
{
    if (!exactNames)
        return CFileInfo::fromInfoList(QDir::entryInfoList(nameFilters, filters, sort));
    return CFileInfo::fromInfoList(exactEntries(nameFilters, filters, sort));
}

QList<CFileInfo> CDir::drives()
{
    return CFileInfo::fromInfoList(QDir::drives());
}

bool CDir::exists() const
{
    return QDir::exists();
}

bool CDir::exists(const CPath &name) const
{
    return QDir::exists(name.toString());
}

bool CDir::existsCaseSensitive() const
{
    // Asks for folders only, while the overload with a name accepts entries of other kinds too.
    return CFileInfo(CPath::fromLocalPath(absolutePath()))
        .exists(Qt::CaseSensitive, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool CDir::existsCaseSensitive(const CPath &name) const
{
    return CFileInfo(CPath::fromLocalPath(filePath(name.toString())))
        .exists(Qt::CaseSensitive, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool CDir::hasEntries(QDir::Filters filters) const
{
    // Without NoDotAndDotDot an empty folder would seem to have entries. Hidden ones count only
    // when the filters ask for them, which the default does not. hasNext() is enough, as the walk
    // need not go past the first match.
    CDirIterator iterator(CPath::fromLocalPath(absolutePath()), (filters & ~QDir::Drives) | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
    return iterator.hasNext();
}

void CDir::processingPath(const QString &)
{
}
