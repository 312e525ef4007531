#pragma once

#include <QList>
#include <QReadWriteLock>

#include "core/CFilterItem.h"
#include "misc/CPath.h"

// Per-file zlib parameters by file-name pattern. Only the lookup the version
// cache needs is here so far; the rule file reader comes with the filters.
class CCompressionFilter
{
public:
    CCompressionFilter() = default;
    virtual ~CCompressionFilter() = default;

    void setItems(const QList<CFilterItem> &items);
    // The first rule whose wildcard pattern (letter case ignored) matches the
    // whole path text.
    bool findFilter(const CPath &path, CFilterItem &out) const;

private:
    mutable QReadWriteLock m_Lock;
    QList<CFilterItem> m_Items;
};
