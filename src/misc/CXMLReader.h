#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QDomNode>
#include <QString>

// A small DOM reader for server replies and the program's XML files: filled
// from a text, bytes or a file, then asked for the text of the first element
// of a tag name anywhere in the document.
class CXMLReader
{
public:
    // Limits for outside XML, checked before the tree is built: deeper or
    // larger documents are refused with a logged error.
    static constexpr int MaxDepth = 256;
    static constexpr int MaxSize = 16 * 1024 * 1024;

    CXMLReader();
    virtual ~CXMLReader();

    // The size and nesting check alone, for outside XML that another parser
    // reads: false, with the same [Critical] line as a refused load.
    static bool checkOutsideXml(const QByteArray &xml);

    bool loadInXMLByString(const QString &xml);
    bool loadInXMLByByteArray(const QByteArray &xml);
    // Loads m_FilePath.
    bool loadInXML();

    // The concatenated text of the first element with that tag name; empty
    // when there is none. Loads the file first when nothing is loaded yet.
    virtual QString getValue(const QString &tagName);
    QDomNode getNode(const QString &tagName);
    QString toString() const;

    bool isLoaded() const { return m_Loaded; }

    // The file to load on first use.
    QString m_FilePath;

private:
    void ensureLoaded();
    template <typename Content>
    bool loadContent(const Content &xml);
    static void logParseError(const QString &error, int line, int column, qint64 length);

    QDomDocument m_Document;
    bool m_Loaded = false;
};
