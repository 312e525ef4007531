/*
 * Reads the rows of one statement by stepping a SQLite statement directly, or through a CDBQuery
 * when the connection has another driver. execute() picks the route and takes the lock and the
 * handle; next() steps, and the getters convert columns of the current row. They look at m_Query
 * first and m_Handle second, so with both empty there is no row and the values are empty. The end
 * of the rows, a failed step and the destructor lead to finish(), which gives up handle and lock
 * together.
 */
#include "db/CDBRowStream.h"

#include <cmath>
#include <sqlite3.h>

#include "db/CDBConnection.h"
#include "db/CDBFaultInjection.h"
#include "db/CLocking.h"
#include "threading/logging/CLogStream.h"

namespace {

// The text is fetched before its size: the first call converts the value to UTF-16 and the second
// counts the bytes of that form, so "abc" gives 6 bytes and 3 characters. The result is a copy,
// because SQLite's buffer lasts only until the next step or conversion.
QString textOf(sqlite3_stmt *statement, int column)
{
    const void *text = sqlite3_column_text16(statement, column);
    if (!text)
        return QString();
    return QString(static_cast<const QChar *>(text), sqlite3_column_bytes16(statement, column) / int(sizeof(QChar)));
}

} // namespace

CDBRowStream::CDBRowStream(const QString &statement)
    : m_Statement(statement.trimmed())
{
}

CDBRowStream::~CDBRowStream()
{
    finish();
}

void CDBRowStream::setStatement(const QString &statement)
{
    // The old text is still needed here: finish() files the handle under m_Statement, and changing
    // the text first would keep it under the wrong one.
    finish();
    m_Statement = statement.trimmed();
    m_Binds.clear();
}

void CDBRowStream::bindValue(int position, const QVariant &value)
{
    // Positions count from 0, and skipped ones stay invalid values, which bindAll() binds as NULL:
    // position 2 bound first makes three entries, the first two NULL.
    if (m_Binds.size() <= position)
        m_Binds.resize(position + 1);
    m_Binds[position] = value;
}

// Callers pass the error ready made, since finish() gives up the handle that sqliteError() reads
// from. m_Error outlives finish(), so lastError() still answers afterwards.
bool CDBRowStream::fail(const QSqlError &error)
{
    m_Error = error;
    if (m_Connection)
        m_Connection->reportReadError(error);
    finish();
    return false;
}

QSqlError CDBRowStream::sqliteError() const
{
    sqlite3 *database = m_Handle ? sqlite3_db_handle(m_Handle) : nullptr;
    const int code = database ? sqlite3_extended_errcode(database) : SQLITE_ERROR;
    return QSqlError(QStringLiteral("Unable to fetch row"),
                     database ? QString::fromUtf8(sqlite3_errmsg(database)) : QString(), QSqlError::StatementError,
                     QString::number(code));
}

void CDBRowStream::unlock()
{
    // m_Locked is set when execute() took the lock itself, so a stream inside a transaction
    // releases nothing, and a second call does nothing.
    if (m_Locked)
        CLocking::global().unlock();
    m_Locked = false;
}

void CDBRowStream::finish()
{
    if (m_Handle) {
        // The statement goes back to its connection for the next stream of
        // the same text, when that connection is still this thread's.
        CDBConnection *connection = m_Connection ? CDBConnection::existing() : nullptr;
        if (connection && connection == m_Connection)
            connection->keepStreamStatement(m_Statement, m_Handle);
        else
            sqlite3_finalize(m_Handle);
    }
    // The handle has left the stream before unlock() lets the lock go. The bound values stay, so
    // execute() can run the same statement again.
    m_Handle = nullptr;
    m_FirstStep = NoStep;
    unlock();
    m_Query.reset();
}

bool CDBRowStream::bindAll()
{
    for (int i = 0; i < m_Binds.size(); ++i) {
        const QVariant &value = m_Binds.at(i);
        const int position = i + 1;
        int result = SQLITE_OK;
        if (value.isNull()) {
            result = sqlite3_bind_null(m_Handle, position);
        } else {
            switch (int(value.type())) {
            case QVariant::ByteArray: {
                const QByteArray bytes = value.toByteArray();
                result = sqlite3_bind_blob(m_Handle, position, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
                break;
            }
            case QVariant::Int:
            case QVariant::UInt:
            case QVariant::LongLong:
            case QVariant::Bool:
                result = sqlite3_bind_int64(m_Handle, position, value.toLongLong());
                break;
            case QVariant::ULongLong:
                // The bit pattern is kept, as SQLite has no unsigned 64-bit type:
                // 18446744073709551615 is bound as -1.
                result = sqlite3_bind_int64(m_Handle, position, qint64(value.toULongLong()));
                break;
            case QVariant::Double:
                result = sqlite3_bind_double(m_Handle, position, value.toDouble());
                break;
            default: {
                const QString text = value.toString();
                result = sqlite3_bind_text16(m_Handle, position, text.utf16(), text.size() * int(sizeof(QChar)),
                                             SQLITE_TRANSIENT);
                break;
            }
            }
        }
        if (result != SQLITE_OK)
            return false;
    }
    return true;
}

bool CDBRowStream::execute()
{
    // Comes before m_Connection changes, because finish() compares it to decide whether an earlier
    // run's statement can be handed back.
    finish();
    if (m_Error.isValid())
        m_Error = QSqlError();
    m_Connection = CDBConnection::current();
    if (!m_Connection || !m_Connection->isValid() || (!m_Connection->isOpen() && !m_Connection->openConnection())) {
        m_Error = QSqlError(QStringLiteral("no database connection"), QString(), QSqlError::ConnectionError);
        return false;
    }
    if (!m_Connection->isSQLite()) {
        m_Query.reset(new CDBQuery(CDBQuery::create(m_Statement)));
        for (int i = 0; i < m_Binds.size(); ++i)
            m_Query->bindValue(i, m_Binds.at(i));
        if (m_Query->execute())
            return true;
        m_Error = m_Query->lastError();
        m_Query.reset();
        return false;
    }
    if (m_Connection->isRollbackOnly()) {
        m_Error = QSqlError(QStringLiteral("the transaction is rolled back"), QString(), QSqlError::TransactionError);
        return false;
    }
    if (m_Connection->hasInjectedFailures()) {
        const QSqlError injected = m_Connection->injectedFailure(CDBFaultInjection::ST_Execute, m_Statement);
        if (injected.isValid())
            return fail(injected);
    }
    sqlite3 *database = m_Connection->getSqliteHandle();
    if (!database) {
        m_Error = QSqlError(QStringLiteral("no SQLite handle"), QString(), QSqlError::ConnectionError);
        return false;
    }
    if (m_Connection->getTransactionLevel() < 1) {
        CLocking::global().lockForRead();
        m_Locked = true;
    }
    m_Handle = m_Connection->takeStreamStatement(m_Statement);
    if (!m_Handle)
        return prepare(database) && bind();
    if (!bind())
        return false;
    // A kept statement may have met a schema change it cannot be prepared
    // for again (a table gone): its first step tells, and a statement
    // prepared now fails here as a fresh stream's would, with the same error.
    m_FirstStep = sqlite3_step(m_Handle);
    // Other codes, a busy database for instance, stay in m_FirstStep and come out of next(), which
    // must use the kept result instead of stepping again, or the first row would be lost.
    if (m_FirstStep != SQLITE_ERROR && m_FirstStep != SQLITE_SCHEMA)
        return true;
    m_FirstStep = NoStep;
    // Finalized, not handed back, so the connection does not keep a statement that failed. The new
    // one holds no values, so they are bound again.
    sqlite3_finalize(m_Handle);
    m_Handle = nullptr;
    return prepare(database) && bind();
}

bool CDBRowStream::bind()
{
    return bindAll() || fail(sqliteError());
}

bool CDBRowStream::prepare(sqlite3 *database)
{
    // The length is passed in bytes. On failure SQLite sets the handle to null, so the finish()
    // inside fail() has nothing to hand back.
    if (sqlite3_prepare16_v2(database, m_Statement.utf16(), m_Statement.size() * int(sizeof(QChar)), &m_Handle,
                             nullptr)
        == SQLITE_OK)
        return true;
    const QSqlError error(QStringLiteral("Unable to prepare statement"), QString::fromUtf8(sqlite3_errmsg(database)),
                          QSqlError::StatementError, QString::number(sqlite3_extended_errcode(database)));
    ZQ_CRITICAL << "cannot prepare" << m_Statement << error.text();
    return fail(error);
}

bool CDBRowStream::next()
{
    if (m_Query)
        return m_Query->next();
    if (!m_Handle)
        return false;
    const int result = m_FirstStep != NoStep ? m_FirstStep : sqlite3_step(m_Handle);
    m_FirstStep = NoStep;
    if (result == SQLITE_ROW) {
        if (!m_Connection->hasInjectedFailures())
            return true;
        const QSqlError injected = m_Connection->injectedFailure(CDBFaultInjection::ST_FetchRow, m_Statement);
        if (injected.isValid())
            return fail(injected);
        return true;
    }
    if (result == SQLITE_DONE) {
        // Releases the lock at the end of the rows without waiting for the destructor. From now on
        // the getters give empty values and next() returns false.
        finish();
        return false;
    }
    return fail(sqliteError());
}

QString CDBRowStream::getString(int column) const
{
    if (m_Query)
        return m_Query->value(column).toString();
    // The type is asked before the text is read, since a conversion leaves it undefined.
    if (!m_Handle || sqlite3_column_type(m_Handle, column) == SQLITE_NULL)
        return QString();
    return textOf(m_Handle, column);
}

QString CDBRowStream::getString(int column, const QString &same) const
{
    if (m_Query || !m_Handle || sqlite3_column_type(m_Handle, column) == SQLITE_NULL)
        return getString(column);
    const void *text = sqlite3_column_text16(m_Handle, column);
    const int size = sqlite3_column_bytes16(m_Handle, column) / int(sizeof(QChar));
    // Compared in SQLite's own buffer, so a match allocates nothing and returns a shared copy of
    // same. A null same is excluded because it would equal an empty text and turn it into a null
    // one.
    if (text && !same.isNull() && QStringView(static_cast<const QChar *>(text), size) == QStringView(same))
        return same;
    return textOf(m_Handle, column);
}

QByteArray CDBRowStream::getByteArray(int column) const
{
    if (m_Query)
        return m_Query->value(column).toByteArray();
    if (!m_Handle)
        return QByteArray();
    switch (sqlite3_column_type(m_Handle, column)) {
    case SQLITE_NULL:
        return QByteArray();
    case SQLITE_BLOB:
        // A zero-length blob comes as a null pointer and so gives a null array, as NULL does.
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_Handle, column)),
                          sqlite3_column_bytes(m_Handle, column));
    default:
        return textOf(m_Handle, column).toUtf8();
    }
}

qint64 CDBRowStream::getLongLong(int column) const
{
    if (m_Query)
        return m_Query->value(column).toLongLong();
    if (!m_Handle)
        return 0;
    switch (sqlite3_column_type(m_Handle, column)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(m_Handle, column);
    case SQLITE_FLOAT: {
        // Rounded, as a stored value read through a query converts.
        const double value = sqlite3_column_double(m_Handle, column);
        // The limit lies just below 2^63, about 9.22e18, past which the conversion to qint64 is
        // undefined. 2.6 gives 3; NaN, infinity and larger values give 0.
        return std::isfinite(value) && std::fabs(value) < 9.2e18 ? qRound64(value) : 0;
    }
    case SQLITE_NULL:
        return 0;
    default:
        // The text must be a whole number: "12" gives 12, "12.5" gives 0.
        return textOf(m_Handle, column).toLongLong();
    }
}

uint CDBRowStream::getUInt(int column) const
{
    if (m_Query)
        return m_Query->value(column).toUInt();
    // Keeps the low 32 bits: 4294967296 gives 0 and -1 gives 4294967295.
    return uint(getLongLong(column));
}

double CDBRowStream::getDouble(int column) const
{
    if (m_Query)
        return m_Query->value(column).toDouble();
    if (!m_Handle)
        return 0.0;
    switch (sqlite3_column_type(m_Handle, column)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_Handle, column);
    case SQLITE_NULL:
        return 0.0;
    default:
        return textOf(m_Handle, column).toDouble();
    }
}
