#pragma once

#include <QDebug>
#include <QNetworkProxy>
#include <QString>

// How a proxy is written into log lines: "QNetworkProxy(Type=HttpProxy h:8080)",
// "QNetworkProxy(Type=HttpProxy h)" without port, "QNetworkProxy(Type=NoProxy)"
// without host. Never the user name or password.
//   ZQ_LOG << "requesting proxy credentials" << CProxyText(proxy);
class CProxyText
{
public:
    explicit CProxyText(const QNetworkProxy &proxy);

    QString toString() const { return m_Text; }

    // The name of a proxy type: QNetworkProxy's, plus 6 for a proxy
    // auto-config script; "Unknown" for any other number.
    static QString typeName(int type);

private:
    QString m_Text;
};

QDebug operator<<(QDebug debug, const CProxyText &text);
