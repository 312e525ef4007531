/*
 * Translates read-only, hidden and system bit by bit between the two layouts, dropping other bits
 * both ways.
 */
#include "sync/WindowsAttributes.h"

#include "fs/CFSInfo.h"

namespace WindowsAttributes {

quint32 fromFSInfo(int fsInfoAttributes)
{
    quint32 windows = 0;
    // Hidden and ReadOnly have swapped values, so a plain copy would exchange them: CFSInfo 5
    // (hidden, system) becomes 0x6.
    if (fsInfoAttributes & CFSInfo::ReadOnly)
        windows |= ReadOnly;
    if (fsInfoAttributes & CFSInfo::Hidden)
        windows |= Hidden;
    if (fsInfoAttributes & CFSInfo::System)
        windows |= System;
    return windows;
}

int toFSInfo(quint32 windowsAttributes)
{
    int attributes = 0;
    if (windowsAttributes & ReadOnly)
        attributes |= CFSInfo::ReadOnly;
    if (windowsAttributes & Hidden)
        attributes |= CFSInfo::Hidden;
    if (windowsAttributes & System)
        attributes |= CFSInfo::System;
    return attributes;
}

} // namespace WindowsAttributes
