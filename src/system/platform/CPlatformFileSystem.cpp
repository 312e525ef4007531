/*
 * Reads and changes file metadata on Linux, and renames, copies and removes files, with read-only,
 * hidden and system attributes laid over POSIX calls. Read-only comes from the owner's write bit;
 * hidden and system live in a user extended attribute, or in a process-wide table keyed by path
 * where the file system refuses such attributes, so renames, copies and removals update that table
 * too. A second table remembers per mount whether names ignore case. Failing calls generally leave
 * their reason in CPlatformError, so errno is saved before cleanup. The mutexes are not recursive:
 * helpers that lock must not be called with their mutex held.
 */
#include "system/platform/CPlatformFileSystem.h"

#include <cmath>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformVolume.h"

// The value is decimal text holding the hidden and system bits; read-only is never stored here.
// Linux lets ordinary processes keep attributes of their own under the "user." prefix.
const char *const CPlatformFileSystem::UserAttributeName = "user.korvalink.attributes";

namespace {

constexpr int UserBits = CPlatformFileSystem::AttributeHidden | CPlatformFileSystem::AttributeSystem;

// Hidden and system of paths whose file system keeps no user attributes
// (per absolute path, for the life of the process).
QMutex s_FallbackMutex;
QHash<QString, int> s_FallbackBits;

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Builds the key without touching the file: links are not resolved, so one file reached by two
// routes has two keys. With /home/u as the current folder, "a/../b" becomes "/home/u/b". A
// relative path depends on the current folder at the time of the call.
QString fallbackKey(const QString &path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

int fallbackBits(const QString &path)
{
    QMutexLocker locker(&s_FallbackMutex);
    return s_FallbackBits.value(fallbackKey(path), 0);
}

// Zero bits remove the entry, so the table holds just paths with something set and
// hasFallbackAttributes can answer by key alone.
void setFallbackBits(const QString &path, int bits)
{
    QMutexLocker locker(&s_FallbackMutex);
    if (bits == 0)
        s_FallbackBits.remove(fallbackKey(path));
    else
        s_FallbackBits.insert(fallbackKey(path), bits);
}

// A renamed folder takes the entries of everything below it along.
void moveFallbackBits(const QString &from, const QString &to)
{
    QMutexLocker locker(&s_FallbackMutex);
    // The usual case where extended attributes work; leaving here spares building both keys.
    if (s_FallbackBits.isEmpty())
        return;
    const QString oldKey = fallbackKey(from);
    const QString newKey = fallbackKey(to);
    // The slash keeps siblings out: moving /a/x must not take /a/xy along.
    const QString oldPrefix = oldKey + QLatin1Char('/');
    // Renamed entries are gathered apart and inserted after the loop, because inserting into a
    // QHash while walking it can rehash it and invalidate the iterator.
    QHash<QString, int> moved;
    for (auto it = s_FallbackBits.begin(); it != s_FallbackBits.end();) {
        if (it.key() == oldKey) {
            moved.insert(newKey, it.value());
            it = s_FallbackBits.erase(it);
        } else if (it.key().startsWith(oldPrefix)) {
            // Swaps the leading part of the key: moving /a/x to /b/y turns /a/x/f into /b/y plus
            // "/f", the rest after the 4 characters of the old key.
            moved.insert(newKey + it.key().mid(oldKey.size()), it.value());
            it = s_FallbackBits.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = moved.cbegin(); it != moved.cend(); ++it)
        s_FallbackBits.insert(it.key(), it.value());
}

// Unsupported is kept apart from Failed because it sends the caller to the fallback table, whereas
// Failed normally ends the operation.
enum class UserResult { Ok, Unsupported, Failed };

bool isUnsupported(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP;
}

// Sorts the error held by CPlatformError the same way as a real one, so an injected failure can
// exercise the fallback table as well as the failing path.
UserResult injectedUserResult()
{
    return isUnsupported(CPlatformError::last()) ? UserResult::Unsupported : UserResult::Failed;
}

// Follows links, as getxattr does. A missing attribute counts as success with no bits. Unsupported
// also records its error, so a caller that goes on with the fallback bits can succeed while
// CPlatformError still holds that error.
UserResult readUserBits(const QByteArray &path, int *bits)
{
    *bits = 0;
    if (CPlatformError::failInjected(CPlatformError::UserAttributes))
        return injectedUserResult();
    char value[32] = {};
    const ssize_t length = ::getxattr(path.constData(), CPlatformFileSystem::UserAttributeName, value,
                                      sizeof(value) - 1);
    // The length excludes any terminator, so the text is cut to it before parsing. Text that is no
    // number parses as 0, and the mask drops bits other than hidden and system, read-only
    // included.
    if (length >= 0) {
        *bits = QByteArray(value, int(length)).trimmed().toInt() & UserBits;
        return UserResult::Ok;
    }
    const int error = errno;
    if (error == ENODATA || error == ERANGE) // none, or a foreign value too long to be ours
        return UserResult::Ok;
    CPlatformError::set(error);
    return isUnsupported(error) ? UserResult::Unsupported : UserResult::Failed;
}

UserResult writeUserBits(const QByteArray &path, int bits)
{
    if (CPlatformError::failInjected(CPlatformError::UserAttributes))
        return injectedUserResult();
    int result;
    // No bits means no attribute at all, not a stored "0"; removing one that is not there is then
    // already the wanted result.
    if (bits == 0) {
        result = ::removexattr(path.constData(), CPlatformFileSystem::UserAttributeName);
        if (result != 0 && errno == ENODATA)
            result = 0;
    } else {
        const QByteArray value = QByteArray::number(bits);
        result = ::setxattr(path.constData(), CPlatformFileSystem::UserAttributeName, value.constData(),
                            size_t(value.size()), 0);
    }
    if (result == 0)
        return UserResult::Ok;
    const int error = errno;
    CPlatformError::set(error);
    return isUnsupported(error) ? UserResult::Unsupported : UserResult::Failed;
}

bool statPath(const QByteArray &path, struct stat *info)
{
    if (::stat(path.constData(), info) == 0)
        return true;
    CPlatformError::set(errno);
    return false;
}

bool changeMode(const QByteArray &path, mode_t mode)
{
    // Callers pass a full st_mode; the mask below strips the file type and keeps the permission,
    // set-id and sticky bits.
    if (CPlatformError::failInjected(CPlatformError::WriteAttributes))
        return false;
    if (::chmod(path.constData(), mode & 07777) == 0)
        return true;
    CPlatformError::set(errno);
    return false;
}

// Returns false so that a caller can record an error and leave in one statement. The argument is
// evaluated first, so fail(errno) is right as long as no other call came in between.
bool fail(int error)
{
    CPlatformError::set(error);
    return false;
}

struct timespec toTimespec(const QDateTime &time)
{
    const qint64 msecs = time.toMSecsSinceEpoch();
    qint64 seconds = msecs / 1000;
    qint64 rest = msecs % 1000;
    // Division truncates toward zero, but tv_nsec must not be negative. For -1500 ms the quotient
    // is -1 and the rest -500; the correction gives -2 s and 500 ms, which is -1.5 s again.
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    struct timespec result;
    result.tv_sec = time_t(seconds);
    result.tv_nsec = long(rest * 1000000);
    return result;
}

// Two names are one file when device and inode agree. Links are followed, and a name that cannot
// be read makes the answer false.
bool sameFile(const QByteArray &a, const QByteArray &b)
{
    struct stat first;
    struct stat second;
    return ::stat(a.constData(), &first) == 0 && ::stat(b.constData(), &second) == 0
        && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Compares cleaned absolute paths as text, with a folder counting as inside itself; links are not
// resolved.
bool isInside(const QString &path, const QString &folder)
{
    const QString inner = fallbackKey(path);
    const QString outer = fallbackKey(folder);
    return inner == outer || inner.startsWith(outer + QLatin1Char('/'));
}

// For file systems that refuse RENAME_NOREPLACE: a file is linked under the
// new name (which fails on an existing one) and then unlinked; where there
// are no hard links, or for a folder, the target is tested just before.
bool renameWithoutFlag(const QByteArray &from, const QByteArray &to)
{
    struct stat source;
    if (::lstat(from.constData(), &source) != 0)
        return fail(errno);
    if (!S_ISDIR(source.st_mode)) {
        if (::link(from.constData(), to.constData()) == 0) {
            // Between link and unlink the file has both names. If the old one cannot go, the new
            // one is taken back so that the caller finds the file where it was, and the error is
            // saved first because that second unlink may overwrite errno.
            if (::unlink(from.constData()) == 0)
                return true;
            const int error = errno;
            ::unlink(to.constData());
            return fail(error);
        }
        // An existing target is final. Other link errors, such as a file system without hard
        // links, fall through to the tested rename below.
        if (errno == EEXIST)
            return fail(EEXIST);
    }
    struct stat target;
    if (::lstat(to.constData(), &target) == 0)
        return fail(EEXIST);
    // ENOENT alone proves the name free; after any other error the target's state is unknown, and
    // rename could replace something.
    if (errno != ENOENT)
        return fail(errno);
    if (::rename(from.constData(), to.constData()) != 0)
        return fail(errno);
    return true;
}

// A write may take fewer bytes than offered, so the pointer moves on by what was accepted until
// nothing is left. On failure errno is left for the caller.
bool writeAll(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool copyData(int in, int out)
{
    // In-kernel copy first (it may share extents); plain reads and writes
    // where the file systems do not support it.
    bool kernelCopy = true;
    while (kernelCopy) {
        // Null offsets make the kernel use and advance the positions of both descriptors. If a
        // later round is refused, the read and write loop therefore carries on exactly where this
        // one stopped, without repeating or skipping data.
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (copied == 0)
            return true;
        if (copied > 0)
            continue;
        if (errno == EINTR)
            continue;
        // These errors mean that this pair of files cannot be copied in the kernel; others, such
        // as a full disk, would hit the plain copy too and end the work at once.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF)
            return false;
        kernelCopy = false;
    }
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t read = ::read(in, buffer, sizeof(buffer));
        if (read == 0)
            return true;
        if (read < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (!writeAll(out, buffer, read))
            return false;
    }
}

// Works on the open descriptors and takes the value over as raw text, so no parsing is involved.
// Results are not checked: a target that cannot hold the attribute does not fail the copy. Bits
// the source has in the fallback table are entered for the target path as well.
void copyUserBits(const QString &from, const QString &to, int in, int out)
{
    char value[32] = {};
    const ssize_t length = ::fgetxattr(in, CPlatformFileSystem::UserAttributeName, value, sizeof(value) - 1);
    if (length > 0)
        ::fsetxattr(out, CPlatformFileSystem::UserAttributeName, value, size_t(length), 0);
    const int bits = fallbackBits(from);
    if (bits != 0)
        setFallbackBits(to, bits);
}

// Magic numbers of file systems that compare names ignoring case.
constexpr long MsdosMagic = 0x4d44;
constexpr long ExfatMagic = 0x2011BAB0;
constexpr long NtfsMagic = 0x5346544e;
constexpr long Ntfs3Magic = 0x7366746e;
constexpr long CifsMagic = 0xFF534D42;
constexpr long Smb2Magic = 0xFE534D42;
constexpr long SmbMagic = 0x517B;
constexpr long HfsMagic = 0x4244;
constexpr long HfsPlusMagic = 0x482b;

// Compares whole options between commas: "rw,nocase" contains "nocase", while a longer option that
// merely begins with it does not match.
bool hasOption(const QString &options, const QString &option)
{
    return options.split(QLatin1Char(','), Qt::SkipEmptyParts).contains(option);
}

// Whether a file system compares names ignoring case changes only with its
// mount: the answers are kept per device and mount (statx gives both with
// the entry's type, so a known file system costs no further call).
struct MountKey
{
    quint64 device;
    quint64 mountId; // 0 where the kernel gives none
    bool operator==(const MountKey &other) const { return device == other.device && mountId == other.mountId; }
};

uint qHash(const MountKey &key, uint seed = 0)
{
    // The second seed differs so that equal numbers do not cancel out: with one seed, device 5 on
    // mount 5 and device 6 on mount 6 would both hash to 0.
    return ::qHash(key.device, seed) ^ ::qHash(key.mountId, seed + 1);
}

QMutex s_CaseMutex;
// Guarded by s_CaseMutex, like the counter and the test folder below. Entries stay for the life of
// the process.
QHash<MountKey, bool> s_CaseInsensitive;

// Raised by every call of isCaseInsensitive, even when the test folder supplies the answer;
// answers from the table above do not raise it.
int s_CaseQueries = 0; // file-system questions asked; tests read it
QString s_TestCaseInsensitiveFolder; // tests: a folder taken to ignore case

// Whether the path lies in the folder a test declared case-insensitive. The
// path is made absolute only when a test declared one (that reads the
// current folder).
bool inTestCaseInsensitiveFolder(const QString &path)
{
    QMutexLocker locker(&s_CaseMutex);
    if (s_TestCaseInsensitiveFolder.isEmpty())
        return false;
    const QString absolute = fallbackKey(path);
    return absolute == s_TestCaseInsensitiveFolder
        || absolute.startsWith(s_TestCaseInsensitiveFolder + QLatin1Char('/'));
}


// The mode and the hidden/system bits of a path, from wherever they are kept.
bool readState(const QString &path, struct stat *info, int *bits, UserResult *user)
{
    if (CPlatformError::failInjected(CPlatformError::ReadAttributes) || !statPath(native(path), info))
        return false;
    *user = readUserBits(native(path), bits);
    if (*user == UserResult::Unsupported)
        *bits = fallbackBits(path);
    return *user != UserResult::Failed;
}

} // namespace

bool CPlatformFileSystem::attributes(const QString &path, int *attributes)
{
    *attributes = 0;
    struct stat info;
    int bits = 0;
    UserResult user;
    if (!readState(path, &info, &bits, &user))
        return false;
    *attributes = bits | ((info.st_mode & S_IWUSR) ? 0 : AttributeReadOnly);
    return true;
}

// For a caller that already has the mode, for instance from entryTimes: this saves the stat call,
// and just the user attribute is read. The mode must belong to the same entry, as nothing here
// checks it.
bool CPlatformFileSystem::attributes(const QString &path, quint32 mode, int *attributes)
{
    *attributes = 0;
    if (CPlatformError::failInjected(CPlatformError::ReadAttributes))
        return false;
    int bits = 0;
    const UserResult user = readUserBits(native(path), &bits);
    if (user == UserResult::Failed)
        return false;
    if (user == UserResult::Unsupported)
        bits = fallbackBits(path);
    *attributes = bits | ((mode & S_IWUSR) ? 0 : AttributeReadOnly);
    return true;
}

quint32 CPlatformFileSystem::permissions(const QString &path, quint32 mode)
{
    // The nine mode bits say what the file grants to owner, group and others; the three User bits
    // come from access, which asks what this process may do. They can differ, for example on a
    // read-only mount where W_OK fails although the mode has a write bit.
    quint32 permissions = 0;
    const auto grant = [&](mode_t bit, QFile::Permission permission) {
        if (mode & bit)
            permissions |= quint32(permission);
    };
    grant(S_IRUSR, QFile::ReadOwner);
    grant(S_IWUSR, QFile::WriteOwner);
    grant(S_IXUSR, QFile::ExeOwner);
    grant(S_IRGRP, QFile::ReadGroup);
    grant(S_IWGRP, QFile::WriteGroup);
    grant(S_IXGRP, QFile::ExeGroup);
    grant(S_IROTH, QFile::ReadOther);
    grant(S_IWOTH, QFile::WriteOther);
    grant(S_IXOTH, QFile::ExeOther);
    const QByteArray name = native(path);
    if (::access(name.constData(), R_OK) == 0)
        permissions |= quint32(QFile::ReadUser);
    if (::access(name.constData(), W_OK) == 0)
        permissions |= quint32(QFile::WriteUser);
    if (::access(name.constData(), X_OK) == 0)
        permissions |= quint32(QFile::ExeUser);
    return permissions;
}

// The order matters: write permission is granted first, the hidden and system bits change next,
// and write permission is withdrawn last, since the attribute cannot be written without it. The
// steps are separate calls, so a failure midway can leave earlier ones in effect.
bool CPlatformFileSystem::setAttributes(const QString &path, int attributes)
{
    struct stat info;
    int currentBits = 0;
    UserResult user;
    if (!readState(path, &info, &currentBits, &user))
        return false;
    const QByteArray name = native(path);

    mode_t mode = info.st_mode;
    const bool wantReadOnly = attributes & AttributeReadOnly;
    const int wantBits = attributes & UserBits;

    // Gives back the owner's write bit alone: 0444 becomes 0644.
    if (!wantReadOnly && !(mode & S_IWUSR)) {
        if (!changeMode(name, mode | S_IWUSR))
            return false;
        mode |= S_IWUSR;
    }
    if (wantBits != currentBits) {
        // Changing a user attribute needs write permission on the file.
        const bool lendWrite = !(mode & S_IWUSR) && user == UserResult::Ok;
        // A file that is read-only at this point is made writable for the one attribute call.
        // Hiding a 0444 file while keeping it read-only goes 0444, 0644, attribute written, 0444.
        // Nothing is lent when the bits live in the fallback table.
        if (lendWrite && !changeMode(name, mode | S_IWUSR))
            return false;
        if (user == UserResult::Ok)
            user = writeUserBits(name, wantBits);
        // Reached either because reading already found no support or because the write itself was
        // refused.
        if (user == UserResult::Unsupported)
            setFallbackBits(path, wantBits);
        // Taken before the mode is restored, because a failing changeMode would record its own
        // error over the one to report.
        const int error = CPlatformError::last();
        if (lendWrite)
            changeMode(name, mode);
        if (user == UserResult::Failed)
            return fail(error);
    }
    // Withdraws write permission from everybody: 0664 becomes 0444. Clearing read-only later
    // yields 0644, as the group's former bit is not remembered.
    if (wantReadOnly && (mode & S_IWUSR))
        return changeMode(name, mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH));
    return true;
}

bool CPlatformFileSystem::setTimes(const QString &path, const QDateTime &created, const QDateTime &modified,
                                   const QDateTime &accessed)
{
    // Invalid times mean "leave as is", so a call with none set has nothing to do and is refused
    // as a bad argument.
    if (!created.isValid() && !modified.isValid() && !accessed.isValid())
        return fail(EINVAL);
    if (modified.isValid() || accessed.isValid()) {
        if (CPlatformError::failInjected(CPlatformError::SetTimes))
            return false;
        struct timespec times[2];
        // UTIME_OMIT tells the kernel to keep that time. The order is fixed by utimensat: access
        // time first, modification time second.
        times[0] = accessed.isValid() ? toTimespec(accessed) : timespec { 0, UTIME_OMIT };
        times[1] = modified.isValid() ? toTimespec(modified) : timespec { 0, UTIME_OMIT };
        if (::utimensat(AT_FDCWD, native(path).constData(), times, 0) != 0)
            return fail(errno);
    }
    // Linux keeps the birth time to itself: there is no call to set it.
    if (created.isValid())
        return fail(ENOTSUP);
    return true;
}

// Tries the atomic kernel rename first and picks a substitute by its error: a plain rename for a
// change of letter case, link and unlink where the flag is refused, copy and delete across file
// systems. An existing target otherwise ends with EEXIST. Fallback bits follow the file on
// success.
bool CPlatformFileSystem::renameNoReplace(const QString &from, const QString &to)
{
    if (CPlatformError::failInjected(CPlatformError::Rename))
        return false;
    const QByteArray source = native(from);
    const QByteArray target = native(to);
    bool done = ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0;
    if (!done) {
        const int error = errno;
        bool ok = false;
        // On a file system that ignores case, "Readme" and "README" are one entry, so the target
        // seems to exist. The inode test alone is not enough: two hard links differing in case on
        // a case-sensitive file system are the same file too, hence the question to
        // isCaseInsensitive.
        if (error == EEXIST && from.compare(to, Qt::CaseInsensitive) == 0 && from != to
            && sameFile(source, target) && isCaseInsensitive(to, &ok)) {
            // Only the letter case changes, on a file system that ignores it.
            done = ::rename(source.constData(), target.constData()) == 0;
            if (!done)
                CPlatformError::set(errno);
        } else if ((error == EINVAL || error == ENOSYS) && !isInside(to, from)) {
            done = renameWithoutFlag(source, target);
        } else if (error == EXDEV) {
            struct stat info;
            // Folders, links and special files are not moved across file systems; they report
            // EXDEV and leave the choice to the caller.
            if (::lstat(source.constData(), &info) != 0 || !S_ISREG(info.st_mode))
                return fail(EXDEV);
            if (!copyFile(from, to))
                return false;
            // The copy is complete at this point. If the original cannot be removed, the copy and
            // its fallback entry go again, so that a failed move does not leave two files.
            if (::unlink(source.constData()) != 0) {
                const int unlinkError = errno;
                ::unlink(target.constData());
                setFallbackBits(to, 0);
                return fail(unlinkError);
            }
            // copyFile has already entered the bits for the new path, so only the old entry is
            // dropped and moveFallbackBits is not needed.
            setFallbackBits(from, 0);
            return true;
        } else {
            CPlatformError::set(error);
        }
    }
    if (done)
        moveFallbackBits(from, to);
    return done;
}

// The target is created under its final name and removed again if a later step fails. Data,
// attributes, mode and times are applied in that order, each through the open descriptors, so a
// rename meanwhile cannot redirect them.
bool CPlatformFileSystem::copyFile(const QString &from, const QString &to)
{
    if (CPlatformError::failInjected(CPlatformError::Copy))
        return false;
    const QByteArray target = native(to);
    const int in = ::open(native(from).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (in < 0)
        return fail(errno);
    struct stat info;
    if (::fstat(in, &info) != 0) {
        const int error = errno;
        ::close(in);
        return fail(error);
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(in);
        return fail(EISDIR);
    }
    // O_EXCL: an existing target is never opened, let alone replaced.
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return fail(error);
    }
    bool ok = copyData(in, out);
    if (ok)
        copyUserBits(from, to, in, out);
    const struct timespec times[2] = { info.st_atim, info.st_mtim };
    // Times come after the data because writing would set the modification time anew. The chain
    // stops at the first failure, so errno below belongs to the step that failed.
    ok = ok && ::fchmod(out, info.st_mode & 07777) == 0 && ::futimens(out, times) == 0;
    int error = ok ? 0 : errno;
    // Some file systems report a failed write only on close, so its result counts. An earlier
    // error is kept in preference to this one.
    if (::close(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    ::close(in);
    if (!ok) {
        ::unlink(target.constData());
        setFallbackBits(to, 0);
        return fail(error);
    }
    return true;
}

bool CPlatformFileSystem::removeFile(const QString &path)
{
    if (CPlatformError::failInjected(CPlatformError::Remove))
        return false;
    const QByteArray name = native(path);
    struct stat info;
    if (::lstat(name.constData(), &info) != 0)
        return fail(errno);
    // lstat does not follow links, so a link to a folder passes this test and the link itself is
    // removed.
    if (S_ISDIR(info.st_mode))
        return fail(EISDIR);
    // As on the system this client was designed for, a read-only file stays
    // until its attribute is cleared.
    if (S_ISREG(info.st_mode) && !(info.st_mode & S_IWUSR))
        return fail(EACCES);
    if (::unlink(name.constData()) != 0)
        return fail(errno);
    // Otherwise a new file created under this name would inherit the hidden or system bits of the
    // old one.
    setFallbackBits(path, 0);
    return true;
}

namespace {

CPlatformFileSystem::Kind kindOfStatxMode(quint32 mode)
{
    return S_ISREG(mode) ? CPlatformFileSystem::KindFile
        : S_ISDIR(mode)  ? CPlatformFileSystem::KindFolder
        : S_ISLNK(mode)  ? CPlatformFileSystem::KindLink
                         : CPlatformFileSystem::KindOther;
}

// The name lives on the file system of its folder: that is the entry's own,
// unless the entry is the root of a mount (or may be one).
bool statxMayBeMountRoot(const struct statx &info)
{
    return S_ISDIR(info.stx_mode)
        && (!(info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) || (info.stx_attributes & STATX_ATTR_MOUNT_ROOT));
}

quint64 statxDevice(const struct statx &info)
{
    // Major 8, minor 1 gives 34359738369 here, while makedev, used by entryState, packs the same
    // pair differently. Device numbers from a ContentStamp and an EntryState must not be compared.
    return (quint64(info.stx_dev_major) << 32) | info.stx_dev_minor;
}

quint64 statxMountId(const struct statx &info)
{
    return (info.stx_mask & STATX_MNT_ID) ? quint64(info.stx_mnt_id) : 0;
}

// The answer for an existing entry: whether its file system heeds case is
// asked once per mount.
CPlatformFileSystem::ExactCase existingEntryCase(const QString &path, const MountKey &key, bool mountRoot)
{
    // Comes before the table, so a test folder takes effect even on a mount already known, and its
    // made-up answer is never stored for the real mount.
    if (inTestCaseInsensitiveFolder(path))
        return CPlatformFileSystem::ExactCaseUncertain;
    if (!mountRoot) {
        // The lock ends with this block because isCaseInsensitive takes the same mutex. Two
        // threads may therefore both ask about a new mount, which costs a call but stores the
        // answer under the same key.
        QMutexLocker locker(&s_CaseMutex);
        const auto known = s_CaseInsensitive.constFind(key);
        if (known != s_CaseInsensitive.constEnd())
            return known.value() ? CPlatformFileSystem::ExactCaseUncertain : CPlatformFileSystem::ExactCaseExists;
    }
    bool ok = false;
    const bool insensitive = CPlatformFileSystem::isCaseInsensitive(path, &ok);
    // Failed queries are not stored, so the next call asks again. A possible mount root is left
    // out because its key names the mounted file system, while the answer concerns the parent
    // folder's.
    if (ok && !mountRoot) {
        QMutexLocker locker(&s_CaseMutex);
        s_CaseInsensitive.insert(key, insensitive);
    }
    return (insensitive || !ok) ? CPlatformFileSystem::ExactCaseUncertain : CPlatformFileSystem::ExactCaseExists;
}

} // namespace

// Uncertain means that the entry exists but its stored name may differ in case from the one asked
// for; the caller has to compare names itself. Links are not followed. The kind is optional and
// stays untouched when the entry is missing or cannot be read.
CPlatformFileSystem::ExactCase CPlatformFileSystem::existsExactCase(const QString &path, Kind *kind)
{
    if (CPlatformError::failInjected(CPlatformError::ReadAttributes))
        return ExactCaseFailed;
    struct statx info;
    if (::statx(AT_FDCWD, native(path).constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MNT_ID,
                &info)
        != 0) {
        const int error = errno;
        CPlatformError::set(error);
        return (error == ENOENT || error == ENOTDIR) ? ExactCaseMissing : ExactCaseFailed;
    }
    if (kind)
        *kind = kindOfStatxMode(info.stx_mode);
    return existingEntryCase(path, MountKey { statxDevice(info), statxMountId(info) }, statxMayBeMountRoot(info));
}

// Reuses device, mount and mount-root data from an earlier entryTimes call instead of asking
// again. That status must describe the path itself, not the target of a link.
CPlatformFileSystem::ExactCase CPlatformFileSystem::existsExactCase(const QString &path, const EntryTimes &status)
{
    return existingEntryCase(path, MountKey { status.stamp.device, status.mountId }, status.mayBeMountRoot);
}

// When ok comes back false the returned false means "unknown", not "heeds case"; callers must look
// at ok first.
bool CPlatformFileSystem::isCaseInsensitive(const QString &path, bool *ok)
{
    *ok = false;
    {
        // Locked just for the counter, because inTestCaseInsensitiveFolder below takes the same
        // mutex.
        QMutexLocker locker(&s_CaseMutex);
        ++s_CaseQueries;
    }
    // The name lives in the parent folder: ask that folder's file system
    // (the path itself may be a link into another one).
    const QString absolute = fallbackKey(path);
    const int slash = absolute.lastIndexOf(QLatin1Char('/'));
    // "/a/b" asks about "/a"; for "/a" the slash is at 0, so the root is asked.
    const QString folder = slash > 0 ? absolute.left(slash) : QStringLiteral("/");
    if (inTestCaseInsensitiveFolder(folder)) {
        *ok = true;
        return true;
    }
    struct statfs info;
    if (::statfs(native(folder).constData(), &info) != 0) {
        CPlatformError::set(errno);
        return false;
    }
    *ok = true;
    switch (long(info.f_type)) {
    case MsdosMagic:
    case ExfatMagic:
    case NtfsMagic:
    case CifsMagic:
    case Smb2Magic:
    case SmbMagic:
    case HfsMagic:
    case HfsPlusMagic:
        return true;
    // Here the file system type does not settle it: the mount options do, and if the mount cannot
    // be found the answer is unknown.
    case Ntfs3Magic: {
        CPlatformVolume::Mount mount;
        if (!CPlatformVolume::mountOf(folder, &mount)) {
            *ok = false;
            return false;
        }
        return hasOption(mount.superOptions, QStringLiteral("nocase"))
            || hasOption(mount.mountOptions, QStringLiteral("nocase"));
    }
    default:
        return false;
    }
}

void CPlatformFileSystem::setTestCaseInsensitiveFolder(const QString &folder)
{
    QMutexLocker locker(&s_CaseMutex);
    s_TestCaseInsensitiveFolder = folder.isEmpty() ? QString() : fallbackKey(folder);
}

int CPlatformFileSystem::caseQueryCount()
{
    QMutexLocker locker(&s_CaseMutex);
    return s_CaseQueries;
}

bool CPlatformFileSystem::hasFallbackAttributes(const QString &path)
{
    QMutexLocker locker(&s_FallbackMutex);
    return s_FallbackBits.contains(fallbackKey(path));
}

namespace {

#ifndef SYS_getxattrat
#define SYS_getxattrat 464
#endif

// Matches the argument block the kernel expects: the buffer address as 64 bits whatever the
// pointer size, then size and flags, 16 bytes together. The size is passed along in the call, so
// the layout must not change.
struct XattrArgs
{
    quint64 value;
    quint32 size;
    quint32 flags;
};

// getxattrat came with Linux 6.13; older kernels (and sandboxes that refuse
// unknown calls) answer ENOSYS or EPERM, and the whole path is read instead.
std::atomic<bool> s_HasGetXattrAt { true };

// The folder with the name, and the full path, must denote the same entry, as either may be used.
// Neither way follows a link. The result is a length, or -1 with errno set.
ssize_t readUserValueAt(int folder, const char *name, const QByteArray &path, char *value, size_t size)
{
    if (s_HasGetXattrAt.load(std::memory_order_relaxed)) {
        XattrArgs args { quint64(reinterpret_cast<quintptr>(value)), quint32(size), 0 };
        const long length = ::syscall(SYS_getxattrat, folder, name, AT_SYMLINK_NOFOLLOW,
                                      CPlatformFileSystem::UserAttributeName, &args, sizeof(args));
        if (length >= 0 || (errno != ENOSYS && errno != EPERM))
            return ssize_t(length);
        // One refusal switches the whole process to the path call. Relaxed order is enough because
        // the flag guards no other data; a thread that still sees true merely makes one more
        // refused call.
        s_HasGetXattrAt.store(false, std::memory_order_relaxed);
    }
    return ::lgetxattr(path.constData(), CPlatformFileSystem::UserAttributeName, value, size);
}

} // namespace

// Unlike readUserBits this does not follow links, and it does not consult the fallback table: on
// UserAttributesUnsupported the caller can get the bits from fallbackAttributes.
CPlatformFileSystem::UserAttributeRead CPlatformFileSystem::userAttributesAt(int folder, const char *name,
                                                                             const QByteArray &path, int *bits)
{
    *bits = 0;
    if (CPlatformError::failInjected(CPlatformError::UserAttributes))
        return injectedUserResult() == UserResult::Unsupported ? UserAttributesUnsupported : UserAttributesFailed;
    char value[32] = {};
    const ssize_t length = readUserValueAt(folder, name, path, value, sizeof(value) - 1);
    if (length >= 0) {
        *bits = QByteArray(value, int(length)).trimmed().toInt() & UserBits;
        return UserAttributesRead;
    }
    const int error = errno;
    if (error == ENODATA || error == ERANGE)
        return UserAttributesRead;
    CPlatformError::set(error);
    return isUnsupported(error) ? UserAttributesUnsupported : UserAttributesFailed;
}

int CPlatformFileSystem::fallbackAttributes(const QString &path)
{
    return fallbackBits(path);
}

namespace {
std::atomic<bool> hideBirthTimes { false };
} // namespace

void CPlatformFileSystem::setTestHideBirthTimes(bool hide)
{
    hideBirthTimes = hide;
}

bool CPlatformFileSystem::testHidesBirthTimes()
{
    return hideBirthTimes.load(std::memory_order_relaxed);
}

// Keeps the part below a millisecond as a fraction: 1 s and 2500000 ns give 1002.5.
double CPlatformFileSystem::birthMilliseconds(qint64 seconds, qint64 nanoseconds)
{
    const qint64 whole = seconds * 1000 + nanoseconds / 1000000;
    const double time = double(whole) + double(nanoseconds % 1000000) / 1e6;
    // Rounding must not carry the value into the next millisecond.
    return time < double(whole + 1) ? time : std::nextafter(double(whole + 1), double(whole));
}

namespace {

constexpr unsigned TimesMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME | STATX_INO
    | STATX_CTIME | STATX_MNT_ID;

qint64 statxMilliseconds(const struct statx_timestamp &time)
{
    // tv_nsec is not negative even before 1970, so this rounds down: -1 s with 999000000 ns gives
    // -1 ms.
    return qint64(time.tv_sec) * 1000 + qint64(time.tv_nsec) / 1000000;
}

qint64 statxNanoseconds(const struct statx_timestamp &time)
{
    return qint64(time.tv_sec) * 1000000000 + qint64(time.tv_nsec);
}

// The change time is included because programs can set the modification time back, but not this
// one through the usual calls; a rewrite that keeps size and modification time can still show up.
void fillStamp(const struct statx &info, CPlatformFileSystem::ContentStamp *stamp)
{
    stamp->device = statxDevice(info);
    stamp->inode = info.stx_ino;
    stamp->size = qint64(info.stx_size);
    stamp->modifiedNs = statxNanoseconds(info.stx_mtime);
    stamp->changedNs = statxNanoseconds(info.stx_ctime);
}

void fillTimes(const struct statx &info, CPlatformFileSystem::EntryTimes *times)
{
    times->kind = kindOfStatxMode(info.stx_mode);
    times->mode = info.stx_mode;
    fillStamp(info, &times->stamp);
    times->mountId = statxMountId(info);
    times->mayBeMountRoot = statxMayBeMountRoot(info);
    times->size = qint64(info.stx_size);
    times->modifiedMs = statxMilliseconds(info.stx_mtime);
    // The mask in the answer tells which fields were filled; a file system without birth times
    // leaves this bit clear, and both birth fields then keep their defaults.
    times->hasBirth = info.stx_mask & STATX_BTIME;
    if (times->hasBirth) {
        times->bornMs = statxMilliseconds(info.stx_btime);
        times->createdMs = CPlatformFileSystem::birthMilliseconds(info.stx_btime.tv_sec, info.stx_btime.tv_nsec);
    }
}

} // namespace

// With followLink the result describes the target of a link, otherwise the link itself. The output
// is reset first, so after a failure it holds defaults and not data of an earlier entry.
bool CPlatformFileSystem::entryTimes(const QString &path, bool followLink, EntryTimes *times)
{
    *times = EntryTimes();
    if (CPlatformError::failInjected(CPlatformError::ReadAttributes))
        return false;
    struct statx info;
    const int flags = AT_NO_AUTOMOUNT | (followLink ? 0 : AT_SYMLINK_NOFOLLOW);
    if (::statx(AT_FDCWD, native(path).constData(), flags, TimesMask, &info) != 0) {
        CPlatformError::set(errno);
        return false;
    }
    fillTimes(info, times);
    return true;
}

bool CPlatformFileSystem::openFileTimes(int descriptor, EntryTimes *times)
{
    *times = EntryTimes();
    struct statx info;
    // AT_EMPTY_PATH makes statx describe the descriptor itself, so the answer stays with the open
    // file even if its name has since been given to another.
    if (::statx(descriptor, "", AT_EMPTY_PATH, TimesMask, &info) != 0) {
        CPlatformError::set(errno);
        return false;
    }
    fillTimes(info, times);
    return true;
}

namespace {

// Requests just what a stamp needs; the device is not in the mask because statx fills it in
// regardless.
bool stampAt(int folder, const char *path, int flags, CPlatformFileSystem::ContentStamp *stamp)
{
    *stamp = CPlatformFileSystem::ContentStamp();
    struct statx info;
    if (::statx(folder, path, flags, STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME, &info) != 0) {
        CPlatformError::set(errno);
        return false;
    }
    fillStamp(info, stamp);
    return true;
}

} // namespace

bool CPlatformFileSystem::openFileStamp(int descriptor, ContentStamp *stamp)
{
    return stampAt(descriptor, "", AT_EMPTY_PATH, stamp);
}

bool CPlatformFileSystem::entryStamp(const QString &path, ContentStamp *stamp)
{
    return stampAt(AT_FDCWD, native(path).constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, stamp);
}

// Linux file systems commonly stamp changes from this coarse clock, which may lag the precise one
// by a tick, so its value suits comparison with changedNs. 0 means that the clock could not be
// read.
qint64 CPlatformFileSystem::changeClockNs()
{
    struct timespec now;
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
        return 0;
    return qint64(now.tv_sec) * 1000000000 + qint64(now.tv_nsec);
}

// Gathers kind, size, times, identity, owner and attributes with one statx and at most one
// attribute read. Entries that are neither folder, link nor regular file keep the default kind.
bool CPlatformFileSystem::entryState(const QString &path, EntryState *state)
{
    *state = EntryState();
    if (CPlatformError::failInjected(CPlatformError::ReadAttributes))
        return false;
    const QByteArray name = native(path);
    struct statx info;
    if (::statx(AT_FDCWD, name.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME | STATX_INO | STATX_UID, &info)
        != 0) {
        CPlatformError::set(errno);
        return false;
    }
    if (S_ISDIR(info.stx_mode))
        state->kind = KindFolder;
    else if (S_ISLNK(info.stx_mode))
        state->kind = KindLink;
    else if (S_ISREG(info.stx_mode))
        state->kind = KindFile;
    const auto msecs = [](const struct statx_timestamp &time) {
        return qint64(time.tv_sec) * 1000 + qint64(time.tv_nsec) / 1000000;
    };
    state->size = qint64(info.stx_size);
    state->modifiedMs = msecs(info.stx_mtime);
    // Without a birth time, or while a test hides it, createdMs keeps its default, so both cases
    // look alike to the caller.
    if ((info.stx_mask & STATX_BTIME) && !testHidesBirthTimes())
        state->createdMs = birthMilliseconds(info.stx_btime.tv_sec, info.stx_btime.tv_nsec);
    state->mode = info.stx_mode;
    state->device = quint64(makedev(info.stx_dev_major, info.stx_dev_minor));
    state->inode = quint64(info.stx_ino);
    state->owner = info.stx_uid;
    // readUserBits follows links and would return the target's bits, so a link leaves before that
    // with its attributes at their default.
    if (state->kind == KindLink)
        return true;
    int bits = 0;
    // Reading user attributes needs read access: an entry we may not read
    // counts as neither hidden nor system, as CFSInfo answers for it.
    const UserResult user = readUserBits(name, &bits);
    if (user == UserResult::Unsupported)
        bits = fallbackBits(path);
    else if (user == UserResult::Failed)
        bits = 0;
    state->attributes = bits | ((info.stx_mode & S_IWUSR) ? 0 : AttributeReadOnly);
    return true;
}
