#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <memory>

#include "../ipcChannel/CConsoleTestClient.h"
#include "core/CHttpApi.h"
#include "ipcChannel/CServerBase.h"
#include "lib/qhttpserver/QHttpServer.h"

// The debug console as a host starts it, on the test's thread: a server
// (local socket by default, loopback TCP with its token on request), the
// HTTP server over it and the router serving it.
class CConsoleHost
{
public:
    CConsoleHost()
        : m_Server(new CServerBase(QStringLiteral("console-test-%1").arg(++s_Count)))
    {
        start();
    }

    explicit CConsoleHost(const QHostAddress &loopback)
        : m_Server(new CServerBase(CSocketBase::eTcpSocket, loopback, 0))
    {
        start();
    }

    CServerBase &server() { return *m_Server; }

    // The whole answer to a raw request (the console closes after it).
    QByteArray request(const QByteArray &raw)
    {
        std::unique_ptr<CConsoleTestClient> client = makeClient();
        return client->exchange(raw);
    }

    QByteArray get(const QByteArray &target) { return request("GET " + target + " HTTP/1.1\r\n\r\n"); }

    std::unique_ptr<CConsoleTestClient> makeClient()
    {
        if (m_Server->type() == CSocketBase::eLocalSocket)
            return std::make_unique<CConsoleTestClient>(m_Server->serverName());
        return std::make_unique<CConsoleTestClient>(m_Server->serverAddress(), m_Server->serverPort());
    }

    // curl's output for arguments, the event loop running meanwhile.
    static QByteArray curl(const QStringList &arguments)
    {
        QProcess process;
        process.start(
            QStringLiteral("curl"), QStringList { QStringLiteral("-s"), QStringLiteral("-i") } + arguments);
        if (!process.waitForStarted(10000))
            return QByteArray();
        QDeadlineTimer deadline(30000);
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            process.waitForFinished(5);
        }
        return process.readAllStandardOutput();
    }

    // The first link of a page whose label contains label, as its
    // href text (entities of the href undone).
    static QByteArray linkHref(const QByteArray &page, const QString &label)
    {
        const QRegularExpression link(QStringLiteral("<a href=\"([^\"]*)\" >([^<]*)</a>"));
        auto it = link.globalMatch(QString::fromUtf8(page));
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            if (match.captured(2).contains(label))
                return match.captured(1).replace(QLatin1String("&amp;"), QLatin1String("&")).toUtf8();
        }
        return QByteArray();
    }

private:
    void start()
    {
        m_Http.reset(new QHttpServer(m_Server.get()));
        m_Api.serve(m_Http.get());
    }

    static inline int s_Count = 0;
    std::unique_ptr<CServerBase> m_Server;
    std::unique_ptr<QHttpServer> m_Http;
    CHttpApi m_Api;
};
