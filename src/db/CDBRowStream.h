#pragma once

#include <QByteArray>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <QVector>
#include <memory>

#include "db/CDBQuery.h"

class CDBConnection;
struct sqlite3;
struct sqlite3_stmt;

// A SELECT whose rows are read one at a time as the database gives them,
// for long listings read once in order (the scanner's). A CDBQuery keeps its
// whole result as values before the first row can be read; this keeps only
// the current row and reads its columns by position on demand.
//
// It runs on the calling thread's connection under the same database lock as
// CDBConnection::exec (outside a transaction: the read side), taken by
// execute() and held until the rows end, an error, finish() or destruction.
// While a stream is open its thread runs no other statement. Values convert
// as a CDBQuery's do: NULL is a null text, 0 or an empty byte array. A
// connection other than SQLite reads through a CDBQuery instead.
//
// The prepared statement is the connection's: taken from it at execute() when
// it keeps one of the same text (SQLite prepares it again by itself after a
// schema change), handed back reset when the rows end. Two streams of the same
// text open at once each have their own.
class CDBRowStream
{
public:
    explicit CDBRowStream(const QString &statement = QString());
    ~CDBRowStream();
    CDBRowStream(const CDBRowStream &) = delete;
    CDBRowStream &operator=(const CDBRowStream &) = delete;

    void setStatement(const QString &statement);
    // A null text or byte array binds SQL NULL.
    void bindValue(int position, const QVariant &value);
    bool execute();
    // The next row; false at the end and on a read error (lastError()).
    bool next();
    void finish();
    QSqlError lastError() const { return m_Error; }

    QString getString(int column) const;
    // The text of the column; a copy of same (no new text) when it holds
    // the same, as rows in order do for their folder.
    QString getString(int column, const QString &same) const;
    QByteArray getByteArray(int column) const;
    qint64 getLongLong(int column) const;
    uint getUInt(int column) const;
    double getDouble(int column) const;

private:
    bool fail(const QSqlError &error);
    bool bindAll();
    bool bind();
    bool prepare(sqlite3 *database);
    QSqlError sqliteError() const;
    void unlock();

    QString m_Statement;
    QVector<QVariant> m_Binds;
    CDBConnection *m_Connection = nullptr;
    sqlite3_stmt *m_Handle = nullptr;
    // The result of a kept statement's first step, taken at execute().
    static constexpr int NoStep = -1;
    int m_FirstStep = NoStep;
    bool m_Locked = false;
    QSqlError m_Error;
    // Other drivers.
    std::unique_ptr<CDBQuery> m_Query;
};
