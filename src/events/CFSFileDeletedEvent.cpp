/*
 * Reads the path, the name and the directory flag of a file-deleted event, each only once bound()
 * holds.
 */
#include "events/CFSFileDeletedEvent.h"

#include "events/CEvent.h"

bool CFSFileDeletedEvent::accepts(const CEvent *event) const
{
    return event && event->isValid() && event->getEventType() == CEvent::ET_FS_FileDeleted;
}

bool CFSFileDeletedEvent::isDirectory() const
{
    // False also comes from an unbound view, so it does not by itself say that a file was deleted.
    return bound() ? c->getBool(CEvent::AK_FS_IsDirectory) : false;
}

QString CFSFileDeletedEvent::getFilePath() const
{
    return bound() ? c->getString(CEvent::AK_FS_FilePath) : QString();
}

QString CFSFileDeletedEvent::getFileName() const
{
    return bound() ? c->getString(CEvent::AK_FS_FileName) : QString();
}
