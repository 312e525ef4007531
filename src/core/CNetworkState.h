#pragma once

#include <QMutex>
#include <QObject>
#include <atomic>
#include <functional>

#include "kernel/CSingleton.h"

class QNetworkConfigurationManager;

// The two connection states the client consults before it talks to servers:
// the user's choice to work online (the setting online) and whether the
// registration server answered at the last contact. Watches the system's
// network configuration and pings the registration server when it changes,
// at most once per two seconds. Lives on the GUI thread.
class CNetworkState : public QObject, public CSingleton<CNetworkState>
{
    Q_OBJECT

public:
    enum ESyncState { eSyncOffline = 0, eSyncOnline = 1 };
    Q_ENUM(ESyncState)
    enum ENetworkState { eNetworkOffline = 0, eNetworkOnline = 1 };
    Q_ENUM(ENetworkState)

    // Registration-server contacts closer together than this cause no ping.
    static const int MinCheckIntervalMs = 2000;

    CNetworkState();
    ~CNetworkState() override;

    static void registerMetaTypes();

    ESyncState getSyncState() const { return static_cast<ESyncState>(m_SyncState.load()); }
    ENetworkState getRegserverState() const { return static_cast<ENetworkState>(m_RegserverState.load()); }

    void setSyncState(ESyncState state);
    void setRegserverState(ENetworkState state);
    void updateLastCheck();
    bool checkRegServer(const QString &userName);

    // For tests: what the system reports as online state, and the delay of
    // the second check after a failed one.
    void setOnlineProbe(std::function<bool()> probe);
    void setRetryDelayMs(int ms) { m_RetryDelayMs = ms; }

signals:
    void doSyncStateChanged(CNetworkState::ESyncState state);
    void doRegserverStateChanged(CNetworkState::ENetworkState state);

public slots:
    void onOnlineStateChanged(bool isOnline, bool isInternal);
    void onOnlineStateChanged(bool isOnline);
    void onCheckOnline();

private:
    std::atomic<int> m_SyncState;
    QRecursiveMutex m_Mutex;
    std::atomic<int> m_RegserverState { eNetworkOnline };
    QNetworkConfigurationManager *m_ConfigurationManager;
    bool m_Checking = false;
    qint64 m_LastCheck;
    std::function<bool()> m_OnlineProbe;
    int m_RetryDelayMs = MinCheckIntervalMs;
};

CNetworkState *sNetworkState();

Q_DECLARE_METATYPE(CNetworkState::ESyncState)
Q_DECLARE_METATYPE(CNetworkState::ENetworkState)
