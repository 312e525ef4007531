#include "sync/CDelayedArchiverTask.h"

#include <QCoreApplication>

#include "events/EventTexts.h"
#include "threading/logging/CLogStream.h"

CDelayedArchiverTask::CDelayedArchiverTask(quint32 spaceId)
    : CArchiverTask(spaceId, TT_DelayedArchiver, QStringLiteral("CDelayedArchiverTask"),
                    QCoreApplication::translate("CDelayedArchiverTask", "Archiving"))
{
}

CDelayedArchiverTask::~CDelayedArchiverTask()
{
    withdraw();
}

void CDelayedArchiverTask::performTask()
{
    run(true);
}

bool CDelayedArchiverTask::checkEvent(const CEvent &event)
{
    const CEvent &ev = event;
    const quint32 type = ev.getEventType();
    if (!ev.isValid()) {
        ZQ_CRITICAL << "invalid event" << eventTypeToString(type);
        return false;
    }
    if (!ev.isLocalEventType(ev.getEventType())) {
        ZQ_ASSERT(ev.isLocalEventType(ev.getEventType()));
        return false;
    }
    if (type != CEvent::ET_FS_FileCreated && type != CEvent::ET_FS_FileModified) {
        ZQ_CRITICAL << "unexpected event type" << eventTypeToString(type);
        ZQ_ASSERT(false);
        return false;
    }
    if (ev.getBool(CEvent::AK_FS_IsDirectory)) {
        ZQ_CRITICAL << "unexpected dir event";
        ZQ_ASSERT(false);
        return false;
    }
    return true;
}
