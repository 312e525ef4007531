#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Debian's tinyproxy in the foreground on 127.0.0.1 at a free port, with a
// configuration written by the test (optionally asking for a user name and
// password), stopped by its process id. Its log tells which requests passed.
class CTinyProxy
{
public:
    CTinyProxy() = default;
    ~CTinyProxy();
    CTinyProxy(const CTinyProxy &) = delete;
    CTinyProxy &operator=(const CTinyProxy &) = delete;

    static bool isAvailable();

    // Waits until the proxy accepts connections. With a user, requests
    // without these credentials get 407.
    bool start(const QString &user = QString(), const QString &password = QString());
    void stop();

    quint16 port() const { return m_Port; }
    QString log() const;

private:
    QTemporaryDir m_Folder;
    QProcess m_Process;
    quint16 m_Port = 0;
};
