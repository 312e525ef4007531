#pragma once

#include "misc/CPath.h"

// Backs up log files. For now only the rotation of an oversized log file:
// the file is zipped next to itself under its base name plus ".zip" and then
// deleted.
class CLogBackup
{
public:
    // False when the zip exists already or cannot be written; the log file
    // then stays where it is.
    static bool backupLog(const CPath &logFolder, const CPath &logFile);
};
