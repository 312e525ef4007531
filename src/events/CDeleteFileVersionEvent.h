/*
 * Declares a view with a setter and a getter for each attribute of a file version deletion, so the
 * same class serves to fill an event and to read it.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "events/ClassWrapper.h"

// The full class cannot be included, as CEvent.h includes this header.
class CEvent;

// View of an event of type 9.
class CDeleteFileVersionEvent : public ClassWrapper<CEvent>
{
public:
    // Explicit, so that a CEvent pointer is not turned into a view unasked.
    explicit CDeleteFileVersionEvent(CEvent *event) : ClassWrapper<CEvent>(event) {}

    bool accepts(const CEvent *event) const override;

    void setVersionGlobalID(const QByteArray &value);
    QByteArray getVersionGlobalID() const;
    void setVersionDeleteTime(const QDateTime &value);
    QDateTime getVersionDeleteTime() const;
    void setVersionDeleterID(const QByteArray &value);
    QByteArray getVersionDeleterID() const;
    void setLocalPath(const QString &value);
    QString getLocalPath() const;
    void setLocalName(const QString &value);
    QString getLocalName() const;
    void setVersionNo(uint value);
    uint getVersionNo() const;
};
