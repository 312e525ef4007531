#pragma once

#include <QHash>
#include <QMap>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QString>
#include <QVariant>
#include <vector>

struct sqlite3_stmt;

// The result behind a prepared CDBQuery on an SQLite connection. The driver's
// own scrollable result reserves values for 128 rows of every column at each
// execution and frees them at the next, and rebuilds its description of the
// columns and its bound values' bookkeeping every time. This one lets the
// driver prepare the statement (and report what fails there), then binds and
// steps the driver's sqlite3_stmt itself, keeps exactly the rows the statement
// gave, and moves over them as the driver's result would: the same values and
// value types, row positions, errors and record. The record is built again
// only when what the driver builds it from changed: the statement was
// prepared again, or the first row's storage types differ.
//
// A SELECT is read to its end inside exec(), as the scrollable result is read
// when its rows are counted; a read error met on the way is its last error,
// with the rows before it kept. finish() releases the rows.
//
// It also keeps the column index of its statement (names to positions): the
// columns of a prepared statement stay the same from one execution to the
// next unless a schema change made SQLite prepare it again.
class CDBSqlResult : public QSqlResult
{
public:
    explicit CDBSqlResult(const QSqlDatabase &database);
    ~CDBSqlResult() override;

    QVariant handle() const override { return m_Query.result() ? m_Query.result()->handle() : QVariant(); }

    // The values bound for the next execution, as QSqlQuery reports them.
    QVariant boundValue(int position) const;
    QMap<QString, QVariant> boundValues() const;

    // The index kept for the columns of the current result; null when the
    // columns changed since it was kept, or none was kept.
    const QHash<QString, int> *columnIndex() const { return m_HasIndex ? &m_ColumnIndex : nullptr; }
    void keepColumnIndex(const QHash<QString, int> &index);

protected:
    bool savePrepare(const QString &statement) override;
    bool prepare(const QString &statement) override;
    bool exec() override;
    bool reset(const QString &statement) override;
    void bindValue(int position, const QVariant &value, QSql::ParamType type) override;
    void bindValue(const QString &placeholder, const QVariant &value, QSql::ParamType type) override;

    QVariant data(int column) override;
    bool isNull(int column) override;
    bool fetch(int row) override;
    bool fetchNext() override;
    bool fetchPrevious() override;
    bool fetchFirst() override;
    bool fetchLast() override;
    int size() override { return -1; }
    int numRowsAffected() override;
    QSqlRecord record() const override;
    QVariant lastInsertId() const override;
    void detachFromResultSet() override;
    void setNumericalPrecisionPolicy(QSql::NumericalPrecisionPolicy policy) override;

private:
    bool takeResult(bool executed);
    void readRows();
    bool execDirect(sqlite3_stmt *statement);
    bool bindAll(sqlite3_stmt *statement);
    bool stepFailed(sqlite3_stmt *statement, int code);
    // Reads the current row; the storage types are those of the first row
    // when it is the first, else null.
    void readDirectRow(sqlite3_stmt *statement, const int *storageTypes);
    void describeColumns(sqlite3_stmt *statement, bool emptyResult);
    sqlite3_stmt *statementHandle() const;
    bool sameColumnsAsIndex() const;
    void releaseRows();
    int rowCount() const { return m_ColumnCount > 0 ? int(m_Values.size() / size_t(m_ColumnCount)) : 0; }

    mutable QSqlQuery m_Query;
    QSqlRecord m_Record;
    // Bound by position for the direct path; a named placeholder hands the
    // statement back to the driver.
    std::vector<QVariant> m_Bound;
    bool m_BoundByName = false;
    bool m_Direct = false;
    // What the record was built from: its statement, how often SQLite had
    // prepared that again, and each column's storage type in the first row
    // (-1 for all when there was none).
    sqlite3_stmt *m_DescribedStatement = nullptr;
    int m_DescribedReprepares = -1;
    std::vector<int> m_DescribedTypes;
    std::vector<int> m_FirstRowTypes;
    int m_ColumnCount = 0;
    std::vector<QVariant> m_Values;
    bool m_HasIndex = false;
    QHash<QString, int> m_ColumnIndex;
    sqlite3_stmt *m_IndexedStatement = nullptr;
    int m_IndexedReprepares = 0;
};
