#pragma once

// Registers the transfer values that the core's queued signals carry (server
// and Space addresses, paths, transfer results, HTTP request statuses).
void registerTransferValueMetaTypes();
