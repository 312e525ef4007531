#pragma once

#include <QList>
#include <QPair>

#include "sync/CFileRecord.h"

// Sort predicate over a list of (field, ascending) pairs: the first pair
// decides unless the records are equal in its field, then the next one does.
class CFileRecordLessThan
{
public:
    using Key = QPair<CFileRecord::CompareField, bool>;

    explicit CFileRecordLessThan(const QList<Key> &keys);

    bool operator()(const CFileRecord &a, const CFileRecord &b) const;

private:
    QList<Key> m_Keys;
};
