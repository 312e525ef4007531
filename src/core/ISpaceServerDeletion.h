#pragma once

#include "transfer/CTransferUrl.h"

// Deletes a Space on its storage server, synchronously on the calling task
// thread. Tests install a double; without one the phase task uses the host
// transfer.
class ISpaceServerDeletion
{
public:
    virtual ~ISpaceServerDeletion() = default;

    virtual bool deleteSpace(const CTransferUrl &spaceURL) = 0;

    static ISpaceServerDeletion *current();
    static void install(ISpaceServerDeletion *deletion);
};
