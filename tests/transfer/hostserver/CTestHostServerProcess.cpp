/*
 * Runs the test host server program as a child process and talks to it over blocking calls, so a
 * test needs no event loop of its own. A successful start() has to come first, because it reads
 * the two ports from the child's output and both url() and control() use the host port. The fault,
 * request and clear calls all go through control(), which returns an empty reply on failure.
 */
#include "CTestHostServerProcess.h"

#include "CTestChildProcess.h"

#include <QJsonDocument>
#include <QTcpSocket>

#ifndef KL_TEST_HOSTSERVER
#error "KL_TEST_HOSTSERVER names the test host server program"
#endif

CTestHostServerProcess::~CTestHostServerProcess()
{
    stop();
}

bool CTestHostServerProcess::start(const QString &root, const QString &passwordHex)
{
    // The child's error output goes to the test's own, while standard output stays readable here
    // for the port line.
    m_Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    CTestChildProcess::start(m_Process, QStringLiteral(KL_TEST_HOSTSERVER),
                             { QStringLiteral("--root"), root, QStringLiteral("--password"), passwordHex });
    if (!m_Process.waitForStarted(30000))
        return false;
    QByteArray line;
    // The pipe may deliver the line in pieces, so read until its end. "port 5001 storage 5002"
    // then splits into four parts, with the numbers at 1 and 3.
    while (!line.contains('\n')) {
        if (!m_Process.waitForReadyRead(30000))
            return false;
        line += m_Process.readAll();
    }
    const QList<QByteArray> parts = line.trimmed().split(' ');
    if (parts.size() != 4)
        return false;
    m_Port = quint16(parts.at(1).toUInt());
    m_StoragePort = quint16(parts.at(3).toUInt());
    return m_Port != 0 && m_StoragePort != 0;
}

void CTestHostServerProcess::stop()
{
    if (m_Process.state() == QProcess::NotRunning)
        return;
    m_Process.kill();
    m_Process.waitForFinished(30000);
}

QString CTestHostServerProcess::url(const QString &scheme, const QString &user, const QString &passwordHex,
                                    const QString &path) const
{
    // The path goes in last, so that an escape such as "%20" in it is not taken for a place
    // marker.
    return QStringLiteral("%1://%2:%3@127.0.0.1:%4%5").arg(scheme, user, passwordHex).arg(m_Port).arg(path);
}

QByteArray CTestHostServerProcess::control(const QByteArray &method, const QByteArray &what, const QByteArray &body)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_Port);
    if (!socket.waitForConnected(30000))
        return QByteArray();
    socket.write(method + " /_control/" + what + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray reply;
    // The body is complete once the head, its four end bytes and the announced length are there;
    // without a length header it counts as empty. The 30 seconds limit each wait, not the whole
    // exchange.
    for (;;) {
        const int headEnd = reply.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            const QByteArray head = reply.left(headEnd).toLower();
            const int at = head.indexOf("content-length:");
            const int length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toInt();
            if (reply.size() >= headEnd + 4 + length)
                return reply.mid(headEnd + 4, length);
        }
        if (!socket.waitForReadyRead(30000))
            return QByteArray();
        reply += socket.readAll();
    }
}

bool CTestHostServerProcess::addFault(const QJsonObject &fault)
{
    return control("POST", "faults", QJsonDocument(QJsonArray { fault }).toJson(QJsonDocument::Compact)) == "ok";
}

QJsonArray CTestHostServerProcess::requests()
{
    // A failed exchange also yields an empty array, just as if nothing had been received.
    return QJsonDocument::fromJson(control("GET", "requests", QByteArray())).array();
}

QJsonArray CTestHostServerProcess::requests(const QString &method, const QString &pathSuffix)
{
    QJsonArray matching;
    for (const QJsonValue &value : requests()) {
        const QJsonObject request = value.toObject();
        if (request.value(QStringLiteral("method")).toString() == method
            && request.value(QStringLiteral("path")).toString().endsWith(pathSuffix))
            matching.append(request);
    }
    return matching;
}

bool CTestHostServerProcess::clear()
{
    return control("POST", "clear", QByteArray()) == "ok";
}
