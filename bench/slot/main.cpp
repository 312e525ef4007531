// Peak memory of the slot GET: a log slot of 300 MiB (by default) is read
// over WebDAV from a server on 127.0.0.1 that makes its answer up as it
// sends it, in a second process so that the server's memory stays out of
// the measure. The reading process prints its resident memory before the
// read and its peak (VmHWM) after; the goal is a peak growth within the slot
// limit plus 16 MiB.
//
// bench_slot [--slot-mib N] [--check]
//
// With --check the exit code is 1 when the goal is missed (ctest runs it
// so); sanitizer builds, whose allocators hold freed memory, only report.

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cstdio>

#include "support/CBenchArguments.h"
#include "IniFile/CIniFileSettings.h"
#include "kernel/CSettings.h"
#include "transfer/CDAV2.h"
#include "transfer/CServerTrustStore.h"

namespace {

constexpr qint64 ChunkBytes = 1024 * 1024;
constexpr qint64 GoalAboveLimitKiB = 16 * 1024;

qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Answers every request with a slot of the given size: a sound message
// header, then filler written as the socket drains.
class CEndlessSlotServer : public QTcpServer
{
public:
    explicit CEndlessSlotServer(qint64 bytes)
        : m_Bytes(bytes)
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        auto *left = new qint64(0);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, left] {
            if (!socket->readAll().contains("\r\n\r\n") || *left > 0)
                return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(m_Bytes) + "\r\n\r\n");
            const QByteArray header = CDAV2::messageHeader("A0000000000000000000000000000001");
            socket->write(header);
            *left = m_Bytes - header.size();
            feed(socket, left);
        });
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket, left] { feed(socket, left); });
        connect(socket, &QTcpSocket::disconnected, socket, [socket, left] {
            delete left;
            socket->deleteLater();
        });
    }

private:
    void feed(QTcpSocket *socket, qint64 *left)
    {
        static const QByteArray filler(int(ChunkBytes), 'x');
        while (*left > 0 && socket->bytesToWrite() < ChunkBytes) {
            const qint64 n = qMin(*left, ChunkBytes);
            socket->write(filler.constData(), n);
            *left -= n;
        }
    }

    qint64 m_Bytes;
};

int fetch(const QString &url)
{
    QTemporaryDir work;
    sSettings()->getSettingsFile()->open(CPath(work.filePath(QStringLiteral("bench.settings"))));
    CServerTrustStore::acceptPlainHttp(QUrl(url));
    QString spaceUrl = url;
    spaceUrl.replace(QStringLiteral("http"), QStringLiteral("dav"));
    CDAV2 protocol;
    QSignalSpy finished(&protocol, &ATransferProtocol::doRequestFinished);
    const qint64 before = statusKiB("VmRSS:");
    protocol.getLog(CTransferUrl(spaceUrl + QStringLiteral("/Work/")), QStringLiteral("0"),
                    CPath::fromLocalPath(work.filePath(QStringLiteral("in"))), 10);
    if (finished.isEmpty() && !finished.wait(600000))
        return 2;
    const ATransfer result = finished.first().first().value<ATransfer>();
    printf("%lld %lld %d\n", (long long)before, (long long)statusKiB("VmHWM:"), int(result.getProtocolError()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CBenchArguments arguments(QStringLiteral(
        "Peak memory of the slot GET: a log slot read over WebDAV from a server on\n"
        "127.0.0.1 that makes its answer up as it sends it, measured in a second\n"
        "process.\n"
        "Goal: a peak growth within the slot limit plus 16 MiB."));
    arguments.option(QStringLiteral("slot-mib"), QStringLiteral("N"), QStringLiteral("MiB of the slot (default 300)"));
    arguments.flag(QStringLiteral("check"), QStringLiteral("exit with 1 when the goal is missed"));
    arguments.internalOption(QStringLiteral("fetch"), QStringLiteral("url"));
    arguments.parse(app.arguments());
    if (arguments.isSet(QStringLiteral("fetch")))
        return fetch(arguments.text(QStringLiteral("fetch")));
    const qint64 slotMiB = arguments.number(QStringLiteral("slot-mib"), 300);
    CEndlessSlotServer server(slotMiB * 1024 * 1024);
    if (!server.listen(QHostAddress::LocalHost)) {
        fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    QProcess reader;
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QEventLoop loop;
    QObject::connect(&reader, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop, &QEventLoop::quit);
    QObject::connect(&reader, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    reader.start(app.applicationFilePath(),
                 { QStringLiteral("--fetch"), QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()) });
    loop.exec();
    const QList<QByteArray> fields = reader.readAllStandardOutput().trimmed().split(' ');
    if (reader.exitCode() != 0 || fields.size() != 3) {
        fprintf(stderr, "the reading process failed (%d)\n", reader.exitCode());
        return 1;
    }
    const qint64 before = fields.at(0).toLongLong();
    const qint64 peak = fields.at(1).toLongLong();
    const qint64 limitKiB = CDAV2::DefaultMaxSlotSize / 1024;
    printf("Slot GET of a %lld MiB slot, limit %lld KiB\n", (long long)slotMiB, (long long)limitKiB);
    printf("  resident before the read %lld KiB, peak %lld KiB, growth %lld KiB (goal: at most %lld KiB) %s\n",
           (long long)before, (long long)peak, (long long)(peak - before), (long long)(limitKiB + GoalAboveLimitKiB),
           peak - before <= limitKiB + GoalAboveLimitKiB ? "met" : "MISSED");
    printf("  protocol error of the read: %s\n", fields.at(2).constData());
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const bool measured = false;
#else
    const bool measured = true;
#endif
    const bool check = arguments.isSet(QStringLiteral("check"));
    return check && measured && peak - before > limitKiB + GoalAboveLimitKiB ? 1 : 0;
}
