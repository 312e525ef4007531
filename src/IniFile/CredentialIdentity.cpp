/*
 * Joins machine id and account name with a slash; changing this format makes stored credentials
 * undecryptable.
 */
#include "IniFile/CredentialIdentity.h"

#include <QSysInfo>

#include "system/platform/CPlatformUser.h"

QString credentialIdentity()
{
    return QString::fromLatin1(QSysInfo::machineUniqueId()) + QLatin1Char('/') + CPlatformUser::realUserName();
}
