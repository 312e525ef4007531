// MB/s of writing versions into the version cache (copyIn, with the package
// log backup before every write) and of reading them back (copyOut), beside
// a plain file copy of the same data: 1,000 files of 4 KiB and one file of
// 50 MiB, random (incompressible) content.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <random>

#include "support/CBenchArguments.h"
#include "core/CSpace.h"
#include "core/CSwitchBoard.h"
#include "db/CDBAPI.h"
#include "support/CBenchDatabase.h"
#include "sync/CArchiveManager.h"
#include "sync/CVersionCache.h"

namespace {

// The fixed seed gives the same bytes in every run. Each byte is the low byte of one generator
// value, and the loop writes all of them, so the array needs no initial fill. The size must fit an
// int, as 50 MiB (52,428,800) does.
QByteArray randomBytes(qint64 size, unsigned seed)
{
    std::mt19937 generator(seed);
    QByteArray data(static_cast<int>(size), Qt::Uninitialized);
    for (char &c : data)
        c = static_cast<char>(generator());
    return data;
}

// Always 32 characters for these counts: 7 letters and the number padded to 25 digits. copyOut()
// must be given the same name that copyIn() stored.
QByteArray entryName(int i)
{
    return QByteArray("VERSION") + QByteArray::number(i).rightJustified(25, '0');
}

// Reads the timer at the moment of the call, so it has to follow the measured loop directly.
// 4,096,000 bytes in 0.1 s are 3.9 MiB / 0.1 s = 39.1.
double mbPerSecond(qint64 bytes, const QElapsedTimer &timer)
{
    return double(bytes) / (1024.0 * 1024.0) / (qMax<qint64>(timer.nsecsElapsed(), 1) / 1e9);
}

// Makes the source files untimed, then times the plain copy, copyIn() and copyOut() over the same
// files. The order matters: copyOut() needs the package IDs that copyIn() returned. A failed cache
// copy prints its own line and ends the run without rates.
void run(const char *label, CVersionCache &cache, CArchiveManager &manager, const QString &work, int count, qint64 size)
{
    QDir().mkpath(work + QStringLiteral("/in"));
    QDir().mkpath(work + QStringLiteral("/out"));
    QDir().mkpath(work + QStringLiteral("/plain"));
    QStringList sources;
    for (int i = 0; i < count; ++i) {
        const QString path = work + QStringLiteral("/in/") + QString::number(i);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // A seed per file keeps the contents different from each other. The file is closed at the
        // end of the round, so its data is written out before any copy starts.
        file.write(randomBytes(size, unsigned(i + 1)));
        sources.append(path);
    }
    const qint64 total = qint64(count) * size;

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        QFile::copy(sources.at(i), work + QStringLiteral("/plain/") + QString::number(i));
    const double plain = mbPerSecond(total, timer);

    QList<QByteArray> packages;
    // start() sets the timer back to zero, so the plain copy is not counted again.
    timer.start();
    for (int i = 0; i < count; ++i) {
        QByteArray id;
        if (!cache.copyIn(&manager, CPath(sources.at(i)), entryName(i), &id, nullptr)) {
            std::printf("%s: copyIn failed\n", label);
            return;
        }
        packages.append(id);
    }
    const double in = mbPerSecond(total, timer);

    timer.start();
    for (int i = 0; i < count; ++i) {
        if (!cache.copyOut(packages.at(i), entryName(i), CPath(work + QStringLiteral("/out/") + QString::number(i)),
                           nullptr, nullptr, true)) {
            std::printf("%s: copyOut failed\n", label);
            return;
        }
    }
    const double out = mbPerSecond(total, timer);
    std::printf("%-22s plain copy %8.1f MB/s   copyIn %8.1f MB/s   copyOut %8.1f MB/s\n", label, plain, in, out);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CBenchArguments arguments(QStringLiteral(
        "MB/s of writing versions into the version cache and of reading them back,\n"
        "beside a plain file copy: 1,000 files of 4 KiB and one file of 50 MiB."));
    arguments.parse(app.arguments());
    QTemporaryDir dir;
    CBenchSettings settings(dir.path());
    if (!openBenchDatabase(settings)) {
        std::printf("no database\n");
        return 1;
    }
    CSwitchBoard::instance();
    CDBAPI api;
    quint32 id = 0;
    api.insertSpace(id, 1, 5, 0, 0, QStringLiteral("Bench"), QByteArray("url"), "BENCHSPACE00000000000000000001",
                    dir.filePath(QStringLiteral("root")), QString(), 10, QByteArray("key"), 1, 0, QByteArray(), 0,
                    QDateTime::currentDateTimeUtc(), 0);
    CSpace space(id);
    CDBQuery row = api.getSpace(id);
    // next() has to move onto the row before loadFromRow() can read it. The result of
    // insertSpace() is not looked at above; a Space that cannot be loaded ends the program here.
    if (!row.isActive() || !row.next() || !space.loadFromRow(row) || space.getGlobalID().isEmpty()) {
        std::printf("no Space\n");
        return 1;
    }
    CArchiveManager manager(CPath(dir.filePath(QStringLiteral("versionCache"))));
    // The cache is given the addresses of the Space and the manager. Both are declared earlier and
    // so outlive it.
    CVersionCache cache(&space, &manager);
    // Each run has its own work folder: both name their first file "0", and QFile::copy() does not
    // overwrite an existing target.
    run("1,000 files of 4 KiB", cache, manager, dir.filePath(QStringLiteral("small")), 1000, 4096);
    run("1 file of 50 MiB", cache, manager, dir.filePath(QStringLiteral("large")), 1, 50 * 1024 * 1024);
    return 0;
}
