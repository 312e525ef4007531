#pragma once

#include <QtGlobal>

// Scheduling of the calling thread. On Linux a thread has a nice value of its
// own (setpriority with the thread id), which is what the QThread priorities
// do not reach under the normal time-sharing policy.
class CPlatformThread
{
public:
    // The nice value of the calling thread (-20 .. 19).
    static int currentNice();
    // Raises the calling thread's nice value to at least the given one (a
    // thread that already runs nicer keeps its value); false with the error
    // in CPlatformError when the system refused.
    static bool lowerCurrentPriority(int nice);
    // The CPU time the calling thread has used, in microseconds.
    static qint64 currentCpuTimeUs();
    // The cores the calling thread may run on (its affinity mask; the
    // online cores where the mask cannot be read), at least 1.
    static int usableCoreCount();
};
