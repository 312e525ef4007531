/*
 * Takes advisory flock locks on open descriptors and uses file leases to find out whether a file
 * is open elsewhere. The three ways to lock differ in how they get a descriptor; they all end in
 * takeLock, which hands the same descriptor back or closes it. The caller then owns it, may pass
 * it to the probes, and gives it to unlock, whose close ends the lock.
 */
#include "system/platform/CPlatformFileLock.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformFile.h"

int CPlatformFileLock::lock(const QString &path, bool exclusive)
{
    if (CPlatformError::failInjected(CPlatformError::Lock))
        return InvalidHandle;
    // Close-on-exec: a child process must not inherit the lock, nor count as
    // one more opener of the file.
    const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (handle < 0) {
        CPlatformError::set(errno);
        return InvalidHandle;
    }
    return takeLock(handle, exclusive);
}

int CPlatformFileLock::lockRegularFile(const QString &path, bool exclusive, const QString &root,
                                       CPlatformFileSystem::EntryTimes *status)
{
    if (CPlatformError::failInjected(CPlatformError::Lock))
        return InvalidHandle;
    const int handle = root.isEmpty() ? CPlatformFile::openRegularFile(path, status)
                                      : CPlatformFile::openRegularFileBelow(root, path, status);
    if (handle < 0)
        return InvalidHandle;
    return takeLock(handle, exclusive);
}

int CPlatformFileLock::lockOpened(int handle, bool exclusive)
{
    if (CPlatformError::failInjected(CPlatformError::Lock)) {
        // The caller gave up the descriptor with the call, so an injected failure closes it just
        // as a refused lock does.
        const int error = CPlatformError::last();
        ::close(handle);
        CPlatformError::set(error);
        return InvalidHandle;
    }
    return takeLock(handle, exclusive);
}

int CPlatformFileLock::takeLock(int handle, bool exclusive)
{
    int result;
    do {
        // LOCK_NB makes a conflicting lock fail at once with EWOULDBLOCK; only a signal (EINTR)
        // leads to another try.
        result = ::flock(handle, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // close() may overwrite errno, so the reason for the refusal is saved first.
        const int error = errno;
        ::close(handle);
        CPlatformError::set(error);
        return InvalidHandle;
    }
    return handle;
}

bool CPlatformFileLock::unlock(int handle)
{
    if (handle < 0) {
        CPlatformError::set(EBADF);
        return false;
    }
    // An injected failure is only reported after the real close, so the descriptor and its lock
    // are gone even when this returns false.
    const bool injected = CPlatformError::failInjected(CPlatformError::Unlock);
    const int error = CPlatformError::last();
    // The descriptor is gone after close() whatever it answers (EINTR too).
    if (::close(handle) != 0 && errno != EINTR) {
        CPlatformError::set(errno);
        return false;
    }
    if (injected) {
        CPlatformError::set(error);
        return false;
    }
    return true;
}

CPlatformFileLock::OpenElsewhere CPlatformFileLock::probeOpenElsewhere(int handle, HandleKind kind)
{
    return probeLease(handle, F_WRLCK, kind);
}

CPlatformFileLock::OpenElsewhere CPlatformFileLock::probeOpenForWritingElsewhere(int handle, HandleKind kind)
{
    return probeLease(handle, F_RDLCK, kind);
}

CPlatformFileLock::OpenElsewhere CPlatformFileLock::probeLease(int handle, int leaseType, HandleKind kind)
{
    // An injected error is sorted like a real one: EAGAIN gives IsOpenElsewhere, EACCES gives
    // Unknown.
    if (CPlatformError::failInjected(CPlatformError::LeaseProbe))
        return (CPlatformError::last() == EAGAIN || CPlatformError::last() == EBUSY) ? IsOpenElsewhere : Unknown;
    if (kind != RegularFile) {
        struct stat info;
        if (::fstat(handle, &info) != 0) {
            CPlatformError::set(errno);
            return Unknown;
        }
        if (!S_ISREG(info.st_mode))
            return Unknown;
    }
    // Someone opening the file while the lease is held breaks it, and the
    // kernel signals the holder (SIGIO by default, which would end the
    // process). SIGURG is ignored unless a handler is installed.
    ::fcntl(handle, F_SETSIG, SIGURG);
    // The lease is only a question to the kernel: once granted it is given back at once, so later
    // openers are not held up by it.
    if (::fcntl(handle, F_SETLEASE, leaseType) == 0) {
        ::fcntl(handle, F_SETLEASE, F_UNLCK);
        return NotOpenElsewhere;
    }
    const int error = errno;
    CPlatformError::set(error);
    return (error == EAGAIN || error == EBUSY) ? IsOpenElsewhere : Unknown;
}
