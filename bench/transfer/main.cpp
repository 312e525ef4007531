// Measures the client against the physical limit of the same server: Apache
// with mod_dav started here on 127.0.0.1, a harness client (kl_harness) as
// the sender. (1) 1,000 files of 4 KiB written into the Space folder, timed
// from the end of the writing until every blob and message is on the server
// (the sender is left to its own tasks, never synced), less the two waits
// the engine must keep (the 2 s settle of changes and the 2 s quiet time of
// the message builder), beside one curl process uploading the same files
// over one connection, and beside 1,000 one-at-a-time "curl -T" uploads;
// (2) one file of 256 MiB, less the same waits, beside "curl -T" of it plus
// "openssl enc -aes-256-cbc" of it. Prints the times, each ratio beside its
// goal, the client's peak memory and, without a goal, how long a second
// client takes until it holds the files.
//
// bench_transfer [--small N] [--large-mib N] [--no-receiver]
// KL_HARNESS_KEEP=1 keeps the files and the clients' data folders.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <functional>

#include "support/CBenchArguments.h"
#include "CApacheDavServer.h"
#include "CHarnessProcess.h"

namespace {

constexpr int SmallSize = 4096;
constexpr int TimeoutMs = 3600 * 1000;
// The settle wait of changes and the quiet time of the message builder.
constexpr qint64 SpecifiedWaitsMs = 2000 + 2000;

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(TimeoutMs) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Files and queued rows of the client's Space: all of them, and the
// outgoing ones (archiver queues, events to send, uploads).
struct Pending
{
    int files = 0;
    int queued = 0;
    int outgoing = 0;
};

bool pending(CHarnessProcess &client, quint32 spaceID, Pending &state)
{
    const QStringList answer = client.command(QStringLiteral("pending %1").arg(spaceID)).split(QLatin1Char(' '));
    if (answer.size() != 4 || answer.first() != QLatin1String("ok"))
        return false;
    state.files = answer.at(1).toInt();
    state.queued = answer.at(2).toInt();
    state.outgoing = answer.at(3).toInt();
    return true;
}

// Milliseconds until the condition holds, or -1. The clients given are
// synced as the sync action does before each look; a sender is given none,
// since its tasks must get their work out on their own.
qint64 timeUntil(const QList<CHarnessProcess *> &syncing, const std::function<bool()> &condition)
{
    QElapsedTimer start;
    start.start();
    QDeadlineTimer deadline(TimeoutMs);
    while (!deadline.hasExpired()) {
        for (CHarnessProcess *client : syncing)
            client->command(QStringLiteral("sync"));
        if (condition())
            return start.elapsed();
        QThread::msleep(50);
    }
    return -1;
}

qint64 peakMemoryKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Milliseconds until the sender holds at least files files and has nothing
// left to send (every blob and message on the server), or -1; archived
// receives the milliseconds until the files were all archived.
qint64 timeUntilSent(CHarnessProcess &sender, quint32 spaceID, int files, qint64 &archived)
{
    QElapsedTimer start;
    start.start();
    archived = -1;
    return timeUntil({}, [&] {
        Pending state;
        if (!pending(sender, spaceID, state))
            return false;
        if (archived < 0 && state.files >= files)
            archived = start.elapsed();
        return state.files >= files && state.outgoing == 0;
    });
}

// Milliseconds until a receiver holds at least files files and has nothing
// left queued, or -1.
qint64 timeUntilReceived(CHarnessProcess &receiver, quint32 spaceID, int files)
{
    return timeUntil({ &receiver }, [&] {
        Pending state;
        return pending(receiver, spaceID, state) && state.files >= files && state.queued == 0;
    });
}

// total: the time until on the server, -1 when that never came. Less the
// waits it may come out below zero: part of the settle wait passes while
// the files are still being written.
void printRatio(const char *what, qint64 total, qint64 baseline, double goal)
{
    if (total < 0) {
        printf("%-34s client timed out  baseline %8lld ms  goal <= %.1f  NOT MET\n", what, (long long)baseline, goal);
        return;
    }
    const qint64 client = total - SpecifiedWaitsMs;
    const double ratio = baseline > 0 ? double(qMax<qint64>(client, 0)) / double(baseline) : 0.0;
    printf("%-34s client %8lld ms  baseline %8lld ms  ratio %5.2f  goal <= %.1f  %s\n", what, (long long)client,
           (long long)baseline, ratio, goal, ratio <= goal ? "met" : "NOT MET");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CBenchArguments arguments(QStringLiteral(
        "The client against the physical limit of Apache WebDAV on 127.0.0.1: small\n"
        "files written into the Space until every blob and message is on the server,\n"
        "beside one curl process and one curl per file; one large file beside curl -T\n"
        "plus openssl enc of it; each ratio beside its goal, the peak memory, and how\n"
        "long a second client takes until it holds the files. KL_HARNESS_KEEP=1 keeps\n"
        "the files and data folders."));
    arguments.option(QStringLiteral("small"), QStringLiteral("N"), QStringLiteral("small files of 4 KiB (default 1000)"));
    arguments.option(QStringLiteral("large-mib"), QStringLiteral("N"), QStringLiteral("MiB of the large file (default 256)"));
    arguments.flag(QStringLiteral("no-receiver"), QStringLiteral("leave out the second client"));
    arguments.parse(app.arguments());
    const int smallCount = int(arguments.number(QStringLiteral("small"), 1000));
    const int largeMiB = int(arguments.number(QStringLiteral("large-mib"), 256));
    const bool receiver = !arguments.isSet(QStringLiteral("no-receiver"));

    CApacheDavServer dav;
    if (!dav.isInstalled() || !dav.start()) {
        fprintf(stderr, "Apache WebDAV could not start: %s\n", qPrintable(dav.errorText()));
        return 1;
    }
    QTemporaryDir source;
    // KL_HARNESS_KEEP=1 keeps the files and the clients' data folders (and logs).
    if (!qEnvironmentVariableIsEmpty("KL_HARNESS_KEEP")) {
        source.setAutoRemove(false);
        printf("kept: %s\n", qPrintable(source.path()));
    }
    const QString harness = app.applicationDirPath() + QStringLiteral("/../../tests/harness/kl_harness");

    // Baselines: curl, one file at a time, into a folder of the share.
    for (int i = 0; i < smallCount; ++i)
        writeFile(source.filePath(QStringLiteral("small/%1.bin").arg(i)), randomBytes(SmallSize));
    run(QStringLiteral("curl"), { "-s", "-f", "-X", "MKCOL", dav.shareUrl() + QStringLiteral("baseline/") });
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < smallCount; ++i) {
        if (!run(QStringLiteral("curl"), { "-s", "-f", "-T", source.filePath(QStringLiteral("small/%1.bin").arg(i)),
                                           dav.shareUrl() + QStringLiteral("baseline/%1.bin").arg(i) })) {
            fprintf(stderr, "curl upload failed\n");
            return 1;
        }
    }
    const qint64 curlSmall = timer.elapsed();

    // One curl process, one connection, every file.
    QFile config(source.filePath(QStringLiteral("curl-small.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return 1;
    for (int i = 0; i < smallCount; ++i) {
        config.write(QStringLiteral("upload-file = \"%1\"\nurl = \"%2\"\n")
                         .arg(source.filePath(QStringLiteral("small/%1.bin").arg(i)),
                              dav.shareUrl() + QStringLiteral("baseline/one-%1.bin").arg(i))
                         .toUtf8());
    }
    config.close();
    timer.restart();
    if (!run(QStringLiteral("curl"), { "-s", "-f", "-K", config.fileName() })) {
        fprintf(stderr, "curl upload over one connection failed\n");
        return 1;
    }
    const qint64 curlSmallOneConnection = timer.elapsed();

    const QString large = source.filePath(QStringLiteral("large.bin"));
    {
        QFile file(large);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        for (int i = 0; i < largeMiB; ++i)
            file.write(randomBytes(1024 * 1024));
    }
    timer.restart();
    if (!run(QStringLiteral("curl"), { "-s", "-f", "-T", large, dav.shareUrl() + QStringLiteral("baseline/large.bin") }))
        return 1;
    const qint64 curlLarge = timer.elapsed();
    timer.restart();
    if (!run(QStringLiteral("openssl"), { "enc", "-aes-256-cbc", "-pbkdf2", "-pass", "pass:bench", "-in", large, "-out",
                                          source.filePath(QStringLiteral("large.enc")) }))
        return 1;
    const qint64 opensslLarge = timer.elapsed();
    QFile::remove(source.filePath(QStringLiteral("large.enc")));

    // The clients, their data folders below the source folder: their logs go
    // to files there, as the program's do. A log read through a pipe only
    // while a command waits would stall them between the looks.
    CHarnessProcess sender(harness, QStringLiteral("alice"), 21, source.path());
    CHarnessProcess second(harness, QStringLiteral("bob"), 22, source.path());
    if (!sender.start()) {
        fprintf(stderr, "the harness client did not start: %s\n", qPrintable(sender.errorOutput()));
        return 1;
    }
    const QString server = QString(dav.shareUrl()).replace(QStringLiteral("http"), QStringLiteral("dav"));
    const QStringList created = sender.command(QStringLiteral("create Bench ") + server).split(QLatin1Char(' '));
    if (created.size() != 5 || created.first() != QLatin1String("ok")) {
        fprintf(stderr, "no Space: %s\n", qPrintable(created.join(QLatin1Char(' '))));
        return 1;
    }
    const quint32 spaceID = created.at(1).toUInt();
    quint32 secondSpace = 0;
    QList<CHarnessProcess *> clients { &sender };
    if (receiver && second.start()) {
        sender.command(QStringLiteral("invite %1 bob").arg(spaceID));
        const QString joined =
            second.command(QStringLiteral("join Bench %1 %2 %3 alice").arg(created.at(2), created.at(3), created.at(4)));
        if (joined.startsWith(QLatin1String("ok"))) {
            secondSpace = joined.mid(3).toUInt();
            clients << &second;
            timeUntil(clients, [&] { return second.spaces().value(secondSpace).first == 5; });
        }
    }
    const QString root = sender.spaces().value(spaceID).second;

    // (1) the small files.
    if (!QDir().mkpath(root + QStringLiteral("/small"))) {
        fprintf(stderr, "cannot make the folder of the small files in %s\n", qPrintable(root));
        return 1;
    }
    for (int i = 0; i < smallCount; ++i) {
        if (!QFile::copy(source.filePath(QStringLiteral("small/%1.bin").arg(i)),
                         root + QStringLiteral("/small/%1.bin").arg(i))) {
            fprintf(stderr, "cannot copy small file %d into the Space\n", i);
            return 1;
        }
    }
    qint64 archivedSmall = -1;
    const qint64 clientSmall = timeUntilSent(sender, spaceID, smallCount, archivedSmall);
    const qint64 secondSmall = secondSpace == 0 ? -1 : timeUntilReceived(second, secondSpace, smallCount);

    // (2) the large file.
    if (!QFile::copy(large, root + QStringLiteral("/large.bin"))) {
        fprintf(stderr, "cannot copy the large file into the Space\n");
        return 1;
    }
    qint64 archivedLarge = -1;
    const qint64 clientLarge = timeUntilSent(sender, spaceID, smallCount + 1, archivedLarge);
    const qint64 secondLarge = secondSpace == 0 ? -1 : timeUntilReceived(second, secondSpace, smallCount + 1);
    const qint64 peak = peakMemoryKiB(sender.pid());

    printf("Transfer of a Space folder to Apache WebDAV on 127.0.0.1\n");
    printf("%d files of %d bytes, one file of %d MiB\n", smallCount, SmallSize, largeMiB);
    printRatio("small files, less the waits", clientSmall, curlSmallOneConnection, 3.0);
    printRatio("large file, less the waits", clientLarge, curlLarge + opensslLarge, 1.0);
    printf("  until on the server: small files %lld ms, large file %lld ms (waits of %lld ms included)\n",
           (long long)clientSmall, (long long)clientLarge, (long long)SpecifiedWaitsMs);
    printf("  archived (the settle wait included): small files after %lld ms, large file after %lld ms\n",
           (long long)archivedSmall, (long long)archivedLarge);
    printf("  baselines: curl small over one connection %lld ms, one curl per small file %lld ms, curl large %lld "
           "ms, openssl large %lld ms\n",
           (long long)curlSmallOneConnection, (long long)curlSmall, (long long)curlLarge, (long long)opensslLarge);
    printf("client peak RSS (VmHWM): %lld KiB\n", (long long)peak);
    printf("second client holds the small files after %lld ms more, the large file after %lld ms more (no goal)\n",
           (long long)secondSmall, (long long)secondLarge);
    sender.quit();
    if (secondSpace != 0)
        second.quit();
    return 0;
}
