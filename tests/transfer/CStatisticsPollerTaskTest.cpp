#include <QSignalSpy>
#include <QtTest>

#include "../core/CFakeCoreServices.h"
#include "../db/CDBTestDatabase.h"
#include "CTestEnvironment.h"
#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/CTaskManager.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "misc/CManualClock.h"
#include "transfer/CStatisticsPollerTask.h"

// The statistics of the Spaces of one server: which Spaces are asked for,
// how a reply is stored in them, the disk-full state of a depot, the
// warning near the limits and the interval of the next run.
class CStatisticsPollerTaskTest : public QObject
{
    Q_OBJECT

    CDBTestDatabase m_Database;
    CFakeCoreServices *m_Services = nullptr;
    CSpaceManager *m_Manager = nullptr;
    CManualClock *m_Clock = nullptr;
    QList<quint32> m_Spaces; // server Space ids 1001, 1002, 1003 on one server, one depot
    quint32 m_Other = 0;     // 2001 on another server
    QStringList m_Lists;
    QString m_Reply;
    int m_Counter = 0;

    quint32 insertSpace(const QByteArray &plainURL, const QByteArray &depot)
    {
        CUserDataCrypter crypter(m_Services->m_UserName);
        QByteArray url;
        QByteArray key;
        crypter.encrypt(plainURL, url);
        crypter.encrypt("a2V5", key);
        CDBAPI api;
        quint32 id = 0;
        ++m_Counter;
        api.insertSpace(id, 1, 5, 0, 0, QStringLiteral("Orig"), url, "GLOBAL" + QByteArray::number(m_Counter),
                        QStringLiteral("/data/S%1").arg(m_Counter), QString(), 10, key, 1, 0, depot, 0,
                        QDateTime::fromMSecsSinceEpoch(1000), 0);
        return id;
    }

    QSharedPointer<CSpace> space(quint32 id) { return m_Manager->getSpace(id, 0, __FILE__, __LINE__); }

    static QString spaceNode(quint64 sid, quint64 dtrafu, quint64 dtrafl, quint64 ddiscu, quint64 ddiscl,
                             const QString &extra = QString())
    {
        return QStringLiteral("<space><sid>%1</sid><straf>7</straf><sdisc>8</sdisc><dtrafl>%2</dtrafl>"
                              "<dtrafu>%3</dtrafu><ddiscl>%4</ddiscl><ddiscu>%5</ddiscu>%6</space>")
            .arg(sid)
            .arg(dtrafl)
            .arg(dtrafu)
            .arg(ddiscl)
            .arg(ddiscu)
            .arg(extra);
    }

    static QString reply(const QString &spaces, const QString &host = QString())
    {
        return QStringLiteral("<korvalink><host>%1</host><spacelist>%2</spacelist></korvalink>").arg(host, spaces);
    }

    bool pollWith(CStatisticsPollerTask &task, const QString &answer)
    {
        m_Reply = answer;
        return task.poll(space(m_Spaces.first()), [] { return true; });
    }

private slots:
    void initTestCase()
    {
        CStatisticsPollerTask::setStatisticRequest([this](const CTransferUrl &, const QString &list, QString &name) {
            m_Lists.append(list);
            name = QStringLiteral("host-a");
            return m_Reply;
        });
    }

    void cleanupTestCase()
    {
        CStatisticsPollerTask::setStatisticRequest(nullptr);
        sTaskManager()->stop();
    }

    void init()
    {
        QVERIFY(m_Database.create());
        m_Clock = new CManualClock(1700000000000);
        CClock::install(m_Clock);
        m_Services = new CFakeCoreServices;
        CSwitchBoard::instance();
        m_Manager = new CSpaceManager;
        m_Spaces.clear();
        for (int sid : { 1001, 1002, 1003 })
            m_Spaces.append(insertSpace("zq2://" + QByteArray::number(sid) + ":pw@host.example:8080/s", "DEPOT1"));
        m_Other = insertSpace("zq2://2001:pw@other.example:8080/s", "DEPOT2");
        m_Manager->init();
        m_Lists.clear();
    }

    void cleanup()
    {
        delete m_Manager;
        m_Manager = nullptr;
        delete m_Services;
        m_Services = nullptr;
        CClock::install(nullptr);
        delete m_Clock;
        m_Clock = nullptr;
        QCoreApplication::processEvents();
    }

    void asksForStaleSpacesOfTheServer()
    {
        space(m_Spaces.at(1))->setStatistics(QString(), "1", "1", "1", "1", "1", "1");
        m_Clock->advance(10000);
        CStatisticsPollerTask task(m_Spaces.first());
        QVERIFY(pollWith(task, reply(QString())));
        QCOMPARE(m_Lists, QStringList { "1001,1003" });
        QCOMPARE(space(m_Spaces.first())->getStatisticsServerName(), QStringLiteral("host-a"));

        // Nothing stale: no request at all.
        m_Lists.clear();
        for (quint32 id : m_Spaces)
            space(id)->setStatistics(QString(), "1", "1", "1", "1", "1", "1");
        QVERIFY(!pollWith(task, reply(QString())));
        QVERIFY(m_Lists.isEmpty());
    }

    void storesFiguresWithoutTouchingMembers()
    {
        CStatisticsPollerTask task(m_Spaces.first());
        const QSharedPointer<CSpace> first = space(m_Spaces.first());
        const quint32 creator = first->getSpaceCreator();
        const quint32 owner = first->getSpaceOwner();
        QVERIFY(pollWith(task, reply(spaceNode(1001, 10, 1000, 20, 1000,
                                               "<sowner>mallory</sowner><downer>mallory</downer>"
                                               "<screated>1600000000</screated>")
                                     + spaceNode(2001, 1, 1, 1, 1) + spaceNode(9999, 1, 1, 1, 1))));
        QCOMPARE(first->getSpaceTraffic(), qint64(7));
        QCOMPARE(first->getSpaceDisk(), qint64(8));
        QCOMPARE(first->getDepotTrafficUsed(), qint64(10));
        QCOMPARE(first->getDepotDiskLimit(), qint64(1000));
        QCOMPARE(first->getCreationTime(), QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC));
        QCOMPARE(first->getStatisticsSpaceOwnerName(), QStringLiteral("mallory"));
        QCOMPARE(first->getStatisticsDepotOwnerName(), QStringLiteral("mallory"));
        QCOMPARE(first->getSpaceCreator(), creator);
        QCOMPARE(first->getSpaceOwner(), owner);
        // A Space not asked for (another server's, or unknown) is left alone.
        QCOMPARE(space(m_Other)->getDepotTrafficLimit(), qint64(0));
    }

    void badReplies_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("no sid") << QStringLiteral(
            "<korvalink><spacelist><space><spaceid>-1</spaceid></space></spacelist></korvalink>");
        QTest::newRow("not xml") << QStringLiteral("<korvalink><spacelist>");
        QTest::newRow("deep") << "<korvalink>" + QStringLiteral("<a>").repeated(30000)
                + QStringLiteral("</a>").repeated(30000) + "</korvalink>";
        QTest::newRow("large") << reply(spaceNode(1001, 1, 1, 1, 1) + QString(17 * 1024 * 1024, QLatin1Char(' ')));
    }

    void badReplies()
    {
        QFETCH(QString, answer);
        CStatisticsPollerTask task(m_Spaces.first());
        QSignalSpy warnings(&task, &CStatisticsPollerTask::doSpaceTrafficOrUsageNearMaximum);
        pollWith(task, answer);
        const QSharedPointer<CSpace> first = space(m_Spaces.first());
        QCOMPARE(first->getDepotTrafficLimit(), qint64(0));
        QVERIFY(first->isStatisticsStale());
        QCOMPARE(warnings.count(), 0);
    }

    void warnsOnce()
    {
        CStatisticsPollerTask task(m_Spaces.first());
        QSignalSpy warnings(&task, &CStatisticsPollerTask::doSpaceTrafficOrUsageNearMaximum);
        QVERIFY(pollWith(task, reply(spaceNode(1001, 850, 1000, 500, 1000))));
        QCOMPARE(warnings.count(), 1);
        QCOMPARE(warnings.first(), QVariantList({ m_Spaces.first(), quint64(1000), quint64(850), quint64(1000),
                                                  quint64(500) }));
        m_Clock->advance(30000);
        QVERIFY(pollWith(task, reply(spaceNode(1001, 850, 1000, 500, 1000))));
        QCOMPARE(warnings.count(), 1);
    }

    void nearMaximum_data()
    {
        QTest::addColumn<quint64>("used");
        QTest::addColumn<quint64>("limit");
        QTest::addColumn<bool>("near");
        QTest::newRow("85 %") << quint64(850) << quint64(1000) << true;
        QTest::newRow("80 %") << quint64(800) << quint64(1000) << false;
        QTest::newRow("limit 0, used") << quint64(1) << quint64(0) << true;
        QTest::newRow("0 of 0") << quint64(0) << quint64(0) << false;
    }

    void nearMaximum()
    {
        QFETCH(quint64, used);
        QFETCH(quint64, limit);
        QFETCH(bool, near);
        QCOMPARE(CStatisticsPollerTask::isNearMaximum(used, limit), near);
    }

    void fullDepotHoldsUploadsBack()
    {
        CDBAPI api;
        bool duplicate = false;
        QVERIFY(api.insertTransferOut(m_Spaces.at(2), 1, "md5", "BLOB1", &duplicate, 1.0));
        QList<QByteArray> parked;
        QVERIFY(api.delayTransferOutBlobs({ m_Spaces.at(2) }, &parked));
        QVERIFY(api.hasDelayedTransferOutBlobs({ m_Spaces.at(2) }));

        CStatisticsPollerTask task(m_Spaces.first());
        QVERIFY(pollWith(task, reply(spaceNode(1001, 0, 1000, 1001, 1000))));
        for (quint32 id : m_Spaces)
            QVERIFY(space(id)->getServerStatus() & CStatisticsPollerTask::OutOfDiskSpace);
        QVERIFY(!(space(m_Other)->getServerStatus() & CStatisticsPollerTask::OutOfDiskSpace));
        QVERIFY(api.hasDelayedTransferOutBlobs({ m_Spaces.at(2) }));

        m_Clock->advance(30000);
        QVERIFY(pollWith(task, reply(spaceNode(1001, 0, 1000, 999, 1000))));
        for (quint32 id : m_Spaces)
            QVERIFY2(!(space(id)->getServerStatus() & CStatisticsPollerTask::OutOfDiskSpace),
                     qPrintable(m_Lists.join('|') + QString::number(space(id)->getServerStatus())));
        // The parked uploads are back in the queue of their Space.
        QVERIFY(!api.hasDelayedTransferOutBlobs({ m_Spaces.at(2) }));
        int type = 0;
        QVERIFY(api.getTransferOut(m_Spaces.at(2), "BLOB1", &type));
    }

    void nextRun_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<qint64>("pollInterval");
        QTest::addColumn<qint64>("delay");
        QTest::newRow("10 s, factor 5") << QString() << qint64(10000) << qint64(120000);
        QTest::newRow("60 s, factor 5") << QString() << qint64(60000) << qint64(300000);
        QTest::newRow("from the reply")
            << QStringLiteral("<statisticfactor>2</statisticfactor><interval>30</interval>") << qint64(60000)
            << qint64(120000);
        QTest::newRow("longer from the reply")
            << QStringLiteral("<statisticfactor>3</statisticfactor><interval>90</interval>") << qint64(10000)
            << qint64(270000);
    }

    void nextRun()
    {
        QFETCH(QString, host);
        QFETCH(qint64, pollInterval);
        QFETCH(qint64, delay);
        const QSharedPointer<CSpace> first = space(m_Spaces.first());
        first->setPollIntervalInMemory(pollInterval);
        CStatisticsPollerTask task(m_Spaces.first());
        QVERIFY(pollWith(task, reply(spaceNode(1001, 0, 1000, 0, 1000), host)));
        QCOMPARE(CStatisticsPollerTask::nextRunDelay(first->getStatisticsPollInterval()), delay);
    }
};

ZQ_TEST_MAIN(CStatisticsPollerTaskTest)
#include "CStatisticsPollerTaskTest.moc"
