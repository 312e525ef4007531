#pragma once

#include <QRegExp>
#include <QString>

// One rule of the compression filter: a file-name pattern and the zlib
// deflate parameters for the files that match it. A rule is written as
// "level=0;memlevel=9:*.jpg": arguments, a colon, then the pattern.
class CFilterItem
{
public:
    CFilterItem() = default;
    virtual ~CFilterItem() = default;

    // Keeps line as the rule's text and parses it. A faulty line is logged
    // and answers false; its values may then be partly set.
    bool setFilter(const QString &line);

    QString getText() const { return m_Text; }
    // A wildcard pattern, letter case ignored, matched against a whole path.
    const QRegExp &getPattern() const { return m_Pattern; }
    // Safe on several threads at once: matching keeps its state in a copy,
    // which shares the compiled pattern.
    bool matches(const QString &path) const;

    int level = -1;
    int windowBits = -15;
    int memLevel = 8;
    int strategy = 0;

private:
    bool setArgument(const QString &item, const QString &line);

    QString m_Text;
    QRegExp m_Pattern;
};
