/*
 * Runs an external DAV server in a temporary folder. start() creates the folder, picks a port,
 * makes a certificate for TLS, lets the subclass write its configuration in prepare(), launches
 * the program and waits until the port accepts a connection. Paths and URLs are derived from the
 * current folder and port, so they change with a new start. stop() ends the process but keeps the
 * folder, so log files stay readable until the next start or destruction.
 */
#include "CDavTestServer.h"

#include "CTestChildProcess.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CScriptedHttpServer.h"

namespace {

// Changes the owner of the path and then of what lies below it, giving up at the first failure.
// For a plain file QDir::exists() is false, which ends the recursion.
bool chownTree(const QString &path, uid_t uid, gid_t gid)
{
    const QByteArray local = QFile::encodeName(path);
    if (::lchown(local.constData(), uid, gid) != 0)
        return false;
    QDir dir(path);
    if (!dir.exists())
        return true;
    // Hidden entries are included, or dot files would keep their old owner. Leaving out "." and
    // ".." keeps the recursion from looping or climbing to the parent.
    for (const QFileInfo &entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!chownTree(entry.filePath(), uid, gid))
            return false;
    }
    return true;
}

} // namespace

// The password is the first 20 of a random UUID's 32 hex digits, so it needs no escaping inside
// shareUrl().
CDavTestServer::CDavTestServer(const QString &name, const QString &program, bool tls)
    : m_Program(program)
    , m_Name(name)
    , m_Tls(tls)
    , m_User(QStringLiteral("davuser"))
    , m_Password(QUuid::createUuid().toString(QUuid::Id128).left(20))
{
}

CDavTestServer::~CDavTestServer()
{
    stop();
}

bool CDavTestServer::isInstalled() const
{
    // The sbin folders are named explicitly because an ordinary user's PATH often lacks them.
    return !QStandardPaths::findExecutable(m_Program, { "/usr/sbin", "/usr/bin", "/sbin", "/bin" }).isEmpty();
}

QString CDavTestServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_Tls ? "https" : "http").arg(m_Port);
}

QString CDavTestServer::shareUrl() const
{
    return QStringLiteral("%1://%2:%3@127.0.0.1:%4/dav/")
        .arg(m_Tls ? "https" : "http", m_User, m_Password)
        .arg(m_Port);
}

QString CDavTestServer::shareFolder() const
{
    return filePath(QStringLiteral("share/dav"));
}

QString CDavTestServer::filePath(const QString &name) const
{
    return QDir(folder()).filePath(name);
}

bool CDavTestServer::writeFile(const QString &name, const QByteArray &content)
{
    QFile file(filePath(name));
    // A short write counts as a failure too, hence the comparison with the full size.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
        m_Error = QStringLiteral("cannot write %1").arg(file.fileName());
        return false;
    }
    return true;
}

QByteArray CDavTestServer::shaPasswordLine() const
{
    // The {SHA} form expects Base64 of the raw 20-byte digest, not of its hex text.
    return m_User.toUtf8() + ":{SHA}"
         + QCryptographicHash::hash(m_Password.toUtf8(), QCryptographicHash::Sha1).toBase64() + "\n";
}

bool CDavTestServer::seed(const QString &relativePath, const QByteArray &content)
{
    const QString path = QDir(shareFolder()).filePath(relativePath);
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    // The whole share is handed over, not just the file: seeding "a/b/c.txt" may also have created
    // "a" and "b" under the test's own user.
    return handToServerUser(shareFolder());
}

bool CDavTestServer::runsAsRoot()
{
    return ::geteuid() == 0;
}

bool CDavTestServer::handToServerUser(const QString &path)
{
    // Without root, files cannot be given away, and the server child runs as the same user anyway.
    if (!runsAsRoot())
        return true;
    const passwd *user = ::getpwnam("www-data");
    if (!user) {
        m_Error = QStringLiteral("the user www-data does not exist");
        return false;
    }
    if (!chownTree(path, user->pw_uid, user->pw_gid)) {
        m_Error = QStringLiteral("cannot hand %1 to www-data").arg(path);
        return false;
    }
    return true;
}

QString CDavTestServer::certificatePath() const
{
    return filePath(QStringLiteral("127.0.0.1.crt"));
}

QString CDavTestServer::keyPath() const
{
    return filePath(QStringLiteral("127.0.0.1.key"));
}

bool CDavTestServer::makeCertificate()
{
    QSslKey key;
    if (!CScriptedHttpServer::makeCertificate(folder(), QStringLiteral("127.0.0.1"), true, &m_Certificate, &key)) {
        m_Error = QStringLiteral("openssl req failed");
        return false;
    }
    return true;
}

// Port 0 lets the system choose. The probe closes on return, which frees the port for the server;
// 0 means that listening failed.
quint16 CDavTestServer::freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool CDavTestServer::start()
{
    stop();
    if (!isInstalled()) {
        m_Error = QStringLiteral("%1 is not installed (scripts/deps.sh installs it)").arg(m_Program);
        return false;
    }
    // A port found free can be taken by another process before the server
    // binds it: try a few.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Each attempt gets a new folder; replacing the old QTemporaryDir removes the previous one
        // with its logs.
        m_Folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kl-dav-XXXXXX"));
        if (!m_Folder->isValid()) {
            m_Error = QStringLiteral("no temporary folder");
            return false;
        }
        // The server's workers may run as another user: the folder must be
        // reachable for them.
        ::chmod(QFile::encodeName(folder()).constData(), 0755);
        m_Port = freePort();
        // Both must be in place before prepare(), whose configuration can refer to them.
        if (!QDir().mkpath(shareFolder()) || (m_Tls && !makeCertificate()))
            return false;
        const QStringList arguments = prepare();
        // An empty list means that preparation failed, which ends start() without another attempt.
        if (arguments.isEmpty())
            return false;
        m_Process = std::make_unique<QProcess>();
        m_Process->setProcessChannelMode(QProcess::MergedChannels);
        m_Process->setWorkingDirectory(folder());
        CTestChildProcess::start(*m_Process, m_Program, arguments);
        if (m_Process->waitForStarted(30000) && waitUntilAnswering())
            return true;
        // The log has to be read before stop(), which discards the process and its unread output.
        m_Error = QStringLiteral("%1 did not answer on port %2: %3").arg(m_Name).arg(m_Port).arg(serverLog());
        stop();
    }
    return false;
}

// An accepted TCP connection counts as answering; no HTTP request is sent.
bool CDavTestServer::waitUntilAnswering()
{
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        // A server that has exited, for instance because its port was taken, ends the wait at once
        // instead of after 30 seconds.
        if (m_Process->state() != QProcess::Running)
            return false;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_Port);
        if (socket.waitForConnected(1000))
            return true;
        // Serves as a pause of up to 100 ms that ends early if the process exits.
        m_Process->waitForFinished(100);
    }
    return false;
}

bool CDavTestServer::isRunning() const
{
    return m_Process && m_Process->state() == QProcess::Running;
}

void CDavTestServer::stop()
{
    if (!m_Process)
        return;
    if (m_Process->state() != QProcess::NotRunning) {
        m_Process->terminate();
        // The server gets 15 seconds to finish after the polite request, then it is killed and
        // given 5 more.
        if (!m_Process->waitForFinished(15000)) {
            m_Process->kill();
            m_Process->waitForFinished(5000);
        }
    }
    m_Process.reset();
}

QString CDavTestServer::serverLog() const
{
    QString text;
    // readAll() consumes the output, so a second call returns only what has arrived since.
    if (m_Process)
        text += QString::fromLocal8Bit(m_Process->readAll());
    // Only the last 4000 bytes of each log file are kept, and a file that cannot be opened is
    // skipped.
    for (const QString &name : logFiles()) {
        QFile file(filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromLocal8Bit(file.readAll().right(4000));
    }
    return text;
}
