#pragma once

#include "misc/CPath.h"

// Installs the crash hooks of the process. A fatal error (a fatal signal, an
// exception nobody caught, a pure virtual call) writes one dump file,
// "Korvalink.dmp" in the folder "logs" of "Korvalink3" under the user's
// application-data folder, and ends the process with exit code 1. The log
// backup collects such dumps into a crash report at the next start.
//
// SIGTERM is no crash: it asks the application to quit (see
// CTerminationWatcher). Only before an application object exists does it
// count as a crash with the code SigtermCode.
//
// An object lives on the entry point's stack; it has no behaviour of its own.
class CCrashHandler
{
public:
    enum CrashCode : unsigned {
        TerminateCode = 0xE0000001,
        UnexpectedCode = 0xE0000002,
        SigtermCode = 0xE0000011,
        PureCallCode = 0xE0000020,
        InvalidParameterCode = 0xE0000021
    };

    CCrashHandler();
    virtual ~CCrashHandler();

    // Once, first thing in the entry point.
    static void installProcessHandlers();
    // At the start of every worker thread.
    static void installThreadCrashHandlers();

    [[noreturn]] static void terminateHandler();
    [[noreturn]] static void unexpectedHandler();
    [[noreturn]] static void pureCallHandler();
    [[noreturn]] static void invalidParameterHandler();
    // Writes the dump (only the first crash of a process) and exits with 1.
    [[noreturn]] static void crash(unsigned code);

    // "<application data>/Korvalink3/logs", where dumps are written and
    // collected from, whatever the data path is.
    static CPath getDumpFolder();
    static QString getDumpFileName();
    // "Korvalink", the start of every dump file name.
    static QString getDumpBaseName();
};
