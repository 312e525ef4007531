#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>

// Starts the test host server as a child process on a free loopback port and
// steers it through its control pages. The process ends with this object.
class CTestHostServerProcess
{
public:
    CTestHostServerProcess() = default;
    ~CTestHostServerProcess();

    bool start(const QString &root, const QString &passwordHex);
    void stop();

    quint16 port() const { return m_Port; }
    quint16 storagePort() const { return m_StoragePort; }
    // "<scheme>://<user>:<password>@127.0.0.1:<port><path>"
    QString url(const QString &scheme, const QString &user, const QString &passwordHex, const QString &path) const;

    // Each fault answers `count` matching requests (method, path ending) in
    // place of the normal reply; "kind" is status, error, restore, drop,
    // redirect, nolength or stall (no answer), or, for method NEWSPACE, the reply variant.
    bool addFault(const QJsonObject &fault);
    QJsonArray requests();
    // Requests of one method whose path ends so.
    QJsonArray requests(const QString &method, const QString &pathSuffix);
    bool clear();

private:
    QByteArray control(const QByteArray &method, const QByteArray &what, const QByteArray &body);

    QProcess m_Process;
    quint16 m_Port = 0;
    quint16 m_StoragePort = 0;
};
