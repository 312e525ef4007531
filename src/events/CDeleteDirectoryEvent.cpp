/*
 * Reads the path and name of a deleted directory from a wrapped CEvent, giving null strings when
 * bound() is false.
 */
#include "events/CDeleteDirectoryEvent.h"

#include "events/CEvent.h"

bool CDeleteDirectoryEvent::accepts(const CEvent *event) const
{
    return event && event->isValid() && event->getEventType() == CEvent::ET_DeleteDirectory;
}

QString CDeleteDirectoryEvent::getFilePath() const
{
    return bound() ? c->getString(CEvent::AK_FilePath) : QString();
}

QString CDeleteDirectoryEvent::getFileName() const
{
    return bound() ? c->getString(CEvent::AK_FileName) : QString();
}
