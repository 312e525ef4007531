#pragma once

#include <QFile>
#include <QFileInfo>

#include "system/platform/CPlatformVolume.h"

// Places a folder on a volume of another kind for as long as it lives: the
// system's mount table with one mount of the given file-system type added on
// the folder ("nfs4" gives a network volume, "tmpfs" a RAM disk).
class CFakeVolume
{
public:
    CFakeVolume(const QString &folder, const QString &fsType)
    {
        QFile file(QStringLiteral("/proc/self/mountinfo"));
        QByteArray table;
        if (file.open(QIODevice::ReadOnly))
            table = file.readAll();
        const QString point = QFileInfo(folder).canonicalFilePath();
        table += "9999 1 0:999 / " + escape(QFile::encodeName(point)) + " rw,relatime - " + fsType.toUtf8()
            + " fake:/volume rw\n";
        m_Valid = file.isOpen() && !point.isEmpty();
        CPlatformVolume::setTestMountTable(table);
    }
    ~CFakeVolume() { CPlatformVolume::setTestMountTable(QByteArray()); }
    CFakeVolume(const CFakeVolume &) = delete;
    CFakeVolume &operator=(const CFakeVolume &) = delete;

    bool isValid() const { return m_Valid; }

private:
    // As the kernel writes a field: blanks, tabs, newlines and "\" in octal.
    static QByteArray escape(const QByteArray &field)
    {
        QByteArray result;
        for (const char c : field) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\\')
                result += '\\' + QByteArray::number(int(uchar(c)), 8).rightJustified(3, '0');
            else
                result += c;
        }
        return result;
    }

    bool m_Valid = false;
};
