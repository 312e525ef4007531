// Every thread of the program logs through one log. This measures log lines
// per second into a log file on 1 and 4 threads beside a bare loop of one
// write() per line of the same length, and the longest time a line of another
// thread waits while a file is rotated (zipped).
//
//   bench_log [lines per run]
// Goal: the log reaches at least 50 % of the bare loop.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "support/CBenchArguments.h"
#include "threading/logging/CLog.h"
#include "threading/logging/CLogStream.h"
#include "threading/threads/CBasicThread.h"

namespace {

// A line as the log writes it for the statement in logLines().
const QByteArray s_Line("131226 12:00:00.123 [Info] MainThread main.cpp:logLines(42) \"synchronised\" 123456 \"files in\" \"/home/user/Korvalink/Space\"\n");

double bareWriteLinesPerSecond(const QString &path, int lines, int threads)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_TRUNC, 0600);
    if (fd < 0)
        return 0;
    QElapsedTimer timer;
    timer.start();
    std::vector<QThread *> workers;
    for (int t = 0; t < threads; ++t)
        workers.push_back(QThread::create([&] {
            for (int i = 0; i < lines / threads; ++i)
                if (::write(fd, s_Line.constData(), size_t(s_Line.size())) < 0)
                    return;
        }));
    for (QThread *worker : workers)
        worker->start();
    for (QThread *worker : workers) {
        worker->wait();
        delete worker;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    ::close(fd);
    return lines / seconds;
}

void logLines(int count)
{
    for (int i = 0; i < count; ++i)
        ZQ_INFO << "synchronised" << 123456 + i % 10 << "files in" << QStringLiteral("/home/user/Korvalink/Space");
}

double logLinesPerSecond(const QString &folder, int lines, int threads)
{
    QDir(folder).removeRecursively();
    CLog log(QStringLiteral("log.log"));
    log.restart(CPath(folder), CLog::eLevelDebug, CLog::eFile, false);
    QElapsedTimer timer;
    timer.start();
    std::vector<QThread *> workers;
    for (int t = 0; t < threads; ++t)
        workers.push_back(QThread::create([&] { logLines(lines / threads); }));
    for (QThread *worker : workers)
        worker->start();
    for (QThread *worker : workers) {
        worker->wait();
        delete worker;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    log.stop();
    return lines / seconds;
}

class CWriterThread : public CBasicThread
{
public:
    CWriterThread()
        : CBasicThread(false, QStringLiteral("Writer"))
    {
    }
    std::atomic<bool> done { false };

protected:
    void runMethod() override
    {
        logLines(1500000);
        done = true;
    }
};

// A writer thread logs into its own file until it rotates a few times (a
// small size limit stands for the 30 MiB); the main thread logs into its
// file now and then and measures how long each of its lines takes.
void rotationStall(const QString &folder)
{
    QDir(folder).removeRecursively();
    CLog log(QStringLiteral("log.log"));
    log.restart(CPath(folder), CLog::eLevelDebug, CLog::eFile, true);
    log.setMaxFileSize(64LL * 1024 * 1024);
    CWriterThread writer;
    qint64 worstNs = 0;
    qint64 lines = 0;
    writer.startThread();
    while (!writer.done) {
        QElapsedTimer line;
        line.start();
        ZQ_INFO << "probe";
        worstNs = qMax(worstNs, line.nsecsElapsed());
        ++lines;
        QThread::usleep(100);
    }
    writer.wait();
    log.stop();
    const int zips = QDir(folder).entryList(QStringList(QStringLiteral("Writer*.zip"))).size();
    printf("rotation: %d zips of 64 MiB files by another thread; longest line of the main thread %.1f ms (%lld lines)\n",
        zips, worstNs / 1e6, lines);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CBenchArguments arguments(QStringLiteral(
        "Log lines per second into a log file on 1 and 4 threads beside a bare loop\n"
        "of one write() per line, and the longest wait of a line while the file is\n"
        "rotated.\n"
        "Goal: the log reaches at least 50 % of the bare loop."));
    arguments.value(QStringLiteral("lines"), QStringLiteral("lines per run (default 400000)"));
    arguments.parse(app.arguments());
    const int lines = int(arguments.valueNumber(0, 400000));
    QTemporaryDir temp;
    const QString folder = temp.filePath(QStringLiteral("logs"));

    printf("%d lines of %d bytes\n", lines, int(s_Line.size()));
    for (int threads : { 1, 4 }) {
        const double bare = bareWriteLinesPerSecond(temp.filePath(QStringLiteral("bare.log")), lines, threads);
        const double logged = logLinesPerSecond(folder, lines, threads);
        printf("%d thread(s): log %.0f lines/s, bare write() %.0f lines/s: %.0f %% (goal >= 50 %%)\n", threads, logged,
            bare, 100.0 * logged / bare);
    }
    rotationStall(folder);
    return 0;
}
