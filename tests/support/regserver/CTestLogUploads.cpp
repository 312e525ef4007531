/*
 * Reads multipart form posts and keeps the latest ones in memory for a test to inspect. receive()
 * checks the size, lets parse() cut the body at the boundary named by the content type, and maps
 * the outcome to an HTTP status. parsePart() then sorts each part into the text fields or the
 * files of the upload, and toJson() lists what was kept.
 */
#include "CTestLogUploads.h"

#include <QJsonObject>

namespace {

const QByteArray LineEnd("\r\n");
// A part of a support form carries a few headers, each a short line.
constexpr int MaxPartHeadBytes = 4096;

} // namespace

int CTestLogUploads::receive(const QByteArray &contentType, const QByteArray &body)
{
    if (body.size() > MaxFormBytes)
        return 413;
    // Filled apart from the list, because a form that fails halfway leaves the parts read so far
    // in it.
    Upload upload;
    if (!parse(contentType, body, &upload))
        return 400;
    m_Kept.append(upload);
    // With MaxKept at 4, a fifth form pushes out the first.
    while (m_Kept.size() > MaxKept)
        m_Kept.removeFirst();
    return 200;
}

QJsonArray CTestLogUploads::toJson() const
{
    QJsonArray list;
    for (const Upload &upload : m_Kept) {
        QJsonObject fields;
        for (auto it = upload.fields.cbegin(); it != upload.fields.cend(); ++it)
            fields.insert(it.key(), it.value());
        QJsonArray files;
        for (const FilePart &file : upload.files) {
            // JSON strings hold text, so the file's bytes travel as Base64; "size" is the length
            // before encoding.
            files.append(QJsonObject { { QStringLiteral("name"), file.name },
                                       { QStringLiteral("filename"), file.fileName },
                                       { QStringLiteral("type"), file.contentType },
                                       { QStringLiteral("size"), file.data.size() },
                                       { QStringLiteral("data"), QString::fromLatin1(file.data.toBase64()) } });
        }
        list.append(QJsonObject { { QStringLiteral("fields"), fields }, { QStringLiteral("files"), files } });
    }
    return list;
}

QByteArray CTestLogUploads::boundaryOf(const QByteArray &contentType)
{
    const int semicolon = contentType.indexOf(';');
    if (semicolon < 0 || contentType.left(semicolon).trimmed().toLower() != "multipart/form-data")
        return QByteArray();
    return parameter(contentType.mid(semicolon), "boundary");
}

// A parameter of a header value ('; name=value' or '; name="value"').
QByteArray CTestLogUploads::parameter(const QByteArray &header, const QByteArray &name)
{
    for (const QByteArray &item : header.split(';')) {
        // The lower-cased name is compared, so callers pass theirs in lower case. Items without
        // "=", such as the leading "form-data", are skipped.
        const int equals = item.indexOf('=');
        if (equals < 0 || item.left(equals).trimmed().toLower() != name)
            continue;
        QByteArray value = item.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return QByteArray();
}

bool CTestLogUploads::parse(const QByteArray &contentType, const QByteArray &body, Upload *upload)
{
    const QByteArray boundary = boundaryOf(contentType);
    if (boundary.isEmpty() || boundary.size() > 70)
        return false;
    const QByteArray delimiter = "--" + boundary;
    if (!body.startsWith(delimiter))
        return false;
    int at = delimiter.size();
    // At the top of each round, at stands just behind a delimiter: "--" there ends the form, a
    // line end starts another part.
    for (;;) {
        if (body.mid(at, 2) == "--")
            return true; // the closing delimiter
        if (body.mid(at, 2) != LineEnd)
            return false;
        at += 2;
        // The line end before a delimiter belongs to the delimiter, not to the content. With
        // boundary "b" and the body "--b", line end, 10 bytes of part, line end, "--b--", the part
        // starts at 5, next is 15 and at becomes 15 + 2 + 3 = 20, where the closing "--" stands.
        const int next = body.indexOf(LineEnd + delimiter, at);
        if (next < 0 || !parsePart(body.mid(at, next - at), upload))
            return false;
        at = next + LineEnd.size() + delimiter.size();
    }
}

bool CTestLogUploads::parsePart(const QByteArray &part, Upload *upload)
{
    const int headEnd = part.indexOf(LineEnd + LineEnd);
    if (headEnd < 0 || headEnd > MaxPartHeadBytes)
        return false;
    QByteArray disposition;
    QByteArray type;
    // Splitting at the line feed leaves a carriage return on the line, which trimmed() takes off
    // the values.
    for (const QByteArray &line : part.left(headEnd).split('\n')) {
        const int colon = line.indexOf(':');
        if (colon < 0)
            return false;
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (name == "content-disposition")
            disposition = line.mid(colon + 1).trimmed();
        else if (name == "content-type")
            type = line.mid(colon + 1).trimmed();
    }
    if (!disposition.toLower().startsWith("form-data"))
        return false;
    const QString fieldName = QString::fromUtf8(parameter(disposition, "name"));
    if (fieldName.isEmpty())
        return false;
    const QByteArray content = part.mid(headEnd + 2 * LineEnd.size());
    // The presence of a file name makes a part a file, even when the name is empty. A repeated
    // field name keeps its last value, while files with the same name are all kept.
    if (!disposition.contains("filename=")) {
        upload->fields.insert(fieldName, QString::fromUtf8(content));
        return true;
    }
    upload->files.append(
        FilePart { fieldName, QString::fromUtf8(parameter(disposition, "filename")), QString::fromUtf8(type), content });
    return true;
}
