#pragma once

#include <QHash>
#include <QList>
#include <QSqlError>
#include <QSqlDatabase>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "db/CDBFaultInjection.h"
#include "db/CDBQuery.h"

class CDBCommitTrigger;
class CDBPreparedStatementCache;
struct sqlite3;
struct sqlite3_stmt;

// The database connection of one thread: created by the thread's first
// current(), opened lazily, kept until the process ends. Statements are made
// with makeQuery and run through exec, which takes the global database lock
// (CLocking) for SQLite connections outside transactions. Transactions nest by
// count; commit triggers run after the outermost commit.
//
// An inner rollback ends the SQL transaction at once and leaves the connection
// rollback-only until its outermost level ends: every statement and nested
// begin fails, the outer commits answer false and a rollback ends the state.
// A statement error that shows a damaged database file requests a recovery
// at the next start.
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
    // The calling thread's connection when it has one; never makes one.
    static CDBConnection *existing();
    static CDBConnection *getConnection(int type);
    // Deletes the caller's connection and those of threads that have ended
    // (each rolls back and closes). A connection of another running thread is
    // retired instead, since that thread's queries may be using it: the
    // thread's next connection opens the database as it is configured now,
    // and the retired one is deleted when the thread drops it between two
    // pieces of work or ends. Returns how many were deleted or retired.
    static int deleteAllConnections();
    // Deletes the calling thread's retired connections. Only for a thread
    // between two pieces of work: no query of theirs may be alive.
    static void dropRetiredConnection();
    static int connectionCount();
    // Gives the unused pages of the calling thread's page cache back, for a
    // thread that goes idle: each connection may cache 4096 pages (16 MB),
    // and a cache that other threads' writes left behind is stale anyway.
    // Makes no connection; does nothing inside a transaction.
    static void releaseIdleMemory();
    // The bytes held by the page cache of the calling thread's connection;
    // 0 without one.
    static qint64 pageCacheBytes();

    static QString typeToString(int type);
    static bool isSQLiteType(int type);
    // Whether an SQLite error shows a damaged database file.
    static bool isDamageError(const QSqlError &error);
    // The statement text for a lock mode: " FOR UPDATE" after a plain SELECT
    // on drivers other than SQLite.
    static QString applyRowLock(const QString &statement, int lockMode, int driverType, bool inTransaction);

    int getDriverType() const { return m_DriverType; }
    // The SQLite handle of an open SQLite connection; null otherwise.
    sqlite3 *getSqliteHandle() const;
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

    // Each begin that succeeded is ended by exactly one commit or rollback.
    // A commit that answers false (and did not assert) has ended its level:
    // the transaction is rolled back, or will be when the outermost level ends.
    bool begin();
    bool commit();
    bool rollback();
    bool isRollbackOnly() const { return m_RollbackOnly; }
    bool addCommitTrigger(CDBCommitTrigger *trigger);
    // An action that puts memory back as it was before a change written in
    // the open transaction: run, newest first, when the transaction ends
    // without committing (after the database lock is released); dropped by
    // the outermost commit. False (and nothing kept) when no transaction is
    // open on the calling thread: the change is committed already.
    static bool addRollbackAction(std::function<void()> action);
    // Whether the calling thread's connection is inside a transaction.
    static bool isInTransaction();
    int pendingCommitTriggerCount() const { return m_CommitTriggers.size(); }

    // Test seam: failures injected into this connection's statements (made
    // on first use). The countdown-th execution from now fails as SQLite
    // reports a disk I/O error, without running; 0 switches it off.
    CDBFaultInjection &faultInjection();
    void setFailureCountdown(int countdown) { faultInjection().setCountdown(countdown); }
    // Whether failures are to be injected at all: asked before the failure,
    // which costs a QSqlError even when there is none.
    bool hasInjectedFailures() const { return bool(m_FaultInjection); }
    // The failure injected for the statement at the stage; invalid when none.
    QSqlError injectedFailure(CDBFaultInjection::Stage stage, const QString &statement)
    {
        return m_FaultInjection ? takeInjectedFailure(stage, statement) : QSqlError();
    }

    // Logs the error a statement met while its rows were read and keeps its
    // text as the last error; a damaged database file requests a recovery.
    void reportReadError(const QSqlError &error);

    // The prepared SQLite statements of row streams, by exact text: a stream
    // takes one (null when none is kept: the stream prepares its own) and
    // hands it back when its rows end. A statement handed back is reset and
    // unbound; one of another SQLite handle, or beyond what is kept, is
    // finalized. All are finalized before the connection closes.
    sqlite3_stmt *takeStreamStatement(const QString &statement);
    void keepStreamStatement(const QString &statement, sqlite3_stmt *handle);

private:
    // Each asserts and answers false when the calling thread does not own
    // the connection; isUsable also needs a valid driver and opens lazily.
    bool isOwnerThread() const;
    bool isUsable();
    bool checkTransactionPreconditions();
    bool registerCollations();
    bool isDuplicateError(const QSqlError &error) const;
    QSqlError takeInjectedFailure(CDBFaultInjection::Stage stage, const QString &statement);
    void reportError(const QSqlError &error);
    void requestRecoveryIfDamaged(const QSqlError &error) const;
    void refuseRollbackOnly(const QString &what);
    void endRollbackOnlyLevel();
    void releaseStatementLock(bool locked);
    void fireCommitTriggers();
    void dropCommitTriggers();
    void runRollbackActions();
    // Finalizes the streams' kept statements and the transaction statements.
    void finalizeOwnStatements();
    // BEGIN, COMMIT or ROLLBACK. On SQLite each runs a statement prepared once
    // per connection (the driver prepares one at every call); a failure is
    // worded as the driver words it and kept in m_TransactionError.
    enum TransactionStatement { TS_Begin = 0, TS_Commit = 1, TS_Rollback = 2 };
    bool runTransactionStatement(TransactionStatement which);

    CDBPreparedStatementCache *m_PreparedStatements = nullptr;
    QHash<QString, sqlite3_stmt *> m_StreamStatements;
    sqlite3_stmt *m_TransactionStatements[3] = { nullptr, nullptr, nullptr };
    QSqlError m_TransactionError;
    const int m_DriverType;
    std::atomic<int> m_TransactionLevel { 0 };
    QThread *m_Thread = nullptr;
    QList<CDBCommitTrigger *> m_CommitTriggers;
    std::vector<std::function<void()>> m_RollbackActions;
    // An inner rollback has ended the SQL transaction while outer levels are
    // still open; m_RollbackOnlyReported once the refusal has been logged.
    bool m_RollbackOnly = false;
    bool m_RollbackOnlyReported = false;
    std::unique_ptr<CDBFaultInjection> m_FaultInjection;
};
