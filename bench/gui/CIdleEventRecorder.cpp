/*
 * Turns the raw hits of a user-space probe into a ranked list of what woke a running program.
 * start() finds the Qt core library in the process's memory map, places the probe and leaves perf
 * recording into a file. stop() ends the recording, reads it back as text, keeps the events that
 * wake a loop and has gdb turn vtable addresses into class names. The process must still run when
 * stop() is called, since gdb attaches to the pid that start() stored. The probe lives in the
 * kernel and outlasts this program, so stop() and the destructor both remove it.
 */
#include "CIdleEventRecorder.h"

#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "support/ProcStats.h"

namespace {

// The probe definition gives only the event's name; the group is the one perf forms itself from
// the library's file name. Recording and removal address the probe as group:name, so this must
// match what perf forms.
const QString ProbeGroup = QStringLiteral("probe_libQt5Core");
const QString ProbeName = QStringLiteral("klidle");
const QByteArray NotifySymbol = "_ZN16QCoreApplication15notifyInternal2EP7QObjectP6QEvent";

// Returns standard output followed by standard error, so a tool's complaint is at hand for the
// error text. A tool still running after two minutes is killed and reports -1, as does one that
// crashed.
QByteArray run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput() + process.readAllStandardError();
}

// The path is what follows the first slash of a line in the process's maps. The name may be a part
// of it, so libQt5Core.so also finds libQt5Core.so.5; an empty result means that the library is
// not mapped.
QString mappedLibrary(qint64 pid, const QString &name)
{
    for (const QByteArray &line : ProcStats::read(pid, QStringLiteral("maps")).split('\n')) {
        const int slash = line.indexOf('/');
        if (slash > 0 && line.mid(slash).contains(name.toLatin1()))
            return QString::fromLocal8Bit(line.mid(slash).trimmed());
    }
    return QString();
}

QString eventKind(int type)
{
    // QEvent::Type values of the kinds an idle loop sees.
    static const QHash<int, QString> kinds{
        { 1, QStringLiteral("timer") },          { 43, QStringLiteral("queued call") },
        { 50, QStringLiteral("socket activity") }, { 52, QStringLiteral("deferred delete") },
        { 77, QStringLiteral("update request") }, { 78, QStringLiteral("update later") },
    };
    return kinds.value(type, QStringLiteral("event %1").arg(type));
}

// Events a thread's loop takes from its queue or its timers and sockets;
// the others (a child added, a thread change) are sent while handling one
// of these and wake nothing.
bool wakesTheLoop(int type)
{
    // Qt numbers custom event types from 1000 (QEvent::User), so a program's own events are
    // counted as well.
    static const QSet<int> posted{ 1, 43, 50, 52, 77, 78 };
    return posted.contains(type) || type >= 1000;
}

} // namespace

// The recording has to end first: the kernel refuses to delete a probe that is still in use.
CIdleEventRecorder::~CIdleEventRecorder()
{
    if (m_Perf.state() != QProcess::NotRunning) {
        m_Perf.kill();
        m_Perf.waitForFinished(5000);
    }
    removeProbe();
}

bool CIdleEventRecorder::addProbe(const QString &library)
{
    QByteArray address;
    for (const QByteArray &line : run(QStringLiteral("nm"), { QStringLiteral("-D"), QStringLiteral("--defined-only"), library })
                                      .split('\n')) {
        // A defined symbol is listed as address, type and name. The name is compared by its
        // beginning because nm may append a symbol version such as @@Qt_5.
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() == 3 && words.at(2).startsWith(NotifySymbol))
            address = words.at(0);
    }
    if (address.isEmpty()) {
        m_Error = QStringLiteral("no %1 in %2").arg(QString::fromLatin1(NotifySymbol), library);
        return false;
    }
    // A probe of the same name left by an earlier run would clash with the new one. When there is
    // none, the removal fails and its result is ignored.
    removeProbe();
    // Arguments of notifyInternal2(QObject *receiver, QEvent *event): the
    // event's type follows its vtable and private pointer; the receiver's
    // parent is the third word of its QObjectData.
    const QString definition = QStringLiteral("%1=0x%2 type=+16(%si):u16 vt=+0(%di):x64 pvt=+0(+16(+8(%di))):x64")
                                   .arg(ProbeName, QString::fromLatin1(address));
    int exitCode = 0;
    const QByteArray output = run(QStringLiteral("perf"), { QStringLiteral("probe"), QStringLiteral("-q"), QStringLiteral("-x"),
                                                            library, QStringLiteral("-a"), definition },
                                  &exitCode);
    if (exitCode != 0) {
        m_Error = QStringLiteral("perf probe failed (root and uprobes are needed): ") + QString::fromLocal8Bit(output.trimmed());
        return false;
    }
    m_ProbeAdded = true;
    return true;
}

void CIdleEventRecorder::removeProbe()
{
    run(QStringLiteral("perf"), { QStringLiteral("probe"), QStringLiteral("-q"), QStringLiteral("-d"),
                                  ProbeGroup + QLatin1Char(':') + ProbeName });
    m_ProbeAdded = false;
}

bool CIdleEventRecorder::start(qint64 pid, const QString &output)
{
    m_Pid = pid;
    m_Output = output;
    const QString library = mappedLibrary(pid, QStringLiteral("libQt5Core.so"));
    if (library.isEmpty()) {
        m_Error = QStringLiteral("the program has no libQt5Core mapped");
        return false;
    }
    if (!addProbe(library))
        return false;
    m_Perf.setProcessChannelMode(QProcess::MergedChannels);
    m_Perf.start(QStringLiteral("perf"), { QStringLiteral("record"), QStringLiteral("-q"), QStringLiteral("-e"),
                                           ProbeGroup + QLatin1Char(':') + ProbeName, QStringLiteral("-o"), output,
                                           QStringLiteral("-p"), QString::number(pid) });
    if (!m_Perf.waitForStarted()) {
        m_Error = QStringLiteral("perf record did not start");
        removeProbe();
        return false;
    }
    return true;
}

// The names are matched to the addresses by position, so each address must yield exactly one
// entry; "?" holds the place of one without a symbol. If the counts differ, the whole list is
// dropped and stop() shows raw addresses instead of names shifted to the wrong object.
QStringList CIdleEventRecorder::classNames(const QStringList &addresses) const
{
    // gdb reads the program's symbols, the executable's own included, and
    // names a vtable pointer "vtable for CClass + 16 in section ...".
    QStringList arguments{ QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-p"), QString::number(m_Pid) };
    for (const QString &address : addresses)
        arguments << QStringLiteral("-ex") << QStringLiteral("info symbol ") + address;
    const QByteArray output = run(QStringLiteral("gdb"), arguments);
    static const QRegularExpression vtable(QStringLiteral("^vtable for (.+?) \\+ \\d+ in section"));
    static const QRegularExpression unknown(QStringLiteral("^No symbol matches"));
    QStringList names;
    for (const QByteArray &raw : output.split('\n')) {
        const QString line = QString::fromLocal8Bit(raw).trimmed();
        const QRegularExpressionMatch match = vtable.match(line);
        if (match.hasMatch())
            names << match.captured(1);
        else if (unknown.match(line).hasMatch())
            names << QStringLiteral("?");
    }
    return names.size() == addresses.size() ? names : QStringList();
}

QStringList CIdleEventRecorder::stop(double seconds)
{
    // The terminate signal lets perf complete its file before it exits; the file is read back
    // right after.
    if (m_Perf.state() != QProcess::NotRunning) {
        m_Perf.terminate();
        m_Perf.waitForFinished(60000);
    }
    int exitCode = 0;
    const QByteArray script = run(QStringLiteral("perf"), { QStringLiteral("script"), QStringLiteral("-i"), m_Output,
                                                            QStringLiteral("-F"), QStringLiteral("comm,trace") },
                                  &exitCode);
    // Removed before the exit code is looked at, so an unreadable recording leaves no probe behind
    // either.
    removeProbe();
    // A recording that cannot be read names nothing; it must not read as a
    // quiet program.
    if (exitCode != 0)
        return { QStringLiteral("the recording could not be read (perf script): ")
                 + QString::fromLocal8Bit(script.trimmed().left(200)) };
    // A line such as "worker (7f12ab) type=43 vt=0x7f00 pvt=0x0" gives thread worker, type 43, the
    // receiver's vtable 0x7f00 and no parent. The thread name is matched lazily and may contain
    // spaces.
    static const QRegularExpression hit(
        QStringLiteral("^\\s*(.*?)\\s+\\(?[0-9a-fx]*\\)?\\s*type=(\\d+) vt=(0x[0-9a-f]+) pvt=(0x[0-9a-f]+)"));
    struct Hit
    {
        QString thread;
        int type;
        QString receiver;
        QString parent;
    };
    QVector<Hit> hits;
    QStringList addresses;
    for (const QByteArray &raw : script.split('\n')) {
        const QRegularExpressionMatch match = hit.match(QString::fromLocal8Bit(raw));
        if (!match.hasMatch() || !wakesTheLoop(match.captured(2).toInt()))
            continue;
        hits.append({ match.captured(1), match.captured(2).toInt(), match.captured(3), match.captured(4) });
        addresses << match.captured(3) << match.captured(4);
    }
    // gdb is asked once for each distinct address, and not for the null that stands for a missing
    // parent. The list must not change after this, as the names are paired with it by index.
    addresses.removeDuplicates();
    addresses.removeAll(QStringLiteral("0x0"));
    const QStringList names = classNames(addresses);
    QHash<QString, QString> classOf;
    for (int i = 0; i < names.size(); ++i)
        classOf.insert(addresses.at(i), names.at(i));
    QMap<QString, int> counts;
    for (const Hit &h : hits) {
        QString receiver = classOf.value(h.receiver, h.receiver);
        // A QTimer, a socket notifier or a class without a public vtable
        // (Qt's single-shot timer) says little; its owner names it.
        const bool saysLittle = receiver == QLatin1String("QTimer") || receiver == QLatin1String("QSocketNotifier")
            || receiver == QLatin1String("?");
        if (saysLittle && h.parent != QLatin1String("0x0"))
            receiver += QStringLiteral(" of ") + classOf.value(h.parent, h.parent);
        counts[QStringLiteral("%1 to %2 on thread %3").arg(eventKind(h.type), receiver, h.thread)]++;
    }
    QList<QPair<int, QString>> sorted;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        sorted.append({ it.value(), it.key() });
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    // 15 hits in 20 seconds give 45.0 a minute. The description is filled in last, so a percent
    // sign in a thread name is not taken for a placeholder.
    QStringList lines;
    for (const auto &entry : sorted)
        lines << QStringLiteral("%1 a minute (%2 in all): %3")
                     .arg(seconds > 0 ? entry.first * 60.0 / seconds : 0, 0, 'f', 1)
                     .arg(entry.first)
                     .arg(entry.second);
    if (lines.isEmpty())
        lines << QStringLiteral("nothing was handed to an object while idle");
    return lines;
}
