#pragma once

#include "core/IPublishServer.h"

// Publishing through a host transfer of its own per request, on the
// calling thread. installTransferServices installs the one instance at
// start-up.
class CHostPublishServer : public IPublishServer
{
public:
    static CHostPublishServer *instance();

    bool publishBlob(int transferFlags, const CPath &file, const CTransferUrl &spaceURL, const QString &folder,
                     const QString &name, const QByteArray &fingerprint, int serverFlags,
                     ATransfer &result) override;
    bool unpublishBlob(int transferFlags, const CTransferUrl &spaceURL, const QString &folder, const QString &name,
                       int serverFlags, ATransfer &result) override;
};
