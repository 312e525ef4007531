#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <memory>

#include "db/CDBQuery.h"

class CDBConnection;

// The prepared statements of one connection, by exact statement text,
// prepared on first use and kept for the connection's life.
//
// The copies handed out for a cached statement share one lease. When the last
// of them is gone the statement's result is released: it is finished, and a
// statement whose result held many values is dropped as well (prepared again
// on its next use), so that the cache does not keep the rows of the largest
// result it has seen.
class CDBPreparedStatementCache
{
public:
    // Results with more values (rows times columns) are dropped with their
    // statement when released.
    static constexpr qint64 KeptResultValues = 4096;

    CDBPreparedStatementCache();
    CDBPreparedStatementCache(const CDBPreparedStatementCache &) = delete;
    CDBPreparedStatementCache &operator=(const CDBPreparedStatementCache &) = delete;

    // A copy of the prepared query for the text; the empty query on failure.
    // While an earlier copy of the same statement is still alive (a statement
    // run again while its rows are being read), a separately prepared query is
    // handed out so that the earlier result set stays intact.
    CDBQuery get(CDBConnection *connection, const QString &statement, bool *found = nullptr);
    void clear();
    int size() const;

    struct State;

private:
    static bool prepareQuery(CDBConnection *connection, CDBQuery &query);

    std::shared_ptr<State> m_State;
};

// Shared by the copies of one cached statement handed out by one get().
class CDBStatementLease
{
public:
    CDBStatementLease(const std::shared_ptr<CDBPreparedStatementCache::State> &cache, const QString &statement,
                      quint64 serial);
    ~CDBStatementLease();
    CDBStatementLease(const CDBStatementLease &) = delete;
    CDBStatementLease &operator=(const CDBStatementLease &) = delete;

    // The size of the result that the statement holds now.
    void setResultValues(qint64 values) { m_ResultValues = values; }

private:
    std::weak_ptr<CDBPreparedStatementCache::State> m_Cache;
    QString m_Statement;
    quint64 m_Serial;
    qint64 m_ResultValues = 0;
};
