// getSpace/unlock pairs per second through the lock of CSpace, in read and
// write mode, from 8 threads, on one Space and on 8 Spaces. The Spaces are
// registered Space objects; no database work happens per pair.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSharedPointer>
#include <QTemporaryDir>
#include <QVector>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/CSpace.h"
#include "core/CSwitchBoard.h"
#include "support/CBenchDatabase.h"

namespace {

const int Threads = 8;
const int PairsPerThread = 200000;

double run(const QVector<QSharedPointer<CSpace>> &spaces, int mode)
{
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            CSpace *space = spaces.at(t % spaces.size()).data();
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < PairsPerThread; ++i) {
                space->lock(mode, __FILE__, __LINE__);
                space->unlock();
            }
        });
    }
    QElapsedTimer timer;
    timer.start();
    go = true;
    for (std::thread &thread : threads)
        thread.join();
    const double seconds = qMax<qint64>(timer.nsecsElapsed(), 1) / 1e9;
    return double(Threads) * PairsPerThread / seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CSwitchBoard::instance();
    // A new Space returns its delayed events to the incoming queue: it needs
    // a database, which is never touched per pair.
    QTemporaryDir dir;
    CBenchSettings settings(dir.path());
    if (!openBenchDatabase(settings)) {
        std::fprintf(stderr, "unable to create the database\n");
        return 1;
    }
    QVector<QSharedPointer<CSpace>> one { QSharedPointer<CSpace>(new CSpace(1)) };
    QVector<QSharedPointer<CSpace>> eight;
    for (quint32 id = 1; id <= 8; ++id)
        eight.append(QSharedPointer<CSpace>(new CSpace(id)));
    for (int mode : { 1, 2 }) {
        std::printf("mode %d, 8 threads, 1 Space:  %12.0f pairs/s\n", mode, run(one, mode));
        std::printf("mode %d, 8 threads, 8 Spaces: %12.0f pairs/s\n", mode, run(eight, mode));
    }
    return 0;
}
