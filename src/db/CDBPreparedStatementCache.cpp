/*
 * Lends out prepared queries by exact statement text and takes their results back when the
 * borrowers are done. get() prepares a text on first use and ties the copy it returns to a new
 * lease; when the last copy goes, the lease calls State::release(), which finishes the statement
 * or drops it. The lease refers to the state weakly, so a query may outlive the cache. One mutex
 * guards the map and the serial counter.
 */
#include "db/CDBPreparedStatementCache.h"

#include "db/CDBConnection.h"
#include "threading/logging/CLogStream.h"

struct CDBPreparedStatementCache::State
{
    struct Entry
    {
        CDBQuery query;
        // The lease of the copies handed out last; expired while none lives.
        std::weak_ptr<CDBStatementLease> lease;
        quint64 serial = 0;
    };

    void release(const QString &statement, quint64 serial, qint64 resultValues)
    {
        QMutexLocker locker(&mutex);
        auto it = entries.find(statement);
        // Serials tell loans of the same text apart. If clear() runs while serial 3 is out and the
        // text is then lent again as serial 4, the late release of 3 must not finish the result
        // that 4 is reading.
        if (it == entries.end() || it->serial != serial)
            return;
        if (resultValues > KeptResultValues) {
            // Destroying the last copy frees the rows it cached.
            CDBQuery dropped = it->query;
            entries.erase(it);
            // dropped is declared after the locker and would be destroyed before it, so the
            // explicit unlock is what lets the rows be freed outside the mutex.
            locker.unlock();
            return;
        }
        it->query.finish();
    }

    mutable QMutex mutex;
    QHash<QString, Entry> entries;
    quint64 nextSerial = 0;
};

CDBStatementLease::CDBStatementLease(const std::shared_ptr<CDBPreparedStatementCache::State> &cache,
                                     const QString &statement, quint64 serial)
    : m_Cache(cache)
    , m_Statement(statement)
    , m_Serial(serial)
{
}

CDBStatementLease::~CDBStatementLease()
{
    if (const std::shared_ptr<CDBPreparedStatementCache::State> cache = m_Cache.lock())
        cache->release(m_Statement, m_Serial, m_ResultValues);
}

CDBPreparedStatementCache::CDBPreparedStatementCache()
    : m_State(std::make_shared<State>())
{
}

bool CDBPreparedStatementCache::prepareQuery(CDBConnection *connection, CDBQuery &query)
{
    if (!query.prepare(query.m_Statement)) {
        connection->checkLastError(query);
        return false;
    }
    // Set only after a successful prepare, because binding and ownResult() rely on it.
    query.m_Prepared = true;
    return true;
}

CDBQuery CDBPreparedStatementCache::get(CDBConnection *connection, const QString &statement, bool *found)
{
    QMutexLocker locker(&m_State->mutex);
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

    auto it = m_State->entries.find(statement);
    if (it == m_State->entries.end()) {
        State::Entry entry;
        entry.query = CDBQuery::forPreparing(connection, statement);
        if (!prepareQuery(connection, entry.query))
            return CDBQuery();
        it = m_State->entries.insert(statement, entry);
    } else if (!it->lease.expired()) {
        // This query is neither stored nor leased: its statement ends with its own last copy, and
        // the cached entry stays untouched.
        CDBQuery fresh = CDBQuery::forPreparing(connection, statement);
        if (!prepareQuery(connection, fresh))
            return CDBQuery();
        if (found)
            *found = (fresh.lastQuery() == statement);
        return fresh;
    }
    if (found)
        *found = (it->query.lastQuery() == statement);
    it->serial = ++m_State->nextSerial;
    auto lease = std::make_shared<CDBStatementLease>(m_State, statement, it->serial);
    it->lease = lease;
    CDBQuery query = it->query;
    // Only the copy carries the lease. If the stored entry held it too, it would never expire and
    // later calls would prepare afresh.
    query.m_Lease = lease;
    return query;
}

void CDBPreparedStatementCache::clear()
{
    QHash<QString, State::Entry> dropped;
    QMutexLocker locker(&m_State->mutex);
    dropped.swap(m_State->entries);
    locker.unlock();
}

int CDBPreparedStatementCache::size() const
{
    QMutexLocker locker(&m_State->mutex);
    return m_State->entries.size();
}
