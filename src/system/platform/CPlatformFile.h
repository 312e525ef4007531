#pragma once

#include <QString>

#include "system/platform/CPlatformFileSystem.h"

// Opening user files for reading. Whatever a path names at the moment of the
// open (a FIFO, a socket, a device, a link swapped in for the file between a
// listing and the read), the open never waits and only a regular file is
// kept: everything read afterwards goes through the one descriptor, so a later
// swap of the path changes nothing. Failures leave errno in
// CPlatformError::last().
class CPlatformFile
{
public:
    static constexpr int InvalidHandle = -1;

    // O_RDONLY | O_NONBLOCK | O_NOFOLLOW (close-on-exec, no controlling
    // terminal), then one status read of that descriptor. Anything but a
    // regular file is closed again: ELOOP for a link, ENXIO for a socket,
    // EISDIR for a folder, EINVAL for a FIFO or a device. The status read
    // (of the file opened) goes to status when given.
    static int openRegularFile(const QString &path, CPlatformFileSystem::EntryTimes *status = nullptr);
    // The same for a path below a folder (a Space root): the folder is opened
    // as it is named, then the path below it with openat2, which follows no
    // link at any step (or, where the kernel lacks it, each folder of the
    // path with openat and O_NOFOLLOW), whatever was swapped in at any step
    // (ELOOP for a link, ENOTDIR for a file in a folder's place). A path not
    // below the folder fails with EXDEV.
    static int openRegularFileBelow(const QString &root, const QString &path,
                                    CPlatformFileSystem::EntryTimes *status = nullptr);
    // The same below a root that the caller opened (openFolder) and keeps
    // for several opens below it; the root's descriptor stays open.
    static int openRegularFileBelow(int rootHandle, const QString &root, const QString &path,
                                    CPlatformFileSystem::EntryTimes *status = nullptr);
    // A folder as it is named (links followed), for the opens below it;
    // InvalidHandle with errno on failure. Closed with close().
    static int openFolder(const QString &path);
    // Where a folder path below a root leads once its links are resolved:
    // Below (a folder at or below the root), Outside (a link, absolute or
    // not, or ".." takes the resolution out of the root), Missing (a step
    // does not exist or is no folder), or Unsure where the kernel cannot
    // resolve a path beneath a folder in one call: the caller then resolves
    // the real path itself.
    enum class Placement
    {
        Below,
        Outside,
        Missing,
        Unsure
    };
    static Placement folderPlacementBelow(const QString &root, const QString &path);
    // The same below a root that the caller opened (openFolder).
    static Placement folderPlacementBelow(int rootHandle, const QString &root, const QString &path);
    // Tests only: openRegularFileBelow walks the folders one by one, as it
    // does where the kernel lacks the call that resolves the path in one,
    // and folderPlacementBelow is Unsure.
    static void setTestWalkBelow(bool walk);
    // Reads up to size bytes at offset of an open file (the descriptor's own
    // position stays); the count read, 0 at the end, -1 on failure.
    static qint64 readAt(int handle, char *data, qint64 size, qint64 offset);
    // Closes a descriptor these gave and nobody else took over.
    static void close(int handle);
    // Whether a failure of openRegularFile means "not a regular file".
    // ENOTDIR counts: something else than a folder stood in the path.
    static bool isNotRegularFile(int error);
};
