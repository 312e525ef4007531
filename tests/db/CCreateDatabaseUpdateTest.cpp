/*
 * Checks how CCreateDatabase upgrades and repairs an existing SQLite database: it compares the
 * stored layout with the declared one, rebuilds tables that differ and puts back a table whose
 * rebuild stopped halfway. A test first prepares a state, from the version 2 script or from tables
 * made by hand, then calls create(), update() or a restore method and checks tables, rows and
 * progress texts with its own queries. The failure tests arm a countdown on the current connection
 * so that one chosen statement fails, and set it back to 0 before their own queries run.
 */
#include <QtTest>

#include "CDBTestSupport.h"
#include "CTestEnvironment.h"
#include "db/CCreateDatabase.h"
#include "db/CDBConnection.h"
#include "db/CDBQuery.h"

namespace {

// A file that is not found or does not open gives an empty string, which loadVersion2() reports as
// a failure.
QString readFixture(const QString &name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("../data/db/") + name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Sorted, so that comparisons do not depend on the order in which the diff lists its entries.
QStringList names(const QList<CDBSchemaDefinition> &definitions)
{
    QStringList result;
    for (const CDBSchemaDefinition &def : definitions)
        result.append(def.getName());
    result.sort();
    return result;
}

QStringList changedNames(const CDBSchemaDiff &diff)
{
    QStringList result;
    for (const auto &pair : diff.changed)
        result.append(pair.first.getName());
    result.sort();
    return result;
}

// A missing table counts as 0 rows instead of causing a failing query, so the counts of tbl_file
// and temptbl_file can be added whichever of the two exists.
int rowsIn(const QString &table)
{
    return dbtest::tableNames().contains(table)
        ? dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt()
        : 0;
}

// One text for each step, with the percentage rounded down: of 12 steps, step 1 gives 100 / 12 =
// 8, step 5 gives 500 / 12 = 41 and step 12 gives 100.
QStringList expectedProgress(int steps)
{
    QStringList texts;
    for (int k = 1; k <= steps; ++k)
        texts.append(QStringLiteral("Updating Database %1%").arg(qint64(k) * 100 / steps));
    return texts;
}

} // namespace

// Qt Test runs initTestCase() once, init() before each test function and cleanupTestCase() last.
// The other private slots are the tests; helpers stay under plain private so that they are not run
// as tests.
class CCreateDatabaseUpdateTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void comparesOldLayoutWithDeclaration();
    void upgradesVersion2KeepingRows();
    void failedRebuildKeepsTheOldTable();
    void restoreDiscardsStrayTempTable();
    void restoreRenamesLoneTempTable();
    void restoreSkipsInternalNames();
    void recoveryRunReportsProgressAndClearsRequest();
    void failedStatementsNeverLoseTheUpgrade();
    void failedSchemaReadFailsTheUpgrade();
    void failedStatementsNeverLoseAnInterruptedRebuild();
    void updateRestoresAnInterruptedRebuild();

private:
    bool loadVersion2();
    // tbl_file with five rows renamed to temptbl_file, as a rebuild leaves it
    // when it stops after the drop, and an empty tbl_file made by a later start.
    void makeInterruptedRebuild(CCreateDatabase &schema);

    // Created in initTestCase() and deleted in cleanupTestCase(); the tests in between share this
    // one object.
    CTestDBSettings *m_Settings = nullptr;
    // Receives the progress texts of the CCreateDatabase objects built on it. Tests that compare
    // the whole list depend on init() having emptied it.
    CRecordingStartUp m_StartUp;
};

void CCreateDatabaseUpdateTest::initTestCase()
{
    m_Settings = new CTestDBSettings;
}

void CCreateDatabaseUpdateTest::cleanupTestCase()
{
    delete m_Settings;
}

void CCreateDatabaseUpdateTest::init()
{
    m_Settings->reset();
    m_StartUp.messages.clear();
}

bool CCreateDatabaseUpdateTest::loadVersion2()
{
    const QString script = readFixture(QStringLiteral("v2.sql"));
    return !script.isEmpty() && dbtest::execScript(script);
}

void CCreateDatabaseUpdateTest::comparesOldLayoutWithDeclaration()
{
    QVERIFY(loadVersion2());
    CCreateDatabase schema(&m_StartUp);
    CDBSchemaDiff tables;
    CDBSchemaDiff indexes;
    QVERIFY(schema.getSchemaDiff(tables, indexes));
    QCOMPARE(changedNames(tables), QStringList({ "tbl_file", "tbl_history", "tbl_space", "tbl_version" }));
    QCOMPARE(names(tables.toDrop), QStringList({ "tbl_oldsettings" }));
    QCOMPARE(names(tables.unchanged), QStringList({ "tbl_control", "tbl_eventin", "tbl_registration" }));
    // Of the 30 declared tables the script already has the 4 changed and the 3 unchanged ones
    // above. tbl_oldsettings is not declared, so it is not among the 7.
    QCOMPARE(tables.toCreate.size(), 30 - 7);
    // Runs of white space do not count, letter case does.
    QVERIFY(names(indexes.unchanged).contains("IndVersionGlobalID"));
    QCOMPARE(changedNames(indexes), QStringList({ "IndVersionResourceID" }));
    QCOMPARE(names(indexes.toDrop), QStringList({ "IndOldSettingsName" }));
}

void CCreateDatabaseUpdateTest::upgradesVersion2KeepingRows()
{
    QVERIFY(loadVersion2());
    CCreateDatabase schema(&m_StartUp);
    // The declared index over tbl_version.VersionNo cannot exist before the
    // table is rebuilt: creation leaves it to the update.
    QVERIFY(schema.create());
    QVERIFY(schema.update());

    CDBSchemaDiff tables;
    CDBSchemaDiff indexes;
    QVERIFY(schema.getSchemaDiff(tables, indexes));
    QCOMPARE(tables.unchanged.size(), 30);
    QCOMPARE(indexes.unchanged.size(), 24);
    QVERIFY(tables.toDrop.isEmpty() && indexes.toDrop.isEmpty());
    QVERIFY(!dbtest::tableNames().contains("tbl_oldsettings"));
    // Searching the joined names finds a temporary copy left behind by any of the rebuilt tables.
    QVERIFY(!dbtest::tableNames().join(',').contains("temp"));

    // Missing tables came with create(). 2 dropped indexes (one changed),
    // 1 dropped table, 4 rebuilt tables, 5 indexes made on the old tables.
    QCOMPARE(m_StartUp.messages, expectedProgress(12));

    // In SQLite, joining NULL with || gives NULL and group_concat() skips it, so a NULL in any of
    // these columns would show up as a missing row. One string thus checks both the rows and that
    // the columns are filled.
    QCOMPARE(dbtest::scalar("SELECT group_concat(ID || ':' || Name || ':' || CreateTime || ':' || VersionNo || ':' "
                            "|| CurrentVersionID || ':' || Permissions || ':' || FSID, ',') "
                            "FROM (SELECT * FROM tbl_file ORDER BY ID)").toString(),
             QStringLiteral("3:/:10.5:0:0:0:0,7:a.txt:20.25:2:11:0:0"));
    // 0.0 instead of 0 shows that ArchiveTime is stored as a real number, while VersionNo is the
    // integer 0.
    QCOMPARE(dbtest::scalar("SELECT ID || ' ' || Size || ' ' || hex(Fingerprint) || ' ' || VersionNo || ' ' || ArchiveTime "
                            "FROM tbl_version").toString(),
             QStringLiteral("11 1234 00FF 0 0.0"));
    // ScanOptions and ScanMode are joined without a space, so 10 means 1 and 0. coalesce() is
    // needed because a NULL root would turn the whole text into NULL.
    QCOMPARE(dbtest::scalar("SELECT OriginalName || ' ' || hex(SpaceKey) || ' ' || ScanOptions || ScanMode || ' ' "
                            "|| coalesce(PreviousSpaceRoot, 'null') FROM tbl_space").toString(),
             QStringLiteral("Photos BB 10 null"));
    QVERIFY(dbtest::scalar("SELECT Details FROM tbl_history").isNull());

    // A deleted row's ID is not handed out again after the rebuild.
    QVERIFY(dbtest::exec("INSERT INTO tbl_file (SpaceID, CreatorID, CreateTime, Flags, Path, Name) "
                         "VALUES (1, 1, 1.0, 4, '/', 'new')"));
    // The highest ID left is 7, so counting on from the rows would give 8. Getting 10 shows that
    // the AUTOINCREMENT counter kept by SQLite survived the rebuild.
    QCOMPARE(dbtest::scalar("SELECT MAX(ID) FROM tbl_file").toInt(), 10);

    // A second update finds nothing to do and therefore reports no progress at all.
    m_StartUp.messages.clear();
    QVERIFY(schema.update());
    QVERIFY(m_StartUp.messages.isEmpty());
}

// The old row has no value for the missing NOT NULL column, so it cannot be copied into the
// declared layout. update() must then fail and leave the table and its row as they were.
void CCreateDatabaseUpdateTest::failedRebuildKeepsTheOldTable()
{
    CCreateDatabase schema(&m_StartUp);
    // A comment table without its NOT NULL text column, and a row in it.
    QVERIFY(dbtest::execScript("CREATE TABLE tbl_comment ( ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, SpaceID INTEGER "
                               "NOT NULL, FileID INTEGER NOT NULL, VersionID INTEGER NOT NULL, CreatorID INTEGER NOT NULL, "
                               "CreateTime REAL NOT NULL, GlobalID TEXT COLLATE BINARY NOT NULL );"
                               "INSERT INTO tbl_comment (SpaceID, FileID, VersionID, CreatorID, CreateTime, GlobalID) "
                               "VALUES (1, 2, 3, 4, 5.0, 'c');"));
    // create() leaves the existing tbl_comment alone, so its short layout is still there for
    // update() to find.
    QVERIFY(schema.create());
    QVERIFY(schema.setDatabaseVersion());
    const QString before = dbtest::scalar("SELECT sql FROM sqlite_master WHERE name = 'tbl_comment'").toString();

    CAssertSpy spy;
    QVERIFY(!schema.update());
    // Comparing the stored SQL text is stricter than comparing columns: it also notices a table
    // that was replaced by a similar one.
    QCOMPARE(dbtest::scalar("SELECT sql FROM sqlite_master WHERE name = 'tbl_comment'").toString(), before);
    QCOMPARE(dbtest::scalar("SELECT GlobalID FROM tbl_comment").toString(), QStringLiteral("c"));
    QVERIFY(!dbtest::tableNames().contains("temptbl_comment"));
    QVERIFY(spy.contains("conn_ok && query_ok"));
}

// Both names exist and tbl_file has a row, so tbl_file wins, even though the temporary table is
// not empty either. Compare makeInterruptedRebuild(), where tbl_file is empty and the temporary
// table holds the rows.
void CCreateDatabaseUpdateTest::restoreDiscardsStrayTempTable()
{
    CCreateDatabase schema(&m_StartUp);
    QVERIFY(schema.create());
    QVERIFY(dbtest::execScript("INSERT INTO tbl_file (SpaceID, CreatorID, CreateTime, Flags, Path, Name) "
                               "VALUES (1, 1, 1.0, 4, '/', 'a');"
                               "CREATE TABLE temptbl_file (Junk TEXT);"
                               "INSERT INTO temptbl_file VALUES ('junk');"));
    QVERIFY(schema.restoreTable("tbl_file"));
    QVERIFY(!dbtest::tableNames().contains("temptbl_file"));
    QCOMPARE(dbtest::scalar("SELECT Name FROM tbl_file").toString(), QStringLiteral("a"));
    // The three indexes of tbl_file must outlive the removal of the temporary table.
    QCOMPARE(dbtest::scalar("SELECT COUNT(*) FROM sqlite_master WHERE tbl_name = 'tbl_file' AND type = 'index'").toInt(), 3);
}

// With only the temporary table left, the restore gives it back its real name, rows included. The
// diff afterwards shows that the renamed table still matches its declaration.
void CCreateDatabaseUpdateTest::restoreRenamesLoneTempTable()
{
    CCreateDatabase schema(&m_StartUp);
    QVERIFY(schema.create());
    QVERIFY(dbtest::execScript("INSERT INTO tbl_file (SpaceID, CreatorID, CreateTime, Flags, Path, Name) "
                               "VALUES (1, 1, 1.0, 4, '/', 'a');"
                               "ALTER TABLE tbl_file RENAME TO temptbl_file;"));
    QVERIFY(schema.restoreTable("tbl_file"));
    QVERIFY(!dbtest::tableNames().contains("temptbl_file"));
    QCOMPARE(dbtest::scalar("SELECT Name FROM tbl_file").toString(), QStringLiteral("a"));
    CDBSchemaDiff tables;
    CDBSchemaDiff indexes;
    QVERIFY(schema.getSchemaDiff(tables, indexes));
    QCOMPARE(tables.unchanged.size(), 30);

    // Neither name present: nothing to restore.
    QVERIFY(dbtest::exec("DROP TABLE tbl_comment"));
    QVERIFY(!schema.restoreTable("tbl_comment"));
}

// For SQLite's own table a restore succeeds with nothing to do, whereas updateTable() refuses both
// that name and a temporary one.
void CCreateDatabaseUpdateTest::restoreSkipsInternalNames()
{
    CCreateDatabase schema(&m_StartUp);
    QVERIFY(schema.create());
    QVERIFY(schema.restoreTable("sqlite_sequence"));
    QVERIFY(!schema.updateTable("temptbl_file"));
    QVERIFY(!schema.updateTable("sqlite_sequence"));
}

void CCreateDatabaseUpdateTest::recoveryRunReportsProgressAndClearsRequest()
{
    CCreateDatabase schema(&m_StartUp);
    // Without a recovery request the run succeeds at once and reports nothing.
    QVERIFY(schema.restoreTables());
    QVERIFY(m_StartUp.messages.isEmpty());

    // AUTOINCREMENT makes SQLite add its sqlite_sequence table, so with t1 to t5 and tempt1 there
    // are seven tables. That matches the texts below: 100 / 7 = 14, 200 / 7 = 28, up to 600 / 7 =
    // 85, with no text for 100.
    QVERIFY(dbtest::execScript("CREATE TABLE t1 (ID INTEGER PRIMARY KEY AUTOINCREMENT, V TEXT);"
                               "CREATE TABLE t2 (ID INTEGER PRIMARY KEY AUTOINCREMENT);"
                               "CREATE TABLE t3 (ID INTEGER);CREATE TABLE t4 (ID INTEGER);CREATE TABLE t5 (ID INTEGER);"
                               "CREATE TABLE tempt1 (ID INTEGER PRIMARY KEY AUTOINCREMENT, V TEXT);"
                               "INSERT INTO t1 (V) VALUES ('kept');"));
    m_Settings->setRecoveryRequested(true);
    QVERIFY(schema.restoreTables());
    QCOMPARE(m_StartUp.messages,
             QStringList({ "Checking Database 14%", "Checking Database 28%", "Checking Database 42%",
                           "Checking Database 57%", "Checking Database 71%", "Checking Database 85%" }));
    QVERIFY(!m_Settings->isRecoveryRequested());
    QVERIFY(!dbtest::tableNames().contains("tempt1"));
    QCOMPARE(dbtest::scalar("SELECT V FROM t1").toString(), QStringLiteral("kept"));
}

// A failed QVERIFY returns from this helper only; the calling test goes on, although it is already
// marked as failed.
void CCreateDatabaseUpdateTest::makeInterruptedRebuild(CCreateDatabase &schema)
{
    QVERIFY(schema.create());
    QVERIFY(schema.setDatabaseVersion());
    for (int i = 1; i <= 5; ++i) {
        QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO tbl_file (SpaceID, CreatorID, CreateTime, Flags, Path, Name) "
                                            "VALUES (1, 1, 1.0, 4, '/', 'f%1')").arg(i)));
    }
    // Renaming keeps the five rows and takes them out of tbl_file in one step, which is the state
    // after a rebuild has dropped the old table but not yet renamed its copy.
    QVERIFY(dbtest::exec("ALTER TABLE tbl_file RENAME TO temptbl_file"));
    // This second create() stands for the later start: it finds no tbl_file and makes an empty one
    // beside the copy.
    QVERIFY(schema.create());
    QCOMPARE(rowsIn("tbl_file"), 0);
}

// Every statement of an upgrade in turn fails: the upgrade then reports the
// failure and every row is still there; a run that reports success has done
// the whole upgrade.
void CCreateDatabaseUpdateTest::failedStatementsNeverLoseTheUpgrade()
{
    CAssertSpy spy;
    // The loop has no fixed end: once the countdown is longer than the upgrade, no statement
    // fails, update() succeeds and the loop breaks. The limit of 500 stops it if that never
    // happens.
    for (int failing = 1;; ++failing) {
        QVERIFY2(failing < 500, "the upgrade never succeeded");
        // A failed attempt may have done part of the work, so each round starts again from the
        // version 2 script.
        m_Settings->reset();
        QVERIFY(loadVersion2());
        CCreateDatabase schema(&m_StartUp);
        QVERIFY(schema.create());
        // Armed only after create(), so the count starts with the first statement of update().
        CDBConnection::current()->setFailureCountdown(failing);
        const bool updated = schema.update();
        // Switched off before the checks, because their queries use up the countdown as well.
        CDBConnection::current()->setFailureCountdown(0);

        const QString context = QStringLiteral("statement %1 failing").arg(failing);
        QCOMPARE(dbtest::scalar("SELECT group_concat(ID, ',') FROM (SELECT ID FROM tbl_file ORDER BY ID)").toString(),
                 QStringLiteral("3,7"));
        // A reported failure is fine as long as rows 3 and 7 are still there; only a reported
        // success has to show the complete layout.
        if (!updated)
            continue;
        CDBSchemaDiff tables;
        CDBSchemaDiff indexes;
        QVERIFY(schema.getSchemaDiff(tables, indexes));
        QVERIFY2(tables.unchanged.size() == 30 && indexes.unchanged.size() == 24, qPrintable(context));
        break;
    }
}

// A column missing from a table that no index reads: taking an unreadable
// schema for an empty one would create nothing and report success.
void CCreateDatabaseUpdateTest::failedSchemaReadFailsTheUpgrade()
{
    CCreateDatabase schema(&m_StartUp);
    QVERIFY(dbtest::execScript("CREATE TABLE tbl_comment ( ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, SpaceID INTEGER "
                               "NOT NULL, FileID INTEGER NOT NULL, VersionID INTEGER NOT NULL, CreatorID INTEGER NOT NULL, "
                               "CreateTime REAL NOT NULL, GlobalID TEXT COLLATE BINARY NOT NULL );"));
    QVERIFY(schema.create());
    QVERIFY(schema.setDatabaseVersion());
    CAssertSpy spy;
    // The first statement reads the table list, the second the schema.
    CDBConnection::current()->setFailureCountdown(2);
    QVERIFY(!schema.update());
    CDBConnection::current()->setFailureCountdown(0);
    CDBSchemaDiff tables;
    CDBSchemaDiff indexes;
    QVERIFY(schema.getSchemaDiff(tables, indexes));
    // The failed run must have left the difference in place, so that the next update can still see
    // it.
    QCOMPARE(changedNames(tables), QStringList({ "tbl_comment" }));
    // This tbl_comment has no rows, so unlike in failedRebuildKeepsTheOldTable() its rebuild can
    // succeed.
    QVERIFY(schema.update());
}

// The restore of a table with each of its statements failing in turn: it
// fails with the rows where they were, or ends with them in tbl_file.
void CCreateDatabaseUpdateTest::failedStatementsNeverLoseAnInterruptedRebuild()
{
    CAssertSpy spy;
    for (int failing = 1;; ++failing) {
        QVERIFY2(failing < 100, "the restore never succeeded");
        m_Settings->reset();
        CCreateDatabase schema(&m_StartUp);
        // Puts the five rows back into temptbl_file for each round, since the previous attempt may
        // have moved them.
        makeInterruptedRebuild(schema);
        CDBConnection::current()->setFailureCountdown(failing);
        const bool restored = schema.restoreTable("tbl_file");
        CDBConnection::current()->setFailureCountdown(0);

        const QString context = QStringLiteral("statement %1 failing").arg(failing);
        // The sum catches both a loss and a double: rows may be in either table, but five in
        // total.
        QVERIFY2(rowsIn("tbl_file") + rowsIn("temptbl_file") == 5, qPrintable(context));
        if (!restored)
            continue;
        QCOMPARE(rowsIn("tbl_file"), 5);
        QVERIFY(!dbtest::tableNames().contains("temptbl_file"));
        break;
    }

    // The recovery run cannot read the table list: it fails and stays requested.
    m_Settings->reset();
    CCreateDatabase schema(&m_StartUp);
    makeInterruptedRebuild(schema);
    m_Settings->setRecoveryRequested(true);
    // The first statement of the run is the one that reads the table list. An unread list must not
    // pass for an empty one, or the request would be cleared with the rows still in temptbl_file.
    CDBConnection::current()->setFailureCountdown(1);
    QVERIFY(!schema.restoreTables());
    CDBConnection::current()->setFailureCountdown(0);
    QVERIFY(m_Settings->isRecoveryRequested());
    QCOMPARE(rowsIn("temptbl_file"), 5);
    // The same request, now without a failure, finishes the work and is cleared.
    QVERIFY(schema.restoreTables());
    QVERIFY(!m_Settings->isRecoveryRequested());
    QCOMPARE(rowsIn("tbl_file"), 5);
}

// An ordinary update, without a recovery request, also has to bring the rows back from
// temptbl_file instead of keeping the empty tbl_file.
void CCreateDatabaseUpdateTest::updateRestoresAnInterruptedRebuild()
{
    CCreateDatabase schema(&m_StartUp);
    makeInterruptedRebuild(schema);
    QVERIFY(schema.update());
    QCOMPARE(rowsIn("tbl_file"), 5);
    QVERIFY(!dbtest::tableNames().contains("temptbl_file"));
    CDBSchemaDiff tables;
    CDBSchemaDiff indexes;
    QVERIFY(schema.getSchemaDiff(tables, indexes));
    QCOMPARE(tables.unchanged.size(), 30);
    // Indexes follow a table when SQLite renames it, so this also checks that all 24 end up as
    // declared after the tables have changed places.
    QCOMPARE(indexes.unchanged.size(), 24);

    // An empty copy beside it is a leftover and goes.
    QVERIFY(dbtest::exec("CREATE TABLE temptbl_file (Junk TEXT)"));
    QVERIFY(schema.update());
    QVERIFY(!dbtest::tableNames().contains("temptbl_file"));
    QCOMPARE(rowsIn("tbl_file"), 5);
}

ZQ_TEST_MAIN(CCreateDatabaseUpdateTest)
#include "CCreateDatabaseUpdateTest.moc"
