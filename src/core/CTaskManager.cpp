#include "core/CTaskManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include "core/CAsapTaskQueue.h"
#include "core/CGlobal.h"
#include "core/CScanAsapTaskQueue.h"
#include "core/CScheduleTaskQueue.h"
#include "core/CTask.h"
#include "kernel/CSettings.h"
#include "system/platform/CPlatformMemory.h"
#include "threading/logging/CLogStream.h"

ZQ_DEFINE_ACCESSOR(CTaskManager, sTaskManager)

namespace {

// The main thread's arena and one more, shared by every worker.
constexpr int WorkerArenas = 2;
constexpr int KeptFreedTopBytes = 16 << 20;

QString row(const QStringList &cells, const char *open, const char *close)
{
    QString text = QStringLiteral("<tr>");
    for (const QString &cell : cells)
        text += QLatin1String(open) + cell.toHtmlEscaped() + QLatin1String(close);
    return text + QStringLiteral("</tr>");
}

QString bodyRow(const QStringList &cells)
{
    return row(cells, "<td align='left'><nobr>", "</nobr></td>");
}

// The manager is never destroyed; its workers end with the application
// object at the latest, so that none runs a task while the process's static
// objects are destroyed.
void stopWorkersWithTheApplication()
{
    if (CTaskManager::hasInstance())
        sTaskManager()->stop();
}

} // namespace

CTaskManager::CTaskManager()
    : m_AsapQueue(new CAsapTaskQueue)
    , m_ScanQueue(new CScanAsapTaskQueue)
    , m_ScheduleQueue(new CScheduleTaskQueue)
{
    // Eight workers with an arena each kept the high-water mark of every
    // burst resident eight times over; shared arenas reuse what one freed.
    CPlatformMemory::limitArenas(WorkerArenas);
    // The workers give free memory back when they go idle and once a second
    // while busy; between those, a freed block at an arena's top is kept.
    CPlatformMemory::keepFreedTop(KeptFreedTopBytes);
    m_ScheduleQueue->setDueNowQueue(m_AsapQueue);
    m_AsapQueue->startThreads(QThread::InheritPriority);
    const bool lowScan = sSettings()->getBool(SettingID::LowThreadPriorityScan);
    m_ScanQueue->startThreads(lowScan ? QThread::LowPriority : QThread::InheritPriority);
    m_ScheduleQueue->startThreads(QThread::InheritPriority);
    qAddPostRoutine(stopWorkersWithTheApplication);
}

CTaskManager::~CTaskManager()
{
    stop();
    delete m_ScheduleQueue;
    delete m_ScanQueue;
    delete m_AsapQueue;
}

bool CTaskManager::hasInstance()
{
    return ZQ_ACCESSOR_EXISTS(sTaskManager);
}

CTaskQueue *CTaskManager::getAsapQueue() const
{
    return m_AsapQueue;
}

CTaskQueue *CTaskManager::getScanQueue() const
{
    return m_ScanQueue;
}

CTaskQueue *CTaskManager::getScheduleQueue() const
{
    return m_ScheduleQueue;
}

void CTaskManager::addRunningTask(CTask *task)
{
    ZQ_ASSERT(task);
    if (!task)
        return;
    QMutexLocker locker(&m_Mutex);
    m_RunningTasks.insert(task);
    if (m_StatusListener && (task->getType() & StatusTaskMask))
        m_StatusListener();
}

void CTaskManager::removeRunningTask(CTask *task)
{
    ZQ_ASSERT(task);
    if (!task)
        return;
    QMutexLocker locker(&m_Mutex);
    m_RunningTasks.remove(task);
}

void CTaskManager::setStatusListener(std::function<void()> listener)
{
    QMutexLocker locker(&m_Mutex);
    m_StatusListener = std::move(listener);
}

int CTaskManager::runningTaskCount()
{
    QMutexLocker locker(&m_Mutex);
    return m_RunningTasks.size();
}

bool CTaskManager::stop()
{
    CTaskQueue *queues[] = { m_ScanQueue, m_AsapQueue, m_ScheduleQueue };
    for (CTaskQueue *queue : queues)
        queue->exitThreads();
    QElapsedTimer timer;
    timer.start();
    bool allEnded = true;
    for (CTaskQueue *queue : queues) {
        if (!queue->waitThreads(qMax<qint64>(0, StopTimeoutMs - timer.elapsed())))
            allEnded = false;
    }
    if (!allEnded)
        ZQ_CRITICAL << "Task threads still running after" << StopTimeoutMs << "ms; left to process exit";
    return allEnded;
}

QString CTaskManager::getStatusHtml(bool withRemoteCheckRow)
{
    QMutexLocker locker(&m_Mutex);
    QString body;
    if (withRemoteCheckRow) {
        body += bodyRow({ QCoreApplication::translate("CTaskManager", "Checking for remote changes"),
                          QCoreApplication::translate("CTaskManager", "All Spaces", "SPACEFOLDER") });
    }
    for (CTask *task : qAsConst(m_RunningTasks)) {
        ZQ_ASSERT(task);
        if (!task)
            return QString();
        if (task->getType() & StatusTaskMask)
            body += bodyRow(task->getInfo(CTask::IF_Description | CTask::IF_SpaceName));
    }
    if (body.isEmpty())
        return QString();
    return QStringLiteral("<html><body><table>")
        + row({ QCoreApplication::translate("CTaskManager", "Description"),
                QCoreApplication::translate("CTaskManager", "Space", "SPACEFOLDER") },
              "<th align='left'><nobr>", "</nobr></th>")
        + body + QStringLiteral("</table></body></html>");
}
