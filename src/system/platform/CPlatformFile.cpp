#include "system/platform/CPlatformFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system/platform/CPlatformError.h"

int CPlatformFile::openRegularFile(const QString &path)
{
    // O_NONBLOCK: the open of a FIFO returns at once instead of waiting for a
    // writer; on a regular file it changes nothing.
    const int handle =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (handle < 0) {
        CPlatformError::set(errno);
        return InvalidHandle;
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
        return InvalidHandle;
    }
    return handle;
}

bool CPlatformFile::isNotRegularFile(int error)
{
    return error == ELOOP || error == ENXIO || error == EISDIR || error == EINVAL;
}
