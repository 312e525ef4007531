/*
 * Builds a short text that tells an entry from a later one with the same inode number. The path is
 * opened once, the descriptor is compared with the caller's device and inode, and the answer is
 * then read from that same descriptor: the file handle first, the inode generation only when no
 * handle comes back. An empty result means failure, with the errno left in CPlatformError.
 */
#include "system/platform/CPlatformEntryIdentity.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "system/platform/CPlatformError.h"

namespace {

std::atomic<bool> s_TestNoGenerations { false };

class CDescriptor
{
public:
    explicit CDescriptor(int fd) : m_Fd(fd) {}
    ~CDescriptor()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    CDescriptor(const CDescriptor &) = delete;
    CDescriptor &operator=(const CDescriptor &) = delete;
    int fd() const { return m_Fd; }

private:
    int m_Fd;
};

// The device in the form the entry states give it (makedev of statx's pair).
bool isEntry(int fd, quint64 device, quint64 inode, quint16 *mode)
{
    struct statx info {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_TYPE, &info) != 0) {
        CPlatformError::set(errno);
        return false;
    }
    if (quint64(makedev(info.stx_dev_major, info.stx_dev_minor)) != device || quint64(info.stx_ino) != inode) {
        CPlatformError::set(ESTALE);
        return false;
    }
    *mode = info.stx_mode;
    return true;
}

QByteArray handleOf(int fd)
{
    union {
        struct file_handle handle;
        char space[sizeof(struct file_handle) + MAX_HANDLE_SZ];
    } buffer {};
    // The kernel reads this field as the room available and writes back the length used, which is
    // what the hex text is cut to.
    buffer.handle.handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    if (::name_to_handle_at(fd, "", &buffer.handle, &mountId, AT_EMPTY_PATH) != 0)
        return QByteArray();
    // Handle type 1 with the bytes 0a 0b gives "h1:0a0b"; the letter keeps handles apart from
    // generations, which start with "g".
    return "h" + QByteArray::number(buffer.handle.handle_type) + ':'
        + QByteArray(reinterpret_cast<const char *>(buffer.handle.f_handle), int(buffer.handle.handle_bytes)).toHex();
}

// FS_IOC_GETVERSION needs a descriptor opened for reading: the O_PATH one
// is reopened through /proc/self/fd, for a folder or a regular file only
// (no device or FIFO is ever opened).
QByteArray generationByIoctl(int pathFd, quint16 mode)
{
    if (!S_ISDIR(mode) && !S_ISREG(mode)) {
        CPlatformError::set(EOPNOTSUPP);
        return QByteArray();
    }
    const QByteArray reopen = "/proc/self/fd/" + QByteArray::number(pathFd);
    // The /proc entry is itself a link to the open entry, so O_NOFOLLOW would make this open fail;
    // a rename of the path in between changes nothing.
    const CDescriptor readable(::open(reopen.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (readable.fd() < 0) {
        CPlatformError::set(errno);
        return QByteArray();
    }
    int generation = 0;
    if (::ioctl(readable.fd(), FS_IOC_GETVERSION, &generation) != 0) {
        CPlatformError::set(errno);
        return QByteArray();
    }
    // The cast keeps the text free of a sign: a generation read as -1 becomes "g4294967295".
    return "g" + QByteArray::number(uint(generation));
}

} // namespace

QByteArray CPlatformEntryIdentity::generationOf(const QString &path, quint64 device, quint64 inode)
{
    if (s_TestNoGenerations.load()) {
        CPlatformError::set(EOPNOTSUPP);
        return QByteArray();
    }
    const CDescriptor entry(::open(QFile::encodeName(path).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (entry.fd() < 0) {
        CPlatformError::set(errno);
        return QByteArray();
    }
    quint16 mode = 0;
    if (!isEntry(entry.fd(), device, inode, &mode))
        return QByteArray();
    const QByteArray handle = handleOf(entry.fd());
    return handle.isEmpty() ? generationByIoctl(entry.fd(), mode) : handle;
}

void CPlatformEntryIdentity::setTestNoGenerations(bool none)
{
    s_TestNoGenerations.store(none);
}
