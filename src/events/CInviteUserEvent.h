/*
 * Typed view of an invite event in which only the time stamp can be changed; the user's details
 * are read only.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "events/ClassWrapper.h"

class CEvent;

// View of an event of type 4.
class CInviteUserEvent : public ClassWrapper<CEvent>
{
public:
    explicit CInviteUserEvent(CEvent *event) : ClassWrapper<CEvent>(event) {}

    bool accepts(const CEvent *event) const override;

    // Has no effect on an unbound view.
    void setTimeStamp(const QDateTime &dateTime);
    QDateTime getTimeStamp() const;
    QString getUserName() const;
    QString getRegServerName() const;
    QString getRegistrationEmail() const;
};
