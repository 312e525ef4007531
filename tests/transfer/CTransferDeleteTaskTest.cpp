#include <QtTest>

#include "CApacheDavServer.h"
#include "CRecordingLog.h"
#include "CScriptedHttpServer.h"
#include "CTestEnvironment.h"
#include "CTransferTaskFixture.h"
#include "IniFile/CIniFileSettings.h"
#include "kernel/CSettings.h"
#include "transfer/CServerTrustStore.h"
#include "transfer/CTransferDeleteTask.h"
#include "transfer/CWebDavSleepStage.h"

using Request = CScriptedHttpServer::Request;
using Response = CScriptedHttpServer::Response;

namespace {

QByteArray blobID(int n)
{
    return QByteArray("BLOB") + QByteArray::number(n).rightJustified(28, '0');
}

} // namespace

class CTransferDeleteTaskTest : public QObject
{
    Q_OBJECT

    CTransferTaskFixture f;
    QTemporaryDir m_SettingsDir;
    CScriptedHttpServer m_Scripted;
    CApacheDavServer m_Dav { false };
    int m_Counter = 0;

    QString scriptedUrl() const { return QStringLiteral("dav://u:p@127.0.0.1:%1/spaces/s1/").arg(m_Scripted.port()); }

    bool setUp(const QString &url, const QString &trusted)
    {
        if (!f.setUp(url))
            return false;
        // The trust of plain http lives in the settings of the fixture.
        CServerTrustStore::acceptPlainHttp(QUrl(trusted));
        return true;
    }
    bool setUpScripted() { return setUp(scriptedUrl(), QStringLiteral("http://127.0.0.1:%1").arg(m_Scripted.port())); }

    bool queue(const QByteArray &resourceID)
    {
        CDBAPI api;
        return api.insertTransferDelete(f.m_SpaceID, resourceID);
    }

private slots:
    void initTestCase()
    {
        // Trusted plain-http servers are kept in the settings file.
        QVERIFY(m_SettingsDir.isValid());
        sSettings()->getSettingsFile()->open(CPath(m_SettingsDir.filePath(QStringLiteral("korvalink.settings"))));
        CWebDavSleepStage::setUnitMSecs(5);
        QVERIFY(m_Scripted.start());
    }

    void cleanupTestCase() { CWebDavSleepStage::setUnitMSecs(0); }

    void init()
    {
        m_Scripted.clearRequests();
        m_Scripted.setHandler(nullptr);
        m_Scripted.setFallback(Response(500));
    }

    void cleanup() { f.tearDown(); }

    void emptyQueueWaits()
    {
        QVERIFY(setUpScripted());
        CTransferDeleteTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), qint64(CTransferDeleteTask::IdleDelay));
        QCOMPARE(m_Scripted.requests().size(), 0);
    }

    // Every row in ID order in one run, each row after its blob; a blob
    // that is gone already counts as deleted.
    void deletesInOrder()
    {
        if (!m_Dav.isRunning()) {
            if (!m_Dav.isInstalled())
                QSKIP("apache2 is not installed: scripts/deps.sh installs it");
            QVERIFY2(m_Dav.start(), qPrintable(m_Dav.errorText()));
        }
        const QString space = QStringLiteral("d%1").arg(++m_Counter);
        QVERIFY(m_Dav.seed(space + QStringLiteral("/data/") + QString::fromLatin1(blobID(3)), "three"));
        QVERIFY(m_Dav.seed(space + QStringLiteral("/data/") + QString::fromLatin1(blobID(1)), "one"));
        QVERIFY(setUp(QString(m_Dav.shareUrl()).replace(QStringLiteral("http"), QStringLiteral("dav")) + space
                          + QLatin1Char('/'),
                      m_Dav.baseUrl()));
        QVERIFY(queue(blobID(3)));
        QVERIFY(queue(blobID(1)));
        QVERIFY(queue(blobID(2)));
        CRecordingLog log;
        log.start();
        CTransferDeleteTask task(f.m_SpaceID);
        const qint64 delay = f.runTask(&task);
        QVERIFY2(delay == 0, qPrintable(log.lines().join(QLatin1Char('\n'))));
        QCOMPARE(CTransferTaskFixture::rowCount(QStringLiteral("tbl_transferdelete")), 0);
        const QDir share(m_Dav.shareFolder());
        QVERIFY(!QFileInfo::exists(share.filePath(space + QStringLiteral("/data/") + QString::fromLatin1(blobID(1)))));
        QVERIFY(!QFileInfo::exists(share.filePath(space + QStringLiteral("/data/") + QString::fromLatin1(blobID(3)))));
        const QStringList deletes = m_Dav.requestLog().filter(QStringLiteral("DELETE /dav/") + space);
        QVERIFY(deletes.size() >= 3);
        QVERIFY(deletes.first().contains(QString::fromLatin1(blobID(3))));
        QVERIFY(deletes.last().contains(QString::fromLatin1(blobID(2))));
        QCOMPARE(f.runTask(&task), qint64(CTransferDeleteTask::IdleDelay));
    }

    // A failed delete keeps its row and backs off by twice its duration,
    // at least 10 s.
    void backOff_data()
    {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("delay");
        QTest::newRow("2 s") << qint64(2000) << qint64(10000);
        QTest::newRow("40 s") << qint64(40000) << qint64(80000);
    }

    void backOff()
    {
        QFETCH(qint64, duration);
        QFETCH(qint64, delay);
        QVERIFY(setUpScripted());
        bool advanced = false;
        m_Scripted.setHandler([&](const Request &) {
            if (!advanced)
                f.m_Clock.advance(duration);
            advanced = true;
            return Response(500);
        });
        QVERIFY(queue(blobID(1)));
        QVERIFY(queue(blobID(2)));
        CTransferDeleteTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), delay);
        QCOMPARE(CTransferTaskFixture::rowCount(QStringLiteral("tbl_transferdelete")), 2);
        for (const Request &request : m_Scripted.requests())
            QVERIFY(!request.path().contains(blobID(2)));
    }

    void offlineEndsWithoutReschedule()
    {
        QVERIFY(setUpScripted());
        QVERIFY(queue(blobID(1)));
        sNetworkState()->setSyncState(CNetworkState::eSyncOffline);
        CTransferDeleteTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), qint64(-1));
        sNetworkState()->setSyncState(CNetworkState::eSyncOnline);
        QCOMPARE(m_Scripted.requests().size(), 0);
        QCOMPARE(CTransferTaskFixture::rowCount(QStringLiteral("tbl_transferdelete")), 1);
    }

    // An id that is no global id never reaches the server and cannot block
    // the queue.
    void refusesForeignIds()
    {
        QVERIFY(setUpScripted());
        m_Scripted.setFallback(Response(204));
        QVERIFY(queue("../protolog/3.log"));
        CTransferDeleteTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), qint64(0));
        QCOMPARE(m_Scripted.requests().size(), 0);
        QCOMPARE(CTransferTaskFixture::rowCount(QStringLiteral("tbl_transferdelete")), 0);
    }
};

ZQ_TEST_MAIN(CTransferDeleteTaskTest)
#include "CTransferDeleteTaskTest.moc"
