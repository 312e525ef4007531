/*
 * Prepares an Apache WebDAV server for the base class to launch. prepare() writes the password
 * file and the configuration into the server's folder and returns the command line; it relies on
 * the folder, port and, with TLS, the certificate being set up beforehand. An empty list tells the
 * base class that preparation failed. The configuration also defines the request log that
 * requestLog() reads back.
 */
#include "CApacheDavServer.h"

#include <QDir>
#include <QFile>

namespace {
// Needs its trailing slash, because the module file name is appended directly.
const char *const ModuleFolder = "/usr/lib/apache2/modules/";
}

CApacheDavServer::CApacheDavServer(bool tls)
    : CDavTestServer(QStringLiteral("Apache"), QStringLiteral("apache2"), tls)
{
}

QStringList CApacheDavServer::prepare()
{
    // Apache expects these folders to exist: "lock" takes its mutex files and the DAV lock
    // database. mkpath() creates the parents too, so "share" and "share/dav" come along.
    if (!QDir().mkpath(filePath(QStringLiteral("lock"))) || !QDir().mkpath(filePath(QStringLiteral("share/dav/readonly"))) || !writeFile(QStringLiteral("passwd"), shaPasswordLine()))
        return {};
    QStringList modules { "mpm_prefork", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic",
                          "dav", "dav_fs" };
    // The shmcb module backs the session cache that the TLS part of the configuration names.
    if (usesTls())
        modules << "socache_shmcb" << "ssl";
    QByteArray conf;
    // The name is used twice: "dav_fs" gives dav_fs_module and mod_dav_fs.so.
    for (const QString &module : modules)
        conf += QStringLiteral("LoadModule %1_module %2mod_%1.so\n").arg(module, ModuleFolder).toUtf8();
    // %1 is the server's folder and %2 its port. "AuthMerging And" adds the denial to the login
    // rule of "/dav/" instead of replacing it, so below "/dav/readonly/" a GET still needs the
    // login and a PUT is refused even with it.
    conf += QStringLiteral("ServerRoot \"%1\"\n"
                           "ServerName 127.0.0.1\n"
                           "Listen 127.0.0.1:%2\n"
                           "PidFile \"%1/apache.pid\"\n"
                           "Mutex file:%1/lock default\n"
                           "ErrorLog \"%1/error.log\"\n"
                           "LogLevel warn\n"
                           "LogFormat \"%m %U %>s range=%{Range}i overwrite=%{Overwrite}i\" requests\n"
                           "CustomLog \"%1/requests.log\" requests\n"
                           "DocumentRoot \"%1/share\"\n"
                           "DavLockDB \"%1/lock/DavLock\"\n"
                           "<Directory \"%1/share\">\n"
                           "  Options None\n"
                           "  AllowOverride None\n"
                           "</Directory>\n"
                           "<Location \"/dav/\">\n"
                           "  Dav On\n"
                           "  AuthType Basic\n"
                           "  AuthName \"dav\"\n"
                           "  AuthBasicProvider file\n"
                           "  AuthUserFile \"%1/passwd\"\n"
                           "  Require valid-user\n"
                           "</Location>\n"
                           "<Location \"/dav/readonly/\">\n"
                           "  AuthMerging And\n"
                           "  <LimitExcept GET HEAD OPTIONS PROPFIND>\n"
                           "    Require all denied\n"
                           "  </LimitExcept>\n"
                           "</Location>\n")
                .arg(folder())
                .arg(port())
                .toUtf8();
    // Only root can switch users. www-data is also the user that handToServerUser() gives the
    // folders to.
    if (runsAsRoot())
        conf += "User www-data\nGroup www-data\n";
    if (usesTls())
        conf += QStringLiteral("SSLEngine on\n"
                               "SSLCertificateFile \"%1\"\n"
                               "SSLCertificateKeyFile \"%2\"\n"
                               "SSLSessionCache \"shmcb:%3/lock/ssl_cache(512000)\"\n")
                    .arg(certificatePath(), keyPath(), folder())
                    .toUtf8();
    // Ownership changes last, once the folders exist; the workers must be able to write to both.
    // Without root the handover does nothing and succeeds.
    if (!writeFile(QStringLiteral("apache.conf"), conf) || !handToServerUser(filePath(QStringLiteral("share")))
        || !handToServerUser(filePath(QStringLiteral("lock"))))
        return {};
    // Apache with its worker processes, as Debian runs it (NO_DETACH keeps it
    // our child). The single process of "-X" serves one connection at a time,
    // and a client keeps one idle keep-alive connection per task thread: every
    // other task would wait for that connection to time out.
    return { QStringLiteral("-DNO_DETACH"), QStringLiteral("-f"), filePath(QStringLiteral("apache.conf")) };
}

QStringList CApacheDavServer::requestLog() const
{
    // A log that cannot be opened gives the same empty list as one without requests.
    QFile file(filePath(QStringLiteral("requests.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
