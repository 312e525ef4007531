/*
 * Runs the query class on an SQLite database file and checks its results, its error reports and
 * its use of memory. Before every test function and every data row init() resets the database, so
 * each test finds table t with rows a and b under IDs 1 and 2, and an empty table u. Failures come
 * from bad statements, from faults injected into row reads, from a lock held by a second
 * connection and from bytes overwritten in the file. They are judged by the return value, the
 * captured log, failed assertions and the last error. Where the Qt driver sets the standard, a
 * plain QSqlQuery runs the same statement for comparison.
 */
#include <QtTest>
#include <QSqlField>
#include <QSqlRecord>
#include <functional>
#include <malloc.h>

#include "CDBTestSupport.h"
#include "CTestEnvironment.h"
#include "db/CDBConnection.h"
#include "db/CDBPreparedStatementCache.h"
#include "db/CDBQuery.h"

namespace {

// Bytes that are allocated right now, without memory that was freed but kept by the allocator.
// glibc serves large blocks by mmap and counts them apart in hblkhd, so both numbers are needed.
qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// Fills table big with rows of about 200 bytes.
bool fillBigTable(int rows)
{
    // The WITH query counts from 1 to rows, and each number is padded to 200 digits. arg()
    // replaces only the lowest marker, %1; it would take the %02 of the printf format for a marker
    // too, so a second arg() call would spoil the format.
    return dbtest::exec(QStringLiteral("CREATE TABLE big (ID INTEGER PRIMARY KEY, Data TEXT NOT NULL)"))
        && dbtest::exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                       "INSERT INTO big (ID, Data) SELECT i, printf('%0200d', i) FROM n")
                            .arg(rows));
}

} // namespace

class CDBQueryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void emptySelectCountsZero();
    void checkRowsReportsMismatch_data();
    void checkRowsReportsMismatch();
    void lowerCaseSelectIsSelect();
    void unpreparedQueryIgnoresBinding();
    void boundValuesAppearInText();
    void secretsStayOutOfTheLog();
    void nullAndEmptyTextsBind();
    void onlyUniqueViolationsAreDuplicates_data();
    void onlyUniqueViolationsAreDuplicates();
    void unknownColumnGivesEmptyValues();
    void joinColumnOfSameNameTakesLast();
    void lastInsertIdReturnsRowId();
    void failedStatementsAreReported_data();
    void failedStatementsAreReported();
    void nestedUseKeepsOuterRows();
    void readErrorFailsTheSelect_data();
    void readErrorFailsTheSelect();
    void damagedPageFailsTheRowWalk();
    void longValuesAreLoggedByLength();
    void releasedStatementGivesItsRowsBack();
    void movesOverRowsAsScrollableResult_data();
    void movesOverRowsAsScrollableResult();
    void failedStepGivesTheDriversError_data();
    void failedStepGivesTheDriversError();
    void columnIndexFollowsSchemaChange();

private:
    // Owned: created in initTestCase() and deleted in cleanupTestCase(). The object lives through
    // all tests, and init() only resets it.
    CTestDBSettings *m_Settings = nullptr;
};

void CDBQueryTest::initTestCase()
{
    m_Settings = new CTestDBSettings;
}

void CDBQueryTest::cleanupTestCase()
{
    delete m_Settings;
}

void CDBQueryTest::init()
{
    // Must come first, since the tables of the previous test would make CREATE TABLE fail. The
    // constraints on t are there to be broken: a unique Name that may not be NULL, and a Count
    // that may not be negative.
    m_Settings->reset();
    QVERIFY(dbtest::execScript(QStringLiteral(
        "CREATE TABLE t (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, Name TEXT NOT NULL, "
        "Data TEXT NULL, Count INTEGER NULL CHECK (Count >= 0), UNIQUE (Name));"
        "CREATE TABLE u (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, TID INTEGER NOT NULL);"
        "INSERT INTO t (Name, Data) VALUES ('a', 'x');"
        "INSERT INTO t (Name, Data) VALUES ('b', 'y');")));
}

void CDBQueryTest::emptySelectCountsZero()
{
    CLogCapture log;
    CDBQuery query = CDBQuery::create(QStringLiteral("SELECT * FROM t WHERE Name = ?"));
    query.bindValue(0, QStringLiteral("none"));
    // -1 is no possible count, so the 0 checked below was written by execute().
    qint32 count = -1;
    QVERIFY(query.execute(&count));
    QCOMPARE(count, 0);
    QCOMPARE(query.rowCount(), 0);
    // Both expectations allow zero rows and therefore log nothing. Single does not: the same
    // result then fails the check and is logged together with its statement.
    QVERIFY(query.checkRows(CDBQuery::NoneOrSingle));
    QVERIFY(query.checkRows(CDBQuery::NoneOrMore));
    QVERIFY(log.lines().isEmpty());

    QVERIFY(!query.checkRows(CDBQuery::Single));
    QVERIFY(log.contains(QStringLiteral("unexpected rowCount expected: 1 retrieved: 0")));
    QVERIFY(log.contains(QStringLiteral("SELECT * FROM t WHERE Name = ?")));
    QVERIFY(!query.next());
    // Without a row the answer is 0, which a caller can't tell from a stored 0.
    QCOMPARE(query.firstInt(), 0);
}

void CDBQueryTest::checkRowsReportsMismatch_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("expectation");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QString>("logText");

    // A SELECT is judged by the rows it returned, other statements by the rows they changed, and
    // the message names which of the two was counted.
    QTest::newRow("two rows, none or single") << "SELECT * FROM t" << int(CDBQuery::NoneOrSingle) << false
                                              << "unexpected rowCount expected: {0,1} retrieved: 2";
    QTest::newRow("two rows, single or more") << "SELECT * FROM t" << int(CDBQuery::SingleOrMore) << true << "";
    // No row has ID 99, so the update succeeds and changes nothing; only checkRows() turns that
    // into a failure.
    QTest::newRow("update of no row, single") << "UPDATE t SET Data = 'z' WHERE ID = 99" << int(CDBQuery::Single)
                                              << false << "unexpected rowsAffected expected: 1 retrieved: 0";
    QTest::newRow("update of one row, single") << "UPDATE t SET Data = 'z' WHERE ID = 1" << int(CDBQuery::Single)
                                               << true << "";
    QTest::newRow("update of two rows, none") << "UPDATE t SET Data = 'z'" << int(CDBQuery::None) << false
                                              << "unexpected rowsAffected expected: 0 retrieved: 2";
}

void CDBQueryTest::checkRowsReportsMismatch()
{
    QFETCH(QString, statement);
    QFETCH(int, expectation);
    QFETCH(bool, passes);
    QFETCH(QString, logText);

    CLogCapture log;
    CDBQuery query = CDBQuery::create(statement);
    QVERIFY(query.execute());
    QCOMPARE(query.checkRows(expectation), passes);
    if (!passes) {
        QVERIFY2(log.contains(logText), qPrintable(log.lines().join('\n')));
        QVERIFY(log.contains(statement));
    }
    // 5 is no expectation, and its text is a null string.
    QVERIFY(CDBQuery::expectationToString(5).isNull());
}

void CDBQueryTest::lowerCaseSelectIsSelect()
{
    CDBQuery query = CDBQuery::create(QStringLiteral("select Name from t order by ID"));
    // The kind of statement decides whether rows are counted or changes, so the keyword must be
    // recognised in any case.
    QVERIFY(query.isSelect());
    QVERIFY(query.execute());
    QCOMPARE(query.rowCount(), 2);
    QVERIFY(query.next());
    QCOMPARE(query.getString(QStringLiteral("Name")), QStringLiteral("a"));
    QVERIFY(query.next());
    QVERIFY(!query.next());
}

void CDBQueryTest::unpreparedQueryIgnoresBinding()
{
    bool created = false;
    CDBQuery query = CDBQuery::createUnprepared(QStringLiteral("SELECT COUNT(*) FROM t"), &created);
    QVERIFY(created);
    QVERIFY(!query.isPrepared());
    // An unprepared query has no placeholders to fill: the value is dropped, and toString() gives
    // the bare statement. A prepared query adds a line about its values even when it has none.
    query.bindValue(0, QStringLiteral("ignored"));
    QVERIFY(!query.boundValue(0).isValid());
    QVERIFY(query.boundValues().isEmpty());
    QCOMPARE(query.toString(), QStringLiteral("SELECT COUNT(*) FROM t"));
    QVERIFY(query.execute());
    QCOMPARE(query.firstInt(), 2);

    CDBQuery prepared = CDBQuery::create(QStringLiteral("SELECT COUNT(*) FROM t"));
    QVERIFY(prepared.isPrepared());
    QCOMPARE(prepared.toString(), QStringLiteral("SELECT COUNT(*) FROM t\n- no bound values"));
}

void CDBQueryTest::boundValuesAppearInText()
{
    CDBQuery query = CDBQuery::create(QStringLiteral("SELECT * FROM t WHERE Name = ? AND ID > ?"));
    query.bindValue(0, QStringLiteral("a"));
    query.bindValue(1, QVariant(7));
    // Values are listed by their position, counted from 0 as in bindValue().
    QCOMPARE(query.toString(), QStringLiteral("SELECT * FROM t WHERE Name = ? AND ID > ?\n0 : a\n1 : 7"));
}

void CDBQueryTest::secretsStayOutOfTheLog()
{
    CDBQuery bytes = CDBQuery::create(QStringLiteral("UPDATE t SET Data = ? WHERE Name = ?"));
    bytes.bindValue(0, QByteArray("very secret bytes"));
    bytes.bindValue(1, QStringLiteral("a"));
    // Byte arrays appear only by their length, 17 here, while ordinary text such as the name is
    // shown.
    QCOMPARE(bytes.boundValuesToString(), QStringLiteral("0 : <17 bytes>\n1 : a"));

    QVERIFY(dbtest::exec(QStringLiteral("CREATE TABLE s (ID INTEGER PRIMARY KEY, SpaceKey TEXT NOT NULL)")));
    // Text is hidden as well when the statement writes the SpaceKey column; the seven characters
    // of the value appear only as a count.
    CDBQuery secret = CDBQuery::create(QStringLiteral("INSERT INTO s (SpaceKey) VALUES (?)"));
    secret.bindValue(0, QStringLiteral("hunter2"));
    QVERIFY(!secret.toString().contains(QStringLiteral("hunter2")));
    QVERIFY(secret.toString().contains(QStringLiteral("<7 characters>")));
}

void CDBQueryTest::nullAndEmptyTextsBind()
{
    CDBQuery insert = CDBQuery::create(QStringLiteral("INSERT INTO t (Name, Data) VALUES (?, ?)"));
    insert.bindValue(0, QStringLiteral("null"));
    // A null QString is stored as SQL NULL and an empty one as empty text. The two must stay
    // apart, as IS NULL and = '' find different rows.
    insert.bindValue(1, QString());
    QVERIFY(insert.execute());
    // The same prepared query is bound and executed again, and the new values replace the old
    // ones.
    insert.bindValue(0, QStringLiteral("empty"));
    insert.bindValue(1, QStringLiteral(""));
    QVERIFY(insert.execute());

    // The rows from init() have the data x and y, so each of the two counts finds only the row
    // inserted here.
    QCOMPARE(dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM t WHERE Data IS NULL")).toInt(), 1);
    QCOMPARE(dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM t WHERE Data = ''")).toInt(), 1);
}

void CDBQueryTest::onlyUniqueViolationsAreDuplicates_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("duplicate");

    // The name is taken by row 1. Such a clash counts as a normal outcome: execute() answers true
    // and reports the duplicate.
    QTest::newRow("unique key") << "INSERT INTO t (Name) VALUES ('a')" << true << true;
    // ID 1 is taken; a clash on the primary key is treated like one on a unique column.
    QTest::newRow("primary key") << "INSERT INTO t (ID, Name) VALUES (1, 'c')" << true << true;
    // Other broken constraints are real failures, so a caller can't mistake them for a row that
    // already exists.
    QTest::newRow("not null") << "INSERT INTO t (Name) VALUES (NULL)" << false << false;
    QTest::newRow("check") << "INSERT INTO t (Name, Count) VALUES ('d', -1)" << false << false;
}

void CDBQueryTest::onlyUniqueViolationsAreDuplicates()
{
    QFETCH(QString, statement);
    QFETCH(bool, result);
    QFETCH(bool, duplicate);

    CLogCapture log;
    CAssertSpy spy;
    CDBQuery query = CDBQuery::create(statement);
    qint32 count = -1;
    // Starts as the opposite of what is expected, so the test notices if execute() leaves it
    // alone.
    bool isDuplicate = !duplicate;
    QCOMPARE(query.execute(&count, &isDuplicate), result);
    QCOMPARE(isDuplicate, duplicate);
    if (duplicate) {
        // Nothing was inserted, so the count is 0, and no assertion may fail.
        QCOMPARE(count, 0);
        QCOMPARE(query.resultCount(), 0);
        QCOMPARE(spy.count(), 0);
    } else {
        QVERIFY(log.contains(QStringLiteral("execute failed:")));
        QVERIFY(spy.contains(QStringLiteral("conn_ok && query_ok")));
    }
    // Holds for duplicates and failures alike: no row was added to the two from init().
    QCOMPARE(dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM t")).toInt(), 2);
}

void CDBQueryTest::unknownColumnGivesEmptyValues()
{
    CLogCapture log;
    CDBQuery query = CDBQuery::create(QStringLiteral("SELECT ID, Name FROM t ORDER BY ID"));
    QVERIFY(query.execute());
    QVERIFY(query.next());
    QCOMPARE(query.getUInt(QStringLiteral("ID")), 1u);
    // An unknown column gives a null text or 0 instead of an error, so a misspelt name looks like
    // an empty value.
    QVERIFY(query.getString(QStringLiteral("Missing")).isNull());
    QCOMPARE(query.getUInt(QStringLiteral("Missing")), 0u);
    // Names are compared with their case: the column is Name, and "name" finds nothing.
    QVERIFY(query.getByteArray(QStringLiteral("name")).isNull());
    QCOMPARE(query.fieldNames(QStringLiteral("f")).size(), 2);
    // The given prefix is put before each column with a dot, which tells the columns of joined
    // tables apart.
    QVERIFY(query.fieldNames(QStringLiteral("f")).contains(QStringLiteral("f.Name")));
}

void CDBQueryTest::joinColumnOfSameNameTakesLast()
{
    QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO u (ID, TID) VALUES (40, 2)")));
    CDBQuery query = CDBQuery::create(QStringLiteral("SELECT * FROM t JOIN u ON u.TID = t.ID"));
    QVERIFY(query.execute());
    QVERIFY(query.next());
    // Both tables have an ID column, and a lookup by name takes the last one. That is 40 from u,
    // not 2 from t; a caller who needs the first must give it another name in the SELECT.
    QCOMPARE(query.getUInt(QStringLiteral("ID")), 40u);
    QCOMPARE(query.getString(QStringLiteral("Name")), QStringLiteral("b"));
}

void CDBQueryTest::lastInsertIdReturnsRowId()
{
    CDBQuery insert = CDBQuery::create(QStringLiteral("INSERT INTO t (Name) VALUES (?)"));
    insert.bindValue(0, QStringLiteral("c"));
    QVERIFY(insert.execute());
    quint32 id = 0;
    QVERIFY(insert.lastInsertId(id));
    // IDs 1 and 2 are taken by the rows from init().
    QCOMPARE(id, 3u);

    CAssertSpy spy;
    CDBQuery select = CDBQuery::create(QStringLiteral("SELECT * FROM t"));
    QVERIFY(select.execute());
    // A SELECT inserts nothing: the call fails and sets id from 3 back to 0, so no old ID can be
    // used by mistake.
    QVERIFY(!select.lastInsertId(id));
    QCOMPARE(id, 0u);
    QVERIFY(spy.contains(QStringLiteral("!isSelect()")));
}

void CDBQueryTest::failedStatementsAreReported_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("prepared");
    QTest::addColumn<QString>("logText");
    QTest::addColumn<QString>("assertion");

    // A statement that can't be prepared fails in create(), and execute() then fails on the
    // connection check. An unprepared one gets as far as being executed, so another assertion
    // fails.
    QTest::newRow("empty") << "   " << true << "failed to makeQuery: empty statement ..." << "m_QueryConnection";
    QTest::newRow("syntax error, prepared") << "SELEKT * FROM t" << true << "syntax error" << "m_QueryConnection";
    QTest::newRow("syntax error") << "SELEKT * FROM t" << false << "execute failed:" << "conn_ok && query_ok";
    QTest::newRow("unknown table") << "SELECT * FROM nowhere" << false << "execute failed:" << "conn_ok && query_ok";
}

void CDBQueryTest::failedStatementsAreReported()
{
    QFETCH(QString, statement);
    QFETCH(bool, prepared);
    QFETCH(QString, logText);
    QFETCH(QString, assertion);

    CLogCapture log;
    CAssertSpy spy;
    // Cleared so that the last check sees only what this statement leaves behind.
    CDBConnection::setLastErrorText(QString());
    CDBQuery query = prepared ? CDBQuery::create(statement) : CDBQuery::createUnprepared(statement);
    qint32 count = 5;
    QVERIFY(!query.execute(&count));
    // A failed execute() leaves the caller's count as it was.
    QCOMPARE(count, 5);
    QVERIFY2(log.contains(logText), qPrintable(log.lines().join('\n')));
    QVERIFY(log.contains(QStringLiteral("[Critical]")));
    QVERIFY(spy.contains(assertion));
    // A blank statement leaves no database error text, whereas the three others do.
    QCOMPARE(CDBConnection::lastErrorText().isEmpty(), statement.trimmed().isEmpty());
}

void CDBQueryTest::nestedUseKeepsOuterRows()
{
    const QString statement = QStringLiteral("SELECT ID, Name FROM t ORDER BY ID");
    CDBQuery outer = CDBQuery::create(statement);
    QVERIFY(outer.execute());
    QStringList names;
    while (outer.next()) {
        names.append(outer.getString(QStringLiteral("Name")));
        // Same text as the outer query, which is still in the middle of its rows. If both used one
        // cached statement, running the inner query would move the outer one, and names would not
        // end as a, b.
        CDBQuery inner = CDBQuery::create(statement);
        QVERIFY(inner.execute());
        QCOMPARE(inner.rowCount(), 2);
        while (inner.next()) {
        }
    }
    QCOMPARE(names, QStringList({ QStringLiteral("a"), QStringLiteral("b") }));

    // Once the outer query is gone the cached statement is used again.
    CDBQuery again = CDBQuery::create(statement);
    QVERIFY(again.execute());
    QCOMPARE(again.rowCount(), 2);
}

void CDBQueryTest::readErrorFailsTheSelect_data()
{
    QTest::addColumn<int>("code");
    // Whether the error asks for a recovery of the database at the next start: damage does, a
    // failed disk read does not.
    QTest::addColumn<bool>("recovery");

    QTest::newRow("disk I/O error") << int(CDBFaultInjection::IOError) << false;
    QTest::newRow("damaged page") << int(CDBFaultInjection::Corrupt) << true;
    // SQLite keeps the basic error code in the low byte of an extended one: 779 is 3 * 256 + 11,
    // and 11 stands for a corrupt database. This row fails if codes are compared without reducing
    // them.
    QTest::newRow("damaged index") << 779 << true;
    QTest::newRow("not a database") << 26 << false;
}

void CDBQueryTest::readErrorFailsTheSelect()
{
    QFETCH(int, code);
    QFETCH(bool, recovery);

    CLogCapture log;
    const QString statement = QStringLiteral("SELECT ID, Name FROM t ORDER BY ID");
    // The fault is tied to the text of the statement and must be set before the query runs.
    CDBConnection::current()->faultInjection().failRowFetch(statement, 1, code);
    CDBQuery query = CDBQuery::create(statement);
    qint32 count = 5;
    QVERIFY(!query.execute(&count));
    // The first row could still be read, but no count may be reported for an incomplete result.
    QCOMPARE(count, 5);
    // No row of the broken result can be read, nor taken for the whole.
    QVERIFY(!query.isActive());
    QVERIFY(!query.next());
    QVERIFY(!query.first());
    // The code of the failed read must survive the clean-up of the result, because callers tell
    // damage from other errors by it.
    QCOMPARE(query.lastError().nativeErrorCode(), QString::number(code));
    QVERIFY(log.contains(QStringLiteral("execute failed: \"") + statement));
    QVERIFY(log.contains(CDBFaultInjection::makeError(code).databaseText()));
    // The stored request and the log line must go together, so the log tells why a recovery will
    // run.
    QCOMPARE(m_Settings->isRecoveryRequested(), recovery);
    QCOMPARE(log.contains(QStringLiteral("recovered at the next start")), recovery);

    // The statement itself is fine again.
    QVERIFY(query.execute(&count));
    QCOMPARE(count, 2);
}

void CDBQueryTest::damagedPageFailsTheRowWalk()
{
    // 400 rows of 200 bytes are about 80 KB, enough to spread the table over many pages. The check
    // on the page count below makes sure that a middle page exists.
    QVERIFY(fillBigTable(400));
    const int pageSize = dbtest::scalar(QStringLiteral("PRAGMA page_size")).toInt();
    const int rootPage = dbtest::scalar(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'big'")).toInt();
    const int pageCount = dbtest::scalar(QStringLiteral("PRAGMA page_count")).toInt();
    QVERIFY(pageCount - rootPage > 10);
    // Closing the last connection moves the log into the file.
    CDBConnection::deleteAllConnections();
    const QString path = m_Settings->getDatabasePath();
    QVERIFY(!QFileInfo(path + QStringLiteral("-wal")).size());

    // The table's leaves follow its root page: overwrite one in the middle.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // SQLite counts pages from 1, hence the - 1. With root page 5 and 25 pages, page 15 is hit,
    // which starts at 14 times the page size.
    QVERIFY(file.seek(qint64(rootPage + (pageCount - rootPage) / 2 - 1) * pageSize));
    QCOMPARE(file.write(QByteArray(pageSize, char(0xFF))), qint64(pageSize));
    file.close();

    CLogCapture log;
    // The page with the schema is intact, so the statement can be prepared; the damage shows only
    // while the rows are read.
    CDBQuery query = CDBQuery::create(QStringLiteral("SELECT ID, Data FROM big"));
    QVERIFY(!query.execute());
    QVERIFY(!query.isActive());
    QVERIFY2(log.contains(QStringLiteral("Unable to fetch row")), qPrintable(log.lines().join('\n')));
    QVERIFY(log.contains(QStringLiteral("malformed")));
    QVERIFY(m_Settings->isRecoveryRequested());
    // The query keeps its error after the result is gone, and the connection class can still
    // recognise it as damage.
    QVERIFY(CDBConnection::isDamageError(query.lastError()));
    QVERIFY(CDBConnection::lastErrorText().contains(QStringLiteral("malformed")));
}

void CDBQueryTest::longValuesAreLoggedByLength()
{
    CLogCapture log;
    CAssertSpy spy;
    // The check on Count fails the statement.
    CDBQuery query = CDBQuery::create(QStringLiteral("INSERT INTO t (Name, Data, Count) VALUES (?, ?, -1)"));
    // 10 characters repeated 10000 times make the 100000 in the log text, of which only the first
    // 64 are shown.
    const QString longText = QStringLiteral("0123456789").repeated(10000);
    query.bindValue(0, QStringLiteral("a"));
    query.bindValue(1, longText);
    QVERIFY(!query.execute());
    QCOMPARE(query.boundValuesToString(),
             QStringLiteral("0 : a\n1 : %1... <100000 characters>").arg(longText.left(64)));
    // Without the cut, a line would hold all 100000 characters.
    for (const QString &line : log.lines())
        QVERIFY(line.size() < 1000);
    QVERIFY(log.contains(QStringLiteral("<100000 characters>")));

    // A character outside the basic plane is not cut in half.
    query.bindValue(1, QString(63, QLatin1Char('x')) + QString::fromUcs4(U"\U0001F600") + longText);
    QVERIFY(query.boundValuesToString().endsWith(QString(63, QLatin1Char('x')) + QStringLiteral("... <100065 characters>")));
}

void CDBQueryTest::releasedStatementGivesItsRowsBack()
{
    const int rows = 20000;
    QVERIFY(fillBigTable(rows));
    const QString statement = QStringLiteral("SELECT ID, Data FROM big WHERE ID > ?");
    // The query is destroyed on return, so whatever memory stays afterwards is held by the cached
    // statement. Failure gives -1 because QVERIFY can't be used in a lambda that returns a value.
    auto readAll = [&](int after) {
        CDBQuery query = CDBQuery::create(statement);
        query.bindValue(0, after);
        if (!query.execute())
            return -1;
        return query.rowCount();
    };
    // The first run fills SQLite's page cache; its size stays.
    QCOMPARE(readAll(rows - 1), 1);
    // Reads the whole table once, so that the page cache is full before the first measurement and
    // its growth is not taken for kept rows. Assigning an empty query releases the result.
    CDBQuery warm = CDBQuery::createUnprepared(QStringLiteral("SELECT ID, Data FROM big"));
    QVERIFY(warm.execute());
    warm = CDBQuery();
    QVERIFY(readAll(rows) == 0);

    const qint64 before = heapInUse();
    // IDs start at 1, so "greater than 0" returns all 20000 rows.
    QCOMPARE(readAll(0), rows);
    const qint64 after = heapInUse();
    // About 4 MB of rows were held while the query lived.
    QVERIFY2(after - before < 512 * 1024, qPrintable(QString::number(after - before)));

    // The statement is prepared again for its next use.
    QCOMPARE(readAll(rows - 3), 3);
}

void CDBQueryTest::movesOverRowsAsScrollableResult_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("statement");
    // Half is computed and has no declared type, unlike the three columns before it.
    const QString plain = QStringLiteral("SELECT Name, Data, Count, Count * 1.5 AS Half FROM t ORDER BY ID");
    // Each storage type, NULLs, and undeclared columns whose field type the
    // driver takes from the first row.
    const QString types = QStringLiteral(
        "SELECT k.R, k.B, k.F, k.N, k.D, t.Data, NULL AS Absent, x'00ff' AS Bytes, Count * 0.5 AS Half, "
        "CASE WHEN Count = 1 THEN 'one' ELSE Count END AS Mixed, COUNT(*) OVER () AS Total "
        "FROM t JOIN k ON k.ID = t.Count ORDER BY t.ID");
    // No row, a single row that is first and last at once, and enough rows to have one in the
    // middle.
    for (int rows : { 0, 1, 3 }) {
        QTest::addRow("plain, %d rows", rows) << rows << plain;
        QTest::addRow("types, %d rows", rows) << rows << types;
    }
}

void CDBQueryTest::movesOverRowsAsScrollableResult()
{
    // The same walk over a prepared query and over QtSql's own scrollable
    // result of the same statement gives the same answers, positions,
    // values and records at every step.
    QFETCH(int, rows);
    QFETCH(QString, statement);
    // Removes the rows from init(). The new rows get higher IDs, which is why table k is joined
    // through Count, which starts at 0.
    QVERIFY(dbtest::exec(QStringLiteral("DELETE FROM t")));
    // Three rows become n0 with bytes, n1 with NULL and n2 with bytes, and Count holds the row
    // number.
    for (int row = 0; row < rows; ++row)
        QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO t (Name, Data, Count) VALUES ('n%1', %2, %1)")
                                 .arg(row)
                                 .arg(row == 1 ? QStringLiteral("NULL") : QStringLiteral("x'0102'"))));
    // Row 1 is NULL throughout. Row 2 stores text in the BLOB and BOOLEAN columns, as SQLite
    // allows, so the declared type and the stored type differ.
    QVERIFY(dbtest::execScript(QStringLiteral(
        "CREATE TABLE k (ID INTEGER PRIMARY KEY, R REAL, B BLOB, F BOOLEAN, N NUMERIC(10,2), D DATETIME);"
        "INSERT INTO k VALUES (0, 0.25, x'', 1, 12.5, '2024-01-01T10:00:00.000');"
        "INSERT INTO k VALUES (1, NULL, NULL, NULL, NULL, NULL);"
        "INSERT INTO k VALUES (2, 7, 'text', 'yes', 3, 5);")));
    CDBQuery query = CDBQuery::create(statement);
    QVERIFY2(query.execute(), qPrintable(query.lastError().text()));
    QSqlQuery reference(*CDBConnection::current());
    QVERIFY(reference.exec(statement));
    // The walk that counts the rows at every execution.
    reference.last();
    // After last(), this goes past the end; first() and previous() then lead back to before the
    // first row, which is where a freshly executed query stands.
    reference.next();
    reference.first();
    reference.previous();

    using Step = std::function<bool(QSqlQuery &)>;
    // One list serves all row counts, so many steps are meant to fail. With three rows the first
    // four go to rows 0, 1, 0 and 2, and the next two run past the end; seek 5 is out of range for
    // every count.
    const QList<QPair<const char *, Step>> steps = {
        { "next", [](QSqlQuery &q) { return q.next(); } },
        { "next", [](QSqlQuery &q) { return q.next(); } },
        { "previous", [](QSqlQuery &q) { return q.previous(); } },
        { "last", [](QSqlQuery &q) { return q.last(); } },
        { "next", [](QSqlQuery &q) { return q.next(); } },
        { "next", [](QSqlQuery &q) { return q.next(); } },
        { "previous", [](QSqlQuery &q) { return q.previous(); } },
        { "seek 5", [](QSqlQuery &q) { return q.seek(5); } },
        { "seek 1", [](QSqlQuery &q) { return q.seek(1); } },
        { "seek -1 relative", [](QSqlQuery &q) { return q.seek(-1, true); } },
        { "first", [](QSqlQuery &q) { return q.first(); } },
        { "previous", [](QSqlQuery &q) { return q.previous(); } },
        { "previous", [](QSqlQuery &q) { return q.previous(); } },
        { "seek -3", [](QSqlQuery &q) { return q.seek(-3); } },
        { "next", [](QSqlQuery &q) { return q.next(); } },
        { "seek 2", [](QSqlQuery &q) { return q.seek(2); } },
    };
    // Writes everything that can be observed into one text, so that a single comparison covers it
    // and a difference can be read in the test output.
    auto state = [](QSqlQuery &q, bool answer) {
        QStringList values;
        // The wider statement has columns 0 to 10, so -1 and 11 also compare the answers for
        // columns that don't exist.
        for (int column = -1; column <= 11; ++column) {
            const QVariant value = q.value(column);
            values.append(QStringLiteral("%1:%2:%3:%4")
                              .arg(value.typeName(), value.toString())
                              .arg(value.isNull())
                              .arg(q.isNull(column)));
        }
        // The record is compared apart from the values, since it also carries names, tables and
        // field types, which must be there even without a row.
        const QSqlRecord record = q.record();
        QStringList fields;
        for (int column = 0; column < record.count(); ++column) {
            const QSqlField field = record.field(column);
            fields.append(QStringLiteral("%1:%2:%3:%4:%5")
                              .arg(field.name(), field.tableName(), QString::fromLatin1(QVariant::typeToName(field.type())))
                              .arg(field.typeID())
                              .arg(field.value().toString()));
        }
        return QStringLiteral("%1 at %2 valid %3 size %4 record %5 [%6]")
            .arg(answer)
            .arg(q.at())
            .arg(q.isValid())
            .arg(q.size())
            .arg(fields.join(QLatin1Char(' ')), values.join(QLatin1Char(' ')));
    };
    // Compares the starting positions; no step was made yet, so true is only a filler.
    QCOMPARE(state(query, true), state(reference, true));
    // The step is an argument of state() and so runs before state() looks at the query, which it
    // gets by reference.
    for (const auto &step : steps)
        QCOMPARE(QString::fromLatin1(step.first) + state(query, step.second(query)),
                 QString::fromLatin1(step.first) + state(reference, step.second(reference)));
    // The row count must not depend on where the walk ended.
    QCOMPARE(query.rowCount(), rows);
}

void CDBQueryTest::failedStepGivesTheDriversError_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("busy");
    // abs() of the smallest integer fails while the row is made.
    const QString overflow = QStringLiteral("abs(-9223372036854775807 - 1)");
    QTest::newRow("first row") << QStringLiteral("SELECT ID, %1 FROM t ORDER BY ID").arg(overflow) << false;
    // ID 1 gives 0 and ID 2 overflows, so the error comes after one good row.
    QTest::newRow("second row")
        << QStringLiteral("SELECT ID, CASE WHEN ID > 1 THEN %1 ELSE 0 END FROM t ORDER BY ID").arg(overflow) << false;
    QTest::newRow("constraint") << QStringLiteral("INSERT INTO t (Name, Count) VALUES ('c', -1)") << false;
    QTest::newRow("busy database") << QStringLiteral("INSERT INTO t (Name) VALUES ('c')") << true;
}

void CDBQueryTest::failedStepGivesTheDriversError()
{
    QFETCH(QString, statement);
    QFETCH(bool, busy);
    const QString other = QStringLiteral("CDBQueryTest other");
    {
        // This connection has a name of its own, so the default connection is not replaced. The
        // block around it ends its life before removeDatabase(), which needs a connection that
        // nobody uses any more.
        QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), other);
        locker.setDatabaseName(m_Settings->getDatabasePath());
        locker.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        QVERIFY(locker.open());
        // An exclusive transaction keeps the tested connection from writing until the ROLLBACK
        // below.
        if (busy)
            QVERIFY(QSqlQuery(locker).exec(QStringLiteral("BEGIN EXCLUSIVE")));

        CLogCapture log;
        CAssertSpy spy;
        CDBQuery query = CDBQuery::createWithoutLock(statement);
        QVERIFY(!query.execute());
        QSqlQuery reference(*CDBConnection::current());
        QVERIFY(reference.prepare(statement));
        // exec() can succeed although a later row fails, so the reference must be walked to its
        // end before its error is read.
        if (reference.exec()) {
            while (reference.next()) {
            }
        }
        const QSqlError expected = reference.lastError();
        QVERIFY(expected.isValid());
        QCOMPARE(query.lastError().text(), expected.text());
        QCOMPARE(query.lastError().type(), expected.type());
        QCOMPARE(query.lastError().nativeErrorCode(), expected.nativeErrorCode());
        QVERIFY(log.contains(expected.databaseText()));
        // Frees the database for the second attempt. When no transaction was begun, this fails
        // without effect, and its result is not looked at.
        QSqlQuery(locker).exec(QStringLiteral("ROLLBACK"));
    }
    QSqlDatabase::removeDatabase(other);

    // The statement runs again once the cause is gone.
    if (busy) {
        CDBQuery query = CDBQuery::createWithoutLock(statement);
        QVERIFY(query.execute());
        QCOMPARE(query.rowsAffected(), 1);
    }
}

void CDBQueryTest::columnIndexFollowsSchemaChange()
{
    const QString statement = QStringLiteral("SELECT * FROM u ORDER BY ID");
    QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO u (ID, TID) VALUES (7, 1)")));
    {
        // The query must be gone before the table is dropped, as SQLite refuses DROP TABLE while a
        // SELECT on the same connection is still active.
        CDBQuery query = CDBQuery::create(statement);
        QVERIFY(query.execute() && query.next());
        QCOMPARE(query.getUInt(QStringLiteral("TID")), 1u);
    }
    // The table comes back with its columns in the other order: the cached
    // statement is prepared again by SQLite and its columns move.
    QVERIFY(dbtest::execScript(QStringLiteral(
        "DROP TABLE u;"
        "CREATE TABLE u (TID INTEGER NOT NULL, ID INTEGER PRIMARY KEY);"
        "INSERT INTO u (TID, ID) VALUES (2, 8);")));
    // TID was the second column and is now the first. With the old positions, TID would read 8 and
    // ID would read 2, so positions remembered by name must be renewed.
    CDBQuery query = CDBQuery::create(statement);
    QVERIFY(query.execute() && query.next());
    QCOMPARE(query.getUInt(QStringLiteral("TID")), 2u);
    QCOMPARE(query.getUInt(QStringLiteral("ID")), 8u);
    QCOMPARE(query.record().fieldName(0), QStringLiteral("TID"));
}

ZQ_TEST_MAIN(CDBQueryTest)
#include "CDBQueryTest.moc"
