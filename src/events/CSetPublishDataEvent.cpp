/*
 * Carries the publishing details of a file version in an event: which version, under what name,
 * when, by whom, and whether it is published or unpublished. Values go straight to the bound event
 * under one key each, and nothing here checks them against each other. An unbound view ignores
 * writes and reads as empty or false.
 */
#include "events/CSetPublishDataEvent.h"

#include "events/CEvent.h"

bool CSetPublishDataEvent::accepts(const CEvent *event) const
{
    return event && event->isValid() && event->getEventType() == CEvent::ET_SetPublishData;
}

void CSetPublishDataEvent::setVersionGlobalID(const QByteArray &value)
{
    if (bound())
        c->setByteArray(CEvent::AK_VersionGlobalID, value);
}

QByteArray CSetPublishDataEvent::getVersionGlobalID() const
{
    return bound() ? c->getByteArray(CEvent::AK_VersionGlobalID) : QByteArray();
}

void CSetPublishDataEvent::setVersionPublishName(const QString &value)
{
    if (bound())
        c->setString(CEvent::AK_VersionPublishName, value);
}

QString CSetPublishDataEvent::getVersionPublishName() const
{
    return bound() ? c->getString(CEvent::AK_VersionPublishName) : QString();
}

void CSetPublishDataEvent::setVersionPublishTime(const QDateTime &value)
{
    if (bound())
        c->setDateTime(CEvent::AK_VersionPublishTime, value);
}

QDateTime CSetPublishDataEvent::getVersionPublishTime() const
{
    return bound() ? c->getDateTime(CEvent::AK_VersionPublishTime) : QDateTime();
}

void CSetPublishDataEvent::setVersionPublisherID(const QByteArray &value)
{
    if (bound())
        c->setByteArray(CEvent::AK_VersionPublisherID, value);
}

QByteArray CSetPublishDataEvent::getVersionPublisherID() const
{
    return bound() ? c->getByteArray(CEvent::AK_VersionPublisherID) : QByteArray();
}

void CSetPublishDataEvent::setVersionPublished(bool value)
{
    // Published and unpublished are two separate keys: setting one here neither clears nor inverts
    // the other, so a caller that changes state has to handle both.
    if (bound())
        c->setBool(CEvent::AK_VersionPublished, value);
}

bool CSetPublishDataEvent::isVersionPublished() const
{
    // False also comes back from an unbound view, so it does not prove that the event says so.
    return bound() ? c->getBool(CEvent::AK_VersionPublished) : false;
}

void CSetPublishDataEvent::setVersionUnPublished(bool value)
{
    if (bound())
        c->setBool(CEvent::AK_VersionUnPublished, value);
}
