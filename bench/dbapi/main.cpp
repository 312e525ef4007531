// Throughput of the statement layer and the file rows, for comparing changes:
//   bench_dbapi [files]
// inserts a Space tree through CDBFile::insert, then lists folders, reads the
// whole Space recursively into records, loads rows by id and copies records.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "support/CBenchArguments.h"
#include "db/CCreateDatabase.h"
#include "db/CDBAPI.h"
#include "db/CDBConnectOptions.h"
#include "db/CDBFile.h"
#include "db/CDBFileFlag.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDataBase.h"
#include "support/CBenchDatabase.h"

namespace {

// Builds a tree of file records in a new database and times several ways of getting them back. The
// phases feed each other: the insert loop collects the IDs for the lookups, and the recursive
// search yields the records that are copied and then asked for their create times. Each phase
// restarts the shared timer and ends with a call to report(). The exit status also checks some of
// the results, so a fast run with wrong rows does not count as a success.
void report(const char *what, int count, const QElapsedTimer &timer)
{
    // Read before printing, so the output is not part of the measured time.
    const qint64 ns = timer.nsecsElapsed();
    std::printf("%-34s %9d in %8.1f ms  %12.0f /s\n", what, count, ns / 1e6, ns > 0 ? count * 1e9 / double(ns) : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CBenchArguments arguments(QStringLiteral(
        "Inserts a Space tree through the file rows, lists folders, reads the whole\n"
        "Space into records, loads rows by id and copies records; prints the rate of\n"
        "each, for comparing changes."));
    arguments.value(QStringLiteral("files"), QStringLiteral("files of the tree, at least 100 (default 20000)"));
    arguments.parse(app.arguments());
    const int files = int(arguments.valueNumber(0, 20000));
    const int perFolder = 100;
    if (files < perFolder) {
        std::fprintf(stderr, "usage: bench_dbapi [files >= %d]\n", perFolder);
        return 2;
    }

    QTemporaryDir dir;
    CBenchSettings settings(dir.path());
    if (!openBenchDatabase(settings)) {
        std::fprintf(stderr, "unable to create the database\n");
        return 1;
    }

    const quint32 space = 1;
    // The default 20000 files fill folders f0 to f199 with 100 files each, matching the path set
    // in the insert loop.
    const int folders = files / perFolder;
    QList<quint32> ids;
    QElapsedTimer timer;
    timer.start();
    {
        CDBTransactionGuard guard;
        if (!guard.begin())
            return 1;
        for (int i = 0; i < files; ++i) {
            CDBFile file;
            file.setSpaceID(space);
            file.setCreatorID(1);
            file.setFlags(CDBFileFlag::Visible);
            file.setPath(QStringLiteral("/top/f%1/").arg(i / perFolder));
            file.setName(QStringLiteral("file%1.txt").arg(i));
            file.setGlobalID(QByteArray("G") + QByteArray::number(i));
            if (!file.insert())
                return 1;
            // The ID is read only after insert() has succeeded; the lookups below use it.
            ids.append(file.getID());
        }
        if (!guard.commit())
            return 1;
    }
    report("insert file rows", files, timer);

    timer.restart();
    int listed = 0;
    for (int f = 0; f < folders; ++f)
        listed += CDBFile::listByFolder(space, QStringLiteral("/top/f%1").arg(f), 7, 0).size();
    // The rate counts the rows returned, not the folders listed.
    report("list folders (rows)", listed, timer);

    timer.restart();
    CDBAPI api;
    CDBQuery below = api.findFiles(space, QStringLiteral("/top"), QString(), true, true, 0, QString(), 0, true,
                                   QDateTime(), 0);
    // Starts as false, so the exit status is 0 only if listFromQuery() reports success.
    bool ok = false;
    const QList<CDBFile> all = CDBFile::listFromQuery(below, &ok);
    report("recursive search into records", all.size(), timer);

    timer.restart();
    int loaded = 0;
    // Looks up every tenth ID, 2000 of the default 20000. Records that come back null are left out
    // of the count.
    for (int i = 0; i < ids.size(); i += 10)
        loaded += CDBFile::getByID(ids.at(i)).isNull() ? 0 : 1;
    report("getByID", loaded, timer);

    timer.restart();
    QList<CDBFile> copies;
    // Reserving room for all ten rounds keeps the list from growing during the loop, so the time
    // goes mainly into copying records: 200000 for 20000 found.
    copies.reserve(all.size() * 10);
    for (int round = 0; round < 10; ++round)
        for (const CDBFile &file : all)
            copies.append(file);
    report("record copies", copies.size(), timer);

    timer.restart();
    // The insert loop sets no create time, and the exit status expects these to add up to 0.
    qint64 sum = 0;
    for (const CDBFile &file : copies)
        sum += file.getCreateTime().toMSecsSinceEpoch();
    report("cached create times", copies.size(), timer);
    CDataBase::instance()->shutDown();
    // The whole && chain is the condition of the ?: operator, so one failed check is enough to
    // give status 1.
    return ok && listed == files && sum == 0 ? 0 : 1;
}
