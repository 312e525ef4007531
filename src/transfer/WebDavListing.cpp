/*
 * Turns WebDAV multistatus bodies into relative paths or a length, and picks slot numbers out of
 * such paths. Both parsers check the size first and then let CMultistatusReader call them back at
 * the elements of one fixed path; the listing parser collects the hrefs and judges them only after
 * the whole body was read. Its relative names can go on through getSlotNumbers to getNextFreeSlot,
 * which yields the first slot not taken.
 */
#include "transfer/WebDavListing.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <algorithm>

#include "misc/CXMLReader.h"
#include "threading/logging/CLogStream.h"

namespace {

// The multistatus reply is read in one streaming pass that keeps no tree:
// each element's place is matched by the local names on the way down to it
// (the DAV namespace's prefix differs from server to server).
class CMultistatusReader
{
public:
    explicit CMultistatusReader(const QByteArray &body)
        : m_Reader(body)
    {
        // With namespaces on, name() leaves the prefix out, so D:href and d:href both compare as
        // href.
        m_Reader.setNamespaceProcessing(true);
    }

    // Calls onMatch(reader) at each element whose local path from the root is
    // path; onMatch consumes the element up to its end. False for a body that
    // is not well-formed, too deep or carries a document type (none of which
    // a WebDAV server sends), with the reason in errorText().
    template <typename OnMatch>
    bool forEach(const QVector<QLatin1String> &path, OnMatch onMatch)
    {
        // Depth of the open elements, and how many of them lie on the path.
        int depth = 0;
        int matched = 0;
        while (!m_Reader.atEnd()) {
            switch (m_Reader.readNext()) {
            case QXmlStreamReader::DTD:
                // Refused as soon as the declaration is met, before any element is handed on.
                m_Error = QStringLiteral("a document type declaration");
                return false;
            case QXmlStreamReader::StartElement:
                if (++depth > CXMLReader::MaxDepth) {
                    m_Error = QStringLiteral("elements nested deeper than %1 levels").arg(CXMLReader::MaxDepth);
                    return false;
                }
                // An element counts only when all its parents lie on the path. For
                // multistatus/response/href, an href inside response/propstat is at depth 4 with
                // matched still 2, so it is passed over.
                if (matched == depth - 1 && matched < path.size() && m_Reader.name() == path.at(matched)) {
                    ++matched;
                    if (matched == path.size()) {
                        onMatch(m_Reader);
                        // onMatch has read the end tag already, so no EndElement arrives here and
                        // both counters step back by hand.
                        --depth;
                        --matched;
                    }
                }
                break;
            case QXmlStreamReader::EndElement:
                // Equal counters mean that the closing element itself is on the path.
                if (matched == depth)
                    --matched;
                --depth;
                break;
            default:
                break;
            }
        }
        // atEnd() is also true after an error, including one raised while onMatch was reading.
        if (m_Reader.hasError()) {
            m_Error = m_Reader.errorString();
            return false;
        }
        return true;
    }

    QString errorText() const { return m_Error; }

private:
    QXmlStreamReader m_Reader;
    QString m_Error;
};

bool withinSize(const QByteArray &body)
{
    if (body.size() <= CXMLReader::MaxSize)
        return true;
    ZQ_CRITICAL << QStringLiteral("XML refused: the document is larger than %1 bytes, size %2")
                       .arg(CXMLReader::MaxSize)
                       .arg(body.size());
    return false;
}

// The href text as a path: percent-decoded, surrounding white space removed.
CTransferPath hrefPath(const QString &text)
{
    // Trimmed before decoding, so an encoded space (%20) at either end is not taken for
    // surrounding white space.
    const QByteArray decoded = QByteArray::fromPercentEncoding(text.trimmed().toUtf8(), '%');
    return CTransferPath(QString::fromUtf8(decoded));
}

bool isBelow(const CTransferPath &path, const CTransferPath &base)
{
    // Compared by whole segments, so /log/30 is not below /log/3, and a collection is not below
    // itself, with or without a trailing slash.
    const QStringList segments = path.toString().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList baseSegments = base.toString().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return segments.size() > baseSegments.size() && segments.mid(0, baseSegments.size()) == baseSegments;
}

// "." or ".." as a segment would make the entry name another place.
bool hasDotSegment(const CTransferPath &path)
{
    // The path is decoded by now, so %2E%2E is recognised as well.
    const QStringList segments = path.toString().split(QLatin1Char('/'));
    return segments.contains(QStringLiteral(".")) || segments.contains(QStringLiteral(".."));
}

} // namespace

bool parseListDirContent(const QByteArray &response, QList<CTransferPath> &listing)
{
    if (response.isEmpty()) {
        zqPrintAssert("!response.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (!withinSize(response))
        return false;
    static const QVector<QLatin1String> hrefPlace { QLatin1String("multistatus"), QLatin1String("response"),
                                                    QLatin1String("href") };
    QStringList hrefs;
    CMultistatusReader reader(response);
    const bool read = reader.forEach(hrefPlace, [&hrefs](QXmlStreamReader &xml) {
        hrefs.append(xml.readElementText(QXmlStreamReader::IncludeChildElements));
    });
    if (!read) {
        ZQ_CRITICAL << "error in a listing of" << response.size() << "bytes:" << reader.errorText();
        return false;
    }
    // Cleared only after a complete read: a refused or broken body leaves the caller's list as it
    // was.
    listing.clear();
    CTransferPath base;
    bool haveBase = false;
    for (const QString &href : qAsConst(hrefs)) {
        const CTransferPath path = hrefPath(href);
        // An empty href is passed over before the base is chosen, so the first href with text
        // becomes the base.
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
    // A reply that names just the collection itself is a success with an empty listing.
    return haveBase;
}

bool parseContentLength(const QByteArray &response, qint64 *length)
{
    if (response.isEmpty() || !withinSize(response))
        return false;
    static const QVector<QLatin1String> lengthPlace { QLatin1String("multistatus"), QLatin1String("response"),
                                                      QLatin1String("propstat"), QLatin1String("prop"),
                                                      QLatin1String("getcontentlength") };
    // The text directly inside each such element, as one text.
    QString text;
    CMultistatusReader reader(response);
    const bool read = reader.forEach(lengthPlace, [&text](QXmlStreamReader &xml) {
        // Appending lets an empty element of another propstat add nothing; with no such element at
        // all the text stays empty and the conversion below fails.
        text += xml.readElementText(QXmlStreamReader::SkipChildElements);
    });
    if (!read)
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
    // A number beyond 32 bits, such as 4294967296, sets *ok to false and gives 0.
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
    // From the end, so that a removal leaves the pairs still to be compared in place.
    for (int i = numbers.size() - 1; i >= 1; --i) {
        if (numbers.at(i) == numbers.at(i - 1)) {
            ZQ_LOG << "removing doubled" << numbers.at(i);
            numbers.removeAt(i);
        }
    }
    // With 5, 6 and 8 taken and 5 wanted, the candidate goes 5, 6, 7 and stops at 8, giving 7;
    // slots below wanted are not looked at.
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
    // Both start as false because extractNumber leaves the flag alone when a segment has no digit.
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
