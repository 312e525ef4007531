#pragma once

#include <QByteArray>
#include <QtEndian>

#include "transfer/CLogMessage.h"

// A stretch of a host-server log page as a member who may append to it could
// craft it: back-to-back record headers with a wrong checksum, each with a
// length that points at the last of a field of end markers behind them, so
// that every false start passes the cheap checks and would be read to that
// field. `bytes` is the size of the stretch; the sound record follows it.
inline QByteArray craftedFalseStarts(int bytes)
{
    const int field = 64 * 4;
    const int starts = qMax(1, (bytes - field) / CLogMessage::HeaderSize);
    const int fieldStart = starts * CLogMessage::HeaderSize;
    const int lastMarker = fieldStart + field - 4;
    QByteArray stretch;
    stretch.reserve(fieldStart + field);
    for (int i = 0; i < starts; ++i) {
        const int start = i * CLogMessage::HeaderSize;
        const qint32 length = lastMarker - (start + CLogMessage::HeaderSize);
        stretch += CLogMessage::startMarker();
        stretch += QByteArray("\x00\x00", 2);
        char field32[4];
        qToLittleEndian(length, field32);
        stretch += QByteArray(field32, 4);
        stretch += QByteArray("F000000000000000000000000000000F");
    }
    for (int i = 0; i < field / 4; ++i)
        stretch += CLogMessage::endMarker();
    return stretch;
}
