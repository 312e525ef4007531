#include "transfer/TransferMetaTypes.h"

#include <QMetaType>

#include "transfer/ATransfer.h"
#include "transfer/CTransferPath.h"
#include "transfer/CTransferUrl.h"

void registerTransferMetaTypes()
{
    qRegisterMetaType<CTransferUrl>("CTransferUrl");
    qRegisterMetaType<CTransferPath>("CTransferPath");
    qRegisterMetaType<ATransfer>("ATransfer");
    qRegisterMetaType<ATransfer::HostServerStatus>("ATransfer::HostServerStatus");
}
