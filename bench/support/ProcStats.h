#pragma once

// What /proc tells about a running process: its CPU time, its resident
// memory by kind and its threads' context switches.

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QFile>
#include <QList>
#include <QString>
#include <unistd.h>

namespace ProcStats {

inline QByteArray read(qint64 pid, const QString &file)
{
    QFile proc(QStringLiteral("/proc/%1/%2").arg(pid).arg(file));
    return proc.open(QIODevice::ReadOnly) ? proc.readAll() : QByteArray();
}

// A "Name:   value kB" line of a status file; -1 when missing.
inline qint64 statusValue(const QByteArray &status, const QByteArray &name)
{
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// User and system time of all the process's threads, in seconds; -1 when
// the process is gone.
inline double cpuSeconds(qint64 pid)
{
    const QByteArray stat = read(pid, QStringLiteral("stat"));
    // The fields after the command's closing parenthesis start with the state (field 3).
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    return (fields.at(11).toLongLong() + fields.at(12).toLongLong()) / ticks;
}

// Context switches (voluntary and not) of each thread alive now, by thread
// id: each wake-up of a sleeping thread is one.
inline QHash<QString, qint64> contextSwitches(qint64 pid, bool voluntaryOnly = false)
{
    QHash<QString, qint64> perThread;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray status = read(pid, QStringLiteral("task/%1/status").arg(task));
        qint64 switches = qMax<qint64>(0, statusValue(status, "voluntary_ctxt_switches"));
        if (!voluntaryOnly)
            switches += qMax<qint64>(0, statusValue(status, "nonvoluntary_ctxt_switches"));
        perThread.insert(task, switches);
    }
    return perThread;
}

// The switches of the threads alive at the end since the start. A thread
// that ended meanwhile (an expired pool thread) takes its count along, so
// the sum over all threads could fall below zero; a thread that started
// meanwhile counts whole.
inline qint64 switchesBetween(const QHash<QString, qint64> &before, const QHash<QString, qint64> &after)
{
    qint64 total = 0;
    for (auto it = after.constBegin(); it != after.constEnd(); ++it)
        total += qMax<qint64>(0, it.value() - before.value(it.key(), 0));
    return total;
}

// Resident memory in MB: all of it, and by kind.
struct Memory
{
    double resident = -1;
    double anonymous = -1; // heaps, stacks, the program's own data
    double fileBacked = -1; // libraries and other files mapped
    double shared = -1; // shared memory (X images, memfd)
};

inline Memory memory(qint64 pid)
{
    const QByteArray status = read(pid, QStringLiteral("status"));
    Memory figures;
    figures.resident = statusValue(status, "VmRSS") / 1024.0;
    figures.anonymous = statusValue(status, "RssAnon") / 1024.0;
    figures.fileBacked = statusValue(status, "RssFile") / 1024.0;
    figures.shared = statusValue(status, "RssShmem") / 1024.0;
    return figures;
}

} // namespace ProcStats
