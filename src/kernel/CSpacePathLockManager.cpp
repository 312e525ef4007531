/*
 * Grants and refuses locks on Space paths from one hash table that maps a key to a mode and the
 * set of its holders. lockPaths takes the path itself and then climbs to its ancestors through
 * tryLockPath, all under one hold of m_Mutex, so two requests cannot interleave. After a refusal
 * the caller still holds what was taken and has to call unlockPaths. Holders are kept without
 * counts, so one release ends repeated locks of the same identifier.
 */
#include "kernel/CSpacePathLockManager.h"

#include "core/CGlobal.h"
#include "threading/logging/CLogStream.h"

ZQ_DEFINE_ACCESSOR(CSpacePathLockManager, sSpacePathLockManager)

CSpacePathLockManager::LockKey::LockKey(quint32 spaceId, const CPath &path, bool flag)
    : spaceId(spaceId), path(path), flag(flag)
{
}

bool CSpacePathLockManager::LockKey::operator==(const LockKey &other) const
{
    return spaceId == other.spaceId && flag == other.flag && path == other.path;
}

// Different keys may share a hash: Space 3 with the flag gives 2 ^ 3 = 1, the same mix as Space 1
// without it. operator== tells them apart.
uint qHash(const CSpacePathLockManager::LockKey &key, uint seed)
{
    const uint mix = ((uint(key.flag) * 2u) ^ key.spaceId) << 17;
    return qHash(key.path.toString(), seed) ^ mix;
}

CSpacePathLockManager::CSpacePathLockManager() = default;

CSpacePathLockManager::~CSpacePathLockManager() = default;

bool CSpacePathLockManager::lockPaths(quint32 spaceId, const CPath &path, bool flag, int mode,
                                      const QByteArray &identifier)
{
    QMutexLocker locker(&m_Mutex);
    ZQ_ASSERT(!identifier.isEmpty());
    CPath current = path;
    bool locked = tryLockPath(LockKey(spaceId, current, flag), mode, identifier);
    while (locked && current.hasParent()) {
        current = current.getParent();
        locked = tryLockPath(LockKey(spaceId, current, flag), Shared, identifier);
    }
    return locked;
}

bool CSpacePathLockManager::tryLockPath(const LockKey &key, int mode, const QByteArray &identifier)
{
    ZQ_ASSERT(!identifier.isEmpty());
    // The root is never recorded, so it causes no conflicts and lockCount leaves it out.
    if (key.path.isRootOnly())
        return true;

    const auto existing = m_Locks.constFind(key);
    if (existing != m_Locks.constEnd() && existing->first == mode && existing->second.contains(identifier))
        return true;

    // Keys are unique in the table, so the conflict test only has to look at
    // the entry of an equal key.
    if (existing != m_Locks.constEnd()) {
        // Refused even when the only holder is the same identifier with a shared lock.
        if (mode == Exclusive)
            return false;
        if (mode == Shared && existing->first != Shared)
            return false;
    }

    LockPair lockPair = existing != m_Locks.constEnd() ? *existing : LockPair(Shared, QSet<QByteArray>());
    ZQ_ASSERT(!lockPair.second.contains(identifier));
    lockPair.second.insert(identifier);
    lockPair.first = mode;
    m_Locks.insert(key, lockPair);
    return true;
}

void CSpacePathLockManager::unlockPaths(const QByteArray &identifier)
{
    QMutexLocker locker(&m_Mutex);
    ZQ_ASSERT(!identifier.isEmpty());
    for (auto it = m_Locks.begin(); it != m_Locks.end();) {
        if (it->second.remove(identifier) && it->second.isEmpty())
            it = m_Locks.erase(it);
        else
            ++it;
    }
}

int CSpacePathLockManager::lockCount() const
{
    QMutexLocker locker(&m_Mutex);
    return m_Locks.size();
}

CSpacePathLockManager::LockPair CSpacePathLockManager::lockOf(const LockKey &key) const
{
    QMutexLocker locker(&m_Mutex);
    return m_Locks.value(key, LockPair(Shared, QSet<QByteArray>()));
}
