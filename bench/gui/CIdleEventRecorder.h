#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Names what wakes an idle program: every event its threads' loops take
// from their queues, timers and sockets while it records (timers, queued
// calls, socket activity, deferred deletes, paint requests),
// with the receiver's class and, for a QTimer, the class of the object that
// owns it. A user-space probe on QCoreApplication::notifyInternal2 reads the
// event's type and the receiver's and its parent's vtables; perf records the
// probe's hits and gdb turns the vtables into class names while the program
// still runs. Needs root (uprobes) and perf and gdb on the path; it says so
// when it cannot record.
class CIdleEventRecorder
{
public:
    ~CIdleEventRecorder();

    // Starts recording the process into the perf file `output`; false with
    // the reason in errorText() when it cannot.
    bool start(qint64 pid, const QString &output);
    // Stops the recording; one line a kind of wake-up, most frequent first,
    // with its count per minute over `seconds`.
    QStringList stop(double seconds);
    QString errorText() const { return m_Error; }

private:
    bool addProbe(const QString &library);
    void removeProbe();
    QStringList classNames(const QStringList &addresses) const;

    qint64 m_Pid = 0;
    QString m_Output;
    QString m_Error;
    bool m_ProbeAdded = false;
    QProcess m_Perf;
};
