#pragma once

#include <QProcess>
#include <QString>

// A child process that holds a file (or folder) open, as its standard input,
// while this object lives: another program that has the entry open.
class CFileHolder
{
public:
    explicit CFileHolder(const QString &path)
    {
        m_Process.setStandardInputFile(path);
        m_Process.start(QStringLiteral("sleep"), { QStringLiteral("60") });
        m_Started = m_Process.waitForStarted(30000);
    }
    ~CFileHolder()
    {
        m_Process.kill();
        m_Process.waitForFinished(30000);
    }
    bool m_Started = false;
    QProcess m_Process;
};
