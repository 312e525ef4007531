#pragma once

#include "core/ISpaceServerDeletion.h"

// Deletes a Space on its storage server through a host transfer of the
// calling task thread.
class CHostSpaceServerDeletion : public ISpaceServerDeletion
{
public:
    bool deleteSpace(const CTransferUrl &spaceURL) override;
};
