#pragma once

#include <QtGlobal>

// Attribute words: the disk layer (CFSInfo) answers in its own bits, while
// rows, events and peers keep the Windows word (read-only 0x1, hidden 0x2,
// system 0x4, and further bits such as archive 0x20 as received).

// The three bits a disk can hold, in the stored (Windows) form.
constexpr quint32 DiskAttributeMask = 0x1 | 0x2 | 0x4;

// A CFSInfo attribute set in the stored form.
quint32 storedAttributesFromDisk(int diskAttributes);
// The CFSInfo attribute set that a stored word asks the disk to hold.
int diskAttributesFromStored(quint32 storedAttributes);
// Whether a disk entry and a row agree in what a disk can hold: bits that
// only peers keep never make an entry look changed.
bool sameDiskAttributes(quint32 storedA, quint32 storedB);
