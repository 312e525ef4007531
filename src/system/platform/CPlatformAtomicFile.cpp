/*
 * Replaces a file so that a reader finds either the old or the new content, and also reads,
 * creates and cleans up such files. write follows a fixed order: check the target, create a
 * temporary file beside it, fill and sync it, rename it, sync the folder. The temporary name is
 * built with randomSuffix and recognised again by isTemporaryName, so the two must agree on length
 * and characters.
 */
#include "system/platform/CPlatformAtomicFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformFile.h"

namespace {

constexpr int TemporarySuffixLength = 6;
constexpr int CreateAttempts = 100;

// Returns false so that a check can store its error and leave in one statement.
bool fail(int error)
{
    CPlatformError::set(error);
    return false;
}

// The folder part of a path: notes.txt gives ".", /notes.txt gives "/" and /home/notes.txt gives
// /home.
QByteArray parentOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArray(".");
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

bool isSuffixCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

QByteArray randomSuffix()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray suffix(TemporarySuffixLength, '\0');
    // sizeof counts the closing null, hence the minus 1: bounded returns 0 to 61 for the 62
    // characters.
    for (char &c : suffix)
        c = alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))];
    return suffix;
}

// Refuses a link or anything but a regular file at path; a missing path is fine.
bool checkTarget(const QByteArray &path)
{
    struct stat info;
    // lstat examines the link itself, where stat would report the file behind it.
    if (::lstat(path.constData(), &info) != 0)
        return errno == ENOENT || fail(errno);
    if (S_ISLNK(info.st_mode))
        return fail(ELOOP);
    if (S_ISDIR(info.st_mode))
        return fail(EISDIR);
    if (!S_ISREG(info.st_mode))
        return fail(EINVAL);
    return true;
}

bool writeAll(int fd, const char *data, qint64 length)
{
    while (length > 0) {
        // write may take fewer bytes than asked, so pointer and length advance by count. Each
        // request is capped at 1 GiB.
        const ssize_t count = ::write(fd, data, size_t(qMin<qint64>(length, 1 << 30)));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (count == 0) {
            // A write of 0 bytes sets no errno, so without this the caller would pass on a stale
            // one.
            errno = EIO;
            return false;
        }
        data += count;
        length -= count;
    }
    return true;
}

void syncFolder(const QByteArray &folder)
{
    // Makes the rename itself durable; a file system that cannot sync a
    // folder still has the data, so this is not a failure.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

qint64 timespecMsecs(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// The start time is now minus the age of the process. With 5000 s since boot and 450000 start
// ticks at 100 per second, the age is 5000000 - 4500000 = 500000 ms. When the start ticks cannot
// be obtained, the current time stands in.
qint64 computeProcessStart()
{
    struct timespec now, sinceBoot;
    ::clock_gettime(CLOCK_REALTIME, &now);
    ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot);
    const qint64 nowMsecs = timespecMsecs(now);
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return nowMsecs;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may hold spaces: fields are counted
    // after its closing parenthesis. The start time is field 22, the 20th
    // after it, in clock ticks since boot.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    bool ok = false;
    const qint64 startTicks = fields.size() > 19 ? fields.at(19).toLongLong(&ok) : 0;
    if (!ok || ticksPerSecond <= 0)
        return nowMsecs;
    return nowMsecs - (timespecMsecs(sinceBoot) - startTicks * 1000 / ticksPerSecond);
}

} // namespace

bool CPlatformAtomicFile::write(const QString &path, const char *data, qint64 length, unsigned mode)
{
    const QByteArray target = QFile::encodeName(path);
    if (target.isEmpty() || target.endsWith('/'))
        return fail(EINVAL);
    if (!checkTarget(target))
        return false;
    mode &= 07777;

    QByteArray temporary;
    int fd = -1;
    // Only a name already taken leads to another try with a fresh suffix; other errors end the
    // call at once.
    for (int attempt = 0; attempt < CreateAttempts && fd < 0; ++attempt) {
        temporary = target + '.' + randomSuffix();
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
        if (fd < 0 && errno != EEXIST)
            return fail(errno);
    }
    if (fd < 0)
        return fail(EEXIST);

    // fchmod: the mode holds whatever the umask says.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, data, length) && ::fsync(fd) == 0;
    // Saved at once, because close and unlink may overwrite errno.
    int error = ok ? 0 : errno;
    // close can report a late write error. It counts only if nothing failed before, so the first
    // error is the one returned.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // A link put at the target meanwhile is replaced itself; its target is
    // never written.
    if (ok && ::rename(temporary.constData(), target.constData()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        return fail(error);
    }
    syncFolder(parentOf(target));
    return true;
}

bool CPlatformAtomicFile::read(const QString &path, QByteArray &contents)
{
    contents.clear();
    // A FIFO, link or folder at path is refused without waiting.
    const int fd = CPlatformFile::openRegularFile(path);
    if (fd < 0)
        return false;
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    QByteArray data;
    // The size serves as a hint for the reservation; the loop below reads to the end of the file
    // even if it has grown.
    data.reserve(int(qMin<qint64>(info.st_size, 1 << 30)));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            const int readError = errno;
            ::close(fd);
            return fail(readError);
        }
        if (count == 0)
            break;
        data.append(buffer, int(count));
    }
    ::close(fd);
    // Assigned at the end, so contents stays empty when a read fails halfway.
    contents = data;
    return true;
}

bool CPlatformAtomicFile::ensureFile(const QString &path, unsigned mode)
{
    const QByteArray name = QFile::encodeName(path);
    // Without O_EXCL and O_TRUNC an existing file is opened and keeps its content. O_NONBLOCK
    // keeps the open from waiting for a reader on a FIFO.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                          mode & 07777);
    if (fd < 0)
        return fail(errno);
    struct stat info;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular || fail(EINVAL);
}

bool CPlatformAtomicFile::isTemporaryName(const QByteArray &name, const QByteArray &targetName)
{
    // For the target key.dat, 7 characters, a match has 7 + 1 + 6 = 14: key.dat.aB3xY9 passes,
    // key.dat.backup1 with 15 does not.
    if (targetName.isEmpty() || name.size() != targetName.size() + 1 + TemporarySuffixLength
        || !name.startsWith(targetName) || name.at(targetName.size()) != '.')
        return false;
    for (int i = targetName.size() + 1; i < name.size(); ++i) {
        if (!isSuffixCharacter(name.at(i)))
            return false;
    }
    return true;
}

// Returns 0 both when nothing was removed and when the folder could not be opened; the latter
// stores its error. An entry that cannot be examined or removed does not stop the scan.
int CPlatformAtomicFile::removeStaleTemporaries(const QString &path)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray targetName = nameOf(target);
    if (targetName.isEmpty())
        return 0;
    DIR *folder = ::opendir(parentOf(target).constData());
    if (!folder) {
        CPlatformError::set(errno);
        return 0;
    }
    const int folderFd = ::dirfd(folder);
    const uid_t user = ::geteuid();
    const qint64 started = processStartMsecs();
    int removed = 0;
    while (const dirent *entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (!isTemporaryName(name, targetName))
            continue;
        struct stat info;
        if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // A file changed at or after the process start may belong to a write still in progress
        // here, so it stays.
        if (!S_ISREG(info.st_mode) || info.st_uid != user || timespecMsecs(info.st_mtim) >= started)
            continue;
        if (::unlinkat(folderFd, entry->d_name, 0) == 0)
            ++removed;
        else
            CPlatformError::set(errno);
    }
    ::closedir(folder);
    return removed;
}

qint64 CPlatformAtomicFile::processStartMsecs()
{
    // Computed once, so later changes of the system clock do not move the limit used for stale
    // files.
    static const qint64 started = computeProcessStart();
    return started;
}
