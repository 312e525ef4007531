#pragma once

#include "CDavTestServer.h"

// rclone's WebDAV server over a local folder ("rclone serve webdav").
class CRcloneDavServer : public CDavTestServer
{
public:
    CRcloneDavServer();

protected:
    QStringList prepare() override;
};
