#pragma once

#include <QString>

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
    // terminal), then fstat on that descriptor. Anything but a regular file is
    // closed again: ELOOP for a link, ENXIO for a socket, EISDIR for a folder,
    // EINVAL for a FIFO or a device.
    static int openRegularFile(const QString &path);
    // Whether a failure of openRegularFile means "not a regular file".
    static bool isNotRegularFile(int error);
};
