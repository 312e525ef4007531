#pragma once

#include <QString>

// The last error of the platform layer, kept per thread (the counterpart of
// the system's "last error"): every call of the layer that fails leaves its
// errno here, so the caller can log the system's text after the fact.
//
// Tests make chosen operations fail through inject(); the failure then looks
// exactly like one the system reported.
class CPlatformError
{
public:
    enum Operation {
        ReadAttributes = 0, // stat of a path for its attributes
        WriteAttributes,    // chmod of the write bits
        UserAttributes,     // the user extended attribute holding hidden/system
        SetTimes,           // utimensat
        Rename,
        Copy,
        Remove,
        Lock,               // open + flock
        Unlock,             // close of a lock descriptor
        LeaseProbe,         // the "open elsewhere" probe
        VolumeQuery,        // mount table and file-system statistics
        DiskSpace,          // total and free bytes of a volume
        WatchPoll,          // the watcher's wait set (epoll) and its registrations
        WatchWait,          // waiting on that set
        WatchWakeUp,        // the watcher's wake-up counter (eventfd)
        WatchInstance,      // a change-notification instance (inotify)
        WatchFolder,        // a watch on one folder (ENOSPC: the watch limit)
        WatchRead,          // reading the notifications of an instance
        WatchOverflow,      // a read reports the kernel's queue overflow
        OperationCount
    };

    // errno of the last failed call on this thread; 0 when none failed since clear().
    static int last();
    static QString lastText();
    static void set(int error);
    static void clear();

    // The system's text for an errno value.
    static QString text(int error);

    // Every later call of the operation fails with the error until it is
    // cleared (error 0 clears one operation).
    static void inject(Operation operation, int error);
    static void clearInjected();

    // True (and the error set) when a failure is injected for the operation.
    static bool failInjected(Operation operation);
};
