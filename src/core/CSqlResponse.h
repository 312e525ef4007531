#pragma once

#include <QString>
#include <QVariant>

#include "core/CHttpResponse.h"

class CDBQuery;

// The console's SQL page: a form for one statement with a row limit and a
// user name, the table list, and the statement's result as a table whose
// headers sort, whose rows carry delete links when they are the rows of one
// table with an ID column, and whose cells link to related rows. A second
// form attaches a database file as "support"; pages whose path ends in
// "support" address its tables. The statement runs as typed on the calling
// thread's database connection; the page is written completely by the
// constructor.
class CSqlResponse : public CHttpResponse
{
    Q_OBJECT

public:
    static const quint64 DefaultLimit = 1000;

    CSqlResponse(QHttpRequest *request, QHttpResponse *response, const QString &token = QString());

    void runQuery(QString statement, quint64 limit, const QString &userName);

    static QString addLimit(quint64 limit, const QString &statement);
    static QString tableName(const QString &statement);
    // b'...' literals written as x'<hex>' blob literals.
    static QString replaceByteLiterals(const QString &statement);

    // A link to the SQL page that runs statement; label is HTML.
    static QString queryLink(const QString &statement, const QString &label, quint64 limit,
        const QString &userName, const QString &token = QString());
    // The HTML of one result cell, by its column name.
    static QString formatCell(const QVariant &value, const QString &columnName, const QString &tablePrefix,
        quint64 limit, const QString &userName, const QString &token = QString());

private:
    void writeResultTable(CDBQuery &query, const QString &statement, quint64 limit, const QString &userName);
    // The table, with its database when not the main one, that the rows of
    // query come from when its column idColumn is that table's ID; empty
    // when no delete link can name the row's own table (joins, compound
    // statements, computed or renamed IDs).
    static QString deletableTable(const CDBQuery &query, int idColumn);
    QString deleteLink(const QString &table, const QVariant &id, quint64 limit, const QString &userName);

    QString m_TablePrefix;
};
