/*
 * Turns the stored proxy settings into Qt's process-wide proxy configuration and makes factories
 * for auto-config scripts. reinit chooses by proxy type; for a script it takes the text from a
 * cache guarded by m_PacLock, or fetches it once, and arms a single-shot timer. When that timer
 * fires, the cache is emptied before reinit runs again, so the script is really fetched anew. A
 * download runs a nested event loop while the lock is held for writing, and m_DownloadingThread
 * turns away calls that re-enter from that loop.
 */
#include "transfer/CNetworkSettings.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkProxyFactory>
#include <QThread>
#include <atomic>

#include "IniFile/CIniFileSettings.h"
#include "core/CGlobal.h"
#include "core/ICoreRegServer.h"
#include "kernel/CSettings.h"
#include "system/CCallStack.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CAutoConfigProxyFactory.h"
#include "transfer/CHttpProtocol.h"
#include "transfer/CPacScript.h"
#include "transfer/CProxyText.h"

namespace {

// Atomic, since a download on a task thread may read it while another thread sets it.
std::atomic<int> s_PacFetchLimit { CNetworkSettings::DefaultPacFetchLimitMSecs };

// The exit code of the download loop when the download ended.
constexpr int DownloadEnded = 42;

bool isDownloadLocation(const QString &location)
{
    return location.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || location.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

} // namespace

void CNetworkSettings::setPacFetchLimit(int msecs)
{
    s_PacFetchLimit.store(msecs > 0 ? msecs : DefaultPacFetchLimitMSecs);
}

CNetworkSettings::CNetworkSettings()
{
    // Each reinit with a script arms the next refresh itself, because the interval depends on
    // whether the script could be had.
    m_PacRefresh.setSingleShot(true);
    connect(&m_PacRefresh, &QTimer::timeout, this, &CNetworkSettings::onReinitPac);
}

CNetworkSettings::~CNetworkSettings() = default;

void CNetworkSettings::reinit()
{
    CIniFileSettings *file = sSettings()->getSettingsFile();
    CProxySettings settings = file->getProxySettings();
    switch (settings.type) {
    case QNetworkProxy::DefaultProxy: {
        // The proxy found is only recorded in the settings file, and written only when it changed;
        // requests follow the system configuration that is switched on below.
        const QNetworkProxy found = findSystemProxy();
        if (found != settings.proxy) {
            ZQ_LOG << "automatic updating Proxy" << CProxyText(settings.proxy) << "->" << CProxyText(found);
            settings.proxy = found;
            file->setProxySettings(settings);
        }
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        break;
    }
    case QNetworkProxy::NoProxy:
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        break;
    case QNetworkProxy::HttpProxy:
        QNetworkProxy::setApplicationProxy(settings.proxy);
        break;
    case CProxySettings::PacScript: {
        int interval = PacRefreshMSecs;
        if (CAutoConfigProxyFactory *factory = getProxyFactoryForPacfile(settings.pacFile)) {
            // Qt takes ownership of the factory and deletes the one installed before.
            QNetworkProxyFactory::setApplicationProxyFactory(factory);
        } else {
            // The system configuration serves until the script can be had; the next try comes
            // after 5 minutes instead of 15.
            QNetworkProxyFactory::setUseSystemConfiguration(true);
            interval = PacRetryMSecs;
        }
        m_PacRefresh.start(interval);
        break;
    }
    default:
        break;
    }
    ZQ_LOG << "Application Proxy-Settings [Proxy=" << CProxyText(settings.proxy) << "PAC=" << settings.pacFile
           << "]";
}

void CNetworkSettings::onReinitPac()
{
    clearPacFileCache();
    reinit();
}

void CNetworkSettings::clearPacFileCache()
{
    QWriteLocker locker(&m_PacLock);
    m_PacCache.clear();
}

QNetworkProxy CNetworkSettings::findSystemProxy()
{
    QNetworkProxy result(QNetworkProxy::NoProxy);
    ICoreRegServer *regServer = ICoreRegServer::current();
    const CTransferUrl pingUrl = regServer ? regServer->getPingUrl() : CTransferUrl();
    if (pingUrl.isEmpty()) {
        ZQ_WARNING << "no registration server to ask the system proxy for";
        return result;
    }
    const QString url = pingUrl.asString(CTransferUrl::eScheme | CTransferUrl::eHost | CTransferUrl::ePort | CTransferUrl::ePath | CTransferUrl::eQuery,
                                                         false, CTransferUrl::Unencoded);
    ZQ_LOG << QStringLiteral("querying system proxy for: %1").arg(url);
    const QList<QNetworkProxy> proxies
        = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(QUrl(url), QNetworkProxyQuery::UrlRequest));
    bool found = false;
    for (const QNetworkProxy &proxy : proxies) {
        ZQ_LOG << "found Proxy-Settings" << CProxyText(proxy);
        // The first HTTP proxy with a host name and a port above 1 wins. Direct and SOCKS entries
        // are passed over, and the loop goes on after a match only to log the rest.
        if (!found && proxy.type() == QNetworkProxy::HttpProxy && !proxy.hostName().isEmpty() && proxy.port() > 1) {
            result = proxy;
            found = true;
        }
    }
    return result;
}

CAutoConfigProxyFactory *CNetworkSettings::getProxyFactoryForPacfile(const QString &location)
{
    // Checked before m_PacLock is touched, which this thread already holds for writing while its
    // download runs. The caller gets null, as after a failed fetch.
    if (m_DownloadingThread.loadAcquire() == QThread::currentThread()) {
        CCallStack stack;
        stack.capture();
        ZQ_CRITICAL << "internal error: recursive getProxyFactoryForPacfile." << stack;
        return nullptr;
    }
    QString script;
    {
        QReadLocker locker(&m_PacLock);
        script = m_PacCache.value(location);
    }
    if (script.isNull()) {
        // Another thread fetching the same script holds the lock: wait for
        // it and take what it stored.
        QWriteLocker locker(&m_PacLock);
        script = m_PacCache.value(location);
        if (script.isNull()) {
            script = fetchScript(location);
            // A failure is not cached, so the next call tries the fetch again.
            if (script.isNull())
                return nullptr;
            m_PacCache.insert(location, script);
        }
    }
    // Only the text is shared: each factory gets a CPacScript, and with it an engine and a thread,
    // of its own.
    return new CAutoConfigProxyFactory(std::make_unique<CPacScript>(script));
}

QString CNetworkSettings::fetchScript(const QString &location)
{
    return isDownloadLocation(location) ? downloadScript(location) : readScriptFile(location);
}

QString CNetworkSettings::downloadScript(const QString &location)
{
    CHttpProtocol downloader;
    CProxySettings direct;
    // The script is fetched without a proxy, as it is the script that has yet to name one.
    direct.type = QNetworkProxy::NoProxy;
    downloader.setProxySettings(direct);
    QEventLoop loop;
    // Queued, so that an end reported before exec starts is still delivered inside the loop; a
    // direct exit on a loop that is not yet running would be lost.
    const bool connect_result = connect(&downloader, &CHttpProtocol::requestFinished, &loop,
                                        [&loop] { loop.exit(DownloadEnded); }, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
    QTimer limit;
    limit.setSingleShot(true);
    // Exit code 0 differs from DownloadEnded and so marks the timeout.
    connect(&limit, &QTimer::timeout, &loop, [&loop] { loop.exit(0); });
    // The scheme is kept as written in the location; the URL itself is read
    // without regard to its letter case.
    downloader.setMaxReplySize(MaxPacScriptSize);
    downloader.download(CTransferUrl(location));
    limit.start(s_PacFetchLimit.load());
    // One pointer is enough, because the caller holds m_PacLock for writing and so one download
    // runs at a time.
    m_DownloadingThread.storeRelease(QThread::currentThread());
    const int exitCode = loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_DownloadingThread.storeRelease(nullptr);
    if (exitCode != DownloadEnded) {
        ZQ_WARNING << "proxy auto-config script download did not end in time";
        return QString();
    }
    ZQ_ASSERT(!downloader.isRunning());
    const QList<ATransfer> results = downloader.getResults(ATransfer::eGetBlob);
    if (results.isEmpty() || results.first().isError()) {
        ZQ_WARNING << "proxy auto-config script could not be downloaded" << downloader.getStatus();
        return QString();
    }
    const QByteArray data = downloader.getReplyData();
    if (data.size() > MaxPacScriptSize) {
        ZQ_WARNING << "proxy auto-config script of" << data.size() << "bytes refused";
        return QString();
    }
    return QString::fromUtf8(data.constData(), data.size());
}

QString CNetworkSettings::readScriptFile(const QString &location)
{
    QFile file(location);
    if (!file.open(QIODevice::ReadOnly)) {
        ZQ_WARNING << "proxy auto-config script not readable" << location << file.errorString();
        return QString();
    }
    // Exactly 1048576 bytes still pass; one byte more is refused.
    if (file.size() > MaxPacScriptSize) {
        ZQ_WARNING << "proxy auto-config script of" << file.size() << "bytes refused";
        return QString();
    }
    // The read is bounded too, so a file that grows after the size check cannot exceed the limit.
    const QByteArray data = file.read(MaxPacScriptSize);
    return QString::fromUtf8(data.constData(), data.size());
}
