#pragma once

#include <QList>
#include <QNetworkProxy>
#include <QString>
#include <memory>

class CPacScript;

// Answers each request's proxy query by running the proxy auto-config
// script: its "PROXY" and "DIRECT" entries, in order. A script that cannot
// answer means a direct connection; one that ran out of time hands the
// query to the system configuration.
class CAutoConfigProxyFactory : public QNetworkProxyFactory
{
public:
    // Answers longer than this are refused as a whole.
    static constexpr int MaxAnswerLength = 64 * 1024;

    explicit CAutoConfigProxyFactory(std::unique_ptr<CPacScript> script);
    ~CAutoConfigProxyFactory() override;

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query = QNetworkProxyQuery()) override;
    // Whether the script failed so far (see CPacScript::hasError).
    bool hasError() const;

    // The proxies of a script's answer, never an empty list.
    static QList<QNetworkProxy> parseAnswer(const QString &answer);

private:
    std::unique_ptr<CPacScript> m_Script;
};
