/*
 * Tracks the online choice and the reachability of the registration server, and passes changes of
 * either to the switch board. Network signals lead through onCheckOnline or directly to
 * onOnlineStateChanged, then to checkRegServer, which may ping and hands the outcome to
 * setRegserverState. These steps lock the same mutex inside one another, so it has to be
 * recursive. Both states are atomics and can be read without it.
 */
#include "core/CNetworkState.h"

#include <QCoreApplication>
#include <QNetworkConfigurationManager>
#include <QThread>
#include <QTimer>

#include "core/CSwitchBoard.h"
#include "core/ICoreRegServer.h"
#include "kernel/CSettings.h"
#include "misc/CClock.h"
#include "threading/logging/CLogStream.h"

CNetworkState *sNetworkState()
{
    return CNetworkState::instance();
}

CNetworkState::CNetworkState()
    : m_SyncState(sSettings()->getBool(SettingID::Online) ? eSyncOnline : eSyncOffline)
    , m_ConfigurationManager(new QNetworkConfigurationManager(this))
    , m_LastCheck(CClock::nowMSecsSinceEpoch())
{
    ZQ_ASSERT(qApp && qApp->thread() == QThread::currentThread());
    // Comes before the queued connections below, because Qt must know an argument's type to copy
    // it into a queued call.
    registerMetaTypes();
    // Qt completes its own polls of the configurations too (every 10 s, with
    // or without a change): only the update asked for below ends in a check.
    // A change reaches us through the four signals that follow.
    bool result = connect(m_ConfigurationManager, &QNetworkConfigurationManager::updateCompleted, this,
                          [this, asked = true]() mutable {
                              if (!asked)
                                  return;
                              asked = false;
                              onCheckOnline();
                          });
    ZQ_ASSERT(result);
    result = connect(m_ConfigurationManager, &QNetworkConfigurationManager::configurationAdded, this,
                     &CNetworkState::onCheckOnline);
    ZQ_ASSERT(result);
    result = connect(m_ConfigurationManager, &QNetworkConfigurationManager::configurationChanged, this,
                     &CNetworkState::onCheckOnline);
    ZQ_ASSERT(result);
    result = connect(m_ConfigurationManager, &QNetworkConfigurationManager::configurationRemoved, this,
                     &CNetworkState::onCheckOnline);
    ZQ_ASSERT(result);
    result = connect(m_ConfigurationManager, &QNetworkConfigurationManager::onlineStateChanged, this,
                     qOverload<bool>(&CNetworkState::onOnlineStateChanged));
    ZQ_ASSERT(result);

    CSwitchBoard *hub = sSwitchBoard();
    bool connect_result = connect(this, &CNetworkState::doSyncStateChanged, hub, &CSwitchBoard::doSyncStateChanged,
                                  Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
    connect_result = connect(this, &CNetworkState::doRegserverStateChanged, hub,
                             &CSwitchBoard::doRegserverStateChanged, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);

    // Asked for last, when the connections are in place to receive its completion.
    m_ConfigurationManager->updateConfigurations();
}

CNetworkState::~CNetworkState() = default;

void CNetworkState::registerMetaTypes()
{
    qRegisterMetaType<CNetworkState::ESyncState>("CNetworkState::ESyncState");
    qRegisterMetaType<CNetworkState::ENetworkState>("CNetworkState::ENetworkState");
}

// exchange returns the previous value in the same step, so of two concurrent calls with the same
// new state just one emits the signal. The setting is written even when the state did not change.
void CNetworkState::setSyncState(ESyncState state)
{
    if (state != eSyncOffline && state != eSyncOnline) {
        ZQ_WARNING << "unknown sync state ignored:" << int(state);
        return;
    }
    const int old = m_SyncState.exchange(state);
    if (old != state)
        emit doSyncStateChanged(state);
    sSettings()->setSetting(SettingID::Online, state == eSyncOnline);
}

void CNetworkState::setRegserverState(ENetworkState state)
{
    if (state != eNetworkOffline && state != eNetworkOnline) {
        ZQ_WARNING << "unknown registration-server state ignored:" << int(state);
        return;
    }
    QMutexLocker locker(&m_Mutex);
    // Recorded before the comparison: a report of the same state is a contact too and postpones
    // the next ping.
    m_LastCheck = CClock::nowMSecsSinceEpoch();
    if (m_RegserverState.load() == state)
        return;
    m_RegserverState.store(state);
    // Gives up this function's own hold before syncNow and the signal. When checkRegServer is the
    // caller, its outer hold on the recursive mutex remains.
    locker.unlock();
    if (state == eNetworkOnline) {
        if (ICoreRegServer *regServer = ICoreRegServer::current())
            regServer->syncNow();
    }
    emit doRegserverStateChanged(state);
}

void CNetworkState::updateLastCheck()
{
    QMutexLocker locker(&m_Mutex);
    m_LastCheck = CClock::nowMSecsSinceEpoch();
}

// Returns the known state and refreshes it by a ping when the last contact is old enough: with a
// last check at 10000, a call at 11999 uses the stored state and one at 12000 pings. Without a
// started registration server the answer is true and no state changes.
bool CNetworkState::checkRegServer(const QString & /*userName*/)
{
    QMutexLocker locker(&m_Mutex);
    ICoreRegServer *regServer = ICoreRegServer::current();
    if (!regServer || !regServer->isStarted())
        return true;
    const qint64 now = CClock::nowMSecsSinceEpoch();
    if (now >= m_LastCheck + MinCheckIntervalMs) {
        // The ping waits in a local event loop: a check that arrives through
        // it (a network change) is not due again.
        m_LastCheck = now;
        const int result = regServer->pingRegServer();
        // Only NoConnection means offline; any other ping result counts as online.
        setRegserverState(result == ICoreRegServer::NoConnection ? eNetworkOffline : eNetworkOnline);
    }
    return m_RegserverState.load() == eNetworkOnline;
}

void CNetworkState::setOnlineProbe(std::function<bool()> probe)
{
    m_OnlineProbe = std::move(probe);
}

// Runs one check at a time. If the system reports online but the server is not reachable, a second
// check is scheduled; that one arrives through onCheckOnline as internal, so it schedules no
// further one.
void CNetworkState::onOnlineStateChanged(bool isOnline, bool isInternal)
{
    QMutexLocker locker(&m_Mutex);
    // The recursive mutex does not stop the same thread from coming back in through the event loop
    // of the ping, so this flag turns such a nested call away.
    if (m_Checking)
        return;
    m_Checking = true;
    ICoreRegServer *regServer = ICoreRegServer::current();
    const bool reachable = checkRegServer(regServer ? regServer->getUserName() : QString());
    if (isOnline && !reachable && !isInternal)
        QTimer::singleShot(m_RetryDelayMs, this, &CNetworkState::onCheckOnline);
    m_Checking = false;
}

void CNetworkState::onOnlineStateChanged(bool isOnline)
{
    onOnlineStateChanged(isOnline, false);
}

void CNetworkState::onCheckOnline()
{
    const bool online = m_OnlineProbe ? m_OnlineProbe() : m_ConfigurationManager->isOnline();
    onOnlineStateChanged(online, true);
}
