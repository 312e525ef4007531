/*
 * Checks that objects made on first use are created once, even when eight threads ask at the same
 * moment. Constructors that sleep hold the window open, and atomic counters record how often they
 * ran. Counters and objects live as long as the process, so a test that counts or checks for
 * absence needs a service no earlier test has touched.
 */
#include <QThread>
#include <QtTest>
#include <atomic>
#include <vector>

#include "CTestEnvironment.h"
#include "core/CGlobal.h"
#include "kernel/CSingleton.h"
#include "threading/logging/CLog.h"

namespace {

std::atomic<int> s_SlowConstructions { 0 };
std::atomic<int> s_OuterConstructions { 0 };

class CSlowService
{
public:
    CSlowService()
    {
        ++s_SlowConstructions;
        QThread::msleep(50); // keep the other threads arriving while this runs
    }
};

class CInnerService
{
};

// Declared ahead of its ZQ_DEFINE_ACCESSOR line because COuterService's constructor already calls
// it.
CInnerService *sInnerService();

// Its constructor reaches another accessor on the same thread.
class COuterService
{
public:
    COuterService()
        : m_Inner(sInnerService())
    {
        ++s_OuterConstructions;
    }
    CInnerService *m_Inner;
};

class CSingleService : public CSingleton<CSingleService>
{
public:
    CSingleService() { QThread::msleep(50); ++constructions; }
    static inline std::atomic<int> constructions { 0 };
};

ZQ_DEFINE_ACCESSOR(CSlowService, sSlowService)
ZQ_DEFINE_ACCESSOR(CInnerService, sInnerService)
ZQ_DEFINE_ACCESSOR(COuterService, sOuterService)
ZQ_DEFINE_ACCESSOR(CInnerService, sLateService)

template <typename Accessor>
QSet<void *> callFromEightThreads(Accessor accessor)
{
    // Guards the set only. It is taken after accessor() returns, so the accessor calls still
    // overlap.
    QMutex mutex;
    QSet<void *> seen;
    std::vector<QThread *> threads;
    for (int i = 0; i < 8; ++i)
        threads.push_back(QThread::create([&] {
            void *object = accessor();
            QMutexLocker locker(&mutex);
            seen.insert(object);
        }));
    // Starting is separate from creating, so the eight calls come close together.
    for (QThread *thread : threads)
        thread->start();
    for (QThread *thread : threads) {
        // The lambda refers to mutex and seen on this stack, so no thread may outlive this loop.
        thread->wait();
        delete thread;
    }
    return seen;
}

} // namespace

class CGlobalTest : public QObject
{
    Q_OBJECT

private slots:
    void eightThreadsGetOneObject()
    {
        const QSet<void *> seen = callFromEightThreads([] { return static_cast<void *>(sSlowService()); });
        QCOMPARE(seen.size(), 1);
        QCOMPARE(s_SlowConstructions.load(), 1);
        QCOMPARE(static_cast<void *>(sSlowService()), *seen.begin());
    }

    void singletonCreatesOnce()
    {
        QVERIFY(!CSingleService::hasInstance());
        const QSet<void *> seen = callFromEightThreads([] { return static_cast<void *>(CSingleService::instance()); });
        QCOMPARE(seen.size(), 1);
        QCOMPARE(CSingleService::constructions.load(), 1);
        QVERIFY(CSingleService::hasInstance());
        delete CSingleService::instance();
        QVERIFY(!CSingleService::hasInstance());
    }

    void constructorMayCallAnotherAccessor()
    {
        COuterService *outer = sOuterService();
        QCOMPARE(outer->m_Inner, sInnerService());
        QCOMPARE(s_OuterConstructions.load(), 1);
    }

    void existsTestDoesNotCreate()
    {
        // Asked twice, as a first question that created the object would show in the second.
        // sInnerService() has the same type and may exist by now, so existence is kept per
        // accessor, not per type.
        QVERIFY(!ZQ_ACCESSOR_EXISTS(sLateService));
        QVERIFY(!ZQ_ACCESSOR_EXISTS(sLateService));
        CInnerService *late = sLateService();
        QVERIFY(ZQ_ACCESSOR_EXISTS(sLateService));
        QCOMPARE(sLateService(), late);
        // Shutdown asks this before any Space manager exists.
        QVERIFY(!hasSpaceManager());
    }

    void logAccessorUsesTheDefaultName()
    {
        QVERIFY(sLog());
        QCOMPARE(sLog(), sLog());
    }
};

ZQ_TEST_MAIN(CGlobalTest)
#include "CGlobalTest.moc"
