/*
 * Reuses the archiver from CArchiverTask for delayed events: performTask() only starts the
 * inherited run, and checkEvent() narrows what is accepted.
 */
#include "sync/CDelayedArchiverTask.h"

#include <QCoreApplication>

#include "events/EventTexts.h"
#include "sync/SyncTaskSupport.h"
#include "threading/logging/CLogStream.h"

CDelayedArchiverTask::CDelayedArchiverTask(quint32 spaceId)
    : CArchiverTask(spaceId, TT_DelayedArchiver, QStringLiteral("CDelayedArchiverTask"),
                    QCoreApplication::translate("CDelayedArchiverTask", "Archiving"))
{
}

CDelayedArchiverTask::~CDelayedArchiverTask()
{
    // Must happen in this body: once it ends, virtual calls no longer reach this class's
    // overrides.
    withdraw();
}

void CDelayedArchiverTask::performTask()
{
    run(true);
}

bool CDelayedArchiverTask::checkEvent(const CEvent &event)
{
    // Only file creations and changes are delayed.
    static_assert(CEvent::ET_FS_FileModified == CEvent::ET_FS_FileCreated + 1, "adjacent types");
    if (!SyncTask::checkLocalEvent(event, CEvent::ET_FS_FileCreated, CEvent::ET_FS_FileModified))
        return false;
    // The type check alone does not exclude folders, so the flag is tested too.
    if (event.getBool(CEvent::AK_FS_IsDirectory)) {
        ZQ_CRITICAL << "unexpected dir event";
        ZQ_ASSERT(false);
        return false;
    }
    return true;
}
