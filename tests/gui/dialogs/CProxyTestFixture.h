#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "CTestRegServer.h"
#include "CTinyProxy.h"
#include "IniFile/CIniFileSettings.h"
#include "RegServerCom/CRegServer.h"
#include "core/CGlobal.h"
#include "core/CNetworkState.h"
#include "core/CSwitchBoard.h"
#include "kernel/CSettings.h"
#include "transfer/CNetworkSettings.h"

// What the proxy dialog tests share: a settings file of their own, the test
// registration server whose ping URL "/reg/ping.xml" the proxy test fetches,
// and tinyproxy in front of it.
class CProxyTestFixture
{
public:
    static constexpr const char *PingPath = "/reg/ping.xml";

    QTemporaryDir m_Dir;
    CTestRegServer m_RegServer;
    CTinyProxy m_Proxy;

    bool setUp()
    {
        CSwitchBoard::registerMetaTypes();
        for (const char *name : { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "no_proxy" })
            qunsetenv(name);
        if (!m_Dir.isValid())
            return false;
        settingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        // Storing credentials queues an online check; without a probe it
        // would wait for the system bus.
        sNetworkState()->setOnlineProbe([] { return true; });
        if (!m_RegServer.start(QStringLiteral("home")) || !sRegServer()->setRegServerName(QStringLiteral("home")))
            return false;
        // As start-up does: the proxy configuration asks it for the ping URL.
        sRegServer()->installAsCurrent();
        sRegServer()->setRegServerList(
            QStringLiteral("[home]\nreg-server-url=%1\nping-url=%1ping.xml\n").arg(m_RegServer.url()).toUtf8(), true);
        return servePing("pong") && m_Proxy.start();
    }

    static CIniFileSettings *settingsFile() { return sSettings()->getSettingsFile(); }

    bool servePing(const QString &body, int delayMs = 0)
    {
        return m_RegServer.addFile(QString::fromLatin1(PingPath), body, delayMs);
    }

    // Ping requests that reached tinyproxy so far.
    int proxiedPings() const { return m_Proxy.log().count(QLatin1String(PingPath)); }

    // Ping requests the registration server answered so far.
    int pingRequests()
    {
        int count = 0;
        for (const QJsonValue &request : m_RegServer.requests())
            count += request.toObject().value(QStringLiteral("path")).toString() == QLatin1String(PingPath);
        return count;
    }

    static void store(int type, const QString &host = QString(), quint16 port = 0, const QString &pacFile = QString())
    {
        CProxySettings settings;
        settings.type = type;
        settings.proxy = QNetworkProxy(type == QNetworkProxy::HttpProxy ? QNetworkProxy::HttpProxy : QNetworkProxy::NoProxy,
                                       host, port);
        settings.pacFile = pacFile;
        settingsFile()->setProxySettings(settings);
    }

    static QVariantMap storedGroup() { return settingsFile()->readGroup(QStringLiteral("ProxySettings")); }

    static void resetApplicationProxy()
    {
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        QNetworkProxyFactory::setUseSystemConfiguration(false);
    }
};

// Answers the modal dialogs that open while a test waits: every 20 ms the
// callback sees the active modal widget (or null) and returns true once it
// dealt with it. Stops when the callback is done.
class CModalResponder : public QObject
{
public:
    using Callback = std::function<bool(QWidget *)>;

    explicit CModalResponder(Callback callback)
        : m_Callback(std::move(callback))
    {
        connect(&m_Timer, &QTimer::timeout, this, [this] {
            if (m_Running)
                return;
            m_Running = true;
            if (m_Callback(QApplication::activeModalWidget()))
                m_Timer.stop();
            m_Running = false;
        });
        m_Timer.start(20);
    }
    bool isDone() const { return !m_Timer.isActive(); }

private:
    Callback m_Callback;
    QTimer m_Timer;
    bool m_Running = false;
};
