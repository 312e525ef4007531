#pragma once

#include <QtGlobal>

// The process-wide secure random generator (OpenSSL's). The start-up seeds it
// once before anything draws from it; later seeds change nothing.

// Adds 1000 bytes derived from the seed (0: the current time in seconds) to
// the generator's pool, once per process.
void seedSecureRandom(quint32 seed);

// Four random bytes read most significant first; 0 (and a critical log line)
// when the generator fails.
quint32 secureRandomUInt32();

// Fills buffer with length random bytes; false when the generator fails.
bool secureRandomBytes(unsigned char *buffer, int length);

// Whether seedSecureRandom has run in this process.
bool isSecureRandomSeeded();
