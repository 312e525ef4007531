#pragma once

#include <QString>
#include <QVariant>

#include "core/CHttpResponse.h"

class CDBQuery;

// The console's SQL page: a form for one statement with a row limit and a
// user name, the table list, and the statement's result as a table whose
// headers sort, whose rows with an ID carry delete links and whose cells
// link to related rows. A second form attaches a database file as
// "support"; pages whose path ends in "support" address its tables. The
// statement runs as typed on the calling thread's database connection; the
// page is written completely by the constructor.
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

    QString m_TablePrefix;
};
