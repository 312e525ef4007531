/*
 * Makes the transfer value types known to Qt by name; this must run before a queued signal first
 * carries one.
 */
#include "core/TransferValueMetaTypes.h"

#include <QMetaType>

#include "core/CHttpRequestStatus.h"
#include "transfer/ATransfer.h"
#include "transfer/CTransferPath.h"
#include "transfer/CTransferUrl.h"

void registerTransferValueMetaTypes()
{
    qRegisterMetaType<CTransferUrl>("CTransferUrl");
    qRegisterMetaType<CTransferPath>("CTransferPath");
    qRegisterMetaType<ATransfer>("ATransfer");
    qRegisterMetaType<ATransfer::HostServerStatus>("ATransfer::HostServerStatus");
    // The registered name differs from the C++ type's.
    qRegisterMetaType<CHttpRequestStatus>("CHTTPImpl::CStatus");
}
