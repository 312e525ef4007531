#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <unistd.h>

#include "CRecordingLog.h"
#include "misc/CPath.h"
#include "system/platform/CPlatformError.h"

// Small helpers shared by the file-system tests.
namespace FsTest {

inline bool writeFile(const QString &path, const QByteArray &content = QByteArray("data"))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool isRoot()
{
    return ::geteuid() == 0;
}

// A child process that keeps a file open (read descriptor 3) until it is
// stopped; the way another program holds a file.
class CChildHolder
{
public:
    explicit CChildHolder(const QString &path)
    {
        m_Process.start(QStringLiteral("sh"),
                        { QStringLiteral("-c"), QStringLiteral("exec 3<\"$1\"; echo ready; exec sleep 30"),
                          QStringLiteral("sh"), path });
        m_Ready = m_Process.waitForReadyRead(5000) && m_Process.readAll().contains("ready");
    }
    ~CChildHolder()
    {
        m_Process.kill();
        m_Process.waitForFinished(5000);
    }
    bool isReady() const { return m_Ready; }

private:
    QProcess m_Process;
    bool m_Ready = false;
};

// The frame of a file-system test: a log that records every line (started
// once), and per test function a fresh folder, an empty log and no injected
// failures left over.
class CFsFixture
{
public:
    void start() { m_Log.start(); }
    bool renew()
    {
        m_Log.clear();
        m_Dir.reset(new QTemporaryDir);
        return m_Dir->isValid();
    }
    void finish()
    {
        CPlatformError::clearInjected();
        m_Dir.reset();
    }

    QString text(const QString &name) const { return m_Dir->filePath(name); }
    CPath path(const QString &name) const { return CPath(text(name)); }
    QString folder() const { return m_Dir->path(); }
    CRecordingLog &log() { return m_Log; }
    int criticalCount() const { return m_Log.count(QStringLiteral("[Critical]")); }

private:
    CRecordingLog m_Log;
    std::unique_ptr<QTemporaryDir> m_Dir;
};

} // namespace FsTest
