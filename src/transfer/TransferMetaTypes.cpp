#include "transfer/TransferMetaTypes.h"

#include <QMetaType>

#include "transfer/ATransfer.h"
#include "transfer/CHTTPImpl.h"
#include "transfer/CMultipartFormData.h"
#include "transfer/CTransferPath.h"
#include "transfer/CTransferUrl.h"

void registerTransferMetaTypes()
{
    qRegisterMetaType<CTransferUrl>("CTransferUrl");
    qRegisterMetaType<CTransferPath>("CTransferPath");
    qRegisterMetaType<ATransfer>("ATransfer");
    qRegisterMetaType<ATransfer::HostServerStatus>("ATransfer::HostServerStatus");
    qRegisterMetaType<CHTTPImpl::CStatus>("CHTTPImpl::CStatus");
    qRegisterMetaType<CHTTPImpl::CDownloadRange>("CHTTPImpl::CDownloadRange");
    qRegisterMetaType<CMultipartFormData>("CMultipartFormData");
    qRegisterMetaType<CPropfindQuery>("CPropfindQuery");
}
