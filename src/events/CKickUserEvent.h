/*
 * Typed view of a kick event in which the user's details are read only and the time stamp can also
 * be set.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "events/ClassWrapper.h"

class CEvent;

// View of an event of type 3.
class CKickUserEvent : public ClassWrapper<CEvent>
{
public:
    explicit CKickUserEvent(CEvent *event) : ClassWrapper<CEvent>(event) {}

    bool accepts(const CEvent *event) const override;

    void setTimeStamp(const QDateTime &dateTime);
    // Gives an invalid QDateTime when the view is not bound.
    QDateTime getTimeStamp() const;
    QString getUserName() const;
    QString getRegServerName() const;
    QString getRegistrationEmail() const;
};
