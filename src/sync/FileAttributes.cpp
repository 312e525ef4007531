/*
 * Maps attribute words bit by bit between the CFSInfo flags and the stored form, dropping bits
 * without a counterpart, and compares stored words by what a disk can hold.
 */
#include "sync/FileAttributes.h"

#include "fs/CFSInfo.h"

namespace {
constexpr quint32 StoredReadOnly = 0x1;
constexpr quint32 StoredHidden = 0x2;
constexpr quint32 StoredSystem = 0x4;
} // namespace

quint32 storedAttributesFromDisk(int diskAttributes)
{
    quint32 stored = 0;
    if (diskAttributes & CFSInfo::ReadOnly)
        stored |= StoredReadOnly;
    if (diskAttributes & CFSInfo::Hidden)
        stored |= StoredHidden;
    if (diskAttributes & CFSInfo::System)
        stored |= StoredSystem;
    return stored;
}

int diskAttributesFromStored(quint32 storedAttributes)
{
    // A stored 0x21 yields ReadOnly alone: 0x20 has no flag here, so a round trip loses it.
    int disk = 0;
    if (storedAttributes & StoredReadOnly)
        disk |= CFSInfo::ReadOnly;
    if (storedAttributes & StoredHidden)
        disk |= CFSInfo::Hidden;
    if (storedAttributes & StoredSystem)
        disk |= CFSInfo::System;
    return disk;
}

bool sameDiskAttributes(quint32 storedA, quint32 storedB)
{
    // 0x21 and 0x1 count as the same, 0x1 and 0x3 do not.
    return (storedA & DiskAttributeMask) == (storedB & DiskAttributeMask);
}
