#pragma once

class CDBConnection;

// Scope guard of one transaction level on the calling thread's connection:
// begin() starts (or nests) it, commit() commits that level, and leaving the
// scope uncommitted rolls the whole transaction back.
class CDBTransactionGuard
{
public:
    CDBTransactionGuard();
    ~CDBTransactionGuard();
    CDBTransactionGuard(const CDBTransactionGuard &) = delete;
    CDBTransactionGuard &operator=(const CDBTransactionGuard &) = delete;

    bool begin();
    bool commit();
    bool commitAndBegin();

    bool isStarted() const { return m_Started; }
    bool isCompleted() const { return m_Completed; }

private:
    bool startLevel();

    bool m_Started = false;
    bool m_Completed = false;
    CDBConnection *m_Connection = nullptr;
    // The connection's transaction level that this guard began.
    int m_Level = 0;
};
