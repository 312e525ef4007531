/*
 * Writes a crash dump from inside a signal handler, routes SIGTERM, and lists the modules and call
 * stack of the process. Setup comes first: setDumpLocation stores the paths in static buffers and
 * the install methods register the handlers. A fatal signal or a call of crash then enters
 * writeDump, which claims the one dump, opens the file, copies the memory map into s_Maps and
 * writes registers, back-trace and modules, after which the process exits with code 1. SIGTERM
 * instead becomes a byte in a pipe while a watcher is registered.
 */
#include "system/platform/CPlatformCrash.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

// Everything reached from a signal handler below uses only async-signal-safe
// calls (open, read, write, close, mkdir, unlink, _exit, sigaction, syscall)
// and fixed static buffers; nothing allocates.

namespace {

constexpr int MaxPathBytes = 4096;
constexpr int MaxFolders = 4;
constexpr int MaxFrames = 63;
constexpr size_t MapsBufferBytes = 512 * 1024;
constexpr size_t AlternateStackBytes = 256 * 1024;

// Filled by setDumpLocation in normal code, so that the handler finds finished paths and need not
// build them.
char s_Folders[MaxFolders][MaxPathBytes];
int s_FolderCount = 0;
char s_DumpFile[MaxPathBytes];
bool s_DumpLocationSet = false;

// 0 while no dump has begun, else the thread id of the thread writing it.
std::atomic<long> s_DumpingThread { 0 };

// Index 0 is the read end given to the watcher, index 1 the write end used by the handler; -1
// means no pipe.
int s_TerminationPipe[2] = { -1, -1 };
std::atomic<bool> s_TerminationWatched { false };
unsigned s_UnwatchedTerminationCode = 0;
std::atomic<void (*)()> s_PureCallHandler { nullptr };

// Static because its 512 KiB would not fit on the 256 KiB alternate stack. It needs no lock, as
// only the thread that claimed the dump fills it.
char s_Maps[MapsBufferBytes];

const int FatalSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };

// Thread ids are positive, which leaves 0 free to mean that no dump has begun.
long currentThreadId()
{
    return static_cast<long>(syscall(SYS_gettid));
}

// Text output into a descriptor through a small buffer.
class SafeWriter
{
public:
    explicit SafeWriter(int fd) : m_Fd(fd) {}
    // Whatever is still buffered goes out here, so the writer must be destroyed before its
    // descriptor is closed.
    ~SafeWriter() { flush(); }

    SafeWriter &text(const char *s)
    {
        while (*s)
            put(*s++);
        return *this;
    }
    SafeWriter &bytes(const char *s, size_t length)
    {
        for (size_t i = 0; i < length; ++i)
            put(s[i]);
        return *this;
    }
    // Fills all 16 digits from the right, then outputs the last ones asked for: hex(0x1f, 8) gives
    // 0000001f. digits must not exceed 16.
    SafeWriter &hex(quint64 value, int digits)
    {
        char digitsText[16];
        for (int i = 15; i >= 0; --i) {
            digitsText[i] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        }
        return bytes(digitsText + 16 - digits, size_t(digits));
    }
    SafeWriter &pointer(quint64 value) { return text("0x").hex(value, int(sizeof(void *) * 2)); }
    // Digits are collected lowest first and output backwards after the padding: decimal(7, 3)
    // gives two spaces and a 7.
    SafeWriter &decimal(long long value, int width = 0)
    {
        char buffer[24];
        int length = 0;
        const bool negative = value < 0;
        // Negating in unsigned arithmetic also covers the smallest long long, whose positive value
        // does not fit the signed type.
        unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(value)
                                                : static_cast<unsigned long long>(value);
        do {
            buffer[length++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (negative)
            buffer[length++] = '-';
        for (int pad = length; pad < width; ++pad)
            put(' ');
        while (length)
            put(buffer[--length]);
        return *this;
    }
    // Repeats after partial writes. On an error the rest is dropped, and the buffer is emptied
    // either way so that put finds room.
    void flush()
    {
        size_t done = 0;
        while (done < m_Used) {
            const ssize_t written = ::write(m_Fd, m_Buffer + done, m_Used - done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            done += size_t(written);
        }
        m_Used = 0;
    }

private:
    void put(char c)
    {
        if (m_Used == sizeof(m_Buffer))
            flush();
        m_Buffer[m_Used++] = c;
    }

    int m_Fd;
    char m_Buffer[1024];
    size_t m_Used = 0;
};

const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTERM: return "SIGTERM";
    default: return "signal";
    }
}

// Loops because one read may return only part of the map. A map longer than the buffer is cut at
// its end; 0 means that nothing could be read.
size_t readMaps()
{
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t used = 0;
    while (used < sizeof(s_Maps)) {
        const ssize_t got = ::read(fd, s_Maps + used, sizeof(s_Maps) - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        used += size_t(got);
    }
    ::close(fd);
    return used;
}

// Moves p past the digits it consumes, which leaves the caller at the separator. Upper-case digits
// end the number; the maps file uses lower case.
quint64 parseHex(const char *&p, const char *end)
{
    quint64 value = 0;
    while (p < end) {
        const char c = *p;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            break;
        value = (value << 4) | quint64(digit);
        ++p;
    }
    return value;
}

// One line of /proc/self/maps: "start-end perms offset dev inode   path".
struct MapLine
{
    quint64 start = 0;
    quint64 end = 0;
    // Points into the scanned text without a terminating null, so it needs pathLength and lives no
    // longer than that buffer.
    const char *path = nullptr;
    size_t pathLength = 0;
};

// False for a line without a dash after the first number. A mapping without a name yields
// pathLength 0.
bool parseMapLine(const char *line, const char *end, MapLine *out)
{
    const char *p = line;
    out->start = parseHex(p, end);
    if (p >= end || *p != '-')
        return false;
    ++p;
    out->end = parseHex(p, end);
    // Skip permissions, offset, device and inode.
    for (int field = 0; field < 4; ++field) {
        while (p < end && *p == ' ')
            ++p;
        while (p < end && *p != ' ')
            ++p;
    }
    while (p < end && *p == ' ')
        ++p;
    out->path = p;
    out->pathLength = size_t(end - p);
    return true;
}

// Calls visit for each line that parses, until visit returns false. The last line may lack its
// line break. It allocates nothing itself, so the signal handler and loadedModules can share it.
template <typename Visitor>
void forEachMapLine(const char *maps, size_t length, Visitor visit)
{
    const char *p = maps;
    const char *end = maps + length;
    while (p < end) {
        const char *lineEnd = static_cast<const char *>(memchr(p, '\n', size_t(end - p)));
        if (!lineEnd)
            lineEnd = end;
        MapLine line;
        if (parseMapLine(p, lineEnd, &line) && !visit(line))
            return;
        p = lineEnd + 1;
    }
}

bool samePath(const MapLine &a, const MapLine &b)
{
    return a.pathLength == b.pathLength && memcmp(a.path, b.path, a.pathLength) == 0;
}

// The file-backed mapping that holds address, and the base of its module
// (the lowest mapping of the same file).
bool findModule(const char *maps, size_t length, quint64 address, MapLine *module, quint64 *base)
{
    bool found = false;
    forEachMapLine(maps, length, [&](const MapLine &line) {
        // Names such as [stack] and [heap] do not begin with a slash, so addresses in them count
        // as unknown.
        if (line.pathLength > 0 && line.path[0] == '/' && line.start <= address && address < line.end) {
            *module = line;
            found = true;
            return false;
        }
        return true;
    });
    if (!found)
        return false;
    *base = module->start;
    // The maps are sorted by address, so the first line with the same path is the lowest. If one
    // file is mapped at 1000-2000 and 2000-5000, address 2345 has base 1000.
    forEachMapLine(maps, length, [&](const MapLine &line) {
        if (samePath(line, *module)) {
            *base = line.start;
            return false;
        }
        return true;
    });
    return true;
}

// Produces the line layout of CModuleMap::formatFrame, but without Qt strings since it runs in the
// handler. An unknown address keeps base 0.
void writeFrame(SafeWriter &out, int index, quint64 address, const char *maps, size_t mapsLength)
{
    MapLine module;
    quint64 base = 0;
    const bool known = findModule(maps, mapsLength, address, &module, &base);
    out.text("[bt] ").decimal(index, 3).text(" ").pointer(base).text(" [").pointer(address).text("] ");
    if (known)
        out.bytes(module.path, module.pathLength);
    else
        out.text("unknown Module");
    out.text("\n");
}

void writeRegisters(SafeWriter &out, const ucontext_t *context)
{
    out.text("Registers:\n");
    if (!context) {
        out.text("  not captured\n");
        return;
    }
#if defined(__x86_64__)
    static const struct { const char *name; int index; } registers[] = {
        { "rip", REG_RIP }, { "rsp", REG_RSP }, { "rbp", REG_RBP }, { "rax", REG_RAX }, { "rbx", REG_RBX },
        { "rcx", REG_RCX }, { "rdx", REG_RDX }, { "rsi", REG_RSI }, { "rdi", REG_RDI }, { "r8", REG_R8 },
        { "r9", REG_R9 },   { "r10", REG_R10 }, { "r11", REG_R11 }, { "r12", REG_R12 }, { "r13", REG_R13 },
        { "r14", REG_R14 }, { "r15", REG_R15 }, { "efl", REG_EFL },
    };
    for (const auto &reg : registers)
        out.text("  ").text(reg.name).text(" ").pointer(quint64(context->uc_mcontext.gregs[reg.index])).text("\n");
#elif defined(__aarch64__)
    out.text("  pc ").pointer(context->uc_mcontext.pc).text("\n");
    out.text("  sp ").pointer(context->uc_mcontext.sp).text("\n");
    for (int i = 0; i < 31; ++i)
        out.text("  x").decimal(i).text(" ").pointer(context->uc_mcontext.regs[i]).text("\n");
#else
    out.text("  not available on this processor\n");
#endif
}

// 0 stands for an unknown position; writeDump then leaves out the extra frame.
quint64 faultingInstruction(const ucontext_t *context)
{
    if (!context)
        return 0;
#if defined(__x86_64__)
    return quint64(context->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return context->uc_mcontext.pc;
#else
    return 0;
#endif
}

bool makeFolder(const char *path)
{
    return ::mkdir(path, 0700) == 0 || errno == EEXIST;
}

int openDumpFile()
{
    if (!s_DumpLocationSet)
        return -1;
    // mkdir creates one level, so s_Folders must list parents before their children.
    for (int i = 0; i < s_FolderCount; ++i) {
        if (!makeFolder(s_Folders[i]))
            return -1;
    }
    // Replace an earlier dump; never follow a link planted in its place.
    ::unlink(s_DumpFile);
    return ::open(s_DumpFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Writes the dump once per process. A second fault on the dumping thread is
// not dumped; another thread that fails meanwhile waits for the process to end.
void writeDump(unsigned code, int signal, const siginfo_t *info, const ucontext_t *context)
{
    const long self = currentThreadId();
    long expected = 0;
    // On failure the exchange stores the current owner in expected, which tells a second fault on
    // this thread from one on another thread.
    if (!s_DumpingThread.compare_exchange_strong(expected, self)) {
        if (expected == self)
            return;
        // pause returns after a handled signal, hence the loop.
        for (;;)
            ::pause();
    }

    const int fd = openDumpFile();
    if (fd < 0)
        return;
    const size_t mapsLength = readMaps();
    {
        // The enclosing block ends the writer's life, and so flushes it, before fsync and close.
        SafeWriter out(fd);
        out.text("Korvalink crash dump\n");
        if (signal) {
            out.text("Signal: ").decimal(signal).text(" (").text(signalName(signal)).text(")");
            if (info) {
                out.text(" code ").decimal(info->si_code);
                // SIGABRT is raised by software, so it has no fault address to show.
                if (signal != SIGABRT)
                    out.text(" fault address ").pointer(quint64(quintptr(info->si_addr)));
            }
            out.text("\n");
        } else {
            out.text("Exception code: 0x").hex(code, 8).text("\n");
        }
        out.text("Process: ").decimal(::getpid()).text(" Thread: ").decimal(self).text("\n");
        writeRegisters(out, context);

        out.text("Back-trace:\n");
        const quint64 pc = faultingInstruction(context);
        // After a signal the captured frames begin inside the handler, so the interrupted
        // instruction is listed first as frame 0 and they are numbered from 1. For crash the
        // signal is 0 and they are numbered from 0.
        if (signal && pc)
            writeFrame(out, 0, pc, s_Maps, mapsLength);
        void *frames[MaxFrames];
        const int count = ::backtrace(frames, MaxFrames);
        for (int i = 0; i < count; ++i)
            writeFrame(out, i + ((signal && pc) ? 1 : 0), quint64(quintptr(frames[i])), s_Maps, mapsLength);

        out.text("Modules:\n");
        out.bytes(s_Maps, mapsLength);
    }
    ::fsync(fd);
    ::close(fd);
}

// writeDump can return without having written a file, as in a nested fault; the process ends in
// either case.
void fatalSignalHandler(int signal, siginfo_t *info, void *context)
{
    writeDump(0, signal, info, static_cast<const ucontext_t *>(context));
    ::_exit(1);
}

void terminationHandler(int)
{
    // The interrupted code may be about to read errno, so its value is put back before returning.
    const int savedErrno = errno;
    // Without a watcher nothing would react to the byte, so the process ends through crash with
    // the stored code instead.
    if (s_TerminationWatched.load() && s_TerminationPipe[1] >= 0) {
        const char byte = 't';
        // The pipe is non-blocking: a full pipe already holds a request.
        [[maybe_unused]] const ssize_t written = ::write(s_TerminationPipe[1], &byte, 1);
    } else {
        CPlatformCrash::crash(s_UnwatchedTerminationCode);
    }
    errno = savedErrno;
}

// Owns one thread's signal stack. The destructor unregisters the stack at thread end, before the
// memory goes, as members are destroyed after the destructor's body.
struct AlternateStack
{
    std::unique_ptr<char[]> memory;
    ~AlternateStack()
    {
        if (!memory)
            return;
        stack_t disable {};
        disable.ss_flags = SS_DISABLE;
        ::sigaltstack(&disable, nullptr);
    }
};

thread_local AlternateStack t_AlternateStack;

bool copyPath(char *target, const QByteArray &path)
{
    // The longest path that fits has 4095 bytes, which leaves one byte for the null.
    if (path.isEmpty() || path.size() >= MaxPathBytes)
        return false;
    memcpy(target, path.constData(), size_t(path.size()));
    target[path.size()] = '\0';
    return true;
}

} // namespace

bool CPlatformCrash::setDumpLocation(const QList<QByteArray> &folders, const QByteArray &file)
{
    // Cleared first and set last, so a path refused halfway leaves the location unset and
    // openDumpFile gives up.
    s_DumpLocationSet = false;
    if (folders.size() > MaxFolders)
        return false;
    for (int i = 0; i < folders.size(); ++i) {
        if (!copyPath(s_Folders[i], folders.at(i)))
            return false;
    }
    s_FolderCount = folders.size();
    if (!copyPath(s_DumpFile, file))
        return false;
    s_DumpLocationSet = true;
    return true;
}

bool CPlatformCrash::installFatalSignalHandlers()
{
    // backtrace() loads its unwinder on first use, which allocates: do it now,
    // outside any signal handler.
    void *warmUp[2];
    ::backtrace(warmUp, 2);

    struct sigaction action {};
    action.sa_sigaction = fatalSignalHandler;
    // SA_NODEFER: a fault inside the handler is delivered again and ends the
    // process with exit code 1 instead of being blocked.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    bool ok = true;
    // sigaction stands before ok in the condition, so the remaining signals are still installed
    // after one has failed.
    for (int signal : FatalSignals)
        ok = ::sigaction(signal, &action, nullptr) == 0 && ok;
    return ok;
}

// Covers the calling thread alone, so each thread needs its own call; a repeated call on a thread
// changes nothing. The separate stack lets a handler run when the thread's own stack is exhausted.
bool CPlatformCrash::installAlternateStack()
{
    if (t_AlternateStack.memory)
        return true;
    std::unique_ptr<char[]> memory(new char[AlternateStackBytes]);
    stack_t stack {};
    stack.ss_sp = memory.get();
    stack.ss_size = AlternateStackBytes;
    if (::sigaltstack(&stack, nullptr) != 0)
        return false;
    // Ownership moves once registration has succeeded; on failure the local pointer frees the
    // memory.
    t_AlternateStack.memory = std::move(memory);
    return true;
}

bool CPlatformCrash::installTerminationHandler(unsigned unwatchedCode)
{
    // Stored before sigaction, since a signal may arrive as soon as the handler is installed.
    s_UnwatchedTerminationCode = unwatchedCode;
    // Both ends are non-blocking: the handler must not wait on a full pipe, and the drain loop
    // must end when the pipe is empty. A repeated call keeps the existing pipe.
    if (s_TerminationPipe[0] < 0 && ::pipe2(s_TerminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        s_TerminationPipe[0] = s_TerminationPipe[1] = -1;
        return false;
    }
    struct sigaction action {};
    action.sa_handler = terminationHandler;
    action.sa_flags = SA_RESTART | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGTERM, &action, nullptr) == 0;
}

int CPlatformCrash::terminationReadDescriptor()
{
    return s_TerminationPipe[0];
}

void CPlatformCrash::setTerminationWatched(bool watched)
{
    s_TerminationWatched.store(watched);
}

// Reads until the pipe is empty and returns the number of bytes, each written by one signal; 0
// means no request was waiting.
int CPlatformCrash::drainTerminationRequests()
{
    if (s_TerminationPipe[0] < 0)
        return 0;
    int requests = 0;
    char buffer[64];
    for (;;) {
        const ssize_t got = ::read(s_TerminationPipe[0], buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        requests += int(got);
    }
    return requests;
}

// Does not return. The registers dumped are those at this call, and without a captured context the
// dump says so.
void CPlatformCrash::crash(unsigned code)
{
    ucontext_t context;
    const bool captured = ::getcontext(&context) == 0;
    writeDump(code, 0, nullptr, captured ? &context : nullptr);
    ::_exit(1);
}

void CPlatformCrash::setPureCallHandler(void (*handler)())
{
    s_PureCallHandler.store(handler);
}

// The C++ run-time calls this for a call of a pure virtual function; the
// definition in the program takes the place of the library's.
extern "C" void __cxa_pure_virtual()
{
    // The handler may be absent or may return; the message and abort follow, and the SIGABRT
    // reaches fatalSignalHandler if that is installed.
    if (void (*handler)() = s_PureCallHandler.load())
        handler();
    static const char message[] = "pure virtual method called\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof(message) - 1);
    std::abort();
}

// True from the moment a thread claims the dump, which comes before the file is opened.
bool CPlatformCrash::dumpWritten()
{
    return s_DumpingThread.load() != 0;
}

// Stores at most maxCount addresses and no more than 63, so the array must have room for the
// smaller of the two.
int CPlatformCrash::captureBackTrace(quintptr *addresses, int maxCount)
{
    if (maxCount <= 0)
        return 0;
    void *frames[MaxFrames];
    const int count = ::backtrace(frames, qMin(maxCount, MaxFrames));
    for (int i = 0; i < count; ++i)
        addresses[i] = reinterpret_cast<quintptr>(frames[i]);
    return count;
}

// Uses QFile and QString, which allocate, so it must not be called from a signal handler. The
// mappings of one file merge into a single entry.
bool CPlatformCrash::loadedModules(QList<Module> *modules, int *error)
{
    modules->clear();
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = errno ? errno : ENOENT;
        return false;
    }
    const QByteArray content = maps.readAll();
    forEachMapLine(content.constData(), size_t(content.size()), [&](const MapLine &line) {
        if (line.pathLength == 0 || line.path[0] != '/')
            return true;
        const QString name = QString::fromLocal8Bit(line.path, int(line.pathLength));
        for (Module &module : *modules) {
            if (module.name == name) {
                const quint64 end = qMax(module.base + quint64(module.size), line.end);
                module.base = qMin(module.base, line.start);
                module.size = qint64(end - module.base);
                return true;
            }
        }
        Module module;
        module.base = line.start;
        module.size = qint64(line.end - line.start);
        module.name = name;
        modules->append(module);
        return true;
    });
    *error = 0;
    return true;
}
