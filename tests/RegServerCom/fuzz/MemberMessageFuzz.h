#pragma once

#include <cstddef>
#include <cstdint>

// Feeds arbitrary bytes, read as Latin-1 like a decrypted message, to the
// reading of received member messages up to the dispatch (armour, hex, body,
// wrapper, outside-XML guard, parse, kind), with every handler and the
// message box replaced by recorders. It must end on any input without a
// crash, and a message it keeps must be one whose armour does not match.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
