#include "system/platform/CPlatformFile.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system/platform/CPlatformError.h"

namespace {

constexpr int FileFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

// Keeps the descriptor when it is a regular file; otherwise closes it.
int keepRegularFile(int handle)
{
    if (handle < 0) {
        CPlatformError::set(errno);
        return CPlatformFile::InvalidHandle;
    }
    struct stat info;
    int error = 0;
    if (::fstat(handle, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    if (error != 0) {
        ::close(handle);
        CPlatformError::set(error);
        return CPlatformFile::InvalidHandle;
    }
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

int CPlatformFile::openRegularFile(const QString &path)
{
    // O_NONBLOCK: the open of a FIFO returns at once instead of waiting for a
    // writer; on a regular file it changes nothing.
    return keepRegularFile(::open(QFile::encodeName(path).constData(), FileFlags));
}

int CPlatformFile::openRegularFileBelow(const QString &root, const QString &path)
{
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    const QStringList names = path.startsWith(prefix) ? path.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)
                                                      : QStringList();
    if (names.isEmpty() || names.contains(QStringLiteral(".")) || names.contains(QStringLiteral(".."))) {
        CPlatformError::set(EXDEV);
        return InvalidHandle;
    }
    int folder = ::open(QFile::encodeName(root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; folder >= 0 && i + 1 < names.size(); ++i)
        folder = descend(folder, QFile::encodeName(names.at(i)));
    if (folder < 0) {
        CPlatformError::set(errno);
        return InvalidHandle;
    }
    const int handle = ::openat(folder, QFile::encodeName(names.last()).constData(), FileFlags);
    const int error = errno;
    ::close(folder);
    errno = error;
    return keepRegularFile(handle);
}

bool CPlatformFile::isNotRegularFile(int error)
{
    return error == ELOOP || error == ENXIO || error == EISDIR || error == EINVAL || error == ENOTDIR;
}

void CPlatformFile::close(int handle)
{
    if (handle >= 0)
        ::close(handle);
}
