#include "misc/CClock.h"

#include <QElapsedTimer>
#include <atomic>

namespace {

// Never destroyed: task threads of the process-wide task manager may still
// ask for the time while static objects are destroyed at exit.
CClock &systemClock()
{
    static CClock *const clock = new CClock;
    return *clock;
}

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
    return clock ? clock : &systemClock();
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
