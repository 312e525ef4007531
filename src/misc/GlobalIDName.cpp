/*
 * Tests and normalises global ids and builds file paths from them; isGlobalIDName decides for all
 * the other functions.
 */
#include "misc/GlobalIDName.h"

bool isGlobalIDName(const QString &name)
{
    if (name.size() < 30 || name.size() > 32)
        return false;
    for (const QChar c : name) {
        // Compared by code unit, because QChar::isLetterOrNumber would also accept letters outside
        // ASCII.
        const ushort u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')))
            return false;
    }
    return true;
}

QByteArray canonicalGlobalID(const QByteArray &id)
{
    return isGlobalIDName(QString::fromLatin1(id)) ? id.toUpper() : id;
}

QString canonicalGlobalID(const QString &id)
{
    return isGlobalIDName(id) ? id.toUpper() : id;
}

bool sameGlobalID(const QByteArray &a, const QByteArray &b)
{
    return canonicalGlobalID(a) == canonicalGlobalID(b);
}

CPath globalIDFilePath(const CPath &folder, const QString &name)
{
    if (!isGlobalIDName(name) || folder.isEmpty())
        return CPath();
    const CPath path = folder.childPath(name);
    // The joined path is tested too, so the result does not rest on the name test alone.
    if (path.isEmpty() || !path.isSubPath(folder, Qt::CaseSensitive))
        return CPath();
    return path;
}
