/*
 * Tests CSocketBase and CServerBase over real loopback and local connections, and with devices
 * that are null, of the wrong kind or already deleted. Server and client live on one thread:
 * CConsoleTestClient and QSignalSpy::wait() run the event loop, and without that neither side
 * would make progress. Tests that expect a log message start a CRecordingLog before they build the
 * object, so that messages from its constructor are recorded too.
 */
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtTest>

#include "CConsoleTestClient.h"
#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "ipcChannel/CServerBase.h"
#include "ipcChannel/CSocketBase.h"

// addColumn() and QFETCH carry the address through the meta-type system, which has to know the
// type.
Q_DECLARE_METATYPE(QHostAddress)

class CSocketBaseTest : public QObject
{
    Q_OBJECT

private:
    // The server side of a TCP connection from a client on address.
    static bool acceptOver(const QHostAddress &address, QString &peerText, quint16 &clientPort)
    {
        // Port 0 lets the system choose a free port; serverPort() tells the client which one it
        // is.
        CServerBase server(CSocketBase::eTcpSocket, address, 0);
        if (!server.isListening())
            return false;
        CConsoleTestClient client(address, server.serverPort());
        QSignalSpy accepted(&server, &CServerBase::newConnection);
        // waitConnected() runs the event loop, so newConnection may have been emitted before this
        // point. count() covers that case; wait() alone would wait for a second signal and time
        // out.
        if (!client.waitConnected() || !(accepted.count() || accepted.wait(10000)))
            return false;
        CSocketBase *socket = server.nextPendingConnection();
        if (!socket)
            return false;
        peerText = socket->peerAddress();
        // The client's local port is the peer port that the server sees, which lets the caller
        // build the expected text. The cast holds because the constructor with address and port
        // creates a QTcpSocket.
        clientPort = static_cast<QTcpSocket *>(client.device())->localPort();
        return true;
    }

private slots:
    void peerAddressText_data()
    {
        QTest::addColumn<QHostAddress>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("text");
        QTest::newRow("ipv4") << QHostAddress("192.168.1.5") << 8080 << "192.168.1.5:8080";
        QTest::newRow("ipv6") << QHostAddress("fe80::1") << 8080 << "[fe80::1]:8080";
        // The "any" address names no peer, so the port stands alone, without a colon; with port 0
        // and a null address nothing is left.
        QTest::newRow("any address") << QHostAddress("0.0.0.0") << 443 << "443";
        QTest::newRow("null, no port") << QHostAddress() << 0 << "";
        QTest::newRow("no port") << QHostAddress("10.0.0.1") << 0 << "10.0.0.1";
    }

    void peerAddressText()
    {
        QFETCH(QHostAddress, address);
        QFETCH(int, port);
        QFETCH(QString, text);
        QCOMPARE(CSocketBase::peerAddressText(address, quint16(port)), text);
    }

    void peerOfRealConnections()
    {
        QString peer;
        quint16 port = 0;
        QVERIFY(acceptOver(QHostAddress::LocalHost, peer, port));
        QCOMPARE(peer, QStringLiteral("127.0.0.1:%1").arg(port));
        // A machine without IPv6 loopback fails inside acceptOver(), so a false result skips the
        // rest here, while for IPv4 above it is a test failure.
        if (!acceptOver(QHostAddress::LocalHostIPv6, peer, port))
            QSKIP("no IPv6 loopback here");
        QCOMPARE(peer, QStringLiteral("[::1]:%1").arg(port));
    }

    void errorMapping_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("mapped");
        // The expected values are plain numbers and not enumerators, so a renumbered enum fails
        // here as well.
        QTest::newRow("proxy not found") << int(QAbstractSocket::ProxyNotFoundError) << 7;
        QTest::newRow("address in use") << int(QAbstractSocket::AddressInUseError) << 10;
        QTest::newRow("access") << int(QAbstractSocket::SocketAccessError) << 6;
        QTest::newRow("proxy authentication") << int(QAbstractSocket::ProxyAuthenticationRequiredError) << 8;
        QTest::newRow("remote closed") << int(QAbstractSocket::RemoteHostClosedError) << 1;
    }

    void errorMapping()
    {
        QFETCH(int, error);
        QFETCH(int, mapped);
        QCOMPARE(int(CSocketBase::mapError(QAbstractSocket::SocketError(error))), mapped);
    }

    void otherMappings()
    {
        QCOMPARE(CSocketBase::mapError(QLocalSocket::PeerClosedError), CSocketBase::eRemoteHostClosedError);
        QCOMPARE(CSocketBase::mapError(QLocalSocket::OperationError), CSocketBase::eUnknownSocketError);
        // A listening socket has no peer and is expected to map to the unconnected state.
        QCOMPARE(CSocketBase::mapState(QAbstractSocket::ListeningState), CSocketBase::eUnconnectedState);
        QCOMPARE(CSocketBase::mapState(QAbstractSocket::BoundState), CSocketBase::eBoundState);
        QCOMPARE(CSocketBase::mapSslError(QSslError::HostNameMismatch), 22);
        QCOMPARE(CSocketBase::mapSslError(QSslError::NoSslSupport), 24);
        QCOMPARE(CSocketBase::mapSslError(QSslError::UnspecifiedError), 23);
        // An SSL error without a number of its own ends up at 23, the same as UnspecifiedError.
        QCOMPARE(CSocketBase::mapSslError(QSslError::OcspNoResponseFound), 23);
    }

    void nullDeviceReportsEveryOperation()
    {
        CRecordingLog log;
        log.start();
        CSocketBase socket(nullptr, CSocketBase::eTcpSocket);
        QVERIFY(log.contains("Device == 0 type= 1"));
        // The spy comes after the constructor, so it counts only what the five calls below report.
        QSignalSpy errors(&socket, &CSocketBase::error);
        QCOMPARE(socket.bytesAvailable(), 0);
        QVERIFY(socket.read().isEmpty());
        QCOMPARE(socket.write(QByteArray("x")), 0);
        QVERIFY(socket.peerAddress().isEmpty());
        socket.disconnectFromHost();
        // One error for each of bytesAvailable(), read(), write(), peerAddress() and
        // disconnectFromHost(); a call that reported nothing, or reported twice, would change the
        // 5.
        QCOMPARE(errors.count(), 5);
        QCOMPARE(errors.first().at(0).toString(), QStringLiteral("internal Error: Socket invailed"));
        QCOMPARE(errors.first().at(1).value<CSocketBase::TSocketError>(), CSocketBase::eUnknownSocketError);
    }

    void wrongDeviceAndUnknownKind()
    {
        CRecordingLog log;
        log.start();
        // An invalid socket connects nothing, so it keeps its device on
        // finalizing: the devices' owner here frees them.
        QObject owner;
        // A TCP device announced as a local socket: the kind and the class of the device have to
        // agree.
        CSocketBase wrong(new QTcpSocket(&owner), CSocketBase::eLocalSocket);
        QVERIFY(!wrong.isValid());
        QVERIFY(log.contains("Type does not match Pointer"));
        CSocketBase unknown(new QTcpSocket(&owner), CSocketBase::TSocketType(9));
        QVERIFY(!unknown.isValid());
        QVERIFY(log.contains("unknown TSocketType"));
        log.clear();
        // finalize() returns false for this invalid socket, whereas the socket in
        // validityFollowsTheDevice(), whose device is gone, returns true.
        QVERIFY(!unknown.finalize());
        QVERIFY(log.contains("disconnected."));
    }

    void validityFollowsTheDevice()
    {
        CRecordingLog log;
        log.start();
        auto *local = new QLocalSocket;
        CSocketBase socket(local, CSocketBase::eLocalSocket);
        // Not connected counts as valid.
        QVERIFY(socket.isValid());
        // The device is deleted behind the socket's back. device() must turn null by itself, or
        // the later calls would use a dangling pointer.
        delete local;
        QCOMPARE(socket.device(), nullptr);
        QVERIFY(!socket.isValid());
        log.clear();
        QVERIFY(socket.finalize());
        QVERIFY(log.contains("device already gone"));
    }

    void udpSocketSendsNothing()
    {
        // The device is a real one here, unlike in the null device test, yet reading and writing
        // still yield nothing.
        CSocketBase socket(new QUdpSocket, CSocketBase::eUdpSocket);
        QCOMPARE(socket.bytesAvailable(), 0);
        QVERIFY(socket.read().isEmpty());
        QCOMPARE(socket.write(QByteArray("datagram")), 0);
    }

    void serversAnswerOnlyTheOwner()
    {
        CRecordingLog log;
        log.start();
        // A refused server is still an object that can be asked: isListening() is false and
        // nextPendingConnection() gives null.
        CServerBase udp(CSocketBase::eUdpSocket, QHostAddress::LocalHost, 0);
        QVERIFY(!udp.isListening());
        QVERIFY(!udp.hasPendingConnections());
        QCOMPARE(udp.nextPendingConnection(), nullptr);
        QVERIFY(log.contains("udp kind"));
        CServerBase anyAddress(CSocketBase::eTcpSocket, QHostAddress::Any, 0);
        QVERIFY(!anyAddress.isListening());
        QVERIFY(log.contains("loopback only"));

        CServerBase tcp(CSocketBase::eTcpSocket, QHostAddress::LocalHost, 0);
        QVERIFY(tcp.isListening());
        QCOMPARE(tcp.serverAddress(), QHostAddress(QHostAddress::LocalHost));
        // The token belongs to one server object: a second server of the same kind must get a
        // different one.
        QCOMPARE(tcp.accessToken().size(), 32);
        QVERIFY(CServerBase(CSocketBase::eTcpSocket, QHostAddress::LocalHost, 0).accessToken()
            != tcp.accessToken());

        CServerBase local;
        QVERIFY(local.isListening());
        QVERIFY(local.accessToken().isEmpty());
        // For a local server serverName() is the path of the socket file, so its permissions can
        // be read from the file system.
        const QFileInfo file(local.serverName());
        QVERIFY(file.exists());
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        // The mask drops the owner's bits; what remains for group and others has to be empty.
        QCOMPARE(file.permissions() & others, QFile::Permissions());

        // A file that is not a socket is never replaced by one.
        const QString path = QFileInfo(local.serverName()).dir().filePath(QStringLiteral("not-a-socket"));
        QFile plain(path);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("keep");
        plain.close();
        // The server is given the path of the plain file. It must not listen, and the content read
        // back must still be "keep".
        CServerBase refused(path);
        QVERIFY(!refused.isListening());
        QVERIFY(plain.open(QIODevice::ReadOnly));
        QCOMPARE(plain.readAll(), QByteArray("keep"));
    }

    void sslKindWithoutCertificateServesNothing()
    {
        CRecordingLog log;
        log.start();
        CServerBase server(CSocketBase::eSslSocket, QHostAddress::LocalHost, 0);
        QVERIFY(server.isListening());
        CConsoleTestClient client(QHostAddress::LocalHost, server.serverPort());
        // connectToHost() leaves the unconnected state at once, so waitClosed() does not return
        // before the connection has ended.
        QVERIFY(client.waitClosed());
        QVERIFY(!server.hasPendingConnections());
        QVERIFY(log.contains("no certificate and key"));
    }

    void localConnectionCarriesBytesUnchanged()
    {
        CServerBase server(QStringLiteral("socket-base-test"));
        QVERIFY(server.isListening());
        // The spy has to exist before the client connects, as the signal can come while
        // waitConnected() runs the event loop.
        QSignalSpy accepted(&server, &CServerBase::newConnection);
        CConsoleTestClient client(server.serverName());
        QVERIFY(client.waitConnected());
        QVERIFY(accepted.count() || accepted.wait(10000));
        CSocketBase *socket = server.nextPendingConnection();
        QVERIFY(socket);
        QSignalSpy readable(socket, &CSocketBase::readyRead);
        // The length is given because the text holds a zero byte: 4 + 1 + 4 = 9. Without it the
        // array would end after "ping".
        client.send(QByteArray("ping\0pong", 9));
        QVERIFY(readable.wait(10000));
        QCOMPARE(socket->read(), QByteArray("ping\0pong", 9));
        socket->write(QByteArray("back"));
        QVERIFY(client.waitForText("back"));
    }
};

ZQ_TEST_MAIN(CSocketBaseTest)
#include "CSocketBaseTest.moc"
