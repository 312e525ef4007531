/*
 * Turns a SIGTERM into a normal quit of the event loop. attach needs an existing application
 * object and the pipe that CPlatformCrash creates when its termination handler is installed;
 * lacking either, it does nothing.
 */
#include "system/CTerminationWatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include "system/platform/CPlatformCrash.h"
#include "threading/logging/CLogStream.h"

void CTerminationWatcher::attach()
{
    QCoreApplication *application = QCoreApplication::instance();
    const int descriptor = CPlatformCrash::terminationReadDescriptor();
    if (!application || descriptor < 0)
        return;
    ZQ_ASSERT(QThread::currentThread() == application->thread());
    if (application->findChild<CTerminationWatcher *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    new CTerminationWatcher(descriptor, application);
}

CTerminationWatcher::CTerminationWatcher(int descriptor, QObject *parent) : QObject(parent)
{
    m_Notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    const bool connected = connect(m_Notifier, &QSocketNotifier::activated, this,
                                   &CTerminationWatcher::onTerminationRequested);
    ZQ_ASSERT(connected);
    // Set last: from here on the signal handler writes to the pipe instead of ending the process,
    // so the notifier must already be connected.
    CPlatformCrash::setTerminationWatched(true);
}

CTerminationWatcher::~CTerminationWatcher()
{
    CPlatformCrash::setTerminationWatched(false);
}

void CTerminationWatcher::onTerminationRequested()
{
    // Draining empties the pipe, so the notifier does not fire again for the same bytes and
    // several waiting signals lead to one quit.
    if (CPlatformCrash::drainTerminationRequests() <= 0)
        return;
    ZQ_INFO << "termination requested, quitting";
    QCoreApplication::quit();
}
