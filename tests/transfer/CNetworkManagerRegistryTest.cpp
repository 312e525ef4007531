/*
 * Checks that the registry hands out one network manager per thread, drops it when the thread
 * ends, and starts afresh after deleteAll.
 */
#include <QNetworkAccessManager>
#include <QThread>
#include <QtTest>

#include "CTestEnvironment.h"
#include "transfer/CNetworkManagerRegistry.h"
#include "transfer/CProxyCredentials.h"

class CNetworkManagerRegistryTest : public QObject
{
    Q_OBJECT

private slots:
    void oneManagerPerThread()
    {
        QNetworkAccessManager *main = CNetworkManagerRegistry::forCurrentThread();
        QVERIFY(main);
        QCOMPARE(CNetworkManagerRegistry::forCurrentThread(), main);
        QCOMPARE(main->thread(), QThread::currentThread());
        // The credentials object is a child of the manager, so Qt deletes it along with its
        // parent.
        QCOMPARE(main->findChildren<CProxyCredentials *>().size(), 1);

        QNetworkAccessManager *other = nullptr;
        QThread *otherThread = nullptr;
        // The thread only records what it sees, and the checks follow after wait(). If its own
        // test fails, otherThread stays null and the comparison below catches it.
        QScopedPointer<QThread> thread(QThread::create([&] {
            other = CNetworkManagerRegistry::forCurrentThread();
            if (CNetworkManagerRegistry::forCurrentThread() == other && CNetworkManagerRegistry::count() == 2)
                otherThread = other->thread();
        }));
        thread->start();
        QVERIFY(thread->wait(60000));
        QVERIFY(other);
        // The manager is already gone here, so the pointer is only compared and not followed.
        QVERIFY(other != main);
        QCOMPARE(otherThread, thread.data());
        // The ended thread took its manager with it.
        QCOMPARE(CNetworkManagerRegistry::count(), 1);
    }

    void deleteAllLeavesNone()
    {
        QPointer<QNetworkAccessManager> main = CNetworkManagerRegistry::forCurrentThread();
        CNetworkManagerRegistry::deleteAll();
        QCOMPARE(CNetworkManagerRegistry::count(), 0);
        // The count drops at once, but the object may go later through the event loop, which this
        // macro keeps running while it waits.
        QTRY_VERIFY_WITH_TIMEOUT(main.isNull(), 30000);
        QVERIFY(CNetworkManagerRegistry::forCurrentThread() != nullptr);
        QCOMPARE(CNetworkManagerRegistry::count(), 1);
    }
};

ZQ_TEST_MAIN(CNetworkManagerRegistryTest)
#include "CNetworkManagerRegistryTest.moc"
