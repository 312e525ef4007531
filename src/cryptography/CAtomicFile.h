#pragma once

#include <QFileDevice>
#include <QString>

#include "misc/CPath.h"

// Replaces a file as a whole: the data goes to a temporary file
// "<name>.XXXXXX" beside it, which is flushed to disk and renamed over the
// target only when every byte was written. On any failure the old file stays
// as it was. The new file gets exactly the given permissions whatever the
// umask (owner-only when none are given), and a target that is a symbolic
// link is refused: links are never followed.
class CAtomicFile
{
public:
    static bool write(const CPath &path, const QByteArray &data, QFileDevice::Permissions permissions,
                      QString *errorText = nullptr);
    static bool write(const CPath &path, const char *data, qint64 length, QFileDevice::Permissions permissions,
                      QString *errorText = nullptr);

    // Reads a whole regular file without following a link at path.
    static bool read(const CPath &path, QByteArray &contents, QString *errorText = nullptr);

    // Removes the leftovers of writes of path that a crash interrupted
    // between writing and renaming: our own temporary files of its name,
    // older than this process. Called once at start by each owner of an
    // atomically written file. Returns how many were removed (and logs them).
    static int removeStaleTemporaries(const CPath &path);
};
