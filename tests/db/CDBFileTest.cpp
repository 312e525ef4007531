/*
 * Tests the file record value, first on its own and then through a real database. The tests
 * without database rows start from validFile() and change single fields, so a failure points to
 * one rule. The later tests insert rows, read them back through the static loaders and then feed
 * the converters results that must be refused. The database and its log are shared by the whole
 * class, so rows stay for later tests and the log is cleared before a message is looked for. Space
 * 11 holds the rows for the loaders and space 12 those for the broken reads, which keeps the
 * counts apart.
 */
#include <QThread>
#include <QtTest>
#include <thread>

#include "CDBTestDatabase.h"
#include "CTestEnvironment.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBFile.h"
#include "db/CDBFileFlag.h"
#include "misc/CPath.h"

namespace {

// Belongs to the thread that creates it. A queued call of onFile() therefore runs there once that
// thread handles its events, and the remembered thread proves it.
class CFileReceiver : public QObject
{
    Q_OBJECT

public:
    QList<CDBFile> received;
    // Not owned, and null until the first call arrives.
    QThread *thread = nullptr;

public slots:
    void onFile(const CDBFile &file)
    {
        received.append(file);
        thread = QThread::currentThread();
    }
};

// A plain visible file with the global ID that such a record needs. The trash fields and times are
// left unset, and some tests rely on that.
CDBFile validFile()
{
    CDBFile file;
    file.setID(1);
    file.setSpaceID(2);
    file.setCreatorID(3);
    file.setFlags(CDBFileFlag::Visible);
    file.setPath(QStringLiteral("/"));
    file.setName(QStringLiteral("f.txt"));
    file.setGlobalID(QByteArray("GID"));
    return file;
}

} // namespace

// The file row value: sharing, validity, times, text form, reading rows and
// the loaders.
class CDBFileTest : public QObject
{
    Q_OBJECT

private:
    // Also gives access to the captured log, which keeps growing until a test clears it.
    CDBTestDatabase m_Database;

private slots:
    // If this fails, QtTest runs none of the test functions, so they can take an open database for
    // granted.
    void initTestCase() { QVERIFY(m_Database.create()); }

    void nullRecords()
    {
        CDBFile fresh;
        const CDBFile shared = CDBFile::makeNull();
        QVERIFY(fresh.isNull());
        QVERIFY(shared.isNull());
        QVERIFY(!fresh.isValid());
        // A null record is a normal state and no broken one: isValid() answers false without the
        // log line it writes for the invalid records in validity().
        QVERIFY(!m_Database.log().contains(QStringLiteral("CDBFile::isValid")));
        QCOMPARE(shared.toString(), QStringLiteral("empty CDBFile"));
        QVERIFY(fresh == shared);
        // One write ends the null state of this object only. If it reached data shared with
        // makeNull(), the last check would fail.
        fresh.setID(5);
        QVERIFY(!fresh.isNull());
        QVERIFY(CDBFile::makeNull().isNull());
    }

    void validity_data()
    {
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("globalID");
        QTest::addColumn<quint32>("trasher");
        QTest::addColumn<double>("trashTime");
        QTest::addColumn<bool>("valid");
        const quint32 folder = CDBFileFlag::Directory | CDBFileFlag::Visible;
        const quint32 trashed = CDBFileFlag::Visible | CDBFileFlag::Trashed;
        // Only the name "/" may go with an empty path. The row "named, no path" has the same flags
        // and path but the name "x" and is invalid.
        QTest::newRow("space root") << folder << "" << "/" << QByteArray() << 0u << 0.0 << true;
        QTest::newRow("root with path") << folder << "/" << "/" << QByteArray() << 0u << 0.0 << true;
        QTest::newRow("named, no path") << folder << "" << "x" << QByteArray() << 0u << 0.0 << false;
        // A file needs a global ID, a folder does not: the next row differs only in its flags and
        // passes.
        QTest::newRow("file without gid") << quint32(CDBFileFlag::Visible) << "/" << "x" << QByteArray() << 0u << 0.0 << false;
        QTest::newRow("folder without gid") << folder << "/" << "x" << QByteArray() << 0u << 0.0 << true;
        // A trashed record needs both who trashed it and when. 4 and 9.0 pass, and a zero in
        // either place makes the record invalid.
        QTest::newRow("trashed") << trashed << "/" << "x" << QByteArray("G") << 4u << 9.0 << true;
        QTest::newRow("trashed, no trasher") << trashed << "/" << "x" << QByteArray("G") << 0u << 9.0 << false;
        QTest::newRow("trashed, no time") << trashed << "/" << "x" << QByteArray("G") << 4u << 0.0 << false;
        // All fields are those of the valid "trashed" row; the added Virtual flag alone makes the
        // record invalid.
        QTest::newRow("trashed virtual") << (trashed | CDBFileFlag::Virtual) << "/" << "x" << QByteArray("G") << 4u << 9.0 << false;
    }

    void validity()
    {
        QFETCH(quint32, flags);
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QByteArray, globalID);
        QFETCH(quint32, trasher);
        QFETCH(double, trashTime);
        QFETCH(bool, valid);
        CDBFile file = validFile();
        file.setFlags(flags);
        file.setPath(path);
        file.setName(name);
        file.setGlobalID(globalID);
        file.setTrasherID(trasher);
        file.setTrashTime(trashTime);
        // Messages of earlier rows would otherwise be found for a valid record too.
        m_Database.log().clear();
        QCOMPARE(file.isValid(), valid);
        QCOMPARE(m_Database.log().contains(QStringLiteral("CDBFile::isValid")), !valid);
    }

    void flagsAndCopies()
    {
        CDBFile file = validFile();
        // The result tells whether the new flag word is a valid combination. The second call
        // answers false because Visible, NameConflict and Trashed do not go together, yet the bit
        // is stored, so false does not mean that nothing changed.
        QVERIFY(file.setFlag(CDBFileFlag::NameConflict, true));
        QVERIFY(!file.setFlag(CDBFileFlag::Trashed, true));
        QVERIFY(file.isTrashed());

        // Copies behave as separate values: a write to either side, here the name and then the
        // path, must not show in the other.
        const CDBFile copy = file;
        file.setName(QStringLiteral("changed"));
        QCOMPARE(copy.getName(), QStringLiteral("f.txt"));
        QVERIFY(copy != file);
        CDBFile other = copy;
        QVERIFY(other == copy);
        other.setPath(QStringLiteral("/x/"));
        QCOMPARE(copy.getPath(), QStringLiteral("/"));
    }

    void times()
    {
        CDBFile file = validFile();
        // Both times are unset, but they read differently: a missing trash time is null, while
        // create time 0 is the start of 1970 in UTC.
        QVERIFY(file.getTrashTime().isNull());
        QCOMPARE(file.getCreateTime(), QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
        file.setCreateTime(0.0);
        QCOMPARE(file.getCreateTime().timeSpec(), Qt::UTC);
        const QDateTime local(QDate(2020, 5, 6), QTime(7, 8, 9), Qt::LocalTime);
        // A time set as QDateTime comes back in its own time spec, although the stored number is
        // UTC milliseconds. Setting a number afterwards must drop that local time: 1000.0 reads as
        // one second after the epoch in UTC.
        file.setCreateTime(local);
        QCOMPARE(file.getCreateTime().timeSpec(), Qt::LocalTime);
        QCOMPARE(file.getCreateTime(), local);
        QCOMPARE(file.getCreateTimeValue(), double(local.toMSecsSinceEpoch()));
        file.setCreateTime(1000.0);
        QCOMPARE(file.getCreateTime(), QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC));

        // Copies reading the shared cache on several threads.
        const CDBFile shared = file;
        // Each thread holds its own record object, but all of them refer to the same data, so 800
        // copies are made and read side by side.
        std::vector<std::thread> readers;
        for (int i = 0; i < 4; ++i)
            readers.emplace_back([shared] {
                for (int n = 0; n < 200; ++n) {
                    const CDBFile copy = shared;
                    Q_UNUSED(copy.getCreateTime());
                    Q_UNUSED(copy.getTrashTime());
                }
            });
        // Destroying a std::thread that was not joined ends the program.
        for (std::thread &reader : readers)
            reader.join();
        QCOMPARE(shared.getCreateTime(), QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC));
    }

    void text()
    {
        CDBFile file = validFile();
        // An unset trash time leaves the place after "TT:" empty instead of printing 1970.
        QVERIFY(file.toString().contains(QLatin1String(" TT:  TID: 0 ")));
        QVERIFY(file.toString().endsWith(QLatin1String("GID: GID")));
        file.setFlag(CDBFileFlag::Trashed, true);
        file.setTrasherID(4);
        file.setTrashTime(QDateTime(QDate(2021, 2, 3), QTime(4, 5, 6, 7), Qt::UTC));
        QVERIFY(file.toString().contains(QLatin1String(" TT: 03.02.2021 04:05:06:007 TID: 4 ")));
        // Flags are printed as a decimal number; 6 is Visible and Trashed together.
        QVERIFY(file.toString().startsWith(QLatin1String("Path: / Name: f.txt Flags: 6 FSID: 0 CT: 01.01.1970")));
    }

    void listHelpers()
    {
        CDBFile a = validFile();
        CDBFile b = validFile();
        b.setID(2);
        QList<CDBFile> list{ a, b, a };
        QCOMPARE(CDBFile::removeFromListByID(list, 9), 0);
        QCOMPARE(list.size(), 3);
        // Every entry with the ID goes, not just the first, and the result is the number removed:
        // from IDs 1, 2, 1 two are taken and 2 stays.
        QCOMPARE(CDBFile::removeFromListByID(list, 1), 2);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().getID(), 2u);
    }

    void queuedAcrossThreads()
    {
        CFileReceiver receiver;
        const CDBFile file = validFile();
        // The receiver is captured by reference, so the thread must be joined before it goes out
        // of scope. The queued call carries its own copy of the record, which requires CDBFile to
        // be known to Qt's meta type system.
        std::thread sender([&receiver, file] {
            QMetaObject::invokeMethod(&receiver, "onFile", Qt::QueuedConnection, Q_ARG(CDBFile, file));
        });
        sender.join();
        // The call waits in this thread's event queue until the macro processes events.
        QTRY_COMPARE(receiver.received.size(), 1);
        QCOMPARE(receiver.received.first(), file);
        QCOMPARE(receiver.thread, QThread::currentThread());
    }

    void insertAndLoaders()
    {
        CDBFile root;
        root.setSpaceID(11);
        root.setCreatorID(1);
        root.setFlags(CDBFileFlag::Directory | CDBFileFlag::Visible);
        root.setName(QStringLiteral("/"));
        root.setPath(QStringLiteral(""));
        QVERIFY(root.insert());
        QVERIFY(root.getID() != 0);

        CDBFile file = validFile();
        file.setSpaceID(11);
        file.setPath(QStringLiteral("/d/"));
        const CDBFile before = file;
        QVERIFY(file.insert());
        // insert() writes the new row's ID into its own object; the copy taken before keeps 1.
        QCOMPARE(before.getID(), 1u);
        CDBFile trashed = file;
        trashed.setName(QStringLiteral("old.txt"));
        trashed.setGlobalID(QByteArray("GOLD"));
        trashed.setFlag(CDBFileFlag::Trashed, true);
        trashed.setTrasherID(3);
        trashed.setTrashTime(50.0);
        // The copy still carries the ID of the first file, but insert() makes a new row. Loading
        // the first file below unchanged shows that it was not overwritten.
        QVERIFY(trashed.insert());

        bool ok = false;
        const CDBFile loaded = CDBFile::getByID(file.getID(), &ok);
        QVERIFY(ok);
        QCOMPARE(loaded, file);
        QCOMPARE(CDBFile::getByGlobalID(QByteArray("GOLD"), &ok).getID(), trashed.getID());
        // Finding no row is an answer and no error: the record is null while ok stays true.
        QVERIFY(CDBFile::getByID(999999, &ok).isNull());
        QVERIFY(ok);
        QCOMPARE(CDBFile::listByPathAndName(11, QStringLiteral("/d/"), QStringLiteral("f.txt"), 7, &ok).size(), 1);
        // The folder is given without its closing slash and still finds the rows stored under
        // "/d/". Filter 7 lets one of the two rows there through.
        QCOMPARE(CDBFile::listByFolder(11, QStringLiteral("/d"), 7, 0, &ok).size(), 1);
        QCOMPARE(CDBFile::listTrashedBelow(11, QStringLiteral("/"), &ok).first().getName(), QStringLiteral("old.txt"));
        QCOMPARE(CDBFile::listBelow(11, CPath(QStringLiteral("/")), CPath(QStringLiteral("d")), 2, true, 0, QString(),
                                    true, QDateTime(), &ok).size(), 2);
        QCOMPARE(CDBFile::listBelowDescending(11, CPath(QStringLiteral("/")), CPath(), 7, 0, QString(), QDateTime(), &ok).size(), 1);
        QVERIFY(CDBFile::getByVersionGlobalID(QByteArray("NOVERSION"), &ok).isNull());
        QVERIFY(ok);
    }

    void convertersReportBrokenReads()
    {
        // Two rows for a single-row read.
        QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO tbl_file (SpaceID, CreatorID, CreateTime, Flags, GlobalID, Path, "
                                            "Name) VALUES (12, 1, 0, 4, X'4447', '/', 'a'), (12, 1, 0, 4, X'4447', '/', 'b')")));
        CDBAPI api;
        // Starts as true, so the false after the first conversion was written by it.
        bool ok = true;
        {
            CAssertSpy spy;
            // X'4447' is the text "DG" in hex, so both rows inserted above match.
            CDBQuery twice = api.getFileByGlobalID(QByteArray("DG"));
            m_Database.log().clear();
            QVERIFY(CDBFile::fromQuery(twice, &ok).isNull());
            QVERIFY(!ok);
            QVERIFY(m_Database.log().contains(QStringLiteral("unexpected rowCount expected: {0,1} retrieved: 2")));
            QVERIFY(spy.contains(QStringLiteral("(*ok)")));
        }
        // An invalid row in the middle of a list.
        QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO tbl_file (SpaceID, CreatorID, CreateTime, Flags, GlobalID, Path, "
                                            "Name) VALUES (12, 1, 0, 4, X'', '/', 'c')")));
        {
            CAssertSpy spy;
            CDBQuery folder = api.findFilesInFolder(12, QStringLiteral("/"), QString(), false, 0, QString(), 0, true, 0);
            QCOMPARE(folder.rowCount(), 3);
            // Row 'c' has an empty global ID, which a file may not have. One bad row out of three
            // empties the whole list, so a caller never works with a partial one.
            QVERIFY(CDBFile::listFromQuery(folder, &ok).isEmpty());
            QVERIFY(!ok);
            QVERIFY(spy.contains(QStringLiteral("entry.isValid()")));
        }
        {
            CAssertSpy spy;
            // A query that was never executed is an error, unlike one that ran and found nothing.
            CDBQuery notRun;
            QVERIFY(CDBFile::listFromQuery(notRun, &ok).isEmpty());
            QVERIFY(!ok);
        }
        {
            // A read error part way through the rows is no shorter folder.
            CAssertSpy spy;
            // The fault must be set before the loader runs, since the loader makes and executes
            // its query itself.
            CDBConnection::current()->faultInjection().failRowFetch(QStringLiteral("FROM tbl_file"), 1, CDBFaultInjection::IOError);
            QVERIFY(CDBFile::listByFolder(12, QStringLiteral("/"), 7, 0, &ok).isEmpty());
            QVERIFY(!ok);
        }
        // Zero rows are within {0,1}, so this read succeeds where the two rows above failed.
        CDBQuery none = api.getFile(999999);
        QVERIFY(CDBFile::fromQuery(none, &ok).isNull());
        QVERIFY(ok);
    }
};

ZQ_TEST_MAIN(CDBFileTest)
#include "CDBFileTest.moc"
