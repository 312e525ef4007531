/*
 * Executes statements for QSqlQuery and copies the whole result into m_Values, so that fetching
 * just moves at() and data() computes an index. m_Query prepares the statement; exec() then steps
 * its SQLite handle directly or, for values bound by name, a wrong number of values or another
 * driver, lets m_Query run it and copies the rows. m_Direct records the route, since later
 * questions about changes and ids go to the same place. The record and the column index are reused
 * between runs while the statement's handle and its count of repreparations stay the same.
 */
#include "db/CDBSqlResult.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <atomic>
#include <sqlite3.h>

namespace {

// Rows of a result larger than this many values give their memory back when
// the result is released; smaller ones keep it for the next execution.
constexpr size_t KeptCapacity = 4096;

// The errors below carry the texts, types and codes the driver gives for the
// same failures: callers and the log read them.
QSqlError driverError(sqlite3_stmt *statement, const char *description, QSqlError::ErrorType type, int code)
{
    // The "QSQLiteResult" context finds the driver's own translations. The message is the
    // connection's latest, so this must run before another call on it replaces the text.
    return QSqlError(QCoreApplication::translate("QSQLiteResult", description),
                     QString(reinterpret_cast<const QChar *>(sqlite3_errmsg16(sqlite3_db_handle(statement)))), type,
                     QString::number(code));
}

// The field type the driver gives a column by its declared type.
QVariant::Type typeOfDeclaration(const QString &declaration)
{
    // Names are compared whole, apart from those starting with numeric: NUMERIC(10,2) gives
    // Double, while BIGINT and VARCHAR(20) give String. The values themselves keep their storage
    // type.
    const QString name = declaration.toLower();
    if (name == QLatin1String("integer") || name == QLatin1String("int"))
        return QVariant::Int;
    if (name == QLatin1String("double") || name == QLatin1String("float") || name == QLatin1String("real")
        || name.startsWith(QLatin1String("numeric")))
        return QVariant::Double;
    if (name == QLatin1String("blob"))
        return QVariant::ByteArray;
    if (name == QLatin1String("boolean") || name == QLatin1String("bool"))
        return QVariant::Bool;
    return QVariant::String;
}

// The field type the driver gives an undeclared column (an expression) by the
// storage type of its value in the first row.
QVariant::Type typeOfStorage(int storageType)
{
    switch (storageType) {
    case SQLITE_INTEGER:
        return QVariant::Int;
    case SQLITE_FLOAT:
        return QVariant::Double;
    case SQLITE_BLOB:
        return QVariant::ByteArray;
    case SQLITE_TEXT:
        return QVariant::String;
    // A NULL in the first row, or the -1 that describeColumns() sets for an empty result, gives a
    // field without a type.
    default:
        return QVariant::Invalid;
    }
}

QString columnText16(const void *text)
{
    return QString(reinterpret_cast<const QChar *>(text));
}

// A value bound as the driver binds it; texts and byte arrays stay with their
// QVariant, which lives until the statement is bound again.
int bindOne(sqlite3_stmt *statement, int position, const QVariant &value)
{
    if (value.isNull())
        return sqlite3_bind_null(statement, position);
    switch (value.userType()) {
    case QVariant::ByteArray: {
        const QByteArray *bytes = static_cast<const QByteArray *>(value.constData());
        // SQLite reads the bytes in place, without a copy. m_Bound holds them long enough, as
        // execDirect() steps to the end before it returns.
        return sqlite3_bind_blob(statement, position, bytes->constData(), bytes->size(), SQLITE_STATIC);
    }
    case QVariant::Int:
    case QVariant::Bool:
        return sqlite3_bind_int(statement, position, value.toInt());
    case QVariant::Double:
        return sqlite3_bind_double(statement, position, value.toDouble());
    case QVariant::UInt:
    case QVariant::LongLong:
        return sqlite3_bind_int64(statement, position, value.toLongLong());
    case QVariant::DateTime: {
        const QString text = value.toDateTime().toString(Qt::ISODateWithMs);
        return sqlite3_bind_text16(statement, position, text.utf16(), text.size() * int(sizeof(QChar)),
                                   SQLITE_TRANSIENT);
    }
    case QVariant::Time: {
        const QString text = value.toTime().toString(QStringLiteral("hh:mm:ss.zzz"));
        return sqlite3_bind_text16(statement, position, text.utf16(), text.size() * int(sizeof(QChar)),
                                   SQLITE_TRANSIENT);
    }
    case QVariant::String: {
        const QString *text = static_cast<const QString *>(value.constData());
        return sqlite3_bind_text16(statement, position, text->utf16(), text->size() * int(sizeof(QChar)),
                                   SQLITE_STATIC);
    }
    // An unsigned 64-bit number comes here too and is bound as text.
    default: {
        const QString text = value.toString();
        return sqlite3_bind_text16(statement, position, text.utf16(), text.size() * int(sizeof(QChar)),
                                   SQLITE_TRANSIENT);
    }
    }
}

} // namespace

CDBSqlResult::CDBSqlResult(const QSqlDatabase &database)
    : QSqlResult(database.driver())
    , m_Query(database)
{
    // The rows are kept in m_Values, so the driver need not keep them for scrolling as well.
    m_Query.setForwardOnly(true);
}

CDBSqlResult::~CDBSqlResult() = default;

bool CDBSqlResult::savePrepare(const QString &statement)
{
    // The driver's query parses the placeholders itself.
    setQuery(statement);
    return prepare(statement);
}

bool CDBSqlResult::prepare(const QString &statement)
{
    releaseRows();
    m_HasIndex = false;
    m_Record = QSqlRecord();
    // Must be forgotten with the old statement: a new one may be allocated at the same address and
    // would then pass for the one described.
    m_DescribedStatement = nullptr;
    m_Bound.clear();
    m_BoundByName = false;
    m_Direct = false;
    const bool prepared = m_Query.prepare(statement);
    if (!prepared)
        setLastError(m_Query.lastError());
    return prepared;
}

bool CDBSqlResult::exec()
{
    sqlite3_stmt *statement = m_BoundByName ? nullptr : statementHandle();
    // The numbers must agree: two placeholders with one value go to the driver, which reports the
    // mismatch.
    if (statement && sqlite3_bind_parameter_count(statement) == int(m_Bound.size()))
        return execDirect(statement);
    // Anything the direct path does not know is the driver's to run (and to
    // report), as it was before.
    m_Direct = false;
    // takeResult() replaces m_Record, so the description kept with it no longer holds.
    m_DescribedStatement = nullptr;
    if (!m_BoundByName) {
        for (size_t position = 0; position < m_Bound.size(); ++position)
            m_Query.bindValue(int(position), m_Bound[position]);
    }
    // The driver rebuilds its record at every execution: a copy still held
    // here would make it copy every field first.
    m_Record = QSqlRecord();
    return takeResult(m_Query.exec());
}

bool CDBSqlResult::reset(const QString &statement)
{
    releaseRows();
    m_Record = QSqlRecord();
    m_DescribedStatement = nullptr;
    m_Direct = false;
    return takeResult(m_Query.exec(statement));
}

void CDBSqlResult::bindValue(int position, const QVariant &value, QSql::ParamType type)
{
    if (m_BoundByName) {
        m_Query.bindValue(position, value, type);
        return;
    }
    if (position < 0)
        return;
    // Skipped positions become invalid values, bound as NULL, and they count towards the number
    // exec() compares.
    if (size_t(position) >= m_Bound.size())
        m_Bound.resize(size_t(position) + 1);
    m_Bound[size_t(position)] = value;
}

void CDBSqlResult::bindValue(const QString &placeholder, const QVariant &value, QSql::ParamType type)
{
    // The first value bound by name moves the statement to the driver's binding until the next
    // prepare(); values already held by position are handed over so that they are not lost.
    if (!m_BoundByName) {
        for (size_t position = 0; position < m_Bound.size(); ++position)
            m_Query.bindValue(int(position), m_Bound[position]);
        m_Bound.clear();
        m_BoundByName = true;
    }
    m_Query.bindValue(placeholder, value, type);
}

QVariant CDBSqlResult::boundValue(int position) const
{
    if (m_BoundByName)
        return m_Query.boundValue(position);
    return position >= 0 && size_t(position) < m_Bound.size() ? m_Bound[size_t(position)] : QVariant();
}

QMap<QString, QVariant> CDBSqlResult::boundValues() const
{
    // Named as QtSql names them: the driver's query is told the values only
    // when they are asked for.
    if (!m_BoundByName) {
        for (size_t position = 0; position < m_Bound.size(); ++position)
            m_Query.bindValue(int(position), m_Bound[position]);
    }
    return m_Query.boundValues();
}

// Runs the statement and reads it to the end in one call, so that no read stays open on the
// database while the caller goes through the rows. False means that the reset, a binding or the
// first step failed; an error in a later row still returns true.
bool CDBSqlResult::execDirect(sqlite3_stmt *statement)
{
    m_Direct = true;
    m_Values.clear();
    m_ColumnCount = 0;
    setAt(QSql::BeforeFirstRow);
    // QSqlQuery::exec() has cleared the last error already.
    auto fail = [this]() {
        setSelect(false);
        setActive(false);
        return false;
    };

    // SQLite refuses to bind values to a statement in mid-run. A reset also returns the error of
    // the last failed step; stepFailed() has reset such a run already, so its error does not come
    // back here.
    const int resetCode = sqlite3_reset(statement);
    if (resetCode != SQLITE_OK) {
        setLastError(driverError(statement, "Unable to reset statement", QSqlError::StatementError, resetCode));
        return fail();
    }
    if (!bindAll(statement))
        return fail();

    int code = sqlite3_step(statement);
    if (code != SQLITE_ROW && code != SQLITE_DONE) {
        stepFailed(statement, code);
        return fail();
    }
    // Counted after the first step, since that step may have prepared the statement again after a
    // schema change, with other columns.
    m_ColumnCount = sqlite3_column_count(statement);
    setSelect(m_ColumnCount > 0);
    if (m_ColumnCount > 0) {
        if (code == SQLITE_ROW) {
            // Noted before a value is read, because a conversion leaves the type undefined.
            m_FirstRowTypes.resize(size_t(m_ColumnCount));
            for (int column = 0; column < m_ColumnCount; ++column)
                m_FirstRowTypes[size_t(column)] = sqlite3_column_type(statement, column);
        }
        describeColumns(statement, code != SQLITE_ROW);
        if (m_HasIndex && !sameColumnsAsIndex())
            m_HasIndex = false;
        // The first row's types are already known and passed along; for later rows the null
        // pointer makes readDirectRow() ask SQLite per column.
        const int *types = code == SQLITE_ROW ? m_FirstRowTypes.data() : nullptr;
        while (code == SQLITE_ROW) {
            readDirectRow(statement, types);
            types = nullptr;
            code = sqlite3_step(statement);
        }
    }
    // A row that could not be read ends the walk: the error is the result's,
    // the rows before it stay readable as the scrollable result keeps them.
    if (code == SQLITE_DONE || code == SQLITE_ROW)
        sqlite3_reset(statement);
    else
        stepFailed(statement, code);
    // Before its first row, or behind the rows when there are none.
    setAt(m_Values.empty() ? QSql::AfterLastRow : QSql::BeforeFirstRow);
    // Three rows read before a failed step leave an active result of three rows, with the failure
    // in lastError().
    setActive(true);
    return true;
}

bool CDBSqlResult::bindAll(sqlite3_stmt *statement)
{
    for (size_t position = 0; position < m_Bound.size(); ++position) {
        const int code = bindOne(statement, int(position) + 1, m_Bound[position]);
        if (code != SQLITE_OK) {
            setLastError(driverError(statement, "Unable to bind parameters", QSqlError::StatementError, code));
            return false;
        }
    }
    return true;
}

bool CDBSqlResult::stepFailed(sqlite3_stmt *statement, int code)
{
    // A generic error or a constraint tells its kind only at the reset.
    if (code == SQLITE_ERROR || code == SQLITE_CONSTRAINT) {
        code = sqlite3_reset(statement);
        setLastError(driverError(statement, "Unable to fetch row", QSqlError::ConnectionError, code));
    } else {
        setLastError(driverError(statement, "Unable to fetch row", QSqlError::ConnectionError, code));
        sqlite3_reset(statement);
    }
    return false;
}

// Appends one value per column, so m_Values grows by m_ColumnCount a row; data() depends on that.
void CDBSqlResult::readDirectRow(sqlite3_stmt *statement, const int *storageTypes)
{
    for (int column = 0; column < m_ColumnCount; ++column) {
        switch (storageTypes ? storageTypes[column] : sqlite3_column_type(statement, column)) {
        case SQLITE_BLOB:
            m_Values.emplace_back(QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, column)),
                                             sqlite3_column_bytes(statement, column)));
            break;
        case SQLITE_INTEGER:
            m_Values.emplace_back(qlonglong(sqlite3_column_int64(statement, column)));
            break;
        case SQLITE_FLOAT:
            // The policy concerns REAL values alone: 2.7 is read as 2 under LowPrecisionInt32 and
            // stays 2.7 in the default branch.
            switch (numericalPrecisionPolicy()) {
            case QSql::LowPrecisionInt32:
                m_Values.emplace_back(sqlite3_column_int(statement, column));
                break;
            case QSql::LowPrecisionInt64:
                m_Values.emplace_back(qlonglong(sqlite3_column_int64(statement, column)));
                break;
            default:
                m_Values.emplace_back(sqlite3_column_double(statement, column));
                break;
            }
            break;
        case SQLITE_NULL:
            // A null value of type String, not an invalid one; isNull() reports it as null.
            m_Values.emplace_back(QVariant::String);
            break;
        default:
            m_Values.emplace_back(QString(reinterpret_cast<const QChar *>(sqlite3_column_text16(statement, column)),
                                          sqlite3_column_bytes16(statement, column) / int(sizeof(QChar))));
            break;
        }
    }
}

void CDBSqlResult::describeColumns(sqlite3_stmt *statement, bool emptyResult)
{
    if (emptyResult)
        m_FirstRowTypes.assign(size_t(m_ColumnCount), -1);
    const int reprepares = sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_REPREPARE, 0);
    // The types of the first row are part of the comparison because an expression has no declared
    // type: max(a) may be an Int field in one run and a Double field in the next.
    if (statement == m_DescribedStatement && reprepares == m_DescribedReprepares
        && m_FirstRowTypes == m_DescribedTypes)
        return;
    QSqlRecord record;
    for (int column = 0; column < m_ColumnCount; ++column) {
        const QString name = columnText16(sqlite3_column_name16(statement, column)).remove(QLatin1Char('"'));
        const QString table = columnText16(sqlite3_column_table_name16(statement, column)).remove(QLatin1Char('"'));
        const QString declaration = columnText16(sqlite3_column_decltype16(statement, column));
        const int storageType = m_FirstRowTypes[size_t(column)];
        QSqlField field(name, declaration.isEmpty() ? typeOfStorage(storageType) : typeOfDeclaration(declaration),
                        table);
        field.setSqlType(storageType);
        record.append(field);
    }
    m_Record = record;
    m_DescribedStatement = statement;
    m_DescribedReprepares = reprepares;
    m_DescribedTypes = m_FirstRowTypes;
}

int CDBSqlResult::numRowsAffected()
{
    sqlite3_stmt *statement = m_Direct ? statementHandle() : nullptr;
    // m_Query has not executed on the direct route, so SQLite is asked. The count belongs to the
    // connection's latest INSERT, UPDATE or DELETE, so read it before another such statement runs.
    return statement ? sqlite3_changes(sqlite3_db_handle(statement)) : m_Query.numRowsAffected();
}

QVariant CDBSqlResult::lastInsertId() const
{
    sqlite3_stmt *statement = m_Direct ? statementHandle() : nullptr;
    if (!statement)
        return m_Query.lastInsertId();
    if (isActive()) {
        const qint64 id = sqlite3_last_insert_rowid(sqlite3_db_handle(statement));
        // 0 means that this connection has inserted no row with a rowid, and gives an invalid
        // value.
        if (id)
            return id;
    }
    return QVariant();
}

// Copies the outcome of a run by m_Query, for exec() and reset() alike, into the same members that
// execDirect() fills, so fetching does not depend on the route.
bool CDBSqlResult::takeResult(bool executed)
{
    m_Values.clear();
    m_ColumnCount = 0;
    setAt(QSql::BeforeFirstRow);
    if (!executed) {
        setLastError(m_Query.lastError());
        setSelect(m_Query.isSelect());
        setActive(false);
        return false;
    }
    setSelect(m_Query.isSelect());
    // Before its first row, or behind the rows when there are none.
    const int start = m_Query.at();
    if (isSelect()) {
        m_Record = m_Query.record();
        m_ColumnCount = m_Record.count();
        if (m_HasIndex && !sameColumnsAsIndex())
            m_HasIndex = false;
        readRows();
    } else {
        m_Record = QSqlRecord();
    }
    // m_Query has been walked to its end by now, so the position noted before readRows() is used.
    setAt(start);
    setActive(true);
    return true;
}

void CDBSqlResult::readRows()
{
    while (m_Query.next()) {
        for (int column = 0; column < m_ColumnCount; ++column)
            m_Values.push_back(m_Query.value(column));
    }
    // A row that could not be read ends the walk: the error is the result's,
    // the rows before it stay readable as the scrollable result keeps them.
    const QSqlError error = m_Query.lastError();
    if (error.isValid())
        setLastError(error);
}

sqlite3_stmt *CDBSqlResult::statementHandle() const
{
    // The handle's type is known by its name; its id is kept once found.
    static std::atomic<int> statementType{ QMetaType::UnknownType };
    // A null return sends exec() to the driver's route; that covers a query without a handle and a
    // driver whose handle has another type.
    const QVariant handle = m_Query.result() ? m_Query.result()->handle() : QVariant();
    if (!handle.isValid())
        return nullptr;
    if (handle.userType() != statementType.load(std::memory_order_relaxed)) {
        if (qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
            return nullptr;
        statementType.store(handle.userType(), std::memory_order_relaxed);
    }
    // The variant holds the pointer, so constData() points to a pointer.
    return *static_cast<sqlite3_stmt *const *>(handle.constData());
}

bool CDBSqlResult::sameColumnsAsIndex() const
{
    // The columns change only when SQLite prepares the statement again, which
    // it counts (a schema change since the last run).
    sqlite3_stmt *statement = statementHandle();
    // A changed table behind SELECT * raises the count at the next run, and so drops the index
    // even if the number of columns is unchanged.
    return statement && statement == m_IndexedStatement
        && sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_REPREPARE, 0) == m_IndexedReprepares
        && sqlite3_column_count(statement) == m_ColumnCount;
}

void CDBSqlResult::keepColumnIndex(const QHash<QString, int> &index)
{
    m_IndexedStatement = statementHandle();
    m_HasIndex = m_IndexedStatement && sqlite3_column_count(m_IndexedStatement) == m_ColumnCount;
    if (!m_HasIndex)
        return;
    m_IndexedReprepares = sqlite3_stmt_status(m_IndexedStatement, SQLITE_STMTSTATUS_REPREPARE, 0);
    m_ColumnIndex = index;
}

void CDBSqlResult::releaseRows()
{
    // clear() keeps the capacity, so swapping with an empty vector is what frees it: a capacity of
    // 4096 is kept, one of 4097 is given back.
    if (m_Values.capacity() > KeptCapacity)
        std::vector<QVariant>().swap(m_Values);
    else
        m_Values.clear();
}

QVariant CDBSqlResult::data(int column)
{
    const int row = at();
    if (column < 0 || column >= m_ColumnCount || row < 0 || row >= rowCount())
        return QVariant();
    // With 4 columns, column 1 of row 2 is value 2 * 4 + 1 = 9.
    return m_Values[size_t(row) * size_t(m_ColumnCount) + size_t(column)];
}

bool CDBSqlResult::isNull(int column)
{
    const int row = at();
    if (column < 0 || column >= m_ColumnCount || row < 0 || row >= rowCount())
        return true;
    return m_Values[size_t(row) * size_t(m_ColumnCount) + size_t(column)].isNull();
}

bool CDBSqlResult::fetch(int row)
{
    // Positions outside the rows leave at() where it was.
    if (!isActive() || row < 0)
        return false;
    if (at() == row)
        return true;
    if (row >= rowCount())
        return false;
    setAt(row);
    return true;
}

bool CDBSqlResult::fetchNext()
{
    // BeforeFirstRow is -1 and leads to row 0; AfterLastRow is -2 and leads to -1, which the check
    // turns away.
    const int next = at() + 1;
    if (next >= 0 && next < rowCount()) {
        setAt(next);
        return true;
    }
    return false;
}

bool CDBSqlResult::fetchPrevious()
{
    return fetch(at() - 1);
}

bool CDBSqlResult::fetchFirst()
{
    if (rowCount() == 0)
        return false;
    setAt(0);
    return true;
}

bool CDBSqlResult::fetchLast()
{
    const int rows = rowCount();
    return rows > 0 && fetch(rows - 1);
}

QSqlRecord CDBSqlResult::record() const
{
    if (!isActive() || !isSelect())
        return QSqlRecord();
    return m_Record;
}

void CDBSqlResult::detachFromResultSet()
{
    // m_Query does not know that its statement was stepped directly, so the reset is made here
    // before finish().
    if (sqlite3_stmt *statement = m_Direct ? statementHandle() : nullptr)
        sqlite3_reset(statement);
    m_Query.finish();
    releaseRows();
}

void CDBSqlResult::setNumericalPrecisionPolicy(QSql::NumericalPrecisionPolicy policy)
{
    // readDirectRow() follows the policy set here, the driver the one of m_Query; both must match
    // for the two routes to give the same types.
    QSqlResult::setNumericalPrecisionPolicy(policy);
    m_Query.setNumericalPrecisionPolicy(policy);
}
