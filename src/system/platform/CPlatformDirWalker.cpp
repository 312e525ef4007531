#include "system/platform/CPlatformDirWalker.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include "system/platform/CPlatformError.h"

namespace {

constexpr int FolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr unsigned StatusFields = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME | STATX_INO;

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

CPlatformFileSystem::Kind kindOfMode(quint32 mode)
{
    if (S_ISDIR(mode))
        return CPlatformFileSystem::KindFolder;
    if (S_ISREG(mode))
        return CPlatformFileSystem::KindFile;
    if (S_ISLNK(mode))
        return CPlatformFileSystem::KindLink;
    return CPlatformFileSystem::KindOther;
}

qint64 milliseconds(const struct statx_timestamp &time)
{
    return qint64(time.tv_sec) * 1000 + qint64(time.tv_nsec) / 1000000;
}


quint64 deviceOf(const struct statx &info)
{
    return quint64(makedev(info.stx_dev_major, info.stx_dev_minor));
}

bool isMountRoot(const struct statx &info)
{
    return (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (info.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// The device, inode and change time of an open folder.
bool openedIdentity(int descriptor, struct statx *info)
{
    return ::statx(descriptor, "", AT_EMPTY_PATH, STATX_INO | STATX_CTIME, info) == 0;
}

// A change stamped in the clock step the folder was opened in could carry
// the very stamp noted: it is noted again once the step has passed.
constexpr qint64 ChangeStepWaitNs = 20 * 1000 * 1000;

qint64 nanoseconds(const struct statx_timestamp &time)
{
    return qint64(time.tv_sec) * 1000000000 + qint64(time.tv_nsec);
}

qint64 coarseNow()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return qint64(now.tv_sec) * 1000000000 + qint64(now.tv_nsec);
}

std::function<void(const QByteArray &)> &folderEnteredHook()
{
    static std::function<void(const QByteArray &)> hook;
    return hook;
}

CPlatformFileSystem::Kind kindOfEntryType(unsigned char type)
{
    switch (type) {
    case DT_DIR:
        return CPlatformFileSystem::KindFolder;
    case DT_REG:
        return CPlatformFileSystem::KindFile;
    case DT_LNK:
        return CPlatformFileSystem::KindLink;
    default:
        return CPlatformFileSystem::KindOther;
    }
}

} // namespace

CPlatformDirWalker::CPlatformDirWalker(const QString &folder, bool recursive, const Identity &start)
    : m_Start(QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(folder))))
    , m_Recursive(recursive)
    , m_StartIdentity(start)
{
    m_Absolute = m_Start;
}

CPlatformDirWalker::~CPlatformDirWalker()
{
    while (!m_Levels.empty())
        leaveLevel();
}

void CPlatformDirWalker::leaveLevel()
{
    ::close(m_Levels.back().descriptor);
    m_Path.truncate(m_Levels.back().pathLength);
    m_Levels.pop_back();
}

void CPlatformDirWalker::enterLevel(int descriptor, int pathLength, const struct statx &opened)
{
    Level level;
    level.descriptor = descriptor;
    level.pathLength = pathLength;
    level.device = deviceOf(opened);
    level.changed = changeTimeOf(descriptor, opened);
    m_Levels.push_back(std::move(level));
    if (folderEnteredHook())
        folderEnteredHook()(m_Path);
}

const struct dirent64 *CPlatformDirWalker::readEntry(Level &level, int *error)
{
    *error = 0;
    if (level.taken >= level.filled) {
        if (!level.entries)
            level.entries.reset(new char[ReadBufferBytes]);
        const ssize_t read = ::getdents64(level.descriptor, level.entries.get(), ReadBufferBytes);
        if (read <= 0) {
            *error = read < 0 ? errno : 0;
            return nullptr;
        }
        level.filled = int(read);
        level.taken = 0;
        ++level.reads;
    }
    // An entry that does not fit what was read ends the folder as unreadable.
    if (level.filled - level.taken < int(offsetof(struct dirent64, d_name))) {
        *error = EIO;
        return nullptr;
    }
    const auto *entry = reinterpret_cast<const struct dirent64 *>(level.entries.get() + level.taken);
    if (entry->d_reclen == 0 || entry->d_reclen > level.filled - level.taken) {
        *error = EIO;
        return nullptr;
    }
    level.taken += entry->d_reclen;
    return entry;
}

bool CPlatformDirWalker::openStart()
{
    m_Started = true;
    m_Path.clear();
    m_Absolute = m_Start;
    int descriptor = ::open(m_Start.constData(), FolderOpenFlags);
    struct statx opened {};
    if (descriptor >= 0 && !openedIdentity(descriptor, &opened)) {
        ::close(descriptor);
        descriptor = -1;
    } else if (descriptor >= 0 && m_StartIdentity.isValid()
               && (deviceOf(opened) != m_StartIdentity.device || quint64(opened.stx_ino) != m_StartIdentity.inode)) {
        // Listed as another folder a moment ago: renamed away and replaced.
        ::close(descriptor);
        descriptor = -1;
        errno = ESTALE;
    }
    if (descriptor < 0) {
        m_Error = errno;
        CPlatformError::set(m_Error);
        return false;
    }
    enterLevel(descriptor, 0, opened);
    return true;
}

// Opens the folder that was the current entry, relative to its parent.
bool CPlatformDirWalker::descend()
{
    m_DescendPending = false;
    int descriptor = -1;
    struct statx opened {};
    if (m_Levels.size() > size_t(MaxDepth)) {
        errno = ENAMETOOLONG;
    } else {
        descriptor = ::openat(m_Levels.back().descriptor, m_Path.constData() + m_NameStart, FolderOpenFlags);
        if (descriptor >= 0 && !isListedFolder(descriptor, &opened)) {
            ::close(descriptor);
            descriptor = -1;
            errno = ESTALE;
        }
    }
    if (descriptor < 0) {
        m_Error = errno;
        CPlatformError::set(m_Error);
        return false;
    }
    enterLevel(descriptor, m_Path.size(), opened);
    return true;
}

void CPlatformDirWalker::setTestFolderEnteredHook(const std::function<void(const QByteArray &)> &hook)
{
    folderEnteredHook() = hook;
}

qint64 CPlatformDirWalker::changeTimeOf(int descriptor, const struct statx &opened)
{
    if (!(opened.stx_mask & STATX_CTIME))
        return 0;
    qint64 changed = nanoseconds(opened.stx_ctime);
    // Stamps come from a clock that moves in steps of a few milliseconds: a
    // folder changed in the step it is opened in would keep its stamp
    // through a change later in that step. The listing has not begun, so
    // the stamp is taken again once the step has passed (a clock set back
    // is not waited for long).
    const qint64 waitUntil = coarseNow() + ChangeStepWaitNs;
    while (changed >= coarseNow() && coarseNow() < waitUntil) {
        struct timespec pause { 0, 1000 * 1000 };
        ::nanosleep(&pause, nullptr);
        struct statx again {};
        if (::statx(descriptor, "", AT_EMPTY_PATH, STATX_CTIME, &again) != 0 || !(again.stx_mask & STATX_CTIME))
            return 0;
        changed = nanoseconds(again.stx_ctime);
    }
    return changed;
}

// Whether the folder of the level is as it was when it was opened.
int CPlatformDirWalker::changedSinceOpened(const Level &level) const
{
    if (level.changed == 0)
        return 0;
    struct statx now {};
    if (::statx(level.descriptor, "", AT_EMPTY_PATH, STATX_CTIME, &now) != 0)
        return errno;
    if ((now.stx_mask & STATX_CTIME) && nanoseconds(now.stx_ctime) != level.changed)
        return ESTALE;
    return 0;
}

// Whether the folder opened is the one its parent's listing named and whose
// status the caller read: a folder renamed away and another put in its place
// in between is not.
bool CPlatformDirWalker::isListedFolder(int descriptor, struct statx *opened) const
{
    if (!openedIdentity(descriptor, opened))
        return false;
    const quint64 device = deviceOf(*opened);
    const quint64 inode = quint64(opened->stx_ino);
    if (!matchesListing(device, inode, isMountRoot(*opened)))
        return false;
    if (!m_HaveStatus || m_StatusError != 0)
        return true;
    return device == m_Device && inode == m_Status.inode;
}

// The listing's inode of a folder says who it is only on its parent's file
// system: a mount point (or a subvolume, on a device of its own) is listed
// with the inode of what it covers.
bool CPlatformDirWalker::matchesListing(quint64 device, quint64 inode, bool mountRoot) const
{
    if (m_ListedInode == 0 || mountRoot || device != m_Levels.back().device)
        return true;
    return inode == m_ListedInode;
}

void CPlatformDirWalker::setAbsolute()
{
    m_Absolute.truncate(m_Start.size());
    if (!m_Path.isEmpty()) {
        if (!m_Start.endsWith('/'))
            m_Absolute.append('/');
        m_Absolute.append(m_Path);
    }
}

void CPlatformDirWalker::setCurrent(const Level &level, const char *name, size_t length)
{
    m_Path.truncate(level.pathLength);
    if (!m_Path.isEmpty())
        m_Path.append('/');
    m_NameStart = m_Path.size();
    m_Path.append(name, int(length));
    setAbsolute();
    m_HaveStatus = false;
    m_StatusError = 0;
}

CPlatformDirWalker::Step CPlatformDirWalker::next()
{
    if (!m_Started) {
        if (!openStart())
            return FolderFailed;
    } else if (m_DescendPending) {
        // The folder given last is entered now, after the caller saw it; a
        // status read since then that found no folder there keeps it out.
        const bool stillFolder =
            !m_HaveStatus || (m_StatusError == 0 && m_Status.kind == CPlatformFileSystem::KindFolder);
        m_DescendPending = false;
        if (stillFolder && !descend())
            return FolderFailed;
    }
    while (!m_Levels.empty()) {
        Level &level = m_Levels.back();
        int error = 0;
        const struct dirent64 *entry = readEntry(level, &error);
        if (!entry) {
            // A listing the kernel gave in one read is one view of the
            // folder; across reads a rename can move an entry from the part
            // still to come into the part read already.
            if (error == 0 && level.reads > 1)
                error = changedSinceOpened(level);
            const int pathLength = level.pathLength;
            leaveLevel();
            if (error == 0)
                continue;
            // The folder stopped part way: report it (its path again as the current one).
            m_Error = error;
            CPlatformError::set(error);
            m_Path.truncate(pathLength);
            m_NameStart = m_Path.lastIndexOf('/') + 1;
            setAbsolute();
            m_HaveStatus = false;
            return FolderFailed;
        }
        if (isDotOrDotDot(entry->d_name))
            continue;
        setCurrent(level, entry->d_name, std::strlen(entry->d_name));
        m_ListedKind = kindOfEntryType(entry->d_type);
        m_ListedInode = quint64(entry->d_ino);
        switch (entry->d_type) {
        case DT_DIR:
            m_Kind = CPlatformFileSystem::KindFolder;
            break;
        case DT_REG:
            m_Kind = CPlatformFileSystem::KindFile;
            break;
        case DT_UNKNOWN:
            // The file system does not tell kinds in its entries: ask.
            if (!readStatus()) {
                // Let status() report the failure, a vanished entry too: the
                // caller must learn that the folder changed while it was read.
                m_Kind = CPlatformFileSystem::KindFile;
            } else {
                m_Kind = m_Status.kind;
            }
            break;
        default:
            continue; // links, devices, pipes, sockets
        }
        if (m_Kind != CPlatformFileSystem::KindFile && m_Kind != CPlatformFileSystem::KindFolder)
            continue;
        m_DescendPending = m_Recursive && m_Kind == CPlatformFileSystem::KindFolder;
        return Entry;
    }
    return End;
}

bool CPlatformDirWalker::readStatus()
{
    m_HaveStatus = true;
    m_StatusError = 0;
    m_Status = CPlatformFileSystem::EntryState();
    if (CPlatformError::failInjected(CPlatformError::ReadAttributes)) {
        m_StatusError = CPlatformError::last();
        return false;
    }
    struct statx info;
    if (::statx(m_Levels.back().descriptor, m_Path.constData() + m_NameStart, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                StatusFields, &info)
        != 0) {
        m_StatusError = errno;
        return false;
    }
    m_Status.kind = kindOfMode(info.stx_mode);
    m_Status.size = qint64(info.stx_size);
    m_Status.modifiedMs = milliseconds(info.stx_mtime);
    if ((info.stx_mask & STATX_BTIME) && !CPlatformFileSystem::testHidesBirthTimes())
        m_Status.createdMs = CPlatformFileSystem::birthMilliseconds(info.stx_btime.tv_sec, info.stx_btime.tv_nsec);
    m_Status.mode = info.stx_mode;
    m_Status.inode = quint64(info.stx_ino);
    m_Status.attributes = (info.stx_mode & S_IWUSR) ? 0 : CPlatformFileSystem::AttributeReadOnly;
    m_Device = quint64(makedev(info.stx_dev_major, info.stx_dev_minor));
    m_Status.device = m_Device;
    // Another entry than the listing named took its name meanwhile.
    const bool otherKind = m_ListedKind != CPlatformFileSystem::KindOther && m_Status.kind != m_ListedKind;
    if (otherKind
        || (m_Status.kind == CPlatformFileSystem::KindFolder
            && !matchesListing(m_Device, m_Status.inode, isMountRoot(info)))) {
        m_StatusError = ESTALE;
        return false;
    }
    return true;
}

int CPlatformDirWalker::userBits()
{
    if (m_HaveUnsupportedDevice && m_UnsupportedDevice == m_Device)
        return CPlatformFileSystem::fallbackAttributes(QFile::decodeName(m_Absolute));
    int bits = 0;
    switch (CPlatformFileSystem::userAttributesAt(m_Levels.back().descriptor, m_Path.constData() + m_NameStart,
                                                  m_Absolute, &bits)) {
    case CPlatformFileSystem::UserAttributesRead:
        return bits;
    case CPlatformFileSystem::UserAttributesUnsupported:
        m_HaveUnsupportedDevice = true;
        m_UnsupportedDevice = m_Device;
        return CPlatformFileSystem::fallbackAttributes(QFile::decodeName(m_Absolute));
    case CPlatformFileSystem::UserAttributesFailed:
        break;
    }
    return 0;
}

bool CPlatformDirWalker::status(CPlatformFileSystem::EntryState *state, bool withAttributes)
{
    *state = CPlatformFileSystem::EntryState();
    if (m_Levels.empty() || m_Path.isEmpty()) {
        CPlatformError::set(ENOENT);
        return false;
    }
    if (!m_HaveStatus)
        readStatus();
    if (m_StatusError != 0) {
        CPlatformError::set(m_StatusError);
        return false;
    }
    *state = m_Status;
    const bool fileOrFolder =
        m_Status.kind == CPlatformFileSystem::KindFile || m_Status.kind == CPlatformFileSystem::KindFolder;
    if (withAttributes && fileOrFolder)
        state->attributes |= userBits();
    return true;
}
