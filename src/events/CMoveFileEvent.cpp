/*
 * Gives typed access to a file move event. The file is named by its global ID, and the path and
 * name getters cover the new place and the local one. Values are read from the event on each call
 * and written straight to it, but only while bound() holds; otherwise writes are dropped and reads
 * give defaults.
 */
#include "events/CMoveFileEvent.h"

#include "events/CEvent.h"

bool CMoveFileEvent::accepts(const CEvent *event) const
{
    // A directory move (14) is a different type and is turned down even when the event is valid.
    return event && event->isValid() && event->getEventType() == CEvent::ET_MoveFile;
}

void CMoveFileEvent::setFileDeletePathCount(uint value)
{
    if (bound())
        c->setUInt(CEvent::AK_FileDeletePathCount, value);
}

uint CMoveFileEvent::getFileDeletePathCount() const
{
    return bound() ? c->getUInt(CEvent::AK_FileDeletePathCount) : 0;
}

void CMoveFileEvent::setSourceTrashed(bool value)
{
    if (bound())
        c->setBool(CEvent::AK_SourceTrashed, value);
}

bool CMoveFileEvent::isSourceTrashed() const
{
    // False is also the answer of an unbound view, so it does not prove that the source was
    // outside the trash.
    return bound() ? c->getBool(CEvent::AK_SourceTrashed) : false;
}

void CMoveFileEvent::setTargetTrashed(bool value)
{
    if (bound())
        c->setBool(CEvent::AK_TargetTrashed, value);
}

bool CMoveFileEvent::isTargetTrashed() const
{
    return bound() ? c->getBool(CEvent::AK_TargetTrashed) : false;
}

QString CMoveFileEvent::getFileNewPath() const
{
    // Path and name are separate attributes, and this method does not join them.
    return bound() ? c->getString(CEvent::AK_FileNewPath) : QString();
}

QString CMoveFileEvent::getFileNewName() const
{
    return bound() ? c->getString(CEvent::AK_FileNewName) : QString();
}

QByteArray CMoveFileEvent::getFileGlobalID() const
{
    return bound() ? c->getByteArray(CEvent::AK_FileGlobalID) : QByteArray();
}

QDateTime CMoveFileEvent::getFileTrashTime() const
{
    return bound() ? c->getDateTime(CEvent::AK_FileTrashTime) : QDateTime();
}

QByteArray CMoveFileEvent::getFileTrasherID() const
{
    return bound() ? c->getByteArray(CEvent::AK_FileTrasherID) : QByteArray();
}

QString CMoveFileEvent::getFileDeletePath() const
{
    return bound() ? c->getString(CEvent::AK_FileDeletePath) : QString();
}

QDateTime CMoveFileEvent::getTimeStamp() const
{
    return bound() ? c->getTimeStamp() : QDateTime();
}

QString CMoveFileEvent::getLocalPath() const
{
    // Uses its own key, apart from AK_FileNewPath; when it is empty, the new path is not put in
    // its place.
    return bound() ? c->getString(CEvent::AK_LocalPath) : QString();
}

QString CMoveFileEvent::getLocalName() const
{
    return bound() ? c->getString(CEvent::AK_LocalName) : QString();
}
