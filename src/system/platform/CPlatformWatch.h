#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

// Change notifications on Linux: one wait set (epoll) that carries every
// source the file-system watcher waits for, a wake-up counter (eventfd) that
// other threads raise to end a wait, and change-notification instances
// (inotify) with one watch per folder. Every descriptor is close-on-exec.
// Failures leave errno in CPlatformError::last(); nothing here logs.
class CPlatformWatch
{
public:
    static constexpr int InvalidHandle = -1;

    // ---- wait set
    static int createPoll();
    // Registers a handle for readability; the key comes back from wait().
    static bool addToPoll(int poll, int handle, quint64 key);
    // Waits until at least one registered handle is readable (timeoutMs -1:
    // without limit) and fills the keys of the readable ones: their number,
    // 0 on time-out, -1 on failure. An interrupted wait is resumed.
    static int wait(int poll, quint64 *keys, int maxKeys, int timeoutMs);

    // ---- wake-up counter (non-blocking)
    static int createWakeUp();
    static bool raiseWakeUp(int handle);
    // Resets the counter; true also when it was not raised.
    static bool clearWakeUp(int handle);

    // ---- change notifications
    // A non-blocking instance.
    static int createInstance();
    // Watches one folder for changes of its entries (created, deleted,
    // written, attributes, closed after writing, both halves of a move) and
    // for its own deletion or move; never through a symbolic link, folders
    // only. The watch id, or -1 (ENOSPC: the watch limit is reached).
    static int watchFolder(int instance, const QString &path);
    static bool unwatchFolder(int instance, int watch);
    // Reads what the instance holds, without waiting: the bytes read, 0 when
    // nothing was ready, -1 on failure.
    static int read(int instance, char *buffer, int size);

    enum EventFlag : quint32 {
        Created = 0x1,
        Deleted = 0x2,
        Modified = 0x4,
        AttributesChanged = 0x8,
        ClosedAfterWriting = 0x10,
        MovedFrom = 0x20,
        MovedTo = 0x40,
        SelfDeleted = 0x80,
        SelfMoved = 0x100,
        Unmounted = 0x200,
        // The watch is gone (removed, or its folder deleted); later events
        // never carry its id again.
        WatchRemoved = 0x400,
        // The kernel's queue was full: events were dropped.
        Overflow = 0x800,
        IsFolder = 0x1000,
    };

    struct Event
    {
        int watch = -1;
        quint32 flags = 0;
        // Pairs the two halves of a move.
        quint32 cookie = 0;
        // One name component; empty for events of the watched folder itself.
        QString name;
    };

    // The events of a block that read() filled; a truncated event at the
    // end is left out.
    static QVector<Event> decode(const char *data, int size);

    // The names of the folders directly inside a folder, symbolic links
    // excluded; false on failure.
    static bool listFolders(const QString &path, QStringList &names);

    static bool close(int handle);
};
