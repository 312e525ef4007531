#pragma once

#include "db/IStartUpProgress.h"

// The start-up's own steps around the database start: progress texts, the
// conversions of stored rows after an upgrade, and the replacement of a
// database too old to upgrade by the last backup.
class IDBStartHooks : public IStartUpProgress
{
public:
    // After a successful update of a database below the current version and
    // before the new version is recorded (the mixed-case path check included).
    virtual bool convertData(int fromVersion) = 0;
    // Why the last convertData failed, translated; empty gives a general text.
    virtual QString conversionFailure() const { return QString(); }
    // Before a version 0 or 1 database is replaced; false only when the
    // Spaces could not be read (a folder that keeps its decoration is
    // logged).
    virtual bool removeSpaceDecorations() = 0;
    // Imports the last backup into the new, empty database.
    virtual bool importLastBackup() = 0;
};
