/*
 * Writes and reads the global ID of the file in a purge event, guarded by bound().
 */
#include "events/CPurgeFileEvent.h"

#include "events/CEvent.h"

bool CPurgeFileEvent::accepts(const CEvent *event) const
{
    return event && event->isValid() && event->getEventType() == CEvent::ET_PurgeFile;
}

void CPurgeFileEvent::setFileGlobalID(const QByteArray &value)
{
    if (bound())
        c->setByteArray(CEvent::AK_FileGlobalID, value);
}

QByteArray CPurgeFileEvent::getFileGlobalID() const
{
    // An empty result can simply mean an unbound view.
    return bound() ? c->getByteArray(CEvent::AK_FileGlobalID) : QByteArray();
}
