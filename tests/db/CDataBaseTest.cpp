/*
 * Tests how the database layer starts up, shuts down, logs SQLite errors and chooses connect
 * options. One settings object, made before the first test, keeps the database started for the
 * whole run. Nothing is reset between tests, so the two that create tables use different names,
 * and the test that shuts the database down has to start it again.
 */
#include <QtTest>

#include "CDBTestSupport.h"
#include "CTestEnvironment.h"
#include "db/CDBConnectOptions.h"
#include "db/CDBConnection.h"
#include "db/CDataBase.h"

class CDataBaseTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void sqliteErrorsReachTheLog();
    void startUpEmptiesTheTempFolder();
    void shutDownClosesEveryConnection();
    void connectOptionsPerDriver();

private:
    CTestDBSettings *m_Settings = nullptr;
};

void CDataBaseTest::initTestCase()
{
    // The first start-up of the process installs the log hook before SQLite
    // is initialised.
    m_Settings = new CTestDBSettings;
}

void CDataBaseTest::cleanupTestCase()
{
    delete m_Settings;
}

void CDataBaseTest::sqliteErrorsReachTheLog()
{
    CLogCapture log;
    CAssertSpy spy;
    QVERIFY(dbtest::exec(QStringLiteral("CREATE TABLE n (Value TEXT NOT NULL)")));
    // Breaks the NOT NULL rule on purpose, so that SQLite itself has an error to report to the
    // log.
    QVERIFY(!dbtest::exec(QStringLiteral("INSERT INTO n VALUES (NULL)")));
    QVERIFY2(log.contains(QStringLiteral("[SQLite]")), qPrintable(log.lines().join('\n')));
    QVERIFY(log.contains(QStringLiteral("NOT NULL constraint failed")));
}

void CDataBaseTest::startUpEmptiesTheTempFolder()
{
    const QString temp = CDataBase::instance()->getTempPath();
    // The temp folder has a fixed place below the data path, so files from an earlier run can
    // still be lying there.
    QCOMPARE(temp, m_Settings->getDataPath() + QStringLiteral("/sqltemp"));
    QFile stale(temp + QStringLiteral("/stale.tmp"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    // Closed before the start-up, as some platforms refuse to delete a file that is open.
    stale.close();
    // Called while the database is already started: it empties the folder but leaves the folder
    // itself in place.
    CDataBase::instance()->startUp();
    QVERIFY(QFileInfo(temp).isDir());
    QVERIFY(!QFile::exists(temp + QStringLiteral("/stale.tmp")));
}

void CDataBaseTest::shutDownClosesEveryConnection()
{
    QVERIFY(dbtest::exec(QStringLiteral("CREATE TABLE t (ID INTEGER)")));
    // Left open so that shutDown() meets a running transaction with an uncommitted row.
    QVERIFY(CDBConnection::current()->begin());
    QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO t VALUES (1)")));
    CDataBase::instance()->shutDown();
    // Shutting down removes the temp folder itself, while its path can still be asked for.
    QVERIFY(!QFileInfo::exists(CDataBase::instance()->getTempPath()));

    // The open transaction was rolled back; a new connection is made on use.
    QCOMPARE(dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM t")).toInt(), 0);
    QCOMPARE(CDBConnection::current()->getTransactionLevel(), 0);
    // Restores the started state for the tests and the cleanup that follow.
    CDataBase::instance()->startUp();
}

void CDataBaseTest::connectOptionsPerDriver()
{
    const CDBConnectOptions sqlite = CDBConnectOptions::makeDefault(CDBConnection::DT_SQLite);
    // SQLite needs just a file name, so the port is -1 and no account is set.
    QCOMPARE(sqlite.getDatabaseName(), QStringLiteral("korvalink.sqlite"));
    QCOMPARE(sqlite.getPort(), -1);
    QVERIFY(sqlite.getUserName().isEmpty() && sqlite.getPassword().isEmpty());

    CLogCapture log;
    const CDBConnectOptions oracle = CDBConnectOptions::get(CDBConnection::DT_OCI);
    QCOMPARE(oracle.getPort(), -1);
    QVERIFY(oracle == CDBConnectOptions::get(CDBConnection::DT_OCI));
    // Two get() calls leave a single line, so an unsupported driver is reported once and not on
    // every request.
    QCOMPARE(log.count(QStringLiteral("QOCI not supported ...")), 1);

    // No built-in server account for the driver the client does not use.
    const CDBConnectOptions mysql = CDBConnectOptions::get(CDBConnection::DT_MySQL);
    QVERIFY(mysql.getUserName().isEmpty());
    QVERIFY(mysql.getPassword().isEmpty());
    QCOMPARE(log.count(QStringLiteral("QMYSQL not supported ...")), 1);
}

ZQ_TEST_MAIN(CDataBaseTest)
#include "CDataBaseTest.moc"
