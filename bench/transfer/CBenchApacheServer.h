#pragma once

#include "CApacheDavServer.h"

// The test server as Debian runs it: Apache with its worker processes, not
// the single process of "apache2 -X" (NO_DETACH: it stays our child, in a
// process group of its own, which its shutdown signals as a whole). A client keeps
// one connection per task thread open between requests (keep-alive), and a
// single process serves one connection at a time: the transfer task would
// wait for the log poller's idle connection to time out.
class CBenchApacheServer : public CApacheDavServer
{
protected:
    QStringList prepare() override;
};
