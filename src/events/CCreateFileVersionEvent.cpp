/*
 * Gives typed access to the attributes of a file version event inside a wrapped CEvent. Every
 * getter and setter asks bound() first: unbound getters return null, invalid, zero or false
 * values, and unbound setters do nothing. Only the size and the version number can be changed
 * here. The values live in the event's attribute map, not in the view, so a change shows up for
 * other readers of the same event.
 */
#include "events/CCreateFileVersionEvent.h"

#include "events/CEvent.h"

// Two event types share this view; code that must tell them apart has to ask the event for its
// type.
bool CCreateFileVersionEvent::accepts(const CEvent *event) const
{
    if (!event || !event->isValid())
        return false;
    const CEvent::EventType type = event->getEventType();
    return type == CEvent::ET_NewFileVersion || type == CEvent::ET_CreateFileVersion;
}

// The value is dropped without notice when unbound, and also by CEvent::setUInt64 when the key
// does not take a 64-bit number.
void CCreateFileVersionEvent::setFileSize(quint64 value)
{
    if (bound())
        c->setUInt64(CEvent::AK_FileSize, value);
}

// 64 bits all the way, so a size of 4 GiB or more is not cut. A result of 0 can also mean that no
// size is stored.
quint64 CCreateFileVersionEvent::getFileSize() const
{
    return bound() ? c->getUInt64(CEvent::AK_FileSize) : 0;
}

void CCreateFileVersionEvent::setVersionNo(uint value)
{
    if (bound())
        c->setUInt(CEvent::AK_VersionNo, value);
}

uint CCreateFileVersionEvent::getVersionNo() const
{
    return bound() ? c->getUInt(CEvent::AK_VersionNo) : 0;
}

QString CCreateFileVersionEvent::getFilePath() const
{
    return bound() ? c->getString(CEvent::AK_FilePath) : QString();
}

QString CCreateFileVersionEvent::getFileName() const
{
    return bound() ? c->getString(CEvent::AK_FileName) : QString();
}

QByteArray CCreateFileVersionEvent::getFileGlobalID() const
{
    return bound() ? c->getByteArray(CEvent::AK_FileGlobalID) : QByteArray();
}

QByteArray CCreateFileVersionEvent::getVersionGlobalID() const
{
    return bound() ? c->getByteArray(CEvent::AK_VersionGlobalID) : QByteArray();
}

// Empty when unbound or when the event names no parent version; only the unbound result is also
// null, so test with isEmpty().
QByteArray CCreateFileVersionEvent::getParentVersionGlobalID() const
{
    return bound() ? c->getByteArray(CEvent::AK_ParentVersionGlobalID) : QByteArray();
}

QByteArray CCreateFileVersionEvent::getFileFingerPrint() const
{
    return bound() ? c->getByteArray(CEvent::AK_FileFingerPrint) : QByteArray();
}

QDateTime CCreateFileVersionEvent::getFileCreateTime() const
{
    return bound() ? c->getDateTime(CEvent::AK_FileCreateTime) : QDateTime();
}

// An invalid date means unbound or no stored time.
QDateTime CCreateFileVersionEvent::getFileTrashTime() const
{
    return bound() ? c->getDateTime(CEvent::AK_FileTrashTime) : QDateTime();
}

QDateTime CCreateFileVersionEvent::getVersionCreateTime() const
{
    return bound() ? c->getDateTime(CEvent::AK_VersionCreateTime) : QDateTime();
}

QByteArray CCreateFileVersionEvent::getFileCreatorID() const
{
    return bound() ? c->getByteArray(CEvent::AK_FileCreatorID) : QByteArray();
}

QByteArray CCreateFileVersionEvent::getFileTrasherID() const
{
    return bound() ? c->getByteArray(CEvent::AK_FileTrasherID) : QByteArray();
}

QByteArray CCreateFileVersionEvent::getVersionCreatorID() const
{
    return bound() ? c->getByteArray(CEvent::AK_VersionCreatorID) : QByteArray();
}

uint CCreateFileVersionEvent::getFileAttributes() const
{
    return bound() ? c->getUInt(CEvent::AK_FileAttributes) : 0;
}

uint CCreateFileVersionEvent::getFilePermissions() const
{
    return bound() ? c->getUInt(CEvent::AK_FilePermissions) : 0;
}

// False also covers a missing key.
bool CCreateFileVersionEvent::isTargetTrashed() const
{
    return bound() ? c->getBool(CEvent::AK_TargetTrashed) : false;
}

QByteArray CCreateFileVersionEvent::getResourceGlobalID() const
{
    return bound() ? c->getByteArray(CEvent::AK_ResourceGlobalID) : QByteArray();
}
