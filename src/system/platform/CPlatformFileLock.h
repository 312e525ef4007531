#pragma once

#include <QString>

#include "system/platform/CPlatformFileSystem.h"

// File locks on Linux: an open descriptor carrying an advisory flock, shared
// or exclusive, and a probe that tells whether the file is open anywhere else
// (a write lease is refused while any other descriptor on the file is open,
// in this process or another). Failures leave errno in CPlatformError::last().
class CPlatformFileLock
{
public:
    static constexpr int InvalidHandle = -1;

    // Opens the path (file or folder) for reading and takes the lock without
    // waiting; InvalidHandle on failure (EWOULDBLOCK when someone holds a
    // conflicting lock).
    static int lock(const QString &path, bool exclusive);
    // The same for a regular file only, opened as CPlatformFile opens it (no
    // waiting on a FIFO, no link followed): the descriptor is the one to read
    // the file through. With a root the path is opened below it, no link
    // followed at any step (CPlatformFile::openRegularFileBelow). The status
    // of the file opened goes to status when given.
    static int lockRegularFile(const QString &path, bool exclusive, const QString &root = QString(),
                               CPlatformFileSystem::EntryTimes *status = nullptr);
    // Takes the lock without waiting on a descriptor the caller opened (a
    // regular file opened below a root it keeps): the handle, or
    // InvalidHandle with the descriptor closed. On a handle this process
    // locked already, the lock is converted (not atomically: flock drops the
    // old one first).
    static int lockOpened(int handle, bool exclusive);
    // Closes the descriptor; the lock goes with it.
    static bool unlock(int handle);

    enum OpenElsewhere { NotOpenElsewhere, IsOpenElsewhere, Unknown };
    // A handle known to be a regular file (lockRegularFile's, or one that
    // CPlatformFile opened as such) needs no status read in the probes.
    enum HandleKind { AnyEntry, RegularFile };
    // Asks about the file behind a descriptor that this process holds. Folders,
    // other people's files and file systems without leases give Unknown.
    static OpenElsewhere probeOpenElsewhere(int handle, HandleKind kind = AnyEntry);
    // Asks whether any other descriptor has the file open for writing (a read
    // lease is refused then); readers do not count. The handle must be open
    // for reading only, as lock() opens it. Unknown as above.
    static OpenElsewhere probeOpenForWritingElsewhere(int handle, HandleKind kind = AnyEntry);

private:
    // flock without waiting on an open descriptor; closes it on failure.
    static int takeLock(int handle, bool exclusive);
    // F_WRLCK is refused while any other descriptor is open, F_RDLCK while
    // one is open for writing.
    static OpenElsewhere probeLease(int handle, int leaseType, HandleKind kind = AnyEntry);
};
