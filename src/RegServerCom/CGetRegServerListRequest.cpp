#include "RegServerCom/CGetRegServerListRequest.h"

#include "RegServerCom/CRegistrationData.h"
#include "kernel/CSettings.h"

CGetRegServerListRequest::CGetRegServerListRequest()
    : CHttpRequest(CRegistrationData::MaxListTextSize)
{
}

bool CGetRegServerListRequest::downloadList(QByteArray &data)
{
    return download(CTransferUrl(settings()->getRegServerListUrl()), data);
}
