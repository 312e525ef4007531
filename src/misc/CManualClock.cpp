#include "misc/CManualClock.h"

CManualClock::CManualClock(qint64 startMSecsSinceEpoch)
    : m_Start(startMSecsSinceEpoch >= 0 ? startMSecsSinceEpoch : QDateTime::currentMSecsSinceEpoch())
{
}

qint64 CManualClock::msecsSinceEpoch() const
{
    return m_Start + m_Elapsed.load();
}

qint64 CManualClock::monotonicMSecs() const
{
    // Far from 0, as a real monotonic clock, so that a timer started at once is valid.
    return 1000000 + m_Elapsed.load();
}

void CManualClock::advance(qint64 msecs)
{
    m_Elapsed.fetch_add(msecs);
}
