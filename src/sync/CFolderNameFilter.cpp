#include "sync/CFolderNameFilter.h"

#include "db/CDBAPI.h"
#include "db/CDBRowStream.h"

bool CFolderNameFilter::foldedKey(const QString &name, quint64 *key)
{
    // FNV-1a over the UTF-16 code units, ASCII letters upper-cased as
    // SQLite's upper() does. Texts without surrogates or NULs come back from
    // the database exactly as they went in.
    quint64 hash = 14695981039346656037ULL;
    for (const QChar c : name) {
        ushort code = c.unicode();
        if (code == 0 || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        if (code >= 'a' && code <= 'z')
            code = ushort(code - ('a' - 'A'));
        hash = (hash ^ (code & 0xFF)) * 1099511628211ULL;
        hash = (hash ^ (code >> 8)) * 1099511628211ULL;
    }
    *key = hash;
    return true;
}

bool CFolderNameFilter::load(quint32 spaceID, const QString &folderText, int budget, int *read)
{
    *read = 0;
    if (m_Folders.contains(folderText))
        return true;
    // A folder text with a surrogate or a NUL might be stored as another
    // such text: it is never loaded.
    quint64 folderKey = 0;
    if (!foldedKey(folderText, &folderKey))
        return false;
    const int limit = qMin(budget, MaxNames - m_NameCount);
    if (limit < 0)
        return false;
    QSet<quint64> keys;
    CDBAPI api;
    CDBRowStream rows;
    if (!api.streamFileNamesInFolder(rows, spaceID, folderText))
        return false;
    while (rows.next()) {
        if (++*read > limit)
            return false;
        // A stored name with a surrogate or a NUL folds, in the database's
        // own text, to bytes no name with a key folds to: it is in no group
        // the filter answers for.
        quint64 key = 0;
        if (foldedKey(rows.getString(0), &key))
            keys.insert(key);
    }
    if (rows.lastError().isValid())
        return false;
    m_NameCount += keys.size();
    m_Folders.insert(folderText, keys);
    return true;
}

bool CFolderNameFilter::lacks(const QString &folderText, const QString &name) const
{
    const auto folder = m_Folders.constFind(folderText);
    quint64 key = 0;
    return folder != m_Folders.constEnd() && foldedKey(name, &key) && !folder->contains(key);
}

void CFolderNameFilter::add(const QString &folderText, const QString &name)
{
    const auto folder = m_Folders.find(folderText);
    if (folder == m_Folders.end())
        return;
    quint64 key = 0;
    if (!foldedKey(name, &key))
        return;
    // Past the bound the folder is asked again.
    if (m_NameCount >= MaxNames) {
        m_NameCount -= folder->size();
        m_Folders.erase(folder);
        return;
    }
    const int before = folder->size();
    folder->insert(key);
    m_NameCount += folder->size() - before;
}

void CFolderNameFilter::clear()
{
    m_Folders.clear();
    m_NameCount = 0;
}

bool CFolderNameFilter::revalidate()
{
    qint64 dataVersion = 0;
    qint64 totalChanges = 0;
    CDBAPI api;
    m_HasDataVersion = api.readChangeStamp(&dataVersion, &totalChanges);
    const bool same = m_HasDataVersion && m_Stamped && dataVersion == m_DataVersion && totalChanges == m_TotalChanges;
    m_DataVersion = dataVersion;
    m_Stamped = false;
    if (!same)
        clear();
    return same;
}

void CFolderNameFilter::stamp()
{
    qint64 dataVersion = 0;
    CDBAPI api;
    m_Stamped = m_HasDataVersion && api.readChangeStamp(&dataVersion, &m_TotalChanges);
    m_HasDataVersion = false;
}
