// Uploads and downloads one 16 MiB file and 500 files of 4 KiB through the
// WebDAV client and through curl, against Apache with mod_dav started here on
// 127.0.0.1, and prints the rates and the client's share of curl's rate.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cstdio>

#include "support/CBenchArguments.h"
#include "CApacheDavServer.h"
#include "IniFile/CIniFileSettings.h"
#include "core/CSwitchBoard.h"
#include "kernel/CSettings.h"
#include "transfer/CHTTPImpl.h"
#include "transfer/CServerTrustStore.h"
#include "transfer/CWebDAV2.h"

namespace {

constexpr int BigSize = 16 * 1024 * 1024;
constexpr int SmallCount = 500;
constexpr int SmallSize = 4096;

// Fills whole 32-bit values, so the size must be a multiple of 4, or the last bytes stay
// uninitialised: 4096 bytes take 1024 values.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

bool waitFinished(QObject *object, const char *signal)
{
    QSignalSpy spy(object, signal);
    return spy.wait(600000) && !spy.first().first().toBool();
}

// Every call builds a new client, so the small-file rate includes setting one up 500 times. A true
// first argument of requestFinished counts as failure, and so does no signal within 600,000 ms,
// which is ten minutes.
bool uploadWithClient(const QString &url, const QByteArray &content)
{
    CWebDAV2 client;
    QSignalSpy finished(&client, &CHttpProtocol::requestFinished);
    client.uploadBlob(content, CTransferUrl(url));
    return finished.wait(600000) && !finished.first().first().toBool();
}

// Comparing the size catches a truncated body that was still reported as finished without error;
// the content itself is not compared.
bool downloadWithClient(CHTTPImpl &http, const QString &url, int expected)
{
    QSignalSpy finished(&http, &CHTTPImpl::requestFinished);
    http.setRequestUrl(CTransferUrl(url));
    http.get();
    return finished.wait(600000) && !finished.first().first().toBool() && http.getData().size() == expected;
}

// -f turns an HTTP error status into a non-zero exit code; without it a refused transfer would
// count as a very fast one. The exit code means something only after a normal exit, so that is
// tested first. The time to start the process is part of curl's measured time.
bool runCurl(const QStringList &arguments)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"), QStringList { "-s", "-f", "-o", "/dev/null" } + arguments);
    return curl.waitForFinished(600000) && curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0;
}

// A ratio of 1.0 means equal speed and less means a slower client: 80 MB/s against 100 MB/s prints
// 0.80. A curl rate of zero prints 0.00 instead of dividing by it.
void report(const char *what, double clientRate, double curlRate, const char *unit)
{
    std::printf("%-28s client %9.1f %s   curl %9.1f %s   ratio %.2f\n", what, clientRate, unit, curlRate, unit,
                curlRate > 0 ? clientRate / curlRate : 0.0);
}

// 16 MiB in 200 ms give 16 * 1000 / 200 = 80 per second. A time below one millisecond arrives as 0
// and gives the rate 0.
double perSecond(double amount, qint64 msecs)
{
    return msecs > 0 ? amount * 1000.0 / double(msecs) : 0.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CBenchArguments arguments(QStringLiteral(
        "Uploads and downloads one 16 MiB file and 500 files of 4 KiB through the\n"
        "WebDAV client and through curl, against Apache on 127.0.0.1.\n"
        "Goal: the client at the rate of curl (ratio 1.0)."));
    arguments.parse(app.arguments());
    // Has to come before the first QSignalSpy, which can record only argument types known to Qt's
    // meta-type system.
    CSwitchBoard::registerMetaTypes();
    QTemporaryDir work;
    // The settings file lies in the temporary folder and goes away with it.
    sSettings()->getSettingsFile()->open(CPath(work.filePath(QStringLiteral("bench.settings"))));
    CApacheDavServer apache;
    if (!apache.start()) {
        std::fprintf(stderr, "cannot start Apache: %s\n", qPrintable(apache.errorText()));
        return 1;
    }
    CServerTrustStore::acceptPlainHttp(QUrl(apache.baseUrl()));
    const QString dav = apache.shareUrl().replace(QStringLiteral("http://"), QStringLiteral("dav://"));
    const QString http = apache.shareUrl();
    const QString credentials = apache.user() + QLatin1Char(':') + apache.password();
    // One small file in each folder makes both folders exist: a WebDAV server refuses an upload
    // into a missing one.
    apache.seed(QStringLiteral("client/keep"), "x");
    apache.seed(QStringLiteral("curl/keep"), "x");

    const QByteArray big = randomBytes(BigSize);
    QFile bigFile(work.filePath(QStringLiteral("big")));
    bigFile.open(QIODevice::WriteOnly);
    bigFile.write(big);
    // Closing flushes the data, so that curl reads the complete file.
    bigFile.close();
    const double megabytes = double(BigSize) / (1024.0 * 1024.0);

    QElapsedTimer timer;
    timer.start();
    if (!uploadWithClient(dav + QStringLiteral("client/big"), big))
        return 2;
    // restart() returns the elapsed time and sets the timer to zero in one step, so each step's
    // time begins where the last one ended. The downloads fetch what the uploads stored and must
    // come after them. Each step has its own exit code, 2 to 7, which tells where it failed.
    const qint64 clientUp = timer.restart();
    if (!runCurl({ "-u", credentials, "-T", bigFile.fileName(), http + QStringLiteral("curl/big") }))
        return 3;
    const qint64 curlUp = timer.restart();
    CHTTPImpl reader;
    if (!downloadWithClient(reader, dav + QStringLiteral("client/big"), BigSize))
        return 4;
    const qint64 clientDown = timer.restart();
    if (!runCurl({ "-u", credentials, http + QStringLiteral("curl/big") }))
        return 5;
    const qint64 curlDown = timer.restart();
    report("16 MiB upload", perSecond(megabytes, clientUp), perSecond(megabytes, curlUp), "MB/s");
    report("16 MiB download", perSecond(megabytes, clientDown), perSecond(megabytes, curlDown), "MB/s");

    const QByteArray small = randomBytes(SmallSize);
    QFile smallFile(work.filePath(QStringLiteral("small")));
    smallFile.open(QIODevice::WriteOnly);
    smallFile.write(small);
    smallFile.close();
    QByteArray curlConfig;
    // One pair of lines per file lets a single curl process send all 500, and it can keep its
    // connection between them.
    for (int i = 0; i < SmallCount; ++i)
        curlConfig += QStringLiteral("upload-file = \"%1\"\nurl = \"%2curl/f%3\"\n")
                          .arg(smallFile.fileName(), http)
                          .arg(i)
                          .toUtf8();
    QFile config(work.filePath(QStringLiteral("curl.conf")));
    config.open(QIODevice::WriteOnly);
    config.write(curlConfig);
    config.close();

    // Drops the time spent on printing the report and preparing the files.
    timer.restart();
    for (int i = 0; i < SmallCount; ++i) {
        if (!uploadWithClient(dav + QStringLiteral("client/f%1").arg(i), small))
            return 6;
    }
    const qint64 clientFiles = timer.restart();
    if (!runCurl({ "-u", credentials, "-K", config.fileName() }))
        return 7;
    const qint64 curlFiles = timer.restart();
    report("500 x 4 KiB upload", perSecond(SmallCount, clientFiles), perSecond(SmallCount, curlFiles), "files/s");
    return 0;
}
