/*
 * Runs rclone as a WebDAV server configured by its command line alone, so prepare() writes no
 * files and has no failure case.
 */
#include "CRcloneDavServer.h"

CRcloneDavServer::CRcloneDavServer()
    : CDavTestServer(QStringLiteral("rclone"), QStringLiteral("rclone"), false)
{
}

QStringList CRcloneDavServer::prepare()
{
    // --config keeps rclone away from the configuration in the home folder. With --baseurl,
    // /dav/a.txt is a.txt directly in shareFolder().
    return { QStringLiteral("serve"),
             QStringLiteral("webdav"),
             QStringLiteral("--config"),
             filePath(QStringLiteral("rclone.conf")),
             QStringLiteral("--addr"),
             QStringLiteral("127.0.0.1:%1").arg(port()),
             QStringLiteral("--baseurl"),
             QStringLiteral("/dav"),
             QStringLiteral("--user"),
             user(),
             QStringLiteral("--pass"),
             password(),
             shareFolder() };
}
