// The program with its window as a user runs it: the shipped korvalink
// under Xvfb with a tray host, logged in at the test registration server,
// its Space on Apache WebDAV on 127.0.0.1. A harness client prepares each
// account: one with a small Space of two files, one with the scan
// benchmark's tree (bench/support/ScanTree.h, 46,000 files) synced to the
// server before the program starts. Prints, median of the runs:
//
//  (a) small Space: resident memory just after start (the window shown and
//      the start-up over; goal at most 110 MB), split into heaps and
//      mapped files, and the idle CPU with the window shown and hidden;
//  (b) 46,000-file Space: resident memory once the tree has been expanded
//      and scrolled through (goal at most 200 MB), then the program's CPU
//      time over the idle time (60 s) with the window shown and with it
//      hidden to the tray (goal at most 0.2 % of one core each), with the
//      wake-ups (context switches) per second.
//
//   bench_gui [--runs N] [--idle-seconds N] [--small-only] [--keep] [--mappings] [--profile]
//
// --mappings prints the largest resident mappings after each start;
// --profile records each idle time with perf (perf-*.data in the work
// folder, which it keeps) and names what woke the program meanwhile: each
// timer, queued call and socket notifier by the class that owns it.
// Everything lives in one temporary folder (TMPDIR), which must be on a
// disk file system; --keep leaves it behind with the program's logs.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "support/CBenchArguments.h"
#include "CIdleEventRecorder.h"
#include "CApacheDavServer.h"
#include "CHarnessProcess.h"
#include "CTestChildProcess.h"
#include "CTestRegServer.h"
#include "CXvfbDisplay.h"
#include "RegServerCom/CRegServer.h"
#include "core/CServer.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "support/ProcStats.h"
#include "support/ScanTree.h"

namespace {

constexpr double StartGoalMB = 110.0;
constexpr double TreeGoalMB = 200.0;
constexpr double IdleGoalPercent = 0.2;
const QString Password = QStringLiteral("bench-gui");
// Waits for the start-up and the tree; generous, the machine may be loaded.
constexpr int WindowTimeoutMs = 180000;
// Upper limit for the program to come to rest, applied after the start and again after each level
// of the tree that is expanded.
constexpr int SettleTimeoutMs = 900000;
constexpr int TreeSyncTimeoutMs = 3600000;

// Flushed line by line, so that progress shows at once when the output goes to a pipe or a file.
void say(const QString &text)
{
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

const char *verdict(bool met)
{
    return met ? "met" : "NOT MET";
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed()) : QString();
}

// Takes a copy, so sorting leaves the caller's order alone. 3, 1, 2 gives 2; 4, 1, 3, 2 gives the
// mean of the middle two, 2.5. No values give -1, which the verdicts count as not met.
double median(QVector<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    const int middle = values.size() / 2;
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

// The storage description that the test registration server is given: an XML document with the
// share's URL, encrypted with the static master key. It can be built only once the WebDAV server
// has told its URL.
QByteArray depotDocument(const QString &url)
{
    CEncryptedXMLWriter writer;
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("document"));
    writer.writeTextElement(QStringLiteral("RepositoryName"), QStringLiteral("Local WebDAV"));
    writer.writeTextElement(QStringLiteral("globalDepotID"), QStringLiteral("BENCHGUIDEPOT"));
    writer.writeTextElement(QStringLiteral("HostUrl"), url);
    writer.writeNumberElement(QStringLiteral("logPageSize"), CServer::DefaultLogPageSize);
    writer.writeEndElement();
    writer.writeEndDocument();
    CStaticMasterCrypter master;
    QByteArray document;
    writer.writeEncrypted(&master, &document);
    return document;
}

// The largest resident mappings, by file (heaps and other anonymous memory
// under their kernel names).
void printMappings(qint64 pid)
{
    // In smaps a header line starts with an address range, recognised by its dash, and the fields
    // of that mapping follow it. The path is the sixth word; a header with five words has none and
    // counts as anonymous. The Rss values are added up by file name, so a library mapped in pieces
    // of 2048 and 1024 kB shows as 3.0 MB.
    QMap<QString, qint64> residentKB;
    QString current;
    for (const QByteArray &line : ProcStats::read(pid, QStringLiteral("smaps")).split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.isEmpty())
            continue;
        if (words.first().contains('-') && words.size() >= 5) {
            current = words.size() >= 6 ? QString::fromLocal8Bit(words.at(5)) : QStringLiteral("[anonymous]");
            current = current.section(QLatin1Char('/'), -1);
        } else if (words.first() == "Rss:" && words.size() >= 2) {
            residentKB[current] += words.at(1).toLongLong();
        }
    }
    QList<QPair<qint64, QString>> sorted;
    for (auto it = residentKB.cbegin(); it != residentKB.cend(); ++it)
        sorted.append({ it.value(), it.key() });
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    for (int i = 0; i < qMin(16, sorted.size()); ++i)
        say(QStringLiteral("      %1 MB  %2").arg(sorted.at(i).first / 1024.0, 6, 'f', 1).arg(sorted.at(i).second));
}

// Results of one start of the program. A value of -1 means not measured; idle() also stores it as
// the percentage when the CPU time could not be read.
struct Figures
{
    ProcStats::Memory memory;
    double shownPercent = -1;
    double shownWakeUps = -1;
    double hiddenPercent = -1;
    double hiddenWakeUps = -1;
};

// Owns the display and the servers for the whole benchmark, while the program under test is
// started and ended within each measure(). The calls must come in the order startServers(),
// prepareAccount() for each account, then measure() as often as wanted on the folder that
// prepareAccount() returned.
class CGuiBench
{
public:
    CGuiBench(const QString &work, int idleSeconds, bool mappings, bool profile)
        : m_Work(work)
        , m_IdleSeconds(idleSeconds)
        , m_Mappings(mappings)
        , m_Profile(profile)
    {
    }

    // Stops in the reverse order of startServers(). The program is not running any more at this
    // point, as measure() ends it before returning.
    ~CGuiBench()
    {
        m_RegServer.stop();
        m_Dav.stop();
        m_Xvfb.stop();
    }

    bool startServers();
    // A logged-in account with one Space; with the tree, synced to the server.
    QString prepareAccount(const QString &user, bool withTree);
    // One start of the program on the account's data folder.
    bool measure(const QString &home, const QString &user, bool throughTree, Figures &figures);

private:
    QProcessEnvironment environment(const QString &home) const;
    int runTool(const QString &home, const QString &program, const QStringList &arguments, int timeoutMs,
                QByteArray *output = nullptr);
    QString windowID(const QString &home, const QString &user, int timeoutMs);
    bool waitUntilQuiet(qint64 pid, int timeoutMs);
    bool expandAndScrollTree(const QString &home, const QString &window);
    bool hideWindow(const QString &home, const QString &user, const QString &window);
    void idle(qint64 pid, double &percent, double &wakeUps);
    void stopClient(const QString &home, QProcess &client);

    QString m_Work;
    int m_IdleSeconds;
    bool m_Mappings;
    bool m_Profile;
    // Numbers the perf files across all runs, so a later idle time does not overwrite an earlier
    // recording.
    int m_Profiles = 0;
    CXvfbDisplay m_Xvfb;
    CApacheDavServer m_Dav;
    CTestRegServer m_RegServer;
    // URL of the share in the form the Spaces are created with. Set by startServers(), and needed
    // by prepareAccount().
    QString m_ShareUrl;
    // Process of the current measure(), kept here so that expandAndScrollTree() can wait for it to
    // come to rest.
    qint64 m_ClientPid = 0;
};

bool CGuiBench::startServers()
{
    if (!m_Xvfb.start()) {
        say(QStringLiteral("Xvfb did not start: ") + m_Xvfb.errorText());
        return false;
    }
    if (!m_Dav.start()) {
        say(QStringLiteral("Apache WebDAV did not start: ") + m_Dav.errorText());
        return false;
    }
    m_ShareUrl = m_Dav.shareUrl();
    m_ShareUrl.replace(0, 4, QStringLiteral("dav"));
    // Comes last because its depot document carries the URL of the WebDAV server started above.
    if (!m_RegServer.start(QStringLiteral("bench")) || !m_RegServer.setDepot(depotDocument(m_ShareUrl))) {
        say(QStringLiteral("the test registration server did not start"));
        return false;
    }
    return true;
}

// Registers the user, lets a harness client log in and create the Space, and returns that client's
// home folder for the real program to start on. An empty string means failure; the reason is
// printed for the steps that can tell one. The harness client has ended by the time a folder is
// returned, so two clients do not work on the same data.
QString CGuiBench::prepareAccount(const QString &user, bool withTree)
{
    if (!m_RegServer.addMember(user, user + QStringLiteral("@example.org"), CRegServer::getPasswordMD5(Password),
                               true))
        return QString();
    // Both key fingerprints go to the client as name=fingerprint pairs under the same server name,
    // separated by a space.
    const QJsonObject prints = m_RegServer.fingerprints();
    const QString keys = QStringLiteral("%1=%2 %1=%3")
                             .arg(m_RegServer.name(), prints.value("publickey").toString(),
                                  prints.value("publickey2").toString());
    CHarnessProcess device(QStringLiteral(KL_HARNESS_PROGRAM), user, 0, m_Work);
    device.useRegServer(m_RegServer.name(), m_RegServer.url(), keys, Password);
    if (!device.start()) {
        say(QStringLiteral("the harness client did not start: ") + device.errorOutput());
        return QString();
    }
    // Each account's Space has a folder of its own on the share.
    const QString answer = device.command(QStringLiteral("create %1 %2").arg(withTree ? QStringLiteral("Tree") : QStringLiteral("Documents"), m_ShareUrl), 300000);
    // The account is new and has created one Space, so the first entry is that Space: its key is
    // the ID, the second half of its value the local folder.
    const auto spaces = device.spaces();
    if (!answer.startsWith(QLatin1String("ok")) || spaces.isEmpty()) {
        say(QStringLiteral("the Space was not created: %1 %2").arg(answer, device.errorOutput()));
        return QString();
    }
    const quint32 spaceID = spaces.firstKey();
    const QString root = spaces.first().second;
    QFile welcome(root + QStringLiteral("/Welcome.txt"));
    if (!welcome.open(QIODevice::WriteOnly) || welcome.write("A small Space.\n") <= 0)
        return QString();
    // Closed here so that the buffered text is in the file before the tree is built or the client
    // quits.
    welcome.close();
    if (withTree) {
        say(QStringLiteral("building the tree in %1 and syncing it ...").arg(root));
        QElapsedTimer timer;
        timer.start();
        if (!ScanTree::build(root)) {
            say(QStringLiteral("cannot build the tree"));
            return QString();
        }
        // Synced: every file recorded and nothing left to send or fetch,
        // three times in a row.
        QDeadlineTimer deadline(TreeSyncTimeoutMs);
        // A round counts when the answer has four words, the second is at least the number of
        // files in the tree and the third is 0. Any other answer sets the count back to zero:
        // good, good, bad, good, good, good takes six rounds, at least 30 seconds. A single good
        // answer could fall into a pause between two batches.
        int settled = 0;
        QString last;
        while (settled < 3) {
            if (deadline.hasExpired()) {
                say(QStringLiteral("the tree did not sync: ") + last);
                return QString();
            }
            QThread::sleep(5);
            device.command(QStringLiteral("sync"));
            last = device.command(QStringLiteral("pending %1").arg(spaceID));
            const QStringList words = last.split(QLatin1Char(' '));
            settled = words.size() == 4 && words.at(1).toInt() >= ScanTree::FileCount && words.at(2) == QLatin1String("0")
                    ? settled + 1
                    : 0;
        }
        say(QStringLiteral("tree synced in %1 s (%2)").arg(timer.elapsed() / 1000).arg(last));
    }
    // Read while the client object is still in use; the folder itself stays after the client has
    // quit and is what the measured program runs on.
    const QString home = device.home();
    if (!device.quit()) {
        say(QStringLiteral("the harness client did not end: ") + device.errorOutput());
        return QString();
    }
    // environment() names this folder as XDG_RUNTIME_DIR, which must exist and be open to its
    // owner alone; Qt warns about other permissions.
    const QString runtime = home + QStringLiteral("/.run");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return home;
}

// Points the home and the XDG folders into the account, so that the program finds the data the
// harness client left there and does not touch those of the user who runs the benchmark. The tools
// get the same environment because they need the same display, and the shutdown command the same
// account.
QProcessEnvironment CGuiBench::environment(const QString &home) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/.run"));
    env.insert(QStringLiteral("DISPLAY"), m_Xvfb.display());
    // An inherited value, such as offscreen in a test environment, would keep the window off the
    // Xvfb display, where xdotool could not find it.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

// Runs a tool to its end and returns its exit code, or -1 when it crashed or had to be killed
// after the timeout. Callers therefore compare with 0. The output is filled in only when the tool
// ended by itself.
int CGuiBench::runTool(const QString &home, const QString &program, const QStringList &arguments, int timeoutMs,
                       QByteArray *output)
{
    QProcess process;
    process.setProcessEnvironment(environment(home));
    CTestChildProcess::start(process, program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// With --sync xdotool waits until a visible window matches, so the time limit is the one given to
// runTool(), and an empty result means that no such window showed up in time. The title is a
// regular expression to xdotool, hence the escaping of the user name. If several windows match,
// the first is taken.
QString CGuiBench::windowID(const QString &home, const QString &user, int timeoutMs)
{
    QByteArray found;
    const QString title = QRegularExpression::escape(QStringLiteral("Korvalink 3 - ") + user);
    if (runTool(home, QStringLiteral("xdotool"),
                { QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--name"), title },
                timeoutMs, &found)
        != 0)
        return QString();
    return QString::fromLatin1(found).split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
}

// The start-up (and a scan of the tree) is over when the program used
// less than 2 % of one core over five seconds.
bool CGuiBench::waitUntilQuiet(qint64 pid, int timeoutMs)
{
    // 0.08 s of CPU time within five seconds is 1.6 % and counts as quiet; 0.15 s is 3 % and leads
    // to another round. A negative reading means that the process could not be read, probably
    // because it ended, and gives up at once. The deadline is checked between samples, so the wait
    // can run over by about five seconds.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const double before = ProcStats::cpuSeconds(pid);
        QThread::sleep(5);
        const double after = ProcStats::cpuSeconds(pid);
        if (before < 0 || after < 0)
            return false;
        if ((after - before) / 5.0 < 0.02)
            return true;
    }
    return false;
}

// The user clicks into the file tree, selects the Space, expands it with
// every folder below (the '*' key) and pages down to the end and back.
bool CGuiBench::expandAndScrollTree(const QString &home, const QString &window)
{
    // With --shell the tool prints KEY=VALUE lines, which are collected by key; X and Y are the
    // window's place on the screen.
    QByteArray geometry;
    if (runTool(home, QStringLiteral("xdotool"), { QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window },
                10000, &geometry)
        != 0)
        return false;
    QMap<QString, int> values;
    for (const QByteArray &line : geometry.split('\n')) {
        const QList<QByteArray> pair = line.split('=');
        if (pair.size() == 2)
            values[QString::fromLatin1(pair.at(0))] = pair.at(1).toInt();
    }
    // The file tree fills the left of the Spaces view, below the tool bar
    // and the search line.
    const int x = values.value(QStringLiteral("X")) + values.value(QStringLiteral("WIDTH")) / 5;
    // A window of 1000 by 600 at 100, 50 is clicked at 300, 250: a fifth of the width and a third
    // of the height from its corner. A change to the layout of the main window can move the tree
    // away from this point.
    const int y = values.value(QStringLiteral("Y")) + values.value(QStringLiteral("HEIGHT")) / 3;
    // The order matters: keys go to the window with the focus, and within it to the widget that
    // was clicked. Ctrl+Home then moves to the first row, so that the expansion starts at the top
    // whatever row the click hit.
    const QStringList steps[] = {
        { QStringLiteral("windowfocus"), QStringLiteral("--sync"), window },
        { QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(x), QString::number(y) },
        { QStringLiteral("click"), QStringLiteral("1") },
        { QStringLiteral("key"), QStringLiteral("ctrl+Home") },
    };
    for (const QStringList &step : steps) {
        if (runTool(home, QStringLiteral("xdotool"), step, 30000) != 0)
            return false;
        // Gives the program time to handle one input before the next arrives, since xdotool does
        // not wait for that.
        QThread::msleep(300);
    }
    // '*' expands the folders below the current row whose rows are read
    // already, and reads the next level: once per level of the tree.
    for (int level = 0; level <= ScanTree::MaxDepth + 1; ++level) {
        // Pressed MaxDepth + 2 times, as the level runs from 0 to MaxDepth + 1; a depth of 3 gives
        // five presses.
        if (runTool(home, QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("KP_Multiply") }, 30000) != 0)
            return false;
        // The program needs a moment to begin reading the next level; the wait after it then sees
        // the work and lasts until it is over.
        QThread::sleep(2);
        if (!waitUntilQuiet(m_ClientPid, SettleTimeoutMs))
            return false;
    }
    // A picture of the whole display, to check by eye that the tree was open. No figure depends on
    // it, so a failure is ignored. It stays only when the work folder is kept.
    runTool(home, QStringLiteral("import"),
            { QStringLiteral("-window"), QStringLiteral("root"), m_Work + QStringLiteral("/tree-expanded.png") }, 30000);
    // 2500 presses in each direction, 2 ms apart, are sent by one xdotool call, which takes at
    // least five seconds; the half hour allows for a program that paints slowly.
    for (const char *key : { "Page_Down", "Page_Up" }) {
        if (runTool(home, QStringLiteral("xdotool"),
                    { QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("2"), QStringLiteral("--repeat"),
                      QStringLiteral("2500"), QLatin1String(key) },
                    1800000)
            != 0)
            return false;
    }
    return true;
}

bool CGuiBench::hideWindow(const QString &home, const QString &user, const QString &window)
{
    // Ctrl+W in the window hides it to the tray; the program runs on.
    if (runTool(home, QStringLiteral("xdotool"), { QStringLiteral("windowfocus"), QStringLiteral("--sync"), window }, 10000)
            != 0
        || runTool(home, QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("ctrl+w") }, 10000) != 0)
        return false;
    // windowID() looks for visible windows only, so an empty answer means hidden. As long as the
    // window shows, it answers at once and the loop tries again; once it is gone, the last search
    // runs into its two seconds.
    QDeadlineTimer deadline(30000);
    while (!windowID(home, user, 2000).isEmpty()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(500);
    }
    return true;
}

// Measures one stretch of doing nothing as the difference between two readings. With profiling on,
// two recordings run alongside, one of the call stacks and one of the events; their cost is part
// of what is happening on the machine, so such figures are best used to find causes. If the event
// recording cannot start, the reason is printed and the measurement goes on.
void CGuiBench::idle(qint64 pid, double &percent, double &wakeUps)
{
    QProcess perf;
    CIdleEventRecorder events;
    bool recordingEvents = false;
    if (m_Profile) {
        // Uses the number that the perf file below gets when the counter is raised, so
        // events-1.data and perf-1.data cover the same idle time.
        const QString eventOutput = QStringLiteral("%1/events-%2.data").arg(m_Work).arg(m_Profiles + 1);
        recordingEvents = events.start(pid, eventOutput);
        if (!recordingEvents)
            say(QStringLiteral("  what wakes the program is not recorded: ") + events.errorText());
        const QString output = QStringLiteral("%1/perf-%2.data").arg(m_Work).arg(++m_Profiles);
        perf.start(QStringLiteral("perf"), { QStringLiteral("record"), QStringLiteral("-g"), QStringLiteral("-q"),
                                             QStringLiteral("-o"), output, QStringLiteral("-p"), QString::number(pid) });
        perf.waitForStarted();
        say(QStringLiteral("  profiling the idle time into ") + output);
    }
    QElapsedTimer wall;
    const double before = ProcStats::cpuSeconds(pid);
    const QHash<QString, qint64> switchesBefore = ProcStats::contextSwitches(pid);
    wall.start();
    QThread::sleep(unsigned(m_IdleSeconds));
    const double after = ProcStats::cpuSeconds(pid);
    const QHash<QString, qint64> switchesAfter = ProcStats::contextSwitches(pid);
    const double seconds = wall.elapsed() / 1000.0;
    // 0.06 s of CPU time in 60 s is 0.1 %. The divisor is the measured time rather than the
    // requested one, because a sleep on a loaded machine can last longer.
    percent = before < 0 || after < 0 ? -1 : 100.0 * (after - before) / seconds;
    wakeUps = ProcStats::switchesBetween(switchesBefore, switchesAfter) / seconds;
    // Both recorders are stopped after the final readings, so that winding them up does not count
    // as the program's activity.
    if (m_Profile) {
        perf.terminate();
        perf.waitForFinished(60000);
    }
    // stop() has gdb attach to the program, so it has to come while the program still runs and
    // after the figures are taken.
    if (recordingEvents) {
        say(QStringLiteral("  handed to objects while idle:"));
        for (const QString &line : events.stop(seconds))
            say(QStringLiteral("    ") + line);
    }
}

// Asks first, by running the program again with the shutdown command in the same account, then
// goes on to terminate and finally kill. An orderly end matters because the next run starts on the
// same data folder.
void CGuiBench::stopClient(const QString &home, QProcess &client)
{
    runTool(home, QStringLiteral(KORVALINK_PROGRAM), { QStringLiteral("shutdown") }, 30000);
    if (!client.waitForFinished(60000)) {
        client.terminate();
        if (!client.waitForFinished(20000))
            client.kill();
        client.waitForFinished(5000);
    }
}

// Each step depends on the one before, and the first that fails prints its reason and skips the
// rest. True is returned only when memory and both idle times were taken. Once the program has
// started, every path leads through stopClient(), so a failed run leaves no program behind on the
// account.
bool CGuiBench::measure(const QString &home, const QString &user, bool throughTree, Figures &figures)
{
    QProcess client;
    client.setProcessEnvironment(environment(home));
    client.setProcessChannelMode(QProcess::MergedChannels);
    // Appended, so the output of all runs on an account stays in one file.
    client.setStandardOutputFile(home + QStringLiteral("/client-output.txt"), QIODevice::Append);
    CTestChildProcess::start(client, QStringLiteral(KORVALINK_PROGRAM), QStringList());
    if (!client.waitForStarted()) {
        say(QStringLiteral("the program did not start"));
        return false;
    }
    m_ClientPid = client.processId();
    bool ok = false;
    const QString window = windowID(home, user, WindowTimeoutMs);
    if (window.isEmpty()) {
        say(QStringLiteral("no window"));
    } else if (!waitUntilQuiet(m_ClientPid, SettleTimeoutMs)) {
        say(QStringLiteral("the program did not come to rest after its start"));
    } else if (throughTree && !expandAndScrollTree(home, window)) {
        say(QStringLiteral("the tree could not be expanded and scrolled"));
    } else {
        // Let the last paints and deferred deletions pass.
        QThread::sleep(5);
        // Read before the mappings are printed and before any idle time, so that the figure
        // describes the state right after the start or the scrolling.
        figures.memory = ProcStats::memory(m_ClientPid);
        if (m_Mappings)
            printMappings(m_ClientPid);
        idle(m_ClientPid, figures.shownPercent, figures.shownWakeUps);
        if (!hideWindow(home, user, window)) {
            say(QStringLiteral("the window could not be hidden"));
        } else {
            // Lets the work of hiding the window pass before the second idle time begins.
            QThread::sleep(2);
            idle(m_ClientPid, figures.hiddenPercent, figures.hiddenWakeUps);
            ok = true;
        }
    }
    stopClient(home, client);
    return ok;
}

// Takes the median of each part on its own. The three may come from different runs, so they need
// not add up to the median of the resident memory.
QString memoryText(const QVector<Figures> &runs)
{
    QVector<double> anonymous, fileBacked, shared;
    for (const Figures &figures : runs) {
        anonymous << figures.memory.anonymous;
        fileBacked << figures.memory.fileBacked;
        shared << figures.memory.shared;
    }
    return QStringLiteral("heaps and other anonymous %1 MB, mapped files %2 MB, shared %3 MB")
        .arg(median(anonymous), 0, 'f', 1)
        .arg(median(fileBacked), 0, 'f', 1)
        .arg(median(shared), 0, 'f', 1);
}

void printIdle(const QVector<Figures> &runs, bool withGoal)
{
    QVector<double> shown, shownWakeUps, hidden, hiddenWakeUps;
    for (const Figures &figures : runs) {
        shown << figures.shownPercent;
        shownWakeUps << figures.shownWakeUps;
        hidden << figures.hiddenPercent;
        hiddenWakeUps << figures.hiddenWakeUps;
    }
    // A median of 0.15 % meets the goal of 0.2 %. The lower bound is there for -1, which would
    // otherwise pass as a very good value.
    const auto line = [withGoal](const char *state, double percent, double wakeUps) {
        say(QStringLiteral("    idle, window %1: %2 % of one core, %3 wake-ups/s%4")
                .arg(QLatin1String(state))
                .arg(percent, 0, 'f', 3)
                .arg(wakeUps, 0, 'f', 1)
                .arg(withGoal ? QStringLiteral(" (goal <= %1 %): %2")
                                    .arg(IdleGoalPercent)
                                    .arg(QLatin1String(verdict(percent >= 0 && percent <= IdleGoalPercent)))
                              : QString()));
    };
    line("shown", median(shown), median(shownWakeUps));
    line("hidden to the tray", median(hidden), median(hiddenWakeUps));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CBenchArguments arguments(QStringLiteral(
        "The shipped program with its window under Xvfb on local servers, median of\n"
        "the runs: (a) a small Space: resident memory after start (goal at most\n"
        "110 MB) and the idle CPU with the window shown and hidden; (b) a 46,000-file\n"
        "Space: resident memory once the tree was expanded and scrolled (goal at\n"
        "most 200 MB), the idle CPU shown and hidden to the tray (goal at most 0.2 %\n"
        "of one core each) and the wake-ups per second."));
    arguments.option(QStringLiteral("runs"), QStringLiteral("N"), QStringLiteral("starts per Space (default 3)"));
    arguments.option(QStringLiteral("idle-seconds"), QStringLiteral("N"),
                     QStringLiteral("length of each idle measure (default 60)"));
    arguments.flag(QStringLiteral("small-only"), QStringLiteral("only the small Space"));
    arguments.flag(QStringLiteral("keep"), QStringLiteral("keep the work folder with the program's logs"));
    arguments.flag(QStringLiteral("mappings"), QStringLiteral("print the largest resident mappings after each start"));
    arguments.flag(QStringLiteral("profile"),
                   QStringLiteral("record each idle time with perf (perf-*.data; keeps the folder) and\n"
                                  "name the timers and other events that wake the program"));
    arguments.parse(app.arguments());
    // At least one run and one second: the medians need a value, and the wake-up rate is divided
    // by the idle time.
    const int runs = qMax(1, int(arguments.number(QStringLiteral("runs"), 3)));
    const int idleSeconds = qMax(1, int(arguments.number(QStringLiteral("idle-seconds"), 60)));
    const bool smallOnly = arguments.isSet(QStringLiteral("small-only"));
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/bench_gui-XXXXXX"));
    const bool profile = arguments.isSet(QStringLiteral("profile"));
    // A profile is of use only after the benchmark has ended, so --profile keeps the folder even
    // without --keep.
    work.setAutoRemove(!profile && !arguments.isSet(QStringLiteral("keep")));
    if (!work.isValid())
        return 1;
    say(QStringLiteral("load average at the start: ") + loadAverage());
    // Declared after the temporary folder and therefore destroyed before it: the servers are
    // stopped before the folder is removed.
    CGuiBench bench(work.path(), idleSeconds, arguments.isSet(QStringLiteral("mappings")), profile);
    if (!bench.startServers())
        return 1;
    // The accounts are prepared once and every run starts on the same folders, so the costly
    // syncing of the tree is not repeated. Later runs find what earlier ones left there.
    const QString smallHome = bench.prepareAccount(QStringLiteral("sam"), false);
    const QString treeHome = smallOnly ? QString() : bench.prepareAccount(QStringLiteral("tess"), true);
    if (smallHome.isEmpty() || (!smallOnly && treeHome.isEmpty()))
        return 1;
    QVector<Figures> small, tree;
    for (int run = 1; run <= runs; ++run) {
        say(QStringLiteral("run %1 of %2").arg(run).arg(runs));
        // Used for both measurements of the run. A successful measure() overwrites every field,
        // and a failed one ends the benchmark, so no value of the small Space can slip into the
        // tree's results.
        Figures figures;
        if (!bench.measure(smallHome, QStringLiteral("sam"), false, figures))
            return 1;
        small << figures;
        say(QStringLiteral("  small Space: %1 MB resident, idle %2 % / %3 %")
                .arg(figures.memory.resident, 0, 'f', 1)
                .arg(figures.shownPercent, 0, 'f', 3)
                .arg(figures.hiddenPercent, 0, 'f', 3));
        if (smallOnly)
            continue;
        if (!bench.measure(treeHome, QStringLiteral("tess"), true, figures))
            return 1;
        tree << figures;
        say(QStringLiteral("  46,000-file Space: %1 MB resident, idle %2 % / %3 %")
                .arg(figures.memory.resident, 0, 'f', 1)
                .arg(figures.shownPercent, 0, 'f', 3)
                .arg(figures.hiddenPercent, 0, 'f', 3));
    }
    say(QStringLiteral("\nmedian of %1 run(s); load average now %2").arg(runs).arg(loadAverage()));
    // The check against zero in the verdict keeps a failed memory reading from passing as a very
    // small program.
    QVector<double> resident;
    for (const Figures &figures : small)
        resident << figures.memory.resident;
    say(QStringLiteral("(a) small Space: resident just after start %1 MB (goal <= %2 MB): %3")
            .arg(median(resident), 0, 'f', 1)
            .arg(StartGoalMB)
            .arg(QLatin1String(verdict(median(resident) > 0 && median(resident) <= StartGoalMB))));
    say(QStringLiteral("    of it: ") + memoryText(small));
    printIdle(small, false);
    if (smallOnly)
        return 0;
    // Emptied first, or the values of the small Space would pull down the median of the tree.
    resident.clear();
    for (const Figures &figures : tree)
        resident << figures.memory.resident;
    say(QStringLiteral("(b) 46,000-file Space, tree expanded and scrolled through: resident %1 MB (goal <= %2 MB): %3")
            .arg(median(resident), 0, 'f', 1)
            .arg(TreeGoalMB)
            .arg(QLatin1String(verdict(median(resident) > 0 && median(resident) <= TreeGoalMB))));
    say(QStringLiteral("    of it: ") + memoryText(tree));
    printIdle(tree, true);
    // Missed goals do not change the exit code: 0 says that everything was measured, and the
    // verdicts are in the text.
    return 0;
}
