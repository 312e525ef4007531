#pragma once

#include <QLocalSocket>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

// A raw client of the console's transport for tests on the server's own
// thread: every wait runs the event loop, so that the server answers.
class CConsoleTestClient
{
public:
    explicit CConsoleTestClient(const QString &localName)
    {
        auto *socket = new QLocalSocket;
        socket->connectToServer(localName);
        m_Device.reset(socket);
        m_Connected = [socket] { return socket->state() == QLocalSocket::ConnectedState; };
        m_Closed = [socket] { return socket->state() == QLocalSocket::UnconnectedState; };
    }

    CConsoleTestClient(const QHostAddress &address, quint16 port)
    {
        auto *socket = new QTcpSocket;
        socket->connectToHost(address, port);
        m_Device.reset(socket);
        m_Connected = [socket] { return socket->state() == QAbstractSocket::ConnectedState; };
        m_Closed = [socket] { return socket->state() == QAbstractSocket::UnconnectedState; };
    }

    QIODevice *device() const { return m_Device.get(); }

    bool waitConnected() { return waitFor(m_Connected); }

    void send(const QByteArray &bytes) { m_Device->write(bytes); }

    // Waits until the received bytes hold text; false on time-out.
    bool waitForText(const QByteArray &text)
    {
        return waitFor([&] { return received().contains(text); });
    }
    // Waits until the server closed the connection.
    bool waitClosed() { return waitFor(m_Closed); }
    bool isClosed() const { return m_Closed(); }

    QByteArray received()
    {
        m_Received += m_Device->readAll();
        return m_Received;
    }
    void clearReceived()
    {
        received();
        m_Received.clear();
    }

    // Sends a request and returns everything until the server closes.
    QByteArray exchange(const QByteArray &request)
    {
        if (!waitConnected())
            return QByteArray();
        send(request);
        waitClosed();
        return received();
    }

    // The body of a received answer (after the empty line).
    static QByteArray body(const QByteArray &answer)
    {
        const int end = answer.indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : answer.mid(end + 4);
    }

private:
    template <typename Condition> bool waitFor(Condition condition)
    {
        QDeadlineTimer deadline(20000);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QTest::qSleep(1);
            received();
        }
        return true;
    }

    std::unique_ptr<QIODevice> m_Device;
    std::function<bool()> m_Connected;
    std::function<bool()> m_Closed;
    QByteArray m_Received;
};
