#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class CDBConnection;
class CDBSqlResult;
class CDBStatementLease;

// The statement type of the local database: a QSqlQuery on the calling
// thread's connection with its statement text, a cached result count, a
// column index by name, execution through the connection and row-count
// expectations. Copies share the prepared statement and its result set.
class CDBQuery : public QSqlQuery
{
public:
    enum Expectation { None = 0, Single = 1, NoneOrSingle = 2, NoneOrMore = 3, SingleOrMore = 4 };

    CDBQuery();
    CDBQuery(CDBConnection *connection, const QString &statement);
    CDBQuery(const CDBQuery &other) = default;
    CDBQuery &operator=(const CDBQuery &other) = default;
    ~CDBQuery() = default;

    static CDBQuery create(const QString &statement);
    static CDBQuery createForUpdate(const QString &statement);
    static CDBQuery createWithoutLock(const QString &statement);
    static CDBQuery createUnprepared(const QString &statement, bool *created = nullptr);

    // Binding does nothing on an unprepared query. A null text or byte array
    // binds SQL NULL.
    void bindValue(int position, const QString &value, QSql::ParamType type = QSql::In);
    void bindValue(int position, const QByteArray &value, QSql::ParamType type = QSql::In);
    void bindValue(int position, const QVariant &value, QSql::ParamType type = QSql::In);
    void bindValue(int position, const char *value, QSql::ParamType type = QSql::In) = delete;
    QVariant boundValue(int position) const;
    QMap<QString, QVariant> boundValues() const;

    bool execute(qint32 *resultCount = nullptr, bool *duplicate = nullptr);
    // The error of the last execution, also when it was met while the rows
    // were read (the query is inactive then).
    QSqlError lastError() const;
    bool isSelect() const;
    int resultCount();
    int rowCount();
    int rowsAffected();
    bool checkRows(int expectation);
    bool countRows();
    bool lastInsertId(QVariant &id) const;
    bool lastInsertId(quint32 &id) const;

    QString fieldName(int position) const;
    QStringList fieldNames(const QString &prefix = QString());
    QVariant value(const QString &name) const;
    QVariant value(int position) const { return QSqlQuery::value(position); }
    int getInt(const QString &name) const;
    uint getUInt(const QString &name) const;
    qint64 getLongLong(const QString &name) const;
    quint64 getULongLong(const QString &name) const;
    double getDouble(const QString &name) const;
    QByteArray getByteArray(const QString &name) const;
    QString getString(const QString &name) const;

    QVariant firstValue(int position);
    QVariant firstValue(const QString &name);
    int firstInt();
    uint firstUInt();
    uint firstUInt(const QString &name);
    qint64 firstLongLong();
    quint64 firstULongLong();
    double firstDouble();

    // The statement and, for a prepared query, its bound values; byte arrays
    // appear as their length, texts of statements on secret columns as their
    // length only, and other long values as their beginning and length.
    QString toString() const;
    QString boundValuesToString() const;
    static QString expectationToString(int expectation);

    QString getStatement() const { return m_Statement; }
    bool isPrepared() const { return m_Prepared; }
    CDBConnection *getConnection() const { return m_QueryConnection; }

private:
    friend class CDBConnection;
    friend class CDBPreparedStatementCache;

    // A query to prepare on the connection: on SQLite it keeps its rows in a
    // CDBSqlResult.
    static CDBQuery forPreparing(CDBConnection *connection, const QString &statement);
    CDBQuery(CDBConnection *connection, const QString &statement, QSqlResult *result);
    CDBSqlResult *ownResult() const;
    bool buildColumnIndex(const QString &dottedPrefix, QStringList *names);

    bool seekAfterLast();
    bool seekBeforeFirst();
    static bool passes(int expectation, int count);

    QString m_Statement;
    // Whether the text begins with SELECT, read once: it is asked several
    // times at every execution.
    bool m_SelectText = false;
    bool m_Prepared = false;
    qint32 m_RowCount = -1;
    CDBConnection *m_QueryConnection = nullptr;
    QHash<QString, int> m_ColumnIndex;
    QSqlError m_ReadError;
    // Shared by the copies of a cached prepared query handed out together:
    // while one lives the cache hands out a fresh statement instead, and when
    // the last is gone the cache releases the result.
    std::shared_ptr<CDBStatementLease> m_Lease;
};
