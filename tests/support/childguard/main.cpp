// kl_test_child_guard <test process id> <program> [arguments...]
//
// Runs <program> (in place, under this process id) so that it ends with the
// test that started it, whatever ends the test: a watchdog outside the
// program's process group waits on the test process and on the program, and
// when the test is gone it terminates the program's whole process group (a
// server's workers included), killing it after a grace period. When the
// program ends first, the watchdog kills what the program left behind in its
// group and ends too.
//
// The watchdog follows the test *process* (a pidfd), not the thread that
// started the program: a server started from a thread that ends keeps
// running. Without pidfds (kernels before 5.3) the program gets the parent
// death signal instead, which follows the starting thread.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int GraceMs = 10000;
constexpr int NotStarted = 127;

int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Waits until one of the descriptors is readable (its process ended) or the
// time is up (-1 waits without limit); returns the poll result.
int waitFor(pollfd *fds, nfds_t count, int timeoutMs)
{
    for (;;) {
        const int result = ::poll(fds, count, timeoutMs);
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

[[noreturn]] void watch(int testFd, int programFd, pid_t program)
{
    pollfd fds[2] = { { testFd, POLLIN, 0 }, { programFd, POLLIN, 0 } };
    waitFor(fds, 2, -1);
    if (fds[1].revents == 0) {
        // The test is gone: the program's group is asked to end, then made to.
        ::kill(-program, SIGTERM);
        pollfd ended { programFd, POLLIN, 0 };
        waitFor(&ended, 1, GraceMs);
    }
    ::kill(-program, SIGKILL);
    ::_exit(0);
}

// Forks the watchdog twice over, so that it is nobody's child here and not in
// the program's group or session; it holds no descriptor of the test's
// streams. Returns false when it could not be started.
bool startWatchdog(int testFd, int programFd, pid_t program)
{
    const pid_t first = ::fork();
    if (first < 0)
        return false;
    if (first == 0) {
        if (::fork() != 0)
            ::_exit(0);
        ::setsid();
        const int null = ::open("/dev/null", O_RDWR);
        for (int stream = 0; stream < 3; ++stream)
            ::dup2(null, stream);
        ::dup2(testFd, 3);
        ::dup2(programFd, 4);
        const long last = ::sysconf(_SC_OPEN_MAX);
        for (long fd = 5; fd < (last > 0 ? last : 1024); ++fd)
            ::close(int(fd));
        watch(3, 4, program);
    }
    int status = 0;
    while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <test process id> <program> [arguments...]\n", argv[0]);
        return NotStarted;
    }
    const pid_t test = pid_t(std::strtol(argv[1], nullptr, 10));
    const int testFd = openPidFd(test);
    // The descriptor is the test's only while the test is still our parent.
    if (::getppid() != test)
        return NotStarted;
    if (testFd < 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != test)
            return NotStarted;
    } else {
        ::setpgid(0, 0);
        const int programFd = openPidFd(::getpid());
        if (programFd < 0 || !startWatchdog(testFd, programFd, ::getpid())) {
            std::perror("kl_test_child_guard: watchdog");
            return NotStarted;
        }
        ::close(testFd);
        ::close(programFd);
    }
    ::execvp(argv[2], argv + 2);
    std::fprintf(stderr, "kl_test_child_guard: cannot run %s: %s\n", argv[2], std::strerror(errno));
    return NotStarted;
}
