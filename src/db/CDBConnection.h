#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QThread>
#include <atomic>

#include "db/CDBQuery.h"

class CDBCommitTrigger;
class CDBPreparedStatementCache;

// The database connection of one thread: created by the thread's first
// current(), opened lazily, kept until the process ends. Statements are made
// with makeQuery and run through exec, which takes the global database lock
// (CLocking) for SQLite connections outside transactions. Transactions nest by
// count; commit triggers run after the outermost commit.
class CDBConnection : public QSqlDatabase
{
public:
    enum DriverType {
        DT_MySQL = 0,
        DT_SQLite = 1,
        DT_SQLite2 = 2,
        DT_DB2 = 3,
        DT_IBase = 4,
        DT_OCI = 5,
        DT_ODBC = 6,
        DT_PSQL = 7,
        DT_TDS = 8
    };
    enum LockMode { LM_Always = 0, LM_InTransaction = 1, LM_Never = 2 };

    explicit CDBConnection(int type, QThread *thread = nullptr);
    ~CDBConnection();
    CDBConnection(const CDBConnection &) = delete;
    CDBConnection &operator=(const CDBConnection &) = delete;

    // The calling thread's SQLite connection, created on first use; null when
    // none can be made.
    static CDBConnection *current();
    static CDBConnection *getConnection(int type);
    // Deletes every connection (each rolls back and closes); returns how many.
    static int deleteAllConnections();
    static int connectionCount();

    static QString typeToString(int type);
    static bool isSQLiteType(int type);
    // The statement text for a lock mode: " FOR UPDATE" after a plain SELECT
    // on drivers other than SQLite.
    static QString applyRowLock(const QString &statement, int lockMode, int driverType, bool inTransaction);

    int getDriverType() const { return m_DriverType; }
    bool isSQLite() const { return isSQLiteType(m_DriverType); }
    int getTransactionLevel() const { return m_TransactionLevel.load(); }
    QThread *getThread() const { return m_Thread; }

    bool openConnection();
    bool setPragma(const QString &text);

    static CDBQuery makeQuery(int lockMode, const QString &statement, bool prepared, bool *created = nullptr);
    bool exec(CDBQuery &query, qint32 *rowCount = nullptr, bool *duplicate = nullptr);
    bool checkLastError(const QSqlQuery &query);

    static QString lastErrorText();
    static void setLastErrorText(const QString &text);

    bool begin();
    bool commit();
    bool rollback();
    bool addCommitTrigger(CDBCommitTrigger *trigger);
    int pendingCommitTriggerCount() const { return m_CommitTriggers.size(); }

    // Test-only fault injection: the countdown-th execution from now fails as
    // SQLite reports a disk I/O error, without running. 0 switches it off.
    void setFailureCountdown(int countdown) { m_FailureCountdown = countdown; }

private:
    // Each asserts and answers false when the calling thread does not own
    // the connection; isUsable also needs a valid driver and opens lazily.
    bool isOwnerThread() const;
    bool isUsable();
    bool checkTransactionPreconditions();
    bool registerCollations();
    bool isDuplicateError(const QSqlError &error) const;
    bool consumeInjectedFailure();
    void releaseStatementLock(bool locked);
    void fireCommitTriggers();
    void dropCommitTriggers();

    CDBPreparedStatementCache *m_PreparedStatements = nullptr;
    const int m_DriverType;
    std::atomic<int> m_TransactionLevel { 0 };
    QThread *m_Thread = nullptr;
    QList<CDBCommitTrigger *> m_CommitTriggers;
    // Outer levels whose transaction an inner rollback has already ended:
    // their commits must not report success.
    int m_AbandonedLevels = 0;
    int m_FailureCountdown = 0;
};
