#pragma once

#include <QString>

// The identity of this user on this machine that keys every stored
// credential (the manual proxy's user name and password in the settings
// file, the proxy credentials of the settings store): the machine id and the
// account of the real user id, so su, sudo, services and a missing or
// changed USER variable all find the same credentials.
QString credentialIdentity();
