/*
 * Identifies the file version an unpurge event is about by two global ids, one for the file and
 * one for the version. They are stored under separate keys, so setting one leaves the other
 * untouched.
 */
#include "events/CUnPurgeFileVersionEvent.h"

#include "events/CEvent.h"

bool CUnPurgeFileVersionEvent::accepts(const CEvent *event) const
{
    return event && event->isValid() && event->getEventType() == CEvent::ET_UnPurgeFileVersion;
}

void CUnPurgeFileVersionEvent::setFileGlobalID(const QByteArray &value)
{
    if (bound())
        c->setByteArray(CEvent::AK_FileGlobalID, value);
}

QByteArray CUnPurgeFileVersionEvent::getFileGlobalID() const
{
    return bound() ? c->getByteArray(CEvent::AK_FileGlobalID) : QByteArray();
}

void CUnPurgeFileVersionEvent::setVersionGlobalID(const QByteArray &value)
{
    if (bound())
        c->setByteArray(CEvent::AK_VersionGlobalID, value);
}

QByteArray CUnPurgeFileVersionEvent::getVersionGlobalID() const
{
    return bound() ? c->getByteArray(CEvent::AK_VersionGlobalID) : QByteArray();
}
