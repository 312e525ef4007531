#include <QtTest>

#include "CDBTestSupport.h"
#include "CTestEnvironment.h"
#include "db/CDBConnection.h"
#include "db/CDBQuery.h"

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

private:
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
    qint32 count = -1;
    QVERIFY(query.execute(&count));
    QCOMPARE(count, 0);
    QCOMPARE(query.rowCount(), 0);
    QVERIFY(query.checkRows(CDBQuery::NoneOrSingle));
    QVERIFY(query.checkRows(CDBQuery::NoneOrMore));
    QVERIFY(log.lines().isEmpty());

    QVERIFY(!query.checkRows(CDBQuery::Single));
    QVERIFY(log.contains(QStringLiteral("unexpected rowCount expected: 1 retrieved: 0")));
    QVERIFY(log.contains(QStringLiteral("SELECT * FROM t WHERE Name = ?")));
    QVERIFY(!query.next());
    QCOMPARE(query.firstInt(), 0);
}

void CDBQueryTest::checkRowsReportsMismatch_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("expectation");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QString>("logText");

    QTest::newRow("two rows, none or single") << "SELECT * FROM t" << int(CDBQuery::NoneOrSingle) << false
                                              << "unexpected rowCount expected: {0,1} retrieved: 2";
    QTest::newRow("two rows, single or more") << "SELECT * FROM t" << int(CDBQuery::SingleOrMore) << true << "";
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
    QVERIFY(CDBQuery::expectationToString(5).isNull());
}

void CDBQueryTest::lowerCaseSelectIsSelect()
{
    CDBQuery query = CDBQuery::create(QStringLiteral("select Name from t order by ID"));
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
    QCOMPARE(query.toString(), QStringLiteral("SELECT * FROM t WHERE Name = ? AND ID > ?\n0 : a\n1 : 7"));
}

void CDBQueryTest::secretsStayOutOfTheLog()
{
    CDBQuery bytes = CDBQuery::create(QStringLiteral("UPDATE t SET Data = ? WHERE Name = ?"));
    bytes.bindValue(0, QByteArray("very secret bytes"));
    bytes.bindValue(1, QStringLiteral("a"));
    QCOMPARE(bytes.boundValuesToString(), QStringLiteral("0 : <17 bytes>\n1 : a"));

    QVERIFY(dbtest::exec(QStringLiteral("CREATE TABLE s (ID INTEGER PRIMARY KEY, SpaceKey TEXT NOT NULL)")));
    CDBQuery secret = CDBQuery::create(QStringLiteral("INSERT INTO s (SpaceKey) VALUES (?)"));
    secret.bindValue(0, QStringLiteral("hunter2"));
    QVERIFY(!secret.toString().contains(QStringLiteral("hunter2")));
    QVERIFY(secret.toString().contains(QStringLiteral("<7 characters>")));
}

void CDBQueryTest::nullAndEmptyTextsBind()
{
    CDBQuery insert = CDBQuery::create(QStringLiteral("INSERT INTO t (Name, Data) VALUES (?, ?)"));
    insert.bindValue(0, QStringLiteral("null"));
    insert.bindValue(1, QString());
    QVERIFY(insert.execute());
    insert.bindValue(0, QStringLiteral("empty"));
    insert.bindValue(1, QStringLiteral(""));
    QVERIFY(insert.execute());

    QCOMPARE(dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM t WHERE Data IS NULL")).toInt(), 1);
    QCOMPARE(dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM t WHERE Data = ''")).toInt(), 1);
}

void CDBQueryTest::onlyUniqueViolationsAreDuplicates_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("duplicate");

    QTest::newRow("unique key") << "INSERT INTO t (Name) VALUES ('a')" << true << true;
    QTest::newRow("primary key") << "INSERT INTO t (ID, Name) VALUES (1, 'c')" << true << true;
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
    bool isDuplicate = !duplicate;
    QCOMPARE(query.execute(&count, &isDuplicate), result);
    QCOMPARE(isDuplicate, duplicate);
    if (duplicate) {
        QCOMPARE(count, 0);
        QCOMPARE(query.resultCount(), 0);
        QCOMPARE(spy.count(), 0);
    } else {
        QVERIFY(log.contains(QStringLiteral("execute failed:")));
        QVERIFY(spy.contains(QStringLiteral("conn_ok && query_ok")));
    }
    QCOMPARE(dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM t")).toInt(), 2);
}

void CDBQueryTest::unknownColumnGivesEmptyValues()
{
    CLogCapture log;
    CDBQuery query = CDBQuery::create(QStringLiteral("SELECT ID, Name FROM t ORDER BY ID"));
    QVERIFY(query.execute());
    QVERIFY(query.next());
    QCOMPARE(query.getUInt(QStringLiteral("ID")), 1u);
    QVERIFY(query.getString(QStringLiteral("Missing")).isNull());
    QCOMPARE(query.getUInt(QStringLiteral("Missing")), 0u);
    QVERIFY(query.getByteArray(QStringLiteral("name")).isNull());
    QCOMPARE(query.fieldNames(QStringLiteral("f")).size(), 2);
    QVERIFY(query.fieldNames(QStringLiteral("f")).contains(QStringLiteral("f.Name")));
}

void CDBQueryTest::joinColumnOfSameNameTakesLast()
{
    QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO u (ID, TID) VALUES (40, 2)")));
    CDBQuery query = CDBQuery::create(QStringLiteral("SELECT * FROM t JOIN u ON u.TID = t.ID"));
    QVERIFY(query.execute());
    QVERIFY(query.next());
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
    QCOMPARE(id, 3u);

    CAssertSpy spy;
    CDBQuery select = CDBQuery::create(QStringLiteral("SELECT * FROM t"));
    QVERIFY(select.execute());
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
    CDBConnection::setLastErrorText(QString());
    CDBQuery query = prepared ? CDBQuery::create(statement) : CDBQuery::createUnprepared(statement);
    qint32 count = 5;
    QVERIFY(!query.execute(&count));
    QCOMPARE(count, 5);
    QVERIFY2(log.contains(logText), qPrintable(log.lines().join('\n')));
    QVERIFY(log.contains(QStringLiteral("[Critical]")));
    QVERIFY(spy.contains(assertion));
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

ZQ_TEST_MAIN(CDBQueryTest)
#include "CDBQueryTest.moc"
