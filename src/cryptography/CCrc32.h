#pragma once

#include <cstddef>
#include <QtGlobal>

// CRC-32 of ISO 3309 / IEEE 802.3 (reflected, polynomial 0x04C11DB7), with
// zlib's conventions: start with 0, feed the data in pieces, the result is
// the finished value. Uses carry-less multiplication where the processor has
// it; the check of the AES message format depends on this speed.
quint32 crc32Update(quint32 crc, const unsigned char *data, size_t length);
