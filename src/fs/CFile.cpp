/*
 * Carries out single-file operations while keeping one path in three places: the QFile name, the
 * lock path and the information path. The member copy, rename and remove close the handle, give up
 * this object's lock and then let CPlatformFileSystem work by path. The static versions go
 * straight to that last step. A change of name has to reach all three places, which is what
 * setFileName and updatePaths see to.
 */
#include "fs/CFile.h"

#include <unistd.h>

#include "fs/CDir.h"
#include "fs/CFileInfo.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformFile.h"
#include "system/platform/CPlatformFileSystem.h"
#include "threading/logging/CLogStream.h"

CFile::CFile()
{
}

CFile::CFile(const CPath &path)
    : QFile(path.toString())
    , CFSLock(path)
    , CFSInfo(path)
{
}

CFile::~CFile()
{
    // Runs before the base destructors, so the lock is released first and QFile closes a handle
    // that is still open afterwards.
    unlock();
}

void CFile::setFileName(const CPath &path)
{
    QFile::setFileName(path.toString());
    setLockPath(path);
    setInfoPath(path);
}

bool CFile::openRegularFile(QIODevice::OpenMode extraMode)
{
    const int handle = CPlatformFile::openRegularFile(fileName());
    if (handle < 0) {
        setErrorString(CPlatformError::lastText());
        return false;
    }
    // QFile owns the descriptor only once this open succeeds; after a failure it still belongs to
    // this method, which closes it by hand.
    if (!QFile::open(handle, QIODevice::ReadOnly | extraMode, QFileDevice::AutoCloseHandle)) {
        ::close(handle);
        return false;
    }
    return true;
}

void CFile::updatePaths()
{
    // Starts from the name QFile holds now, so after a failed rename the lock and the information
    // stay with the old path.
    const CPath path = CPath::fromLocalPath(fileName());
    setLockPath(path);
    setInfoPath(path);
}

bool CFile::copy(const CPath &newName, bool createPath)
{
    // Closing flushes what was written through this object; the copy works by path and would
    // otherwise miss buffered data.
    close();
    // A single relative name has no folder of its own to create.
    if (createPath && newName.hasParent() && !ensureDirectory(newName.getParent()))
        return false;
    // The lock is given up only once the target folder is known to be there.
    unlock();
    if (CPlatformFileSystem::copyFile(fileName(), newName.toString()))
        return true;
    ZQ_CRITICAL << CPlatformError::lastText() << fileName() << newName.toString();
    return false;
}

bool CFile::rename(const CPath &newName)
{
    close();
    if (newName.hasParent() && !ensureDirectory(newName.getParent()))
        return false;
    unlock();
    const bool done = CPlatformFileSystem::renameNoReplace(fileName(), newName.toString());
    if (done) {
        // The qualified call changes the QFile name alone; updatePaths below brings the other two
        // paths along.
        QFile::setFileName(newName.toString());
    } else {
        ZQ_CRITICAL << CPlatformError::lastText() << fileName() << newName.toString();
    }
    updatePaths();
    return done;
}

bool CFile::remove()
{
    close();
    unlock();
    if (QFile::exists()) {
        const int current = attributes();
        // Clears this one bit and keeps the other attributes. The removal is tried whatever
        // setAttributes returns.
        if (current & CFSInfo::ReadOnly)
            setAttributes(current & ~CFSInfo::ReadOnly);
    }
    if (CPlatformFileSystem::removeFile(fileName()))
        return true;
    ZQ_CRITICAL << CPlatformError::lastText() << fileName();
    return false;
}

bool CFile::copy(const CPath &from, const CPath &to)
{
    if (CPlatformFileSystem::copyFile(from.toString(), to.toString()))
        return true;
    ZQ_CRITICAL << CPlatformError::lastText() << from.toString() << to.toString();
    return false;
}

bool CFile::rename(const CPath &from, const CPath &to)
{
    if (CPlatformFileSystem::renameNoReplace(from.toString(), to.toString()))
        return true;
    ZQ_CRITICAL << CPlatformError::lastText() << from.toString() << to.toString();
    return false;
}

bool CFile::remove(const CPath &path)
{
    if (CPlatformFileSystem::removeFile(path.toString()))
        return true;
    ZQ_CRITICAL << CPlatformError::lastText() << path.toString();
    return false;
}

bool CFile::exists() const
{
    return QFile::exists();
}

bool CFile::exists(const CPath &path)
{
    return QFile::exists(path.toString());
}

bool CFile::existsCaseSensitive(const CPath &path)
{
    // Dirs is left out of the filters, so a folder of exactly this name gives false.
    return CFileInfo(path).exists(Qt::CaseSensitive,
                                  QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool CFile::existsCaseSensitive() const
{
    return existsCaseSensitive(CPath::fromLocalPath(fileName()));
}

bool CFile::ensureDirectory(const CPath &folder)
{
    // A link to a folder passes as a folder here; a plain file of that name does not and goes on
    // to mkpath.
    if (QFileInfo(folder.toString()).isDir())
        return true;
    return CDir(folder).mkpath(folder);
}

bool CFile::isValidPermissions(QFile::Permissions permissions, bool isDirectory)
{
    // Qt keeps owner, user, group and other in one hex digit each, so 0x7755 is rwxr-xr-x with the
    // owner's digit given twice. A set whose two leading digits differ, such as 0x7655, is
    // refused.
    switch (int(permissions)) {
    case 0:
    case 0x7700:
    case 0x7711:
    case 0x7750:
    case 0x7755:
    case 0x7770:
    case 0x7775:
    case 0x7777:
        return true;
    // No execute bit for anyone: fine for a file, but a folder with such a set could not be
    // entered.
    case 0x6600:
    case 0x6640:
    case 0x6644:
    case 0x6660:
    case 0x6664:
    case 0x6666:
        return !isDirectory;
    case 0x7733:
    case 0x7773:
        return isDirectory;
    default:
        return false;
    }
}
