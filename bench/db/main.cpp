// Throughput of the local database layer, for comparing changes:
//   bench_db [rows]
// inserts file rows in one transaction, then reads single rows by primary key.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "support/CBenchArguments.h"
#include "db/CCreateDatabase.h"
#include "db/CDBConnectOptions.h"
#include "db/CDBQuery.h"
#include "db/CDBRowStream.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDataBase.h"
#include "support/CBenchDatabase.h"

namespace {

// Times four kinds of work on a new database: inserting rows, reading them by ID, streaming the
// names of a folder, and committing small transactions. The later phases depend on the first,
// since they look rows up by the IDs and folder paths that the insert loop produced. One timer is
// restarted between phases, and the results are printed only after the last, so the output costs
// no measured time. A failed insert, single-row read or transaction ends the program with status
// 1.
double perSecond(int count, qint64 nanoseconds)
{
    // The factor 1e9 turns the product into a double before it can overflow an int. 50000 rows in
    // 2000000000 ns give 25000, and a time of zero gives 0 instead of a division by zero.
    return nanoseconds > 0 ? count * 1e9 / double(nanoseconds) : 0.0;
}

__attribute__((noinline)) quint64 runStreams(int count)
{
    quint64 sum = 0;
    for (int i = 0; i < count; ++i) {
        // The path must have the same form as in main's insert loop, or the streams find no rows.
        // With 50000 rows each folder holds 500, so 50000 streams read 25 million names; the work
        // grows with the square of the row count.
        CDBRowStream stream(QStringLiteral("SELECT Name FROM tbl_file WHERE SpaceID = ? AND Path = ?"));
        stream.bindValue(0, QVariant(1));
        stream.bindValue(1, QStringLiteral("/folder %1/").arg(i % 100));
        if (!stream.execute())
            return 0;
        while (stream.next())
            sum += uint(stream.getString(0).size());
    }
    return sum;
}

__attribute__((noinline)) bool runTransactions(int count)
{
    for (int i = 0; i < count; ++i) {
        // A guard for each update makes the commit part of the cost of each one, unlike the single
        // large transaction of the insert phase.
        CDBTransactionGuard guard;
        if (!guard.begin())
            return false;
        CDBQuery update = CDBQuery::create(QStringLiteral("UPDATE tbl_file SET Flags = ? WHERE ID = ?"));
        update.bindValue(0, QVariant(4));
        // Counts on the new table having numbered its rows from 1, and on count being no larger
        // than the number of rows inserted.
        update.bindValue(1, QVariant(uint(1 + i)));
        if (!update.execute() || !guard.commit())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CBenchArguments arguments(QStringLiteral(
        "Inserts file rows in one transaction, then reads single rows by primary key;\n"
        "prints rows per second of each, for comparing changes."));
    arguments.value(QStringLiteral("rows"), QStringLiteral("file rows to insert (default 50000)"));
    arguments.parse(app.arguments());
    const int rows = int(arguments.valueNumber(0, 50000));
    if (rows <= 0) {
        std::fprintf(stderr, "usage: bench_db [rows > 0]\n");
        return 2;
    }

    QTemporaryDir dir;
    CBenchSettings settings(dir.path());
    if (!openBenchDatabase(settings)) {
        std::fprintf(stderr, "unable to create the database\n");
        return 1;
    }

    QElapsedTimer timer;
    timer.start();
    {
        // The inner block ends the guard's life before the insert time is read, so commit and
        // cleanup are both counted.
        CDBTransactionGuard guard;
        if (!guard.begin())
            return 1;
        for (int i = 0; i < rows; ++i) {
            CDBQuery insert = CDBQuery::create(QStringLiteral(
                "INSERT INTO tbl_file (SpaceID, CreatorID, CreateTime, Flags, GlobalID, Path, Name) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)"));
            insert.bindValue(0, QVariant(1));
            insert.bindValue(1, QVariant(1));
            insert.bindValue(2, QVariant(1600000000000.0 + i));
            insert.bindValue(3, QVariant(4));
            // Pads the number with zeros to 40 digits, which gives each row a distinct GlobalID of
            // equal length.
            insert.bindValue(4, QStringLiteral("%1").arg(i, 40, 10, QLatin1Char('0')));
            // Deals the rows out to 100 folders in turn, so the rows of one folder lie 100 IDs
            // apart.
            insert.bindValue(5, QStringLiteral("/folder %1/").arg(i % 100));
            insert.bindValue(6, QStringLiteral("file %1.txt").arg(i));
            if (!insert.execute())
                return 1;
        }
        if (!guard.commit())
            return 1;
    }
    const qint64 insertNs = timer.nsecsElapsed();

    timer.restart();
    quint64 checksum = 0;
    for (int i = 0; i < rows; ++i) {
        CDBQuery select = CDBQuery::create(QStringLiteral("SELECT * FROM tbl_file WHERE ID = ?"));
        // Reads the IDs in scattered order. With 50000 rows, which share no factor with 7919, each
        // ID comes up once: i = 7 gives 55433 % 50000 + 1 = 5434. The checksum is then 1250025000,
        // the sum of 1 to 50000.
        select.bindValue(0, QVariant(uint(1 + (i * 7919) % rows)));
        if (!select.execute() || !select.next())
            return 1;
        checksum += select.getUInt(QStringLiteral("ID"));
    }
    const qint64 readNs = timer.nsecsElapsed();
    timer.restart();
    const quint64 streamed = runStreams(rows);
    const qint64 streamNs = timer.nsecsElapsed();
    timer.restart();
    const int transactions = qMin(rows, 2000);
    if (!runTransactions(transactions))
        return 1;
    const qint64 transactionNs = timer.nsecsElapsed();

    std::printf("rows: %d\n", rows);
    std::printf("file row inserts per second (one transaction): %.0f\n", perSecond(rows, insertNs));
    std::printf("single-row reads per second by primary key: %.0f\n", perSecond(rows, readNs));
    std::printf("streams of one folder's names per second: %.0f (%llu)\n", perSecond(rows, streamNs),
                static_cast<unsigned long long>(streamed));
    std::printf("one-update transactions per second: %.0f\n", perSecond(transactions, transactionNs));
    std::printf("checksum: %llu\n", static_cast<unsigned long long>(checksum));
    // Shut down while settings and dir still exist; dir deletes its directory when main returns.
    CDataBase::instance()->shutDown();
    IDBSettings::install(nullptr);
    return 0;
}
