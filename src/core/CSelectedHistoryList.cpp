/*
 * Holds the best records of one sort order in two collections: the records themselves and their
 * ids in ascending order. The ids answer membership by binary search, while the records may stay
 * unsorted until a trim, a search or a read needs their order. Insert, remove and clear change
 * both together, so that they describe the same records. A change of the sort order empties the
 * list, which then fills again through insert.
 */
#include "core/CSelectedHistoryList.h"

#include <algorithm>

#include "threading/logging/CLogStream.h"

namespace {

// Each record field is read once per comparison; ties go by id ascending.
template <typename Value>
bool byValue(const Value &a, const Value &b, quint32 idA, quint32 idB, bool descending)
{
    if (a < b)
        return !descending;
    if (b < a)
        return descending;
    // Equal values fall back to the id in both directions, so two different records never compare
    // as equal and a search has one place to land. With equal values, id 3 stands before id 8
    // ascending and descending alike.
    return idA < idB;
}

// Texts compare by their UTF-16 code units.
bool textLess(const QString &a, const QString &b, quint32 idA, quint32 idB, bool descending)
{
    const int result = QString::compare(a, b, Qt::CaseSensitive);
    if (result != 0)
        return descending ? result > 0 : result < 0;
    return idA < idB;
}

// The direction is a template argument, so each instance is a plain function that fits the
// Comparator pointer.
template <bool Descending>
bool byEvent(const CHistoryRecordPtr &a, const CHistoryRecordPtr &b)
{
    return byValue(a->getEvent(), b->getEvent(), a->getHistoryID(), b->getHistoryID(), Descending);
}

template <bool Descending>
bool bySubject(const CHistoryRecordPtr &a, const CHistoryRecordPtr &b)
{
    return textLess(a->getSubject(), b->getSubject(), a->getHistoryID(), b->getHistoryID(), Descending);
}

template <bool Descending>
bool bySpaceName(const CHistoryRecordPtr &a, const CHistoryRecordPtr &b)
{
    return textLess(a->getSpaceName(), b->getSpaceName(), a->getHistoryID(), b->getHistoryID(), Descending);
}

template <bool Descending>
bool byStartTime(const CHistoryRecordPtr &a, const CHistoryRecordPtr &b)
{
    return byValue(a->getStartTimeMs(), b->getStartTimeMs(), a->getHistoryID(), b->getHistoryID(), Descending);
}

template <bool Descending>
bool byUserName(const CHistoryRecordPtr &a, const CHistoryRecordPtr &b)
{
    return textLess(a->getUserName(), b->getUserName(), a->getHistoryID(), b->getHistoryID(), Descending);
}

// The higher update sequence comes first whichever order is asked for: 12 stands before 9.
bool byUpdateSequence(const CHistoryRecordPtr &a, const CHistoryRecordPtr &b)
{
    return byValue(a->getUpdateSequence(), b->getUpdateSequence(), a->getHistoryID(), b->getHistoryID(), true);
}

} // namespace

CSelectedHistoryList::CSelectedHistoryList(int maximumCount, int sortColumn, int sortOrder)
    : m_MaximumCount(maximumCount)
    , m_SortColumn(sortColumn)
    , m_SortOrder(sortOrder)
    , m_Comparator(comparatorFor(sortColumn, sortOrder))
{
    // insert and remove call the comparator without testing it, so it must not stay null for a
    // column outside 0 to 5.
    if (!m_Comparator)
        m_Comparator = byUpdateSequence;
}

CSelectedHistoryList::Comparator CSelectedHistoryList::comparatorFor(int column, int order)
{
    const bool descending = order == 1;
    switch (column) {
    case 0: return descending ? byEvent<true> : byEvent<false>;
    case 1: return descending ? bySubject<true> : bySubject<false>;
    case 2: return descending ? bySpaceName<true> : bySpaceName<false>;
    case 3: return descending ? byStartTime<true> : byStartTime<false>;
    case 4: return descending ? byUserName<true> : byUserName<false>;
    case 5: return byUpdateSequence;
    default: return nullptr;
    }
}

bool CSelectedHistoryList::startTimeDescending(const CHistoryRecordPtr &a, const CHistoryRecordPtr &b)
{
    return byStartTime<true>(a, b);
}

bool CSelectedHistoryList::lastActiveDescending(const CHistoryRecordPtr &a, const CHistoryRecordPtr &b)
{
    // Each field is read once into a local, so both of its tests see the same value. For equal
    // times and sequences 4 and 7, the record with 7 comes first.
    const double timeA = a->getLastActiveTimeMs();
    const double timeB = b->getLastActiveTimeMs();
    if (timeA != timeB)
        return timeA > timeB;
    const quint32 sequenceA = a->getUpdateSequence();
    const quint32 sequenceB = b->getUpdateSequence();
    if (sequenceA != sequenceB)
        return sequenceA > sequenceB;
    return a->getHistoryID() < b->getHistoryID();
}

bool CSelectedHistoryList::setSort(int column, int order)
{
    if (column == m_SortColumn && order == m_SortOrder)
        return false;
    m_SortColumn = column;
    m_SortOrder = order;
    // A column without a comparator keeps the previous one, so m_Comparator does not become null.
    if (Comparator comparator = comparatorFor(column, order))
        m_Comparator = comparator;
    // The records held were the best of the former order and need not be the best of the new one,
    // so sorting them again would not be enough.
    clear();
    return true;
}

void CSelectedHistoryList::clear()
{
    m_Dirty = false;
    m_Records.clear();
    m_Ids.clear();
}

bool CSelectedHistoryList::isCandidate(const CHistoryRecordPtr &record)
{
    if (contains(record->getHistoryID()) || m_Ids.size() < m_MaximumCount)
        return true;
    // In a full list a new record must beat the worst one held, and that one is last only after
    // sorting.
    sortIfDirty();
    return !m_Records.isEmpty() && m_Comparator(record, m_Records.last());
}

void CSelectedHistoryList::insert(const CHistoryRecordPtr &record)
{
    const quint32 id = record->getHistoryID();
    auto position = std::lower_bound(m_Ids.begin(), m_Ids.end(), id);
    // A known id ends the call: the record held is neither replaced nor moved.
    if (position != m_Ids.end() && *position == id)
        return;
    m_Ids.insert(position, id);
    // A record that beats the first can go in front without breaking a sorted order, which saves a
    // sort. The new id is already counted, so this begins with the sixth record. On a dirty list
    // the flag simply stays set.
    if (m_Ids.size() > 5 && !m_Records.isEmpty() && m_Comparator(record, m_Records.first())) {
        m_Records.prepend(record);
    } else {
        m_Records.append(record);
        m_Dirty = true;
    }
    // With a maximum of 100, the 101st record causes a sort, and the last record leaves together
    // with its id. That may be the record just inserted.
    while (m_Ids.size() > m_MaximumCount) {
        sortIfDirty();
        const quint32 lastID = m_Records.last()->getHistoryID();
        auto last = std::lower_bound(m_Ids.begin(), m_Ids.end(), lastID);
        if (last != m_Ids.end() && *last == lastID)
            m_Ids.erase(last);
        m_Records.removeLast();
    }
}

void CSelectedHistoryList::remove(const CHistoryRecordPtr &record)
{
    const quint32 id = record->getHistoryID();
    auto position = std::lower_bound(m_Ids.begin(), m_Ids.end(), id);
    if (position == m_Ids.end() || *position != id)
        return;
    m_Ids.erase(position);
    sortIfDirty();
    // The binary search relies on the compared fields being as they were at the last sort. If they
    // have changed since, it can miss, and the walk by id below takes over.
    auto found = std::lower_bound(m_Records.begin(), m_Records.end(), record, m_Comparator);
    if (found != m_Records.end() && (*found)->getHistoryID() == id) {
        m_Records.erase(found);
        return;
    }
    ZQ_INFO << "History Seq Search" << id << record->getSubject() << record->getLastActiveTimeMs();
    for (auto it = m_Records.begin(); it != m_Records.end(); ++it) {
        if ((*it)->getHistoryID() == id) {
            m_Records.erase(it);
            return;
        }
    }
    // The id was listed but no record carries it. It was erased above, so it is now absent from
    // both collections.
    ZQ_CRITICAL << "History Event not Found" << id << record->getSubject() << record->getLastActiveTimeMs();
}

bool CSelectedHistoryList::contains(quint32 historyID) const
{
    return std::binary_search(m_Ids.begin(), m_Ids.end(), historyID);
}

QList<CHistoryRecordPtr> CSelectedHistoryList::getRecords()
{
    sortIfDirty();
    return m_Records;
}

void CSelectedHistoryList::sortIfDirty()
{
    if (!m_Dirty)
        return;
    std::stable_sort(m_Records.begin(), m_Records.end(), m_Comparator);
    m_Dirty = false;
}
