#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "events/ClassWrapper.h"
#include "events/CMetaData.h"

class CEvent;

// View of an event of type 5.
class CSetUserDataEvent : public ClassWrapper<CEvent>
{
public:
    explicit CSetUserDataEvent(CEvent *event) : ClassWrapper<CEvent>(event) {}

    bool accepts(const CEvent *event) const override;

    // The name when there is one, else the e-mail address.
    void setUser(const QString &name, const QString &email);
    void setUserName(const QString &value);
    QString getUserName() const;
    void setRegServerName(const QString &value);
    QString getRegServerName() const;
    void setRegistrationEmail(const QString &value);
    QString getRegistrationEmail() const;
    // Sets AK_HasUserRights as well.
    void setUserRights(uint rights);
    CMetaData getUserMetaData() const;
};
