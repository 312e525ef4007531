#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>

// Feeds arbitrary bytes to the reading of a received message file: the
// version word and check bytes, the decryption with a fixed key and the
// event stream. The first byte chooses what the rest is: odd, a message file
// as it lies in the download folder; even, the plain event stream, which is
// encrypted with the key into a current message first, so the fuzzer
// reaches the event reader. Every event handed out must be a global type
// without the sender's local values that survives the database form;
// anything else aborts, so the fuzzer reports it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// The key of the fuzz target's Space.
QByteArray messageFuzzKey();
