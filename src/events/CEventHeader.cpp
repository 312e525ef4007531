/*
 * Fills and reads the creator, time stamp and bookkeeping numbers of the CEvent it is attached to.
 * It holds no such data itself: some values are members of the event, others are ordinary
 * attributes. The creator and time stamp must be set before the event is written, because
 * CEvent::store() refuses a record without them.
 */
#include "events/CEventHeader.h"

#include "events/CEvent.h"
#include "events/EventTime.h"
#include "events/IEventCreatorSource.h"

void CEventHeader::setCreator(quint32 spaceID)
{
    IEventCreatorSource *source = sEventCreatorSource();
    const QString deviceID = source ? source->getLocalDeviceGlobalID(spaceID) : QString();
    bool ok = false;
    QString name;
    // Without a source or a device ID, ok stays false and the name empty, and store() will then
    // refuse the event.
    if (source && !deviceID.isEmpty())
        name = source->getDeviceOwnerName(spaceID, deviceID, ok);
    ZQ_ASSERT(ok);
    if (!ok)
        name.clear();
    m_Event->m_UserGlobalID = deviceID.toLatin1();
    m_Event->m_UserName = name;
    setTimeStamp(QDateTime::currentDateTimeUtc());
}

void CEventHeader::setCreatorGlobalID(const QByteArray &deviceGlobalID)
{
    m_Event->m_UserGlobalID = deviceGlobalID;
}

void CEventHeader::setTimeStamp(const QDateTime &dateTime)
{
    // Both forms are set together; the double is the one written to the record.
    m_Event->m_TimeStampDouble = eventDateTimeToMsecs(dateTime);
    m_Event->m_TimeStamp = dateTime.isValid() ? dateTime.toUTC() : QDateTime();
}

bool CEventHeader::isValidTimeStamp(double msecs)
{
    // NaN is unequal to 0, so rejecting it is left to the conversion.
    return msecs != 0 && eventMsecsToDateTime(msecs).isValid();
}

QDateTime CEventHeader::getTimeStamp() const
{
    return m_Event->getTimeStamp();
}

QByteArray CEventHeader::getUserGlobalID() const
{
    return m_Event->m_UserGlobalID;
}

QString CEventHeader::getUserName() const
{
    return m_Event->m_UserName;
}

QByteArray CEventHeader::getEventGroupGlobalID() const
{
    return m_Event->getByteArray(CEvent::AK_EventGroupGlobalID);
}

QByteArray CEventHeader::getLogPosition() const
{
    return m_Event->getByteArray(CEvent::AK_LogPosition);
}

void CEventHeader::setHistoryID(uint historyID)
{
    m_Event->setUInt(CEvent::AK_HistoryID, historyID);
}

void CEventHeader::setFileID(uint fileID)
{
    m_Event->setUInt(CEvent::AK_FileID, fileID);
}

void CEventHeader::setVersionID(uint versionID)
{
    m_Event->setUInt(CEvent::AK_VersionID, versionID);
}

uint CEventHeader::origin() const
{
    // An attribute in the local key range, so it is not sent in the server form.
    return m_Event->getUInt(CEvent::AK_EventOrigin);
}

bool CEventHeader::isGuiEvent() const
{
    return origin() == CEvent::EO_Gui;
}

bool CEventHeader::isFromGuiOrApi() const
{
    return origin() == CEvent::EO_Gui || origin() == CEvent::EO_Api;
}

bool CEventHeader::isFromLog() const
{
    return origin() == CEvent::EO_Log;
}

bool CEventHeader::isOwnLogEvent(quint32 spaceID) const
{
    if (!isFromLog())
        return false;
    IEventCreatorSource *source = sEventCreatorSource();
    if (!source)
        return false;
    const QByteArray deviceID = source->getLocalDeviceGlobalID(spaceID).toLatin1();
    // The test for an empty ID keeps an unknown local device from matching an event without a
    // creator.
    return !deviceID.isEmpty() && deviceID == m_Event->m_UserGlobalID;
}
