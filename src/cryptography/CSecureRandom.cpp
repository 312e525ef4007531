/*
 * Feeds OpenSSL's generator once per process and draws random bytes from it. The atomic flag
 * s_Seeded is the only state kept here; the numbers themselves come from RAND_bytes.
 */
#include "cryptography/CSecureRandom.h"

#include <QDateTime>
#include <atomic>
#include <cstdlib>
#include <openssl/rand.h>

#include "threading/logging/CLogStream.h"

namespace {

std::atomic<bool> s_Seeded { false };

} // namespace

void seedSecureRandom(quint32 seed)
{
    // exchange returns the previous value, so just one of several concurrent callers goes on to
    // seed.
    if (s_Seeded.exchange(true))
        return;
    if (seed == 0)
        seed = static_cast<quint32>(QDateTime::currentSecsSinceEpoch());

    // The C library's sequence only adds to OpenSSL's self-seeded pool; the
    // generator's strength never depends on it.
    std::srand(seed);
    unsigned char pool[1000];
    for (int i = 0; i < 500; ++i) {
        const int value = std::rand();
        // Each value gives its two low bytes: 0x1234 is stored as 0x34, 0x12.
        pool[2 * i] = static_cast<unsigned char>(value & 0xFF);
        pool[2 * i + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
    }
    RAND_seed(pool, sizeof(pool));
}

bool isSecureRandomSeeded()
{
    return s_Seeded.load();
}

bool secureRandomBytes(unsigned char *buffer, int length)
{
    if (length <= 0)
        return length == 0;
    // RAND_bytes reports failure as 0 or -1, hence the exact comparison with 1.
    return RAND_bytes(buffer, length) == 1;
}

quint32 secureRandomUInt32()
{
    unsigned char bytes[4];
    if (!secureRandomBytes(bytes, 4)) {
        ZQ_CRITICAL << "secure random generator failed";
        return 0;
    }
    return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | quint32(bytes[3]);
}
