#include "system/platform/CPlatformFile.h"

#include <QFile>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformFileSystem.h"

namespace {

constexpr int FileFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

std::atomic<bool> s_TestWalkBelow { false };

// The path below the folder in one call, never out of the folder; -1 with
// errno ENOSYS where the kernel (or a filter of its calls) does not offer
// that call, or EAGAIN where a rename raced it.
int openBeneath(int folder, const QByteArray &relative, int flags, quint64 resolve)
{
#ifdef SYS_openat2
    if (!s_TestWalkBelow.load(std::memory_order_relaxed)) {
        struct open_how how
        {
        };
        how.flags = quint64(flags);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | resolve;
        return int(::syscall(SYS_openat2, folder, relative.constData(), &how, sizeof(how)));
    }
#endif
    errno = ENOSYS;
    return -1;
}

// The root as the start of the paths below it.
QString folderPrefix(const QString &root)
{
    return root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
}

// The names of a path's steps below the root; none for a path that is not
// below it or that holds "." or "..".
QStringList namesBelow(const QString &root, const QString &path)
{
    const QString prefix = folderPrefix(root);
    const QStringList names = path.startsWith(prefix) ? path.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)
                                                      : QStringList();
    if (names.contains(QStringLiteral(".")) || names.contains(QStringLiteral("..")))
        return QStringList();
    return names;
}

// Whether the one call was not to be had, and the folders are walked instead.
bool walkInstead(int error)
{
    return error == ENOSYS || error == EPERM || error == EAGAIN || error == EINVAL || error == E2BIG;
}

// Keeps the descriptor when it is a regular file; otherwise closes it. The
// one status read that tells is handed to the caller, when asked for.
int keepRegularFile(int handle, CPlatformFileSystem::EntryTimes *status)
{
    if (handle < 0) {
        CPlatformError::set(errno);
        return CPlatformFile::InvalidHandle;
    }
    CPlatformFileSystem::EntryTimes read;
    int error = 0;
    if (!CPlatformFileSystem::openFileTimes(handle, &read))
        error = CPlatformError::last();
    else if (read.kind != CPlatformFileSystem::KindFile)
        error = read.kind == CPlatformFileSystem::KindFolder ? EISDIR : EINVAL;
    if (error != 0) {
        ::close(handle);
        CPlatformError::set(error);
        return CPlatformFile::InvalidHandle;
    }
    if (status)
        *status = read;
    return handle;
}

// One folder further down from the descriptor, never through a link; the
// descriptor given is closed.
int descend(int folder, const QByteArray &name)
{
    const int next = ::openat(folder, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int error = errno;
    struct stat info;
    if (next < 0 && error == ENOTDIR && ::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISLNK(info.st_mode))
        error = ELOOP;
    ::close(folder);
    errno = error;
    return next;
}

} // namespace

int CPlatformFile::openRegularFile(const QString &path, CPlatformFileSystem::EntryTimes *status)
{
    // O_NONBLOCK: the open of a FIFO returns at once instead of waiting for a
    // writer; on a regular file it changes nothing.
    return keepRegularFile(::open(QFile::encodeName(path).constData(), FileFlags), status);
}

int CPlatformFile::openRegularFileBelow(const QString &root, const QString &path,
                                        CPlatformFileSystem::EntryTimes *status)
{
    if (namesBelow(root, path).isEmpty()) {
        CPlatformError::set(EXDEV);
        return InvalidHandle;
    }
    const int folder = openFolder(root);
    if (folder < 0) {
        CPlatformError::set(errno);
        return InvalidHandle;
    }
    const int handle = openRegularFileBelow(folder, root, path, status);
    const int error = CPlatformError::last();
    ::close(folder);
    CPlatformError::set(error);
    return handle;
}

int CPlatformFile::openRegularFileBelow(int rootHandle, const QString &root, const QString &path,
                                        CPlatformFileSystem::EntryTimes *status)
{
    const QStringList names = namesBelow(root, path);
    if (names.isEmpty()) {
        CPlatformError::set(EXDEV);
        return InvalidHandle;
    }
    const int handle
        = openBeneath(rootHandle, QFile::encodeName(names.join(QLatin1Char('/'))), FileFlags, RESOLVE_NO_SYMLINKS);
    if (handle >= 0 || !walkInstead(errno))
        return keepRegularFile(handle, status);
    // The walk closes each folder it leaves: it starts from a copy of the
    // root's descriptor, which stays the caller's.
    int folder = ::fcntl(rootHandle, F_DUPFD_CLOEXEC, 0);
    for (int i = 0; folder >= 0 && i + 1 < names.size(); ++i)
        folder = descend(folder, QFile::encodeName(names.at(i)));
    if (folder < 0) {
        CPlatformError::set(errno);
        return InvalidHandle;
    }
    const int file = ::openat(folder, QFile::encodeName(names.last()).constData(), FileFlags);
    const int error = errno;
    ::close(folder);
    errno = error;
    return keepRegularFile(file, status);
}

int CPlatformFile::openFolder(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

CPlatformFile::Placement CPlatformFile::folderPlacementBelow(const QString &root, const QString &path)
{
    const QString prefix = folderPrefix(root);
    if (path == root || path + QLatin1Char('/') == prefix)
        return Placement::Below;
    if (!path.startsWith(prefix))
        return Placement::Outside;
    const int folder = openFolder(root);
    if (folder < 0)
        return Placement::Unsure;
    const Placement placement = folderPlacementBelow(folder, root, path);
    ::close(folder);
    return placement;
}

CPlatformFile::Placement CPlatformFile::folderPlacementBelow(int rootHandle, const QString &root, const QString &path)
{
    const QString prefix = folderPrefix(root);
    if (path == root || path + QLatin1Char('/') == prefix)
        return Placement::Below;
    if (!path.startsWith(prefix))
        return Placement::Outside;
    // Links are followed as long as they stay below the root: an absolute
    // one always counts as leaving it.
    const int handle
        = openBeneath(rootHandle, QFile::encodeName(path.mid(prefix.size())), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    const int error = errno;
    if (handle >= 0) {
        ::close(handle);
        return Placement::Below;
    }
    if (error == EXDEV)
        return Placement::Outside;
    return walkInstead(error) ? Placement::Unsure : Placement::Missing;
}

bool CPlatformFile::isNotRegularFile(int error)
{
    return error == ELOOP || error == ENXIO || error == EISDIR || error == EINVAL || error == ENOTDIR;
}

void CPlatformFile::setTestWalkBelow(bool walk)
{
    s_TestWalkBelow.store(walk);
}

qint64 CPlatformFile::readAt(int handle, char *data, qint64 size, qint64 offset)
{
    ssize_t count;
    do {
        count = ::pread(handle, data, size_t(size), off_t(offset));
    } while (count < 0 && errno == EINTR);
    if (count < 0)
        CPlatformError::set(errno);
    return qint64(count);
}

void CPlatformFile::close(int handle)
{
    if (handle >= 0)
        ::close(handle);
}
