#pragma once

#include <QList>

#include "db/CDBQuery.h"
#include "threading/logging/CLogStream.h"

// Turns the rows of an executed SELECT into records of a row type (CDBFile,
// CDBVersion): T::readRow, T::isValid and T::makeNull.
template <typename T>
class CDBRowList
{
public:
    // The query is active and on a row; readRow's precondition.
    static bool isOnRow(const CDBQuery &query)
    {
        if (!query.isActive()) {
            ZQ_ASSERT(query.isActive());
            return false;
        }
        if (!query.isValid()) {
            ZQ_ASSERT(query.isValid());
            return false;
        }
        return true;
    }

    // One record per row, in the statement's order. ok is false, and the list
    // empty, when the query did not run or a row is unreadable or invalid:
    // a caller must never take a broken read for an empty folder.
    static QList<T> list(CDBQuery &query, bool *ok)
    {
        bool localOk = false;
        if (!ok)
            ok = &localOk;
        *ok = query.isActive() && query.isSelect();
        if (!*ok) {
            ZQ_ASSERT((*ok));
            return QList<T>();
        }
        QList<T> records;
        records.reserve(qMax(0, query.rowCount()));
        T entry;
        while (query.next()) {
            if (!T::readRow(query, entry)) {
                *ok = false;
                return QList<T>();
            }
            if (!entry.isValid()) {
                // isValid has logged the record itself.
                zqPrintAssert("entry.isValid()", __FILE__, __LINE__);
                *ok = false;
                return QList<T>();
            }
            records.append(entry);
        }
        return records;
    }

    // The record of the only row; a null record when there is none. More
    // than one row gives ok false and a null record.
    static T single(CDBQuery &query, bool *ok)
    {
        bool localOk = false;
        if (!ok)
            ok = &localOk;
        *ok = query.isActive() && query.isSelect();
        if (!*ok) {
            ZQ_ASSERT((*ok));
            return T::makeNull();
        }
        if (!query.checkRows(CDBQuery::NoneOrSingle)) {
            *ok = false;
            ZQ_ASSERT((*ok));
            return T::makeNull();
        }
        T record;
        if (query.first())
            *ok = T::readRow(query, record);
        else
            *ok = true;
        return record;
    }
};
