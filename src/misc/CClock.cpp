#include "misc/CClock.h"

#include <QElapsedTimer>
#include <atomic>

namespace {

CClock s_SystemClock;
std::atomic<CClock *> s_Installed { nullptr };

} // namespace

qint64 CClock::msecsSinceEpoch() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 CClock::monotonicMSecs() const
{
    static QElapsedTimer base = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return base.elapsed();
}

CClock *CClock::current()
{
    CClock *clock = s_Installed.load(std::memory_order_acquire);
    return clock ? clock : &s_SystemClock;
}

void CClock::install(CClock *clock)
{
    s_Installed.store(clock, std::memory_order_release);
}

bool CClock::isTestClock()
{
    return s_Installed.load(std::memory_order_acquire) != nullptr;
}

QDateTime CClock::currentDateTime()
{
    return QDateTime::fromMSecsSinceEpoch(nowMSecsSinceEpoch());
}
