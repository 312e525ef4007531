#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// The Linux side of crash handling: fatal signals on an alternate stack, the
// text dump written with async-signal-safe calls only, the self-pipe that
// turns SIGTERM into one byte for the GUI thread, back-traces and the list of
// loaded modules.
//
// The dump holds the signal or crash code, the registers, the back-trace of
// the failing thread and the module map (/proc/self/maps); never memory.
class CPlatformCrash
{
public:
    struct Module
    {
        quint64 base = 0;
        qint64 size = 0;
        QString name;
    };

    // Where the dump goes: the folders are created one after the other at
    // crash time (an existing folder is fine), then the file replaces any
    // earlier one. False when a path does not fit the fixed buffers.
    static bool setDumpLocation(const QList<QByteArray> &folders, const QByteArray &file);

    // Handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT.
    static bool installFatalSignalHandlers();
    // An alternate signal stack for the calling thread, so a stack overflow
    // can still be dumped. Kept until the thread ends.
    static bool installAlternateStack();

    // SIGTERM writes one byte into a pipe while a watcher reads it; with no
    // watcher it counts as a crash with unwatchedCode.
    static bool installTerminationHandler(unsigned unwatchedCode);
    // Read end of the pipe, -1 before installTerminationHandler.
    static int terminationReadDescriptor();
    static void setTerminationWatched(bool watched);
    // Empties the pipe; the number of requests read.
    static int drainTerminationRequests();

    // Writes the dump for code (once per process) and ends the process with
    // exit code 1.
    [[noreturn]] static void crash(unsigned code);
    // The handler of pure virtual calls; null restores the library's own
    // behaviour (a message and abort()).
    static void setPureCallHandler(void (*handler)());

    // Whether this process has written its dump (or started to).
    static bool dumpWritten();

    // Return addresses of the calling thread, innermost first.
    static int captureBackTrace(quintptr *addresses, int maxCount);

    // File-backed modules mapped into this process, by ascending base.
    // False (and errno in *error) when the map cannot be read.
    static bool loadedModules(QList<Module> *modules, int *error);
};
