#pragma once

#include <QString>

// The parameters of a connection of one driver type, with defaults per type
// and a process-wide store from which every new connection takes them.
class CDBConnectOptions
{
public:
    CDBConnectOptions() = default;
    CDBConnectOptions(const QString &databaseName, const QString &hostName, const QString &userName,
                      const QString &password, const QString &connectOptions, int port);
    virtual ~CDBConnectOptions() = default;
    CDBConnectOptions(const CDBConnectOptions &) = default;
    CDBConnectOptions &operator=(const CDBConnectOptions &) = default;

    bool operator==(const CDBConnectOptions &other) const;

    QString getDatabaseName() const { return m_DatabaseName; }
    QString getHostName() const { return m_HostName; }
    QString getUserName() const { return m_UserName; }
    QString getPassword() const { return m_Password; }
    QString getConnectOptions() const { return m_ConnectOptions; }
    int getPort() const { return m_Port; }

    static CDBConnectOptions makeDefault(int type);
    // The stored options of a type; the defaults are stored on first use.
    static CDBConnectOptions get(int type);
    // Replaces the options of the SQLite type for connections made from now on.
    static void setOptions(const CDBConnectOptions &options);

private:
    QString m_DatabaseName;
    QString m_HostName;
    QString m_UserName;
    QString m_Password;
    QString m_ConnectOptions;
    int m_Port = -1;
};
