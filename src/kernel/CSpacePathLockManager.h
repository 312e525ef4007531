#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QPair>
#include <QSet>

#include "misc/CPath.h"

// Process-wide advisory locks on paths inside Spaces (sSpacePathLockManager).
// A holder, named by an identifier, locks a Space-relative path shared (0) or
// exclusive (1); every folder above it is locked shared at the same time, so
// two holders never work on a folder and on something inside it at once.
// Nothing waits: a conflicting request is refused at once and the holder is
// expected to release everything it holds with unlockPaths.
class CSpacePathLockManager
{
public:
    enum LockMode { Shared = 0, Exclusive = 1 };

    struct LockKey
    {
        quint32 spaceId = 0;
        CPath path;
        // Only tells keys apart; changes nothing else.
        bool flag = false;

        LockKey() = default;
        LockKey(quint32 spaceId, const CPath &path, bool flag);
        bool operator==(const LockKey &other) const;
    };

    // Mode and the identifiers that hold the key.
    using LockPair = QPair<int, QSet<QByteArray>>;

    CSpacePathLockManager();
    virtual ~CSpacePathLockManager();

    // Locks path in mode and each of its ancestors shared. False at the first
    // conflict; the locks taken before it stay until unlockPaths.
    bool lockPaths(quint32 spaceId, const CPath &path, bool flag, int mode, const QByteArray &identifier);
    // Releases every lock held by identifier.
    void unlockPaths(const QByteArray &identifier);

    // Number of keys currently locked (for diagnostics and tests).
    int lockCount() const;
    // Mode and holders of a key; a pair with no holders when it is free.
    LockPair lockOf(const LockKey &key) const;

private:
    // One lock; runs with m_Mutex held.
    bool tryLockPath(const LockKey &key, int mode, const QByteArray &identifier);

    mutable QMutex m_Mutex;
    QHash<LockKey, LockPair> m_Locks;
};

uint qHash(const CSpacePathLockManager::LockKey &key, uint seed = 0);
