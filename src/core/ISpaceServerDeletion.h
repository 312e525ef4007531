#pragma once

#include "transfer/CTransferUrl.h"

// Deletes a Space on its storage server, synchronously on the calling task
// thread. The transfer layer installs the program's implementation; without
// one no Space is deleted on a server (and the caller's step fails).
class ISpaceServerDeletion
{
public:
    virtual ~ISpaceServerDeletion() = default;

    virtual bool deleteSpace(const CTransferUrl &spaceURL) = 0;

    static ISpaceServerDeletion *current();
    static void install(ISpaceServerDeletion *deletion);
};
