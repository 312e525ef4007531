/*
 * Gives typed access to a file-moved event, which carries two pairs of path and name, one of them
 * under the "New" keys. Size and modify time can also be written. All access depends on bound().
 */
#include "events/CFSFileMovedEvent.h"

#include "events/CEvent.h"

bool CFSFileMovedEvent::accepts(const CEvent *event) const
{
    // Evaluation stops at the first failed test, so neither a null nor an invalid event has its
    // type compared.
    return event && event->isValid() && event->getEventType() == CEvent::ET_FS_FileMoved;
}

void CFSFileMovedEvent::setFileSize(quint64 value)
{
    // The method returns nothing, so a caller is not told when an unbound view drops the size.
    if (bound())
        c->setUInt64(CEvent::AK_FS_FileSize, value);
}

quint64 CFSFileMovedEvent::getFileSize() const
{
    return bound() ? c->getUInt64(CEvent::AK_FS_FileSize) : 0;
}

void CFSFileMovedEvent::setFileModifyTime(const QDateTime &value)
{
    if (bound())
        c->setDateTime(CEvent::AK_FS_FileModifyTime, value);
}

QDateTime CFSFileMovedEvent::getFileModifyTime() const
{
    return bound() ? c->getDateTime(CEvent::AK_FS_FileModifyTime) : QDateTime();
}

bool CFSFileMovedEvent::isDirectory() const
{
    return bound() ? c->getBool(CEvent::AK_FS_IsDirectory) : false;
}

QString CFSFileMovedEvent::getFilePath() const
{
    return bound() ? c->getString(CEvent::AK_FS_FilePath) : QString();
}

QString CFSFileMovedEvent::getFileNewPath() const
{
    // Reads its own key and does not fall back to AK_FS_FilePath, so an empty result says nothing
    // about the path getFilePath() returns.
    return bound() ? c->getString(CEvent::AK_FS_FileNewPath) : QString();
}

QString CFSFileMovedEvent::getFileName() const
{
    return bound() ? c->getString(CEvent::AK_FS_FileName) : QString();
}

QString CFSFileMovedEvent::getFileNewName() const
{
    return bound() ? c->getString(CEvent::AK_FS_FileNewName) : QString();
}
