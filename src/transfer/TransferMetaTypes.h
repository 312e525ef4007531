#pragma once

// Registers the value types of the transfer layer that travel in queued
// signals; called before the first connection that carries them.
void registerTransferMetaTypes();
