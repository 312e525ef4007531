#pragma once

#include "cryptography/CSVarbin.h"

class CSError;

// Base64 of the key store (alphabet A-Z a-z 0-9 + /, padding "=").

// With lineLength above 0 (rounded up to a multiple of 4) a "\r\n" follows
// every lineLength characters except the last; with 0 only every 2080
// characters. Key blocks and store records use 76.
CSVarchar toBase64(const void *bytes, int length, int lineLength, CSError &error);

// Ignores white space; other characters outside the alphabet count as 0; "="
// at the end shortens the output. Empty on failure or empty input.
CSVarbin fromBase64(const char *text, int length, CSError &error);
