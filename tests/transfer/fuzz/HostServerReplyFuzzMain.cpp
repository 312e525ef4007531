/*
 * Forwards each libFuzzer input unchanged to the host-server reply target.
 */
#include "TransferFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzzHostServerReply(data, size);
}
