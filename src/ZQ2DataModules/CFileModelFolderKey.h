#pragma once

#include <QHash>
#include <QString>

// One entry of a Space by its place: the folder text that holds it (with
// '/' separators and a trailing '/'), its name ("/" for the Space's root
// directory) and whether it lies in the Trash. Texts compare case-sensitively.
class CFileModelFolderKey
{
public:
    CFileModelFolderKey() = default;
    CFileModelFolderKey(quint32 spaceID, const QString &path, const QString &name, bool trashed)
        : m_SpaceID(spaceID)
        , m_Path(path)
        , m_Name(name)
        , m_Trashed(trashed)
    {
    }

    bool isValid() const { return m_SpaceID != 0; }
    bool operator==(const CFileModelFolderKey &other) const
    {
        return m_SpaceID == other.m_SpaceID && m_Trashed == other.m_Trashed && m_Path == other.m_Path
            && m_Name == other.m_Name;
    }
    bool operator!=(const CFileModelFolderKey &other) const { return !(*this == other); }

    quint32 m_SpaceID = 0;
    QString m_Path;
    QString m_Name;
    bool m_Trashed = false;
};

inline uint qHash(const CFileModelFolderKey &key, uint seed = 0)
{
    const uint spacePart = (key.m_SpaceID ^ (key.m_Trashed ? 2u : 0u)) << 17;
    return qHash(key.m_Path, seed) ^ qHash(key.m_Name, seed) ^ spacePart;
}
