#pragma once

#include <QtGlobal>

#include "misc/CPath.h"

// What the file-system watcher watches for one Space: its id, its root
// folder and whether the tree below the root is watched as well.
class CWatchDescriptor
{
public:
    CWatchDescriptor() = default;
    CWatchDescriptor(quint32 spaceID, const CPath &path, bool recursive)
        : m_SpaceID(spaceID)
        , m_Path(path)
        , m_Recursive(recursive)
    {
    }

    quint32 getSpaceID() const { return m_SpaceID; }
    const CPath &getPath() const { return m_Path; }
    bool isRecursive() const { return m_Recursive; }
    bool isValid() const { return !m_Path.isEmpty(); }

private:
    quint32 m_SpaceID = 0;
    CPath m_Path;
    bool m_Recursive = false;
};
