/*
 * Runs the test registration server as a child process and steers it over its standard streams.
 * start() launches it and learns its port from the first line it prints; after that, control()
 * sends one JSON object per line and waits for one line in reply. The other commands are thin
 * wrappers that build such an object and pick a value from the answer. Calls block until the reply
 * or a time-out, and a missing reply shows up as false, 0 or an empty result.
 */
#include "CTestRegServer.h"

#include "CTestChildProcess.h"

#include <QJsonDocument>
#include <signal.h>

namespace {

// Key generation and a loaded machine: be generous.
constexpr int StartTimeoutMs = 120000;
// Limits each single wait, not a whole call: a reply that arrives in pieces starts the time anew
// with every piece. stop() uses it too, once after SIGTERM and once after the kill.
constexpr int ReplyTimeoutMs = 60000;

} // namespace

CTestRegServer::CTestRegServer() = default;

CTestRegServer::~CTestRegServer()
{
    stop();
}

bool CTestRegServer::start(const QString &name)
{
    m_Name = name;
    m_Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    CTestChildProcess::start(m_Process, QStringLiteral(KL_TEST_REGSERVER_PROGRAM),
                             { name, m_Folder.filePath(QStringLiteral("server.Keys")) });
    if (!m_Process.waitForStarted(StartTimeoutMs))
        return false;
    // Output can arrive in pieces, so data being ready does not mean that a whole line is there.
    while (!m_Process.canReadLine()) {
        if (!m_Process.waitForReadyRead(StartTimeoutMs))
            return false;
    }
    const QByteArray line = m_Process.readLine().trimmed();
    if (!line.startsWith("port "))
        return false;
    // "port 40123" gives 40123; text that is no number gives 0, which counts as a failed start.
    m_Port = quint16(line.mid(5).toUInt());
    return m_Port != 0;
}

void CTestRegServer::stop()
{
    if (m_Process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_Process.processId()), SIGTERM);
    // SIGTERM lets the server end by itself; it is killed if it is still running after the
    // time-out.
    if (!m_Process.waitForFinished(ReplyTimeoutMs)) {
        m_Process.kill();
        m_Process.waitForFinished(ReplyTimeoutMs);
    }
}

QString CTestRegServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/reg/").arg(m_Port);
}

QJsonObject CTestRegServer::control(const QJsonObject &command)
{
    // Compact JSON contains no line breaks, so the added one marks the end of the command.
    m_Process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    m_Process.waitForBytesWritten(ReplyTimeoutMs);
    // Replies carry nothing that ties them to a command and are matched by order alone, so each
    // has to be read before the next command is sent.
    while (!m_Process.canReadLine()) {
        if (!m_Process.waitForReadyRead(ReplyTimeoutMs))
            return QJsonObject();
    }
    // A line that is no JSON object also gives an empty object, which callers see as a failure.
    return QJsonDocument::fromJson(m_Process.readLine()).object();
}

bool CTestRegServer::addAccount(quint32 deviceID, const QString &md5)
{
    // The id is widened to qint64 because QJsonValue takes no unsigned type: 4000000000 stays as
    // it is, where an int would turn it negative.
    return control({ { "cmd", "account" }, { "deviceid", qint64(deviceID) }, { "md5", md5 } }).value("ok").toBool();
}

bool CTestRegServer::addForeignDevice(quint32 deviceID, const QString &homeRegServer, const QString &code)
{
    return control({ { "cmd", "foreign" }, { "deviceid", qint64(deviceID) }, { "regserver", homeRegServer },
                     { "code", code } })
        .value("ok")
        .toBool();
}

bool CTestRegServer::addRule(const QString &command, QJsonObject rule)
{
    // rule is the caller's object by value, so these inserts leave the original alone; "cmd" or
    // "command" entries already in it are replaced.
    rule.insert("cmd", "rule");
    rule.insert("command", command);
    return control(rule).value("ok").toBool();
}

bool CTestRegServer::installKey(const QString &name, const QString &key, const QString &key2)
{
    return control({ { "cmd", "installkey" }, { "name", name }, { "publickey", key }, { "publickey2", key2 } })
        .value("ok")
        .toBool();
}

bool CTestRegServer::addUser(const QString &name, const QList<quint32> &devices)
{
    QJsonArray list;
    for (quint32 device : devices)
        list.append(qint64(device));
    return control({ { "cmd", "user" }, { "name", name }, { "devices", list } }).value("ok").toBool();
}

QStringList CTestRegServer::box(quint32 deviceID)
{
    // An empty list can mean an empty box or a missing reply; the two look alike here, as they do
    // in inbox().
    QStringList messages;
    for (const QJsonValue &message : control({ { "cmd", "box" }, { "deviceid", qint64(deviceID) } }).value("messages").toArray())
        messages.append(message.toString());
    return messages;
}

qint32 CTestRegServer::post(quint32 deviceID, const QString &text)
{
    // Gives 0 when the reply holds no message id.
    return control({ { "cmd", "post" }, { "deviceid", qint64(deviceID) }, { "text", text } }).value("messageid").toInt();
}

qint32 CTestRegServer::postFiller(quint32 deviceID, int bytes, const QString &order)
{
    return control({ { "cmd", "postfiller" }, { "deviceid", qint64(deviceID) }, { "bytes", bytes }, { "order", order } })
        .value("messageid")
        .toInt();
}

QList<qint32> CTestRegServer::inbox(quint32 deviceID)
{
    QList<qint32> ids;
    for (const QJsonValue &id : control({ { "cmd", "inbox" }, { "deviceid", qint64(deviceID) } }).value("messageids").toArray())
        ids.append(id.toInt());
    return ids;
}

QJsonObject CTestRegServer::startHosting(const QString &serverName, const QString &home)
{
    // The whole reply is handed on, so the caller has to look into it to learn whether the command
    // worked; an empty object means there was no usable reply.
    return control({ { "cmd", "hosting" }, { "servername", serverName }, { "home", home } });
}

QJsonArray CTestRegServer::requests()
{
    return control({ { "cmd", "requests" } }).value("requests").toArray();
}

QJsonArray CTestRegServer::logUploads()
{
    return control({ { "cmd", "uploads" } }).value("uploads").toArray();
}

void CTestRegServer::clearRequests()
{
    // The answer is not used, but control() still reads it, which keeps it from being taken for
    // the reply to the next command.
    control({ { "cmd", "clearrequests" } });
}

QJsonObject CTestRegServer::fingerprints()
{
    return control({ { "cmd", "fingerprints" } });
}

QJsonObject CTestRegServer::rotateKey()
{
    return control({ { "cmd", "rotatekey" } });
}

bool CTestRegServer::addMember(const QString &name, const QString &email, const QString &md5, bool activated,
                               const QString &homeServer, const QString &homeUrl)
{
    return control({ { "cmd", "member" }, { "name", name }, { "email", email }, { "md5", md5 },
                     { "activated", activated }, { "homeserver", homeServer }, { "homeurl", homeUrl } })
        .value("ok")
        .toBool();
}

bool CTestRegServer::activate(const QString &name)
{
    return control({ { "cmd", "activate" }, { "name", name } }).value("ok").toBool();
}

bool CTestRegServer::confirmEmail(const QString &name)
{
    return control({ { "cmd", "confirmemail" }, { "name", name } }).value("ok").toBool();
}

QJsonObject CTestRegServer::memberInfo(const QString &name)
{
    return control({ { "cmd", "memberinfo" }, { "name", name } });
}

bool CTestRegServer::setDepot(const QByteArray &document)
{
    // The document is raw bytes and JSON strings hold text, hence Base64.
    return control({ { "cmd", "depot" }, { "data", QString::fromLatin1(document.toBase64()) } }).value("ok").toBool();
}

QStringList CTestRegServer::commands()
{
    QStringList names;
    // Keeps the order of requests() and adds one entry per request, an empty string where a
    // request has no "command", so positions in both lists match.
    for (const QJsonValue &request : requests())
        names.append(request.toObject().value("command").toString());
    return names;
}

bool CTestRegServer::addFile(const QString &path, const QString &body, int delayMs)
{
    // The body goes out as plain text here, while respond() encodes its bytes as Base64 and can
    // therefore carry binary data.
    return control({ { "cmd", "file" }, { "path", path }, { "body", body }, { "delayMs", delayMs } })
        .value("ok")
        .toBool();
}

bool CTestRegServer::respond(const QString &path, int status, const QByteArray &body, const QString &mode)
{
    return control({ { "cmd", "respond" },
                     { "path", path },
                     { "status", status },
                     { "body", QString::fromLatin1(body.toBase64()) },
                     { "mode", mode } })
        .value("ok")
        .toBool();
}
