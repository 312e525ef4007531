// The sync engine on a watched Space folder, as the end-to-end tests run it
// (the real inotify watcher, the task threads, a database made by the schema
// code, the version cache), in a child process of its own, so that neither
// the tree generator nor the measuring counts. Prints:
//
//  (a) the time from writing 1,000 and then 10,000 small files into the
//      Space until the last outgoing event row exists, and the engine's
//      CPU time (user and system) per file meanwhile;
//  (b) for the scan benchmark's tree (bench/support/ScanTree.h, same seed)
//      copied into the Space and synced until its last outgoing event row
//      exists: the sync time, the engine's CPU time per entry meanwhile, the
//      child's peak resident set (VmHWM, goal at most 100 MB) and whether the kernel's event queue overflowed (a scan
//      of the kind ST_Error ran);
//  (c) then, with watches on every folder and nothing changing, the child's
//      CPU time (user and system) over 60 s divided by those 60 s (goal at
//      most 0.2 % of one core), with its voluntary context switches per
//      second.
//
//   bench_sync [--idle-seconds N] [--keep] [--small-only | --tree-only] [--log-warning]
//
// --small-only runs (a) alone, --tree-only skips (a).
// --log-warning runs the engine at the warning log level instead of the
// program's default, debug.
//
// Everything lives in one temporary folder (TMPDIR), which must be on a disk
// file system: inotify and the engine behave otherwise on a tmpfs. --keep
// leaves it behind, with the child's log (folder "logs").

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <linux/magic.h>
#include <sqlite3.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "support/CBenchArguments.h"
#include "CSyncEngineRun.h"
#include "CTestEnvironment.h"
#include "core/CSpace.h"
#include "core/CTaskManager.h"
#include "db/CDBConnection.h"
#include "events/EventMetaTypes.h"
#include "support/ProcStats.h"
#include "support/ScanTree.h"
#include "threading/logging/CLog.h"

namespace {

const char *const ChildOption = "--child";
const char *const LogWarningOption = "--log-warning";
constexpr int StartTimeoutMs = 120000;
// The child gives up waiting for rows when none came for this long.
constexpr int StallMs = 300000;
constexpr double PeakGoalMB = 100.0;
constexpr double IdleGoalPercent = 0.2;
// The settle wait of the scanner (a change is taken once it has been quiet
// this long) and the goal of (a) beside cp -r plus md5sum.
constexpr int SettleMs = 2000;
constexpr double SmallGoalRatio = 10.0;
constexpr double TreeGoalRatio = 10.0;

// ---- child ------------------------------------------------------------------------

// The child logs as the program does: the program's log at the setting's
// default level (debug; --log-warning gives the warning level, which skips
// trace lines), into files in the folder "logs" of the bench's folder, so
// that trace lines cost what they cost in the program. It counts the lines
// that tell of changes lost by the kernel's queue overflowing.
class CChildLog : public CLog
{
public:
    CChildLog()
        : CLog(QStringLiteral("log.log"))
    {
    }
    ~CChildLog() override { withdraw(); }

    void handleMessage(QtMsgType type, const QString &message) override
    {
        // A critical line: the trace lines are not searched.
        if (type == QtCriticalMsg && message.contains(QLatin1String("the kernel's queue overflowed")))
            ++m_Overflows;
        CLog::handleMessage(type, message);
    }

    int overflows() const { return m_Overflows.load(); }

private:
    std::atomic<int> m_Overflows { 0 };
};

// Scans of the kind ST_Error (a whole-folder scan after changes were lost),
// without the trace lines that name each scan: sampled from the Space's
// running and last scan job whenever the child polls. Back-to-back error
// scans count once.
class CErrorScanCounter
{
public:
    void sample(const CSpace &space)
    {
        const bool errorScan = (space.isScanRunning() && space.getNextScanJob().getType() == CScanJob::ST_Error)
            || space.getLastScanJob().getType() == CScanJob::ST_Error;
        if (errorScan && !m_Seen)
            ++m_Count;
        m_Seen = errorScan;
    }
    int count() const { return m_Count; }

private:
    bool m_Seen = false;
    int m_Count = 0;
};

void reply(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Counts a Space's rows of a table through a read-only SQLite connection of
// its own, outside the engine's database lock. The engine's statements take
// that lock, which an archiver batch holds for its whole transaction, so a
// count through them kept the child's main thread (the engine's main thread)
// waiting for each batch, ten times a second, and counted as a reader
// waiting for the database, for which a batch ends early. The connection
// sees what was committed, as the engine's own would.
class CRowCounter
{
public:
    ~CRowCounter()
    {
        for (sqlite3_stmt *statement : qAsConst(m_Statements))
            sqlite3_finalize(statement);
        if (m_Database)
            sqlite3_close(m_Database);
    }

    // -1 when the count could not be read.
    int count(const char *table, quint32 spaceID)
    {
        if (!m_Database && !open())
            return -1;
        sqlite3_stmt *&statement = m_Statements[QByteArray(table)];
        if (!statement) {
            const QByteArray sql = QByteArray("SELECT COUNT(*) FROM ") + table + " WHERE SpaceID = ?";
            if (sqlite3_prepare_v2(m_Database, sql.constData(), -1, &statement, nullptr) != SQLITE_OK)
                return -1;
        }
        sqlite3_bind_int64(statement, 1, spaceID);
        const int result = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
        sqlite3_reset(statement);
        return result;
    }

private:
    bool open()
    {
        CDBConnection *connection = CDBConnection::current();
        sqlite3 *engine = connection ? connection->getSqliteHandle() : nullptr;
        const char *path = engine ? sqlite3_db_filename(engine, "main") : nullptr;
        if (!path || !*path)
            return false;
        if (sqlite3_open_v2(path, &m_Database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(m_Database);
            m_Database = nullptr;
            return false;
        }
        sqlite3_busy_timeout(m_Database, 1000);
        return true;
    }

    sqlite3 *m_Database = nullptr;
    QHash<QByteArray, sqlite3_stmt *> m_Statements;
};

// Reads the parent's commands, one a line, and answers each with one line:
//   expect N  -> "reached N" once the Space has N outgoing event rows
//                ("stalled N" when no row came for a long time)
//   settle    -> "settled" once the engine is idle
//   errors    -> "errors <ST_Error scans> <queue overflows>"
//   stop      -> "stopped" once the watcher and the tasks have ended
// Between commands the child polls nothing.
class CChildControl : public QObject
{
public:
    CChildControl(CSynchronizerFixture &fixture, CSyncEngineRun &engine, const CChildLog &log)
        : m_Fixture(fixture)
        , m_Engine(engine)
        , m_Log(log)
        , m_Input(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_Input, &QSocketNotifier::activated, this, [this] { onInput(); });
        connect(&m_Poll, &QTimer::timeout, this, [this] { onPoll(); });
    }

private:
    enum class Waiting { Nothing, Rows, Settled };

    void onInput()
    {
        char buffer[256];
        const ssize_t length = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (length <= 0) { // the parent went away
            m_Input.setEnabled(false);
            stop();
            return;
        }
        m_Buffer.append(buffer, int(length));
        for (int end = m_Buffer.indexOf('\n'); end >= 0; end = m_Buffer.indexOf('\n')) {
            const QByteArray line = m_Buffer.left(end).trimmed();
            m_Buffer.remove(0, end + 1);
            handle(line);
        }
    }

    void handle(const QByteArray &line)
    {
        if (line.startsWith("expect ")) {
            m_Target = line.mid(7).toInt();
            m_LastCount = -1;
            m_Waiting = Waiting::Rows;
            m_Poll.start(100);
        } else if (line == "settle") {
            m_Waiting = Waiting::Settled;
            m_Poll.start(250);
        } else if (line == "errors") {
            reply(QByteArray("errors ") + QByteArray::number(m_ErrorScans.count()) + ' '
                  + QByteArray::number(m_Log.overflows()));
        } else if (line == "stop") {
            stop();
        } else {
            reply("unknown command");
        }
    }

    void onPoll()
    {
        m_ErrorScans.sample(*m_Engine.space());
        if (m_Waiting == Waiting::Rows) {
            int count = m_Counter.count("tbl_eventout", m_Engine.space()->getSpaceID());
            if (count < 0)
                count = m_Engine.rows("tbl_eventout");
            if (count >= m_Target) {
                finishWaiting("reached " + QByteArray::number(count));
            } else if (count != m_LastCount) {
                m_LastCount = count;
                m_Progress.start();
            } else if (m_Progress.elapsed() > StallMs) {
                finishWaiting("stalled " + QByteArray::number(count));
            }
        } else if (m_Waiting == Waiting::Settled && m_Engine.isIdle()) {
            finishWaiting("settled");
        }
    }

    void finishWaiting(const QByteArray &answer)
    {
        m_Poll.stop();
        m_Waiting = Waiting::Nothing;
        reply(answer);
    }

    void stop()
    {
        m_Poll.stop();
        m_Engine.watcher()->stop();
        sTaskManager()->stop();
        m_Fixture.cleanup();
        reply("stopped");
        QCoreApplication::quit();
    }

    CSynchronizerFixture &m_Fixture;
    CSyncEngineRun &m_Engine;
    CRowCounter m_Counter;
    const CChildLog &m_Log;
    CErrorScanCounter m_ErrorScans;
    QSocketNotifier m_Input;
    QTimer m_Poll;
    QByteArray m_Buffer;
    Waiting m_Waiting = Waiting::Nothing;
    int m_Target = 0;
    int m_LastCount = -1;
    QElapsedTimer m_Progress;
};

int runChild(QCoreApplication &app, bool logWarning)
{
    CTestEnvironment environment; // a home of its own: the settings stay in the bench's folder
    registerEventMetaTypes();
    CSynchronizerFixture fixture;
    if (!fixture.init()) {
        std::fprintf(stderr, "child: cannot set up the Space\n");
        return 1;
    }
    CChildLog log;
    log.restart(CPath(QDir::tempPath() + QStringLiteral("/logs")), logWarning ? CLog::eLevelWarning : CLog::eLevelDebug,
                CLog::eFile, false);
    CSyncEngineRun engine(fixture);
    if (!engine.start(StartTimeoutMs)) {
        std::fprintf(stderr, "child: the watcher did not start\n");
        return 1;
    }
    CChildControl control(fixture, engine, log);
    reply("ready " + QFile::encodeName(fixture.m_Root.toString()));
    return app.exec();
}

// ---- parent -----------------------------------------------------------------------

class CChild
{
public:
    bool start(const QString &tempFolder, bool logWarning)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), tempFolder);
        m_Process.setProcessEnvironment(environment);
        m_Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList options { QString::fromLatin1(ChildOption) };
        if (logWarning)
            options << QString::fromLatin1(LogWarningOption);
        m_Process.start(QCoreApplication::applicationFilePath(), options);
        return m_Process.waitForStarted();
    }

    qint64 pid() const { return m_Process.processId(); }

    // Sends a command (none when empty) and waits for the answer line.
    QByteArray ask(const QByteArray &command, int timeoutMs = -1)
    {
        if (!command.isEmpty()) {
            m_Process.write(command + '\n');
            m_Process.waitForBytesWritten();
        }
        QElapsedTimer timer;
        timer.start();
        while (!m_Process.canReadLine()) {
            if (m_Process.state() != QProcess::Running)
                return QByteArray();
            const int left = timeoutMs < 0 ? -1 : int(timeoutMs - timer.elapsed());
            if (timeoutMs >= 0 && left <= 0)
                return QByteArray();
            m_Process.waitForReadyRead(timeoutMs < 0 ? 1000 : qMin(left, 1000));
        }
        return m_Process.readLine().trimmed();
    }

    bool finish()
    {
        if (m_Process.state() == QProcess::NotRunning)
            return true;
        if (m_Process.waitForFinished(60000))
            return m_Process.exitStatus() == QProcess::NormalExit && m_Process.exitCode() == 0;
        m_Process.kill();
        m_Process.waitForFinished();
        return false;
    }

private:
    QProcess m_Process;
};

QByteArray readProc(qint64 pid, const char *file)
{
    QFile proc(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    return proc.open(QIODevice::ReadOnly) ? proc.readAll() : QByteArray();
}

// A "Name:   value kB" line of a status file.
qint64 statusValue(const QByteArray &status, const QByteArray &name)
{
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// User and system time of all the process's threads, in seconds.
double cpuSeconds(qint64 pid)
{
    const QByteArray stat = readProc(pid, "stat");
    // The fields after the command's closing parenthesis start with the state (field 3).
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    return (fields.at(11).toLongLong() + fields.at(12).toLongLong()) / ticks;
}

// Voluntary context switches of the threads alive now.
// The inotify watches the process holds.
int inotifyWatches(qint64 pid)
{
    int watches = 0;
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QFileInfo &fd : QDir(fds).entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        // An anonymous inode has no target a QFileInfo resolves: read the link itself.
        char target[64] = {};
        if (::readlink(QFile::encodeName(fd.filePath()).constData(), target, sizeof target - 1) <= 0
            || QByteArray(target) != "anon_inode:inotify")
            continue;
        for (const QByteArray &line : readProc(pid, qPrintable(QStringLiteral("fdinfo/") + fd.fileName())).split('\n'))
            watches += line.startsWith("inotify wd:") ? 1 : 0;
    }
    return watches;
}

bool onDiskFileSystem(const QString &folder)
{
    struct statfs info;
    return ::statfs(QFile::encodeName(folder).constData(), &info) == 0 && info.f_type != TMPFS_MAGIC
        && info.f_type != RAMFS_MAGIC;
}

bool writeSmallFiles(const QString &folder, int count)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        QFile file(QStringLiteral("%1/small %2-%3.txt").arg(folder).arg(count).arg(i));
        const QByteArray content = "small file " + QByteArray::number(i) + '\n';
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return false;
    }
    return true;
}

bool runShell(const QString &command)
{
    return QProcess::execute(QStringLiteral("sh"), { QStringLiteral("-c"), command }) == 0;
}

// The physical limit of a burst: "cp -r" of the folder plus "md5sum" of
// its files, in milliseconds (-1 when a command failed).
qint64 copyAndHashMs(const QString &folder, const QString &target)
{
    QElapsedTimer timer;
    timer.start();
    const QString quotedTarget = QLatin1Char('\'') + target + QLatin1Char('\'');
    if (!runShell(QStringLiteral("cp -r '%1' %2 && find %2 -type f -exec md5sum {} + >/dev/null")
                      .arg(folder, quotedTarget)))
        return -1;
    return timer.elapsed();
}

const char *verdict(bool met)
{
    return met ? "met" : "NOT met";
}

int runParent(const CBenchArguments &arguments)
{
    const bool smallOnly = arguments.isSet(QStringLiteral("small-only"));
    const bool treeOnly = arguments.isSet(QStringLiteral("tree-only"));
    const int idleSeconds = qMax(1, int(arguments.number(QStringLiteral("idle-seconds"), 60)));
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/bench_sync-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot create the work folder\n");
        return 1;
    }
    work.setAutoRemove(!arguments.isSet(QStringLiteral("keep")));
    if (!onDiskFileSystem(work.path())) {
        std::fprintf(stderr, "%s is not on a disk file system; set TMPDIR to a folder that is\n",
                     qPrintable(work.path()));
        return 1;
    }
    const QString source = work.path() + QStringLiteral("/tree");
    std::printf("building the tree in %s ...\n", qPrintable(source));
    std::fflush(stdout);
    if (!QDir().mkpath(source) || (!smallOnly && !ScanTree::build(source))) {
        std::fprintf(stderr, "cannot build the tree\n");
        return 1;
    }
    int treeFiles = 0;
    int treeFolders = 1; // the tree's own folder
    for (QDirIterator it(source, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
         it.hasNext();) {
        it.next();
        (it.fileInfo().isDir() ? treeFolders : treeFiles) += 1;
    }

    CChild child;
    const bool logWarning = arguments.isSet(QString::fromLatin1(LogWarningOption + 2));
    std::printf("engine log level: %s\n", logWarning ? "warning" : "debug (the program's default)");
    if (!child.start(work.path(), logWarning)) {
        std::fprintf(stderr, "cannot start the child\n");
        return 1;
    }
    const QByteArray ready = child.ask(QByteArray(), StartTimeoutMs);
    if (!ready.startsWith("ready ")) {
        std::fprintf(stderr, "the child did not start the engine\n");
        child.finish();
        return 1;
    }
    const QString root = QFile::decodeName(ready.mid(6));
    const qint64 pid = child.pid();
    std::printf("engine in process %lld, Space folder %s\n", pid, qPrintable(root));
    std::fflush(stdout);
    bool ok = true;
    int expected = 0;

    // (a) bursts of small files, each copied into the Space as a folder of
    // its own; its baseline, timed in the same run, copies and hashes the
    // same folder outside the Space. The settle wait of changes is taken off
    // the engine's time.
    for (int count : { 1000, 10000 }) {
        if (treeOnly)
            break;
        const QString burst = work.path() + QStringLiteral("/small-%1").arg(count);
        if (!writeSmallFiles(burst, count)) {
            std::fprintf(stderr, "cannot write the small files\n");
            ok = false;
            break;
        }
        runShell(QStringLiteral("sync"));
        const qint64 baseline = copyAndHashMs(burst, work.path() + QStringLiteral("/baseline-%1").arg(count));
        expected += count + 1;
        child.ask("settle");
        const double cpuBefore = cpuSeconds(pid);
        QElapsedTimer timer;
        timer.start();
        const bool copied = QProcess::execute(QStringLiteral("cp"), { QStringLiteral("-r"), burst, root }) == 0;
        const QByteArray answer = copied ? child.ask("expect " + QByteArray::number(expected)) : QByteArray("copy failed");
        const qint64 elapsed = timer.elapsed();
        const double cpuMsPerFile = 1000.0 * (cpuSeconds(pid) - cpuBefore) / count;
        const qint64 net = elapsed - SettleMs;
        const double ratio = baseline > 0 ? double(net) / double(baseline) : 0.0;
        std::printf("(a) %5d small files: %lld ms until the last outgoing event row (%s); less the %d ms settle "
                    "%lld ms, cp -r + md5sum %lld ms: ratio %.1f (goal <= %.0f): %s\n",
                    count, elapsed, answer.constData(), SettleMs, net, baseline, ratio, SmallGoalRatio,
                    verdict(answer.startsWith("reached") && baseline > 0 && ratio <= SmallGoalRatio));
        // The engine's CPU (user and system time of all its threads) moves
        // little with the machine's load, unlike the wall times above.
        std::printf("    engine CPU %.3f ms a file\n", cpuMsPerFile);
        std::fflush(stdout);
        ok = ok && answer.startsWith("reached");
    }
    // (b) the scan benchmark's tree; the peak counts from here on.
    double peakMB = -1;
    int errorScans = -1;
    int overflows = -1;
    const bool whole = ok && !smallOnly;
    if (whole) {
        child.ask("settle");
        QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
        const bool peakReset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        clear.close();
        expected += treeFiles + treeFolders;
        runShell(QStringLiteral("sync"));
        QElapsedTimer copyTimer;
        copyTimer.start();
        const bool baselineCopied =
            QProcess::execute(QStringLiteral("cp"), { QStringLiteral("-r"), source, work.path() + QStringLiteral("/baseline-tree") }) == 0;
        const qint64 baseline = baselineCopied ? copyTimer.elapsed() : -1;
        const double cpuBefore = cpuSeconds(pid);
        QElapsedTimer timer;
        timer.start();
        const bool copied = QProcess::execute(QStringLiteral("cp"), { QStringLiteral("-r"), source, root }) == 0;
        const QByteArray answer = copied ? child.ask("expect " + QByteArray::number(expected)) : QByteArray("copy failed");
        const qint64 elapsed = timer.elapsed();
        const double cpuMsPerFile = 1000.0 * (cpuSeconds(pid) - cpuBefore) / qMax(1, treeFiles + treeFolders);
        const QByteArray settled = child.ask("settle");
        const QList<QByteArray> errors = child.ask("errors").split(' ');
        if (errors.size() == 3) {
            errorScans = errors.at(1).toInt();
            overflows = errors.at(2).toInt();
        }
        std::printf("(b) tree of %d files in %d folders: synced in %lld ms (%s, %s)%s\n", treeFiles, treeFolders,
                    elapsed, answer.constData(), settled.constData(), peakReset ? "" : " [peak not reset]");
        const double ratio = baseline > 0 ? double(elapsed) / double(baseline) : 0.0;
        std::printf("    beside cp -r of the tree (%lld ms): ratio %.1f (goal <= %.0f): %s\n", baseline, ratio,
                    TreeGoalRatio, verdict(answer.startsWith("reached") && baseline > 0 && ratio <= TreeGoalRatio));
        // The engine's CPU barely moves with the machine's load, the ratio
        // does: it is the figure to compare between runs on a busy machine.
        std::printf("    engine CPU %.3f ms a file or folder\n", cpuMsPerFile);
        std::printf("    kernel queue overflowed: %s (%d overflow lines, %d ST_Error scans)\n",
                    overflows > 0 || errorScans > 0 ? "yes" : "no", overflows, errorScans);
        std::fflush(stdout);
        ok = answer.startsWith("reached");
    }

    // (c) idle with every folder watched.
    if (whole && ok) {
        QThread::sleep(2);
        const int watches = inotifyWatches(pid);
        const double cpuBefore = cpuSeconds(pid);
        const QHash<QString, qint64> switchesBefore = ProcStats::contextSwitches(pid, true);
        QElapsedTimer timer;
        timer.start();
        QThread::sleep(unsigned(idleSeconds));
        const double cpuAfter = cpuSeconds(pid);
        const QHash<QString, qint64> switchesAfter = ProcStats::contextSwitches(pid, true);
        const double seconds = timer.nsecsElapsed() / 1e9;
        const double percent = 100.0 * (cpuAfter - cpuBefore) / seconds;
        std::printf("(c) idle %.0f s with %d inotify watches: CPU %.3f %% of one core (goal <= %.1f %%): %s; "
                    "%.1f voluntary context switches/s\n",
                    seconds, watches, percent, IdleGoalPercent, verdict(percent <= IdleGoalPercent),
                    ProcStats::switchesBetween(switchesBefore, switchesAfter) / seconds);
        peakMB = statusValue(readProc(pid, "status"), "VmHWM") * 1024.0 / 1e6;
        std::printf("(b) peak resident set of the engine: %.1f MB (goal <= %.0f MB): %s\n", peakMB, PeakGoalMB,
                    verdict(peakMB >= 0 && peakMB <= PeakGoalMB));
    }
    const QByteArray stopped = child.ask("stop", 120000);
    const bool ended = child.finish();
    if (!ended || stopped != "stopped")
        std::fprintf(stderr, "the child did not stop cleanly (%s)\n", stopped.constData());
    if (!work.autoRemove())
        std::printf("work folder kept: %s (the child's log in logs/)\n", qPrintable(work.path()));
    return ok && ended ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CBenchArguments arguments(QStringLiteral(
        "The sync engine on a watched Space folder in a child process: (a) the time\n"
        "from writing 1,000 and 10,000 small files until the last outgoing event row;\n"
        "(b) the scan benchmark's tree copied in and synced: the time beside cp -r,\n"
        "the peak resident set (goal at most 100 MB) and whether the kernel's queue\n"
        "overflowed; (c) the idle CPU with watches on every folder (goal at most\n"
        "0.2 % of one core) and the wake-ups per second."));
    arguments.option(QStringLiteral("idle-seconds"), QStringLiteral("N"),
                     QStringLiteral("length of the idle measure (default 60)"));
    arguments.flag(QStringLiteral("keep"), QStringLiteral("keep the work folder with the child's log"));
    arguments.flag(QStringLiteral("small-only"), QStringLiteral("run (a) alone"));
    arguments.flag(QStringLiteral("tree-only"), QStringLiteral("leave out (a)"));
    arguments.flag(QString::fromLatin1(LogWarningOption + 2),
                   QStringLiteral("run the engine at the warning log level instead of the default, debug"));
    arguments.internalOption(QString::fromLatin1(ChildOption + 2));
    arguments.parse(app.arguments());
    if (arguments.isSet(QString::fromLatin1(ChildOption + 2)))
        return runChild(app, arguments.isSet(QString::fromLatin1(LogWarningOption + 2)));
    return runParent(arguments);
}
