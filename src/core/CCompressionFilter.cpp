#include "core/CCompressionFilter.h"

#include <QRegExp>

void CCompressionFilter::setItems(const QList<CFilterItem> &items)
{
    QWriteLocker locker(&m_Lock);
    m_Items = items;
}

bool CCompressionFilter::findFilter(const CPath &path, CFilterItem &out) const
{
    QReadLocker locker(&m_Lock);
    const QString text = path.toString();
    for (const CFilterItem &item : m_Items) {
        QRegExp pattern(item.pattern, Qt::CaseInsensitive, QRegExp::Wildcard);
        if (pattern.exactMatch(text)) {
            out = item;
            return true;
        }
    }
    return false;
}
