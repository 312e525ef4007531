#include "db/CDBTransactionGuard.h"

#include "db/CDBConnection.h"
#include "threading/logging/CLogStream.h"

CDBTransactionGuard::CDBTransactionGuard()
    : m_Connection(CDBConnection::current())
{
    ZQ_ASSERT(m_Connection);
}

CDBTransactionGuard::~CDBTransactionGuard()
{
    // A commit that failed has ended this level already (the connection
    // rolled back, or counts down a rollback-only transaction): rolling back
    // again would end the level of an outer guard.
    if (m_Started && !m_Completed && m_Connection && m_Connection->getTransactionLevel() >= m_Level
        && m_Connection->rollback())
        m_Completed = true;
}

bool CDBTransactionGuard::begin()
{
    if (m_Started)
        return true;
    return startLevel();
}

bool CDBTransactionGuard::startLevel()
{
    m_Started = m_Connection && m_Connection->begin();
    if (m_Started) {
        m_Completed = false;
        m_Level = m_Connection->getTransactionLevel();
    }
    return m_Started;
}

bool CDBTransactionGuard::commit()
{
    if (!(m_Started && !m_Completed)) {
        ZQ_ASSERT((m_Started && !m_Completed));
        return false;
    }
    if (!m_Connection->commit())
        return false;
    m_Started = false;
    m_Completed = true;
    return true;
}

bool CDBTransactionGuard::commitAndBegin()
{
    if (!commit())
        return false;
    return startLevel();
}
