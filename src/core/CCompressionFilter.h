#pragma once

#include <QList>
#include <QReadWriteLock>

#include "core/CFilterItem.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"

// Chooses the zlib parameters for a file the version cache packs: the rules
// of the compression-filter file, the first rule whose pattern matches the
// file's path decides. The archive manager owns the one filter; the file is
// read when the filter is built.
class CCompressionFilter : public CKernel
{
public:
    // Reads the rule file that the setting compression-filter-file names.
    CCompressionFilter();
    virtual ~CCompressionFilter() = default;

    // Replaces the rules with those of file. False, rules unchanged, when
    // the file is missing or cannot be read.
    bool load(const CPath &file);
    // Replaces the rules (tests).
    void setItems(const QList<CFilterItem> &items);

    // A copy of the first rule whose pattern matches the whole path.
    bool findFilter(const CPath &path, CFilterItem &out) const;

private:
    mutable QReadWriteLock m_Lock;
    QList<CFilterItem> m_Items;
};
