/*
 * Compares two file records by the first key that tells them apart, with false for an empty key
 * list.
 */
#include "sync/CFileRecordLessThan.h"

CFileRecordLessThan::CFileRecordLessThan(const QList<Key> &keys) : m_Keys(keys)
{
}

bool CFileRecordLessThan::operator()(const CFileRecord &a, const CFileRecord &b) const
{
    for (int i = 0; i < m_Keys.size(); ++i) {
        const CFileRecord::CompareField field = m_Keys.at(i).first;
        const bool ascending = m_Keys.at(i).second;
        const bool known = field >= CFileRecord::CF_DirectoriesFirst && field <= CFileRecord::CF_Permissions;
        // The last key skips the equality test, since lessThan() settles it; an unknown field also
        // ends the walk here.
        if (i + 1 < m_Keys.size() && known && CFileRecord::equalIn(a, b, field))
            continue;
        return ascending ? a.lessThan(b, field) : b.lessThan(a, field);
    }
    return false;
}
