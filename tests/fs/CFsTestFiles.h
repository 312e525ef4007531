#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QDirIterator>
#include <QtTest>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <grp.h>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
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

// A Unix socket bound at path (the entry stays after the descriptor is
// closed); its descriptor, or -1.
inline int bindSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    if (name.size() >= int(sizeof(address.sun_path)))
        return -1;
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int handle = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle >= 0 && ::bind(handle, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(handle);
        return -1;
    }
    return handle;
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

// Runs check in a child process without root's privileges, so that a test of
// "permission denied" neither passes for the wrong reason nor skips when the
// tests run as root (as CI does). As root the child becomes the user nobody,
// after folder and everything in it were handed to that user; as anyone
// else the child keeps the user. check gives 0 when all is as expected,
// else a number of its own that tells what was not. Gives check's number,
// or -1 when the child could not run or did not end normally.
inline int runUnprivileged(const QString &folder, const std::function<int()> &check)
{
    constexpr uid_t Nobody = 65534;
    if (isRoot()) {
        const QByteArray top = QFile::encodeName(folder);
        if (::lchown(top.constData(), Nobody, Nobody) != 0)
            return -1;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (::lchown(QFile::encodeName(it.next()).constData(), Nobody, Nobody) != 0)
                return -1;
        }
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (isRoot() && (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0))
            ::_exit(125);
        const int result = check();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(result);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child process that keeps a file open (read descriptor 3) until it is
// stopped; the way another program holds a file.
class CChildHolder
{
public:
    // forWriting opens the file for appending instead of reading.
    explicit CChildHolder(const QString &path, bool forWriting = false)
    {
        const QString open = forWriting ? QStringLiteral("exec 3>>\"$1\"") : QStringLiteral("exec 3<\"$1\"");
        m_Process.start(QStringLiteral("sh"),
                        { QStringLiteral("-c"), open + QStringLiteral("; echo ready; exec sleep 30"),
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
