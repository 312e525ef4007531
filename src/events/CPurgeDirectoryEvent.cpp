/*
 * Writes and reads the directory path and name of a purge event, and sets its recursive flag, in
 * each case only while bound() holds.
 */
#include "events/CPurgeDirectoryEvent.h"

#include "events/CEvent.h"

bool CPurgeDirectoryEvent::accepts(const CEvent *event) const
{
    return event && event->isValid() && event->getEventType() == CEvent::ET_PurgeDirectory;
}

void CPurgeDirectoryEvent::setFilePath(const QString &value)
{
    // An empty path is passed on like any other; only an unbound view stops the write.
    if (bound())
        c->setString(CEvent::AK_FilePath, value);
}

QString CPurgeDirectoryEvent::getFilePath() const
{
    return bound() ? c->getString(CEvent::AK_FilePath) : QString();
}

void CPurgeDirectoryEvent::setFileName(const QString &value)
{
    if (bound())
        c->setString(CEvent::AK_FileName, value);
}

QString CPurgeDirectoryEvent::getFileName() const
{
    return bound() ? c->getString(CEvent::AK_FileName) : QString();
}

void CPurgeDirectoryEvent::setIsRecursive(bool value)
{
    // The flag is lost without a report if the view is not bound.
    if (bound())
        c->setBool(CEvent::AK_IsRecursive, value);
}
