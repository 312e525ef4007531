#pragma once

#include <QList>

#include "core/CHistoryRecord.h"

// The best records for the history view's current filter and sort order,
// at most a fixed number, which the record cache never trims. Appends only
// mark the list dirty; it is sorted when it must be trimmed or searched.
// Not locked: the history guards it with its message mutex.
class CSelectedHistoryList
{
public:
    typedef bool (*Comparator)(const CHistoryRecordPtr &, const CHistoryRecordPtr &);

    CSelectedHistoryList(int maximumCount, int sortColumn, int sortOrder);

    // The record order of a sort column (0 to 5) and order (0 ascending,
    // 1 descending); null for a column outside 0 to 5.
    static Comparator comparatorFor(int column, int order);
    // The two orders of the records inside a message.
    static bool startTimeDescending(const CHistoryRecordPtr &a, const CHistoryRecordPtr &b);
    static bool lastActiveDescending(const CHistoryRecordPtr &a, const CHistoryRecordPtr &b);

    // False when both equal the current ones; otherwise empties the list.
    bool setSort(int column, int order);
    bool isCandidate(const CHistoryRecordPtr &record);
    void insert(const CHistoryRecordPtr &record);
    void remove(const CHistoryRecordPtr &record);
    bool contains(quint32 historyID) const;
    // Empties records and ids and clears the dirty flag.
    void clear();

    int getSortColumn() const { return m_SortColumn; }
    int getSortOrder() const { return m_SortOrder; }
    bool isDirty() const { return m_Dirty; }
    void setDirty() { m_Dirty = true; }
    int count() const { return m_Ids.size(); }
    int getMaximumCount() const { return m_MaximumCount; }
    // In comparator order (sorted first when dirty).
    QList<CHistoryRecordPtr> getRecords();

private:
    void sortIfDirty();

    int m_MaximumCount;
    int m_SortColumn;
    int m_SortOrder;
    Comparator m_Comparator;
    bool m_Dirty = false;
    QList<CHistoryRecordPtr> m_Records;
    QList<quint32> m_Ids;
};
