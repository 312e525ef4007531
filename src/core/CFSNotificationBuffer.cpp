#include "core/CFSNotificationBuffer.h"

#include <QStringList>
#include <algorithm>

bool CFSNotificationBuffer::add(const QList<CPath> &paths)
{
    bool added = false;
    for (const CPath &path : paths)
        added = add(path) || added;
    return added;
}

bool CFSNotificationBuffer::add(const CPath &path)
{
    if (path.isEmpty() || m_Index.contains(path))
        return false;
    m_Index.insert(path);
    m_Paths.append(path);
    return true;
}

QList<CPath> CFSNotificationBuffer::take(bool clear)
{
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
