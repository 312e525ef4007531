/*
 * Declares the publishing view of an event; the view holds just the pointer, so the values live as
 * long as the event does.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "events/ClassWrapper.h"

class CEvent;

// View of an event of type 16.
class CSetPublishDataEvent : public ClassWrapper<CEvent>
{
public:
    // The event must outlive the view, since later accessor calls go through this pointer.
    explicit CSetPublishDataEvent(CEvent *event) : ClassWrapper<CEvent>(event) {}

    bool accepts(const CEvent *event) const override;

    void setVersionGlobalID(const QByteArray &value);
    QByteArray getVersionGlobalID() const;
    void setVersionPublishName(const QString &value);
    QString getVersionPublishName() const;
    void setVersionPublishTime(const QDateTime &value);
    QDateTime getVersionPublishTime() const;
    void setVersionPublisherID(const QByteArray &value);
    QByteArray getVersionPublisherID() const;
    void setVersionPublished(bool value);
    bool isVersionPublished() const;
    // This flag has no getter in the view, unlike the published flag.
    void setVersionUnPublished(bool value);
};
