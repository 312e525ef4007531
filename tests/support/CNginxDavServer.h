#pragma once

#include "CDavTestServer.h"

// nginx with its dav module and the dav_ext module for PROPFIND
// ("daemon off;").
class CNginxDavServer : public CDavTestServer
{
public:
    CNginxDavServer();

protected:
    QStringList prepare() override;
    QStringList logFiles() const override { return { QStringLiteral("error.log") }; }
};
