/*
 * Looks up the process's user ids, and the login name through the reentrant passwd call, whose
 * strings live in a buffer the caller supplies.
 */
#include "system/platform/CPlatformUser.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

QString CPlatformUser::realUserName()
{
    const uid_t uid = getuid();
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : 16384);
    passwd entry {};
    passwd *found = nullptr;
    int error = 0;
    // ERANGE means the buffer was too small: it doubles and the lookup repeats, until it has
    // reached 1 MiB.
    while ((error = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE
           && buffer.size() < (size_t(1) << 20))
        buffer.resize(buffer.size() * 2);
    if (error == 0 && found && found->pw_name && found->pw_name[0] != '\0')
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(qulonglong(uid));
}

quint32 CPlatformUser::effectiveUserId()
{
    return quint32(geteuid());
}
