/*
 * Wraps epoll, eventfd and inotify in static functions that keep no state: the caller holds the
 * descriptors and passes them in. The wake-up counter and the inotify instances go into one poll
 * through addToPoll, and the key that wait hands back tells which source to drain. An instance is
 * drained with read, whose bytes go to decode; the counter with clearWakeUp. An inotify watch does
 * not reach into subfolders, so listFolders gives the names needed to watch a tree folder by
 * folder.
 */
#include "system/platform/CPlatformWatch.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system/platform/CPlatformError.h"

namespace {

// The last three flags steer the watch rather than select events. IN_EXCL_UNLINK ends the events
// for files that were deleted but are still open. Unmount, overflow and removal of the watch are
// reported without being asked for.
const quint32 FolderMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM
    | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

struct CFlagPair
{
    quint32 system;
    quint32 ours;
};

const CFlagPair FlagPairs[] = {
    { IN_CREATE, CPlatformWatch::Created },
    { IN_DELETE, CPlatformWatch::Deleted },
    { IN_MODIFY, CPlatformWatch::Modified },
    { IN_ATTRIB, CPlatformWatch::AttributesChanged },
    { IN_CLOSE_WRITE, CPlatformWatch::ClosedAfterWriting },
    { IN_MOVED_FROM, CPlatformWatch::MovedFrom },
    { IN_MOVED_TO, CPlatformWatch::MovedTo },
    { IN_DELETE_SELF, CPlatformWatch::SelfDeleted },
    { IN_MOVE_SELF, CPlatformWatch::SelfMoved },
    { IN_UNMOUNT, CPlatformWatch::Unmounted },
    { IN_IGNORED, CPlatformWatch::WatchRemoved },
    { IN_Q_OVERFLOW, CPlatformWatch::Overflow },
    { IN_ISDIR, CPlatformWatch::IsFolder },
};

// Bits without a pair in the table are dropped. A new subfolder arrives as IN_CREATE | IN_ISDIR
// and becomes Created | IsFolder, 0x1001.
quint32 toOurFlags(quint32 mask)
{
    quint32 flags = 0;
    for (const CFlagPair &pair : FlagPairs) {
        if (mask & pair.system)
            flags |= pair.ours;
    }
    return flags;
}

// Ends a chain of || after a system call, so errno must still be that call's when this runs.
bool failed()
{
    CPlatformError::set(errno);
    return false;
}

} // namespace

int CPlatformWatch::createPoll()
{
    if (CPlatformError::failInjected(CPlatformError::WatchPoll))
        return InvalidHandle;
    const int poll = ::epoll_create1(EPOLL_CLOEXEC);
    if (poll < 0)
        CPlatformError::set(errno);
    return poll < 0 ? InvalidHandle : poll;
}

bool CPlatformWatch::addToPoll(int poll, int handle, quint64 key)
{
    if (CPlatformError::failInjected(CPlatformError::WatchPoll))
        return false;
    struct epoll_event event;
    std::memset(&event, 0, sizeof(event));
    // Level-triggered: a handle that is not drained is reported again by the next wait.
    event.events = EPOLLIN;
    event.data.u64 = key;
    return ::epoll_ctl(poll, EPOLL_CTL_ADD, handle, &event) == 0 || failed();
}

int CPlatformWatch::wait(int poll, quint64 *keys, int maxKeys, int timeoutMs)
{
    if (CPlatformError::failInjected(CPlatformError::WatchWait))
        return -1;
    // epoll_wait refuses a capacity below 1, and the array holds 64. With maxKeys 200 at most 64
    // keys come back and the other ready handles wait for the next call; with maxKeys 0 one key
    // may still be written, so keys needs room for one.
    const int capacity = qBound(1, maxKeys, 64);
    struct epoll_event events[64];
    int count;
    // Each retry after a signal starts with the full timeoutMs again.
    do {
        count = ::epoll_wait(poll, events, capacity, timeoutMs);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        CPlatformError::set(errno);
        return -1;
    }
    for (int i = 0; i < count; ++i)
        keys[i] = events[i].data.u64;
    return count;
}

int CPlatformWatch::createWakeUp()
{
    if (CPlatformError::failInjected(CPlatformError::WatchWakeUp))
        return InvalidHandle;
    const int handle = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (handle < 0)
        CPlatformError::set(errno);
    return handle < 0 ? InvalidHandle : handle;
}

bool CPlatformWatch::raiseWakeUp(int handle)
{
    if (CPlatformError::failInjected(CPlatformError::WatchWakeUp))
        return false;
    // An eventfd takes exactly 8 bytes and adds them to its counter; several raises before a read
    // merge into one wake-up.
    const quint64 one = 1;
    ssize_t written;
    do {
        written = ::write(handle, &one, sizeof(one));
    } while (written < 0 && errno == EINTR);
    // A full counter (EAGAIN) is raised already.
    return written == sizeof(one) || (written < 0 && errno == EAGAIN) || failed();
}

bool CPlatformWatch::clearWakeUp(int handle)
{
    quint64 value = 0;
    ssize_t got;
    do {
        got = ::read(handle, &value, sizeof(value));
    } while (got < 0 && errno == EINTR);
    // One read returns the whole count and sets it to zero. EAGAIN means that it was zero already.
    return got == sizeof(value) || (got < 0 && errno == EAGAIN) || failed();
}

int CPlatformWatch::createInstance()
{
    if (CPlatformError::failInjected(CPlatformError::WatchInstance))
        return InvalidHandle;
    const int instance = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (instance < 0)
        CPlatformError::set(errno);
    return instance < 0 ? InvalidHandle : instance;
}

int CPlatformWatch::watchFolder(int instance, const QString &path)
{
    if (CPlatformError::failInjected(CPlatformError::WatchFolder))
        return -1;
    // Adding a folder that this instance already watches returns the id it has, not a second
    // watch.
    const int watch = ::inotify_add_watch(instance, QFile::encodeName(path).constData(), FolderMask);
    if (watch < 0)
        CPlatformError::set(errno);
    return watch;
}

bool CPlatformWatch::unwatchFolder(int instance, int watch)
{
    // The kernel answers a removal with a last IN_IGNORED event, which decode reports as
    // WatchRemoved.
    return ::inotify_rm_watch(instance, watch) == 0 || failed();
}

int CPlatformWatch::read(int instance, char *buffer, int size)
{
    if (CPlatformError::failInjected(CPlatformError::WatchRead))
        return -1;
    ssize_t got;
    do {
        // A buffer too small for the next event fails with EINVAL; the event header plus NAME_MAX
        // + 1 bytes is enough for any single one.
        got = ::read(instance, buffer, size_t(size));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        if (errno == EAGAIN)
            return 0;
        CPlatformError::set(errno);
        return -1;
    }
    // Kept so that the simulated overflow, which counts as a successful read, leaves last()
    // unchanged.
    const int error = CPlatformError::last();
    if (got > 0 && CPlatformError::failInjected(CPlatformError::WatchOverflow)
        && size >= int(sizeof(struct inotify_event))) {
        // What the kernel hands over when its queue was full: the events read
        // are dropped and one overflow event stands for them.
        CPlatformError::set(error);
        struct inotify_event overflow;
        std::memset(&overflow, 0, sizeof(overflow));
        // No watch has the id -1, and the zeroed len makes decode yield one event without a name.
        overflow.wd = -1;
        overflow.mask = IN_Q_OVERFLOW;
        std::memcpy(buffer, &overflow, sizeof(overflow));
        return int(sizeof(overflow));
    }
    return int(got);
}

// Steps through events of varying length: a header, then raw.len bytes of name. With a 16-byte
// header and a name field of 16 bytes the next event starts at offset 32; if size is 40, the 8
// bytes left are less than a header and the loop ends.
QVector<CPlatformWatch::Event> CPlatformWatch::decode(const char *data, int size)
{
    QVector<Event> events;
    const int header = int(sizeof(struct inotify_event));
    int offset = 0;
    while (data && size - offset >= header) {
        struct inotify_event raw;
        // Copied because a char buffer need not be aligned for the struct.
        std::memcpy(&raw, data + offset, size_t(header));
        // The loop condition keeps the difference at 0 or above, so the cast cannot wrap.
        if (raw.len > quint32(size - offset - header))
            break;
        Event event;
        event.watch = raw.wd;
        event.flags = toOurFlags(raw.mask);
        event.cookie = raw.cookie;
        if (raw.len > 0) {
            const char *name = data + offset + header;
            // The kernel pads the name with zero bytes, which raw.len includes.
            event.name = QFile::decodeName(QByteArray(name, int(qstrnlen(name, raw.len))));
        }
        events.append(event);
        offset += header + int(raw.len);
    }
    return events;
}

bool CPlatformWatch::listFolders(const QString &path, QStringList &names)
{
    names.clear();
    // O_NOFOLLOW refuses a link only as the last component of the path.
    const int handle = ::open(QFile::encodeName(path).constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (handle < 0)
        return failed();
    // On success the stream owns the descriptor and closedir closes it; on failure it is closed
    // here, with errno saved first.
    DIR *dir = ::fdopendir(handle);
    if (!dir) {
        const int error = errno;
        ::close(handle);
        CPlatformError::set(error);
        return false;
    }
    // readdir returns null both at the end and on an error; only errno tells them apart, so it
    // must be 0 before each call.
    errno = 0;
    while (struct dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        bool folder = entry->d_type == DT_DIR;
        // Some file systems do not give the type. An entry that vanishes before fstatat counts as
        // no folder.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info;
            folder = ::fstatat(::dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        if (folder)
            names.append(QFile::decodeName(name));
        // fstatat may have left an error that would pass for one of readdir.
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    // The names read before the error stay in the list.
    if (error != 0) {
        CPlatformError::set(error);
        return false;
    }
    return true;
}

bool CPlatformWatch::close(int handle)
{
    if (handle < 0) {
        CPlatformError::set(EBADF);
        return false;
    }
    // The descriptor is gone after close() whatever it answers (EINTR too).
    return ::close(handle) == 0 || errno == EINTR || failed();
}
