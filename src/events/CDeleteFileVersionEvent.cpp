/*
 * Reads and writes the attributes of a file version deletion inside a wrapped CEvent. Each setter
 * has a getter on the same attribute key, and both ask bound() first: unbound, a setter does
 * nothing and a getter returns a null, invalid or zero value. The view never sets the event's
 * type, so the event must already have the right one before it is filled.
 */
#include "events/CDeleteFileVersionEvent.h"

#include "events/CEvent.h"

bool CDeleteFileVersionEvent::accepts(const CEvent *event) const
{
    return event && event->isValid() && event->getEventType() == CEvent::ET_DeleteFileVersion;
}

// A value can be lost without notice at two points: here when unbound, and in CEvent when the key
// does not take a byte array.
void CDeleteFileVersionEvent::setVersionGlobalID(const QByteArray &value)
{
    if (bound())
        c->setByteArray(CEvent::AK_VersionGlobalID, value);
}

QByteArray CDeleteFileVersionEvent::getVersionGlobalID() const
{
    return bound() ? c->getByteArray(CEvent::AK_VersionGlobalID) : QByteArray();
}

void CDeleteFileVersionEvent::setVersionDeleteTime(const QDateTime &value)
{
    if (bound())
        c->setDateTime(CEvent::AK_VersionDeleteTime, value);
}

// Invalid when unbound or when no deletion time is stored.
QDateTime CDeleteFileVersionEvent::getVersionDeleteTime() const
{
    return bound() ? c->getDateTime(CEvent::AK_VersionDeleteTime) : QDateTime();
}

void CDeleteFileVersionEvent::setVersionDeleterID(const QByteArray &value)
{
    if (bound())
        c->setByteArray(CEvent::AK_VersionDeleterID, value);
}

QByteArray CDeleteFileVersionEvent::getVersionDeleterID() const
{
    return bound() ? c->getByteArray(CEvent::AK_VersionDeleterID) : QByteArray();
}

void CDeleteFileVersionEvent::setLocalPath(const QString &value)
{
    if (bound())
        c->setString(CEvent::AK_LocalPath, value);
}

QString CDeleteFileVersionEvent::getLocalPath() const
{
    return bound() ? c->getString(CEvent::AK_LocalPath) : QString();
}

void CDeleteFileVersionEvent::setLocalName(const QString &value)
{
    if (bound())
        c->setString(CEvent::AK_LocalName, value);
}

QString CDeleteFileVersionEvent::getLocalName() const
{
    return bound() ? c->getString(CEvent::AK_LocalName) : QString();
}

void CDeleteFileVersionEvent::setVersionNo(uint value)
{
    if (bound())
        c->setUInt(CEvent::AK_VersionNo, value);
}

// A result of 0 does not tell a stored 0 from a missing number.
uint CDeleteFileVersionEvent::getVersionNo() const
{
    return bound() ? c->getUInt(CEvent::AK_VersionNo) : 0;
}
