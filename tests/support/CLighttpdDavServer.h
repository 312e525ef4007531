/*
 * Fits lighttpd into CDavTestServer by supplying its arguments, configuration and the log to read.
 */
#pragma once

#include "CDavTestServer.h"

// lighttpd with mod_webdav ("lighttpd -D").
class CLighttpdDavServer : public CDavTestServer
{
public:
    CLighttpdDavServer();

protected:
    QStringList prepare() override;
    QStringList logFiles() const override { return { QStringLiteral("error.log") }; }
};
