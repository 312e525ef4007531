/*
 * Expands required and excluded bits into the matching valid flag words by trying every number up
 * to the OR of all flags, and writes them as SQL list text.
 */
#include "db/CDBFlags.h"

#include <QStringList>
#include <algorithm>

QSet<int> CDBFlags::getValueSet(quint32 required, quint32 excluded) const
{
    QSet<int> values;
    const quint32 maximum = allFlags();
    // allFlags() must stay below 0xFFFFFFFF, or the counter would wrap to 0 and never finish.
    for (quint32 flags = 0; flags <= maximum; ++flags) {
        if ((flags & required) == required && (flags & excluded) == 0 && isValid(flags))
            values.insert(static_cast<int>(flags));
    }
    return values;
}

QString CDBFlags::getSqlList(quint32 required, quint32 excluded) const
{
    return joinValues(getValueSet(required, excluded));
}

QString CDBFlags::joinValues(const QSet<int> &values)
{
    QList<int> sorted = values.values();
    // QSet has no fixed order; sorting makes equal sets give equal text.
    std::sort(sorted.begin(), sorted.end());
    QStringList texts;
    texts.reserve(sorted.size());
    for (int value : sorted)
        texts.append(QString::number(value));
    return texts.join(QLatin1Char(','));
}

quint32 CDBFlags::orOfValues(const QMetaEnum &meta)
{
    quint32 all = 0;
    for (int i = 0; i < meta.keyCount(); ++i)
        all |= static_cast<quint32>(meta.value(i));
    return all;
}
