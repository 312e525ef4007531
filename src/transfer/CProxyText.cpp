/*
 * Turns a proxy into its log text once, in the constructor, so that the stream operator merely
 * writes a stored string. The port decides the form first, then the host name: host h with port
 * 1080 ends in "h:1080", with port 0 in "h".
 */
#include "transfer/CProxyText.h"

#include "IniFile/CIniFileSettings.h"

CProxyText::CProxyText(const QNetworkProxy &proxy)
{
    const QString type = typeName(proxy.type());
    if (proxy.port() != 0)
        m_Text = QStringLiteral("QNetworkProxy(Type=%1 %2:%3)").arg(type, proxy.hostName()).arg(proxy.port());
    else if (!proxy.hostName().isEmpty())
        m_Text = QStringLiteral("QNetworkProxy(Type=%1 %2)").arg(type, proxy.hostName());
    else
        m_Text = QStringLiteral("QNetworkProxy(Type=%1)").arg(type);
}

QString CProxyText::typeName(int type)
{
    // Switches on a plain int because the script type comes from CProxySettings and is no value of
    // QNetworkProxy's own enumeration.
    switch (type) {
    case QNetworkProxy::DefaultProxy:
        return QStringLiteral("DefaultProxy");
    case QNetworkProxy::Socks5Proxy:
        return QStringLiteral("Socks5Proxy");
    case QNetworkProxy::NoProxy:
        return QStringLiteral("NoProxy");
    case QNetworkProxy::HttpProxy:
        return QStringLiteral("HttpProxy");
    case QNetworkProxy::HttpCachingProxy:
        return QStringLiteral("HttpCachingProxy");
    case QNetworkProxy::FtpCachingProxy:
        return QStringLiteral("FtpCachingProxy");
    case CProxySettings::PacScript:
        return QStringLiteral("PacProxy");
    default:
        return QStringLiteral("Unknown");
    }
}

QDebug operator<<(QDebug debug, const CProxyText &text)
{
    // Restores the caller's quoting and spacing on return, so noquote ends with this text.
    QDebugStateSaver saver(debug);
    debug.noquote() << text.toString();
    return debug;
}
