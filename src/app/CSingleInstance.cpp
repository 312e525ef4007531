/*
 * Decides by a lock file whether this process is the first of its user, and carries one line of
 * text from a later process to the first. The constructor takes the lock and only then opens the
 * local socket; a process that fails to get the lock has no server and may call sendMessage. The
 * first instance answers each message before it emits it.
 */
#include "app/CSingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <unistd.h>

#include "threading/logging/CLogStream.h"

namespace {

// Limits both the bytes buffered without a line end and the length of the line that is read.
constexpr int MaxMessageBytes = 4096;

// A folder of the user's own: the runtime folder, else the temporary one
// with the user id in the name.
QString instanceFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime;
    return QDir::tempPath();
}

} // namespace

CSingleInstance::CSingleInstance(const QString &identifier, QObject *parent)
    : QObject(parent)
{
    QString name = identifier;
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    // For the identifier "My App" and user id 1000 the files are My_App-1000.socket and
    // My_App-1000.lock.
    const QString base = instanceFolder() + QStringLiteral("/%1-%2").arg(name).arg(::getuid());
    m_SocketName = base + QStringLiteral(".socket");
    m_Lock.reset(new QLockFile(base + QStringLiteral(".lock")));
    // With 0 the lock does not go stale by age, since the first instance may run for days.
    // QLockFile still recognizes a lock whose process has died.
    m_Lock->setStaleLockTime(0);
    if (!m_Lock->tryLock(0)) {
        m_Secondary = true;
        return;
    }
    // A crashed instance can leave its socket file behind, and listen would then fail. Removing it
    // is right only with the lock held; otherwise it would cut off a running instance.
    QLocalServer::removeServer(m_SocketName);
    m_Server.reset(new QLocalServer);
    m_Server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_Server.get(), &QLocalServer::newConnection, this, &CSingleInstance::onNewConnection);
    if (!m_Server->listen(m_SocketName))
        ZQ_WARNING << "single instance: cannot listen:" << m_Server->errorString();
}

CSingleInstance::~CSingleInstance()
{
    if (m_Server)
        m_Server->close();
}

bool CSingleInstance::sendMessage(const QString &message, int timeoutMSecs)
{
    if (!m_Secondary)
        return false;
    QElapsedTimer timer;
    timer.start();
    QLocalSocket socket;
    socket.connectToServer(m_SocketName);
    if (!socket.waitForConnected(timeoutMSecs))
        return false;
    // The line end marks the end of the message, so the text itself must not contain one.
    socket.write(message.toUtf8() + '\n');
    // All waits share one budget: if connecting took 300 of 1000 ms, 700 remain. The minimum of 1
    // matters because a negative timeout would wait without limit.
    if (!socket.waitForBytesWritten(int(qMax<qint64>(1, timeoutMSecs - timer.elapsed()))))
        return false;
    // The first instance answers once it took the text.
    return socket.waitForReadyRead(int(qMax<qint64>(1, timeoutMSecs - timer.elapsed())));
}

void CSingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_Server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A message may arrive in pieces. Until the line is complete the handler waits for the
            // next readyRead, unless too much has piled up.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > MaxMessageBytes)
                    socket->abort();
                return;
            }
            const QString message = QString::fromUtf8(socket->readLine(MaxMessageBytes)).trimmed();
            // The answer goes out before the signal, so a slow receiver of messageReceived does
            // not let the sender's timeout run out.
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            emit messageReceived(message);
        });
    }
}
