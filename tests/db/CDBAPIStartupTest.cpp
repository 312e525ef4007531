/*
 * Runs the checks and conversions that CDBAPI offers for the start of the database, mostly against
 * rows written with plain SQL so that the starting state is known exactly. The slots share one
 * database and run in declaration order. Rows converted by one slot are still there in the next,
 * and the slot that damages the file has to stay at the end. Forced statement failures show that
 * errors are reported and that a half-done conversion is undone.
 */
#include <QtTest>

#include "CDBTestDatabase.h"
#include "CTestEnvironment.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDataBase.h"

// The statements of the database start: integrity check, mixed-case paths,
// global-id conversion, and the offline flag of a Space's files.
class CDBAPIStartupTest : public QObject
{
    Q_OBJECT

private:
    CDBTestDatabase m_Database;

    // The values are pasted into the SQL text, so path and name must not contain a single quote.
    static bool addEntry(quint32 space, const QString &path, const QString &name, int flags)
    {
        return dbtest::exec(QStringLiteral("INSERT INTO tbl_file (SpaceID, CreatorID, CreateTime, Flags, Path, Name) "
                                           "VALUES (%1, 1, 0, %2, '%3', '%4')")
                                .arg(space)
                                .arg(flags)
                                .arg(path, name));
    }

    // Every converted column of the five tables, with its stored type.
    static QStringList storedGlobalIDs()
    {
        const char *const columns[][2] = { { "tbl_space", "GlobalID" },          { "tbl_space", "DepotGlobalID" },
                                           { "tbl_server", "ServerGlobalID" },   { "tbl_transferout", "GlobalID" },
                                           { "tbl_transferin", "GlobalID" },     { "tbl_transferdelete", "ResourceID" } };
        QStringList values;
        // typeof shows whether a value is still text or already a blob, and hex makes its content
        // comparable. A blob SPACE1 gives the line tbl_space.GlobalID blob 535041434531.
        for (const auto &column : columns) {
            CDBQuery query = CDBQuery::createUnprepared(
                QStringLiteral("SELECT typeof(%2) AS t, hex(%2) AS h FROM %1 ORDER BY ID").arg(column[0], column[1]));
            if (!query.execute())
                return { QStringLiteral("failed") };
            while (query.next())
                values.append(QStringLiteral("%1.%2 %3 %4")
                                  .arg(column[0], column[1], query.getString(QStringLiteral("t")), query.getString(QStringLiteral("h"))));
        }
        return values;
    }

    // Adds a row to each of the five tables, and a second space without a depot ID so that NULL is
    // covered too. The IDs are SQL text literals, the form that convertGlobalIDs has to turn into
    // blobs; n keeps the IDs of separate calls apart.
    static bool addTextGlobalIDs(int n)
    {
        return dbtest::execScript(
            QStringLiteral("INSERT INTO tbl_space (Phase, Mode, GlobalID, DepotGlobalID, URL, OriginalName, SpaceKey, "
                           "CreationTime, PhaseChangeTime) VALUES (1, 0, 'SPACE%1', 'DEPOT%1', 'u', 'n', 'k', 0, 0);"
                           "INSERT INTO tbl_space (Phase, Mode, GlobalID, URL, OriginalName, SpaceKey, CreationTime, "
                           "PhaseChangeTime) VALUES (1, 0, 'NODEPOT%1', 'u', 'n', 'k', 0, 0);"
                           "INSERT INTO tbl_server (ServerName, ServerGlobalID, ServerURL, CreationTime, RepositoryID, "
                           "ServerFlags, LogPageSize) VALUES ('s', 'SERVER%1', 'u', 0, 0, 0, 0);"
                           "INSERT INTO tbl_transferout (SpaceID, Type, CreateTime, BlobMD5, GlobalID) VALUES (1, 1, 0, "
                           "'m', 'OUT%1');"
                           "INSERT INTO tbl_transferin (SpaceID, GlobalID, LogPosition) VALUES (1, 'IN%1', 'p');"
                           "INSERT INTO tbl_transferdelete (SpaceID, CreateTime, ResourceID) VALUES (1, 0, 'DEL%1')")
                .arg(n));
    }

private slots:
    void initTestCase() { QVERIFY(m_Database.create()); }

    void soundDatabaseNeedsNoRecovery()
    {
        CDBAPI api;
        m_Database.log().clear();
        QVERIFY(!api.shouldRecover());
        QVERIFY(m_Database.log().contains(QStringLiteral("integrity_check")));
        QVERIFY(m_Database.log().lines().filter(QStringLiteral("integrity_check")).first().contains(QStringLiteral("ok")));
    }

    void mixedCasePaths()
    {
        // Bits of the Flags column: 1 marks a folder, 2 an entry in the trash.
        const int D = 1;
        const int T = 2;
        QVERIFY(addEntry(1, QString(), QStringLiteral("/"), D));
        QVERIFY(addEntry(1, QStringLiteral("/"), QStringLiteral("Docs"), D));
        QVERIFY(addEntry(1, QStringLiteral("/"), QStringLiteral("docs"), D));
        QVERIFY(addEntry(1, QStringLiteral("/"), QStringLiteral("DOCS"), D));
        // The same folder in two Spaces.
        QVERIFY(addEntry(2, QStringLiteral("/"), QStringLiteral("Alpha"), D));
        QVERIFY(addEntry(3, QStringLiteral("/"), QStringLiteral("alpha"), D));
        // A folder and the files directly in it name one folder.
        QVERIFY(addEntry(4, QStringLiteral("/"), QStringLiteral("Beta"), D));
        QVERIFY(addEntry(4, QStringLiteral("/Beta/"), QStringLiteral("x"), 0));
        QVERIFY(addEntry(4, QStringLiteral("/Beta/"), QStringLiteral("y"), 0));
        // Trashed entries are compared only among themselves.
        QVERIFY(addEntry(5, QStringLiteral("/"), QStringLiteral("Gamma"), D | T));
        QVERIFY(addEntry(5, QStringLiteral("/"), QStringLiteral("gamma"), D));
        // Two files, one in each of two folders that differ in case.
        QVERIFY(addEntry(6, QStringLiteral("/Photos/"), QStringLiteral("a"), 0));
        QVERIFY(addEntry(6, QStringLiteral("/photos/"), QStringLiteral("b"), 0));
        // A Space whose only two folders differ in case.
        QVERIFY(addEntry(7, QStringLiteral("/"), QStringLiteral("Zeta"), D));
        QVERIFY(addEntry(7, QStringLiteral("/"), QStringLiteral("zeta"), D));

        CDBAPI api;
        bool ok = false;
        // Space 1 appears once although three spellings clash. Space 6 appears although it has no
        // folder rows, because the folder names in the paths of its files count as well. The
        // result is expected in ascending order.
        QCOMPARE(api.getSpacesWithMixedCaseFilePaths(&ok), (QList<quint32> { 1, 6, 7 }));
        QVERIFY(ok);
        QCOMPARE(api.getSpacesWithMixedCaseFilePaths(), (QList<quint32> { 1, 6, 7 }));

        // ok still holds true from the earlier call, so false below proves that the failing call
        // wrote it. An empty list alone would look the same as no clash.
        CAssertSpy spy;
        CDBConnection::current()->setFailureCountdown(1);
        QVERIFY(api.getSpacesWithMixedCaseFilePaths(&ok).isEmpty());
        CDBConnection::current()->setFailureCountdown(0);
        QVERIFY(!ok);
        QVERIFY(spy.contains(QStringLiteral("(*ok)")));
    }

    void convertGlobalIDsOnceAndAgain()
    {
        QVERIFY(addTextGlobalIDs(1));
        CDBAPI api;
        QVERIFY(api.convertGlobalIDs());
        const QStringList converted = storedGlobalIDs();
        QVERIFY(!converted.isEmpty());
        // A NULL value has no hex digits, but the format string leaves a space after the type, so
        // the search for null between two spaces still matches.
        for (const QString &value : converted)
            QVERIFY2(value.contains(QLatin1String(" blob ")) || value.contains(QLatin1String(" null ")), qPrintable(value));
        QVERIFY(converted.contains(QStringLiteral("tbl_space.GlobalID blob %1").arg(QString(QByteArray("SPACE1").toHex().toUpper()))));

        // A second run finds only blobs and NULLs and must leave each value unchanged.
        QVERIFY(api.convertGlobalIDs());
        QCOMPARE(storedGlobalIDs(), converted);
    }

    void failedConversionRollsBackEverything()
    {
        QVERIFY(addTextGlobalIDs(2));
        // The snapshot mixes blobs left by the previous slot with the new text values.
        const QStringList before = storedGlobalIDs();
        CDBAPI api;
        // The countdown picks the statement that fails, from the second to the twelfth, so the
        // conversion breaks off at early and late points. It has to run at least twelve
        // statements, or the last round would succeed and the check below would fail.
        for (int countdown : { 2, 5, 9, 12 }) {
            CAssertSpy spy;
            CDBConnection::current()->setFailureCountdown(countdown);
            QVERIFY(!api.convertGlobalIDs());
            CDBConnection::current()->setFailureCountdown(0);
            QVERIFY(spy.contains(QStringLiteral("ok")));
            QCOMPARE(storedGlobalIDs(), before);
        }
        QVERIFY(api.convertGlobalIDs());
        QVERIFY(storedGlobalIDs().filter(QStringLiteral(" text ")).isEmpty());
    }

    void offlineFlag()
    {
        const int V = 4;
        const int OA = 128;
        QVERIFY(addEntry(20, QStringLiteral("/"), QStringLiteral("file"), V));
        QVERIFY(addEntry(20, QStringLiteral("/"), QStringLiteral("folder"), V | 1));
        QVERIFY(addEntry(21, QStringLiteral("/"), QStringLiteral("other"), V));
        CDBAPI api;
        // Looks up by name alone, so the three names must be unique in tbl_file across all slots.
        auto flags = [](const QString &name) {
            return dbtest::scalar(QStringLiteral("SELECT Flags FROM tbl_file WHERE Name = '%1'").arg(name)).toInt();
        };
        // Bit 128 is added to the file only: 4 becomes 132, while the folder stays at 5 and the
        // file in space 21 at 4.
        QVERIFY(api.setFilesOfflineAvailable(20, true));
        QCOMPARE(flags(QStringLiteral("file")), V | OA);
        QCOMPARE(flags(QStringLiteral("folder")), V | 1);
        QCOMPARE(flags(QStringLiteral("other")), V);
        // Setting the flag twice keeps 132, and clearing it gives 4 again with the other bit
        // untouched.
        QVERIFY(api.setFilesOfflineAvailable(20, true));
        QCOMPARE(flags(QStringLiteral("file")), V | OA);
        QVERIFY(api.setFilesOfflineAvailable(20, false));
        QCOMPARE(flags(QStringLiteral("file")), V);
    }

    // Last: it damages the database file.
    void corruptedDatabaseNeedsRecovery()
    {
        QVERIFY(dbtest::exec(QStringLiteral("CREATE TABLE filler (ID INTEGER PRIMARY KEY, Body TEXT)")));
        QVERIFY(dbtest::exec(QStringLiteral("CREATE INDEX fillerBody ON filler (Body)")));
        // Each body has 8 + 1 + 120 = 129 characters and is stored in the table and in the index,
        // so 3000 rows take at least 774000 bytes, far above the size checked below.
        QVERIFY(dbtest::exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                            "INSERT INTO filler (Body) SELECT printf('%08d-%s', i, hex(randomblob(60))) FROM n")));
        const QString file = dbtest::scalar(QStringLiteral("SELECT file FROM pragma_database_list WHERE name = 'main'")).toString();
        QVERIFY(!file.isEmpty());
        // The path is read while the database is open. The shutdown comes before the file is
        // changed, because an open connection could keep using cached pages and miss the damage.
        CDataBase::instance()->shutDown();

        QFile database(file);
        QVERIFY(database.open(QIODevice::ReadWrite));
        const qint64 size = database.size();
        QVERIFY(size > 200 * 1024);
        // Scribble over pages in the second half, away from the schema page.
        for (qint64 offset = size / 2; offset < size - 4096; offset += 16 * 4096) {
            // With a file of 1 MiB the offsets run from 524288 to 983040 in steps of 65536, which
            // makes eight damaged places. The loop stops more than 4096 bytes before the end, so a
            // write never makes the file longer.
            QVERIFY(database.seek(offset + 100));
            database.write(QByteArray(512, '\xA5'));
        }
        database.close();

        CDBAPI api;
        QVERIFY(api.shouldRecover());
    }
};

ZQ_TEST_MAIN(CDBAPIStartupTest)
#include "CDBAPIStartupTest.moc"
