/*
 * Sets up a folder from which lighttpd serves WebDAV behind Basic authentication. prepare() makes
 * the lock folder, password file and log first, then the configuration that names them, and last
 * hands over the paths the server writes to. A step that fails ends it with an empty argument
 * list.
 */
#include "CLighttpdDavServer.h"

#include <QDir>

CLighttpdDavServer::CLighttpdDavServer()
    : CDavTestServer(QStringLiteral("lighttpd"), QStringLiteral("lighttpd"), false)
{
}

QStringList CLighttpdDavServer::prepare()
{
    // The log is created empty here so that it exists when it is handed to the server's user
    // below.
    if (!QDir().mkpath(filePath(QStringLiteral("lock"))) || !writeFile(QStringLiteral("passwd"), shaPasswordLine())
        || !writeFile(QStringLiteral("error.log"), QByteArray()))
        return {};
    // The first arg() fills each %1, the second the port. The document root is the folder above
    // dav, so /dav/a.txt is read from share/dav/a.txt.
    QByteArray conf = QStringLiteral("server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_webdav\")\n"
                                     "server.document-root = \"%1/share\"\n"
                                     "server.bind = \"127.0.0.1\"\n"
                                     "server.port = %2\n"
                                     "server.errorlog = \"%1/error.log\"\n"
                                     "auth.backend = \"htpasswd\"\n"
                                     "auth.backend.htpasswd.userfile = \"%1/passwd\"\n"
                                     "auth.require = (\"/dav/\" => (\"method\" => \"basic\", \"realm\" => \"dav\", "
                                     "\"require\" => \"valid-user\"))\n"
                                     "$HTTP[\"url\"] =~ \"^/dav($|/)\" {\n"
                                     "  webdav.activate = \"enable\"\n"
                                     "  webdav.is-readonly = \"disable\"\n"
                                     "  webdav.sqlite-db-name = \"%1/lock/webdav.db\"\n"
                                     "}\n")
                           .arg(folder())
                           .arg(port())
                           .toUtf8();
    if (runsAsRoot())
        conf += "server.username = \"www-data\"\nserver.groupname = \"www-data\"\n";
    if (!writeFile(QStringLiteral("lighttpd.conf"), conf) || !handToServerUser(filePath(QStringLiteral("share")))
        || !handToServerUser(filePath(QStringLiteral("lock"))) || !handToServerUser(filePath(QStringLiteral("error.log"))))
        return {};
    // -D keeps lighttpd in the foreground, so the process started stays the server itself.
    return { QStringLiteral("-D"), QStringLiteral("-f"), filePath(QStringLiteral("lighttpd.conf")) };
}
