/*
 * Registers types with Qt's meta-type system under the names that queued connections look up,
 * after the core's own types.
 */
#include "transfer/TransferMetaTypes.h"

#include <QMetaType>

#include "core/TransferValueMetaTypes.h"
#include "transfer/CHTTPImpl.h"
#include "transfer/CMultipartFormData.h"

void registerTransferMetaTypes()
{
    registerTransferValueMetaTypes();
    qRegisterMetaType<CHTTPImpl::CDownloadRange>("CHTTPImpl::CDownloadRange");
    qRegisterMetaType<CMultipartFormData>("CMultipartFormData");
    qRegisterMetaType<CPropfindQuery>("CPropfindQuery");
}
