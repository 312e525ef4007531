/*
 * Answers a list of drive roots that is empty unless a test has set one; one mutex guards the flag
 * and the list, so they change together.
 */
#include "system/platform/CPlatformDrives.h"

#include <QMutex>

namespace {

QMutex s_Mutex;
bool s_TestRootsSet = false;
QStringList s_TestRoots;

} // namespace

QStringList CPlatformDrives::driveRoots()
{
    QMutexLocker locker(&s_Mutex);
    return s_TestRootsSet ? s_TestRoots : QStringList();
}

void CPlatformDrives::setTestDriveRoots(const QStringList &roots)
{
    QMutexLocker locker(&s_Mutex);
    s_TestRootsSet = true;
    s_TestRoots = roots;
}

void CPlatformDrives::resetTestDriveRoots()
{
    QMutexLocker locker(&s_Mutex);
    s_TestRootsSet = false;
    s_TestRoots.clear();
}
