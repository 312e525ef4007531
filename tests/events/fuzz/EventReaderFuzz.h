#pragma once

#include <cstddef>
#include <cstdint>

// Feeds arbitrary bytes to the event reader as a stream of records. Every
// record it accepts must be written again and read back to the same bytes;
// anything else aborts, so the fuzzer reports it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
