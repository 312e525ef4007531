/*
 * Reads and writes the attributes of a set-current-file-version event through the event pointer
 * kept by the base class. Accessors go through bound() first, so without an event a setter does
 * nothing and a getter returns 0 or an empty value. Only the version number and the conflicted
 * version numbers can be written through this view; the global ids, the time stamp and the local
 * path and name are read-only here.
 */
#include "events/CSetCurrentFileVersionEvent.h"

#include "events/CEvent.h"

bool CSetCurrentFileVersionEvent::accepts(const CEvent *event) const
{
    // The null test has to stay first, because the operands after it dereference the event.
    return event && event->isValid() && event->getEventType() == CEvent::ET_SetCurrentFileVersion;
}

void CSetCurrentFileVersionEvent::setVersionNo(uint value)
{
    if (bound())
        c->setUInt(CEvent::AK_VersionNo, value);
}

uint CSetCurrentFileVersionEvent::getVersionNo() const
{
    return bound() ? c->getUInt(CEvent::AK_VersionNo) : 0;
}

void CSetCurrentFileVersionEvent::setConflictedVersionNos(const QList<uint> &numbers)
{
    if (bound())
        c->setUIntList(CEvent::AK_ConflictedVersionNos, numbers);
}

QList<uint> CSetCurrentFileVersionEvent::getConflictedVersionNos() const
{
    return bound() ? c->getConflictedVersionNos() : QList<uint>();
}

QByteArray CSetCurrentFileVersionEvent::getVersionGlobalID() const
{
    return bound() ? c->getByteArray(CEvent::AK_VersionGlobalID) : QByteArray();
}

QList<QByteArray> CSetCurrentFileVersionEvent::getConflictedVersionGlobalIDs() const
{
    return bound() ? c->getConflictedVersionGlobalIDs() : QList<QByteArray>();
}

QDateTime CSetCurrentFileVersionEvent::getTimeStamp() const
{
    return bound() ? c->getTimeStamp() : QDateTime();
}

QString CSetCurrentFileVersionEvent::getLocalPath() const
{
    return bound() ? c->getString(CEvent::AK_LocalPath) : QString();
}

QString CSetCurrentFileVersionEvent::getLocalName() const
{
    return bound() ? c->getString(CEvent::AK_LocalName) : QString();
}
