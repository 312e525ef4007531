/*
 * Handles three related unpurge event types with one view, giving access to the path and name and
 * letting the recursion flag be set. The accessors do not look at which of the three types is
 * bound.
 */
#include "events/CUnPurgeDirectoryEvent.h"

#include "events/CEvent.h"

bool CUnPurgeDirectoryEvent::accepts(const CEvent *event) const
{
    if (!event || !event->isValid())
        return false;
    const CEvent::EventType type = event->getEventType();
    // A type added here shares the same path, name and recursion keys.
    return type == CEvent::ET_UnPurgeDirectory || type == CEvent::ET_UnPurgeSpace || type == CEvent::ET_UnPurgeSpaceFromBackup;
}

void CUnPurgeDirectoryEvent::setFilePath(const QString &value)
{
    if (bound())
        c->setString(CEvent::AK_FilePath, value);
}

QString CUnPurgeDirectoryEvent::getFilePath() const
{
    return bound() ? c->getString(CEvent::AK_FilePath) : QString();
}

void CUnPurgeDirectoryEvent::setFileName(const QString &value)
{
    if (bound())
        c->setString(CEvent::AK_FileName, value);
}

QString CUnPurgeDirectoryEvent::getFileName() const
{
    return bound() ? c->getString(CEvent::AK_FileName) : QString();
}

void CUnPurgeDirectoryEvent::setIsRecursive(bool value)
{
    if (bound())
        c->setBool(CEvent::AK_IsRecursive, value);
}
