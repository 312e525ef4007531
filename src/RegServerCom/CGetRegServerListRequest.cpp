#include "RegServerCom/CGetRegServerListRequest.h"

#include "RegServerCom/CRegServerAccess.h"
#include "RegServerCom/CRegistrationData.h"
#include "kernel/CSettings.h"
#include "threading/logging/CLogStream.h"

CGetRegServerListRequest::CGetRegServerListRequest()
    : CHttpRequest(CRegistrationData::MaxListTextSize)
{
    // A redirect is a hop like the first: plain http to another host could
    // hand out a list of anyone's making.
    setUrlCheck([](const QUrl &url) {
        if (CRegServerAccess::isSecureTransport(CTransferUrl(url)))
            return QString();
        const QString target = url.toString(QUrl::RemoveUserInfo);
        ZQ_CRITICAL << "Refused the registration-server list from" << target
                    << "over an unprotected connection: it is fetched over https";
        return tr("the registration-server list is fetched over https, not from %1").arg(target);
    });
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
