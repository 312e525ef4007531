/*
 * Builds and checks the version word; both directions use the same masks, so
 * versionOf(versionWord(v)) gives v back for 0 to 255.
 */
#include "transfer/MessageFormat.h"

#include <QtEndian>

namespace MessageFormat {

namespace {

const quint32 Marker = 0x4D4B0000u;

} // namespace

quint32 versionWord(int version)
{
    const quint32 low = quint32(version) & 0xFFu;
    // Version 1 gives 0x4D4BFE01, stored as the bytes 01 FE 4B 4D.
    return Marker | ((~low & 0xFFu) << 8) | low;
}

int versionOf(quint32 word)
{
    if ((word & 0xFFFF0000u) != Marker)
        return -1;
    const quint32 low = word & 0xFFu;
    if (((word >> 8) & 0xFFu) != (~low & 0xFFu))
        return -1;
    return int(low);
}

QByteArray currentVersionBytes()
{
    QByteArray bytes(VersionWordSize, '\0');
    qToLittleEndian<quint32>(versionWord(CurrentVersion), bytes.data());
    return bytes;
}

int versionOfMessage(const QByteArray &message)
{
    if (message.size() < VersionWordSize)
        return -1;
    return versionOf(qFromLittleEndian<quint32>(message.constData()));
}

QByteArray checkBytes(quint32 word)
{
    const quint32 complement = ~word;
    QByteArray bytes(CheckSize, '\0');
    // For the word 0x4D4BFD02 the complement is 0xB2B402FD, rotated 0x02FDB2B4, stored as B4 B2 FD
    // 02.
    qToLittleEndian<quint32>((complement << 16) | (complement >> 16), bytes.data());
    return bytes;
}

} // namespace MessageFormat
