/*
 * Runs a tinyproxy process for a test, from choosing a port to ending the process. start() writes
 * the configuration and an empty log into the temporary folder, launches the program through
 * CTestChildProcess and polls the port until a connection succeeds. stop() works on the process
 * id, and log() reads the file the proxy writes in the same folder.
 */
#include "CTinyProxy.h"

#include "CTestChildProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <signal.h>
#include <unistd.h>

namespace {

const char *const Program = "tinyproxy";

quint16 freePort()
{
    // Listening on port 0 lets the system pick a free port. The probe closes on return, which
    // frees the number for tinyproxy; 0 means that no port was found.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

} // namespace

CTinyProxy::~CTinyProxy()
{
    // The process has to end while m_Folder still exists, since its configuration and log lie
    // there.
    stop();
}

bool CTinyProxy::isAvailable()
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(Program), { QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin") }).isEmpty();
}

bool CTinyProxy::start(const QString &user, const QString &password)
{
    if (!m_Folder.isValid())
        return false;
    m_Port = freePort();
    if (m_Port == 0)
        return false;
    // Run as root, tinyproxy changes to the configured user, which must
    // still write the log.
    QFile::setPermissions(m_Folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                               | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QString logPath = m_Folder.filePath(QStringLiteral("tinyproxy.log"));
    QString config = QStringLiteral("Listen 127.0.0.1\nPort %1\nAllow 127.0.0.1\nTimeout 30\nMaxClients 20\n"
                                    "LogFile \"%2\"\nLogLevel Info\nDisableViaHeader Yes\n")
                         .arg(m_Port)
                         .arg(logPath);
    if (::geteuid() == 0)
        config += QStringLiteral("User nobody\nGroup nogroup\n");
    // Without a user no BasicAuth line is written, and the proxy then asks for no credentials.
    if (!user.isEmpty())
        config += QStringLiteral("BasicAuth %1 %2\n").arg(user, password);
    QFile configFile(m_Folder.filePath(QStringLiteral("tinyproxy.conf")));
    if (!configFile.open(QIODevice::WriteOnly) || configFile.write(config.toUtf8()) < 0)
        return false;
    configFile.close();
    // Created here so that its permissions can be opened to the user tinyproxy changes to. Opening
    // it for writing also empties the log of an earlier start().
    QFile logFile(logPath);
    if (!logFile.open(QIODevice::WriteOnly))
        return false;
    logFile.close();
    logFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                           | QFileDevice::WriteOther);

    m_Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_Process.setStandardOutputFile(QProcess::nullDevice());
    CTestChildProcess::start(m_Process, QString::fromLatin1(Program), { QStringLiteral("-d"), QStringLiteral("-c"), configFile.fileName() });
    if (!m_Process.waitForStarted(10000))
        return false;
    // A started process may not be listening yet, so the port is tried for up to 20 seconds with
    // 50 ms between attempts.
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (m_Process.state() != QProcess::Running)
            return false;
        if (accepts(m_Port))
            return true;
        QThread::msleep(50);
    }
    return false;
}

void CTinyProxy::stop()
{
    if (m_Process.state() == QProcess::NotRunning)
        return;
    // Read before waiting, because QProcess reports 0 once the process has finished and SIGKILL
    // still needs the id.
    const qint64 pid = m_Process.processId();
    if (pid > 0)
        ::kill(pid_t(pid), SIGTERM);
    if (!m_Process.waitForFinished(5000) && pid > 0) {
        ::kill(pid_t(pid), SIGKILL);
        m_Process.waitForFinished(5000);
    }
}

QString CTinyProxy::log() const
{
    QFile file(m_Folder.filePath(QStringLiteral("tinyproxy.log")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}
