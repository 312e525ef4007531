#include <QSignalSpy>
#include <QtTest>

#include "CFakeCoreServices.h"
#include "CTestEnvironment.h"
#include "core/CAppDataManager.h"
#include "core/CDiskFreeSpaceCheck.h"
#include "core/CDiskFreeSpaceCheckTask.h"
#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "core/CTaskManager.h"
#include "core/CTaskQueue.h"
#include "misc/CManualClock.h"

using D = CDiskFreeSpaceCheck;

class CDiskFreeSpaceCheckTest : public QObject
{
    Q_OBJECT

private:
    CManualClock m_Clock;
    CFakeSpaces m_Spaces;
    qint64 m_Capacity = 0;
    qint64 m_Available = 0;

    void useFigures(qint64 capacity, qint64 available)
    {
        m_Capacity = capacity;
        m_Available = available;
    }

private slots:
    void initTestCase()
    {
        CClock::install(&m_Clock);
        CTaskQueue::setIdleWaitMs(5);
        ICoreSpaces::install(&m_Spaces);
        sDiskFreeSpaceCheck()->setVolumeReader([this](CFSVolumeInfo &, qint64 *capacity, qint64 *available) {
            *capacity = m_Capacity;
            *available = m_Available;
            return true;
        });
    }

    void classify_data()
    {
        QTest::addColumn<qint64>("capacity");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<bool>("data");
        QTest::addColumn<int>("expected");
        QTest::newRow("500G data 150M low") << 500 * D::GiB << 150 * D::MiB << true << int(D::SC_Low);
        QTest::newRow("500G data 90M full") << 500 * D::GiB << 90 * D::MiB << true << int(D::SC_Full);
        QTest::newRow("500G data 500M fine") << 500 * D::GiB << 500 * D::MiB << true << int(D::SC_Fine);
        QTest::newRow("512M data 50M low") << 512 * D::MiB << 50 * D::MiB << true << int(D::SC_Low);
        QTest::newRow("512M data 19M full") << 512 * D::MiB << 19 * D::MiB << true << int(D::SC_Full);
        QTest::newRow("512M data 20M low") << 512 * D::MiB << 20 * D::MiB << true << int(D::SC_Low);
        QTest::newRow("4G space 15M low") << 4 * D::GiB << 15 * D::MiB << false << int(D::SC_Low);
        QTest::newRow("4G space 9M full") << 4 * D::GiB << 9 * D::MiB << false << int(D::SC_Full);
        QTest::newRow("4G space 200M fine") << 4 * D::GiB << 200 * D::MiB << false << int(D::SC_Fine);
        QTest::newRow("4G data 150M low") << 4 * D::GiB << 150 * D::MiB << true << int(D::SC_Low);
    }
    void classify()
    {
        QFETCH(qint64, capacity);
        QFETCH(qint64, available);
        QFETCH(bool, data);
        QFETCH(int, expected);
        QCOMPARE(int(D::classify(capacity, available, data)), expected);
    }

    // Two Spaces and the data folder on one volume: one warning, both tests.
    void spacesAndDataVolume()
    {
        auto a = m_Spaces.add(1, QStringLiteral("A"));
        auto b = m_Spaces.add(2, QStringLiteral("B"));
        a->m_Volume = CFSVolumeInfo(CPath(CTestEnvironment::instance()->homePath()));
        b->m_Volume = a->m_Volume;
        QVERIFY(a->m_Volume.isValid());
        QSignalSpy spy(sDiskFreeSpaceCheck(), &CDiskFreeSpaceCheck::diskFreeSpaceWarningsChanged);
        bool warnings = false;

        useFigures(4 * D::GiB, 9 * D::MiB);
        QVERIFY(sDiskFreeSpaceCheck()->check(&warnings));
        QVERIFY(warnings);
        QCOMPARE(sDiskFreeSpaceCheck()->getWarnings().size(), 1);
        QCOMPARE(a->status() & CSpace::SF_NoDiskFreeSpace, quint32(CSpace::SF_NoDiskFreeSpace));
        QCOMPARE(b->takeCalls(), (QStringList { "updateArchiveTasks", "modified", "set 100" }));
        QVERIFY(sAppDataManager()->isDataVolumeFull());

        useFigures(4 * D::GiB, 300 * D::MiB);
        QVERIFY(sDiskFreeSpaceCheck()->check(&warnings));
        QVERIFY(!warnings);
        QCOMPARE(b->takeCalls(), (QStringList { "triggerUnPurgeSpace", "updateArchiveTasks", "modified", "clear 100" }));
        QCOMPARE(a->status(), quint32(0));
        QVERIFY(!sAppDataManager()->isDataVolumeFull());

        QVERIFY(sDiskFreeSpaceCheck()->check(&warnings)); // nothing changed: still signalled
        QVERIFY(b->takeCalls().isEmpty());
        QCOMPARE(spy.count(), 3);
        m_Spaces.m_Spaces.clear();
    }

    void realVolume()
    {
        CFSVolumeInfo info(CPath(CTestEnvironment::instance()->homePath()));
        QVERIFY(info.refresh());
        QVERIFY(info.getTotalSize() > 0);
        QVERIFY(info.getFreeSize() >= 0);
    }

    void taskReschedules_data()
    {
        QTest::addColumn<qint64>("available");
        QTest::addColumn<qint64>("interval");
        QTest::newRow("fine") << 100 * D::GiB << qint64(D::IntervalMs);
        QTest::newRow("warning") << 150 * D::MiB << qint64(D::WarningIntervalMs);
    }
    void taskReschedules()
    {
        QFETCH(qint64, available);
        QFETCH(qint64, interval);
        useFigures(500 * D::GiB, available);
        CDiskFreeSpaceCheckTask *task = sDiskFreeSpaceCheck()->getTask();
        const CTaskInfo before = task->getCurrentInfo();
        m_Clock.advance(before.getExecTime() - CClock::nowMSecsSinceEpoch());
        QTRY_VERIFY(task->getCurrentInfo().getExecTime() != before.getExecTime() && !task->isRunning());
        QCOMPARE(task->getCurrentInfo().getExecTime() - CClock::nowMSecsSinceEpoch(), interval);
    }

    void cleanupTestCase()
    {
        sTaskManager()->stop();
        ICoreSpaces::install(nullptr);
        CClock::install(nullptr);
    }
};

ZQ_TEST_MAIN(CDiskFreeSpaceCheckTest)
#include "CDiskFreeSpaceCheckTest.moc"
