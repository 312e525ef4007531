#include "db/CDBSqlResult.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <sqlite3.h>

namespace {

// Rows of a result larger than this many values give their memory back when
// the result is released; smaller ones keep it for the next execution.
constexpr size_t KeptCapacity = 4096;

} // namespace

CDBSqlResult::CDBSqlResult(const QSqlDatabase &database)
    : QSqlResult(database.driver())
    , m_Query(database)
{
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
    const bool prepared = m_Query.prepare(statement);
    if (!prepared)
        setLastError(m_Query.lastError());
    return prepared;
}

bool CDBSqlResult::exec()
{
    // The driver rebuilds its record at every execution: a copy still held
    // here would make it copy every field first.
    m_Record = QSqlRecord();
    return takeResult(m_Query.exec());
}

bool CDBSqlResult::reset(const QString &statement)
{
    releaseRows();
    m_Record = QSqlRecord();
    return takeResult(m_Query.exec(statement));
}

void CDBSqlResult::bindValue(int position, const QVariant &value, QSql::ParamType type)
{
    m_Query.bindValue(position, value, type);
}

void CDBSqlResult::bindValue(const QString &placeholder, const QVariant &value, QSql::ParamType type)
{
    m_Query.bindValue(placeholder, value, type);
}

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
    const QVariant handle = m_Query.result() ? m_Query.result()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return nullptr;
    return *static_cast<sqlite3_stmt *const *>(handle.constData());
}

bool CDBSqlResult::sameColumnsAsIndex() const
{
    // The columns change only when SQLite prepares the statement again, which
    // it counts (a schema change since the last run).
    sqlite3_stmt *statement = statementHandle();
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
    m_Query.finish();
    releaseRows();
}

void CDBSqlResult::setNumericalPrecisionPolicy(QSql::NumericalPrecisionPolicy policy)
{
    QSqlResult::setNumericalPrecisionPolicy(policy);
    m_Query.setNumericalPrecisionPolicy(policy);
}
