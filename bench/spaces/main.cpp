// getSpace/unlock pairs per second through the Space registry: the lookup
// under the registry's mutex, then the Space's lock in read (1) or write (2)
// mode, released by a CSpaceUnlocker as callers do; 8 threads, on one Space
// and on 8 Spaces. The Spaces are loaded once from a database in a temporary
// folder; no database work happens per pair.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVector>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "support/CBenchArguments.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUnlocker.h"
#include "core/CSwitchBoard.h"
#include "core/ICoreRegServer.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "support/CBenchDatabase.h"

namespace {

const int Threads = 8;
// Each call of run makes Threads * PairsPerThread = 800,000 pairs in total.
const int PairsPerThread = 100000;

// The login of registration 1; nothing else is asked of it here.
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

// Returns the ids in insertion order, or an empty list as soon as one encryption or insert fails,
// so the caller can tell failure by the size alone.
QVector<quint32> insertSpaces(int count)
{
    QVector<quint32> ids;
    CUserDataCrypter crypter(QStringLiteral("bench"));
    QByteArray url;
    QByteArray key;
    // Encrypted once, outside the loop: every Space row shares the same url and key.
    if (!crypter.encrypt("https://host/bench", url) || !crypter.encrypt("a2V5", key))
        return {};
    CDBAPI api;
    for (int i = 0; i < count; ++i) {
        quint32 id = 0;
        // The index keeps the rows distinct: i = 3 gives BENCHSPACE3, the name "Bench 3" and the
        // path /bench/3.
        const QByteArray global = "BENCHSPACE" + QByteArray::number(i);
        if (!api.insertSpace(id, 1, 5, 0, 0, QStringLiteral("Bench %1").arg(i), url, global,
                             QStringLiteral("/bench/%1").arg(i), QString(), 10, key, 1, 0, QByteArray(), 0,
                             QDateTime::fromMSecsSinceEpoch(1000), 0))
            return {};
        ids.append(id);
    }
    return ids;
}

// Starts the threads, holds them at a common gate, then times from the opening of the gate until
// the last thread has joined. ids must not be empty, since it is the divisor of the modulo below.
double run(CSpaceManager &manager, const QVector<quint32> &ids, int mode)
{
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            // With one id every thread gets index 0 and they all contend for one Space; with 8 ids
            // thread t has Space t to itself.
            const quint32 id = ids.at(t % ids.size());
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < PairsPerThread; ++i) {
                // The named object lives until the end of the loop body, so each pass releases its
                // lock before the next getSpace.
                CSpaceUnlocker unlocker(manager.getSpace(id, mode, __FILE__, __LINE__));
            }
        });
    }
    // Started before the gate opens, so that no pair runs off the clock, but after the loop that
    // creates the threads.
    QElapsedTimer timer;
    timer.start();
    go = true;
    for (std::thread &thread : threads)
        thread.join();
    // At least 1 ns, so the division below cannot be by zero. 800,000 pairs in 0.4 s give
    // 2,000,000 pairs/s.
    const double seconds = qMax<qint64>(timer.nsecsElapsed(), 1) / 1e9;
    return double(Threads) * PairsPerThread / seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CBenchArguments arguments(QStringLiteral(
        "getSpace/unlock pairs per second through the Space registry, 8 threads, on\n"
        "one Space and on 8 Spaces, the Space's lock in read and in write mode."));
    arguments.parse(app.arguments());
    QTemporaryDir folder;
    CBenchSettings settings(folder.path());
    if (!folder.isValid() || !openBenchDatabase(settings)) {
        std::fprintf(stderr, "cannot create the benchmark database\n");
        return 1;
    }
    CBenchLogin login;
    ICoreRegServer::install(&login);
    CSwitchBoard::instance();
    // The rows must exist before manager.init() loads the registry.
    const QVector<quint32> ids = insertSpaces(Threads);
    if (ids.size() != Threads) {
        std::fprintf(stderr, "cannot insert the benchmark Spaces\n");
        return 1;
    }
    // A failure inside the block sets this instead of returning, so that the teardown at the end
    // still runs.
    int status = 0;
    {
        // The block ends the manager's life before the login, the database and the settings are
        // taken away.
        CSpaceManager manager;
        manager.init();
        if (manager.getSpaceIDs().size() != Threads) {
            std::fprintf(stderr, "the registry did not load the benchmark Spaces\n");
            status = 1;
        } else {
            for (int mode : { 1, 2 }) {
                std::printf("mode %d, 8 threads, 1 Space:  %12.0f pairs/s\n", mode, run(manager, { ids.first() }, mode));
                std::printf("mode %d, 8 threads, 8 Spaces: %12.0f pairs/s\n", mode, run(manager, ids, mode));
            }
        }
    }
    // The installed login and settings are locals of main, so both are uninstalled before they go
    // out of scope; the settings go last, after the database has shut down.
    ICoreRegServer::install(nullptr);
    CDataBase::instance()->shutDown();
    IDBSettings::install(nullptr);
    return status;
}
