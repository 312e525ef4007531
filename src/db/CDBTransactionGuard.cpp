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
    if (m_Started && !m_Completed && m_Connection && m_Connection->rollback())
        m_Completed = true;
}

bool CDBTransactionGuard::begin()
{
    if (m_Started)
        return true;
    m_Started = m_Connection && m_Connection->begin();
    if (m_Started)
        m_Completed = false;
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
    m_Started = m_Connection->begin();
    if (m_Started)
        m_Completed = false;
    return m_Started;
}
