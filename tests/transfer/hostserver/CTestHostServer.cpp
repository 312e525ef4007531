/*
 * Plays a host server for transfer tests, with its files under one root folder. The main server
 * takes a request through handle(): control paths first, then the recording, then a planted fault,
 * and only then GET, PUT or POST. LOGIN opens a session; uploads and file commands must then show
 * a key code made from the password and the session's current next code, which the answer
 * replaces. A second server, the storage, serves the same files without sessions and is where the
 * redirect fault sends the client. Tests plant faults and fetch the recorded requests through the
 * control paths.
 */
#include "CTestHostServer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrl>

#include "cryptography/CSAESWrapper.h"

using Request = CScriptedHttpServer::Request;
using Response = CScriptedHttpServer::Response;

namespace {

// Gives two digits for each byte, so randomHex(8) is 16 characters long.
QByteArray randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char &c : raw)
        c = char(QRandomGenerator::global()->bounded(256));
    return raw.toHex();
}

// Reads from `from` to the end, or at most `maximum` bytes if that is above zero. From a file of
// 10 bytes, 4 and 20 give the last 6. `total` must not be null: it receives the file size, or -1
// if the file cannot be opened, which tells a missing file from a read at the end.
QByteArray readRange(const QString &file, qint64 from, qint64 maximum, qint64 *total)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *total = -1;
        return QByteArray();
    }
    *total = f.size();
    if (from >= f.size())
        return QByteArray();
    f.seek(from);
    return f.read(maximum > 0 ? qMin(maximum, f.size() - from) : f.size() - from);
}

// `extra` goes into the document as it is, so it must be well-formed XML already.
QByteArray ostrasharing(qint32 errorCode, quint32 status, const QByteArray &extra = QByteArray())
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><ostrasharing><status>" + QByteArray::number(status)
        + "</status><errorcode>" + QByteArray::number(errorCode) + "</errorcode><message>test host server</message>"
        + extra + "</ostrasharing>";
}

} // namespace

CTestHostServer::CTestHostServer(const QString &root, const QString &passwordHex, QObject *parent)
    : QObject(parent)
    , m_Root(QDir(root).absolutePath())
    , m_PasswordHex(passwordHex)
{
    // Both handlers keep a pointer to this object, so they must not run after it is gone.
    m_Host.setHandler([this](const Request &request) { return handle(request); });
    m_Storage.setHandler([this](const Request &request) { return handleStorage(request); });
}

bool CTestHostServer::start()
{
    // The storage is started only if the host came up.
    return m_Host.start() && m_Storage.start();
}

// Expects the password as hex text but the next code as raw bytes. The result is compared as text,
// so the upper case matters.
QByteArray CTestHostServer::keyCode(const QString &passwordHex, const QByteArray &nextCode)
{
    const QByteArray password = QByteArray::fromHex(passwordHex.toUtf8());
    QByteArray input(password.size(), '\0');
    for (int i = 0; i < password.size(); ++i) {
        // A next code shorter than the password leaves the remaining bytes unchanged, and a longer
        // one is used only up to the password's length.
        const char n = i < nextCode.size() ? nextCode.at(i) : '\0';
        const char b = char(password.at(i) ^ n);
        // A zero byte becomes 1: password 616263 with next code 61 01 is hashed as 01 63 63.
        input[i] = b == 0 ? char(1) : b;
    }
    return QCryptographicHash::hash(input, QCryptographicHash::Md5).toHex().toUpper();
}

// Maps a request path to a file below the root; an empty result means the path leads out of it.
QString CTestHostServer::fileFor(const QByteArray &path) const
{
    const QString decoded = QUrl::fromPercentEncoding(path);
    // Cleaning resolves ".." before the comparison. With the root /tmp/r, "/../x" becomes /tmp/x
    // and is refused.
    const QString cleaned = QDir::cleanPath(m_Root + QLatin1Char('/') + decoded);
    // The slash in the prefix keeps out neighbours such as /tmp/r2, which also begin with /tmp/r.
    if (cleaned != m_Root && !cleaned.startsWith(m_Root + QLatin1Char('/')))
        return QString();
    return cleaned;
}

void CTestHostServer::record(const Request &request)
{
    QJsonObject entry;
    entry.insert(QStringLiteral("method"), QString::fromLatin1(request.method));
    entry.insert(QStringLiteral("path"), QString::fromLatin1(request.path()));
    entry.insert(QStringLiteral("target"), QString::fromLatin1(request.target));
    QJsonObject headers;
    // Names are stored in lower case so that a test finds them however the client wrote them. Of a
    // repeated header only the last value remains.
    for (const auto &header : request.headers)
        headers.insert(QString::fromLatin1(header.first.toLower()), QString::fromLatin1(header.second));
    entry.insert(QStringLiteral("headers"), headers);
    entry.insert(QStringLiteral("bodySize"), request.body.size());
    // Larger bodies are recorded by size only, which keeps the answer to the requests control
    // small.
    if (request.body.size() <= 4096)
        entry.insert(QStringLiteral("body"), QString::fromLatin1(request.body.toBase64()));
    m_Requests.append(entry);
}

// The HTTP status and the status word inside the XML are independent of each other.
Response CTestHostServer::hostServerError(int httpStatus, qint32 errorCode, quint32 status)
{
    Response response(httpStatus, ostrasharing(errorCode, status));
    response.withHeader("Content-Type", "text/xml");
    return response;
}

// Takes the first planted fault whose method is equal and whose path suffix fits; an empty suffix
// fits every path. A fault with count 2 answers two requests and is then gone.
bool CTestHostServer::takeFault(const Request &request, Fault &fault)
{
    for (int i = 0; i < m_Faults.size(); ++i) {
        Fault &candidate = m_Faults[i];
        if (candidate.method != request.method || !request.path().endsWith(candidate.pathSuffix))
            continue;
        // The copy must come first, since `candidate` refers into the list and is no longer valid
        // after removeAt().
        fault = candidate;
        if (--candidate.count <= 0)
            m_Faults.removeAt(i);
        return true;
    }
    return false;
}

// Turns the "kind" of a planted fault into an answer. A kind that is not known, or "nolength" on
// anything but a GET, falls through to the 500 at the end.
Response CTestHostServer::faultResponse(const Fault &fault, const Request &request)
{
    const QString kind = fault.details.value(QStringLiteral("kind")).toString();
    const int status = fault.details.value(QStringLiteral("status")).toInt(500);
    if (kind == QLatin1String("status")) {
        Response response(status, fault.details.value(QStringLiteral("body")).toString().toUtf8());
        const QString type = fault.details.value(QStringLiteral("contentType")).toString();
        if (!type.isEmpty())
            response.withHeader("Content-Type", type.toUtf8());
        const QJsonObject headers = fault.details.value(QStringLiteral("headers")).toObject();
        for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
            response.withHeader(it.key().toUtf8(), it.value().toString().toUtf8());
        return response;
    }
    if (kind == QLatin1String("error"))
        return hostServerError(status, fault.details.value(QStringLiteral("errorcode")).toInt(),
                               quint32(fault.details.value(QStringLiteral("word")).toInt()));
    if (kind == QLatin1String("restore")) {
        const QByteArray extra = "<restoreid>" + fault.details.value(QStringLiteral("restoreid")).toString().toUtf8()
            + "</restoreid><lastlog>" + fault.details.value(QStringLiteral("lastlog")).toString().toUtf8()
            + "</lastlog><logoffset>" + fault.details.value(QStringLiteral("logoffset")).toString().toUtf8()
            + "</logoffset>";
        // 500 is the default read above and here means that no status was asked for, so it becomes
        // 200.
        Response response(status == 500 ? 200 : status, ostrasharing(0, 0x200, extra));
        response.withHeader("Content-Type", "text/xml");
        return response;
    }
    if (kind == QLatin1String("drop")) {
        Response response;
        response.dropWithoutAnswer = true;
        return response;
    }
    if (kind == QLatin1String("stall")) {
        Response response;
        response.stall = true;
        return response;
    }
    if (kind == QLatin1String("redirect")) {
        // 307 makes the client repeat the same method at the new place. The storage uses the same
        // root, so the same path finds the same file.
        Response response(307);
        response.withHeader("Location", "http://127.0.0.1:" + QByteArray::number(m_Storage.port()) + request.path());
        return response;
    }
    if (kind == QLatin1String("nolength") && request.method == "GET") {
        const QString file = fileFor(request.path());
        Response response = handleGet(request, file, false);
        response.noLength = true;
        return response;
    }
    if (kind == QLatin1String("closeafter")) {
        // Answers the read of the open page, then closes the page under the
        // given name and lets more arrive on it, as another client would.
        const QString file = fileFor(request.path());
        // Must be read before the rename, so that the answer shows the page as it was while open.
        Response response = handleGet(request, file, true);
        const QString closed = QFileInfo(file).absolutePath() + QLatin1Char('/')
            + fault.details.value(QStringLiteral("name")).toString();
        QFile::rename(file, closed);
        // Opening for writing creates an empty file, so the old name is an open page again.
        QFile(file).open(QIODevice::WriteOnly);
        QFile more(closed);
        if (more.open(QIODevice::Append))
            more.write(fault.details.value(QStringLiteral("append")).toString().toUtf8());
        return response;
    }
    return Response(500, "unknown fault");
}

// Gives the session a fresh next code and announces it in the answer, so a key code made from the
// previous one no longer fits.
void CTestHostServer::withNextCode(Response &response, const QByteArray &session)
{
    // Without this check the [] below would create a session for any id a client sends.
    if (!m_Sessions.contains(session))
        return;
    const QByteArray next = randomHex(16);
    // Stored as raw bytes, as keyCode() needs it, while the header carries the hex text.
    m_Sessions[session].nextCode = QByteArray::fromHex(next);
    response.withHeader("R4Session", session);
    response.withHeader("R4NextCode", next);
}

// Only compares and changes nothing; the code is used up when the caller answers through
// withNextCode(). A missing or unknown session fails.
bool CTestHostServer::checkKeyCode(const Request &request)
{
    const QByteArray session = request.header("R4Session");
    if (!m_Sessions.contains(session))
        return false;
    const QByteArray expected = keyCode(m_PasswordHex, m_Sessions.value(session).nextCode);
    return request.header("R4KeyCode") == expected;
}

Response CTestHostServer::handle(const Request &request)
{
    // Comes before the recording and the faults, so a test's own control requests neither show up
    // in the list nor use up a fault.
    if (request.path().startsWith("/_control/"))
        return handleControl(request);
    // Recorded before a fault is looked for, so dropped and stalled requests are listed too.
    record(request);
    Fault fault;
    if (takeFault(request, fault)) {
        Response response = faultResponse(fault, request);
        // A refused command still moves the session on.
        withNextCode(response, request.header("R4Session"));
        return response;
    }
    const QString file = fileFor(request.path());
    if (file.isEmpty())
        return Response(400, "bad path");
    // Reading needs no key code, and a normal GET leaves the session's next code as it is.
    if (request.method == "GET")
        return handleGet(request, file, true);
    if (request.method == "PUT")
        return handlePut(request, file);
    if (request.method == "POST")
        return handlePost(request, file);
    return Response(405, "method not allowed");
}

Response CTestHostServer::handleGet(const Request &request, const QString &file, bool withLength)
{
    // A missing header converts to 0, which means from the start and, for the maximum, without
    // limit.
    const qint64 seek = request.header("Seek-Pos").toLongLong();
    const qint64 maximum = request.header("Maximum-Length").toLongLong();
    qint64 total = 0;
    const QByteArray bytes = readRange(file, seek, maximum, &total);
    if (total < 0)
        return Response(404, "not found");
    // An empty file or a read at the end is a 200 without body, not an error; the length header
    // still tells the size.
    Response response(bytes.isEmpty() ? 200 : 206, bytes);
    response.withHeader("Content-Type", "application/octet-stream");
    if (withLength) {
        // An empty body has no last byte to name. Six bytes read from offset 4 of a file of 10
        // give "bytes 4-9/10".
        if (!bytes.isEmpty())
            response.withHeader("Content-Range", "bytes " + QByteArray::number(seek) + '-'
                                                     + QByteArray::number(seek + bytes.size() - 1) + '/'
                                                     + QByteArray::number(total));
        response.withHeader("R4Length", QByteArray::number(total));
    }
    return response;
}

Response CTestHostServer::handlePut(const Request &request, const QString &file)
{
    const QByteArray session = request.header("R4Session");
    // Checked before anything is touched, so a refused upload changes no file. The refusal still
    // brings a next code, with which a known session can try again.
    if (!checkKeyCode(request)) {
        Response response = hostServerError(403, -25012);
        withNextCode(response, session);
        return response;
    }
    // Missing folders come into being with the first upload into them.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    const QByteArray seek = request.header("Seek-Pos");
    if (seek == "EOF") {
        if (!f.open(QIODevice::Append))
            return Response(500, "cannot append");
        f.write(request.body);
    } else {
        const qint64 offset = seek.isEmpty() ? 0 : seek.toLongLong();
        // ReadWrite keeps the bytes before the offset, which WriteOnly would cut off, and allows
        // reading the file back for the checksum.
        if (!f.open(QIODevice::ReadWrite))
            return Response(500, "cannot write");
        // Anything behind the offset is dropped: 10 bytes sent for offset 40 of a file of 100
        // leave 50.
        f.resize(offset);
        f.seek(offset);
        f.write(request.body);
        const QByteArray md5 = request.header("R4MD5Check");
        if (!md5.isEmpty()) {
            // The checksum covers the whole file and not just this body, so a resumed upload is
            // checked from its first byte.
            f.seek(0);
            QCryptographicHash hash(QCryptographicHash::Md5);
            hash.addData(&f);
            if (hash.result().toHex().toLower() != md5.toLower()) {
                // A file with a wrong checksum is removed, so a later read gets 404 instead of
                // damaged data.
                f.close();
                f.remove();
                Response response = hostServerError(400, -2);
                withNextCode(response, session);
                return response;
            }
        }
    }
    f.close();
    Response response(200);
    withNextCode(response, session);
    return response;
}

// Handles three groups in order: the login, the commands encrypted with the password, which need
// no session, and the plain file commands, which need a valid key code.
Response CTestHostServer::handlePost(const Request &request, const QString &file)
{
    if (request.body == "LOGIN\r\n") {
        const QByteArray session = randomHex(8);
        // The session must be in the map before withNextCode(), which adds no headers for an
        // unknown one.
        m_Sessions.insert(session, Session());
        Response response(200);
        withNextCode(response, session);
        return response;
    }
    QByteArray plain;
    if (CSAESWrapper::decryptWithPassword(m_PasswordHex, request.body, plain)
        && plain.contains("<command>newspace</command>"))
        return handleNewSpace(request, plain);
    if (!plain.isEmpty() && plain.contains("<command>ping</command>"))
        return handlePing(request, plain);

    const QByteArray session = request.header("R4Session");
    if (!checkKeyCode(request)) {
        Response response = hostServerError(403, -25012);
        withNextCode(response, session);
        return response;
    }
    Response response(200);
    if (request.body.startsWith("RENAME\r\n")) {
        // 8 is the length of "RENAME" with its line end; the rest is the new name.
        const QString name = QString::fromUtf8(request.body.mid(8));
        const QString target = QFileInfo(file).absolutePath() + QLatin1Char('/') + name;
        // The new name stays in the same folder, and QFile::rename() does not replace an existing
        // file. After a rename an empty file takes the old name, so clients can go on appending
        // there.
        if (name.contains(QLatin1Char('/')) || !QFile::rename(file, target))
            response = Response(404, "cannot rename");
        else
            QFile(file).open(QIODevice::WriteOnly);
    } else if (request.body == "REMOVE") {
        if (!QFile::remove(file))
            response = Response(404, "not found");
    } else if (request.body == "DELETE") {
        if (!QDir(file).removeRecursively())
            response = Response(404, "not found");
    } else {
        response = Response(400, "unknown command");
    }
    // Failed and unknown commands move the session on as well.
    withNextCode(response, session);
    return response;
}

Response CTestHostServer::handleNewSpace(const Request &request, const QByteArray &plain)
{
    Q_UNUSED(plain)
    Fault fault;
    QString variant;
    Request marker = request;
    // The copy with another method name lets a test plant a fault for this command alone. Faults
    // for POST were already looked up in handle().
    marker.method = "NEWSPACE";
    if (takeFault(marker, fault))
        variant = fault.details.value(QStringLiteral("kind")).toString();
    QByteArray reply = "<?xml version='1.0' encoding='utf-8'?><korvalink><spaceurl>zqp://127.0.0.1:"
        + QByteArray::number(m_Host.port()) + "/spaces/new1</spaceurl></korvalink>";
    // A personal server behind another name or port than the client knows.
    if (variant == QLatin1String("otherhost"))
        reply.replace("zqp://127.0.0.1:", "zqp://localhost:");
    // The slash after the port makes the match end with the number, so exactly the port is
    // replaced.
    if (variant == QLatin1String("otherport"))
        reply.replace(":" + QByteArray::number(m_Host.port()) + "/", ":" + QByteArray::number(m_Host.port() + 1) + "/");
    if (variant == QLatin1String("empty"))
        return Response(200, QByteArray());
    if (variant == QLatin1String("garbage"))
        return Response(200, "not encrypted at all");
    // Opening and closing tags are equal in number, so the document is well-formed and only its
    // depth is unusual.
    if (variant == QLatin1String("deep"))
        reply = QByteArray("<a>").repeated(30000) + QByteArray("</a>").repeated(30000);
    if (variant == QLatin1String("huge"))
        reply = "<korvalink><x>" + QByteArray(17 * 1024 * 1024, 'x') + "</x></korvalink>";
    if (variant == QLatin1String("nourl"))
        reply = "<korvalink><spaceurl>not a url</spaceurl></korvalink>";
    QByteArray encrypted;
    // The variants that reach this line are encrypted properly, so the client gets past the
    // decryption and has to cope with the content.
    if (!CSAESWrapper::encryptWithPassword(m_PasswordHex, reply, encrypted))
        return Response(500, "cannot encrypt");
    return Response(200, encrypted);
}

// Answers a ping by sending the client's own request time back, encrypted with the password. The
// variants spoil one part of that each: the body, the time, the form or the key.
Response CTestHostServer::handlePing(const Request &request, const QByteArray &plain)
{
    Fault fault;
    QString variant;
    Request marker = request;
    marker.method = "PING";
    if (takeFault(marker, fault))
        variant = fault.details.value(QStringLiteral("kind")).toString();
    if (variant == QLatin1String("empty"))
        return Response(200, QByteArray());
    const int from = plain.indexOf("<requesttime>");
    const int to = plain.indexOf("</requesttime>");
    // 13 is the length of the opening tag. Without both tags in the right order the time stays
    // empty.
    QByteArray time = from >= 0 && to > from ? plain.mid(from + 13, to - from - 13) : QByteArray();
    if (variant == QLatin1String("othertime"))
        time = "2000-01-01 00:00:00.000";
    QByteArray reply = "<?xml version='1.0' encoding='utf-8'?><korvalink><version>1000</version><command>ping</command>"
                       "<requesttime>"
        + time + "</requesttime></korvalink>";
    // The text is still encrypted with the right key, so only its form is wrong.
    if (variant == QLatin1String("plain"))
        reply = "pong";
    const QString key = variant == QLatin1String("otherkey") ? m_PasswordHex + QLatin1String("x") : m_PasswordHex;
    QByteArray encrypted;
    if (!CSAESWrapper::encryptWithPassword(key, reply, encrypted))
        return Response(500, "cannot encrypt");
    return Response(200, encrypted);
}

// Serves the files with neither session nor key code, and its requests are not recorded.
Response CTestHostServer::handleStorage(const Request &request)
{
    const QString file = fileFor(request.path());
    QFileInfo info(file);
    if (file.isEmpty() || !info.isFile())
        return Response(404, "not found");
    if (request.method == "HEAD") {
        Response response(200);
        // The body stays empty, so the size of the file has to be given by hand.
        response.withHeader("Content-Length", QByteArray::number(info.size()));
        return response;
    }
    qint64 from = 0;
    const QByteArray range = request.header("Range");
    if (range.startsWith("bytes="))
        from = range.mid(6, range.indexOf('-') - 6).toLongLong();
    qint64 total = 0;
    const QByteArray bytes = readRange(file, from, 0, &total);
    // A range from 0 is answered like a request without one, with 200 and the whole file.
    Response response(from > 0 ? 206 : 200, bytes);
    if (from > 0)
        response.withHeader("Content-Range", "bytes " + QByteArray::number(from) + '-'
                                                 + QByteArray::number(total - 1) + '/' + QByteArray::number(total));
    return response;
}

Response CTestHostServer::handleControl(const Request &request)
{
    const QByteArray what = request.path().mid(int(qstrlen("/_control/")));
    if (what == "faults") {
        // A body that is not a JSON array gives an empty list, so nothing is planted and the
        // answer is still "ok".
        const QJsonArray faults = QJsonDocument::fromJson(request.body).array();
        for (const QJsonValue &value : faults) {
            const QJsonObject details = value.toObject();
            Fault fault;
            fault.method = details.value(QStringLiteral("method")).toString().toLatin1();
            fault.pathSuffix = details.value(QStringLiteral("path")).toString().toLatin1();
            // Without a count the fault answers one request.
            fault.count = details.value(QStringLiteral("count")).toInt(1);
            fault.details = details;
            // New faults go behind those still waiting, which are therefore used first.
            m_Faults.append(fault);
        }
        return Response(200, "ok");
    }
    if (what == "requests")
        return Response(200, QJsonDocument(m_Requests).toJson(QJsonDocument::Compact));
    // Sessions are kept, so a client that is logged in can go on after a clear.
    if (what == "clear") {
        m_Requests = QJsonArray();
        m_Faults.clear();
        return Response(200, "ok");
    }
    return Response(404, "unknown control");
}
