/*
 * Answers one HTTP request with a page that takes an SQL statement, runs it and shows its result.
 * The constructor reads the request's items, writes the forms, then passes either an ATTACH
 * statement or the table list and the typed query to runQuery(). That method rewrites byte
 * literals, adds the row limit and hands the result of a SELECT to writeResultTable(). Sort
 * headers, delete links and linked cells lead back to the page with the next statement, the limit,
 * the user name and the token. m_TablePrefix is shared by these steps and must be final before the
 * first runQuery().
 */
#include "core/CSqlResponse.h"

#include <QMap>
#include <QRegularExpression>
#include <QSqlRecord>
#include <sqlite3.h>

#include "db/CDBConnection.h"
#include "db/CDBGlobal.h"
#include "db/CDBQuery.h"
#include "lib/qhttpserver/QHttpRequest.h"
#include "lib/qhttpserver/QHttpResponse.h"
#include "transfer/CTransferPath.h"

namespace {

bool isPlainIdentifier(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return plain.match(name).hasMatch();
}

// Only names with other characters, such as a blank or a leading digit, are quoted: tbl_file stays
// as it is, while 2files goes through quoteIdentifier().
QString identifier(const QString &name)
{
    return isPlainIdentifier(name) ? name : CDBGlobal::quoteIdentifier(name);
}

// A compound SELECT reports the columns of its first part only, whatever
// table its other parts read.
bool isCompound(const QString &statement)
{
    // The words are found in string literals as well; such a statement merely loses its delete
    // links.
    static const QRegularExpression compound(
        QStringLiteral("\\b(UNION|INTERSECT|EXCEPT)\\b"), QRegularExpression::CaseInsensitiveOption);
    return compound.match(statement).hasMatch();
}

// SQLite gives a null name for a computed column, which becomes a null string here. The text is
// copied, because SQLite's own string dies with the statement it came from.
QString originText(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Whether the column "ID" alone is the table's primary key, so that its
// value names one row.
bool isWholePrimaryKey(sqlite3 *database, const QString &databaseName, const QString &tableName)
{
    // Both arrays must stay alive to the end of the function, as the calls below take raw pointers
    // into them.
    const QByteArray schema = databaseName.toUtf8();
    const QByteArray table = tableName.toUtf8();
    int primaryKey = 0;
    // The lookup fails for a view or for a table without an ID column, so both count as having no
    // usable key.
    if (sqlite3_table_column_metadata(database, schema.constData(), table.constData(), "ID", nullptr, nullptr,
                                      nullptr, &primaryKey, nullptr)
            != SQLITE_OK
        || !primaryKey)
        return false;
    // A key of several columns names a row only with all of them.
    sqlite3_stmt *count = nullptr;
    // SQLite reports pk as 0 for a column outside the key and as its position from 1 within it. A
    // key of (ID, SpaceID) therefore counts 2, and ID alone is refused.
    static const char keyColumns[] = "SELECT COUNT(*) FROM pragma_table_info(?1, ?2) WHERE pk > 0";
    bool alone = false;
    if (sqlite3_prepare_v2(database, keyColumns, -1, &count, nullptr) == SQLITE_OK
        && sqlite3_bind_text(count, 1, table.constData(), table.size(), SQLITE_TRANSIENT) == SQLITE_OK
        && sqlite3_bind_text(count, 2, schema.constData(), schema.size(), SQLITE_TRANSIENT) == SQLITE_OK
        && sqlite3_step(count) == SQLITE_ROW)
        alone = sqlite3_column_int(count, 0) == 1;
    // Finalizing a null statement does nothing, so a failed prepare needs no path of its own.
    sqlite3_finalize(count);
    return alone;
}

} // namespace

CSqlResponse::CSqlResponse(QHttpRequest *request, QHttpResponse *response, const QString &token)
    : CHttpResponse(request, response, token)
{
    // Header and status go out before any statement runs, so a statement that fails can be
    // reported only in the page's body.
    m_Response->setHeader(QStringLiteral("Content-Type"), QStringLiteral("text/html; charset=utf-8"));
    m_Response->writeHead(200);

    const QUrl url = m_Request->url();
    const QString query = queryItem(url, QStringLiteral("query"), true);
    const QString userName = queryItem(url, QStringLiteral("username"), true);
    const QString dbName = queryItem(url, QStringLiteral("dbname"), true);
    bool isNumber = false;
    // A missing or unreadable limit becomes DefaultLimit, but a typed 0 is kept: addLimit() takes
    // it as no limit at all.
    quint64 limit = queryItem(url, QStringLiteral("limit"), true).toULongLong(&isNumber);
    if (!isNumber)
        limit = DefaultLimit;

    // The last part of the path serves first as the name in the heading and, once the dot is added
    // below, as the database part of table names: "support" becomes "support.".
    m_TablePrefix = CTransferPath(url.path()).last();
    const QString tokenQuery = m_Token.isEmpty() ? QString() : QStringLiteral("?") + tokenItem(m_Token);
    const QString prefix = escapeHtml(m_TablePrefix);
    // The first form has an empty action and so stays on the current path, which keeps the prefix.
    // Both forms carry tokenField(), since submitting a form by GET replaces the query string of
    // the address.
    m_Response->write(pageHead()
        + QStringLiteral("<h1><a href='/%1'>SQL API</a> / <a href='/").arg(tokenQuery) + prefix + tokenQuery
        + QStringLiteral("'>") + prefix
        + QStringLiteral("</a></h1><form action=''>%1<p>SQL:<br><textarea name=query cols=150 rows=10>")
              .arg(tokenField())
        + escapeHtml(query) + QStringLiteral("</textarea><br>Limit: <input type=text name=limit value=")
        + QString::number(limit)
        + QStringLiteral(" /><br /></p>UserName: <input type=text name=username value='")
        + escapeHtml(userName)
        + QStringLiteral("' /><br /></p><input type=submit value=Query></form><form action='/support'>%1"
                         "ATTACH DATABASE <input type=text name='dbname' /> AS support;<br /></p>"
                         "<input type=submit value=Attach></form>")
              .arg(tokenField()));

    if (!m_TablePrefix.isEmpty())
        m_TablePrefix += QLatin1Char('.');
    if (!dbName.isEmpty()) {
        // Doubled quotes keep the file name inside its SQL literal: it's.db is written as
        // 'it''s.db'. SQLite attaches a database to one connection, so the name "support" is known
        // on that connection only.
        QString quoted = dbName;
        quoted.replace(QLatin1Char('\''), QLatin1String("''"));
        runQuery(QStringLiteral("ATTACH DATABASE '%1' AS support").arg(quoted), limit, userName);
    } else {
        m_Response->write(QStringLiteral("<div style='float:left; width: 13em'>"));
        // The empty statement stands for the table list in runQuery(). An empty typed query must
        // therefore be skipped below, or the list would appear twice.
        runQuery(QString(), limit, userName);
        m_Response->write(QStringLiteral("</div><div style='margin-left: 15em'>"));
        if (!query.isEmpty())
            runQuery(query, limit, userName);
        m_Response->write(QStringLiteral("</div>"));
    }
    m_Response->write(QStringLiteral("</body></html>"));
}

QString CSqlResponse::replaceByteLiterals(const QString &statement)
{
    // Either quote character may open or close the literal, and neither may occur inside it.
    static const QRegularExpression literal(QStringLiteral("b['\"]([^'\"]*)['\"]"));
    QMap<QString, QString> replacements;
    QRegularExpressionMatchIterator it = literal.globalMatch(statement);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // The map holds a repeated literal once, which is enough because replace() below changes
        // each occurrence. For example, b'abc' is written as x'616263'.
        replacements.insert(match.captured(0),
            QStringLiteral("x'%1'").arg(QString::fromLatin1(match.captured(1).toLatin1().toHex())));
    }
    QString result = statement;
    for (auto r = replacements.constBegin(); r != replacements.constEnd(); ++r)
        result.replace(r.key(), r.value());
    return result;
}

void CSqlResponse::runQuery(QString statement, quint64 limit, const QString &userName)
{
    // Indexes and triggers are listed in SQLITE_MASTER under their table's tbl_name, so the
    // grouping leaves one row for each table.
    if (statement.isEmpty())
        statement
            = QStringLiteral("SELECT tbl_name FROM %1SQLITE_MASTER GROUP BY tbl_name").arg(m_TablePrefix);
    statement = replaceByteLiterals(statement);

    bool created = false;
    // Only the text that runs gets the LIMIT. The variable statement stays without it, so the sort
    // links built from it do not gather one LIMIT after another.
    CDBQuery query = CDBQuery::createUnprepared(addLimit(limit, statement), &created);
    if (!created) {
        m_Response->write(QStringLiteral("prepared failed"));
        return;
    }
    query.execute();
    // Other statements, such as DELETE or ATTACH, end here and write no table.
    if (!query.isSelect())
        return;
    writeResultTable(query, statement, limit, userName);
}

void CSqlResponse::writeResultTable(
    CDBQuery &query, const QString &statement, quint64 limit, const QString &userName)
{
    const int count = query.record().count();
    // The statement is split so that a header can replace the sort order. "SELECT * FROM tbl_file
    // ORDER BY ID ASC" gives the base "SELECT * FROM tbl_file" and the order "ID ASC"; the 9 below
    // is the length of "ORDER BY " with its blank.
    const int orderBy = statement.indexOf(QLatin1String(" ORDER BY"), 0, Qt::CaseInsensitive);
    const QString base = orderBy < 0 ? statement : statement.left(orderBy);
    const int orderStart = statement.indexOf(QLatin1String("ORDER BY "), 0, Qt::CaseInsensitive);
    const QString order = orderStart < 0 ? QString() : statement.mid(orderStart + 9);
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(query.fieldName(i));
    const int idColumn = names.indexOf(QStringLiteral("ID"));
    // An empty table name means no delete column. The header and each row test the same value,
    // which keeps their columns aligned.
    const QString table = idColumn < 0 ? QString() : deletableTable(query, idColumn);

    QString head = QStringLiteral("<table><tr>");
    if (!table.isEmpty())
        head += QStringLiteral("<th>DEL</th>");
    for (const QString &name : names) {
        QString sort = name + QStringLiteral(" ASC");
        QString arrow = QStringLiteral("&darr;");
        // The column that is already sorted upwards gets the opposite link: with the order "ID
        // ASC", the ID header asks for "ID DESC". In other cases the link asks for ASC.
        if (sort == order) {
            sort = name + QStringLiteral(" DESC");
            arrow = QStringLiteral("&uarr;");
        }
        head += QStringLiteral("<th>%1</th>")
                    .arg(queryLink(base + QStringLiteral(" ORDER BY ") + sort, escapeHtml(name) + arrow,
                        limit, userName, m_Token));
    }
    m_Response->write(head);
    m_Response->write(QByteArray("</tr>"));

    while (query.next()) {
        QString row = QStringLiteral("<tr>");
        if (!table.isEmpty())
            row += QStringLiteral("<td>%1</td>").arg(deleteLink(table, query.value(idColumn), limit, userName));
        for (int i = 0; i < count; ++i) {
            row += QStringLiteral("<td>%1</td>")
                       .arg(formatCell(query.value(i), names.at(i), m_TablePrefix, limit, userName, m_Token));
        }
        row += QStringLiteral("</tr>");
        m_Response->write(row);
    }
    m_Response->write(QStringLiteral("</table>"));

    // A negative count is raised to 0 first, as the unsigned conversion would turn it into a huge
    // number. A count equal to the limit is shown in red, because further rows may have been cut
    // off.
    const quint64 rows = quint64(qMax(0, query.resultCount()));
    m_Response->write(QStringLiteral("<p%3>%1/%2</p>")
                          .arg(rows)
                          .arg(limit)
                          .arg(rows == limit ? QStringLiteral(" style='color:red'") : QString()));
}

QString CSqlResponse::deletableTable(const CDBQuery &query, int idColumn)
{
    const QString executed = query.getStatement();
    CDBConnection *connection = query.getConnection();
    sqlite3 *database = connection ? connection->getSqliteHandle() : nullptr;
    if (!database || isCompound(executed))
        return QString();
    sqlite3_stmt *handle = nullptr;
    const QByteArray text = executed.toUtf8();
    // The text is compiled a second time just to ask where its columns come from. This statement
    // is never stepped, so nothing runs twice.
    if (sqlite3_prepare_v2(database, text.constData(), text.size(), &handle, nullptr) != SQLITE_OK || !handle) {
        sqlite3_finalize(handle);
        return QString();
    }
    QString origin;
    // The origin name is the column's name in its table, not its alias: "SELECT SpaceID AS ID"
    // shows an ID column but is refused here.
    if (idColumn < sqlite3_column_count(handle)
        && originText(sqlite3_column_origin_name(handle, idColumn)) == QLatin1String("ID")) {
        const QString databaseName = originText(sqlite3_column_database_name(handle, idColumn));
        const QString tableName = originText(sqlite3_column_table_name(handle, idColumn));
        origin = tableName;
        // Every column that a table gives must come from the ID's table:
        // otherwise the rows are those of a join.
        for (int i = 0; i < sqlite3_column_count(handle) && !origin.isEmpty(); ++i) {
            // Computed columns have no table and do not count against the statement. The database
            // is compared too, since main and an attached file may hold tables of the same name.
            const char *columnTable = sqlite3_column_table_name(handle, i);
            if (columnTable
                && (originText(columnTable) != tableName
                    || originText(sqlite3_column_database_name(handle, i)) != databaseName))
                origin.clear();
        }
        // Only a key names one row: an ID that is not the table's whole
        // primary key may stand for many.
        if (!origin.isEmpty() && !isWholePrimaryKey(database, databaseName, tableName))
            origin.clear();
        // Names are made fit for SQL only now, after the comparisons and the key lookup, which
        // need them raw. A table of an attached file comes out as support.tbl_file, one of the
        // main database as tbl_file.
        if (!origin.isEmpty()) {
            origin = identifier(tableName);
            if (databaseName != QLatin1String("main"))
                origin.prepend(identifier(databaseName) + QLatin1Char('.'));
        }
    }
    sqlite3_finalize(handle);
    return origin;
}

QString CSqlResponse::deleteLink(const QString &table, const QVariant &id, quint64 limit, const QString &userName)
{
    // "WHERE ID=NULL" deletes nothing.
    if (id.isNull())
        return QStringLiteral("&nbsp;");
    // The key becomes an SQL literal: integers as they are, strings in quotes with inner quotes
    // doubled. Other types, such as doubles and blobs, get no link.
    QString key;
    switch (id.type()) {
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
        key = id.toString();
        break;
    case QVariant::String: {
        key = id.toString();
        key.replace(QLatin1Char('\''), QLatin1String("''"));
        key = QLatin1Char('\'') + key + QLatin1Char('\'');
        break;
    }
    default:
        return QStringLiteral("&nbsp;");
    }
    // Both values go into one arg() call, so a percent sign in the first is not taken for a place
    // marker when the second is filled in.
    return queryLink(QStringLiteral("DELETE FROM %1 WHERE ID=%2").arg(table, key), QStringLiteral("DEL"), limit,
        userName, m_Token);
}

QString CSqlResponse::addLimit(quint64 limit, const QString &statement)
{
    // Trimming lets a statement with leading blanks still be seen as a SELECT: " SELECT * FROM
    // tbl_file" with limit 1000 becomes "SELECT * FROM tbl_file LIMIT 1000". Text that starts with
    // another word gets no limit.
    QString executed = statement.trimmed();
    if (limit != 0 && executed.startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive))
        executed += QStringLiteral(" LIMIT %1").arg(limit);
    return executed;
}

QString CSqlResponse::tableName(const QString &statement)
{
    // Gives the first match, or an empty string if there is none. The match ends at the first
    // character that is not a small letter.
    static const QRegularExpression table(QStringLiteral("tbl_[a-z]+"));
    return table.match(statement).captured(0);
}
