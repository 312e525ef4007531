#pragma once

#include <QByteArray>

#include "core/CFilterItem.h"
#include "sync/CFileRecord.h"
#include "system/platform/CPlatformFileSystem.h"

// A file's content made ready for its version package ahead of the import:
// digested, checksummed and deflated (raw, as a package entry holds it) with
// the parameters below, together with the stamp of the file it was read
// from and, mostly, the file's record. The archiver uses them only while the
// file (the one it has locked, or the one the path names) still carries
// that stamp.
class CPreparedContent
{
public:
    // Whether it was deflated with the rule's parameters, from size bytes.
    bool suits(const CFilterItem &filter, qint64 size) const
    {
        return level == filter.level && windowBits == filter.windowBits && memLevel == filter.memLevel
            && strategy == filter.strategy && stamp.size == size;
    }

    CPlatformFileSystem::ContentStamp stamp;
    int level = -1;
    int windowBits = -15;
    int memLevel = 8;
    int strategy = 0;
    quint32 crc = 0;
    QByteArray md5;
    QByteArray deflated;
    // The file's record as a disk read gives it (no volume set), read while
    // its path named the file of the stamp; empty where it was not.
    CFileRecord record;
    bool hasRecord = false;
};
