/*
 * Maps typed calls onto the AK_FS_ attributes of a file-modified event. Each call asks bound()
 * before it touches the event, so on an unbound view a write is lost without a report and a read
 * gives a default value.
 */
#include "events/CFSFileModifiedEvent.h"

#include "events/CEvent.h"

bool CFSFileModifiedEvent::accepts(const CEvent *event) const
{
    // The type must match exactly: a valid file-created event (10009) is turned down here although
    // it shares several attributes with this one.
    return event && event->isValid() && event->getEventType() == CEvent::ET_FS_FileModified;
}

void CFSFileModifiedEvent::setFSID(quint64 value)
{
    if (bound())
        c->setUInt64(CEvent::AK_FS_FSID, value);
}

void CFSFileModifiedEvent::setNewFSID(quint64 value)
{
    // Stored under a different key from the one setFSID() uses, so one event can hold both
    // numbers.
    if (bound())
        c->setUInt64(CEvent::AK_FS_NewFSID, value);
}

void CFSFileModifiedEvent::setFileSize(quint64 value)
{
    if (bound())
        c->setUInt64(CEvent::AK_FS_FileSize, value);
}

quint64 CFSFileModifiedEvent::getFileSize() const
{
    return bound() ? c->getUInt64(CEvent::AK_FS_FileSize) : 0;
}

void CFSFileModifiedEvent::setFileModifyTime(const QDateTime &value)
{
    if (bound())
        c->setDateTime(CEvent::AK_FS_FileModifyTime, value);
}

QDateTime CFSFileModifiedEvent::getFileModifyTime() const
{
    // The fallback is an invalid QDateTime, which a caller can detect with isValid().
    return bound() ? c->getDateTime(CEvent::AK_FS_FileModifyTime) : QDateTime();
}

bool CFSFileModifiedEvent::isDirectory() const
{
    return bound() ? c->getBool(CEvent::AK_FS_IsDirectory) : false;
}

bool CFSFileModifiedEvent::isForce() const
{
    return bound() ? c->getBool(CEvent::AK_FS_Force) : false;
}

QString CFSFileModifiedEvent::getFilePath() const
{
    return bound() ? c->getString(CEvent::AK_FS_FilePath) : QString();
}

QString CFSFileModifiedEvent::getFileName() const
{
    return bound() ? c->getString(CEvent::AK_FS_FileName) : QString();
}
