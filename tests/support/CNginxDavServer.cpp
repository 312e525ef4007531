/*
 * Sets up a folder from which nginx serves WebDAV behind Basic authentication. prepare() writes
 * the password file and a complete configuration whose pid, log and temporary paths lie in that
 * folder, then returns the command line that points nginx at it. If a step fails it returns an
 * empty list.
 */
#include "CNginxDavServer.h"

#include <QDir>

CNginxDavServer::CNginxDavServer()
    : CDavTestServer(QStringLiteral("nginx"), QStringLiteral("nginx"), false)
{
}

QStringList CNginxDavServer::prepare()
{
    // nginx makes body, proxy and the other folders below temp itself, but not temp, their parent.
    if (!QDir().mkpath(filePath(QStringLiteral("temp"))) || !writeFile(QStringLiteral("passwd"), shaPasswordLine()))
        return {};
    // The built-in dav module has no PROPFIND or OPTIONS, hence dav_ext, which must be loaded
    // before the http block uses it. A client_max_body_size of 0 lifts the default limit of 1 MB
    // on uploads.
    QByteArray conf = QStringLiteral("daemon off;\n"
                                     "pid %1/nginx.pid;\n"
                                     "error_log %1/error.log warn;\n"
                                     "load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;\n"
                                     "events { worker_connections 64; }\n"
                                     "http {\n"
                                     "  access_log off;\n"
                                     "  client_body_temp_path %1/temp/body;\n"
                                     "  proxy_temp_path %1/temp/proxy;\n"
                                     "  fastcgi_temp_path %1/temp/fastcgi;\n"
                                     "  uwsgi_temp_path %1/temp/uwsgi;\n"
                                     "  scgi_temp_path %1/temp/scgi;\n"
                                     "  server {\n"
                                     "    listen 127.0.0.1:%2;\n"
                                     "    root %1/share;\n"
                                     "    location /dav/ {\n"
                                     "      dav_methods PUT DELETE MKCOL COPY MOVE;\n"
                                     "      dav_ext_methods PROPFIND OPTIONS;\n"
                                     "      client_max_body_size 0;\n"
                                     "      auth_basic \"dav\";\n"
                                     "      auth_basic_user_file %1/passwd;\n"
                                     "    }\n"
                                     "  }\n"
                                     "}\n")
                           .arg(folder())
                           .arg(port())
                           .toUtf8();
    // The user directive belongs to the top level, outside the events and http blocks, so it goes
    // in front.
    if (runsAsRoot())
        conf.prepend("user www-data www-data;\n");
    if (!writeFile(QStringLiteral("nginx.conf"), conf) || !handToServerUser(filePath(QStringLiteral("share")))
        || !handToServerUser(filePath(QStringLiteral("temp"))))
        return {};
    // -e names the log for messages from before the configuration is read; without it nginx would
    // try its built-in log path.
    return { QStringLiteral("-e"), filePath(QStringLiteral("error.log")), QStringLiteral("-p"), folder(),
             QStringLiteral("-c"), filePath(QStringLiteral("nginx.conf")) };
}
