/*
 * Publishes or withdraws one blob by running a CHostTransfer that lives only for that call, so no
 * transfer state carries over from one request to the next. The return value tells success, and
 * the result argument carries the details.
 */
#include "transfer/CHostPublishServer.h"

#include "transfer/CHostTransfer.h"

CHostPublishServer *CHostPublishServer::instance()
{
    // Built on the first call and kept until the program ends; callers share it and must not
    // delete it.
    static CHostPublishServer server;
    return &server;
}

bool CHostPublishServer::publishBlob(int transferFlags, const CPath &file, const CTransferUrl &spaceURL,
                                     const QString &folder, const QString &name, const QByteArray &fingerprint,
                                     int serverFlags, ATransfer &result)
{
    CHostTransfer transfer(transferFlags);
    const bool ok = transfer.publishBlob(file, spaceURL, folder, name, fingerprint,
                                         CSpace::SpaceServerFlags(serverFlags));
    // Taken whether or not the publish succeeded, and before the local transfer is destroyed.
    result = transfer.getResult();
    return ok;
}

bool CHostPublishServer::unpublishBlob(int transferFlags, const CTransferUrl &spaceURL, const QString &folder,
                                       const QString &name, int serverFlags, ATransfer &result)
{
    CHostTransfer transfer(transferFlags);
    const bool ok = transfer.unpublishBlob(spaceURL, folder, name, CSpace::SpaceServerFlags(serverFlags));
    result = transfer.getResult();
    return ok;
}
