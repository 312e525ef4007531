/*
 * Turns a status, headers and body into bytes on the connection's socket. Headers collect in a
 * hash until writeHead sends them in one go and settles there whether this response is the last on
 * its connection. Body bytes then pass straight through, and end() announces completion and
 * schedules the deletion. The order is therefore setHeader, writeHead, write, end.
 */
#include "lib/qhttpserver/QHttpResponse.h"

#include "lib/qhttpserver/QHttpConnection.h"
#include "threading/logging/CLogStream.h"

QHttpResponse::QHttpResponse(QHttpConnection *connection)
    : QObject(nullptr)
    , m_Connection(connection)
{
}

void QHttpResponse::setHeader(const QString &field, const QString &value) { m_Headers[field] = value; }

void QHttpResponse::writeRaw(const QByteArray &data)
{
    if (m_Connection)
        m_Connection->write(data);
}

void QHttpResponse::writeHeader(const QString &field, const QString &value)
{
    writeRaw(field.toLatin1() + ": " + value.toLatin1() + "\r\n");
}

void QHttpResponse::writeHead(int status)
{
    // The head goes out once; a second status line would land in the middle of the body.
    if (m_HeaderWritten)
        return;
    writeRaw(
        QStringLiteral("HTTP/1.1 %1 %2\r\n").arg(status).arg(QHttpServer::statusText(status)).toLatin1());
    for (auto it = m_Headers.constBegin(); it != m_Headers.constEnd(); ++it) {
        const QString &name = it.key();
        if (name.compare(QLatin1String("connection"), Qt::CaseInsensitive) == 0) {
            m_SentConnectionHeader = true;
            if (it.value() == QLatin1String("close"))
                m_Last = true;
            else
                m_KeepAlive = true;
        }
        if (name.compare(QLatin1String("transfer-encoding"), Qt::CaseInsensitive) == 0) {
            m_SentTransferEncodingHeader = true;
            if (it.value() == QLatin1String("chunked"))
                m_UseChunkedEncoding = true;
        }
        if (name.compare(QLatin1String("content-length"), Qt::CaseInsensitive) == 0)
            m_SentContentLengthHeader = true;
        writeHeader(name, it.value());
    }
    if (!m_SentConnectionHeader) {
        // Keep-alive is offered only when the peer can tell where the body ends: with
        // Content-Length set it is sent, without it or chunked encoding the answer is close.
        if (m_KeepAlive && (m_SentContentLengthHeader || m_UseChunkedEncoding)) {
            writeHeader(QStringLiteral("Connection"), QStringLiteral("keep-alive"));
        } else {
            m_Last = true;
            writeHeader(QStringLiteral("Connection"), QStringLiteral("close"));
        }
    }
    if (!m_SentContentLengthHeader && !m_SentTransferEncodingHeader)
        m_Last = true;
    writeRaw("\r\n");
    m_HeaderWritten = true;
}

void QHttpResponse::write(const QByteArray &data)
{
    if (!m_HeaderWritten) {
        qDebug() << "You MUST call writeHead() before writing body data";
        return;
    }
    writeRaw(data);
}

void QHttpResponse::write(const QString &data) { writeRaw(data.toUtf8()); }

void QHttpResponse::end(const QString &data)
{
    // Keeps done() to one emission, for instance when abandon() meets a response that has ended
    // but is still waiting for its deferred deletion.
    if (m_Ended)
        return;
    write(data);
    m_Ended = true;
    emit done();
    deleteLater();
}

void QHttpResponse::end() { end(QString()); }

void QHttpResponse::abandon()
{
    // Clearing the pointer first makes writeRaw drop the bytes, while done() and the deletion
    // still take place.
    m_Connection = nullptr;
    end();
}
