#pragma once

#include "misc/CPath.h"
#include "misc/CZipper.h"

// Keeps the log folder small and collects crash dumps for support.
//
// - backupLog: a log file that grew too large is zipped next to itself under
//   its base name plus ".zip" and deleted (the log's rotation).
// - saveAndBackupLogs: when logging restarts with new parameters, the old log
//   folder and an old-style "logsBackup" folder move into the new log folder,
//   crash dumps become a "<time>_crashreport.zip", loose "*.log" and "*.txt"
//   files become a "<time>_logs.zip" once they reach MaxLooseLogSize, and the
//   oldest zip files beyond MaxBackupSize are deleted.
//
// Failures are logged at critical level and answered with false; nothing is
// deleted that has not been zipped or copied first.
class CLogBackup
{
public:
    static constexpr qint64 MaxLooseLogSize = 31457280;
    static constexpr qint64 MaxBackupSize = 30408704;

    CLogBackup();
    virtual ~CLogBackup();

    // False when the file is missing, the zip exists already or cannot be
    // written; the log file then stays where it is.
    static bool backupLog(const CPath &folder, const CPath &file);

    bool saveAndBackupLogs(const CPath &oldFolder, const CPath &newFolder, bool *crashDumpsFound);
    // *crashDumpsFound tells whether dumps were found, even when zipping them failed.
    bool collectCrashDumps(const CPath &folder, bool *crashDumpsFound);
    bool removeOldBackups(const CPath &folder);

private:
    // Copies the tree of from into to and removes from when every file got
    // there. A file whose name is taken in to is copied under a free name.
    bool moveTree(const CPath &from, const CPath &to);
    // Zips paths into a new target, then deletes them; nothing is deleted
    // unless the zip succeeded.
    bool zipAndRemove(const CPathList &paths, const CPath &target, const char *zipFailure, const char *removeFailure);
    static QString timedName(const QString &suffix);

    CZipper m_Zipper;
};
