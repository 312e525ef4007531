/*
 * Checks the SQLite schema that CCreateDatabase declares, creates, compares and versions. init()
 * resets the database and clears the recorded messages before each test and each data row, so no
 * test builds on what another left. Some tests look only at the declared texts; others create
 * tables and then read sqlite_master and tbl_control back with queries of their own. The version
 * tests hand loadSchemaVersion() a table count and check both what it returns and what it leaves
 * stored.
 */
#include <QtTest>

#include "CDBTestSupport.h"
#include "CTestEnvironment.h"
#include "db/CCreateDatabase.h"
#include "db/CDBQuery.h"

namespace {

// Gives one line per schema object, sorted by name, so that two dumps can be compared as lists. A
// failed query gives an empty list.
QStringList schemaDump()
{
    QStringList rows;
    CDBQuery query = CDBQuery::createUnprepared(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name"));
    if (query.execute()) {
        while (query.next())
            rows.append(query.getString("type") + ' ' + query.getString("name") + ' ' + query.getString("sql"));
    }
    return rows;
}

struct ControlRow
{
    int version;
    QString kernel;
};

} // namespace

// QTest needs the row list as a known meta type for addColumn() and QFETCH(). The macro has to
// stand at global scope, outside the unnamed namespace that holds ControlRow.
Q_DECLARE_METATYPE(QList<ControlRow>)

class CCreateDatabaseTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void statementTexts();
    void definitionsCompareStoredForms();
    void newDatabaseGetsTheDeclaredSchema();
    void createAndUpdateTwiceChangeNothing();
    void schemaVersionRecords_data();
    void schemaVersionRecords();
    void rowDefaultsAndUniqueKeys();
    void deleteDatabaseRemovesTheFiles();

private:
    CTestDBSettings *m_Settings = nullptr;
    CRecordingStartUp m_StartUp;
};

void CCreateDatabaseTest::initTestCase()
{
    m_Settings = new CTestDBSettings;
}

void CCreateDatabaseTest::cleanupTestCase()
{
    delete m_Settings;
}

void CCreateDatabaseTest::init()
{
    m_Settings->reset();
    m_StartUp.messages.clear();
}

void CCreateDatabaseTest::statementTexts()
{
    CCreateDatabase schema(&m_StartUp);
    QVERIFY(!schema.isUsingMySQL());
    QCOMPARE(schema.getDeclaredTables().size(), 30);
    QCOMPARE(schema.getDeclaredIndexes().size(), 24);
    QCOMPARE(schema.getDeclaredTables().value("tbl_control").getSql(),
             QStringLiteral("CREATE TABLE IF NOT EXISTS tbl_control ( ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                            "DatabaseVersion INTEGER NOT NULL, KernelVersion TEXT COLLATE BINARY NULL )"));
    QCOMPARE(schema.getDeclaredIndexes().value("IndFileSpaceIDPathNameFlags").getSql(),
             QStringLiteral("CREATE INDEX IF NOT EXISTS IndFileSpaceIDPathNameFlags ON tbl_file (SpaceID, Path, Name, Flags)"));
    QCOMPARE(schema.columnDefinition("ServerVersionCount", CCreateDatabase::CT_UINT32, false, false, CCreateDatabase::DV_UINT_MAX),
             QStringLiteral("ServerVersionCount INTEGER NOT NULL DEFAULT 4294967295"));
    // The length of 32 leaves no trace in the SQLite text. The first flag, true here and false
    // above, decides between NULL and NOT NULL.
    QCOMPARE(schema.columnDefinition("Fingerprint", CCreateDatabase::CT_VARBINARY, true, false, CCreateDatabase::DV_NONE, 32),
             QStringLiteral("Fingerprint TEXT COLLATE BINARY NULL"));
    QVERIFY(schema.getDeclaredTables().value("tbl_space").getSql().contains(
        QStringLiteral("SpaceServerFlags INTEGER NOT NULL DEFAULT 0, UNIQUE (GlobalID) )")));

    // The first declaration of a name wins.
    schema.addTable("tbl_control", { QStringLiteral("ID INTEGER") });
    schema.addIndex("IndFileGlobalID", "tbl_version", "(ID)");
    QVERIFY(schema.getDeclaredTables().value("tbl_control").getSql().contains("KernelVersion"));
    QCOMPARE(schema.getDeclaredIndexes().value("IndFileGlobalID").getTable(), QStringLiteral("tbl_file"));
}

void CCreateDatabaseTest::definitionsCompareStoredForms()
{
    // SQLite stores a statement without IF NOT EXISTS, so these words do not count in the
    // comparison. The rest does, down to case: ID and id differ. The type counts too, 1 for a
    // table and 2 for an index.
    const CDBSchemaDefinition declared(1, "t", "t", "CREATE TABLE IF NOT EXISTS t ( ID INTEGER )");
    QVERIFY(declared.isValid());
    QVERIFY(declared == CDBSchemaDefinition(1, "t", "t", "CREATE TABLE t ( ID INTEGER )"));
    QVERIFY(declared != CDBSchemaDefinition(1, "t", "t", "CREATE TABLE t ( id INTEGER )"));
    QVERIFY(declared != CDBSchemaDefinition(2, "t", "t", "CREATE TABLE t ( ID INTEGER )"));
    QVERIFY(CDBSchemaDefinition().isNull());
    // To be valid, a table must have the same name twice, an index a name other than its table's,
    // and the SQL must not be empty.
    QVERIFY(!CDBSchemaDefinition(1, "t", "u", "CREATE TABLE t (x)").isValid());
    QVERIFY(!CDBSchemaDefinition(2, "t", "t", "CREATE INDEX t ON t (x)").isValid());
    QVERIFY(CDBSchemaDefinition(2, "i", "t", "CREATE INDEX i ON t (x)").isValid());
    QVERIFY(!CDBSchemaDefinition(2, "i", "t", QString()).isValid());

    CDBSchemaDiff diff;
    QHash<QString, CDBSchemaDefinition> stored { { "a", CDBSchemaDefinition(1, "a", "a", "CREATE TABLE a (x)") },
                                                 { "b", CDBSchemaDefinition(1, "b", "b", "CREATE TABLE b (x)") } };
    QHash<QString, CDBSchemaDefinition> wanted { { "b", CDBSchemaDefinition(1, "b", "b", "CREATE TABLE b (y)") },
                                                 { "c", CDBSchemaDefinition(1, "c", "c", "CREATE TABLE c (x)") } };
    // Stored comes first, wanted second: a, only in stored, is to be dropped; c, only in wanted,
    // is to be created; b, whose SQL differs, lands in changed with the wanted definition as the
    // first of the pair.
    QVERIFY(CCreateDatabase::compareDefinitions(stored, wanted, diff));
    QCOMPARE(diff.toDrop.size(), 1);
    QCOMPARE(diff.toDrop.first().getName(), QStringLiteral("a"));
    QCOMPARE(diff.toCreate.first().getName(), QStringLiteral("c"));
    QCOMPARE(diff.changed.size(), 1);
    QCOMPARE(diff.changed.first().first.getSql(), QStringLiteral("CREATE TABLE b (y)"));
    CDBSchemaDiff empty;
    QVERIFY(CCreateDatabase::compareDefinitions({}, {}, empty));
    QVERIFY(empty.toCreate.isEmpty() && empty.toDrop.isEmpty() && empty.unchanged.isEmpty());
}

void CCreateDatabaseTest::newDatabaseGetsTheDeclaredSchema()
{
    CCreateDatabase schema(&m_StartUp);
    // The count is taken before create() and passed to loadSchemaVersion() below, so that it tells
    // how the database looked before its tables were made.
    const int tableCount = schema.getTableCount();
    QCOMPARE(tableCount, 0);
    QVERIFY(schema.create());

    QStringList expected = schema.getDeclaredTables().keys();
    // SQLite adds this table by itself for AUTOINCREMENT columns.
    expected.append(QStringLiteral("sqlite_sequence"));
    expected.sort();
    QCOMPARE(dbtest::tableNames(), expected);
    // The name filter leaves out the indexes that SQLite makes by itself for UNIQUE clauses.
    QCOMPARE(dbtest::scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite%'").toInt(), 24);
    // SQLite cannot change the encoding once a database has been created, so it must be set before
    // the first table is made.
    QCOMPARE(dbtest::scalar("PRAGMA encoding").toString(), QStringLiteral("UTF-16le"));
    QCOMPARE(dbtest::scalar("PRAGMA page_size").toInt(), 4096);

    CDBSchemaDiff tables;
    CDBSchemaDiff indexes;
    QVERIFY(schema.getSchemaDiff(tables, indexes));
    QCOMPARE(tables.unchanged.size(), 30);
    QCOMPARE(indexes.unchanged.size(), 24);
    QVERIFY(tables.changed.isEmpty() && indexes.changed.isEmpty() && tables.toDrop.isEmpty());

    int version = -1;
    QString kernel;
    QVERIFY(schema.loadSchemaVersion(tableCount, version, kernel));
    QCOMPARE(version, 11);
    QCOMPARE(kernel, QStringLiteral("3.1.323"));
    QCOMPARE(dbtest::scalar("SELECT DatabaseVersion || ' ' || KernelVersion FROM tbl_control").toString(),
             QStringLiteral("11 3.1.323"));
}

void CCreateDatabaseTest::createAndUpdateTwiceChangeNothing()
{
    CCreateDatabase schema(&m_StartUp);
    QVERIFY(schema.create());
    // The version row is written before the dump, so the second round finds a current database.
    // Neither create() nor update() may then change an object, add a control row or report a
    // message.
    QVERIFY(schema.setDatabaseVersion());
    const QStringList before = schemaDump();
    QVERIFY(schema.create());
    QVERIFY(schema.update());
    QCOMPARE(schemaDump(), before);
    QCOMPARE(dbtest::scalar("SELECT COUNT(*) FROM tbl_control").toInt(), 1);
    QVERIFY(m_StartUp.messages.isEmpty());
}

void CCreateDatabaseTest::schemaVersionRecords_data()
{
    QTest::addColumn<int>("tableCount");
    QTest::addColumn<QList<ControlRow>>("rows");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("kernel");
    QTest::addColumn<int>("storedVersion");

    // With no control row, a count of 29 is taken for a 3.0.060 Beta database of version 0, while
    // its neighbours 28 and 30 give the current version 11.
    QTest::newRow("29 tables, no row") << 29 << QList<ControlRow>() << 0 << "3.0.060 Beta" << 0;
    QTest::newRow("28 tables, no row") << 28 << QList<ControlRow>() << 11 << "3.1.323" << 11;
    QTest::newRow("30 tables, no row") << 30 << QList<ControlRow>() << 11 << "3.1.323" << 11;
    // A single row with version 2 is raised to 3 for kernels 3.0.120 and 3.1.010, but not for
    // 3.0.165 or the beta. The raised number must also be stored.
    QTest::newRow("2 by 3.0.120") << 31 << QList<ControlRow>({ { 2, "3.0.120" } }) << 3 << "3.0.120" << 3;
    QTest::newRow("2 by 3.0.165") << 31 << QList<ControlRow>({ { 2, "3.0.165" } }) << 2 << "3.0.165" << 2;
    QTest::newRow("2 by 3.1.010") << 31 << QList<ControlRow>({ { 2, "3.1.010" } }) << 3 << "3.1.010" << 3;
    QTest::newRow("2 by a beta") << 31 << QList<ControlRow>({ { 2, "3.0.060 Beta" } }) << 2 << "3.0.060 Beta" << 2;
    QTest::newRow("newest of two") << 31 << QList<ControlRow>({ { 2, "3.0.100" }, { 7, "3.1.200" } }) << 7 << "3.1.200" << 7;
    // The row with the highest ID counts, even when an earlier one has a higher version, and with
    // two rows present its 2 is left alone.
    QTest::newRow("no fix-up with two rows") << 31 << QList<ControlRow>({ { 5, "3.1.200" }, { 2, "3.0.100" } }) << 2
                                             << "3.0.100" << 2;
}

void CCreateDatabaseTest::schemaVersionRecords()
{
    QFETCH(int, tableCount);
    QFETCH(QList<ControlRow>, rows);
    QFETCH(int, version);
    QFETCH(QString, kernel);
    QFETCH(int, storedVersion);

    CCreateDatabase schema(&m_StartUp);
    // Only tbl_control is made. The table count comes from the data row, not from the database, so
    // a case can stand for 29 tables without creating them.
    QVERIFY(schema.createDefinition(schema.getDeclaredTables().value("tbl_control")));
    for (const ControlRow &row : rows) {
        CDBQuery insert = CDBQuery::create("INSERT INTO tbl_control (DatabaseVersion, KernelVersion) VALUES (?, ?)");
        insert.bindValue(0, QVariant(row.version));
        insert.bindValue(1, row.kernel);
        QVERIFY(insert.execute());
    }
    int loaded = -1;
    QString loadedKernel;
    QVERIFY(schema.loadSchemaVersion(tableCount, loaded, loadedKernel));
    QCOMPARE(loaded, version);
    QCOMPARE(loadedKernel, kernel);
    QCOMPARE(dbtest::scalar("SELECT DatabaseVersion FROM tbl_control ORDER BY ID DESC LIMIT 1").toInt(), storedVersion);
    // An empty table gains one row, while a correction changes the row in place: one stays one and
    // two stay two.
    QCOMPARE(dbtest::scalar("SELECT COUNT(*) FROM tbl_control").toInt(), qMax(1, rows.size()));
}

void CCreateDatabaseTest::rowDefaultsAndUniqueKeys()
{
    CCreateDatabase schema(&m_StartUp);
    QVERIFY(schema.create());
    QVERIFY(dbtest::execScript(
        "INSERT INTO tbl_space (Phase, Mode, GlobalID, URL, OriginalName, SpaceKey, CreationTime, PhaseChangeTime) "
        "VALUES (5, 0, 'g1', x'00', 'Space', x'01', 1.0, 1.0);"
        "INSERT INTO tbl_file (SpaceID, CreatorID, CreateTime, Flags, Path, Name) VALUES (1, 1, 1.0, 4, '/', 'a');"
        "INSERT INTO tbl_version (SpaceID, FileID, CreatorID, CreateTime, Flags, GlobalID) VALUES (1, 1, 1, 1.0, 0, 'v');"));
    // The inserts leave these columns out, so their defaults show: six zeros and a 1 for
    // ScanOptions run together as 0000001. The coalesce() calls are needed because || with a NULL
    // operand makes the whole text NULL.
    QCOMPARE(dbtest::scalar("SELECT LocalUser || LocalDevice || SpaceCreator || SpaceOwner || ScanInterval || ScanMode "
                            "|| ScanOptions || ' ' || ServerVersionCount || ' ' || coalesce(PreviousSpaceRoot, 'null') "
                            "|| ' ' || coalesce(FileCount, 'null') FROM tbl_space").toString(),
             QStringLiteral("0000001 4294967295 null null"));
    QCOMPARE(dbtest::scalar("SELECT CurrentVersionID || VersionNo FROM tbl_file").toString(), QStringLiteral("00"));
    QCOMPARE(dbtest::scalar("SELECT DeleterID || ' ' || DeleteTime || ' ' || Size FROM tbl_version").toString(),
             QStringLiteral("0 0.0 -1"));

    const QString insertFs = QStringLiteral("INSERT INTO tbl_eventfs (SpaceID, EventMD5, Event) VALUES (?, ?, ?)");
    const QList<QPair<int, bool>> inserts { { 1, false }, { 1, true }, { 2, false } };
    for (const auto &insert : inserts) {
        CDBQuery query = CDBQuery::create(insertFs);
        query.bindValue(0, QVariant(insert.first));
        query.bindValue(1, QByteArray("md5"));
        query.bindValue(2, QByteArray("event"));
        // The flag starts as the opposite of the expected result, so a call that leaves it
        // untouched fails the check. Repeating SpaceID and EventMD5 lets execute() succeed with
        // the flag set and adds no row; the same EventMD5 under another SpaceID is new.
        bool duplicate = !insert.second;
        QVERIFY(query.execute(nullptr, &duplicate));
        QCOMPARE(duplicate, insert.second);
    }
    QCOMPARE(dbtest::scalar("SELECT COUNT(*) FROM tbl_eventfs").toInt(), 2);

    // The events a and b take IDs 1 and 2. AUTOINCREMENT does not hand these out again after the
    // delete, so c gets 3, yet an explicit insert may still use 1.
    QVERIFY(dbtest::execScript("INSERT INTO tbl_eventin (SpaceID, Event) VALUES (1, 'a');"
                               "INSERT INTO tbl_eventin (SpaceID, Event) VALUES (1, 'b');"
                               "DELETE FROM tbl_eventin;"
                               "INSERT INTO tbl_eventin (SpaceID, Event) VALUES (1, 'c');"
                               "INSERT INTO tbl_eventin (ID, SpaceID, Event) VALUES (1, 1, 'returned');"));
    QCOMPARE(dbtest::scalar("SELECT group_concat(ID || Event, ',') FROM (SELECT * FROM tbl_eventin ORDER BY ID)").toString(),
             QStringLiteral("1returned,3c"));
}

void CCreateDatabaseTest::deleteDatabaseRemovesTheFiles()
{
    CCreateDatabase schema(&m_StartUp);
    QVERIFY(schema.create());
    const QString path = m_Settings->getDatabasePath();
    QVERIFY(QFile::exists(path));
    QVERIFY(schema.deleteDatabase());
    QVERIFY(!QFile::exists(path));
    // SQLite keeps -wal and -shm files beside a database in write-ahead mode, and they have to go
    // together with the main file.
    QVERIFY(!QFile::exists(path + "-wal"));
    QVERIFY(!QFile::exists(path + "-shm"));
}

ZQ_TEST_MAIN(CCreateDatabaseTest)
#include "CCreateDatabaseTest.moc"
