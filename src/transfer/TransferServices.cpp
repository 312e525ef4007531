/*
 * Hands each interface a pointer to its implementation; the two local objects are static so that
 * their pointers stay valid after the call.
 */
#include "transfer/TransferServices.h"

#include "core/IPublishServer.h"
#include "transfer/CHostPublishServer.h"
#include "transfer/CHostSpaceServerDeletion.h"
#include "transfer/CSpaceTransferTaskFactory.h"

void installTransferServices()
{
    static CHostSpaceServerDeletion deletion;
    static CSpaceTransferTaskFactory taskFactory;
    IPublishServer::install(CHostPublishServer::instance());
    ISpaceServerDeletion::install(&deletion);
    ISpaceTransferTasks::install(&taskFactory);
}
