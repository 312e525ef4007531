/*
 * Measures elapsed milliseconds by subtracting a stored monotonic start time.
 */
#include "misc/CClockTimer.h"

#include "misc/CClock.h"

void CClockTimer::start()
{
    m_Start = CClock::monotonicNow();
}

qint64 CClockTimer::elapsed() const
{
    return isValid() ? CClock::monotonicNow() - m_Start : 0;
}
