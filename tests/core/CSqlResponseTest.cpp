/*
 * Tests the pages and cells of a small SQL web console against a scratch database. Most page tests
 * send a request through a CConsoleHost, check the returned HTML as text and decode links in it
 * back into the SQL they would run; some then follow a link and count the rows left. The cell and
 * statement tests call static functions of CSqlResponse directly. The tests share one database:
 * tbl_file is emptied after each of them, while other tables stay and an attached "support"
 * database has to be detached by the test that attached it.
 */
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include "../db/CDBTestDatabase.h"
#include "../events/CEventTestSupport.h"
#include "CConsoleHost.h"
#include "CTestEnvironment.h"
#include "RegServerCom/CRegServer.h"
#include "core/CGlobal.h"
#include "core/CSqlResponse.h"
#include "cryptography/CUserDataCrypter.h"
#include "events/CEvent.h"

namespace {

// The statement a link of html runs, and its other query items.
QString linkedStatement(const QString &html, QString *userName = nullptr)
{
    // Callers cut the HTML so that the link they mean comes first in it.
    const QByteArray href = CConsoleHost::linkHref(html.toUtf8(), QString());
    // The href is relative, since the tests append it to "/" or "/support" to follow it. The
    // made-up host only gives QUrl a complete address to parse and is not contacted.
    const QUrl url(QStringLiteral("http://h/") + QString::fromUtf8(href));
    if (userName)
        *userName = CHttpResponse::queryItem(url, QStringLiteral("username"), true);
    return CHttpResponse::queryItem(url, QStringLiteral("query"), true);
}

// Both values are pasted between single quotes without escaping, so neither may contain a quote.
// The two-argument arg() fills both places in one pass, so a "%2" inside the path would stay as it
// is.
bool insertFile(const QString &path, const QString &name)
{
    return dbtest::exec(
        QStringLiteral("INSERT INTO tbl_file (SpaceID, CreatorID, CreateTime, Flags, Path, Name) "
                       "VALUES (1, 7, 0, 0, '%1', '%2')")
            .arg(path, name));
}

// A database file to attach as "support", with the main database's text
// encoding (an attached database must share it) and the given tables.
bool makeSupportDatabase(const QString &file, const QStringList &statements)
{
    bool made = false;
    {
        // The inner block ends the life of this handle before removeDatabase() is called; Qt warns
        // about a connection still in use when a handle or query on it is left.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("support-maker"));
        db.setDatabaseName(file);
        // Asked of the main test database, not of the new one, which has its own connection name.
        const QString encoding = dbtest::scalar(QStringLiteral("PRAGMA encoding")).toString();
        // SQLite accepts a change of encoding only while the database is still empty, so this has
        // to run before the statements that create tables.
        made = db.open() && QSqlQuery(db).exec(QStringLiteral("PRAGMA encoding = '%1'").arg(encoding));
        // The && skips the remaining statements after the first failure, and a failed open skips
        // them all, so the result is true only when every step worked.
        for (const QString &statement : statements)
            made = made && QSqlQuery(db).exec(statement);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("support-maker"));
    return made;
}

// The statement of the first DEL link of a page, empty when it has none.
QString firstDeleteStatement(const QString &html)
{
    const int column = html.indexOf(QLatin1String("<th>DEL</th>"));
    // Searching from the header on skips the links of the table list, which comes earlier in the
    // page. This relies on DEL being the first linked column of a row; were another linked cell to
    // come before it, that cell's statement would be returned.
    const int link = column < 0 ? -1 : html.indexOf(QLatin1String("<td><a"), column);
    if (link < 0)
        return QString();
    return linkedStatement(html.mid(link));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase() first. A slot
// named like a test plus "_data" supplies its rows, and the test then runs once for each row.
class CSqlResponseTest : public QObject
{
    Q_OBJECT

private:
    // A member, so that the database lasts as long as the test object and serves all the test
    // functions.
    CDBTestDatabase m_Database;

private slots:
    // The login as alice matters later: decryptedAndEventCells() encrypts for alice and expects a
    // cell formatted without a user name to be readable.
    void initTestCase()
    {
        QVERIFY(m_Database.create());
        sRegServer()->setUserName(QStringLiteral("alice"));
    }

    // Runs after each test function and each data row, also after a failed one. Tests that expect
    // exact counts, such as "1/1000" or one row left in tbl_file, depend on starting with an empty
    // table.
    void cleanup() { QVERIFY(dbtest::exec(QStringLiteral("DELETE FROM tbl_file"))); }

    void rootPage()
    {
        CConsoleHost host;
        const QByteArray page = CConsoleTestClient::body(host.get("/"));
        QVERIFY(page.startsWith(CHttpResponse::pageHead().toUtf8() + "<h1><a href='/'>SQL API</a>"));
        QVERIFY(page.contains("<textarea name=query cols=150 rows=10></textarea>"));
        QVERIFY(page.contains("name=limit value=1000 />"));
        QVERIFY(page.contains("<form action='/support'>"));
        // The table list, its header a sort link; the right pane empty.
        QVERIFY(page.contains(">tbl_name&darr;</a></th>"));
        // The page is cut at the first header cell, so the link decoded is the sort link of the
        // table list. Its statement shows that a sort is added behind the GROUP BY of the list's
        // own query.
        QCOMPARE(linkedStatement(QString::fromUtf8(page.mid(page.indexOf("<th>")))),
            QStringLiteral("SELECT tbl_name FROM SQLITE_MASTER GROUP BY tbl_name ORDER BY tbl_name ASC"));
        QVERIFY(page.contains(">tbl_file</a>"));
        // Without a query the right pane is still written, but with nothing between its tags.
        // Other tests use the same ending to recognise a statement that showed no result.
        QVERIFY(page.endsWith("<div style='margin-left: 15em'></div></body></html>"));
        // A limit that is no number falls back to the default of 1000 instead of becoming 0, which
        // would mean no limit.
        QVERIFY(CConsoleTestClient::body(host.get("/?limit=abc")).contains("name=limit value=1000 />"));
    }

    void statementsAsExecuted_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<qulonglong>("limit");
        QTest::addColumn<QString>("executed");
        // The keyword is recognised in lower case, and the blanks around the statement are trimmed
        // before LIMIT is appended.
        QTest::newRow("select, any case")
            << " select * from tbl_file " << 1000ull << "select * from tbl_file LIMIT 1000";
        QTest::newRow("no limit") << "SELECT 1" << 0ull << "SELECT 1";
        // Only a SELECT gets the limit; a DELETE has to pass through unchanged although a limit of
        // 1000 is given.
        QTest::newRow("not a select") << "DELETE FROM tbl_file" << 1000ull << "DELETE FROM tbl_file";
    }

    void statementsAsExecuted()
    {
        QFETCH(QString, statement);
        QFETCH(qulonglong, limit);
        QFETCH(QString, executed);
        QCOMPARE(CSqlResponse::addLimit(limit, statement), executed);
    }

    void byteLiterals()
    {
        // A b'...' literal becomes SQLite's blob literal, two hex digits for each byte: a, b and c
        // are 61, 62 and 63, hence x'616263'.
        QCOMPARE(CSqlResponse::replaceByteLiterals(QStringLiteral("SELECT * FROM tbl_file WHERE x = b'abc'")),
            QStringLiteral("SELECT * FROM tbl_file WHERE x = x'616263'"));
        // Double quotes are accepted too and come out as single ones. An empty literal stays a
        // valid empty blob, and several literals in one text are all replaced.
        QCOMPARE(CSqlResponse::replaceByteLiterals(QStringLiteral("b\"a\" b'' b'a'")),
            QStringLiteral("x'61' x'' x'61'"));
        QCOMPARE(CSqlResponse::tableName(QStringLiteral("SELECT 1 FROM Tbl_X")), QString());
        // The database prefix is dropped, so support.tbl_file and tbl_file give the same name.
        QCOMPARE(CSqlResponse::tableName(QStringLiteral("SELECT * FROM support.tbl_file")),
            QStringLiteral("tbl_file"));
    }

    void resultTable()
    {
        // The markup in the name shows whether cell text is escaped: the page may contain it only
        // as &lt;script&gt;.
        QVERIFY(insertFile(QStringLiteral("/"), QStringLiteral("<script>x</script>")));
        CConsoleHost host;
        // "+" of the query reads as a blank, "%2B" as a plus.
        const QByteArray page = CConsoleTestClient::body(
            host.get("/?query=SELECT+*,+1%2B1+AS+Two+FROM+tbl_file+ORDER+BY+Name+ASC&username=a%27b"));
        // The statement is shown back in the text area, and a blank before the comma is accepted
        // as well as none.
        QVERIFY(page.contains(">SELECT * , 1+1 AS Two FROM tbl_file ORDER BY Name ASC</textarea>")
            || page.contains(">SELECT *, 1+1 AS Two FROM tbl_file ORDER BY Name ASC</textarea>"));
        // The quote sent as %27 has to come back as &#39;, because the attribute itself is
        // enclosed in single quotes and would end at a plain one.
        QVERIFY(page.contains("value='a&#39;b'"));
        QVERIFY(page.contains("&lt;script&gt;x&lt;/script&gt;"));
        QVERIFY(!page.contains("<script>"));
        // The computed column proves that %2B arrived as a plus: 1+1 was evaluated to 2.
        QVERIFY(page.contains("<td>2</td>"));

        const QString html = QString::fromUtf8(page);
        // The up arrow marks the column the statement already sorts by in ascending order, here
        // Name.
        const int nameHeader = html.indexOf(QLatin1String("Name&uarr;"));
        QVERIFY(nameHeader > 0);
        QString userName;
        // The arrow stands in the link's text, behind the href, so the search goes back to the
        // <th> that opens the cell. Clicking the sorted column turns ASC into DESC and keeps the
        // rest of the statement, including the computed column.
        QCOMPARE(linkedStatement(html.mid(html.lastIndexOf(QLatin1String("<th>"), nameHeader)), &userName),
            QStringLiteral("SELECT *, 1+1 AS Two FROM tbl_file ORDER BY Name DESC"));
        // The link carries the user name as well, decoded here to a'b, so sorting does not lose
        // the user entered on the page.
        QCOMPARE(userName, QStringLiteral("a'b"));
        const int pathHeader = html.indexOf(QLatin1String("Path&darr;"));
        QVERIFY(pathHeader > 0);
        // A column not sorted by yet starts with ASC, and its sort replaces the ORDER BY Name
        // instead of being added to it.
        QCOMPARE(linkedStatement(html.mid(html.lastIndexOf(QLatin1String("<th>"), pathHeader))),
            QStringLiteral("SELECT *, 1+1 AS Two FROM tbl_file ORDER BY Path ASC"));
        QCOMPARE(html.count(QLatin1String("&uarr;")), 1);
        QVERIFY(html.contains(QLatin1String("<p>1/1000</p>")));
    }

    void limitCutsInRed()
    {
        // The recursion starts at 1 and adds a row while i is below 1001, so it yields 1 to 1001:
        // one row more than the default limit.
        QVERIFY(dbtest::exec(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1001) "
                           "INSERT INTO tbl_file (SpaceID, CreatorID, CreateTime, Flags, Path, Name) "
                           "SELECT 1, 7, 0, 0, '/', 'f' || i FROM n")));
        CConsoleHost host;
        const QByteArray page = CConsoleTestClient::body(host.get("/?query=SELECT%20ID%20FROM%20tbl_file"));
        // The request names no limit, so 1000 of the 1001 rows are shown, and the count that has
        // reached the limit turns red.
        QVERIFY(page.contains("<p style='color:red'>1000/1000</p>"));
        QCOMPARE(page.count(" >DEL</a>"), 1000);
    }

    void deleteLinks()
    {
        QVERIFY(insertFile(QStringLiteral("/"), QStringLiteral("a")));
        QVERIFY(insertFile(QStringLiteral("/"), QStringLiteral("b")));
        // The ID is assigned by the database and earlier tests have used the table too, so it is
        // read back rather than assumed.
        const int id = dbtest::scalar(QStringLiteral("SELECT ID FROM tbl_file WHERE Name = 'b'")).toInt();
        CConsoleHost host;
        const QString html = QString::fromUtf8(CConsoleTestClient::body(
            host.get("/?query=SELECT%20*%20FROM%20tbl_file%20WHERE%20Name%3D%27b%27")));
        QVERIFY(html.contains(QLatin1String("<th>DEL</th>")));
        const QString del = linkedStatement(
            html.mid(html.indexOf(QLatin1String("<td><a"), html.indexOf(QLatin1String("<th>DEL</th>")))));
        QCOMPARE(del, QStringLiteral("DELETE FROM tbl_file WHERE ID=%1").arg(id));

        // This time the link is found by its text, and following it really runs the DELETE. The
        // answer has an empty right pane since the statement returns no rows.
        const QByteArray href = CConsoleHost::linkHref(html.toUtf8(), QStringLiteral("DEL"));
        QVERIFY(!href.isEmpty());
        const QByteArray after = CConsoleTestClient::body(host.get("/" + href));
        QVERIFY(after.endsWith("<div style='margin-left: 15em'></div></body></html>"));
        // Two rows went in and b was deleted, so exactly one may be left; a DELETE without its
        // condition would leave none.
        QCOMPARE(CDBTestDatabase::count("tbl_file"), 1);
        // Without an ID column there is no DEL column.
        QVERIFY(
            !CConsoleTestClient::body(host.get("/?query=SELECT%20Name%20FROM%20tbl_file")).contains("DEL"));
    }

    void attachedSupportDatabase()
    {
        QTemporaryDir dir;
        // The quote in the file name checks that the path is quoted properly when the database is
        // attached.
        const QString file = dir.filePath(QStringLiteral("it's.db"));
        QVERIFY(makeSupportDatabase(file, { QStringLiteral("CREATE TABLE tbl_extra (ID INTEGER PRIMARY KEY)") }));

        CConsoleHost host;
        const QByteArray attach
            = CConsoleTestClient::body(host.get("/support?dbname=" + QUrl::toPercentEncoding(file)));
        QVERIFY(attach.contains("<h1><a href='/'>SQL API</a> / <a href='/support'>support</a></h1>"));
        // The request that attaches the database answers with the heading only; neither a table
        // list nor a result is shown yet.
        QVERIFY(!attach.contains("<table>"));
        QVERIFY(!attach.contains("float:left"));
        // A second request without dbname lists the attached tables, so the attachment outlasts
        // the request that made it.
        const QByteArray list = CConsoleTestClient::body(host.get("/support"));
        QVERIFY(list.contains(">tbl_extra</a>"));
        QVERIFY(!list.contains(">tbl_file</a>"));
        // The listed link names the table with its prefix; a bare tbl_extra could mean a table of
        // the main database if one had that name.
        QCOMPARE(linkedStatement(QString::fromUtf8(list.mid(list.indexOf("<td>")))),
            QStringLiteral("SELECT * FROM support.tbl_extra"));
        // The attachment belongs to the connection the tests share. Left in place it would keep
        // the name "support" taken for deleteLinkOfTheAttachedDatabase().
        QVERIFY(dbtest::exec(QStringLiteral("DETACH DATABASE support")));
    }

    // A DEL link deletes the shown row from the table it was read from, or
    // there is none.
    void deleteLinksNameTheRowsTable_data()
    {
        // An empty "deletes" means that the page may offer no DEL link at all for the statement.
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("deletes");
        QTest::newRow("one table") << "SELECT * FROM tbl_beta" << "DELETE FROM tbl_beta WHERE ID=2";
        // A computed column beside it does no harm as long as the ID column itself comes from one
        // table.
        QTest::newRow("one table, computed column")
            << "SELECT Name || '!' AS Shout, ID FROM tbl_beta" << "DELETE FROM tbl_beta WHERE ID=2";
        // The link names the table behind the view, because SQLite does not delete through a plain
        // view.
        QTest::newRow("view on one table") << "SELECT * FROM v_beta" << "DELETE FROM tbl_beta WHERE ID=2";
        QTest::newRow("join") << "SELECT b.ID, a.Name FROM tbl_alpha a, tbl_beta b" << "";
        QTest::newRow("view on a join") << "SELECT * FROM v_join" << "";
        QTest::newRow("compound") << "SELECT ID FROM tbl_beta UNION ALL SELECT ID FROM tbl_alpha" << "";
        // The result has a column called ID, but its values are names. Going by the heading alone
        // would build a DELETE with the wrong value.
        QTest::newRow("renamed column") << "SELECT Name AS ID FROM tbl_beta" << "";
        QTest::newRow("computed ID") << "SELECT 2 AS ID" << "";
        QTest::newRow("table without ID") << "SELECT * FROM tbl_noid" << "";
        // The value has to be quoted. Unquoted, the condition would read ID=1 OR 1=1, which is
        // true for every row of the table.
        QTest::newRow("text ID") << "SELECT * FROM tbl_textid" << "DELETE FROM tbl_textid WHERE ID='1 OR 1=1'";
        // An ID that is no key may stand for several rows; a NULL one for none.
        QTest::newRow("ID not unique") << "SELECT * FROM tbl_twice" << "";
        // UNIQUE is not enough, since SQLite lets such a column hold NULL in several rows.
        QTest::newRow("ID unique but no key") << "SELECT * FROM tbl_uniqueid" << "";
        // The table holds (6, 1) and (6, 2), so ID=6 alone would delete both rows.
        QTest::newRow("ID part of a key") << "SELECT * FROM tbl_pair" << "";
        QTest::newRow("NULL ID") << "SELECT * FROM tbl_textid WHERE ID IS NULL" << "";
        QTest::newRow("key without rowid") << "SELECT * FROM tbl_norowid" << "DELETE FROM tbl_norowid WHERE ID=4";
    }

    void deleteLinksNameTheRowsTable()
    {
        QFETCH(QString, statement);
        QFETCH(QString, deletes);
        // The setup runs again for every data row while the tables stay, so creating them must not
        // fail the second time. INSERT OR IGNORE relies on a key to refuse a repeated row; the
        // NULL in tbl_textid needs its own NOT EXISTS, because SQLite allows repeated NULLs in a
        // text primary key.
        for (const char *setup : { "CREATE TABLE IF NOT EXISTS tbl_alpha (ID INTEGER PRIMARY KEY, Name TEXT)",
                 "CREATE TABLE IF NOT EXISTS tbl_beta (ID INTEGER PRIMARY KEY, Name TEXT)",
                 "CREATE TABLE IF NOT EXISTS tbl_noid (Name TEXT)",
                 "CREATE TABLE IF NOT EXISTS tbl_textid (ID TEXT PRIMARY KEY)",
                 "CREATE VIEW IF NOT EXISTS v_beta AS SELECT ID, Name FROM tbl_beta",
                 "CREATE VIEW IF NOT EXISTS v_join AS SELECT b.ID, a.Name FROM tbl_alpha a, tbl_beta b",
                 "INSERT OR IGNORE INTO tbl_alpha VALUES (1, 'a')", "INSERT OR IGNORE INTO tbl_beta VALUES (2, 'b')",
                 "INSERT INTO tbl_noid SELECT 'n' WHERE NOT EXISTS (SELECT 1 FROM tbl_noid)",
                 "INSERT OR IGNORE INTO tbl_textid VALUES ('1 OR 1=1')",
                 "INSERT INTO tbl_textid SELECT NULL WHERE NOT EXISTS (SELECT 1 FROM tbl_textid WHERE ID IS NULL)",
                 "CREATE TABLE IF NOT EXISTS tbl_twice (ID INTEGER, Name TEXT)",
                 "INSERT INTO tbl_twice SELECT 3, 'x' UNION ALL SELECT 3, 'y' WHERE NOT EXISTS (SELECT 1 FROM tbl_twice)",
                 "CREATE TABLE IF NOT EXISTS tbl_uniqueid (ID INTEGER UNIQUE, Name TEXT)",
                 "INSERT OR IGNORE INTO tbl_uniqueid VALUES (5, 'u')",
                 "CREATE TABLE IF NOT EXISTS tbl_pair (ID INTEGER, Part INTEGER, PRIMARY KEY (ID, Part))",
                 "INSERT OR IGNORE INTO tbl_pair VALUES (6, 1)", "INSERT OR IGNORE INTO tbl_pair VALUES (6, 2)",
                 "CREATE TABLE IF NOT EXISTS tbl_norowid (ID INTEGER PRIMARY KEY, Name TEXT) WITHOUT ROWID",
                 "INSERT OR IGNORE INTO tbl_norowid VALUES (4, 'n')" })
            QVERIFY(dbtest::exec(QString::fromLatin1(setup)));
        CConsoleHost host;
        const QString html = QString::fromUtf8(CConsoleTestClient::body(
            host.get("/?query=" + QUrl::toPercentEncoding(statement))));
        // The table list and the statement's result.
        QCOMPARE(html.count(QLatin1String("<table>")), 2);
        QCOMPARE(firstDeleteStatement(html), deletes);
        // One link at most, even for tbl_textid, where two rows are shown: the row with the NULL
        // ID gets none.
        QCOMPARE(html.count(QLatin1String(">DEL</a>")), deletes.isEmpty() ? 0 : 1);
    }

    // A row of the attached database is deleted there, never the row with
    // the same ID in the live database.
    void deleteLinkOfTheAttachedDatabase()
    {
        QVERIFY(insertFile(QStringLiteral("/"), QStringLiteral("live")));
        // The attached table gets a row with this same ID, so a DELETE that lost its prefix would
        // hit the live row and show up in the counts below.
        const int id = dbtest::scalar(QStringLiteral("SELECT ID FROM tbl_file")).toInt();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("support.db"));
        QVERIFY(makeSupportDatabase(file,
            { QStringLiteral("CREATE TABLE tbl_file (ID INTEGER PRIMARY KEY, Name TEXT)"),
                QStringLiteral("INSERT INTO tbl_file VALUES (%1, 'attached')").arg(id) }));

        CConsoleHost host;
        // Only attaches the database; the page it returns is of no interest here.
        CConsoleTestClient::body(host.get("/support?dbname=" + QUrl::toPercentEncoding(file)));
        const QString html = QString::fromUtf8(
            CConsoleTestClient::body(host.get("/support?query=SELECT%20*%20FROM%20support.tbl_file")));
        QCOMPARE(firstDeleteStatement(html), QStringLiteral("DELETE FROM support.tbl_file WHERE ID=%1").arg(id));
        // The link is followed under /support, the page it was taken from.
        CConsoleTestClient::body(host.get("/support" + CConsoleHost::linkHref(html.toUtf8(), QStringLiteral("DEL"))));
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM support.tbl_file")).toInt(), 0);
        QCOMPARE(CDBTestDatabase::count("tbl_file"), 1);
        QVERIFY(dbtest::exec(QStringLiteral("DETACH DATABASE support")));
    }

    void failures()
    {
        // The database layer asserts on a statement that fails.
        CAssertSpy asserts;
        CConsoleHost host;
        // A statement of blanks only is answered with an error text rather than an empty page.
        QVERIFY(CConsoleTestClient::body(host.get("/?query=%20")).contains("prepared failed"));
        // A statement that fails shows nothing and writes nothing.
        const QByteArray page = CConsoleTestClient::body(host.get("/?query=SELEC%20nonsense"));
        QVERIFY(page.endsWith("<div style='margin-left: 15em'></div></body></html>"));
    }

    void overCurl()
    {
        CConsoleHost host;
        // With --unix-socket curl connects to the given socket, so the host name in the address is
        // not looked up. This covers the way through a real HTTP client, which the other tests
        // leave out.
        const QByteArray answer = CConsoleHost::curl({ QStringLiteral("--unix-socket"),
            host.server().serverName(), QStringLiteral("http://console/?query=SELECT%201") });
        QVERIFY2(answer.startsWith("HTTP/1.1 200 OK"), answer.constData());
        QVERIFY(answer.contains("<p>1/1000</p>"));
    }

    void cells_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("linked");
        QTest::addColumn<QString>("html");
        // When "linked" is set, "html" is just a part the cell must contain; when it is empty,
        // "html" is the whole cell.
        QTest::newRow("creator") << QVariant(7) << "CreatorID"
                                 << ""
                                 << ""
                                 << "SELECT * FROM tbl_device WHERE ID=7"
                                 << " >7</a>";
        // The prefix goes into the linked statement, so a cell of the attached database leads to
        // the tables there.
        QTest::newRow("creator, support") << QVariant(7) << "CreatorID"
                                          << "support."
                                          << "bob"
                                          << "SELECT * FROM support.tbl_device WHERE ID=7"
                                          << "username=bob";
        QTest::newRow("version") << QVariant(3) << "ResolvingVersionID"
                                 << ""
                                 << ""
                                 << "SELECT * FROM tbl_version WHERE ID=3"
                                 << ">3</a>";
        QTest::newRow("table") << QVariant("tbl_file") << "tbl_name"
                               << ""
                               << ""
                               << "SELECT * FROM tbl_file"
                               << ">tbl_file</a>";
        // The underscore is a wildcard of LIKE, so it is escaped as ^_ and matches only itself.
        // The quote is doubled for the SQL text but becomes &#39; in the visible text.
        QTest::newRow("path") << QVariant("/Docs/a_b'") << "Path"
                              << ""
                              << ""
                              << "SELECT * FROM tbl_file WHERE  Path LIKE '/Docs/a^_b''%' ESCAPE '^' "
                              << ">/Docs/a_b&#39;</a>";
        // Two numbers share one value: 65541 is 1 * 65536 + 5, so the low 16 bits give the phase 5
        // and the bits above them the options 1.
        QTest::newRow("phase") << QVariant(65541) << "Phase"
                               << ""
                               << ""
                               << ""
                               << "<span title='5, 1'>CSpace::Phase (P_ACTIVE), "
                                  "CSpace::PhaseOptions (PF_MoveFilesFromBackupInFS)</span>";
        // Zero and an empty value both stand for no time and print as 0 instead of a date in 1970.
        QTest::newRow("time zero") << QVariant(0.0) << "CreationTime"
                                   << ""
                                   << ""
                                   << ""
                                   << "0";
        QTest::newRow("time empty") << QVariant(QString()) << "CreationTime"
                                    << ""
                                    << ""
                                    << ""
                                    << "0";
        // The value counts milliseconds since 1970: 1234567890 seconds are 13.02.2009 23:31:30
        // UTC, and the remaining 123 follow the last colon.
        QTest::newRow("time") << QVariant(1234567890123.0) << "CreateTime"
                              << ""
                              << ""
                              << ""
                              << "<span title='1234567890123'>13.02.2009 23:31:30:123</span>";
        QTest::newRow("server url dash") << QVariant("-") << "ServerURL"
                                         << ""
                                         << "bob"
                                         << ""
                                         << "-";
        // A value that cannot be decrypted is still shown in the tooltip, so the reader can see
        // what is stored.
        QTest::newRow("server url not for bob") << QVariant("garbage") << "ServerURL"
                                                << ""
                                                << "bob"
                                                << ""
                                                << "<span title='\"garbage\"'>Failed to Decrypt</span>";
        QTest::newRow("empty") << QVariant(QString()) << "Whatever"
                               << ""
                               << ""
                               << ""
                               << "&nbsp;";
        QTest::newRow("html") << QVariant("<b>") << "Whatever"
                              << ""
                              << ""
                              << ""
                              << "&lt;b&gt;";
        // Bytes that do not parse as an event fall back to plain text, which is escaped like other
        // text.
        QTest::newRow("not an event") << QVariant(QByteArray("xyz<")) << "Event"
                                      << ""
                                      << ""
                                      << ""
                                      << "xyz&lt;";
        QTest::newRow("digest") << QVariant(QByteArray("\x01\xab", 2)) << "BlobMD5"
                                << ""
                                << ""
                                << ""
                                << "<span title='\x01\xab'>01AB</span>";
        // 5 is 4 + 1, two bits set, so two flag names are joined with a bar.
        QTest::newRow("server flags")
            << QVariant(5) << "ServerFlags"
            << ""
            << ""
            << ""
            << "<span title='5'>CServer::Flags (IsCompanyServer|UseHttpsForPublish)</span>";
        QTest::newRow("join mode") << QVariant(2) << "JoinMode"
                                   << ""
                                   << ""
                                   << ""
                                   << "<span title='2'>CSpace::JoinMode (JM_DownloadAllVersions)</span>";
        // Each hex digit holds one group of rights: 7 is rwx, 5 is r-x and 4 is r--. The tooltip
        // shows the same value in decimal, 7 * 256 + 5 * 16 + 4 = 1876.
        QTest::newRow("permissions") << QVariant(0x754) << "Permissions"
                                     << ""
                                     << ""
                                     << ""
                                     << "<span title='1876'>rwxr-xr--</span>";
    }

    void cells()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, column);
        QFETCH(QString, prefix);
        QFETCH(QString, userName);
        QFETCH(QString, linked);
        QFETCH(QString, html);
        const QString cell = CSqlResponse::formatCell(value, column, prefix, 1000, userName);
        if (!linked.isEmpty()) {
            QString carried;
            // The user name has to travel with the link, and it must be empty again when the page
            // had none.
            QCOMPARE(linkedStatement(cell, &carried), linked);
            QCOMPARE(carried, userName);
            QVERIFY2(cell.contains(html), qPrintable(cell));
        } else {
            QCOMPARE(cell, html);
        }
    }

    void decryptedAndEventCells()
    {
        CUserDataCrypter crypter(QStringLiteral("alice"));
        QByteArray cipher;
        QVERIFY(crypter.encrypt(QByteArray("https://host/<x>"), cipher));
        // The page's user, else the logged-in user.
        QCOMPARE(CSqlResponse::formatCell(cipher, QStringLiteral("URL"), QString(), 1000, QString()),
            QStringLiteral("https://host/&lt;x&gt;"));
        // A user named on the page takes precedence over the logged-in one, so alice's text cannot
        // be read as bob.
        QVERIFY(CSqlResponse::formatCell(
            cipher, QStringLiteral("SpaceKey"), QString(), 1000, QStringLiteral("bob"))
                    .contains(QLatin1String("Failed to Decrypt")));

        const QByteArray stored = fixtureHeader(CEvent::ET_CreateFileVersion) + endKey();
        CEvent event(CEvent::ET_EndOfStream);
        // The same bytes are parsed here as well, so the expected text comes from the event itself
        // and follows any change in its wording.
        QVERIFY(event.fromBinary(stored));
        const QString cell
            = CSqlResponse::formatCell(stored, QStringLiteral("Event"), QString(), 1000, QString());
        QVERIFY(cell.startsWith(QLatin1String("<span title='")));
        QVERIFY(cell.contains(CHttpResponse::escapeHtml(event.toString())));
    }
};

// The moc file is included at the end because the Q_OBJECT class is defined in this source file,
// and the generated code needs its full definition.
ZQ_TEST_MAIN(CSqlResponseTest)
#include "CSqlResponseTest.moc"
