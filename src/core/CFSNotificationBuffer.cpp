/*
 * Collects changed folders, each either as a whole or with the names changed in it. The whole form
 * wins: once a folder is in m_Whole, its names are dropped and later ones ignored until clear().
 * m_Index mirrors m_Paths, so a repeated folder merges its details without being listed again.
 */
#include "core/CFSNotificationBuffer.h"

#include <QStringList>
#include <algorithm>

bool CFSNotificationBuffer::add(const QList<CPath> &paths)
{
    bool added = false;
    // add() stands first so that it runs for each path; the other order would skip it after the
    // first success.
    for (const CPath &path : paths)
        added = add(path) || added;
    return added;
}

bool CFSNotificationBuffer::add(const CPath &path)
{
    if (path.isEmpty())
        return false;
    m_Whole.insert(path);
    m_Names.remove(path);
    m_Left.remove(path);
    if (m_Index.contains(path))
        return false;
    m_Index.insert(path);
    m_Paths.append(path);
    return true;
}

bool CFSNotificationBuffer::add(const CPath &folder, const QSet<QString> &names)
{
    if (names.isEmpty())
        return add(folder);
    if (folder.isEmpty())
        return false;
    if (!m_Whole.contains(folder)) {
        QSet<QString> &known = m_Names[folder];
        known.unite(names);
        // With 1000 known names, 30 new ones make 1030, above 1024, so the folder turns into a
        // whole one and its names are discarded.
        if (known.size() > MaxNamesPerFolder)
            return add(folder);
    }
    if (m_Index.contains(folder))
        return false;
    m_Index.insert(folder);
    m_Paths.append(folder);
    return true;
}

bool CFSNotificationBuffer::add(const QList<CPath> &folders, const CChangedNames &names, const CChangedNames &left)
{
    bool added = false;
    for (const CPath &folder : folders) {
        // A folder missing from names yields an empty set and is therefore added as a whole.
        added = add(folder, names.value(folder)) || added;
        const auto leftHere = left.constFind(folder);
        if (leftHere == left.cend())
            continue;
        for (const QString &name : *leftHere)
            noteLeft(folder, name);
    }
    return added;
}

void CFSNotificationBuffer::noteLeft(const CPath &folder, const QString &name)
{
    // A name that is not recorded, as in a whole folder, is ignored, which keeps m_Left a subset
    // of m_Names.
    const auto named = m_Names.constFind(folder);
    if (named != m_Names.cend() && named->contains(name))
        m_Left[folder].insert(name);
}

QList<CPath> CFSNotificationBuffer::take(bool clear)
{
    // Copied before clearing. Clearing also empties names() and leftNames(), so a caller that
    // needs them must read them before take(true).
    QList<CPath> paths = m_Paths;
    if (clear)
        this->clear();
    std::sort(paths.begin(), paths.end());
    return paths;
}

QString CFSNotificationBuffer::toDebugString(const QList<CPath> &paths)
{
    QStringList texts;
    texts.reserve(paths.size());
    for (const CPath &path : paths)
        texts.append(path.toString());
    return QLatin1Char('(') + texts.join(QLatin1String(", ")) + QLatin1Char(')');
}
