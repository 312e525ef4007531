#pragma once

#include <QDateTime>
#include <QMutex>

#include "db/CDBGlobal.h"

// The date-time forms of a row's stored times, built on first use. Const
// getters fill them inside data that copies on other threads may share, so
// every access holds the mutex. Copies take a snapshot of the caches.
template <int N>
class CDBTimeCache
{
public:
    CDBTimeCache()
    {
        for (QDateTime &cache : m_Caches)
            cache = emptyTime();
    }
    CDBTimeCache(const CDBTimeCache &other)
    {
        QMutexLocker locker(&other.m_Mutex);
        for (int i = 0; i < N; ++i)
            m_Caches[i] = other.m_Caches[i];
    }
    CDBTimeCache &operator=(const CDBTimeCache &) = delete;

    // The cache of a stored value; a null result is not cached.
    QDateTime get(int index, double value, bool nullIfZero) const
    {
        QMutexLocker locker(&m_Mutex);
        if (m_Caches[index].isNull())
            m_Caches[index] = CDBGlobal::doubleToDateTime(value, nullIfZero);
        return m_Caches[index];
    }
    void set(int index, const QDateTime &time)
    {
        QMutexLocker locker(&m_Mutex);
        m_Caches[index] = time;
    }
    void reset(int index) { set(index, emptyTime()); }
    bool holdsValid(int index) const
    {
        QMutexLocker locker(&m_Mutex);
        return m_Caches[index].isValid();
    }

private:
    static QDateTime emptyTime() { return QDateTime(QDate(), QTime(), Qt::UTC); }

    mutable QMutex m_Mutex;
    mutable QDateTime m_Caches[N];
};
