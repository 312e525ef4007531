/*
 * Reads and adjusts the calling thread's scheduling through Linux system calls. The thread id, not
 * the process id, goes to getpriority and setpriority, so other threads keep their nice value.
 */
#include "system/platform/CPlatformThread.h"

#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "system/platform/CPlatformError.h"

namespace {

id_t currentThreadId()
{
    return static_cast<id_t>(syscall(SYS_gettid));
}

} // namespace

int CPlatformThread::currentNice()
{
    // -1 is also a valid value: only errno tells a failure apart.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, currentThreadId());
    if (nice == -1 && errno != 0) {
        CPlatformError::set(errno);
        return 0;
    }
    return nice;
}

bool CPlatformThread::lowerCurrentPriority(int nice)
{
    const int current = currentNice();
    if (current >= nice)
        return true;
    if (setpriority(PRIO_PROCESS, currentThreadId(), nice) != 0) {
        CPlatformError::set(errno);
        return false;
    }
    return true;
}

qint64 CPlatformThread::currentCpuTimeUs()
{
    timespec time {};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time) != 0)
        return 0;
    // Whole microseconds, cut down: 2 s and 1500 ns give 2000001.
    return qint64(time.tv_sec) * 1000000 + time.tv_nsec / 1000;
}

int CPlatformThread::usableCoreCount()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    // The call can fail where the kernel's mask is wider than the fixed-size cpu_set_t; the online
    // count then stands in.
    if (sched_getaffinity(0, sizeof(cores), &cores) == 0)
        return qMax(1, CPU_COUNT(&cores));
    return int(qMax(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}
