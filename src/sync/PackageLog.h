#pragma once

#include <QByteArray>
#include <QDateTime>

#include "fs/CFile.h"
#include "misc/CPath.h"

// The package log of a Space's version cache: names the package being filled
// and, while an entry is written into it, holds a copy of the package as it
// was, so that a write cut short by a crash is undone at the next start.
//
// File layout, little-endian: magic 00 AB 08 92, headerSize (u16) at 4, the
// header length 56 (u16) at 6, containsBackup (u8) at 8, zero to 16,
// backupSize (u64) at 16, the 32-byte resource id at 24 (zeros for none),
// the backup from headerSize on.
class PackageLog
{
public:
    static constexpr int HeaderLength = 56;
    static constexpr int DefaultHeaderSize = 128;
    static constexpr qint64 MaxPackageSize = 2097152;
    static constexpr qint64 IdleMSecs = 600000;
    static constexpr int ResourceIDLength = 32;

    PackageLog() = default;
    virtual ~PackageLog();
    PackageLog(const PackageLog &) = delete;
    PackageLog &operator=(const PackageLog &) = delete;

    // Opens (creating when missing) the log in the Space's cache folder below
    // the archive path and reads its header. An empty file leaves the fields
    // as they are. A file that holds no whole header with the magic (cut,
    // zeroed or garbled), or a header whose sizes or id are impossible
    // (header size below 56, a backup beyond the file, an id not of the
    // global-id form), sets damaged and nothing of it is taken.
    bool openPackageLog(const CPath &archivePath, const QByteArray &spaceGlobalID);
    // Closes a damaged log and renames it beside itself (kept, never read
    // again); the fields are reset. False when the rename failed.
    bool setAside();
    bool writeHeader();
    void removePackageLog();
    void touch();
    bool isIdle() const;
    void close();

    QByteArray buildHeader() const;
    static CPath folderOf(const CPath &archivePath, const QByteArray &spaceGlobalID);

    CPath logPath;
    CFile logFile;
    QByteArray resourceID;
    bool containsBackup = false;
    int headerSize = 0;
    qint64 backupSize = 0;
    bool damaged = false;
    QDateTime lastUse;
};
