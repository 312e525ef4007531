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
    QMutex m_Mutex;
    quint32 m_Counter = 0;
};
