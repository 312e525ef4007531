#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

#include "db/CDBQuery.h"

class CDBConnection;

// The prepared statements of one connection, by exact statement text,
// prepared on first use and kept for the connection's life.
class CDBPreparedStatementCache
{
public:
    CDBPreparedStatementCache() = default;
    CDBPreparedStatementCache(const CDBPreparedStatementCache &) = delete;
    CDBPreparedStatementCache &operator=(const CDBPreparedStatementCache &) = delete;

    // A copy of the prepared query for the text; the empty query on failure.
    // While an earlier copy of the same statement is still alive (a statement
    // run again while its rows are being read), a separately prepared query is
    // handed out so that the earlier result set stays intact.
    CDBQuery get(CDBConnection *connection, const QString &statement, bool *found = nullptr);
    void clear();
    int size() const;

private:
    static bool prepareQuery(CDBConnection *connection, CDBQuery &query);

    mutable QMutex m_Mutex;
    QHash<QString, CDBQuery> m_Queries;
};
