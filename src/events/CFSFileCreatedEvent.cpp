/*
 * Maps typed getters and setters onto the AK_FS_ attributes of a file-created event. Each access
 * checks bound() first: without it a setter drops its value and a getter falls back to a default.
 */
#include "events/CFSFileCreatedEvent.h"

#include "events/CEvent.h"

bool CFSFileCreatedEvent::accepts(const CEvent *event) const
{
    // A null pointer ends the chain before isValid() is called; a valid event of type 10010 gets
    // through the first two tests and fails on the type.
    return event && event->isValid() && event->getEventType() == CEvent::ET_FS_FileCreated;
}

void CFSFileCreatedEvent::setFileSize(quint64 value)
{
    if (bound())
        c->setUInt64(CEvent::AK_FS_FileSize, value);
}

quint64 CFSFileCreatedEvent::getFileSize() const
{
    // An unbound view gives 0 as well, so 0 alone does not prove that the file is empty.
    return bound() ? c->getUInt64(CEvent::AK_FS_FileSize) : 0;
}

void CFSFileCreatedEvent::setFileModifyTime(const QDateTime &value)
{
    if (bound())
        c->setDateTime(CEvent::AK_FS_FileModifyTime, value);
}

QDateTime CFSFileCreatedEvent::getFileModifyTime() const
{
    return bound() ? c->getDateTime(CEvent::AK_FS_FileModifyTime) : QDateTime();
}

bool CFSFileCreatedEvent::isDirectory() const
{
    return bound() ? c->getBool(CEvent::AK_FS_IsDirectory) : false;
}

bool CFSFileCreatedEvent::isForce() const
{
    return bound() ? c->getBool(CEvent::AK_FS_Force) : false;
}

QString CFSFileCreatedEvent::getFilePath() const
{
    return bound() ? c->getString(CEvent::AK_FS_FilePath) : QString();
}

QString CFSFileCreatedEvent::getFileName() const
{
    return bound() ? c->getString(CEvent::AK_FS_FileName) : QString();
}
