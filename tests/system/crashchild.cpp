// Installs the crash handlers and then fails in the way named by the first
// argument; the crash handler test checks the exit code and the dump.
#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/mman.h>
#include <thread>

#include "system/CCrashHandler.h"
#include "threading/threads/CBasicThread.h"

namespace {

struct Base
{
    Base() { callPure(); }
    virtual ~Base() = default;
    void callPure() { pure(); }
    virtual void pure() = 0;
};

struct Derived : Base
{
    void pure() override {}
};

// A real access violation: a store into a page that allows no access. A store
// through a null pointer would be caught before it faults by the undefined-
// behaviour sanitizer, which then ends the program in its own way.
void accessViolation()
{
    void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return;
    *static_cast<volatile int *>(page) = 1;
}

int overflow(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    return overflow(depth + 1) + frame[0];
}

class CThrowingThread : public CBasicThread
{
public:
    CThrowingThread() : CBasicThread(false, QStringLiteral("Thrower")) {}

protected:
    void runMethod() override
    {
        CCrashHandler::installThreadCrashHandlers();
        std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
    }
};

} // namespace

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    CCrashHandler crashHandler;
    CCrashHandler::installProcessHandlers();

    if (!strcmp(mode, "segv")) {
        accessViolation();
    } else if (!strcmp(mode, "abort")) {
        abort();
    } else if (!strcmp(mode, "terminate")) {
        throw std::runtime_error("nobody catches this");
    } else if (!strcmp(mode, "purecall")) {
        Derived derived;
    } else if (!strcmp(mode, "overflow")) {
        return overflow(0);
    } else if (!strcmp(mode, "sigterm-early")) {
        raise(SIGTERM);
    } else if (!strcmp(mode, "thread")) {
        CThrowingThread thread;
        thread.startThread();
        thread.wait();
    } else if (!strcmp(mode, "sigterm")) {
        QCoreApplication app(argc, argv);
        QTimer::singleShot(0, [] { raise(SIGTERM); });
        const int result = app.exec();
        printf("event loop ended\n");
        return result == 0 ? 0 : 3;
    }
    return 2;
}
