/*
 * Gives typed access to the file attributes of a set-file-data event: global id, attribute and
 * permission numbers, local path and name. Each setter shares one attribute key with its getter,
 * and both do their work only when the view has an event.
 */
#include "events/CSetFileDataEvent.h"

#include "events/CEvent.h"

bool CSetFileDataEvent::accepts(const CEvent *event) const
{
    return event && event->isValid() && event->getEventType() == CEvent::ET_SetFileData;
}

void CSetFileDataEvent::setFileGlobalID(const QByteArray &value)
{
    if (bound())
        c->setByteArray(CEvent::AK_FileGlobalID, value);
}

QByteArray CSetFileDataEvent::getFileGlobalID() const
{
    return bound() ? c->getByteArray(CEvent::AK_FileGlobalID) : QByteArray();
}

void CSetFileDataEvent::setFileAttributes(uint value)
{
    // attributeTypeOfKey declares this key as AT_UInt_4, which takes QVariant::UInt, so the setter
    // and that table have to change together.
    if (bound())
        c->setUInt(CEvent::AK_FileAttributes, value);
}

uint CSetFileDataEvent::getFileAttributes() const
{
    return bound() ? c->getUInt(CEvent::AK_FileAttributes) : 0;
}

void CSetFileDataEvent::setFilePermissions(uint value)
{
    if (bound())
        c->setUInt(CEvent::AK_FilePermissions, value);
}

uint CSetFileDataEvent::getFilePermissions() const
{
    // A result of 0 does not tell an unbound view from permissions stored as 0.
    return bound() ? c->getUInt(CEvent::AK_FilePermissions) : 0;
}

void CSetFileDataEvent::setLocalPath(const QString &value)
{
    if (bound())
        c->setString(CEvent::AK_LocalPath, value);
}

QString CSetFileDataEvent::getLocalPath() const
{
    return bound() ? c->getString(CEvent::AK_LocalPath) : QString();
}

void CSetFileDataEvent::setLocalName(const QString &value)
{
    if (bound())
        c->setString(CEvent::AK_LocalName, value);
}

QString CSetFileDataEvent::getLocalName() const
{
    return bound() ? c->getString(CEvent::AK_LocalName) : QString();
}
