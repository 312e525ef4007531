#include "transfer/TransferMetaTypes.h"

#include <QMetaType>

#include "transfer/CTransferPath.h"
#include "transfer/CTransferUrl.h"

void registerTransferMetaTypes()
{
    qRegisterMetaType<CTransferUrl>("CTransferUrl");
    qRegisterMetaType<CTransferPath>("CTransferPath");
}
