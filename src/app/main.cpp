#include <QApplication>

#include "app/CGuiStartUp.h"
#include "app/CSingleInstance.h"
#include "app/GuiGlobal.h"
#include "system/CCrashHandler.h"
#include "system/CTerminationWatcher.h"
#include "threading/logging/CLogStream.h"

namespace {

const int MessageTimeoutMSecs = 500;

bool hasArgument(int argc, char **argv, const char *wanted)
{
    for (int i = 1; i < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]).compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A forwarding process: hands its text to the running instance and ends.
int forward(CSingleInstance &instance, const QString &message)
{
    return instance.sendMessage(message, MessageTimeoutMSecs) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    CCrashHandler crashHandler;
    CCrashHandler::installProcessHandlers();

    QApplication::setApplicationName(QStringLiteral("Korvalink 3"));
    QApplication::setOrganizationDomain(QStringLiteral("korvalink.example"));
    QApplication::setOrganizationName(QStringLiteral("korvalink"));
    // The windows paint in software and show no OpenGL: without this, each
    // window on X11 takes an OpenGL visual, which loads the system's GL
    // driver (with its compiler, tens of MB resident) for nothing.
    QApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);

    CSingleInstance instance(QStringLiteral("Korvalink 3"));
    if (hasArgument(argc, argv, "shutdown"))
        return instance.isSecondary() ? forward(instance, QStringLiteral("SHUT_DOWN")) : 0;
    if (instance.isSecondary())
        return forward(instance, QStringLiteral("WAKE_UP"));

    CTerminationWatcher::attach();
    CGuiStartUp startUp;
    QObject::connect(&instance, &CSingleInstance::messageReceived, &startUp, &CGuiStartUp::onMessageReceived);
    if (!startUp.start(hasArgument(argc, argv, "autostart")))
        return 1;

    if (!startUp.prepareEventLoop(instance))
        return 1;
    // The background tasks start once the event loop runs.
    if (!QMetaObject::invokeMethod(&startUp, &CGuiStartUp::onStartBackgroundTasks, Qt::QueuedConnection)) {
        ZQ_ASSERT(!"ok");
        return 1;
    }
    return app.exec();
}
