/*
 * Loads XML into a DOM tree after checking its size and nesting, and looks up elements by tag
 * name. Text, bytes and file content all pass through loadContent, which builds the tree only when
 * both checks succeed. checkOutsideXml runs the same checks without building a tree. A lookup
 * loads the file first if no load has succeeded yet.
 */
#include "misc/CXMLReader.h"

#include <QDomElement>
#include <QDomNodeList>
#include <QFile>
#include <QXmlStreamReader>

#include "threading/logging/CLogStream.h"

namespace {

// The DOM parser recurses once per level of nesting: a deep enough document
// overflows the stack. A streaming pass, which keeps no tree and no
// recursion, checks the nesting first.
template <typename Content>
bool checkNesting(const Content &xml, QString *error, int *line, int *column)
{
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false); // as the DOM is read
    int depth = 0;
    // A parse error ends this loop as well, so the error state has to be asked for afterwards.
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // The depth grows on start elements only. The root counts as level 1, so level 256 passes
        // and level 257 is refused.
        if (token == QXmlStreamReader::StartElement && ++depth > CXMLReader::MaxDepth) {
            *error = QStringLiteral("elements nested deeper than %1 levels").arg(CXMLReader::MaxDepth);
            *line = int(reader.lineNumber());
            *column = int(reader.columnNumber());
            return false;
        }
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    // Malformed text is refused here, before the DOM parser sees it.
    if (reader.hasError()) {
        *error = reader.errorString();
        *line = int(reader.lineNumber());
        *column = int(reader.columnNumber());
        return false;
    }
    return true;
}

} // namespace

// Replies and member messages may carry authentication codes or keys: a
// parse failure names the parser's error and position, never the content.
void CXMLReader::logParseError(const QString &error, int line, int column, qint64 length)
{
    ZQ_CRITICAL << "Failed to parse the file into a DOM tree. Error:" << error << "line" << line << "column" << column
                << "length" << length;
}

CXMLReader::CXMLReader() = default;

bool CXMLReader::checkOutsideXml(const QByteArray &xml)
{
    if (xml.size() > MaxSize) {
        // Nothing has been parsed yet, so line and column are 0.
        logParseError(QStringLiteral("the document is larger than %1 bytes").arg(MaxSize), 0, 0, xml.size());
        return false;
    }
    QString error;
    int line = 0;
    int column = 0;
    if (!checkNesting(xml, &error, &line, &column)) {
        logParseError(error, line, column, xml.size());
        return false;
    }
    return true;
}

CXMLReader::~CXMLReader() = default;

template <typename Content>
bool CXMLReader::loadContent(const Content &xml)
{
    QString error;
    int line = 0;
    int column = 0;
    if (xml.size() > MaxSize) {
        logParseError(QStringLiteral("the document is larger than %1 bytes").arg(MaxSize), 0, 0, xml.size());
        return false;
    }
    // The DOM parser runs only if the nesting check passed. Both fill the same error variables, so
    // one log call serves either failure.
    if (!checkNesting(xml, &error, &line, &column) || !m_Document.setContent(xml, false, &error, &line, &column)) {
        // Drops whatever tree an earlier load left, so lookups cannot answer from old content
        // after a refusal.
        m_Document.clear();
        logParseError(error, line, column, xml.size());
        return false;
    }
    m_Loaded = true;
    return true;
}

bool CXMLReader::loadInXMLByString(const QString &xml)
{
    return loadContent(xml);
}

bool CXMLReader::loadInXMLByByteArray(const QByteArray &xml)
{
    return loadContent(xml);
}

bool CXMLReader::loadInXML()
{
    ZQ_ASSERT(m_FilePath.length() > 0);
    if (m_FilePath.isEmpty())
        return false;
    // Cleared before the file is opened: if opening fails, the document is empty and not the
    // previous one.
    m_Document.clear();
    QFile file(m_FilePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ZQ_CRITICAL << "Failed to open file for reading." << m_FilePath << file.errorString();
        return false;
    }
    // Refuses an oversized file before any of it is read into memory.
    if (file.size() > MaxSize) {
        logParseError(QStringLiteral("the document is larger than %1 bytes").arg(MaxSize), 0, 0, file.size());
        return false;
    }
    // One byte above the limit is enough for loadContent to refuse a file that grew after the size
    // check, without reading all of it.
    const QByteArray content = file.read(MaxSize + 1);
    file.close();
    return loadContent(content);
}

void CXMLReader::ensureLoaded()
{
    // A failed load leaves the flag unset, so the next lookup tries the file again.
    if (!m_Loaded)
        loadInXML();
}

QString CXMLReader::getValue(const QString &tagName)
{
    const QDomNode node = getNode(tagName);
    return node.isNull() ? QString() : node.toElement().text();
}

QDomNode CXMLReader::getNode(const QString &tagName)
{
    ensureLoaded();
    // The list is in document order, so the first entry is the first such element. Without a match
    // the caller gets a null node.
    const QDomNodeList nodes = m_Document.elementsByTagName(tagName);
    return nodes.isEmpty() ? QDomNode() : nodes.at(0);
}

QString CXMLReader::toString() const
{
    // Does not trigger a load, unlike the lookups. Nested levels are indented by one space.
    return m_Document.toString(1);
}
