// The ThreadSanitizer check's own probe (built only with
// -DKL_SANITIZERS=thread; see scripts/test-tsan.sh).
//
// "tsanprobe ordered" shares data between threads only under Qt's locks and
// hand-offs: it must finish without a report, which shows that the checker
// sees those locks (tests/support/tsan).
// "tsanprobe racy" lets two threads write one counter, each under a mutex of
// its own: the checker must report the race, which shows that it is live and
// that the lock annotations do not order unrelated threads.
// "tsanprobe racy-signal" writes a value on a thread that then emits a signal
// nobody receives there, and reads it on the main thread after an event of
// its own: the checker must report that race too, which shows that the event
// queue's annotations order only real hand-offs.
// "tsanprobe lock-order" takes two read-write locks in one order on one
// thread and in the other on a second thread, one after the other (so that
// nothing hangs): the checker must report the inversion, which shows that
// its lock-order graph is on.
#include <QCoreApplication>
#include <QMutex>
#include <QReadWriteLock>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

// A signal emitted through the program's own moc code, as the project's are.
class CEmitter : public QObject
{
    Q_OBJECT

signals:
    void doWritten();
};

namespace {

constexpr int Rounds = 2000;

// A thread that runs one function, as the project's threads do (run()
// overridden).
class CWorkThread : public QThread
{
public:
    explicit CWorkThread(std::function<void()> work)
        : m_Work(std::move(work))
    {
    }

protected:
    void run() override { m_Work(); }

private:
    std::function<void()> m_Work;
};

template<typename Work>
void runInTwoThreads(Work work)
{
    CWorkThread first([&] { work(0); });
    CWorkThread second([&] { work(1); });
    first.start();
    second.start();
    first.wait();
    second.wait();
}

// Plain data the ordered cases share; every access is ordered by a Qt lock or
// hand-off, and the main thread reads it after the threads end.
struct CShared
{
    long counter = 0;
    long byMutex = 0;
    long byRecursiveMutex = 0;
    long byReadWriteLock = 0;
    long readSum = 0;
};

// Each field is written under its own lock only.
void mutexAndReadWriteLock(CShared &shared)
{
    QMutex mutex;
    QRecursiveMutex recursiveMutex;
    QReadWriteLock readWriteLock(QReadWriteLock::Recursive);
    runInTwoThreads([&](int) {
        for (int i = 0; i < Rounds; ++i) {
            {
                QMutexLocker locker(&mutex);
                ++shared.byMutex;
            }
            {
                QMutexLocker outer(&recursiveMutex);
                QMutexLocker inner(&recursiveMutex);
                ++shared.byRecursiveMutex;
            }
            if (i % 2) {
                QWriteLocker locker(&readWriteLock);
                ++shared.byReadWriteLock;
            } else {
                QReadLocker outer(&readWriteLock);
                QReadLocker inner(&readWriteLock);
                if (shared.byReadWriteLock < 0)
                    std::abort();
            }
            if (mutex.tryLock(10)) {
                ++shared.byMutex;
                mutex.unlock();
            }
        }
    });
    shared.counter += shared.byMutex + shared.byRecursiveMutex + shared.byReadWriteLock;
}

void waitConditionAndSemaphore(CShared &shared)
{
    QMutex mutex;
    QWaitCondition changed;
    bool ready = false;
    QSemaphore handedOver;
    CWorkThread producer([&] {
        {
            QMutexLocker locker(&mutex);
            ++shared.counter;
            ready = true;
            changed.wakeAll();
        }
        ++shared.readSum;
        handedOver.release();
    });
    producer.start();
    {
        QMutexLocker locker(&mutex);
        while (!ready)
            changed.wait(&mutex);
        ++shared.counter;
    }
    handedOver.acquire();
    ++shared.readSum;
    producer.wait();
}

// A worker thread's result read by the main thread through a queued call.
void queuedHandOff(CShared &shared)
{
    QThread worker;
    QObject context;
    context.moveToThread(&worker);
    worker.start();
    QMetaObject::invokeMethod(&context, [&] {
        ++shared.counter;
        QMetaObject::invokeMethod(qApp, [&] {
            ++shared.counter;
            QCoreApplication::quit();
        });
    });
    QCoreApplication::exec();
    QMetaObject::invokeMethod(&context, [&] { ++shared.counter; }, Qt::BlockingQueuedConnection);
    ++shared.counter;
    worker.quit();
    worker.wait();
}

int ordered()
{
    CShared shared;
    mutexAndReadWriteLock(shared);
    waitConditionAndSemaphore(shared);
    queuedHandOff(shared);
    std::printf("ordered: counter %ld\n", shared.counter);
    return 0;
}

// The race the checker must find: each thread holds a lock, but not the same.
long g_racyCounter = 0;

void racyIncrement(QMutex &ownMutex)
{
    QMutexLocker locker(&ownMutex);
    ++g_racyCounter;
}

int racy()
{
    QMutex mutexes[2];
    runInTwoThreads([&](int which) {
        for (int i = 0; i < Rounds; ++i)
            racyIncrement(mutexes[which]);
    });
    std::printf("racy: counter %ld (the checker should have stopped this program)\n", g_racyCounter);
    return 0;
}

// The race behind an unrelated signal: the writer's signal is emitted while
// the main thread's event loop runs, but nothing of it reaches that thread.
long g_signalledValue = 0;

__attribute__((noinline)) long readAfterUnrelatedSignal()
{
    return g_signalledValue;
}

int racySignal()
{
    CEmitter emitter;
    // A flag the checker takes for no ordering (relaxed), so that the read
    // surely follows the write in time.
    std::atomic<bool> written { false };
    CWorkThread writer([&] {
        g_signalledValue = 42;
        emit emitter.doWritten();
        written.store(true, std::memory_order_relaxed);
    });
    writer.start();
    while (!written.load(std::memory_order_relaxed))
        QThread::yieldCurrentThread();
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    const long value = readAfterUnrelatedSignal();
    writer.wait();
    std::printf("racy-signal: value %ld (the checker should have stopped this program)\n", value);
    return 0;
}

// Two threads, one after the other: a writer that takes the database lock
// and then the Space's, and a reader that holds the Space and then queries.
__attribute__((noinline)) void databaseThenSpace(QReadWriteLock &database, QReadWriteLock &space)
{
    database.lockForWrite();
    space.lockForWrite();
    space.unlock();
    database.unlock();
}

__attribute__((noinline)) void spaceThenDatabase(QReadWriteLock &database, QReadWriteLock &space)
{
    space.lockForRead();
    database.lockForRead();
    database.unlock();
    space.unlock();
}

int lockOrder()
{
    QReadWriteLock database;
    QReadWriteLock space;
    CWorkThread writer([&] { databaseThenSpace(database, space); });
    writer.start();
    writer.wait();
    CWorkThread reader([&] { spaceThenDatabase(database, space); });
    reader.start();
    reader.wait();
    std::printf("lock-order: done (the checker should have stopped this program)\n");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "ordered") == 0)
        return ordered();
    if (argc == 2 && std::strcmp(argv[1], "racy") == 0)
        return racy();
    if (argc == 2 && std::strcmp(argv[1], "racy-signal") == 0)
        return racySignal();
    if (argc == 2 && std::strcmp(argv[1], "lock-order") == 0)
        return lockOrder();
    std::fprintf(stderr, "usage: tsanprobe ordered|racy|racy-signal|lock-order\n");
    return 2;
}

#include "tsanprobe.moc"
