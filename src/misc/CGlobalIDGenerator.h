#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

#include "kernel/CSingleton.h"

// Makes the global IDs that every device names shared things by: 32
// characters encoding 20 bytes (a random number, the device ID of the current
// login, the time in microseconds and a per-process counter), 5 bits per
// character in the digits and the letters A to V, with I, L and O written as
// X, Y and Z.
class CGlobalIDGenerator : public CSingleton<CGlobalIDGenerator>
{
public:
    CGlobalIDGenerator() = default;

    QByteArray createGlobalID();

    // The 5-bit encoding, 8 characters per 5 bytes (a short last group is
    // read as if padded with zero bytes).
    static QString encode(const QByteArray &bits);

private:
    // The random part of the next ID, from random bytes drawn a block at a
    // time: the generator's call costs as much for four bytes as for a few
    // hundred, and an archiver names several things per file.
    quint32 nextRandomLocked();

    QMutex m_Mutex;
    quint32 m_Counter = 0;
    unsigned char m_Random[256] = {};
    int m_RandomTaken = int(sizeof(m_Random));
};
