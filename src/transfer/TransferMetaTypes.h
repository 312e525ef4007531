#pragma once

// Registers the value types of the transfer layer that travel in queued
// signals, with the core's transfer values; called at start-up before the
// first connection that carries them.
void registerTransferMetaTypes();
