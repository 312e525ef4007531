/*
 * Gives each thread its own connection, kept in a mutex-guarded map, and runs statements and
 * nested transactions on it. makeQuery finds or creates the connection, opens it on first use and
 * returns a query for exec to run. For SQLite, exec takes the process-wide CLocking per statement,
 * while begin takes it for a whole transaction. The outermost commit ends the SQL transaction and
 * fires the triggers; a rollback at any level ends it at once and leaves the outer levels
 * rollback-only. An ending thread deletes its connection, and a shut-down retires those still in
 * use.
 */
#include "db/CDBConnection.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <sqlite3.h>

#include "db/CDBCommitTrigger.h"
#include "db/CDBConnectOptions.h"
#include "db/CDBGlobal.h"
#include "db/CDBPreparedStatementCache.h"
#include "db/CLocking.h"
#include "db/IDBSettings.h"
#include "threading/logging/CLogStream.h"

namespace {

// SQLite's extended result codes of the two constraints that make a row a
// duplicate; every other constraint failure is an error.
constexpr int SqliteConstraintUnique = 2067;
constexpr int SqliteConstraintPrimaryKey = 1555;
// The primary code inside both codes above: 2067 is 8 * 256 + 19 and 1555 is 6 * 256 + 19. It
// arrives alone when extended codes are off.
constexpr int SqliteConstraint = 19;
// Primary result code of a damaged database file. A file that is no database
// at all (code 26) is not ours to recover: it stays untouched.
constexpr int SqliteCorrupt = 11;
constexpr int MySqlDuplicateEntry = 1062;
constexpr int MySqlReconnect = -5180;
// Row-stream statements kept per connection: the scanner's listings and the
// name filter's use a handful of texts.
constexpr int KeptStreamStatements = 16;

// The mutex guards both maps and the flag. A thread has at most one entry in connections, but can
// gather several in retired when connections are shut down repeatedly while it runs.
struct ConnectionMap
{
    QMutex mutex;
    QMap<QThread *, CDBConnection *> connections;
    // Connections a shut-down took from threads that were still running.
    QMultiMap<QThread *, CDBConnection *> retired;
    bool cleanupRegistered = false;

    ~ConnectionMap()
    {
        CDBConnection::deleteAllConnections();
        // A thread still running at exit keeps its connections: deleting them
        // under the thread is worse than leaving them to the end of the process.
        static auto *const leftToThreads = new QList<CDBConnection *>;
        *leftToThreads = connections.values() + retired.values();
    }
};

ConnectionMap &connectionMap()
{
    static ConnectionMap s_Map;
    return s_Map;
}

// One text for the whole process: the error of one thread replaces that of another.
QMutex s_LastErrorMutex;
QString s_LastErrorText;

// SQLite passes lengths in bytes and a QChar takes two, so 10 bytes become a view of 5 characters.
int compareUtf16(const void *left, int leftBytes, const void *right, int rightBytes, Qt::CaseSensitivity cs)
{
    // Views, not strings: SQLite calls this for every key an index search
    // passes, and a QString made even from raw data allocates.
    const QStringView a(static_cast<const QChar *>(left), leftBytes / 2);
    const QStringView b(static_cast<const QChar *>(right), rightBytes / 2);
    return a.compare(b, cs);
}

// Indexes on columns with this collation are sorted by this comparison. Changing its order would
// leave existing databases with indexes that searches can no longer follow.
int collateUtf16(void *, int leftBytes, const void *left, int rightBytes, const void *right)
{
    return compareUtf16(left, leftBytes, right, rightBytes, Qt::CaseSensitive);
}

int collateUtf16CI(void *, int leftBytes, const void *left, int rightBytes, const void *right)
{
    return compareUtf16(left, leftBytes, right, rightBytes, Qt::CaseInsensitive);
}

// Returns null for a driver other than SQLite's. The type name is checked before the cast, because
// the variant holds a driver-specific pointer that would otherwise be misread.
sqlite3 *sqliteHandle(const QSqlDatabase &database)
{
    if (!database.driver())
        return nullptr;
    const QVariant handle = database.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// The caller must hold map.mutex, and it takes over ownership of the returned connections.
QList<CDBConnection *> takeRetired(ConnectionMap &map, QThread *thread)
{
    const QList<CDBConnection *> connections = map.retired.values(thread);
    map.retired.remove(thread);
    return connections;
}

// Connected directly to QThread::finished, so it runs on the ending thread itself, which a
// connection requires.
void releaseConnection(QThread *thread)
{
    ConnectionMap &map = connectionMap();
    QList<CDBConnection *> connections;
    {
        QMutexLocker locker(&map.mutex);
        connections = takeRetired(map, thread);
        if (CDBConnection *connection = map.connections.take(thread))
            connections.append(connection);
    }
    // Deleted after the lock is released: closing a database can take a while, and other threads
    // need the map meanwhile.
    qDeleteAll(connections);
}

void deleteConnectionsAtExit()
{
    CDBConnection::deleteAllConnections();
}

} // namespace

// Stores the parameters without opening anything; isUsable or makeQuery opens the connection when
// it is first needed. A null thread means the calling one.
CDBConnection::CDBConnection(int type, QThread *thread)
    : QSqlDatabase(typeToString(type))
    , m_PreparedStatements(new CDBPreparedStatementCache)
    , m_DriverType(type)
    , m_Thread(thread ? thread : QThread::currentThread())
{
    ZQ_ASSERT(QSqlDatabase::isDriverAvailable(typeToString(type)));
    const CDBConnectOptions options = CDBConnectOptions::get(type);
    setDatabaseName(options.getDatabaseName());
    setHostName(options.getHostName());
    setUserName(options.getUserName());
    setPassword(options.getPassword());
    setConnectOptions(options.getConnectOptions());
    if (options.getPort() > 0)
        setPort(options.getPort());
}

CDBConnection::~CDBConnection()
{
    // In the rollback-only state the SQL transaction has already ended and the lock is free, so
    // neither may be ended a second time.
    if (m_TransactionLevel.load() != 0 && !m_RollbackOnly) {
        if (!QSqlDatabase::rollback())
            CDBGlobal::checkSqlError(lastError());
        // The destructor can run on another thread, for example when deleteAllConnections clears
        // up after a finished one. The lock is released just when the current thread really holds
        // it.
        if (isSQLite() && CLocking::global().isOwnedByCurrentThread())
            CLocking::global().unlock();
    }
    m_TransactionLevel = 0;
    m_RollbackOnly = false;
    // Statements must be gone before close, since SQLite does not close a handle that still has
    // prepared statements.
    m_PreparedStatements->clear();
    finalizeOwnStatements();
    if (isOpen())
        close();
    dropCommitTriggers();
    delete m_PreparedStatements;
}

CDBConnection *CDBConnection::current()
{
    return getConnection(DT_SQLite);
}

// Looks up the calling thread's connection without creating one. Null means the thread has none in
// the map; retired ones are not considered.
CDBConnection *CDBConnection::existing()
{
    ConnectionMap &map = connectionMap();
    QMutexLocker locker(&map.mutex);
    return map.connections.value(QThread::currentThread());
}

CDBConnection *CDBConnection::getConnection(int type)
{
    ConnectionMap &map = connectionMap();
    QMutexLocker locker(&map.mutex);
    QThread *thread = QThread::currentThread();
    auto it = map.connections.find(thread);
    if (it != map.connections.end())
        return it.value();
    // A retired connection inside a transaction serves its thread to the end
    // of it.
    for (CDBConnection *old : map.retired.values(thread)) {
        if (old->getTransactionLevel() > 0)
            return old;
    }

    auto *connection = new CDBConnection(type, thread);
    // Not valid means that the driver could not be loaded. Nothing enters the map, so the next
    // call tries again.
    if (!connection->isValid()) {
        CDBGlobal::checkSqlError(connection->lastError());
        delete connection;
        return nullptr;
    }
    map.connections.insert(thread, connection);
    // A thread that ends takes its connection along, on its own thread: a
    // later thread whose QThread reuses the address must not inherit it.
    if (!QCoreApplication::instance() || thread != QCoreApplication::instance()->thread())
        QObject::connect(thread, &QThread::finished, thread, [thread] { releaseConnection(thread); },
            Qt::DirectConnection);
    // Connections are closed while the SQL driver plugin is still loaded.
    if (!map.cleanupRegistered && QCoreApplication::instance()) {
        qAddPostRoutine(&deleteConnectionsAtExit);
        map.cleanupRegistered = true;
    }
    return connection;
}

// Asks SQLite to give back cache memory it can spare. It uses existing, as creating a connection
// just to free memory would be pointless, and leaves a connection inside a transaction alone.
void CDBConnection::releaseIdleMemory()
{
    CDBConnection *connection = existing();
    if (!connection || !connection->isSQLite() || !connection->isOpen() || connection->getTransactionLevel() != 0)
        return;
    if (sqlite3 *handle = sqliteHandle(*connection))
        sqlite3_db_release_memory(handle);
}

// Zero also stands for a thread without an open SQLite connection and for a failed status call, so
// it does not prove that the cache is empty.
qint64 CDBConnection::pageCacheBytes()
{
    CDBConnection *connection = existing();
    if (!connection || !connection->isSQLite() || !connection->isOpen())
        return 0;
    sqlite3 *handle = sqliteHandle(*connection);
    int current = 0;
    int highest = 0;
    if (!handle || sqlite3_db_status(handle, SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0) != SQLITE_OK)
        return 0;
    return current;
}

int CDBConnection::connectionCount()
{
    ConnectionMap &map = connectionMap();
    QMutexLocker locker(&map.mutex);
    // Retired connections are not counted.
    return map.connections.size();
}

// Empties the map and deletes what no running thread can still be using. The result counts deleted
// and retired connections together: the caller's own one plus those of two running threads gives
// 3.
int CDBConnection::deleteAllConnections()
{
    ConnectionMap &map = connectionMap();
    QMutexLocker locker(&map.mutex);
    QList<CDBConnection *> unused = takeRetired(map, QThread::currentThread());
    int retired = 0;
    for (auto it = map.connections.begin(); it != map.connections.end();) {
        // A thread emitting finished is still running and still in the map:
        // its own handler deletes the connection once this lock is free.
        QThread *thread = it.key();
        // A connection may be used just on its own thread, so that of another running thread is
        // set aside. That thread gets a new one at its next request, unless it is still inside a
        // transaction on the old one.
        if (thread != QThread::currentThread() && thread->isRunning()) {
            map.retired.insert(thread, it.value());
            ++retired;
        } else {
            unused.append(it.value());
        }
        it = map.connections.erase(it);
    }
    qDeleteAll(unused);
    return unused.size() + retired;
}

// Lets a thread free the connections that a shut-down took from it. Call it outside a transaction,
// because the destructor rolls back one that is still open.
void CDBConnection::dropRetiredConnection()
{
    ConnectionMap &map = connectionMap();
    QList<CDBConnection *> connections;
    {
        QMutexLocker locker(&map.mutex);
        if (map.retired.isEmpty())
            return;
        connections = takeRetired(map, QThread::currentThread());
    }
    qDeleteAll(connections);
}

QString CDBConnection::typeToString(int type)
{
    switch (type) {
    case DT_MySQL: return QStringLiteral("QMYSQL");
    case DT_SQLite: return QStringLiteral("QSQLITE");
    case DT_SQLite2: return QStringLiteral("QSQLITE2");
    case DT_DB2: return QStringLiteral("QDB2");
    case DT_IBase: return QStringLiteral("QIBASE");
    case DT_OCI: return QStringLiteral("QOCI");
    case DT_ODBC: return QStringLiteral("QODBC");
    case DT_PSQL: return QStringLiteral("QPSQL");
    case DT_TDS: return QStringLiteral("QTDS");
    default: return QString();
    }
}

bool CDBConnection::isSQLiteType(int type)
{
    return type == DT_SQLite || type == DT_SQLite2;
}

// Adds a row lock to a SELECT for drivers that know one. With LM_InTransaction inside a
// transaction, "SELECT * FROM t" becomes "SELECT * FROM t FOR UPDATE". SQLite has no such clause;
// there CLocking does the work.
QString CDBConnection::applyRowLock(const QString &statement, int lockMode, int driverType, bool inTransaction)
{
    if (isSQLiteType(driverType))
        return statement;
    // A text test: an INSERT that reads from a SELECT contains both words and must not get the
    // clause.
    const bool plainSelect = statement.contains(QLatin1String("SELECT "), Qt::CaseInsensitive)
        && !statement.contains(QLatin1String("INSERT "), Qt::CaseInsensitive);
    const bool wantsLock = lockMode == LM_Always || (lockMode == LM_InTransaction && inTransaction);
    // The last check keeps a statement that already ends in the clause from getting it twice.
    if (!plainSelect || !wantsLock || statement.endsWith(QLatin1String("FOR UPDATE"), Qt::CaseInsensitive))
        return statement;
    return statement + QLatin1String(" FOR UPDATE");
}

bool CDBConnection::isOwnerThread() const
{
    if (QThread::currentThread() == m_Thread)
        return true;
    ZQ_ASSERT((QThread::currentThread() == m_Thread));
    return false;
}

// The gate for exec and begin: it refuses a foreign thread and a missing driver, and opens a
// connection that is still closed.
bool CDBConnection::isUsable()
{
    if (!isOwnerThread())
        return false;
    if (!isValid()) {
        ZQ_ASSERT(isValid());
        return false;
    }
    return isOpen() || openConnection();
}

sqlite3 *CDBConnection::getSqliteHandle() const
{
    return sqliteHandle(*this);
}

bool CDBConnection::registerCollations()
{
    sqlite3 *handle = sqliteHandle(*this);
    if (!handle) {
        ZQ_CRITICAL << "no SQLite handle to register the collations on";
        return false;
    }
    // Needed by isDuplicateError, which tells a unique or primary key violation from other
    // constraint failures by the extended code.
    sqlite3_extended_result_codes(handle, 1);
    // A collation belongs to the open handle and is not stored in the database file. A statement
    // that uses one fails on a handle where it was not registered.
    const int cs = sqlite3_create_collation_v2(handle, "UTF16", SQLITE_UTF16, nullptr, &collateUtf16, nullptr);
    const int ci = sqlite3_create_collation_v2(handle, "UTF16CI", SQLITE_UTF16, nullptr, &collateUtf16CI, nullptr);
    if (cs != SQLITE_OK || ci != SQLITE_OK) {
        ZQ_CRITICAL << "unable to register the collations UTF16 and UTF16CI:" << cs << ci;
        return false;
    }
    return true;
}

// The database holds encrypted Space keys and URLs: owner-only, before SQLite
// opens it (its -wal and -shm files take the main file's mode).
static void restrictDatabaseFiles(const QString &path)
{
    // These names do not stand for a plain file path, so there is no file to restrict by that
    // name.
    if (path.isEmpty() || path == QLatin1String(":memory:") || path.startsWith(QLatin1String("file:")))
        return;
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile main(path);
    // Creating the empty file here lets the permissions be set before SQLite writes any content.
    // SQLite takes a file of zero length for a new database.
    if (!main.exists() && main.open(QIODevice::WriteOnly))
        main.close();
    // A log or shared-memory file left by an earlier run is restricted too. A failure is logged
    // and does not stop the opening.
    for (const QString &file : QStringList { path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm") }) {
        QFile existing(file);
        if (existing.exists() && existing.permissions() != ownerOnly && !existing.setPermissions(ownerOnly))
            ZQ_WARNING << "cannot restrict the database file to its owner" << file;
    }
}

bool CDBConnection::openConnection()
{
    if (!isOwnerThread())
        return false;
    // Must come before open, which would otherwise create the file with the default permissions.
    if (isSQLite())
        restrictDatabaseFiles(databaseName());
    if (!open() || isOpenError()) {
        ZQ_CRITICAL << "failed to open connection";
        CDBGlobal::checkSqlError(lastError());
        setLastErrorText(lastError().text());
        return false;
    }
    // The collations and all of the settings below but the journal mode last no longer than the
    // handle, so each opening makes them anew. The chain stops at the first step that fails.
    bool ok = !isSQLite() || registerCollations();
    // A checkpoint copies the log's pages into the main file and syncs it,
    // on the thread whose commit crossed the bound: at SQLite's default of
    // 1,000 pages every batch of a large first sync paid one. Eight times
    // that bound lets the pages that several batches rewrite be copied once;
    // each commit still syncs the log.
    ok = ok && setPragma(QStringLiteral("journal_mode=WAL")) && setPragma(QStringLiteral("synchronous=FULL"))
        && setPragma(QStringLiteral("cache_size=4096")) && setPragma(QStringLiteral("wal_autocheckpoint=8000"));
    if (!ok) {
        // A half-configured connection is not used: the next use opens again.
        m_PreparedStatements->clear();
        // Finalised before the close, because a statement still alive would keep SQLite from
        // closing the handle.
        finalizeOwnStatements();
        close();
    }
    return ok;
}

bool CDBConnection::setPragma(const QString &text)
{
    // Built directly on this connection: makeQuery would ask for the thread's current one, which
    // need not be this object.
    CDBQuery query(this, QStringLiteral("PRAGMA %1").arg(text));
    if (!query.execute()) {
        ZQ_CRITICAL << query.lastError().text();
        return false;
    }
    return true;
}

// Turns a statement text into a query on the calling thread's connection. Each failure is logged
// and gives a default CDBQuery. created reports whether the query is new or came from the
// statement cache.
CDBQuery CDBConnection::makeQuery(int lockMode, const QString &statement, bool prepared, bool *created)
{
    if (created)
        *created = false;
    CDBConnection *connection = current();
    if (!connection) {
        ZQ_CRITICAL << "failed to makeQuery: no valid connection ...";
        return CDBQuery();
    }
    // Trimmed first, so that surrounding blanks neither make a second cache entry for the same
    // statement nor hide a closing FOR UPDATE.
    QString text = statement.trimmed();
    if (text.isEmpty()) {
        ZQ_CRITICAL << "failed to makeQuery: empty statement ...";
        return CDBQuery();
    }
    // Done before the cache lookup, so the locking and the plain form of a SELECT are cached as
    // two statements.
    text = applyRowLock(text, lockMode, connection->m_DriverType, connection->getTransactionLevel() > 0);
    if (!connection->isOpen() && !connection->openConnection()) {
        ZQ_CRITICAL << "failed to makeQuery: Open connection failed...";
        return CDBQuery();
    }
    if (prepared)
        return connection->m_PreparedStatements->get(connection, text, created);
    if (created)
        *created = true;
    return CDBQuery(connection, text);
}

bool CDBConnection::isDuplicateError(const QSqlError &error) const
{
    // A native code that is not a number cannot be matched, so the error is treated as a real one.
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    if (!ok)
        return false;
    if (!isSQLite())
        return code == MySqlDuplicateEntry;
    if (code == SqliteConstraintUnique || code == SqliteConstraintPrimaryKey)
        return true;
    // Without extended result codes only the driver text tells the kinds apart.
    return code == SqliteConstraint
        && (error.databaseText().contains(QLatin1String("UNIQUE constraint failed"))
            || error.databaseText().contains(QLatin1String("PRIMARY KEY")));
}

CDBFaultInjection &CDBConnection::faultInjection()
{
    if (!m_FaultInjection)
        m_FaultInjection.reset(new CDBFaultInjection);
    return *m_FaultInjection;
}

// m_FaultInjection must be set when this is called. It is dropped along with its last planned
// failure; the error is returned by value and outlives it.
QSqlError CDBConnection::takeInjectedFailure(CDBFaultInjection::Stage stage, const QString &statement)
{
    const QSqlError error = m_FaultInjection->take(stage, statement);
    if (m_FaultInjection->isEmpty())
        m_FaultInjection.reset();
    return error;
}

bool CDBConnection::isDamageError(const QSqlError &error)
{
    bool ok = false;
    // The low byte of an extended code is the primary one: 267, for instance, gives 267 & 0xff =
    // 11 and counts as damage just as plain 11 does.
    const int primaryCode = error.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && primaryCode == SqliteCorrupt;
}

void CDBConnection::requestRecoveryIfDamaged(const QSqlError &error) const
{
    if (!isSQLite() || !isDamageError(error))
        return;
    IDBSettings *settings = IDBSettings::current();
    // A damaged file tends to fail one statement after another; the request is logged and stored
    // once.
    if (settings->isRecoveryRequested())
        return;
    ZQ_ERROR << "the database file is damaged; it will be recovered at the next start";
    settings->setRecoveryRequested(true);
}

void CDBConnection::reportError(const QSqlError &error)
{
    CDBGlobal::checkSqlError(error);
    setLastErrorText(error.text());
    requestRecoveryIfDamaged(error);
}

void CDBConnection::reportReadError(const QSqlError &error)
{
    reportError(error);
}

// Hands over a kept statement and its ownership, or null when there is none. It leaves the map, so
// a second stream with the same text cannot disturb the first. The caller gives it back through
// keepStreamStatement.
sqlite3_stmt *CDBConnection::takeStreamStatement(const QString &statement)
{
    return m_StreamStatements.take(statement);
}

// Takes ownership in each case: the statement is either kept for reuse or finalised here.
void CDBConnection::keepStreamStatement(const QString &statement, sqlite3_stmt *handle)
{
    if (!handle)
        return;
    sqlite3 *database = isOpen() ? getSqliteHandle() : nullptr;
    // Not kept: a statement of a handle that has since been closed, a second one for a text
    // already in the map, and any beyond the limit of 16.
    if (!database || sqlite3_db_handle(handle) != database || m_StreamStatements.contains(statement)
        || m_StreamStatements.size() >= KeptStreamStatements) {
        sqlite3_finalize(handle);
        return;
    }
    // The reset ends the statement's read; its own error was reported by the
    // step that met it.
    sqlite3_reset(handle);
    // A reset leaves the bound values in place. Clearing them frees their memory and keeps the
    // next run from seeing old values.
    sqlite3_clear_bindings(handle);
    m_StreamStatements.insert(statement, handle);
}

// Called before each close. Finalising a null handle does nothing, so slots that were not yet
// prepared need no check, and the nulls make runTransactionStatement prepare again after a
// reopening.
void CDBConnection::finalizeOwnStatements()
{
    for (sqlite3_stmt *handle : qAsConst(m_StreamStatements))
        sqlite3_finalize(handle);
    m_StreamStatements.clear();
    for (sqlite3_stmt *&handle : m_TransactionStatements) {
        sqlite3_finalize(handle);
        handle = nullptr;
    }
}

// Runs BEGIN, COMMIT or ROLLBACK and leaves the reason of a failure in m_TransactionError, which
// each call resets. On SQLite the three statements are prepared once and reused; other drivers go
// through Qt's own calls.
bool CDBConnection::runTransactionStatement(TransactionStatement which)
{
    m_TransactionError = QSqlError();
    sqlite3 *database = isSQLite() && isOpen() && !isOpenError() ? getSqliteHandle() : nullptr;
    if (!database) {
        bool ok = false;
        switch (which) {
        case TS_Begin: ok = QSqlDatabase::transaction(); break;
        case TS_Commit: ok = QSqlDatabase::commit(); break;
        case TS_Rollback: ok = QSqlDatabase::rollback(); break;
        }
        if (!ok)
            m_TransactionError = lastError();
        return ok;
    }
    // Both arrays are indexed by TransactionStatement, so their order must follow the enum's
    // values.
    static const char *const texts[] = { "BEGIN", "COMMIT", "ROLLBACK" };
    static const char *const failures[] = { "Unable to begin transaction", "Unable to commit transaction",
                                            "Unable to rollback transaction" };
    sqlite3_stmt *&statement = m_TransactionStatements[which];
    // The connection was reopened since the statement was prepared; it belongs to the old handle
    // and has to be made again.
    if (statement && sqlite3_db_handle(statement) != database) {
        sqlite3_finalize(statement);
        statement = nullptr;
    }
    int code = statement ? SQLITE_OK : sqlite3_prepare_v2(database, texts[which], -1, &statement, nullptr);
    if (code == SQLITE_OK) {
        // These statements return no rows, so SQLITE_DONE is the one successful result.
        code = sqlite3_step(statement);
        // A failed step's text is read before the reset ends the run.
        const QString text =
            code == SQLITE_DONE ? QString() : QString(static_cast<const QChar *>(sqlite3_errmsg16(database)));
        // Needed after success and failure alike, so that the statement can run again.
        sqlite3_reset(statement);
        if (code == SQLITE_DONE)
            return true;
        m_TransactionError = QSqlError(QCoreApplication::translate("QSQLiteDriver", failures[which]), text,
                                       QSqlError::TransactionError);
        return false;
    }
    m_TransactionError = QSqlError(QCoreApplication::translate("QSQLiteDriver", failures[which]),
                                   QString(static_cast<const QChar *>(sqlite3_errmsg16(database))),
                                   QSqlError::TransactionError);
    return false;
}

// locked is false inside a transaction, where the lock stays held until commit or rollback frees
// it.
void CDBConnection::releaseStatementLock(bool locked)
{
    if (locked)
        CLocking::global().unlock();
}

// Runs a query under the lock it needs. A duplicate row is a result and not an error: the call
// returns true, sets *duplicate and reports 0 rows. Other errors are logged and give false.
bool CDBConnection::exec(CDBQuery &query, qint32 *rowCount, bool *duplicate)
{
    if (!isUsable())
        return false;
    if (duplicate)
        *duplicate = false;
    // The SQL transaction is already over in this state. A write run now would be committed on its
    // own, although its caller believes it to be part of what was rolled back.
    if (m_RollbackOnly) {
        refuseRollbackOnly(query.m_Statement);
        return false;
    }

    bool locked = false;
    // Inside a transaction this thread has held the lock since begin, so it is taken here just for
    // a single statement. SELECTs ask for the read lock, others for the write lock.
    if (isSQLite() && m_TransactionLevel.load() < 1) {
        if (query.isSelect())
            CLocking::global().lockForRead();
        else
            CLocking::global().lock();
        locked = true;
    }
    // Checked with the lock held, so an injected failure takes the same way out as a real one,
    // including the release.
    if (hasInjectedFailures()) {
        const QSqlError injected = injectedFailure(CDBFaultInjection::ST_Execute, query.m_Statement);
        if (injected.isValid()) {
            releaseStatementLock(locked);
            reportError(injected);
            return false;
        }
    }

    const bool executed = query.m_Prepared ? query.QSqlQuery::exec() : query.QSqlQuery::exec(query.m_Statement);
    if (!executed) {
        if (!isDuplicateError(query.lastError())) {
            // Released before the error is handled, so that logging and the recovery request do
            // not hold up other threads.
            releaseStatementLock(locked);
            checkLastError(query);
            return false;
        }
        if (duplicate)
            *duplicate = true;
        query.m_RowCount = 0;
    }

    bool result = true;
    // Qt's SQLite driver does not report the size of a result, so the rows are counted here, while
    // the lock still keeps writers out.
    if (executed && isSQLite() && query.isSelect()) {
        result = query.countRows();
        // The number of values is rows times columns: 200 rows of 13 columns give 2600. The cast
        // comes before the multiplication, so a large result does not overflow 32 bits.
        if (result && query.m_Lease)
            query.m_Lease->setResultValues(qint64(query.m_RowCount) * query.record().count());
    }
    if (result && rowCount)
        *rowCount = query.resultCount();
    releaseStatementLock(locked);
    return result;
}

// The cause may sit in the connection's error or in the query's, so both are checked, stored and
// tested for damage. When both are set, the query's text is the one that remains in lastErrorText.
bool CDBConnection::checkLastError(const QSqlQuery &query)
{
    const QSqlError connectionError = lastError();
    const QSqlError queryError = query.lastError();
    const bool conn_ok = CDBGlobal::checkSqlError(connectionError);
    const bool query_ok = CDBGlobal::checkSqlError(queryError);

    // Prepared statements live in the server session and are lost with it, so the cached ones are
    // useless after a reconnect.
    if (m_DriverType == DT_MySQL
        && (connectionError.nativeErrorCode().toInt() == MySqlReconnect
            || queryError.nativeErrorCode().toInt() == MySqlReconnect)) {
        ZQ_WARNING << "found reconnect, clearing prepared statement cache ...";
        m_PreparedStatements->clear();
    }
    if (!conn_ok) {
        setLastErrorText(connectionError.text());
        requestRecoveryIfDamaged(connectionError);
    }
    if (!query_ok) {
        setLastErrorText(queryError.text());
        requestRecoveryIfDamaged(queryError);
    }
    if (conn_ok && query_ok)
        return true;
    ZQ_ASSERT(conn_ok && query_ok);
    return false;
}

QString CDBConnection::lastErrorText()
{
    QMutexLocker locker(&s_LastErrorMutex);
    return s_LastErrorText;
}

void CDBConnection::setLastErrorText(const QString &text)
{
    QMutexLocker locker(&s_LastErrorMutex);
    s_LastErrorText = text;
}

// Opens a transaction or, inside one, adds a level. Each successful call must be matched by one
// commit or rollback.
bool CDBConnection::begin()
{
    if (!isUsable())
        return false;
    if (m_RollbackOnly) {
        refuseRollbackOnly(QStringLiteral("BEGIN"));
        return false;
    }
    // fetch_add returns the old level: 0 means that this call starts the SQL transaction, 1 or
    // more that it merely joins it.
    if (m_TransactionLevel.fetch_add(1) > 0)
        return true;
    // Taken before BEGIN and held across the statements that follow, so no other writer in this
    // process gets in between.
    if (isSQLite())
        CLocking::global().lock();
    if (!runTransactionStatement(TS_Begin)) {
        // The level was raised before BEGIN was tried; it goes back to 0 and the lock is freed, as
        // if begin had not been called.
        m_TransactionLevel = 0;
        if (isSQLite())
            CLocking::global().unlock();
        CDBGlobal::checkSqlError(m_TransactionError);
        setLastErrorText(m_TransactionError.text());
        return false;
    }
    return true;
}

// Shared by commit and rollback. Unlike isUsable it does not open the connection, since a closed
// one has no transaction to end.
bool CDBConnection::checkTransactionPreconditions()
{
    if (!isOwnerThread())
        return false;
    if (!(driver() && driver()->hasFeature(QSqlDriver::Transactions))) {
        ZQ_ASSERT((driver() && driver()->hasFeature(QSqlDriver::Transactions)));
        return false;
    }
    if (!isValid()) {
        ZQ_ASSERT(isValid());
        return false;
    }
    if (!isOpen()) {
        ZQ_ASSERT(isOpen());
        return false;
    }
    return true;
}

bool CDBConnection::commit()
{
    if (!checkTransactionPreconditions())
        return false;
    // Without an open transaction there is nothing to write, which counts as success.
    if (m_TransactionLevel.load() == 0)
        return true;
    // An inner rollback has already discarded the work. The outer level learns it from the false
    // result here, and its level is still counted down.
    if (m_RollbackOnly) {
        refuseRollbackOnly(QStringLiteral("COMMIT"));
        endRollbackOnlyLevel();
        return false;
    }
    // An inner commit goes from 2 to 1, say, and returns true with nothing written yet. The work
    // can still be lost if an outer level fails or rolls back.
    if (m_TransactionLevel.fetch_sub(1) > 1)
        return true;

    if (runTransactionStatement(TS_Commit)) {
        // The lock is freed before the triggers run, so they may use the database themselves.
        if (isSQLite())
            CLocking::global().unlock();
        // Cleared ahead of the triggers: one of them may open a transaction and register rollback
        // actions of its own, which must not be wiped out.
        m_RollbackActions.clear();
        fireCommitTriggers();
        return true;
    }
    // A failed COMMIT leaves the SQL transaction open: end it for real so that
    // later statements do not join it, and drop what was to follow the commit.
    const QSqlError error = m_TransactionError;
    CDBGlobal::checkSqlError(error);
    setLastErrorText(error.text());
    if (!runTransactionStatement(TS_Rollback))
        CDBGlobal::checkSqlError(m_TransactionError);
    if (isSQLite())
        CLocking::global().unlock();
    dropCommitTriggers();
    runRollbackActions();
    return false;
}

// Called at level 3, it ends the SQL transaction, leaves level 2 and marks the connection
// rollback-only. The two outer levels then count down to 0 by commit or rollback, and the mark is
// removed.
bool CDBConnection::rollback()
{
    if (!checkTransactionPreconditions())
        return false;
    const int level = m_TransactionLevel.load();
    if (level == 0)
        return true;
    if (m_RollbackOnly) {
        endRollbackOnlyLevel();
        return true;
    }
    // The SQL transaction ends now, whatever the nesting; the outer levels
    // only count down from here on.
    const bool ok = runTransactionStatement(TS_Rollback);
    // Copied, because a rollback action below may run another transaction statement and overwrite
    // the member.
    const QSqlError error = m_TransactionError;
    if (isSQLite())
        CLocking::global().unlock();
    dropCommitTriggers();
    m_TransactionLevel = level - 1;
    if (level > 1) {
        m_RollbackOnly = true;
        m_RollbackOnlyReported = false;
    }
    // Runs after the lock and the level are settled, as an action may use the database. After a
    // nested rollback the connection is still rollback-only, so statements and transactions tried
    // by an action are refused.
    runRollbackActions();
    if (!ok) {
        CDBGlobal::checkSqlError(error);
        return false;
    }
    return true;
}

void CDBConnection::refuseRollbackOnly(const QString &what)
{
    // Logs just the first refusal after a nested rollback; rollback resets the flag when it sets
    // the state.
    if (m_RollbackOnlyReported)
        return;
    m_RollbackOnlyReported = true;
    ZQ_ERROR << "transaction is rollback-only" << what;
}

void CDBConnection::endRollbackOnlyLevel()
{
    // An old level of 1 means that the outermost one has ended, and the connection accepts
    // statements again.
    if (m_TransactionLevel.fetch_sub(1) == 1) {
        m_RollbackOnly = false;
        dropCommitTriggers();
    }
}

// Owns the trigger from here on and deletes it on each path that does not queue it.
bool CDBConnection::addCommitTrigger(CDBCommitTrigger *trigger)
{
    if (!trigger)
        return false;
    if (!trigger->isValid() || m_TransactionLevel.load() <= 0) {
        delete trigger;
        return false;
    }
    for (CDBCommitTrigger *pending : qAsConst(m_CommitTriggers)) {
        // The pending trigger already covers the action, so the earlier one stays and the caller
        // is still told that it was queued.
        if (pending->isEqual(trigger)) {
            delete trigger;
            return true;
        }
    }
    m_CommitTriggers.append(trigger);
    return true;
}

void CDBConnection::fireCommitTriggers()
{
    while (!m_CommitTriggers.isEmpty()) {
        // Taken off the list before it runs. If a trigger commits a transaction of its own, the
        // nested call goes on with the remaining ones and does not fire this one again.
        CDBCommitTrigger *trigger = m_CommitTriggers.takeFirst();
        // Asked again, because validity may have changed between the queueing and the commit.
        if (trigger->isValid())
            trigger->trigger();
        delete trigger;
    }
}

// Registers a step that undoes a change outside the database if the transaction is rolled back.
// False means that it was not stored, either because it is empty or because no transaction is
// open.
bool CDBConnection::addRollbackAction(std::function<void()> action)
{
    CDBConnection *connection = current();
    if (!action || !connection || connection->getTransactionLevel() <= 0)
        return false;
    connection->m_RollbackActions.push_back(std::move(action));
    return true;
}

bool CDBConnection::isInTransaction()
{
    CDBConnection *connection = current();
    return connection && connection->getTransactionLevel() > 0;
}

void CDBConnection::runRollbackActions()
{
    // An action may itself open a transaction: it starts from an empty list.
    std::vector<std::function<void()>> actions;
    actions.swap(m_RollbackActions);
    // Runs in reverse order of registration: if A was added before B, B is undone first and A
    // finds the state it left behind.
    for (auto it = actions.rbegin(); it != actions.rend(); ++it)
        (*it)();
}

// Deletes the pending triggers without running them; used where the changes they announce did not
// reach the database.
void CDBConnection::dropCommitTriggers()
{
    qDeleteAll(m_CommitTriggers);
    m_CommitTriggers.clear();
}
