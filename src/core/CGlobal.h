#pragma once

#include <QMutex>
#include <atomic>

// The process-wide services. Each accessor creates its object on first use
// under one shared recursive mutex and returns the same object ever after.
// The objects live until the process ends.
//
// An accessor is defined next to its class, in the class's .cpp file:
//
//   ZQ_DEFINE_ACCESSOR(CHistory, sHistory)
//   ZQ_DEFINE_ACCESSOR(CLog, sLog, QStringLiteral("log.log"))

class CSettings;
class CLog;
class CUserManager;
class CArchiveManager;
class CAppDataManager;
class CDiskFreeSpaceCheck;
class CSpaceFileCacheManager;
class CFSFilter;
class CSpaceManager;
class CRegServer;
class CHistory;
class CTaskManager;
class CSpacePathLockManager;

CSettings *sSettings();
CLog *sLog();
CUserManager *sUserManager();
CArchiveManager *sArchiveManager();
CAppDataManager *sAppDataManager();
CDiskFreeSpaceCheck *sDiskFreeSpaceCheck();
CSpaceFileCacheManager *sSpaceFileCacheManager();
CFSFilter *sFSFilter();
CSpaceManager *sSpaceManager();
CRegServer *sRegServer();
CHistory *sHistory();
CTaskManager *sTaskManager();
CSpacePathLockManager *sSpacePathLockManager();

// Whether the Space manager exists, without creating it.
bool hasSpaceManager();

// The one mutex of all accessors above. Recursive: a constructor that runs
// under it may call other accessors on the same thread.
QRecursiveMutex &zqAccessorMutex();

// The creation rule shared by every accessor and by CSingleton: a lock-free
// test first (acquire), then a second test under the mutex, construction and
// publication (release), so two threads arriving together create one object.
template <typename T, typename Mutex, typename Factory>
T *zqCreateOnce(std::atomic<T *> &slot, Mutex &mutex, Factory factory)
{
    T *object = slot.load(std::memory_order_acquire);
    if (object)
        return object;
    QMutexLocker locker(&mutex);
    object = slot.load(std::memory_order_relaxed);
    if (!object) {
        object = factory();
        slot.store(object, std::memory_order_release);
    }
    return object;
}

#define ZQ_ACCESSOR_SLOT(name) zq_accessor_slot_##name

#define ZQ_DEFINE_ACCESSOR(Type, name, ...)                                                        \
    std::atomic<Type *> ZQ_ACCESSOR_SLOT(name) { nullptr };                                        \
    Type *name()                                                                                   \
    {                                                                                              \
        return zqCreateOnce(ZQ_ACCESSOR_SLOT(name), zqAccessorMutex(), [] { return new Type(__VA_ARGS__); }); \
    }

// Whether the object of an accessor defined in the same file exists yet.
#define ZQ_ACCESSOR_EXISTS(name) (ZQ_ACCESSOR_SLOT(name).load(std::memory_order_acquire) != nullptr)
