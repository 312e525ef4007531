/*
 * Gives typed access to a directory move event: its old and new place, attributes and permissions,
 * trash state and delete path. Each call goes straight through to one value of the event, and
 * nothing is cached in the view. The check of bound() comes first everywhere, so an unbound view
 * ignores writes and answers reads with 0, false or an empty value.
 */
#include "events/CMoveDirectoryEvent.h"

#include "events/CEvent.h"

bool CMoveDirectoryEvent::accepts(const CEvent *event) const
{
    // File moves have their own type, so a valid ET_MoveFile event (8) fails here and only
    // ET_MoveDirectory (14) passes.
    return event && event->isValid() && event->getEventType() == CEvent::ET_MoveDirectory;
}

void CMoveDirectoryEvent::setFileAttributes(uint value)
{
    if (bound())
        c->setUInt(CEvent::AK_FileAttributes, value);
}

uint CMoveDirectoryEvent::getFileAttributes() const
{
    return bound() ? c->getUInt(CEvent::AK_FileAttributes) : 0;
}

void CMoveDirectoryEvent::setFilePermissions(uint value)
{
    if (bound())
        c->setUInt(CEvent::AK_FilePermissions, value);
}

uint CMoveDirectoryEvent::getFilePermissions() const
{
    // With 0 as the fallback, a caller cannot tell an unbound view from permissions stored as 0.
    return bound() ? c->getUInt(CEvent::AK_FilePermissions) : 0;
}

void CMoveDirectoryEvent::setFileDeletePathCount(uint value)
{
    // The count is stored as given; it is not checked against the path that getFileDeletePath()
    // returns.
    if (bound())
        c->setUInt(CEvent::AK_FileDeletePathCount, value);
}

uint CMoveDirectoryEvent::getFileDeletePathCount() const
{
    return bound() ? c->getUInt(CEvent::AK_FileDeletePathCount) : 0;
}

void CMoveDirectoryEvent::setSourceTrashed(bool value)
{
    if (bound())
        c->setBool(CEvent::AK_SourceTrashed, value);
}

bool CMoveDirectoryEvent::isSourceTrashed() const
{
    return bound() ? c->getBool(CEvent::AK_SourceTrashed) : false;
}

void CMoveDirectoryEvent::setTargetTrashed(bool value)
{
    // Source and target flags are separate attributes and neither is checked against the other, so
    // all four combinations can be stored.
    if (bound())
        c->setBool(CEvent::AK_TargetTrashed, value);
}

bool CMoveDirectoryEvent::isTargetTrashed() const
{
    return bound() ? c->getBool(CEvent::AK_TargetTrashed) : false;
}

QString CMoveDirectoryEvent::getFilePath() const
{
    return bound() ? c->getString(CEvent::AK_FilePath) : QString();
}

QString CMoveDirectoryEvent::getFileName() const
{
    return bound() ? c->getString(CEvent::AK_FileName) : QString();
}

QString CMoveDirectoryEvent::getFileNewPath() const
{
    return bound() ? c->getString(CEvent::AK_FileNewPath) : QString();
}

QString CMoveDirectoryEvent::getFileNewName() const
{
    return bound() ? c->getString(CEvent::AK_FileNewName) : QString();
}

QDateTime CMoveDirectoryEvent::getFileCreateTime() const
{
    return bound() ? c->getDateTime(CEvent::AK_FileCreateTime) : QDateTime();
}

QDateTime CMoveDirectoryEvent::getFileTrashTime() const
{
    // Read without looking at the trashed flags, so callers have to check isSourceTrashed() or
    // isTargetTrashed() themselves if it matters to them.
    return bound() ? c->getDateTime(CEvent::AK_FileTrashTime) : QDateTime();
}

QByteArray CMoveDirectoryEvent::getFileCreatorID() const
{
    return bound() ? c->getByteArray(CEvent::AK_FileCreatorID) : QByteArray();
}

QByteArray CMoveDirectoryEvent::getFileTrasherID() const
{
    return bound() ? c->getByteArray(CEvent::AK_FileTrasherID) : QByteArray();
}

QString CMoveDirectoryEvent::getFileDeletePath() const
{
    return bound() ? c->getString(CEvent::AK_FileDeletePath) : QString();
}

QDateTime CMoveDirectoryEvent::getTimeStamp() const
{
    // Asks the event itself for its time instead of reading an AK_ attribute as the other two time
    // getters do.
    return bound() ? c->getTimeStamp() : QDateTime();
}
