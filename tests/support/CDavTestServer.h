#pragma once

#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A real WebDAV server for tests, run as a child process in the foreground
// on 127.0.0.1 at a free port, with a configuration written into a
// temporary folder and Basic authentication for one user made at start.
// The WebDAV share is the path "/dav/" of baseUrl(); its files lie in
// shareFolder(). Each server kind writes its own configuration; the server
// is stopped (by its own process id) when the object goes.
class CDavTestServer
{
public:
    virtual ~CDavTestServer();

    // False when the server's program is not installed.
    bool isInstalled() const;
    // Starts the server and waits until it accepts connections; false with
    // errorText() when it does not come up.
    bool start();
    void stop();
    bool isRunning() const;

    QString name() const { return m_Name; }
    quint16 port() const { return m_Port; }
    // "http://127.0.0.1:<port>" (https with TLS), without a slash.
    QString baseUrl() const;
    // baseUrl() with the user and password in it, followed by "/dav/".
    QString shareUrl() const;
    QString user() const { return m_User; }
    QString password() const { return m_Password; }
    QString shareFolder() const;
    QString errorText() const { return m_Error; }
    // The server's own log, for failure messages.
    QString serverLog() const;
    bool usesTls() const { return m_Tls; }
    QSslCertificate certificate() const { return m_Certificate; }
    // Puts a file into the share (path relative to shareFolder()), owned by
    // the server's user.
    bool seed(const QString &relativePath, const QByteArray &content);
    // The requests the server logged, one line each, where the kind keeps
    // such a log (empty otherwise).
    virtual QStringList requestLog() const { return {}; }

protected:
    CDavTestServer(const QString &name, const QString &program, bool tls);

    // Writes the configuration for port(); returns the arguments.
    virtual QStringList prepare() = 0;
    // Files the server logs into, relative to folder().
    virtual QStringList logFiles() const { return {}; }

    QString folder() const { return m_Folder->path(); }
    QString filePath(const QString &name) const;
    bool writeFile(const QString &name, const QByteArray &content);
    // The password file line "user:{SHA}..." that Apache and lighttpd read.
    QByteArray shaPasswordLine() const;
    // As root the server's workers run as www-data: the share and the
    // server's working folders are handed to that user.
    static bool runsAsRoot();
    bool handToServerUser(const QString &path);
    bool makeCertificate();
    QString certificatePath() const;
    QString keyPath() const;

    QString m_Program;
    QString m_Error;

private:
    bool waitUntilAnswering();
    static quint16 freePort();

    QString m_Name;
    bool m_Tls;
    QString m_User;
    QString m_Password;
    quint16 m_Port = 0;
    std::unique_ptr<QTemporaryDir> m_Folder;
    std::unique_ptr<QProcess> m_Process;
    QSslCertificate m_Certificate;
};
