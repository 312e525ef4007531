/*
 * Runs the database start against SQLite files in many states: absent, current, older, newer,
 * damaged, half rebuilt, or no database at all. A typical test prepares a file, closes the
 * connections, runs a CDBStartSequence and then compares three things: the error text, the calls
 * noted by the recording start-up, and the rows or bytes left on disk. init() gives each test and
 * each data row an empty folder and a new recorder, so files and counters do not carry over. Two
 * further tests check that the queue counters can be used from one thread while another holds a
 * transaction.
 */
#include <QtTest>

#include "CDBTestSupport.h"
#include "CTestEnvironment.h"
#include "db/CCreateDatabase.h"
#include "db/CDBQuery.h"
#include "db/CDBStartSequence.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDataBase.h"
#include "db/EventLevels.h"

namespace {

// Gives an empty string when the fixture cannot be opened.
QString readFixture(const QString &name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("../data/db/") + name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The page nearest to the middle of the file whose b-tree page type is the one
// given (13 table leaf, 10 index leaf); 0 when there is none.
int middlePageOfType(const QByteArray &file, int type)
{
    // The SQLite file header holds the page size as two bytes at offset 16, high byte first: 0x10
    // 0x00 gives 4096. The casts to uchar keep bytes from 0x80 up from turning negative.
    const int pageSize = (uchar(file.at(16)) << 8) | uchar(file.at(17));
    const int pages = file.size() / pageSize;
    // Walks outwards from the middle: with 100 pages it tries 50, 50 again, 49, 51, 48, 52 and so
    // on.
    for (int distance = 0; distance < pages / 2; ++distance) {
        for (const int page : { pages / 2 - distance, pages / 2 + distance }) {
            // Pages count from 1, so page n starts at (n - 1) * pageSize, where its first byte is
            // the b-tree type. Page 1 is left out because it starts with the file header instead,
            // and damage there would make the whole file unreadable.
            if (page > 1 && page <= pages && uchar(file.at((page - 1) * pageSize)) == type)
                return page;
        }
    }
    return 0;
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts every text of the start-up's context between brackets.
class CBracketTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        // A null string tells Qt that this translator has no text, so other contexts keep their
        // source text.
        if (qstrcmp(context, "CStartUp") != 0)
            return QString();
        // A placeholder such as %1 stays inside the brackets and is filled after the translation.
        // Brackets in a result therefore show which pieces went through the translator, and which
        // were put together from several.
        return QStringLiteral("[%1]").arg(QString::fromUtf8(sourceText));
    }
    // No translation file is loaded, so the base class would call itself empty; this tells Qt that
    // there are texts to use.
    bool isEmpty() const override { return false; }
};

} // namespace

// The settings live for the whole run while the recorder is replaced before each test. Tests that
// need no more than success and the message use run(); those that ask for versions, paths or the
// full error text build their own sequence.
class CDBStartSequenceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void createsANewDatabase();
    void upgradesVersion2();
    void refusesNewerVersion();
    void errorTextsNameTheVersionText_data();
    void errorTextsNameTheVersionText();
    void leavesAFileThatIsNoDatabaseAlone();
    void replacesVersion1KeepingItUntilImported_data();
    void replacesVersion1KeepingItUntilImported();
    void failedUpgradeAsksForRecoveryAtNextStart();
    void refusesAVersionThatIsNoWholeNumber_data();
    void refusesAVersionThatIsNoWholeNumber();
    void interruptedRebuildKeepsItsRows();
    void queueCountersAreReadyBeforeAnyTask();
    void firstUseOfQueueCountersBesideATransaction();
    void damagedPageIsRecovered_data();
    void damagedPageIsRecovered();
    void failedRecoveryPutsTheFileBack();

private:
    // A database of the current layout with one version row and one file row.
    void makeDatabase(const QVariant &version, const QString &kernel);
    bool run();
    // makeDatabase with the given number of file rows more, closed, and random
    // bytes over a page of the type nearest to the middle; the file content.
    QByteArray makeDamagedDatabase(int files, int pageType);

    CTestDBSettings *m_Settings = nullptr;
    CRecordingStartUp *m_StartUp = nullptr;
    // Filled by run() alone; a test with its own sequence has to ask that object for the message.
    QString m_Error;
};

void CDBStartSequenceTest::initTestCase()
{
    // Made here and not as a plain member, because the settings contain a log capture, which has
    // to be installed while the test run is on to replace the message handler of QtTest.
    m_Settings = new CTestDBSettings;
}

void CDBStartSequenceTest::cleanupTestCase()
{
    delete m_StartUp;
    delete m_Settings;
}

void CDBStartSequenceTest::init()
{
    // Also closes the connections to the folder of the previous test before that folder goes away.
    m_Settings->reset();
    delete m_StartUp;
    m_StartUp = new CRecordingStartUp;
    m_Error.clear();
}

// The version is a QVariant so that a test can store text, bytes, a fraction or a 64-bit number in
// the column, which an int parameter would not allow.
void CDBStartSequenceTest::makeDatabase(const QVariant &version, const QString &kernel)
{
    CCreateDatabase schema(m_StartUp);
    QVERIFY(schema.create());
    CDBQuery insert = CDBQuery::create("INSERT INTO tbl_control (DatabaseVersion, KernelVersion) VALUES (?, ?)");
    insert.bindValue(0, version);
    insert.bindValue(1, kernel);
    QVERIFY(insert.execute());
    QVERIFY(dbtest::exec("INSERT INTO tbl_file (SpaceID, CreatorID, CreateTime, Flags, Path, Name) "
                         "VALUES (1, 1, 1.0, 4, '/', 'precious')"));
    // The start has to open the file itself, as it would in a new process. Without this it would
    // work beside a connection that is already open.
    CDataBase::instance()->shutDown();
}

bool CDBStartSequenceTest::run()
{
    CDBStartSequence sequence(m_StartUp);
    const bool ok = sequence.run();
    m_Error = sequence.getErrorMessage();
    return ok;
}

void CDBStartSequenceTest::createsANewDatabase()
{
    QVERIFY(run());
    QCOMPARE(dbtest::scalar("PRAGMA journal_mode").toString(), QStringLiteral("wal"));
    // The count takes in SQLite's own tables as well, since tableNames() reads sqlite_master
    // without a filter.
    QCOMPARE(dbtest::tableNames().size(), 31);
    QCOMPARE(dbtest::scalar("SELECT DatabaseVersion || ' ' || KernelVersion FROM tbl_control").toString(),
             QStringLiteral("11 3.1.323"));
    // A new file has nothing to convert, so the conversion hook must not be called.
    QVERIFY(m_StartUp->convertedFrom.isEmpty());

    CDataBase::instance()->shutDown();
    // A second start finds the version row it wrote the first time and must not add another.
    QVERIFY(run());
    QCOMPARE(dbtest::scalar("SELECT COUNT(*) FROM tbl_control").toInt(), 1);
}

void CDBStartSequenceTest::upgradesVersion2()
{
    // execScript() splits at each semicolon, so a fixture cannot have one inside a text or a
    // trigger.
    QVERIFY(dbtest::execScript(readFixture("v2.sql")));
    CDataBase::instance()->shutDown();
    // The progress is shown in the start-up's language.
    CBracketTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // The result is kept in a variable so that the translator is removed before a failing check
    // can leave the method.
    const bool upgraded = run();
    QCoreApplication::removeTranslator(&translator);
    QVERIFY2(upgraded, qPrintable(m_Error));
    QCOMPARE(m_StartUp->convertedFrom, QList<int>({ 2 }));
    QVERIFY(m_StartUp->messages.last().startsWith("[Updating Database "));
    // The percentage sits inside the brackets, so the line is one translated text with the number
    // filled in, not a translated word with a number added behind it.
    QVERIFY(m_StartUp->messages.last().endsWith("%]"));
    // An upgrade appends a version row and keeps the old one, which gives "2,11". The ordered
    // subquery fixes the order in which group_concat sees the rows.
    QCOMPARE(dbtest::scalar("SELECT group_concat(DatabaseVersion, ',') FROM (SELECT * FROM tbl_control ORDER BY ID)")
                 .toString(),
             QStringLiteral("2,11"));
    // The IDs keep their gap: a rebuild that numbered the rows anew would give "1,2".
    QCOMPARE(dbtest::scalar("SELECT group_concat(ID, ',') FROM (SELECT ID FROM tbl_file ORDER BY ID)").toString(),
             QStringLiteral("3,7"));
}

void CDBStartSequenceTest::refusesNewerVersion()
{
    // 12 is one above the current layout version 11, the smallest version that has to be refused.
    makeDatabase(12, "3.2.400");
    QVERIFY(!run());
    QCOMPARE(m_Error, QStringLiteral("the database was created by version 3.2.400 of Korvalink. Upgrade is required"));
    QCOMPARE(dbtest::scalar("SELECT Name FROM tbl_file").toString(), QStringLiteral("precious"));
    // A refused database gets no version row of its own; the file row above shows that the
    // contents stay too.
    QCOMPARE(dbtest::scalar("SELECT COUNT(*) FROM tbl_control").toInt(), 1);
}

// The texts the start-up shows name the version of the program that wrote
// the database, and are translated in the start-up's context.
void CDBStartSequenceTest::errorTextsNameTheVersionText_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("translated");
    QTest::addColumn<QString>("progress");
    QTest::addColumn<QString>("errorText");
    // The %1 is left open here because the path is known only once the test has its data folder;
    // the test fills it in.
    const QString kept = QStringLiteral("unable to import the last backup; the old database is kept at %1");
    QTest::newRow("rebuild") << 1 << false << "Upgrading from Version 3.0.050"
                             << "Failed to Upgrade Database from Version 3.0.050: " + kept + ".";
    // Three texts are translated separately: the heading, the reason, and the pattern that joins
    // them with a colon and a full stop. Hence the brackets around each part and around the whole.
    QTest::newRow("rebuild, translated") << 1 << true << "[Upgrading from Version 3.0.050]"
                                         << "[[Failed to Upgrade Database from Version 3.0.050]: [" + kept + "].]";
    QTest::newRow("rebuild, Spaces unreadable")
        << -1 << false << "Upgrading from Version 3.0.050"
        << "Failed to Upgrade Database from Version 3.0.050: unable to remove Space folder decoration.";
    // An empty progress text means that none is checked for this row.
    QTest::newRow("newer version") << 12 << false << QString()
                                   << "Cannot access Database: the database was created by version 3.0.050 of "
                                      "Korvalink. Upgrade is required.";
    QTest::newRow("newer version, translated")
        << 12 << true << QString()
        << "[[Cannot access Database]: [the database was created by version %1 of Korvalink. Upgrade is "
           "required].]";
}

void CDBStartSequenceTest::errorTextsNameTheVersionText()
{
    QFETCH(int, version);
    QFETCH(bool, translated);
    QFETCH(QString, progress);
    QFETCH(QString, errorText);
    // -1: a version 1 database whose Spaces cannot be read for the
    // decorations; nothing is replaced then.
    makeDatabase(qAbs(version), "3.0.050");
    // The failing import is what makes the version 1 rows end in an error. The rows for version 12
    // are refused before any import.
    m_StartUp->importSucceeds = false;
    m_StartUp->decorationsReadable = version > 0;
    CBracketTranslator translator;
    if (translated)
        QCoreApplication::installTranslator(&translator);
    // Runs on each way out, including a failed check. Removing a translator that was not installed
    // does nothing, so the guard needs no condition.
    const auto untranslate = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });
    // The found version and the full error text are asked of the sequence after its run, so run()
    // with its local object is not enough.
    CDBStartSequence sequence(m_StartUp);
    QVERIFY(!sequence.run());
    QCOMPARE(sequence.getFoundKernelVersion(), QStringLiteral("3.0.050"));
    if (!progress.isEmpty())
        QVERIFY2(m_StartUp->messages.contains(progress), qPrintable(m_StartUp->messages.join('|')));
    const QString old = m_Settings->getDatabasePath() + ".old";
    // The old file is set aside for version 1 alone. Version 12 is refused, and for -1 the
    // unreadable decorations stop the start before the file is touched.
    QCOMPARE(QFile::exists(old), version == 1);
    // The kept file would mark an import as pending for the next test.
    const auto removeKept = qScopeGuard([&] { QFile::remove(old); });
    // What replaces %1: for version 1 the path of the kept file as the user sees it, for version
    // 12 the version text.
    const QString filled = version == 1 ? QDir::toNativeSeparators(old) : QStringLiteral("3.0.050");
    // arg() warns when a text has no placeholder, so it is called only for texts that contain %1.
    QCOMPARE(sequence.getErrorText(), errorText.contains(QLatin1String("%1")) ? errorText.arg(filled) : errorText);
}

void CDBStartSequenceTest::leavesAFileThatIsNoDatabaseAlone()
{
    const QString path = m_Settings->getDatabasePath();
    // init() has already opened a connection to this path; it must be closed before the file is
    // exchanged.
    CDataBase::instance()->shutDown();
    QFile::remove(path);
    // 28 bytes 300 times make 8400, well past the 100 bytes of a SQLite header. An empty file
    // would not do, because SQLite takes it for a new database.
    const QByteArray garbage = QByteArray("this is not a database file\n").repeated(300);
    {
        // The inner block closes the file, so its buffered bytes are on disk before the start
        // reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    CAssertSpy spy;
    QVERIFY(!run());
    QCOMPARE(m_Error, QStringLiteral("failed to get database table count"));
    CDataBase::instance()->shutDown();
    QCOMPARE(fileContent(path), garbage);
}

void CDBStartSequenceTest::replacesVersion1KeepingItUntilImported_data()
{
    QTest::addColumn<bool>("importSucceeds");
    QTest::newRow("import succeeds") << true;
    QTest::newRow("import fails") << false;
}

void CDBStartSequenceTest::replacesVersion1KeepingItUntilImported()
{
    QFETCH(bool, importSucceeds);
    makeDatabase(1, "3.0.050");
    m_StartUp->importSucceeds = importSucceeds;
    CDBStartSequence sequence(m_StartUp);
    // A failed import makes the whole start fail, even though the new database is already in
    // place.
    QCOMPARE(sequence.run(), importSucceeds);
    QCOMPARE(sequence.getFoundVersion(), 1);
    QCOMPARE(m_StartUp->decorationsRemoved, 1);
    QCOMPARE(m_StartUp->imports, 1);
    QVERIFY(m_StartUp->messages.contains("Upgrading from Version 3.0.050"));
    QVERIFY(m_StartUp->messages.contains("Importing Last Backup"));
    QCOMPARE(dbtest::scalar("SELECT DatabaseVersion FROM tbl_control").toInt(), 11);
    // The old row is gone from the database in both cases, since version 1 is replaced and not
    // upgraded, and the recorded import brings no rows.
    QCOMPARE(dbtest::scalar("SELECT COUNT(*) FROM tbl_file").toInt(), 0);

    const QString old = m_Settings->getDatabasePath() + ".old";
    QCOMPARE(QFile::exists(old), !importSucceeds);
    // The path is reported exactly when there is a kept file to point to.
    QCOMPARE(sequence.getOldDatabasePath().isEmpty(), importSucceeds);
    if (!importSucceeds) {
        QCOMPARE(sequence.getErrorMessage(), "unable to import the last backup; the old database is kept at " + old);
        // The old rows are still in the kept file.
        QSqlDatabase check = QSqlDatabase::addDatabase("QSQLITE", "check");
        check.setDatabaseName(old);
        QVERIFY(check.open());
        QSqlQuery query(check);
        QVERIFY(query.exec("SELECT COUNT(*) FROM tbl_file"));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), 1);
        // Qt complains about a connection still in use if a query or a handle refers to it when
        // removeDatabase() is called, so both are emptied first.
        query = QSqlQuery();
        check.close();
        check = QSqlDatabase();
        QSqlDatabase::removeDatabase("check");

        // The kept file marks the import as pending: the next start tries
        // again, and only a successful import lets the file go.
        CDataBase::instance()->shutDown();
        // The database has version 11 by now, so the kept file is the sole reason for another
        // import. The count goes 1, 2, 3 and stays at 3 in the last start, when the file is gone.
        CDBStartSequence again(m_StartUp);
        QVERIFY(!again.run());
        QCOMPARE(m_StartUp->imports, 2);
        QVERIFY(QFile::exists(old));
        CDataBase::instance()->shutDown();
        m_StartUp->importSucceeds = true;
        CDBStartSequence last(m_StartUp);
        QVERIFY(last.run());
        QCOMPARE(m_StartUp->imports, 3);
        QVERIFY(!QFile::exists(old));
        CDataBase::instance()->shutDown();
        CDBStartSequence after(m_StartUp);
        QVERIFY(after.run());
        QCOMPARE(m_StartUp->imports, 3);
    }
}

void CDBStartSequenceTest::failedUpgradeAsksForRecoveryAtNextStart()
{
    QVERIFY(dbtest::execScript(readFixture("v2.sql")));
    // A layout the rebuild cannot fill: a NOT NULL column without default is
    // added to a table that has rows.
    QVERIFY(dbtest::execScript("CREATE TABLE tbl_comment ( ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, SpaceID INTEGER "
                               "NOT NULL, FileID INTEGER NOT NULL, VersionID INTEGER NOT NULL, CreatorID INTEGER NOT NULL, "
                               "CreateTime REAL NOT NULL, GlobalID TEXT COLLATE BINARY NOT NULL );"
                               "INSERT INTO tbl_comment (SpaceID, FileID, VersionID, CreatorID, CreateTime, GlobalID) "
                               "VALUES (1, 2, 3, 4, 5.0, 'c');"));
    CDataBase::instance()->shutDown();
    {
        CAssertSpy spy;
        QVERIFY(!run());
    }
    QCOMPARE(m_Error, QStringLiteral("unable to update database tables"));
    // The failed start leaves a request behind, which the second half of the test relies on.
    QVERIFY(m_Settings->isRecoveryRequested());
    // The row is still readable under the old table name, so the failed rebuild did not cost it.
    QCOMPARE(dbtest::scalar("SELECT GlobalID FROM tbl_comment").toString(), QStringLiteral("c"));

    // Meanwhile a rebuild stopped between dropping a table and renaming its
    // copy; the blocking row is gone.
    QVERIFY(dbtest::execScript("DELETE FROM tbl_comment;ALTER TABLE tbl_file RENAME TO temptbl_file;"));
    CDataBase::instance()->shutDown();
    // Otherwise first() below would still be a message of the failed start.
    m_StartUp->messages.clear();
    QVERIFY2(run(), qPrintable(m_Error));
    // A start that succeeds has to clear the request, or each later one would check the database
    // again.
    QVERIFY(!m_Settings->isRecoveryRequested());
    QVERIFY(m_StartUp->messages.first().startsWith("Checking Database"));
    QVERIFY(!dbtest::tableNames().contains("temptbl_file"));
    QCOMPARE(dbtest::scalar("SELECT group_concat(ID, ',') FROM (SELECT ID FROM tbl_file ORDER BY ID)").toString(),
             QStringLiteral("3,7"));
    // The newest row counts, as upgrades append to the table.
    QCOMPARE(dbtest::scalar("SELECT DatabaseVersion FROM tbl_control ORDER BY ID DESC LIMIT 1").toInt(), 11);
}

void CDBStartSequenceTest::refusesAVersionThatIsNoWholeNumber_data()
{
    QTest::addColumn<QVariant>("version");
    QTest::addColumn<QString>("shown");
    // Cut to 32 bits this would become 0 and 2^31 would become negative, so the check has to see
    // the full 64-bit value.
    QTest::newRow("2^32") << QVariant(Q_INT64_C(4294967296)) << "4294967296";
    QTest::newRow("2^31") << QVariant(Q_INT64_C(2147483648)) << "2147483648";
    QTest::newRow("negative") << QVariant(-3) << "-3";
    QTest::newRow("text") << QVariant(QStringLiteral("twelve")) << "twelve";
    QTest::newRow("fraction") << QVariant(2.5) << "2.5";
    // Stored as a blob. It has to be refused for its type, whatever number its byte would make.
    QTest::newRow("bytes") << QVariant(QByteArray("\x0b")) << "\x0b";
}

void CDBStartSequenceTest::refusesAVersionThatIsNoWholeNumber()
{
    QFETCH(QVariant, version);
    QFETCH(QString, shown);
    makeDatabase(version, "3.1.323");
    const QString path = m_Settings->getDatabasePath();
    // Taken after makeDatabase() has closed the file, so a difference later on comes from the
    // start.
    const QByteArray before = fileContent(path);
    QVERIFY(!run());
    QCOMPARE(m_Error, QStringLiteral("the database records version \"%1\", which is not a whole number from 0 to "
                                     "2147483647; the database is left as it is").arg(shown));
    // The refusal comes before any progress is shown. The same recorder was given to the schema in
    // makeDatabase(), so that has to be silent too.
    QVERIFY(m_StartUp->messages.isEmpty());
    // Closing the last connection removes SQLite's log files beside the database; the folder
    // listing below depends on that.
    CDataBase::instance()->shutDown();
    QCOMPARE(fileContent(path), before);
    // Nothing else may be left in the folder, neither a copy set aside nor a log file.
    QCOMPARE(QDir(m_Settings->getDataPath()).entryList(QDir::Files), QStringList({ IDBSettings::databaseFileName() }));
}

void CDBStartSequenceTest::interruptedRebuildKeepsItsRows()
{
    // A rebuild of tbl_file stopped after the drop: its rows are in the copy.
    makeDatabase(11, "3.1.323");
    // The version row already says 11, so the start has to notice the leftover copy by itself and
    // not as part of an upgrade.
    QVERIFY(dbtest::exec("ALTER TABLE tbl_file RENAME TO temptbl_file"));
    CDataBase::instance()->shutDown();
    QVERIFY2(run(), qPrintable(m_Error));
    QVERIFY(!dbtest::tableNames().contains("temptbl_file"));
    QCOMPARE(dbtest::scalar("SELECT Name FROM tbl_file").toString(), QStringLiteral("precious"));
}

// A task thread's first use of the counters while the start-up thread holds a
// transaction: the start made them, so it reads nothing and does not wait.
void CDBStartSequenceTest::queueCountersAreReadyBeforeAnyTask()
{
    // Drops counters left by an earlier test, so that the start has to make new ones from this
    // database.
    delete EventLevels::instance();
    makeDatabase(11, "3.1.323");
    QVERIFY(dbtest::exec("INSERT INTO tbl_history (ID, SpaceID, Origin, Event, Status, SpaceName, Subject) "
                         "VALUES (41, 1, 0, 0, 0, 'Space', 'subject')"));
    CDataBase::instance()->shutDown();
    QVERIFY2(run(), qPrintable(m_Error));
    QVERIFY(EventLevels::hasInstance());
    // 41 is the ID inserted above. Counters made without reading the history table could not know
    // it.
    QCOMPARE(EventLevels::instance()->getLastHistoryID(), 41);

    CDBTransactionGuard guard;
    QVERIFY(guard.begin());
    QThread *worker = QThread::create([] { EventLevels::instance()->increaseLevel(7, EventLevels::EL_EventIn); });
    worker->start();
    // The wait is limited so that a worker blocked by the transaction is reported and does not
    // hang the test.
    const bool finished = worker->wait(5000);
    // Commit comes before the second, unlimited wait: a worker that is blocked can then finish.
    // The check of the result follows after the thread is deleted, because a failing check leaves
    // the method at once.
    QVERIFY(guard.commit());
    worker->wait();
    delete worker;
    QVERIFY2(finished, "the first use waited for the transaction");
    QCOMPARE(EventLevels::instance()->getLevel(7, EventLevels::EL_EventIn), 1);
}

// Without the start: a worker's first use waits for the transaction of
// another thread, which touches the counters before it ends. Both finish.
void CDBStartSequenceTest::firstUseOfQueueCountersBesideATransaction()
{
    delete EventLevels::instance();
    makeDatabase(11, "3.1.323");
    QSemaphore inTransaction;
    QSemaphore workerStarting;
    QThread *holder = QThread::create([&] {
        CDBTransactionGuard guard;
        if (!guard.begin())
            return;
        inTransaction.release();
        // The two semaphores fix the order: the transaction is open before the worker goes for the
        // counters, and the holder touches them only after the worker has set off.
        workerStarting.acquire();
        // Gives the worker time to reach its first use; the outcome does not
        // depend on it.
        QThread::msleep(100);
        // Still inside the transaction. If the worker kept the counters locked while waiting for
        // the database, each thread would now wait for the other.
        EventLevels::instance()->increaseLevel(1, EventLevels::EL_EventOut);
        guard.commit();
    });
    QThread *worker = QThread::create([&] {
        inTransaction.acquire();
        workerStarting.release();
        EventLevels::instance()->increaseLevel(1, EventLevels::EL_EventIn);
    });
    holder->start();
    worker->start();
    const bool finished = holder->wait(5000) && worker->wait(5000);
    // The threads are not deleted on this path, since destroying a QThread that still runs ends
    // the program.
    if (!finished)
        QFAIL("deadlock between the first use of the counters and a transaction");
    delete holder;
    delete worker;
    // Both increases must arrive in the same object, whichever thread came to make it.
    QCOMPARE(EventLevels::instance()->getLevel(1, EventLevels::EL_EventIn), 1);
    QCOMPARE(EventLevels::instance()->getLevel(1, EventLevels::EL_EventOut), 1);
}

// Reports a failure with an empty array, because the QVERIFY macros cannot be used in a method
// that returns a value. Callers have to check for it.
QByteArray CDBStartSequenceTest::makeDamagedDatabase(int files, int pageType)
{
    makeDatabase(11, "3.1.323");
    // With 3000 files the recursion yields the IDs 2 to 3001, as ID 1 belongs to the row of
    // makeDatabase(). arg() replaces the lowest placeholder, which is %1; the %06 of the printf
    // format counts as number 6 and is left alone. A second arg() would destroy it.
    if (!dbtest::exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i <= %1) "
            "INSERT INTO tbl_file (ID, SpaceID, CreatorID, CreateTime, Flags, Path, Name) SELECT i, 1, 1, 1.0, 4, "
            "'/folder' || (i % 50) || '/', 'file-name-' || printf('%06d', i) || '.txt' FROM n")
                          .arg(files)))
        return QByteArray();
    CDataBase::instance()->shutDown();
    const QString path = m_Settings->getDatabasePath();
    // Committed pages still in the log would hide the damage.
    if (QFile::exists(path + "-wal"))
        return QByteArray();
    QByteArray content = fileContent(path);
    const int page = middlePageOfType(content, pageType);
    if (page == 0)
        return QByteArray();
    // The fixed seed gives the same bytes on each run, so the damage and the rows lost can be
    // repeated.
    QRandomGenerator random(7);
    // Relies on pages of 4096 bytes: page 50 covers the offsets 200704 to 204799.
    for (int i = 0; i < 4096; ++i)
        content[(page - 1) * 4096 + i] = char(random.bounded(256));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QByteArray();
    return content;
}

void CDBStartSequenceTest::damagedPageIsRecovered_data()
{
    QTest::addColumn<int>("pageType");
    QTest::addColumn<bool>("rowsLost");
    // A table leaf holds the rows themselves, so some are lost. An index leaf repeats values that
    // are still in the table, so the rows can all be read.
    QTest::newRow("table page") << 13 << true;
    QTest::newRow("index page") << 10 << false;
}

// Random bytes over one page in the middle of a populated database: the start
// finds the damage, keeps the file and every row that SQLite can still read.
void CDBStartSequenceTest::damagedPageIsRecovered()
{
    QFETCH(int, pageType);
    QFETCH(bool, rowsLost);
    const int files = 3000;
    const QString path = m_Settings->getDatabasePath();
    const QByteArray content = makeDamagedDatabase(files, pageType);
    QVERIFY(!content.isEmpty());

    CAssertSpy spy;
    QHash<int, QString> readable;
    // One query per ID, since a single scan would stop at the damaged page and miss the rows
    // behind it. The upper limit is files + 1 for the row from makeDatabase().
    for (int id = 1; id <= files + 1; ++id) {
        const QVariant name = dbtest::scalar(QStringLiteral("SELECT Name FROM tbl_file WHERE ID = %1").arg(id));
        // An invalid value means that the query failed or found no row; both count as lost.
        if (name.isValid())
            readable.insert(id, name.toString());
    }
    QCOMPARE(readable.size() < files + 1, rowsLost);
    CDataBase::instance()->shutDown();

    CLogCapture log;
    CDBStartSequence sequence(m_StartUp);
    QVERIFY2(sequence.run(), qPrintable(sequence.getErrorMessage()));
    QVERIFY(log.contains("the database is damaged"));
    // The one row more is the version row in tbl_control.
    QVERIFY(log.contains(QStringLiteral("%1 rows of 30 tables copied").arg(readable.size() + 1)));
    QVERIFY(!m_Settings->isRecoveryRequested());
    QCOMPARE(sequence.getDamagedDatabasePath(), path + ".damaged");
    // The file set aside must equal the damaged one byte for byte, so that nothing is lost for a
    // later attempt.
    QCOMPARE(fileContent(path + ".damaged"), content);

    QCOMPARE(dbtest::scalar("PRAGMA integrity_check").toString(), QStringLiteral("ok"));
    // Together with the names compared below this shows that no readable row is missing or changed
    // and none was made up.
    QCOMPARE(dbtest::scalar("SELECT COUNT(*) FROM tbl_file").toInt(), readable.size());
    for (auto it = readable.constBegin(); it != readable.constEnd(); ++it) {
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT Name FROM tbl_file WHERE ID = %1").arg(it.key())).toString(),
                 it.value());
    }
    QCOMPARE(dbtest::scalar("SELECT DatabaseVersion FROM tbl_control ORDER BY ID DESC LIMIT 1").toInt(), 11);
}

// A table whose row cannot be copied (it breaks the table's check): the start
// fails and leaves the damaged file where it was.
void CDBStartSequenceTest::failedRecoveryPutsTheFileBack()
{
    makeDatabase(11, "3.1.323");
    QVERIFY(dbtest::execScript("CREATE TABLE tbl_extra (V INTEGER CHECK (V > 0));"
                               "PRAGMA ignore_check_constraints = ON;"
                               "INSERT INTO tbl_extra VALUES (-1);"
                               "PRAGMA ignore_check_constraints = OFF;"));
    CDataBase::instance()->shutDown();
    const QByteArray content = makeDamagedDatabase(3000, 13);
    QVERIFY(!content.isEmpty());
    const QString path = m_Settings->getDatabasePath();

    CAssertSpy spy;
    QVERIFY(!run());
    QCOMPARE(m_Error, QStringLiteral("unable to recover the damaged database"));
    // The request stays, so the next start tries the recovery again.
    QVERIFY(m_Settings->isRecoveryRequested());
    CDataBase::instance()->shutDown();
    // The content is compared at the original path, and the check after it makes sure that no
    // second copy stays behind.
    QCOMPARE(fileContent(path), content);
    QVERIFY(!QFile::exists(path + ".damaged"));
}

ZQ_TEST_MAIN(CDBStartSequenceTest)
#include "CDBStartSequenceTest.moc"
