// The log backup and the support dialog zip whole log folders, which can hold
// large files. This measures the throughput of zipping one large file and a
// folder of many small ones, and checks that zipping a large file keeps the
// memory bounded (the archiver copies it in chunks of at most 4 MiB).
//
//   bench_zipper [large file MiB] [small file count]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

#include "support/CBenchArguments.h"
#include "misc/CZipper.h"

namespace {

constexpr qint64 MiB = 1024 * 1024;

long peakRssKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Log-like text: compresses about as well as real log files.
bool writeLogFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block;
    for (int line = 0; block.size() < MiB; ++line)
        block += QStringLiteral("130328 10:15:%1.123 [Info] MainThread CSync::run line %2 text %3\n")
                     .arg(line % 60, 2, 10, QLatin1Char('0'))
                     .arg(line)
                     .arg(line * 7919 % 104729)
                     .toUtf8();
    block.truncate(int(MiB));
    for (qint64 written = 0; written < size; written += block.size()) {
        if (file.write(block.constData(), qMin<qint64>(block.size(), size - written)) < 0)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CBenchArguments arguments(QStringLiteral(
        "Zipping one large file and a folder of many small ones, and the memory the\n"
        "large one takes.\n"
        "Goal: memory bounded while a large file is zipped (copied in chunks of at\n"
        "most 4 MiB)."));
    arguments.value(QStringLiteral("large-mib"), QStringLiteral("MiB of the large file (default 256)"));
    arguments.value(QStringLiteral("small"), QStringLiteral("small files (default 2000)"));
    arguments.parse(app.arguments());
    const qint64 largeMiB = arguments.valueNumber(0, 256);
    const int smallCount = int(arguments.valueNumber(1, 2000));
    QTemporaryDir dir;
    if (!dir.isValid() || largeMiB <= 0 || smallCount <= 0)
        return 1;

    const QString large = dir.filePath(QStringLiteral("large.log"));
    if (!writeLogFile(large, largeMiB * MiB))
        return 1;
    QDir().mkpath(dir.filePath(QStringLiteral("logs")));
    for (int i = 0; i < smallCount; ++i) {
        if (!writeLogFile(dir.filePath(QStringLiteral("logs/%1.log").arg(i)), 4096))
            return 1;
    }

    CZipper zipper;
    const long rssBefore = peakRssKiB();
    QElapsedTimer timer;
    timer.start();
    if (!zipper.zip(CPath(large), CPath(dir.filePath(QStringLiteral("large.zip"))), false))
        return 1;
    const qint64 largeMs = qMax<qint64>(timer.elapsed(), 1);
    const long rssGrowthKiB = peakRssKiB() - rssBefore;

    timer.restart();
    if (!zipper.zip(CPath(dir.filePath(QStringLiteral("logs"))), CPath(dir.filePath(QStringLiteral("logs.zip"))), false))
        return 1;
    const qint64 smallMs = qMax<qint64>(timer.elapsed(), 1);

    std::printf("large file  %6lld MiB  %8lld ms  %8.1f MiB/s  peak memory growth %ld KiB\n", largeMiB, largeMs,
                double(largeMiB) * 1000.0 / double(largeMs), rssGrowthKiB);
    std::printf("small files %6d      %8lld ms  %8.1f files/s\n", smallCount, smallMs,
                smallCount * 1000.0 / double(smallMs));
    // Chunks of 4 MiB: the read buffer and the compressor stay well below this.
    const long boundKiB = 32 * 1024;
    if (rssGrowthKiB > boundKiB) {
        std::printf("FAILED: memory grew by more than %ld KiB\n", boundKiB);
        return 2;
    }
    return 0;
}
