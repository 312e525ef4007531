/*
 * Reads the attributes of a directory creation out of a wrapped CEvent. Every getter asks bound()
 * first and leaves the event alone when that is false, so the caller gets a null, invalid, zero or
 * false value instead.
 */
#include "events/CCreateDirectoryEvent.h"

#include "events/CEvent.h"

// The null test must come first, since the other two checks read the event.
bool CCreateDirectoryEvent::accepts(const CEvent *event) const
{
    return event && event->isValid() && event->getEventType() == CEvent::ET_CreateDirectory;
}

// Unbound gives a null QString, an absent key an empty one that is not null, so test with
// isEmpty().
QString CCreateDirectoryEvent::getFilePath() const
{
    return bound() ? c->getString(CEvent::AK_FilePath) : QString();
}

QString CCreateDirectoryEvent::getFileName() const
{
    return bound() ? c->getString(CEvent::AK_FileName) : QString();
}

QDateTime CCreateDirectoryEvent::getFileCreateTime() const
{
    return bound() ? c->getDateTime(CEvent::AK_FileCreateTime) : QDateTime();
}

QDateTime CCreateDirectoryEvent::getFileTrashTime() const
{
    return bound() ? c->getDateTime(CEvent::AK_FileTrashTime) : QDateTime();
}

QByteArray CCreateDirectoryEvent::getFileCreatorID() const
{
    return bound() ? c->getByteArray(CEvent::AK_FileCreatorID) : QByteArray();
}

QByteArray CCreateDirectoryEvent::getFileTrasherID() const
{
    return bound() ? c->getByteArray(CEvent::AK_FileTrasherID) : QByteArray();
}

// Zero can mean unbound, absent or a stored 0.
uint CCreateDirectoryEvent::getFileAttributes() const
{
    return bound() ? c->getUInt(CEvent::AK_FileAttributes) : 0;
}

uint CCreateDirectoryEvent::getFilePermissions() const
{
    return bound() ? c->getUInt(CEvent::AK_FilePermissions) : 0;
}

bool CCreateDirectoryEvent::isTargetTrashed() const
{
    return bound() ? c->getBool(CEvent::AK_TargetTrashed) : false;
}
