/*
 * Fills and reads the user attributes of a set-user-data event. A user can be identified by name
 * or by registration e-mail, and setUser() picks which of the two keys is written, while the
 * single setters write their own key unconditionally once bound.
 */
#include "events/CSetUserDataEvent.h"

#include "events/CEvent.h"

bool CSetUserDataEvent::accepts(const CEvent *event) const
{
    return event && event->isValid() && event->getEventType() == CEvent::ET_SetUserData;
}

void CSetUserDataEvent::setUser(const QString &name, const QString &email)
{
    if (!bound())
        return;
    // Exactly one key is written, and the other keeps what it held. With an empty name the e-mail
    // is stored even if it is empty too.
    if (!name.isEmpty())
        c->setString(CEvent::AK_UserName, name);
    else
        c->setString(CEvent::AK_RegistrationEmail, email);
}

void CSetUserDataEvent::setUserName(const QString &value)
{
    if (bound())
        c->setString(CEvent::AK_UserName, value);
}

QString CSetUserDataEvent::getUserName() const
{
    return bound() ? c->getString(CEvent::AK_UserName) : QString();
}

void CSetUserDataEvent::setRegServerName(const QString &value)
{
    if (bound())
        c->setString(CEvent::AK_RegServerName, value);
}

QString CSetUserDataEvent::getRegServerName() const
{
    return bound() ? c->getString(CEvent::AK_RegServerName) : QString();
}

void CSetUserDataEvent::setRegistrationEmail(const QString &value)
{
    if (bound())
        c->setString(CEvent::AK_RegistrationEmail, value);
}

QString CSetUserDataEvent::getRegistrationEmail() const
{
    return bound() ? c->getString(CEvent::AK_RegistrationEmail) : QString();
}

void CSetUserDataEvent::setUserRights(uint rights)
{
    if (!bound())
        return;
    // A rights number of 0 counts as empty in isEmptyAttributeValue(), while a stored true does
    // not, so the flag can still show that rights were set.
    c->setBool(CEvent::AK_HasUserRights, true);
    c->setUInt(CEvent::AK_UserRights, rights);
}

CMetaData CSetUserDataEvent::getUserMetaData() const
{
    return bound() ? c->getUserMetaData() : CMetaData();
}
