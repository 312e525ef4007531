// Archiving speed through the real version cache: files archived per second
// for 10,000 small files (each a created-file event: rows, content import,
// outgoing event), stored in batches as the archiver task stores them (one
// transaction and one package write session of CArchiverTask::BatchEvents
// events), and MB/s for one file of 100 MiB (random, incompressible
// content). --per-event stores every event on its own instead.
//
//   bench_archiver [--small N] [--no-big] [--per-event]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopedPointer>
#include <QTemporaryDir>
#include <cstdio>
#include <random>

#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/ICoreRegServer.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBTransactionGuard.h"
#include "events/IEventCreatorSource.h"
#include "support/CBenchDatabase.h"
#include "sync/CArchiveManager.h"
#include "sync/CArchiver.h"
#include "sync/CArchiverTask.h"
#include "sync/CVersionCache.h"

namespace {

class CBenchLogin : public ICoreRegServer
{
public:
    bool isUserDisabled() const override { return false; }
    bool isStarted() const override { return true; }
    void syncNow() override {}
    QString getUserName() const override { return QStringLiteral("bench"); }
    int getLoginState() const override { return LS_LoggedIn; }
    quint32 getRegistrationID() const override { return 1; }
    int pingRegServer() override { return NoConnection; }
    bool sendMessage(quint32, quint32, quint32, const QString &, const QStringList &, const QString &) override
    {
        return false;
    }
    CTransferUrl getUpdateProgramUrl() const override { return CTransferUrl(); }
    CTransferUrl getLogUploadUrl() const override { return CTransferUrl(); }
    QString getRegServerName() const override { return QString(); }
    QString getCurrentUserEmail() const override { return QString(); }
    QString getDisplayName() const override { return getUserName(); }
    QString getDeviceName() const override { return QString(); }
};

class CBenchCreator : public IEventCreatorSource
{
public:
    QString getLocalDeviceGlobalID(quint32) const override { return QStringLiteral("BENCHDEVICE0000000000000000000000"); }
    QString getDeviceOwnerName(quint32, const QString &, bool &ok) const override
    {
        ok = true;
        return QStringLiteral("bench");
    }
};

quint32 insertSpace(const QString &root)
{
    CUserDataCrypter crypter(QStringLiteral("bench"));
    QByteArray url;
    QByteArray key;
    quint32 id = 0;
    CDBAPI api;
    if (!crypter.encrypt("https://host/bench", url) || !crypter.encrypt(QByteArray(32, 'k').toBase64(), key)
        || !api.insertSpace(id, 1, CSpace::P_ACTIVE, 0, CSpace::M_Normal, QStringLiteral("Bench"), url, "BENCHSPACE",
                            root, QString(), 10, key, CSpace::JM_DownloadCurrentVersions, 0, QByteArray(), 0,
                            QDateTime::fromMSecsSinceEpoch(1000), 0))
        return 0;
    return id;
}

CEvent createdEvent(quint32 spaceID, const QString &root, const QString &name)
{
    const QFileInfo info(root + QLatin1Char('/') + name);
    CEvent event(CEvent::ET_FS_FileCreated);
    event.header.setCreator(spaceID);
    event.setBool(CEvent::AK_FS_IsDirectory, false);
    event.setString(CEvent::AK_FS_FilePath, QStringLiteral("/"));
    event.setString(CEvent::AK_FS_FileName, name);
    event.setUInt64(CEvent::AK_FS_FileSize, quint64(info.size()));
    event.setDateTime(CEvent::AK_FS_FileModifyTime, info.lastModified().toUTC());
    return event;
}

bool writeRandom(const QString &path, qint64 size, unsigned seed)
{
    std::mt19937 generator(seed);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 left = size; left > 0; left -= block.size()) {
        for (char &c : block)
            c = static_cast<char>(generator());
        const int n = int(qMin<qint64>(left, block.size()));
        if (file.write(block.constData(), n) != n)
            return false;
    }
    return true;
}

constexpr int PlannedRun = 1000;

// Archives every name, in batches of the given size (0: every event on its
// own); the seconds it took, or -1 when an event or a batch failed.
double archive(CSpace *space, const QString &root, const QStringList &names, int batchSize)
{
    CArchiver archiver(space, nullptr);
    CVersionCache *cache = space->getVersionCache();
    QElapsedTimer timer;
    timer.start();
    for (int first = 0; first < names.size(); first += qMax(1, batchSize)) {
        // The task plans each run of up to 1,000 queued events before it
        // archives them.
        if (batchSize > 0 && first % PlannedRun < qMax(1, batchSize)) {
            QList<CEvent> planned;
            for (const QString &name : names.mid(first - first % PlannedRun, PlannedRun))
                planned.append(createdEvent(space->getSpaceID(), root, name));
            archiver.planArrivals(planned);
        }
        CDBTransactionGuard transaction;
        if (batchSize > 0) {
            if (!transaction.begin())
                return -1;
            archiver.beginBatch();
            cache->beginWriteSession();
        }
        for (const QString &name : names.mid(first, qMax(1, batchSize))) {
            CEvent event = createdEvent(space->getSpaceID(), root, name);
            if (!archiver.process(event) || archiver.getStatus() != CFSDBOperations::Success) {
                std::fprintf(stderr, "archiving %s failed: %s\n", qPrintable(name),
                             qPrintable(CFSDBOperations::statusToString(archiver.getStatus())));
                return -1;
            }
        }
        if (batchSize > 0) {
            const bool committed = cache->endWriteSession() && transaction.commit();
            archiver.endBatch(committed);
            if (!committed)
                return -1;
        }
    }
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    CBenchSettings settings(folder.path());
    if (!folder.isValid() || !openBenchDatabase(settings)) {
        std::fprintf(stderr, "cannot create the benchmark database\n");
        return 1;
    }
    CBenchLogin login;
    ICoreRegServer::install(&login);
    CBenchCreator creator;
    setEventCreatorSource(&creator);
    CSwitchBoard::instance();
    // The Space's tasks ask for the network state from their threads; it
    // belongs to the main thread, as in the program.
    sNetworkState();
    if (!sHistory()->checkHistoryInitialized() && !sHistory()->initHistory()) {
        std::fprintf(stderr, "cannot start the history\n");
        return 1;
    }
    const QString root = folder.path() + QStringLiteral("/Space");
    QDir().mkpath(root);
    int status = 1;
    {
        CArchiveManager manager(CPath::fromLocalPath(folder.path() + QStringLiteral("/versionCache")));
        manager.setCacheSize(0);
        CSpaceManager spaces;
        const quint32 id = insertSpace(root);
        QSharedPointer<CSpace> space = id ? spaces.getSpace(id, 0, __FILE__, __LINE__) : QSharedPointer<CSpace>();
        if (!space || !space->setLocalUser(1, 1)) {
            std::fprintf(stderr, "cannot load the Space\n");
        } else {
            space->setStarted(true);
            const QStringList arguments = app.arguments();
            const int smallOption = arguments.indexOf(QStringLiteral("--small"));
            const int smallCount = smallOption > 0 && smallOption + 1 < arguments.size()
                ? qMax(1, arguments.at(smallOption + 1).toInt())
                : 10000;
            const bool withBig = !arguments.contains(QStringLiteral("--no-big"));
            const int batchSize =
                arguments.contains(QStringLiteral("--per-event")) ? 0 : CArchiverTask::BatchEvents;
            QStringList small;
            for (int i = 0; i < smallCount; ++i) {
                const QString name = QStringLiteral("small%1.txt").arg(i);
                QFile file(root + QLatin1Char('/') + name);
                if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(i).repeated(20)) <= 0)
                    return 1;
                small.append(name);
            }
            const double smallSeconds = archive(space.data(), root, small, batchSize);
            const qint64 bigSize = qint64(100) << 20;
            const bool written = withBig && writeRandom(root + QStringLiteral("/big.bin"), bigSize, 7);
            const double bigSeconds = written ? archive(space.data(), root, { QStringLiteral("big.bin") }, 0) : -1;
            if (smallSeconds > 0 && (bigSeconds > 0 || !withBig)) {
                std::printf("%d small files: %.0f files/s (%.2f s)\n", smallCount, small.size() / smallSeconds,
                            smallSeconds);
                if (withBig)
                    std::printf("one 100 MiB file: %.1f MB/s (%.2f s)\n", 100.0 / bigSeconds, bigSeconds);
                status = 0;
            }
        }
        space.clear();
    }
    setEventCreatorSource(nullptr);
    return status;
}
