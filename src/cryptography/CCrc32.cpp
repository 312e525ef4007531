/*
 * Computes a running CRC-32 in two stages. On x86 processors with carry-less multiplication,
 * crc32Update hands the whole 16-byte blocks of inputs of 64 bytes or more to foldCrc; zlib's
 * crc32 takes the remaining bytes, or the entire input elsewhere. Both stages continue from the
 * same crc value, so a caller gets the same result whichever path ran.
 */
#include "cryptography/CCrc32.h"

#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KL_CRC32_CLMUL 1
#endif

namespace {

#ifdef KL_CRC32_CLMUL

// Enables the instructions per function, so the rest of the program builds for the base processor;
// such a function may run only after hasClmul has returned true.
#define KL_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

KL_CLMUL_TARGET inline __m128i load(const unsigned char *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// x times the two constants of k (one per half), added to next.
KL_CLMUL_TARGET inline __m128i fold(__m128i x, __m128i next, __m128i k)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// Folds 16-byte blocks with carry-less multiplication and reduces with
// Barrett's method (the constants are powers of x modulo the reflected
// polynomial). length is a multiple of 16 and at least 64; crc is the raw
// register (not inverted).
KL_CLMUL_TARGET quint32 foldCrc(quint32 crc, const unsigned char *data, size_t length)
{
    const __m128i foldBy4 = _mm_set_epi64x(0x1c6e41596LL, 0x154442bd4LL);
    const __m128i foldBy1 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
    const __m128i fold64 = _mm_set_epi64x(0, 0x163cd6124LL);
    const __m128i barrett = _mm_set_epi64x(0x1f7011641LL, 0x1db710641LL);
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    // The register goes into the first four data bytes, which carries an earlier piece's CRC into
    // this one.
    __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(data + 16);
    __m128i x3 = load(data + 32);
    __m128i x4 = load(data + 48);
    data += 64;
    length -= 64;
    while (length >= 64) {
        x1 = fold(x1, load(data), foldBy4);
        x2 = fold(x2, load(data + 16), foldBy4);
        x3 = fold(x3, load(data + 32), foldBy4);
        x4 = fold(x4, load(data + 48), foldBy4);
        data += 64;
        length -= 64;
    }
    x1 = fold(x1, x2, foldBy1);
    x1 = fold(x1, x3, foldBy1);
    x1 = fold(x1, x4, foldBy1);
    while (length >= 16) {
        x1 = fold(x1, load(data), foldBy1);
        data += 16;
        length -= 16;
    }
    // 128 -> 64 bits, then 64 -> 32 bits.
    __m128i t = _mm_clmulepi64_si128(foldBy1, x1, 0x01);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
    t = _mm_and_si128(x1, mask32);
    x1 = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(x1, _mm_clmulepi64_si128(t, fold64, 0x00));
    t = _mm_and_si128(x1, mask32);
    t = _mm_clmulepi64_si128(t, barrett, 0x10);
    t = _mm_and_si128(t, mask32);
    t = _mm_clmulepi64_si128(t, barrett, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return static_cast<quint32>(_mm_extract_epi32(x1, 1));
}

bool hasClmul()
{
    static const bool available = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return available;
}

#endif

} // namespace

quint32 crc32Update(quint32 crc, const unsigned char *data, size_t length)
{
#ifdef KL_CRC32_CLMUL
    if (length >= 64 && hasClmul()) {
        // 100 bytes give blocks = 96 for folding and leave 4 for zlib. foldCrc works on the raw
        // register while zlib's convention is the inverted one, hence the complement on the way in
        // and out.
        const size_t blocks = length & ~size_t(15);
        crc = ~foldCrc(~crc, data, blocks);
        data += blocks;
        length -= blocks;
    }
#endif
    while (length > 0) {
        // zlib takes a 32-bit length, so larger inputs go in pieces of at most 1 GiB.
        const uInt piece = static_cast<uInt>(qMin<size_t>(length, 1u << 30));
        crc = static_cast<quint32>(crc32(crc, data, piece));
        data += piece;
        length -= piece;
    }
    return crc;
}
