/*
 * Holds an ini file as a sorted map of sections, each a sorted map of keys to values. load() fills
 * it line by line through addSection() and setValue(), and save() writes it back from the maps.
 * Sections and keys therefore come out in key order, and lines that fit neither pattern are lost,
 * so a file loaded and saved again can differ from its source.
 */
#include "system/CDesktopIniFileWindows.h"

#include <QRegularExpression>
#include <QTextStream>

#include "fs/CFile.h"
#include "threading/logging/CLogStream.h"

CDesktopIniFileWindows::CDesktopIniFileWindows() = default;

CDesktopIniFileWindows::~CDesktopIniFileWindows() = default;

bool CDesktopIniFileWindows::addSection(const QString &section)
{
    if (m_Sections.contains(section))
        return false;
    m_Sections.insert(section, Section());
    return true;
}

bool CDesktopIniFileWindows::setValue(const QString &key, const QString &value, const QString &section)
{
    m_Sections[section].insert(key, value);
    return true;
}

QString CDesktopIniFileWindows::value(const QString &key, const QString &section) const
{
    return m_Sections.value(section).value(key);
}

bool CDesktopIniFileWindows::operator==(const CDesktopIniFileWindows &other) const
{
    return m_Sections == other.m_Sections;
}

bool CDesktopIniFileWindows::load(const CPath &path)
{
    CFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ZQ_CRITICAL << "failed to open file" << path.toString();
        m_Sections.clear();
        return false;
    }
    m_Sections.clear();
    // Greedy: the section name runs to the last ']', the key to the last '='.
    static const QRegularExpression sectionLine(QStringLiteral("^(\\[)((\\w|\\W){1,})(\\])$"));
    // "a=b=c" gives the key "a=b" and the value "c"; the value may be empty, the key may not.
    static const QRegularExpression valueLine(QStringLiteral("^((\\w|\\W){1,})(=)((\\w|\\W){0,})$"));
    QString section;
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        // Tested first, so "[a=b]" is a section and not a value.
        const QRegularExpressionMatch sectionMatch = sectionLine.match(line);
        if (sectionMatch.hasMatch()) {
            section = sectionMatch.captured(2);
            // A repeated section keeps its earlier keys; later lines add to it, and a repeated key
            // takes the last value.
            addSection(section);
            continue;
        }
        const QRegularExpressionMatch valueMatch = valueLine.match(line);
        if (valueMatch.hasMatch())
            setValue(valueMatch.captured(1), valueMatch.captured(4), section);
    }
    return true;
}

bool CDesktopIniFileWindows::save(const CPath &path) const
{
    CFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ZQ_CRITICAL << "failed to create file" << path.toString();
        return false;
    }
    // Read by the Windows shell: "\r\n" line ends on every system.
    static const QString lineEnd = QStringLiteral("\r\n");
    QTextStream stream(&file);
    for (auto section = m_Sections.constBegin(); section != m_Sections.constEnd(); ++section) {
        stream << QStringLiteral("[%1]").arg(section.key()) << lineEnd;
        for (auto entry = section->constBegin(); entry != section->constEnd(); ++entry)
            stream << entry.key() << QLatin1Char('=') << entry.value() << lineEnd;
        stream << lineEnd;
    }
    // Pushes the stream's buffered text into the file while it is still open, so that the result
    // below covers it.
    stream.flush();
    file.close();
    return stream.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
}
