/*
 * Checks the life of a CBasicThread from eNotStarted to eFinished, with small subclasses that
 * either loop in runMethod() or run an event loop. Atomic flags tell the test how far the thread
 * has come, so it acts at a known point instead of after a guessed delay. A CRecordingLog catches
 * the log lines, signal spies count the signals and a CAssertSpy catches the assertion of a second
 * start. The worker tests follow a QObject that is lent to the thread and belongs to the caller's
 * thread again once the thread has ended.
 */
#include <QSignalSpy>
#include <QtTest>
#include <atomic>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "threading/threads/CBasicThread.h"

namespace {

// A runMethod loop that goes on while shouldContinue() says so.
class CLoopThread : public CBasicThread
{
public:
    explicit CLoopThread(const QString &name = QString())
        : CBasicThread(false, name)
    {
    }
    std::atomic<bool> ranWork { false };
    std::atomic<bool> busy { false };
    // Keeps the loop going whatever shouldContinue() says, so that the thread can't end by itself.
    std::atomic<bool> ignoreState { false };

protected:
    void runMethod() override
    {
        ranWork = true;
        // Set last before the loop: a test that has seen it knows that runMethod() is under way.
        busy = true;
        while (ignoreState || shouldContinue())
            QThread::msleep(1);
    }
};

class CEventLoopThread : public CBasicThread
{
public:
    CEventLoopThread()
        : CBasicThread(true, QStringLiteral("Loop"))
    {
    }
};

class CWorker : public QObject
{
    Q_OBJECT
public:
    // Written in the thread that runs the slot and read by the test, hence atomic.
    std::atomic<QThread *> ranOn { nullptr };
public slots:
    void work() { ranOn.store(QThread::currentThread()); }
};

} // namespace

class CBasicThreadTest : public QObject
{
    Q_OBJECT

private slots:
    void namesNumbersAndDefaults()
    {
        CLoopThread unnamed;
        CLoopThread named(QStringLiteral("Named"));
        QCOMPARE(unnamed.getName(), QStringLiteral("No-Name"));
        QCOMPARE(named.getName(), QStringLiteral("Named"));
        // Only the difference is checked, so threads created earlier don't matter.
        QCOMPARE(named.getNumber(), unnamed.getNumber() + 1);
        QCOMPARE(named.getState(), int(CBasicThread::eNotStarted));
    }

    void runMethodLoopEndsOnExit()
    {
        CRecordingLog log;
        log.start();
        CLoopThread thread(QStringLiteral("Runner"));
        QSignalSpy started(&thread, &CBasicThread::threadStarted);
        QSignalSpy finished(&thread, &CBasicThread::threadFinished);
        QVERIFY(thread.startThread());
        QTRY_VERIFY(thread.busy);
        QCOMPARE(thread.getState(), int(CBasicThread::eRunning));
        thread.exitThread();
        QVERIFY(thread.wait(5000));
        QCOMPARE(thread.getState(), int(CBasicThread::eFinished));
        QCOMPARE(started.count(), 1);
        // The finished count is given time to arrive, while threadStarted() must have been counted
        // already.
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(log.contains(QStringLiteral("Runner\" ) Started....")));
        QVERIFY(log.contains(QStringLiteral("Runner\" ) Finished....")));
    }

    void secondStartAssertsAndStopsTheLoop()
    {
        CLoopThread thread;
        QSignalSpy started(&thread, &CBasicThread::threadStarted);
        thread.startThread();
        QTRY_VERIFY(thread.busy);
        {
            CAssertSpy spy;
            thread.startThread();
            QVERIFY(spy.contains(QStringLiteral("m_ThreadState == eNotStarted")));
        }
        // The second call emits threadStarted() too, so two are counted.
        QCOMPARE(started.count(), 2);
        QVERIFY(thread.wait(5000)); // shouldContinue() answers false from eStarting on
        QCOMPARE(thread.getState(), int(CBasicThread::eFinished));
    }

    void secondStartWhileRunningLeavesTheWorkerAlone()
    {
        // The running thread hands its worker back when it ends: a second
        // start must not swap the worker (or the owner) under it.
        CWorker first;
        CWorker second;
        CEventLoopThread thread;
        thread.startThread(&first);
        {
            CAssertSpy spy;
            thread.startThread(&second);
            QVERIFY(spy.contains(QStringLiteral("m_ThreadState == eNotStarted")));
        }
        // The second worker was never moved, and the first still belongs to the running thread.
        QCOMPARE(second.thread(), QThread::currentThread());
        QCOMPARE(first.thread(), static_cast<QThread *>(&thread));
        thread.exitThread();
        QVERIFY(thread.wait(5000));
        QCOMPARE(first.thread(), QThread::currentThread());
        QCOMPARE(second.thread(), QThread::currentThread());
    }

    void exitBeforeWorkSkipsIt()
    {
        CRecordingLog log;
        CLoopThread thread(QStringLiteral("Early"));
        // Hold the new thread in its first log line until exitThread() ran.
        QSemaphore exited;
        // The observer has to block the thread that logs the line. It is set before log.start(),
        // so the first line can't slip past it.
        log.setObserver([&](const QString &line) {
            if (line.contains(QStringLiteral("Early\" ) Started....")))
                exited.acquire();
        });
        log.start();
        thread.startThread();
        thread.exitThread();
        // exitThread() has returned by now, so the released thread finds the request to end before
        // it gets to runMethod().
        exited.release();
        QVERIFY(thread.wait(5000));
        QVERIFY(!thread.ranWork);
        QVERIFY(log.contains(QStringLiteral("Early\" ) Started....")));
        QVERIFY(log.contains(QStringLiteral("Early\" ) Finished....")));
        QCOMPARE(thread.getState(), int(CBasicThread::eFinished));
    }

    void terminateWithoutWaitEndsABusyThread()
    {
#ifdef __SANITIZE_THREAD__
        // A thread cancelled in the middle of its work leaves the checker's
        // per-thread state half-updated, which it reports as an error of its
        // own.
        QSKIP("ThreadSanitizer cannot follow a thread that is cancelled while it runs");
#endif
        CRecordingLog log;
        log.start();
        CLoopThread thread(QStringLiteral("Busy"));
        thread.ignoreState = true;
        QSignalSpy terminated(&thread, &CBasicThread::threadTerminated);
        thread.startThread();
        QTRY_VERIFY(thread.busy);
        // With 0 the thread gets no time to end by itself; ignoreState would keep it looping
        // anyway.
        thread.terminateThread(0);
        QVERIFY(thread.wait(5000));
        QVERIFY(log.contains(QStringLiteral("Busy\" ) Terminated....")));
        QCOMPARE(terminated.count(), 1);
    }

    void terminateAfterCleanExitStillLogs()
    {
        CRecordingLog log;
        log.start();
        CEventLoopThread thread;
        QSignalSpy terminated(&thread, &CBasicThread::threadTerminated);
        thread.startThread();
        thread.terminateThread();
        // terminateThread() has waited for the end by itself, so no wait() is needed. The event
        // loop ended cleanly, hence the log line but no threadTerminated().
        QVERIFY(thread.isFinished());
        QVERIFY(log.contains(QStringLiteral("Loop\" ) Terminated....")));
        QCOMPARE(terminated.count(), 0);
    }

    void shouldContinueOnTheMainThread()
    {
        // Outside a CBasicThread there is no state to ask, and the answer is to go on.
        QVERIFY(CBasicThread::shouldContinue());
    }

    void workerObjectRunsInTheThreadAndComesBack()
    {
        CWorker worker;
        CEventLoopThread thread;
        thread.startThread(&worker);
        // The worker has already changed threads when startThread() returns.
        QCOMPARE(worker.thread(), static_cast<QThread *>(&thread));
        // Queued, so the slot runs from the thread's event loop and not as a direct call from
        // here.
        QMetaObject::invokeMethod(&worker, "work", Qt::QueuedConnection);
        QTRY_COMPARE(worker.ranOn.load(), static_cast<QThread *>(&thread));
        thread.exitThread();
        QVERIFY(thread.wait(5000));
        QCOMPARE(worker.thread(), QThread::currentThread());
    }
};

ZQ_TEST_MAIN(CBasicThreadTest)
#include "CBasicThreadTest.moc"
