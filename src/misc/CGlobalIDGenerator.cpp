/*
 * Builds an ID by packing five 32-bit big-endian numbers into 20 bytes and encoding them as text.
 * createGlobalID holds the mutex throughout because the counter and the block of random bytes are
 * shared between callers; nextRandomLocked relies on that lock and does not take it.
 */
#include "misc/CGlobalIDGenerator.h"

#include <QDateTime>
#include <QtEndian>

#include <algorithm>

#include "cryptography/CSecureRandom.h"
#include "kernel/ICurrentLogin.h"
#include "threading/logging/CLogStream.h"

namespace {

// A character's position is its 5-bit value: X stands for 18, Y for 21, Z for 24 and V for 31.
const char Alphabet[] = "0123456789ABCDEFGHXJKYMNZPQRSTUV";

void appendBigEndian32(QByteArray &bytes, quint32 value)
{
    uchar buffer[4];
    qToBigEndian(value, buffer);
    bytes.append(reinterpret_cast<const char *>(buffer), 4);
}

} // namespace

QByteArray CGlobalIDGenerator::createGlobalID()
{
    QMutexLocker locker(&m_Mutex);
    const quint32 random = nextRandomLocked();
    const ICurrentLogin *login = ICurrentLogin::current();
    const quint32 deviceId = login ? login->getDeviceID() : 0;
    // The clock gives milliseconds, so the last three decimal digits are zero; IDs made within one
    // millisecond differ by their counter.
    const quint64 time = quint64(QDateTime::currentMSecsSinceEpoch()) * 1000;
    // Zero means not seeded yet. The count starts at a random value, and is drawn anew after
    // wrapping round to 0.
    if (m_Counter == 0)
        m_Counter = secureRandomUInt32();
    const quint32 counter = m_Counter++;

    QByteArray bits;
    appendBigEndian32(bits, random);
    appendBigEndian32(bits, deviceId);
    appendBigEndian32(bits, quint32(time >> 32));
    appendBigEndian32(bits, quint32(time));
    appendBigEndian32(bits, counter);

    const QString global_id = encode(bits);
    ZQ_ASSERT(global_id.size() == 32);
    if (global_id.size() != 32)
        return QByteArray();
    return global_id.toLatin1();
}

quint32 CGlobalIDGenerator::nextRandomLocked()
{
    // The index starts at 256, so the first call fills the block, which then serves 64 IDs. If
    // filling fails the index stays put and the next call tries again.
    if (m_RandomTaken + 4 > int(sizeof(m_Random))) {
        if (!secureRandomBytes(m_Random, int(sizeof(m_Random))))
            return secureRandomUInt32();
        m_RandomTaken = 0;
    }
    const quint32 value = qFromBigEndian<quint32>(m_Random + m_RandomTaken);
    // Bytes handed out are not kept.
    std::fill_n(m_Random + m_RandomTaken, 4, 0);
    m_RandomTaken += 4;
    return value;
}

QString CGlobalIDGenerator::encode(const QByteArray &bits)
{
    ZQ_ASSERT((bits.length() % 5) == 0);
    QString text;
    text.reserve((bits.length() + 4) / 5 * 8);
    for (int group = 0; group < bits.length(); group += 5) {
        quint64 value = 0;
        for (int i = 0; i < 5; ++i) {
            const int index = group + i;
            value = (value << 8) | (index < bits.length() ? quint8(bits.at(index)) : 0);
        }
        // Shifts 35 down to 0 cut the 40 bits into eight characters, highest first: a group worth
        // 1 gives "00000001".
        for (int shift = 35; shift >= 0; shift -= 5)
            text += QLatin1Char(Alphabet[(value >> shift) & 0x1F]);
    }
    return text;
}
