#include <QtTest>

#include "CDBTestSupport.h"
#include "CTestEnvironment.h"
#include "db/CDBConnection.h"
#include "db/CDBRowStream.h"

namespace {

const QString NamesIn = QStringLiteral("SELECT Name FROM t WHERE Folder = ? AND Name >= ? ORDER BY Name");

QStringList namesOf(CDBRowStream &stream)
{
    QStringList names;
    while (stream.next())
        names.append(stream.getString(0));
    return names;
}

QStringList streamNames(const QString &folder, const QVariant &from = QStringLiteral(""))
{
    CDBRowStream stream(NamesIn);
    stream.bindValue(0, folder);
    if (from.isValid())
        stream.bindValue(1, from);
    if (!stream.execute())
        return { QStringLiteral("failed: ") + stream.lastError().text() };
    QStringList names = namesOf(stream);
    if (stream.lastError().isValid())
        names.append(QStringLiteral("failed: ") + stream.lastError().text());
    return names;
}

} // namespace

// A stream's statement is kept by the connection between runs: each run
// still reads the rows of its own values from the first one, after schema
// changes too, and fails as a freshly prepared statement would.
class CDBRowStreamTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_Settings = new CTestDBSettings; }
    void cleanupTestCase() { delete m_Settings; }

    void init()
    {
        m_Settings->reset();
        QVERIFY(dbtest::execScript(QStringLiteral(
            "CREATE TABLE t (ID INTEGER PRIMARY KEY, Folder TEXT NOT NULL, Name TEXT NOT NULL);"
            "INSERT INTO t (Folder, Name) VALUES ('/a/', 'x'), ('/a/', 'y'), ('/a/', 'z'), ('/b/', 'w');")));
    }

    void runsAgainWithItsOwnValues()
    {
        QCOMPARE(streamNames(QStringLiteral("/a/")), QStringList({ "x", "y", "z" }));
        QCOMPARE(streamNames(QStringLiteral("/b/")), QStringList({ "w" }));
        // A value left unbound is NULL, not the one of the run before.
        QCOMPARE(streamNames(QStringLiteral("/a/"), QVariant()), QStringList());

        // Broken off after its first row, the next run starts at the first.
        {
            CDBRowStream stream(NamesIn);
            stream.bindValue(0, QStringLiteral("/a/"));
            stream.bindValue(1, QStringLiteral("y"));
            QVERIFY(stream.execute());
            QVERIFY(stream.next());
            QCOMPARE(stream.getString(0), QStringLiteral("y"));
        }
        QCOMPARE(streamNames(QStringLiteral("/a/")), QStringList({ "x", "y", "z" }));
    }

    // Two streams of one text open at once each read their own rows.
    void twoStreamsOfOneTextAtOnce()
    {
        CDBRowStream first(NamesIn);
        first.bindValue(0, QStringLiteral("/a/"));
        first.bindValue(1, QStringLiteral(""));
        QVERIFY(first.execute());
        QVERIFY(first.next());
        {
            CDBRowStream second(NamesIn);
            second.bindValue(0, QStringLiteral("/b/"));
            second.bindValue(1, QStringLiteral(""));
            QVERIFY(second.execute());
            QCOMPARE(namesOf(second), QStringList({ "w" }));
        }
        QCOMPARE(first.getString(0), QStringLiteral("x"));
        QCOMPARE(namesOf(first), QStringList({ "y", "z" }));
        QCOMPARE(streamNames(QStringLiteral("/a/"), QStringLiteral("z")), QStringList({ "z" }));
    }

    void schemaChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("index added") << "CREATE INDEX i ON t (Folder, Name)" << QStringList({ "x", "y", "z" });
        QTest::newRow("column added") << "ALTER TABLE t ADD COLUMN Extra TEXT" << QStringList({ "x", "y", "z" });
        QTest::newRow("table made again") << "DROP TABLE t; CREATE TABLE t (Name TEXT, Folder TEXT);"
                                             "INSERT INTO t VALUES ('q', '/a/')"
                                          << QStringList({ "q" });
        QTest::newRow("table gone") << "DROP TABLE t"
                                    << QStringList({ "failed: no such table: t Unable to prepare statement" });
        QTest::newRow("column gone") << "ALTER TABLE t RENAME COLUMN Name TO Title"
                                     << QStringList({ "failed: no such column: Name Unable to prepare statement" });
    }

    void schemaChanges()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, names);
        QCOMPARE(streamNames(QStringLiteral("/a/")), QStringList({ "x", "y", "z" }));
        // Changed by another connection, as a schema update would.
        bool changed = false;
        dbtest::runOnThread([&] { changed = dbtest::execScript(change); });
        QVERIFY(changed);
        // The first run after another connection's change may learn of it
        // only while stepping, as a fresh statement prepared against the
        // schema this connection still knows does: it fails with the same
        // database text, reading the rows or preparing them.
        const QStringList first = streamNames(QStringLiteral("/a/"));
        if (names.first().startsWith(QLatin1String("failed: ")))
            QVERIFY2(first.size() == 1 && first.first().startsWith(names.first().section(QLatin1String(" Unable"), 0, 0)),
                     qPrintable(first.join('|')));
        else
            QCOMPARE(first, names);
        QCOMPARE(streamNames(QStringLiteral("/a/")), names);
    }

    // The connection closes with statements kept; the next one runs as new.
    void connectionReplaced()
    {
        QCOMPARE(streamNames(QStringLiteral("/a/")), QStringList({ "x", "y", "z" }));
        QVERIFY(CDBConnection::deleteAllConnections() >= 1);
        QCOMPARE(streamNames(QStringLiteral("/b/")), QStringList({ "w" }));
    }

private:
    CTestDBSettings *m_Settings = nullptr;
};

ZQ_TEST_MAIN(CDBRowStreamTest)
#include "CDBRowStreamTest.moc"
