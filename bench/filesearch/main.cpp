// Cost of a recursive search below one folder of 100 files, against the size
// of the Space that holds it:
//   bench_filesearch [queries]
// fills two Spaces of one database, 10 000 and 100 000 file rows in folders of
// 100, and times the search below one folder of each; for comparison the same
// search with the GLOB condition alone. The range form stays flat in the
// size of the Space; the GLOB form reads every row of the Space.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "support/CBenchArguments.h"
#include "db/CCreateDatabase.h"
#include "db/CDBAPI.h"
#include "db/CDBConnectOptions.h"
#include "db/CDBFileFlag.h"
#include "db/CDBGlobal.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDataBase.h"
#include "support/CBenchDatabase.h"

namespace {

constexpr int PerFolder = 100;

bool fillSpace(quint32 space, int files)
{
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    for (int i = 0; i < files; ++i) {
        CDBQuery insert = CDBQuery::create(QStringLiteral(
            "INSERT INTO tbl_file (SpaceID, CreatorID, CreateTime, Flags, Path, Name) VALUES (?, 1, 1.0, ?, ?, ?)"));
        insert.bindValue(0, QVariant(space));
        insert.bindValue(1, QVariant(uint(CDBFileFlag::Visible)));
        insert.bindValue(2, QStringLiteral("/top/f%1/").arg(i / PerFolder, 5, 10, QLatin1Char('0')));
        insert.bindValue(3, QStringLiteral("file%1.txt").arg(i));
        if (!insert.execute())
            return false;
    }
    return guard.commit();
}

// Milliseconds per query, and the rows of the last one.
double timeRangeSearch(quint32 space, const QString &folder, int queries, int &rows)
{
    CDBAPI api;
    QElapsedTimer timer;
    timer.start();
    for (int q = 0; q < queries; ++q)
        rows = api.findFiles(space, folder, QString(), true, true, 0, QString(), 0, true, QDateTime(), 0).rowCount();
    return timer.nsecsElapsed() / 1e6 / queries;
}

double timeGlobSearch(quint32 space, const QString &folder, int queries, int &rows)
{
    QElapsedTimer timer;
    timer.start();
    for (int q = 0; q < queries; ++q) {
        CDBQuery query = CDBQuery::create(QStringLiteral("SELECT * FROM tbl_file F WHERE F.SpaceID = ? AND %1 ORDER BY "
                                                         "F.Path ASC, F.Name ASC")
                                              .arg(CDBGlobal::makeMatchCondition(QStringLiteral("F.Path"), false, true)));
        query.bindValue(0, QVariant(space));
        query.bindValue(1, CDBGlobal::makePattern(folder + QLatin1Char('/'), CDBGlobal::MM_Prefix, true, true));
        rows = query.execute() ? query.rowCount() : -1;
    }
    return timer.nsecsElapsed() / 1e6 / queries;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CBenchArguments arguments(QStringLiteral(
        "A recursive search below one folder of 100 files in Spaces of 10,000 and\n"
        "100,000 file rows, beside the GLOB condition alone.\n"
        "Goal: the range form stays flat in the size of the Space."));
    arguments.value(QStringLiteral("queries"), QStringLiteral("searches per Space (default 200)"));
    arguments.parse(app.arguments());
    const int queries = qMax(1, int(arguments.valueNumber(0, 200)));

    QTemporaryDir dir;
    CBenchSettings settings(dir.path());
    if (!openBenchDatabase(settings)) {
        std::fprintf(stderr, "unable to create the database\n");
        return 1;
    }

    const QList<QPair<quint32, int>> spaces { { 1, 10000 }, { 2, 100000 } };
    for (const auto &space : spaces) {
        if (!fillSpace(space.first, space.second)) {
            std::fprintf(stderr, "unable to fill Space %u\n", space.first);
            return 1;
        }
    }

    std::printf("%-12s %8s %14s %14s\n", "Space rows", "found", "range ms/q", "GLOB ms/q");
    bool ok = true;
    for (const auto &space : spaces) {
        // A folder in the middle of the Space.
        const QString folder = QStringLiteral("/top/f%1").arg(space.second / PerFolder / 2, 5, 10, QLatin1Char('0'));
        int rangeRows = 0;
        int globRows = 0;
        const double range = timeRangeSearch(space.first, folder, queries, rangeRows);
        const double glob = timeGlobSearch(space.first, folder, qMax(1, queries / 10), globRows);
        std::printf("%-12d %8d %14.3f %14.3f\n", space.second, rangeRows, range, glob);
        ok = ok && rangeRows == PerFolder && globRows == PerFolder;
    }
    CDataBase::instance()->shutDown();
    return ok ? 0 : 1;
}
