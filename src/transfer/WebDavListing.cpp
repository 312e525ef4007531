#include "transfer/WebDavListing.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QXmlQuery>
#include <QXmlSerializer>
#include <QXmlStreamReader>
#include <algorithm>

#include "misc/CXMLReader.h"
#include "threading/logging/CLogStream.h"

const char *const WebDavListQuery = "<result>{doc($xml)/*:multistatus/*:response/*:href}</result>";
const char *const WebDavContentLengthQuery =
    "doc($xml)/*:multistatus/*:response/*:propstat/*:prop/*:getcontentlength/text()";

namespace {

// Runs the query over a body that passed the outside-XML check; false for a
// refused body or a failed query.
bool runQuery(const QByteArray &body, const char *query, QByteArray *result)
{
    if (!CXMLReader::withinLimits(body))
        return false;
    QBuffer buffer(result);
    return evaluateXQuery(&buffer, body, QString::fromLatin1(query));
}

// The href text as a path: percent-decoded, surrounding white space removed.
CTransferPath hrefPath(const QString &text)
{
    const QByteArray decoded = QByteArray::fromPercentEncoding(text.trimmed().toUtf8(), '%');
    return CTransferPath(QString::fromUtf8(decoded));
}

bool isBelow(const CTransferPath &path, const CTransferPath &base)
{
    const QStringList segments = path.toString().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList baseSegments = base.toString().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return segments.size() > baseSegments.size() && segments.mid(0, baseSegments.size()) == baseSegments;
}

// "." or ".." as a segment would make the entry name another place.
bool hasDotSegment(const CTransferPath &path)
{
    const QStringList segments = path.toString().split(QLatin1Char('/'));
    return segments.contains(QStringLiteral(".")) || segments.contains(QStringLiteral(".."));
}

} // namespace

bool evaluateXQuery(QIODevice *output, const QByteArray &inputData, const QString &queryString)
{
    if (inputData.isEmpty()) {
        zqPrintAssert("!inputData.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (queryString.isEmpty()) {
        zqPrintAssert("!queryString.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    QBuffer input;
    input.setData(inputData);
    input.open(QIODevice::ReadOnly);
    QXmlQuery query;
    query.bindVariable(QStringLiteral("xml"), &input);
    query.setQuery(queryString, QUrl());
    if (!query.isValid()) {
        zqPrintAssert("query.isValid()", __FILE__, __LINE__);
        return false;
    }
    output->open(QIODevice::WriteOnly);
    QXmlSerializer serializer(query, output);
    query.evaluateTo(&serializer);
    output->close();
    return true;
}

bool parseListDirContent(const QByteArray &response, QList<CTransferPath> &listing)
{
    if (response.isEmpty()) {
        zqPrintAssert("!response.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    QByteArray tempResult;
    if (!runQuery(response, WebDavListQuery, &tempResult)) {
        ZQ_CRITICAL << "unable to read the listing of" << response.size() << "bytes";
        return false;
    }
    listing.clear();
    QXmlStreamReader reader(tempResult);
    CTransferPath base;
    bool haveBase = false;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("href"))
            continue;
        const CTransferPath path = hrefPath(reader.readElementText(QXmlStreamReader::IncludeChildElements));
        if (path.toString().isEmpty()) {
            ZQ_CRITICAL << "empty text in a listing of" << response.size() << "bytes";
            continue;
        }
        if (!haveBase) {
            // The first href names the listed collection itself.
            base = path;
            haveBase = true;
            continue;
        }
        if (hasDotSegment(path)) {
            ZQ_WARNING << "listing entry with a \".\" or \"..\" segment skipped:" << path.toString();
            continue;
        }
        if (!isBelow(path, base)) {
            ZQ_WARNING << "listing entry outside the listed collection skipped:" << path.toString();
            continue;
        }
        const CTransferPath relative = path.relativeTo(base);
        if (relative.toString().isEmpty()) {
            ZQ_CRITICAL << "empty path in a listing of" << response.size() << "bytes";
            continue;
        }
        listing.append(relative);
    }
    if (reader.hasError()) {
        ZQ_CRITICAL << "error!" << reader.errorString();
        return false;
    }
    return haveBase;
}

bool parseContentLength(const QByteArray &response, qint64 *length)
{
    if (response.isEmpty())
        return false;
    QByteArray text;
    if (!runQuery(response, WebDavContentLengthQuery, &text))
        return false;
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (ok)
        *length = value;
    return ok;
}

quint32 extractNumber(bool *ok, const QString &text)
{
    static const QRegularExpression number(QStringLiteral("(\\d+)"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return 0;
    return match.captured(1).toUInt(ok);
}

QList<quint32> getSlotNumbers(const QList<CTransferPath> &listing)
{
    static const QRegularExpression slotName(QStringLiteral("^\\d+M$"));
    QList<quint32> numbers;
    for (const CTransferPath &name : listing) {
        const QString text = name.toString();
        if (!slotName.match(text).hasMatch())
            continue;
        bool ok = false;
        const quint32 number = extractNumber(&ok, text);
        if (ok)
            numbers.append(number);
    }
    return numbers;
}

quint32 getNextFreeSlot(QList<quint32> &numbers, quint32 wanted)
{
    std::sort(numbers.begin(), numbers.end());
    for (int i = numbers.size() - 1; i >= 1; --i) {
        if (numbers.at(i) == numbers.at(i - 1)) {
            ZQ_LOG << "removing doubled" << numbers.at(i);
            numbers.removeAt(i);
        }
    }
    quint32 candidate = wanted;
    for (auto it = std::lower_bound(numbers.cbegin(), numbers.cend(), wanted); it != numbers.cend(); ++it) {
        if (*it != candidate && *it != 0)
            break;
        candidate = *it + 1;
    }
    return candidate;
}

QPair<quint32, quint32> getLogPosition(const CTransferUrl &url)
{
    const QStringList path = url.getPath().toString().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (path.size() < 2) {
        zqPrintAssert("path.size() == 2", __FILE__, __LINE__);
        return { 0, 0 };
    }
    bool logPageOk = false;
    bool logMessageOk = false;
    const quint32 page = extractNumber(&logPageOk, path.at(path.size() - 2));
    const quint32 slot = extractNumber(&logMessageOk, path.last());
    if (!logPageOk || !logMessageOk) {
        zqPrintAssert("logPageOk && logMessageOk", __FILE__, __LINE__);
        return { 0, 0 };
    }
    return { page, slot };
}
