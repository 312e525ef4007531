#pragma once

#include <QByteArray>
#include <QString>

// Whole-file replacement on Linux, for files that hold secrets (the key
// store, encrypted documents, settings):
// - the data goes to a new file "<name>.XXXXXX" beside the target (six
//   letters or digits), created with exactly the given mode whatever the
//   umask, flushed to disk, then renamed over the target; the folder is
//   flushed after the rename;
// - a target that is a symbolic link (or not a regular file) is refused and
//   left as it is; links are never followed, neither when reading.
// A crash between writing and renaming leaves the temporary file behind:
// removeStaleTemporaries() removes such leftovers at the next start.
//
// Failures return false (or -1) and leave errno in CPlatformError::last()
// (ELOOP for a link); nothing is logged here.
class CPlatformAtomicFile
{
public:
    static bool write(const QString &path, const char *data, qint64 length, unsigned mode);

    // Reads a regular file; a link at path fails with ELOOP, a missing file
    // with ENOENT.
    static bool read(const QString &path, QByteArray &contents);

    // Creates an empty file of that mode when nothing is at path; a link at
    // path fails with ELOOP. True when a regular file is there afterwards.
    static bool ensureFile(const QString &path, unsigned mode);

    // Removes, beside path, the temporary files of an interrupted write of
    // it: regular files named "<name>.XXXXXX" (six letters or digits), owned
    // by this user and last changed before this process started. Returns how
    // many were removed.
    static int removeStaleTemporaries(const QString &path);

    // Whether name is the name of a temporary file of a write of target.
    static bool isTemporaryName(const QByteArray &name, const QByteArray &targetName);

    // When this process started, in milliseconds since 1970 (UTC).
    static qint64 processStartMsecs();
};
