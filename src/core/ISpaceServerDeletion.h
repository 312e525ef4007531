#pragma once

#include "transfer/CTransferUrl.h"

// Deletes a Space on its storage server, synchronously on the calling task
// thread. The transfer layer installs the program's implementation at
// start-up, tests a double; without one the deletion fails and the phase
// task tries again later.
class ISpaceServerDeletion
{
public:
    virtual ~ISpaceServerDeletion() = default;

    virtual bool deleteSpace(const CTransferUrl &spaceURL) = 0;

    static ISpaceServerDeletion *current();
    static void install(ISpaceServerDeletion *deletion);
};
