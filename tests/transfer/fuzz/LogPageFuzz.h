#pragma once

#include <cstddef>
#include <cstdint>

// Feeds arbitrary bytes to the record scan of a host-server log page as one
// downloaded stretch. Every record it finds must lie inside the stretch,
// follow the previous one and be stored whole under its id in the scan's
// folder; anything else aborts, so the fuzzer reports it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
