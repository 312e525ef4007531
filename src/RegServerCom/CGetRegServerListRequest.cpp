#include "RegServerCom/CGetRegServerListRequest.h"

#include "RegServerCom/CRegServerAccess.h"
#include "RegServerCom/CRegistrationData.h"
#include "kernel/CSettings.h"
#include "threading/logging/CLogStream.h"

CGetRegServerListRequest::CGetRegServerListRequest()
    : CHttpRequest(CRegistrationData::MaxListTextSize)
{
}

bool CGetRegServerListRequest::downloadList(QByteArray &data, bool *overVerifiedHttps)
{
    const CTransferUrl url(settings()->getRegServerListUrl());
    // Its entries point the client at servers: anyone on the way of a
    // plain-http list could re-point it.
    if (url.isValid() && !CRegServerAccess::isSecureTransport(url)) {
        ZQ_CRITICAL << "Refused the registration-server list from" << url.toString(QUrl::RemoveUserInfo)
                    << "over an unprotected connection: it is fetched over https";
        return false;
    }
    if (!download(url, data))
        return false;
    if (overVerifiedHttps)
        *overVerifiedHttps = url.getScheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return true;
}
