#pragma once

#include <QByteArray>
#include <QString>

#include "misc/CPath.h"
#include "transfer/ATransfer.h"
#include "transfer/CTransferUrl.h"

// The server side of publishing: places a file in the published area of a
// Space's server under "<folder>/<name>" and withdraws it again, each call
// synchronous on the calling task thread. transferFlags are the flags of the
// host transfer that carries the request; serverFlags the Space's server
// flags. result receives the outcome of the request. The transfer layer
// installs the program's implementation; without one nothing is published.
class IPublishServer
{
public:
    virtual ~IPublishServer() = default;

    virtual bool publishBlob(int transferFlags, const CPath &file, const CTransferUrl &spaceURL, const QString &folder,
                             const QString &name, const QByteArray &fingerprint, int serverFlags,
                             ATransfer &result) = 0;
    virtual bool unpublishBlob(int transferFlags, const CTransferUrl &spaceURL, const QString &folder,
                               const QString &name, int serverFlags, ATransfer &result) = 0;

    static IPublishServer *current();
    static void install(IPublishServer *server);
};
