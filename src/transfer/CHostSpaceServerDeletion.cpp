/*
 * Runs one blocking deletion on a transfer object that lives only for this call.
 */
#include "transfer/CHostSpaceServerDeletion.h"

#include "transfer/CHostTransfer.h"

bool CHostSpaceServerDeletion::deleteSpace(const CTransferUrl &spaceURL)
{
    CHostTransfer transfer;
    return transfer.deleteSpace(spaceURL);
}
