#pragma once

#include <QDateTime>
#include <QtGlobal>

// The time source of time-driven behaviour (task due times, notification
// batches, network checks). The system clock by default; tests install a
// CManualClock so that minutes of behaviour pass in milliseconds.
class CClock
{
public:
    virtual ~CClock() = default;

    // Wall-clock milliseconds since 1970-01-01 UTC.
    virtual qint64 msecsSinceEpoch() const;
    // Milliseconds of a monotonic clock, for elapsed-time measurements.
    virtual qint64 monotonicMSecs() const;

    // The installed clock, or the system clock.
    static CClock *current();
    // Installs a clock (null restores the system clock). The installer keeps
    // it alive while it is installed.
    static void install(CClock *clock);
    // A clock other than the system clock is installed: time moves only when
    // a test moves it, and nothing that sleeps until a time is woken by that.
    static bool isTestClock();

    static qint64 nowMSecsSinceEpoch() { return current()->msecsSinceEpoch(); }
    static qint64 monotonicNow() { return current()->monotonicMSecs(); }
    // The local date-time of the installed clock.
    static QDateTime currentDateTime();
};
