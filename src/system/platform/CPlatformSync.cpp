#include "system/platform/CPlatformSync.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "system/platform/CPlatformError.h"

namespace {

// A descriptor good enough for fsync/syncfs: read-only works for files and
// folders alike; links are not followed.
int openForSync(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
}

bool syncDescriptor(const QString &path, int (*sync)(int))
{
    const int fd = openForSync(path);
    if (fd < 0) {
        CPlatformError::set(errno);
        return false;
    }
    const bool ok = sync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!ok)
        CPlatformError::set(error);
    return ok;
}

} // namespace

bool CPlatformSync::syncPath(const QString &path)
{
    return syncDescriptor(path, &::fsync);
}

bool CPlatformSync::syncFileSystem(const QString &path)
{
    return syncDescriptor(path, &::syncfs);
}
