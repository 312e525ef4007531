/*
 * Keeps one set of connection parameters per driver type in a map behind one mutex. A connection's
 * constructor copies its set through get, which fills a missing entry from makeDefault, so
 * setOptions must run before a thread's connection is created to affect it.
 */
#include "db/CDBConnectOptions.h"

#include <QMap>
#include <QMutex>

#include "db/CDBConnection.h"
#include "threading/logging/CLogStream.h"

namespace {

QMutex s_StoreMutex;

// Both users of the map, get and setOptions, hold s_StoreMutex while they work on it.
QMap<int, CDBConnectOptions> &store()
{
    static QMap<int, CDBConnectOptions> s_Store;
    return s_Store;
}

} // namespace

CDBConnectOptions::CDBConnectOptions(const QString &databaseName, const QString &hostName, const QString &userName,
                                     const QString &password, const QString &connectOptions, int port)
    : m_DatabaseName(databaseName)
    , m_HostName(hostName)
    , m_UserName(userName)
    , m_Password(password)
    , m_ConnectOptions(connectOptions)
    , m_Port(port)
{
}

bool CDBConnectOptions::operator==(const CDBConnectOptions &other) const
{
    return m_DatabaseName == other.m_DatabaseName && m_HostName == other.m_HostName
        && m_UserName == other.m_UserName && m_Password == other.m_Password
        && m_ConnectOptions == other.m_ConnectOptions && m_Port == other.m_Port;
}

CDBConnectOptions CDBConnectOptions::makeDefault(int type)
{
    switch (type) {
    case CDBConnection::DT_SQLite:
    case CDBConnection::DT_SQLite2:
        // Port -1 stands for none: CDBConnection sets a port just when it is above 0.
        return CDBConnectOptions(QStringLiteral("korvalink.sqlite"), QString(), QString(), QString(), QString(), -1);
    default:
        // The client connects through SQLite only; other drivers get no
        // built-in server, account or password.
        ZQ_CRITICAL << QStringLiteral("%1 not supported ...").arg(CDBConnection::typeToString(type));
        return CDBConnectOptions();
    }
}

CDBConnectOptions CDBConnectOptions::get(int type)
{
    QMutexLocker locker(&s_StoreMutex);
    auto it = store().find(type);
    if (it == store().end())
        it = store().insert(type, makeDefault(type));
    // Returned as a copy, which stays valid after the lock is released and the entry replaced.
    return it.value();
}

void CDBConnectOptions::setOptions(const CDBConnectOptions &options)
{
    QMutexLocker locker(&s_StoreMutex);
    store().insert(CDBConnection::DT_SQLite, options);
}
