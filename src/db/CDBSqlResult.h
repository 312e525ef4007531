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
// execution and frees them at the next; this one runs the statement through a
// forward-only query of the driver (one row of values), keeps exactly the rows
// the statement gave, and moves over them as the driver's result would: the
// same values, row positions, errors and record.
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
    QVariant boundValue(int position) const { return m_Query.boundValue(position); }
    QMap<QString, QVariant> boundValues() const { return m_Query.boundValues(); }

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
    int numRowsAffected() override { return m_Query.numRowsAffected(); }
    QSqlRecord record() const override;
    QVariant lastInsertId() const override { return m_Query.lastInsertId(); }
    void detachFromResultSet() override;
    void setNumericalPrecisionPolicy(QSql::NumericalPrecisionPolicy policy) override;

private:
    bool takeResult(bool executed);
    void readRows();
    sqlite3_stmt *statementHandle() const;
    bool sameColumnsAsIndex() const;
    void releaseRows();
    int rowCount() const { return m_ColumnCount > 0 ? int(m_Values.size() / size_t(m_ColumnCount)) : 0; }

    QSqlQuery m_Query;
    QSqlRecord m_Record;
    int m_ColumnCount = 0;
    std::vector<QVariant> m_Values;
    bool m_HasIndex = false;
    QHash<QString, int> m_ColumnIndex;
    sqlite3_stmt *m_IndexedStatement = nullptr;
    int m_IndexedReprepares = 0;
};
