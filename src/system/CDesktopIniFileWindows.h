#pragma once

#include <QMap>
#include <QString>

#include "misc/CPath.h"

// The desktop.ini file of a folder: sections of key=value lines, read and
// written in the system's 8-bit encoding with "\r\n" line ends.
class CDesktopIniFileWindows
{
public:
    using Section = QMap<QString, QString>;

    CDesktopIniFileWindows();
    virtual ~CDesktopIniFileWindows();

    // False (and no change) when the section exists.
    bool addSection(const QString &section);
    // Creates the section when missing; replaces an existing value.
    bool setValue(const QString &key, const QString &value, const QString &section);
    QString value(const QString &key, const QString &section) const;

    // Replaces the content with the file's; a file that cannot be opened is
    // logged and leaves the object empty.
    bool load(const CPath &path);
    bool save(const CPath &path) const;

    QMap<QString, Section> sections() const { return m_Sections; }
    bool operator==(const CDesktopIniFileWindows &other) const;
    bool operator!=(const CDesktopIniFileWindows &other) const { return !(*this == other); }

private:
    QMap<QString, Section> m_Sections;
};
