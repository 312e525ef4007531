#pragma once

#include <QByteArray>

#include "RegServerCom/CHttpRequest.h"
#include "kernel/CKernel.h"

// The list of registration servers from the fixed list URL of the
// installation (the distributor record's reg-server-list-url), fetched when
// the registration server cannot give it.
class CGetRegServerListRequest : public CHttpRequest, public CKernel
{
    Q_OBJECT

public:
    CGetRegServerListRequest();

    // False, data unchanged, when the URL is empty or invalid, is no https
    // (plain http only to this machine) or the download fails.
    // overVerifiedHttps tells whether it came over https.
    bool downloadList(QByteArray &data, bool *overVerifiedHttps = nullptr);
};
