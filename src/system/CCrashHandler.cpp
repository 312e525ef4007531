#include "system/CCrashHandler.h"

#include <QCoreApplication>
#include <exception>

#include "system/CShellGlobalWindows.h"
#include "system/CTerminationWatcher.h"
#include "system/platform/CPlatformCrash.h"
#include "threading/logging/CLogStream.h"

namespace {

bool s_ProcessHandlersInstalled = false;

// Runs when the application object is built: from then on SIGTERM quits it.
void attachTerminationWatcher()
{
    if (s_ProcessHandlersInstalled)
        CTerminationWatcher::attach();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(attachTerminationWatcher)

CCrashHandler::CCrashHandler() = default;

CCrashHandler::~CCrashHandler() = default;

void CCrashHandler::installProcessHandlers()
{
    const CPath folder = getDumpFolder();
    // The folders are created one by one at crash time: application data,
    // then "Korvalink3", then "logs".
    QList<QByteArray> folders;
    CPath step = folder.getParent().getParent();
    folders << step.toString().toLocal8Bit();
    step += CPath(folder.getParent().getName());
    folders << step.toString().toLocal8Bit();
    folders << folder.toString().toLocal8Bit();
    const CPath dumpFile = folder + CPath(getDumpFileName());
    if (folder.getParent().getParent().isEmpty()
        || !CPlatformCrash::setDumpLocation(folders, dumpFile.toString().toLocal8Bit())) {
        ZQ_CRITICAL << "no usable crash dump location:" << dumpFile.toString();
    }

    if (!CPlatformCrash::installTerminationHandler(SigtermCode)) {
        ZQ_CRITICAL << "failed to install the SIGTERM handler";
    }
    if (!CPlatformCrash::installFatalSignalHandlers()) {
        ZQ_CRITICAL << "failed to install the fatal signal handlers";
    }
    CPlatformCrash::setPureCallHandler(&CCrashHandler::pureCallHandler);
    // Invalid run-time parameters and the abort message have no counterpart
    // here: fortified library calls end in SIGABRT, which is dumped.
    s_ProcessHandlersInstalled = true;
    installThreadCrashHandlers();

    if (QCoreApplication::instance())
        CTerminationWatcher::attach();
}

void CCrashHandler::installThreadCrashHandlers()
{
    std::set_terminate(&CCrashHandler::terminateHandler);
    // Unexpected handlers are gone from C++17; unexpectedHandler stays
    // callable for code that detects the violation itself.
    if (!CPlatformCrash::installAlternateStack()) {
        ZQ_WARNING << "no alternate signal stack for this thread";
    }
}

void CCrashHandler::terminateHandler()
{
    crash(TerminateCode);
}

void CCrashHandler::unexpectedHandler()
{
    crash(UnexpectedCode);
}

void CCrashHandler::pureCallHandler()
{
    crash(PureCallCode);
}

void CCrashHandler::invalidParameterHandler()
{
    crash(InvalidParameterCode);
}

void CCrashHandler::crash(unsigned code)
{
    CPlatformCrash::crash(code);
}

CPath CCrashHandler::getDumpFolder()
{
    const CPath appData = CShellGlobalWindows::getShellSpecialFolderPath(CShellGlobalWindows::APPDATA);
    if (appData.isEmpty())
        return CPath();
    return appData + CPath("Korvalink3/logs");
}

QString CCrashHandler::getDumpBaseName()
{
    return QStringLiteral("Korvalink");
}

QString CCrashHandler::getDumpFileName()
{
    return getDumpBaseName() + QStringLiteral(".dmp");
}
