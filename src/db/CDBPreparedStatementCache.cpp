#include "db/CDBPreparedStatementCache.h"

#include "db/CDBConnection.h"
#include "threading/logging/CLogStream.h"

bool CDBPreparedStatementCache::prepareQuery(CDBConnection *connection, CDBQuery &query)
{
    if (!query.prepare(query.m_Statement)) {
        connection->checkLastError(query);
        return false;
    }
    query.m_Prepared = true;
    return true;
}

CDBQuery CDBPreparedStatementCache::get(CDBConnection *connection, const QString &statement, bool *found)
{
    QMutexLocker locker(&m_Mutex);
    if (found)
        *found = false;
    if (!connection) {
        ZQ_CRITICAL << "failed to prepare: no valid connection ...";
        return CDBQuery();
    }
    if (!connection->isOpen() && !connection->openConnection())
        return CDBQuery();
    if (statement.isEmpty()) {
        ZQ_CRITICAL << "failed to prepare: empty statement ...";
        return CDBQuery();
    }

    auto it = m_Queries.find(statement);
    if (it == m_Queries.end()) {
        CDBQuery query(connection, statement);
        if (!prepareQuery(connection, query))
            return CDBQuery();
        query.m_UseToken = std::make_shared<int>(0);
        it = m_Queries.insert(statement, query);
    } else if (it->m_UseToken.use_count() > 1) {
        CDBQuery fresh(connection, statement);
        if (!prepareQuery(connection, fresh))
            return CDBQuery();
        if (found)
            *found = (fresh.lastQuery() == statement);
        return fresh;
    }
    if (found)
        *found = (it->lastQuery() == statement);
    return it.value();
}

void CDBPreparedStatementCache::clear()
{
    QMutexLocker locker(&m_Mutex);
    m_Queries.clear();
}

int CDBPreparedStatementCache::size() const
{
    QMutexLocker locker(&m_Mutex);
    return m_Queries.size();
}
