/*
 * Typed view of a join event that can write the time stamp, device registration ID, device
 * category and user rights, and reads the details of the user and device.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "events/ClassWrapper.h"

class CEvent;

// View of an event of type 1.
class CJoinSpaceEvent : public ClassWrapper<CEvent>
{
public:
    explicit CJoinSpaceEvent(CEvent *event) : ClassWrapper<CEvent>(event) {}

    bool accepts(const CEvent *event) const override;

    void setTimeStamp(const QDateTime &dateTime);
    QDateTime getTimeStamp() const;
    void setRegDeviceID(uint value);
    void setDeviceCatagory(uint value);
    // Like the two numbers above, this can be set but not read back through this class.
    void setUserRights(uint value);
    QByteArray getUserGlobalID() const;
    QString getUserName() const;
    QString getRegServerName() const;
    QString getRegistrationEmail() const;
    QString getDeviceName() const;
    QString getDeviceType() const;
};
