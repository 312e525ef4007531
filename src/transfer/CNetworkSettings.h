#pragma once

#include <QAtomicPointer>
#include <QMap>
#include <QNetworkProxy>
#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QTimer>

#include "kernel/CSingleton.h"

class CAutoConfigProxyFactory;
class QThread;

// Applies the proxy configuration of the settings file to all HTTP traffic
// of the process: the system's configuration, no proxy, one manual proxy,
// or a proxy auto-config script (fetched from an http or https URL, or read
// from a file), which is fetched again every 15 minutes.
//
// reinit and the refresh run on the object's thread; proxy factories for a
// script are also made on task threads. A script location is fetched once
// and kept until the next refresh.
class CNetworkSettings : public QObject, public CSingleton<CNetworkSettings>
{
    Q_OBJECT

public:
    static constexpr int PacRefreshMSecs = 900000;
    static constexpr int PacRetryMSecs = 300000;
    // A script is text of a few kilobytes; larger files are refused.
    static constexpr int MaxPacScriptSize = 1024 * 1024;
    static constexpr int DefaultPacFetchLimitMSecs = 30000;
    // Tests shorten the time a script download may take; 0 or less restores it.
    static void setPacFetchLimit(int msecs);

    CNetworkSettings();
    ~CNetworkSettings() override;

    // Applies the stored configuration.
    void reinit();
    // The HTTP proxy that the system configuration gives for the
    // registration server's ping URL, or a NoProxy proxy.
    QNetworkProxy findSystemProxy();
    // A new factory for the script at the location, or null. The caller
    // owns it (the network layer, once installed).
    CAutoConfigProxyFactory *getProxyFactoryForPacfile(const QString &location);
    // Forgets the fetched scripts, so that the next factory reads its script
    // again.
    void clearPacFileCache();

    // The interval of the armed script refresh; 0 when none is armed.
    int pacRefreshInterval() const { return m_PacRefresh.isActive() ? m_PacRefresh.interval() : 0; }

public slots:
    // Fetches the script again and applies the configuration.
    void onReinitPac();

private:
    // The script text, or a null text when it cannot be had.
    QString fetchScript(const QString &location);
    QString downloadScript(const QString &location);
    static QString readScriptFile(const QString &location);

    QMap<QString, QString> m_PacCache;
    QReadWriteLock m_PacLock { QReadWriteLock::Recursive };
    // The thread whose download is running, so that it is not asked to
    // start the same download again from inside its own event loop.
    QAtomicPointer<QThread> m_DownloadingThread;
    QTimer m_PacRefresh;
};
