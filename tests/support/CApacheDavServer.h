#pragma once

#include "CDavTestServer.h"

// Apache with mod_dav and mod_dav_fs ("apache2 -X", one process), over
// http or, with tls, https with a self-signed certificate for 127.0.0.1.
// The share's folder "/dav/readonly/" can be read but not changed (403).
class CApacheDavServer : public CDavTestServer
{
public:
    explicit CApacheDavServer(bool tls = false);

    // "<method> <path> <status> range=<Range> overwrite=<Overwrite>" per
    // request ("-" for a header not sent).
    QStringList requestLog() const override;

protected:
    QStringList prepare() override;
    QStringList logFiles() const override { return { QStringLiteral("error.log") }; }
};
