#pragma once

#include <atomic>

#include "misc/CClock.h"

// A clock that stands still until it is moved: for tests of time-driven
// behaviour. Both its wall and its monotonic time move together.
class CManualClock : public CClock
{
public:
    // Starts at the given wall time (default: the system time now).
    explicit CManualClock(qint64 startMSecsSinceEpoch = -1);

    qint64 msecsSinceEpoch() const override;
    qint64 monotonicMSecs() const override;

    void advance(qint64 msecs);

private:
    const qint64 m_Start;
    std::atomic<qint64> m_Elapsed { 0 };
};
