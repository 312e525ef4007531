#include "core/CGlobal.h"

#include "threading/logging/CLog.h"

QRecursiveMutex &zqAccessorMutex()
{
    // Created on first use, which happens before any thread but the first
    // can reach an accessor, and never destroyed, so accessors stay usable
    // while static objects are torn down at exit.
    static QRecursiveMutex *mutex = new QRecursiveMutex;
    return *mutex;
}

ZQ_DEFINE_ACCESSOR(CLog, sLog, QStringLiteral("log.log"))

// No Space manager exists yet in this program: the file that defines
// sSpaceManager takes this over and answers with ZQ_ACCESSOR_EXISTS.
bool hasSpaceManager()
{
    return false;
}
