/*
 * Answers a web request with a form that encrypts or decrypts a text or an uploaded file, and
 * shows the result as hex or sends it as a download. A POST is collected piece by piece and
 * handled when the request ends, while other methods are answered at once from the URL's query.
 * Both ways fill the same set of parameters, from which onData picks a crypter, converts the input
 * and writes the answer. For a POST the response may be ended only after that, so the constructor
 * rewires the end signal.
 */
#include "core/CCryptResponse.h"

#include <QDataStream>
#include <QUrl>
#include <memory>

#include "RegServerCom/CRegServer.h"
#include "core/CGlobal.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "cryptography/CUserDataCrypter.h"
#include "lib/qhttpserver/QHttpRequest.h"
#include "lib/qhttpserver/QHttpResponse.h"
#include "threading/logging/CLogStream.h"

namespace {

// A browser submits "on" for a ticked checkbox without a value of its own and leaves an unticked
// one out. "true" is accepted as well, and anything else, including an empty value, counts as off.
bool isOn(const QString &value) { return value == QLatin1String("on") || value == QLatin1String("true"); }

QString simplifiedName(const QByteArray &text) { return QString::fromUtf8(text).simplified(); }

// Gives the readable part of binary data: the bytes 'a', 'b', 0, 'c' are shown as "ab". It serves
// the text area only; the hex output and the download keep all the bytes.
QString upToZero(const QByteArray &bytes)
{
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

struct CryptParameters
{
    QByteArray input;
    QString user;
    bool encrypt = false;
    QString type;
    bool dataStream = false;
    bool download = false;
};

// The text and the uploaded file are joined, text first, so either can be left empty. A missing
// field reads as empty, which means decrypting for the encrypt field and off for the two switches.
CryptParameters fromBody(const QByteArray &body)
{
    const QMap<QString, QByteArray> fields = parseMultipartFormData(body);
    CryptParameters p;
    p.input = fields.value(QStringLiteral("text")) + fields.value(QStringLiteral("upfile"));
    p.user = QString::fromUtf8(fields.value(QStringLiteral("user")));
    p.encrypt = fields.value(QStringLiteral("encrypt")) == "encrypt";
    p.type = QString::fromUtf8(fields.value(QStringLiteral("type")));
    p.dataStream = isOn(QString::fromUtf8(fields.value(QStringLiteral("datastream"))));
    p.download = isOn(QString::fromUtf8(fields.value(QStringLiteral("download"))));
    return p;
}

// Reads the same parameters as fromBody, with one difference: encryption is asked for with
// encrypt=true here, while the form's list submits encrypt=encrypt.
CryptParameters fromQuery(const QUrl &url)
{
    const auto item
        = [&url](const char *key) { return CHttpResponse::queryItem(url, QString::fromLatin1(key), false); };
    CryptParameters p;
    p.input = item("text").toUtf8() + item("upfile").toUtf8();
    p.user = item("user");
    p.encrypt = item("encrypt") == QLatin1String("true");
    p.type = item("type");
    p.dataStream = isOn(item("datastream"));
    p.download = isOn(item("download"));
    return p;
}

// The user name matters to CUserDataCrypter alone. A type that matches neither name gives null,
// which onData answers with "failed".
std::unique_ptr<IEncryption> crypterFor(const QString &type, const QString &user)
{
    if (type == QLatin1String("CUserDataCrypter"))
        return std::make_unique<CUserDataCrypter>(user);
    if (type == QLatin1String("CStaticMasterCrypter"))
        return std::make_unique<CStaticMasterCrypter>();
    return nullptr;
}

} // namespace

CCryptResponse::CCryptResponse(QHttpRequest *request, QHttpResponse *response, const QString &token)
    : CHttpResponse(request, response, token)
{
    if (request->method() == QLatin1String("POST")) {
        // The page is written once the whole body is there, before the
        // response ends.
        disconnect(request, &QHttpRequest::end, response, nullptr);
        connect(request, &QHttpRequest::data, this, &CCryptResponse::onBodyPiece);
        connect(request, &QHttpRequest::end, this, &CCryptResponse::onRequestEnd);
    } else {
        // Empty data tells onData to read the URL. This branch does not end the response itself
        // and leaves the request's end signal connected as it was.
        onData(QByteArray());
    }
}

void CCryptResponse::onBodyPiece(const QByteArray &piece) { m_Body += piece; }

// Takes over ending the response, since the constructor cut that connection for a POST. It has to
// come after onData, which writes but does not end.
void CCryptResponse::onRequestEnd()
{
    onData(m_Body);
    m_Body.clear();
    if (m_Response)
        m_Response->end();
}

// Unwrapping comes before decryption and wrapping after encryption, so a wrapped result can be fed
// back with the same switches. An empty POST body is treated like a plain request and falls back
// to the URL's query.
void CCryptResponse::onData(const QByteArray &data)
{
    CryptParameters p = data.isEmpty() ? fromQuery(m_Request->url()) : fromBody(data);

    QString shown;
    // When encrypting, the input is only a first value for the text area. The crypter's result or
    // a failure text replaces it, so it remains visible just when no crypter matches the type.
    if (p.encrypt) {
        shown = upToZero(p.input);
    } else if (p.dataStream) {
        // QDataStream stores a byte array as a four-byte big-endian length followed by the bytes:
        // "abc" is 00 00 00 03 61 62 63. Reading it back strips the length.
        QDataStream stream(p.input);
        QByteArray unwrapped;
        stream >> unwrapped;
        p.input = unwrapped;
    }

    QByteArray result;
    if (std::unique_ptr<IEncryption> crypter = crypterFor(p.type, p.user)) {
        if (p.encrypt)
            shown
                = crypter->encrypt(p.input, result) ? upToZero(result) : QStringLiteral("failed to encrypt");
        else
            shown
                = crypter->decrypt(p.input, result) ? upToZero(result) : QStringLiteral("failed to Decrypt");
    } else {
        // Put into the result rather than the shown text, so it reaches the user through the
        // download or as hex, 6661696c6564.
        result = QByteArrayLiteral("failed");
    }
    if (p.encrypt && p.dataStream) {
        QByteArray wrapped;
        QDataStream stream(&wrapped, QIODevice::WriteOnly);
        stream << result;
        result = wrapped;
    }
    // Filled in after the crypter has run, so this name only presets the form's user field and has
    // no effect on the current result.
    if (p.user.isEmpty())
        p.user = sRegServer()->getUserName();

    if (p.download) {
        m_Response->setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/octetstream"));
        m_Response->writeHead(200);
        m_Response->write(result);
        return;
    }
    // The token goes into the form's address so that the next submit carries it again.
    const QString action
        = m_Token.isEmpty() ? QStringLiteral("/encrypt") : QStringLiteral("/encrypt?") + tokenItem(m_Token);
    m_Response->setHeader(QStringLiteral("Content-Type"), QStringLiteral("text/html; charset=utf-8"));
    m_Response->writeHead(200);
    // Values placed in the page as text or attributes pass through escapeHtml, because a quote or
    // an angle bracket in them would otherwise break the markup. The result needs none, as hex has
    // only digits and letters.
    m_Response->write(pageHead()
        + QStringLiteral("<h1><a href='%1'>ENCRYPT API</a></h1>").arg(escapeHtml(action))
        + QStringLiteral("<form method='POST' enctype='multipart/form-data' action='%1'><p>Text<br>"
                         "<textarea name=text cols=150 rows=10>")
              .arg(escapeHtml(action))
        + escapeHtml(shown) + QStringLiteral("</textarea><br>User: <input type=text name=user value='")
        + escapeHtml(p.user)
        + QStringLiteral("' /><br /><input type=file name=upfile><br /><select name=encrypt>")
        + htmlOptions({ QStringLiteral("encrypt"), QStringLiteral("decrypt") },
            p.encrypt ? QStringLiteral("encrypt") : QStringLiteral("decrypt"))
        + QStringLiteral("</select><br /><select name=type>")
        + htmlOptions({ QStringLiteral("CStaticMasterCrypter"), QStringLiteral("CStaticKeyCrypter"),
                          QStringLiteral("CStaticPasswordCrypter"), QStringLiteral("CUserDataCrypter") },
            p.type)
        + QStringLiteral("</select><br /><input type=checkbox name=datastream checked=")
        + (p.dataStream ? QStringLiteral("true") : QStringLiteral("false"))
        + QStringLiteral(" />wrap with QDataStream<br /><input type=checkbox name=download />download<br />"
                         "<input type=submit value='Submit'></p></form><p>x'")
        + QString::fromLatin1(result.toHex()) + QStringLiteral("'</p></body></html>"));
}

// Takes the boundary from the body's first line, not from the request header. A body without a
// line break, or starting with one, gives an empty map. If a field name occurs twice, the later
// part wins.
QMap<QString, QByteArray> parseMultipartFormData(const QByteArray &body)
{
    QMap<QString, QByteArray> fields;
    const int firstBreak = body.indexOf("\r\n");
    const QByteArray boundary = firstBreak < 0 ? QByteArray() : body.left(firstBreak);
    if (boundary.isEmpty()) {
        zqPrintAssert("!bound.isEmpty()", __FILE__, __LINE__);
        return fields;
    }
    // Parts are cut by position, so that a body of many parts costs one pass.
    QList<QByteArray> parts;
    int from = 0;
    int at = 0;
    // With the boundary --X, a body of one field is cut into an empty piece before the first
    // boundary, the field's headers and value, and the closing "--" with its line break. The first
    // and last have no Content-Disposition and are skipped below.
    while ((at = body.indexOf(boundary, from)) >= 0) {
        parts.append(body.mid(from, at - from));
        from = at + boundary.size();
        if (body.mid(from, 2) == "\r\n")
            from += 2;
    }
    parts.append(body.mid(from));

    for (const QByteArray &part : qAsConst(parts)) {
        if (!part.contains("Content-Disposition"))
            continue;
        QString name;
        int position = 0;
        // Walks the header lines up to the empty one. A last line without a line break moves the
        // position to the end of the part, which stops the loop.
        while (position < part.size() && part.mid(position, 2) != "\r\n") {
            const int lineEnd = part.indexOf("\r\n", position);
            const QByteArray line = lineEnd < 0 ? QByteArray() : part.mid(position, lineEnd - position);
            position = lineEnd < 0 ? part.size() : lineEnd + 2;
            if (!line.contains("Content-Disposition"))
                continue;
            // For form-data; name="user"; filename="a.txt" only the second piece has the key
            // "name", so the field is called user. Spaces around the key and the quotes around the
            // value are removed.
            for (const QByteArray &piece : line.split(';')) {
                const QList<QByteArray> pair = piece.split('=');
                if (pair.size() == 2 && simplifiedName(pair.at(0)) == QLatin1String("name"))
                    name = simplifiedName(pair.at(1)).remove(QLatin1Char('"'));
            }
        }
        // The empty line before the value and the line break after it.
        const int valueStart = qMin(position + 2, part.size());
        // The last two bytes are the line break in front of the next boundary, so "ann" plus its
        // line break is stored as "ann". The lower limit of 0 matters for a value shorter than
        // that, because a length of -1 would make mid return the rest.
        fields.insert(name, part.mid(valueStart, qMax(0, part.size() - valueStart - 2)));
    }
    return fields;
}

// The options carry no value attribute, so the browser submits their text, which is what fromBody
// and crypterFor compare. If the selected text is not in the list, no option is marked.
QString htmlOptions(const QStringList &values, const QString &selected)
{
    QString options;
    for (const QString &value : values) {
        options += QStringLiteral("<option")
            + (value == selected ? QStringLiteral(" selected=true") : QString()) + QStringLiteral(">")
            + CHttpResponse::escapeHtml(value) + QStringLiteral("</option>");
    }
    return options;
}
