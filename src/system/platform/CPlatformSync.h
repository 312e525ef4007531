#pragma once

#include <QString>

// Durability on Linux: what was written reaches the disk before the caller
// relies on it (a rename that must survive a power loss, data copied before
// the old copy is removed).
//
// Every failed call returns false and leaves errno in CPlatformError::last();
// nothing is logged here.
class CPlatformSync
{
public:
    // fsync of one file or folder; for a folder this makes the entries it
    // holds durable (a file created or renamed into it).
    static bool syncPath(const QString &path);

    // Writes everything still cached for the file system that holds the path
    // (syncfs): one call after many files were written there.
    static bool syncFileSystem(const QString &path);
};
