#include "misc/CXMLReader.h"

#include <QDomElement>
#include <QDomNodeList>
#include <QFile>

#include "threading/logging/CLogStream.h"

// Replies and member messages may carry authentication codes or keys: a
// parse failure names the parser's error and position, never the content.
void CXMLReader::logParseError(const QString &error, int line, int column, int length)
{
    ZQ_CRITICAL << "Failed to parse the file into a DOM tree. Error:" << error << "line" << line << "column" << column
                << "length" << length;
}

CXMLReader::CXMLReader() = default;

CXMLReader::~CXMLReader() = default;

template <typename Content>
bool CXMLReader::loadContent(const Content &xml)
{
    QString error;
    int line = 0;
    int column = 0;
    if (!m_Document.setContent(xml, false, &error, &line, &column)) {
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
    m_Document.clear();
    QFile file(m_FilePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ZQ_CRITICAL << "Failed to open file for reading." << m_FilePath << file.errorString();
        return false;
    }
    QString error;
    int line = 0;
    int column = 0;
    if (!m_Document.setContent(&file, false, &error, &line, &column)) {
        logParseError(error, line, column, int(file.size()));
        file.close();
        return false;
    }
    file.close();
    m_Loaded = true;
    return true;
}

void CXMLReader::ensureLoaded()
{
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
    const QDomNodeList nodes = m_Document.elementsByTagName(tagName);
    return nodes.isEmpty() ? QDomNode() : nodes.at(0);
}

QString CXMLReader::toString() const
{
    return m_Document.toString(1);
}
