#pragma once

#include <cstddef>
#include <cstdint>

// The fuzz targets of the transfer layer. Each must end on any input without
// crashing; the libFuzzer build compiles one of them as LLVMFuzzerTestOneInput.

// A host-server reply: the first byte picks the content type, the second the
// HTTP status, the rest is the body.
int fuzzHostServerReply(const uint8_t *data, size_t size);
// The answer text of a proxy auto-config script, as UTF-8.
int fuzzProxyAnswer(const uint8_t *data, size_t size);
