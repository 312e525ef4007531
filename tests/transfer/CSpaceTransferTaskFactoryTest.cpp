#include <QtTest>

#include "../support/CTestEnvironment.h"
#include "core/CGlobal.h"
#include "core/CSpaceTaskSet.h"
#include "core/CTask.h"
#include "core/CTaskManager.h"
#include "core/ISpaceTransferTasks.h"
#include "misc/CManualClock.h"
#include "transfer/CSpaceTransferTaskFactory.h"
#include "transfer/TransferServices.h"

namespace {

const qint64 Hour = 3600000;

} // namespace

// The transfer layer gives every Space's task set its transfer tasks through
// the factory it installs at start-up.
class CSpaceTransferTaskFactoryTest : public QObject
{
    Q_OBJECT

    CManualClock m_Clock;

private slots:
    void initTestCase() { installTransferServices(); }
    void cleanupTestCase() { ISpaceTransferTasks::install(nullptr); }
    void init() { CClock::install(&m_Clock); }
    void cleanup() { CClock::install(nullptr); }

    void everyTransferTaskIsReachedByItsBit_data()
    {
        QTest::addColumn<quint32>("bit");
        QTest::addColumn<QString>("name");
        QTest::newRow("transfer out") << quint32(CTask::TT_TransferOut) << "CTransferOutTask-5";
        QTest::newRow("message builder") << quint32(CTask::TT_MessageBuilder) << "CMessageBuilderTask-5";
        QTest::newRow("transfer delete") << quint32(CTask::TT_TransferDelete) << "CTransferDeleteTask-5";
        QTest::newRow("statistics") << quint32(CTask::TT_StatisticsPoller) << "CStatisticsPollerTask-5";
        QTest::newRow("log poller") << quint32(CTask::TT_LogPoller) << "CLogPollerTask-5";
        QTest::newRow("transfer in") << quint32(CTask::TT_TransferIn) << "CTransferInTask-5";
        QTest::newRow("downloader") << quint32(CTask::TT_Downloader) << "CDownloaderTask-5";
    }
    void everyTransferTaskIsReachedByItsBit()
    {
        QFETCH(quint32, bit);
        QFETCH(QString, name);
        QVERIFY(dynamic_cast<CSpaceTransferTaskFactory *>(ISpaceTransferTasks::current()));
        CSpaceTaskSet set(5);
        CTask *task = set.getTask(bit);
        QVERIFY(task);
        QCOMPARE(task->getName(), name);
        QCOMPARE(task->getType(), bit);
        set.schedule(bit, Hour);
        QVERIFY(task->getQueue() == sTaskManager()->getScheduleQueue());
        QCOMPARE(task->getCurrentInfo().getExecTime(), m_Clock.msecsSinceEpoch() + Hour);
        set.unschedule(bit);
        QVERIFY(task->getQueue() == nullptr);
    }
};

ZQ_TEST_MAIN(CSpaceTransferTaskFactoryTest)
#include "CSpaceTransferTaskFactoryTest.moc"
