#include <QtTest>

#include "CApacheDavServer.h"
#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "CTestHostServerProcess.h"
#include "CTransferTaskFixture.h"
#include "IniFile/CIniFileSettings.h"
#include "kernel/CSettings.h"
#include "transfer/CDAV2.h"
#include "transfer/CLogPollerTask.h"
#include "transfer/CServerTrustStore.h"

namespace {

const QString Password = QStringLiteral("70617373");

QByteArray messageID(int index)
{
    return QStringLiteral("MSG%1").arg(index, 29, 10, QLatin1Char('0')).toLatin1();
}

} // namespace

// Reads Space logs from Apache WebDAV and the test host server into
// tbl_transferin, run by run, on a manual clock.
class CLogPollerTaskTest : public QObject
{
    Q_OBJECT

    CTransferTaskFixture f;
    CRecordingScheduler m_Tasks;
    QTemporaryDir m_SettingsDir;
    QTemporaryDir m_ServerDir;
    CTestHostServerProcess m_Host;
    CApacheDavServer m_Dav { false };
    int m_Counter = 0;

    bool setUpSpace(const QString &url, int logPageSize)
    {
        if (!f.setUp(url, CSpace::P_ACTIVE, logPageSize))
            return false;
        f.space(f.m_SpaceID)->setTaskScheduler(&m_Tasks);
        m_Tasks.m_Calls.clear();
        return true;
    }

    // A WebDAV Space whose log holds `count` messages in pages of `pageSize`.
    bool setUpDavSpace(int count, int pageSize)
    {
        if (!m_Dav.isRunning() && !m_Dav.start())
            return false;
        const QString space = QStringLiteral("p%1").arg(++m_Counter);
        if (!m_Dav.seed(space + QStringLiteral("/log/.keep"), "") || !m_Dav.seed(space + QStringLiteral("/data/.keep"), ""))
            return false;
        for (int i = 0; i < count; ++i) {
            const QString slot = QStringLiteral("%1/log/%2L/%3M").arg(space).arg(i / pageSize).arg(i % pageSize);
            if (!m_Dav.seed(slot, "1.0,XX," + messageID(i) + ";message " + QByteArray::number(i)))
                return false;
        }
        CServerTrustStore::acceptPlainHttp(QUrl(m_Dav.baseUrl()));
        return setUpSpace(QString(m_Dav.shareUrl()).replace(QStringLiteral("http"), QStringLiteral("dav")) + space
                              + QLatin1Char('/'),
                          pageSize);
    }

    static QStringList recordedIDs()
    {
        QStringList ids;
        CDBQuery rows = CDBQuery::create(QStringLiteral("SELECT GlobalID, LogPosition FROM tbl_transferin ORDER BY ID"));
        rows.execute();
        while (rows.next())
            ids << QString::fromLatin1(rows.getByteArray(QStringLiteral("GlobalID")));
        return ids;
    }

    QString storedPosition()
    {
        return dbtest::scalar(QStringLiteral("SELECT LogPosition FROM tbl_space WHERE ID = %1").arg(f.m_SpaceID)).toString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_SettingsDir.isValid());
        sSettings()->getSettingsFile()->open(CPath(m_SettingsDir.filePath(QStringLiteral("korvalink.settings"))));
        QVERIFY(m_ServerDir.isValid());
        QVERIFY(m_Host.start(m_ServerDir.path(), Password));
        QVERIFY(f.setUp(QStringLiteral("zqp://u:70617373@127.0.0.1:1/spaces")));
        QVERIFY(sHistory()->initHistory());
        f.tearDown();
    }

    void init() { QVERIFY(m_Host.clear()); }

    void cleanup() { f.tearDown(); }

    void delays_data()
    {
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("hostServerError");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("pollInterval");
        QTest::addColumn<qint64>("delay");
        QTest::newRow("end of log, 5 s interval") << false << false << qint64(0) << qint64(5000) << qint64(20000);
        QTest::newRow("end of log, no interval") << false << false << qint64(0) << qint64(0) << qint64(60000);
        QTest::newRow("end of log, 90 s interval") << false << false << qint64(0) << qint64(90000) << qint64(90000);
        QTest::newRow("unreached for 30 s") << true << true << qint64(30000) << qint64(0) << qint64(60000);
        QTest::newRow("unreached for 2 s") << true << true << qint64(2000) << qint64(0) << qint64(10000);
        QTest::newRow("server error, 2 s") << true << false << qint64(2000) << qint64(30000) << qint64(30000);
        QTest::newRow("server error, 200 s") << true << false << qint64(200000) << qint64(0) << qint64(400000);
    }

    void delays()
    {
        QFETCH(bool, failed);
        QFETCH(bool, hostServerError);
        QFETCH(qint64, duration);
        QFETCH(qint64, pollInterval);
        QFETCH(qint64, delay);
        if (failed)
            QCOMPARE(CLogPollerTask::failureDelay(hostServerError, duration, pollInterval), delay);
        else
            QCOMPARE(CLogPollerTask::pollDelay(pollInterval), delay);
    }

    // 250 messages come in runs of 100, 100 and 50; each is recorded with
    // its position and hands the message to the transfer-in task.
    void readsTheLogInRunsOfAHundred()
    {
        if (!m_Dav.isInstalled())
            QSKIP("apache2 is not installed: scripts/deps.sh installs it");
        QVERIFY2(setUpDavSpace(250, 100), qPrintable(m_Dav.errorText()));
        CLogPollerTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), qint64(0));
        QCOMPARE(recordedIDs().size(), 100);
        QCOMPARE(storedPosition(), QStringLiteral("100"));
        QCOMPARE(f.space(f.m_SpaceID)->getLogPosition(), QStringLiteral("100"));
        QCOMPARE(f.runTask(&task), qint64(0));
        QCOMPARE(recordedIDs().size(), 200);
        QCOMPARE(f.runTask(&task), CLogPollerTask::pollDelay(10));
        const QStringList ids = recordedIDs();
        QCOMPARE(ids.size(), 250);
        QCOMPARE(ids.first(), QString::fromLatin1(messageID(0)));
        QCOMPARE(ids.last(), QString::fromLatin1(messageID(249)));
        QCOMPARE(storedPosition(), QStringLiteral("250"));
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT LogPosition FROM tbl_transferin WHERE GlobalID = X'%1'")
                                    .arg(QString::fromLatin1(messageID(120).toHex())))
                     .toString(),
                 QStringLiteral("120"));
        QCOMPARE(m_Tasks.count(CTask::TT_TransferIn), 250);
        QCOMPARE(CArchiveFixture::readFile(f.downloadFolder() + QLatin1Char('/') + QString::fromLatin1(messageID(249))),
                 QByteArray("message 249"));
        // Nothing new: the end of the log again.
        QCOMPARE(f.runTask(&task), CLogPollerTask::pollDelay(10));
        QCOMPARE(recordedIDs().size(), 250);
    }

    // A slot whose message id is no global id is passed over under the rule
    // for damaged slots, with one line: the messages after it still arrive
    // and nothing names a file after it.
    void slotWithoutGlobalIDIsPassedOver()
    {
        if (!m_Dav.isInstalled())
            QSKIP("apache2 is not installed: scripts/deps.sh installs it");
        QVERIFY2(setUpDavSpace(3, 10), qPrintable(m_Dav.errorText()));
        QVERIFY(m_Dav.seed(QStringLiteral("p%1/log/0L/1M").arg(m_Counter), "1.0,XX,../evil;message 1"));
        CRecordingLog log;
        log.start();
        CLogPollerTask::setSkipRule(1, 1000);
        CLogPollerTask task(f.m_SpaceID);
        QVERIFY(f.runTask(&task) > 0);
        QCOMPARE(storedPosition(), QStringLiteral("1"));
        f.m_Clock.advance(1000);
        QCOMPARE(f.runTask(&task), CLogPollerTask::pollDelay(10));
        CLogPollerTask::setSkipRule(0, 0);
        QCOMPARE(recordedIDs(), QStringList({ QString::fromLatin1(messageID(0)), QString::fromLatin1(messageID(2)) }));
        QCOMPARE(storedPosition(), QStringLiteral("3"));
        QCOMPARE(m_Tasks.count(CTask::TT_TransferIn), 2);
        // Read at each of the two polls, passed over once.
        QCOMPARE(log.count(QStringLiteral("no global id")), 2);
        QCOMPARE(log.count(QStringLiteral("stayed unreadable over")), 1);
        QCOMPARE(QDir(f.downloadFolder()).entryList(QDir::Files).size(), 2);
        QVERIFY(!QFileInfo::exists(f.downloadFolder() + QStringLiteral("/../evil")));
    }

    // A slot that holds no readable message stops nobody: it is read again
    // at every poll, a sound message written into it later is applied, and
    // the same damage is passed over only after the bound (three polls over
    // ten seconds here) once a later slot holds a message.
    void damagedSlot_data()
    {
        QTest::addColumn<QByteArray>("damage");
        QTest::addColumn<bool>("repaired");
        QTest::addColumn<bool>("laterMessage");
        const QByteArray id = messageID(1);
        const QByteArray tooLarge = "1.0,XX," + id + ";" + QByteArray(2000, 'l');
        QTest::newRow("two header fields, passed") << QByteArray("1.0,XX;xxxx") << false << true;
        QTest::newRow("no content, passed") << QByteArray("1.0,XX," + id + ";") << false << true;
        QTest::newRow("empty, passed") << QByteArray() << false << true;
        QTest::newRow("over the limit, passed") << tooLarge << false << true;
        QTest::newRow("two header fields, completed in time") << QByteArray("1.0,XX;xxxx") << true << true;
        QTest::newRow("empty, completed in time") << QByteArray() << true << true;
        QTest::newRow("over the limit, completed in time") << tooLarge << true << true;
        QTest::newRow("no later message, kept") << QByteArray("1.0,XX;xxxx") << false << false;
    }

    void damagedSlot()
    {
        if (!m_Dav.isInstalled())
            QSKIP("apache2 is not installed: scripts/deps.sh installs it");
        QFETCH(QByteArray, damage);
        QFETCH(bool, repaired);
        QFETCH(bool, laterMessage);
        QVERIFY2(setUpDavSpace(laterMessage ? 3 : 2, 10), qPrintable(m_Dav.errorText()));
        const QString slot = QStringLiteral("p%1/log/0L/1M").arg(m_Counter);
        QVERIFY(m_Dav.seed(slot, damage));
        CDAV2::setMaxSlotSize(1000);
        CLogPollerTask::setSkipRule(3, 10000);
        CRecordingLog log;
        log.start();
        CLogPollerTask task(f.m_SpaceID);
        const QString first = QString::fromLatin1(messageID(0));
        const QString second = QString::fromLatin1(messageID(1));
        const QString third = QString::fromLatin1(messageID(2));
        // Polls before the bound: the position stays at the damaged slot.
        for (int poll = 0; poll < 3; ++poll) {
            QVERIFY(f.runTask(&task) > 0);
            QCOMPARE(recordedIDs(), QStringList { first });
            QCOMPARE(storedPosition(), QStringLiteral("1"));
            f.m_Clock.advance(3000);
        }
        if (repaired)
            QVERIFY(m_Dav.seed(slot, "1.0,XX," + messageID(1) + ";message 1"));
        f.m_Clock.advance(2000);
        f.runTask(&task);
        CDAV2::setMaxSlotSize(0);
        CLogPollerTask::setSkipRule(0, 0);
        if (repaired) {
            QCOMPARE(recordedIDs(), (QStringList { first, second, third }));
            QCOMPARE(storedPosition(), QStringLiteral("3"));
            QVERIFY(!log.contains(QStringLiteral("is skipped")));
        } else if (laterMessage) {
            QCOMPARE(recordedIDs(), (QStringList { first, third }));
            QCOMPARE(storedPosition(), QStringLiteral("3"));
            QCOMPARE(log.count(QStringLiteral("stayed unreadable over")), 1);
            QCOMPARE(f.space(f.m_SpaceID)->getNetworkErrorText(),
                     QStringLiteral("A change of the Space could not be read and was skipped."));
        } else {
            QCOMPARE(recordedIDs(), QStringList { first });
            QCOMPARE(storedPosition(), QStringLiteral("1"));
        }
    }

    // A position without a message moves the log on, and nothing waits for
    // the transfer-in task.
    void positionWithoutMessage()
    {
        QVERIFY(setUpSpace(QStringLiteral("zqp://u:70617373@127.0.0.1:1/spaces"), 10));
        CLogPollerTask task(f.m_SpaceID);
        QVERIFY(task.storeMessage(*f.space(f.m_SpaceID), QByteArray(), QStringLiteral("0_0"), QStringLiteral("0_120")));
        QCOMPARE(storedPosition(), QStringLiteral("0_120"));
        QCOMPARE(f.space(f.m_SpaceID)->getLogPosition(), QStringLiteral("0_120"));
        QVERIFY(recordedIDs().isEmpty());
        QCOMPARE(m_Tasks.count(CTask::TT_TransferIn), 0);
    }

    // A message whose file went before its row was recorded is not
    // recorded: the position stays, so it is fetched again.
    void messageWithoutFileIsNotRecorded()
    {
        QVERIFY(setUpSpace(QStringLiteral("zqp://u:70617373@127.0.0.1:1/spaces"), 10));
        CLogPollerTask task(f.m_SpaceID);
        QVERIFY(!task.storeMessage(*f.space(f.m_SpaceID), messageID(4), QStringLiteral("4"), QStringLiteral("5")));
        QCOMPARE(storedPosition(), QString());
        QVERIFY(recordedIDs().isEmpty());
        QCOMPARE(m_Tasks.count(CTask::TT_TransferIn), 0);
    }

    // A failed store keeps row and position as they were; the next poll
    // comes after the poll interval.
    void failedStoreChangesNothing()
    {
        if (!m_Dav.isInstalled())
            QSKIP("apache2 is not installed: scripts/deps.sh installs it");
        QVERIFY2(setUpDavSpace(3, 10), qPrintable(m_Dav.errorText()));
        QVERIFY(dbtest::exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF LogPosition ON tbl_space "
                                            "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
        CLogPollerTask task(f.m_SpaceID);
        {
            CAssertSpy failedStatement;
            QCOMPARE(f.runTask(&task), CLogPollerTask::pollDelay(10));
        }
        QVERIFY(recordedIDs().isEmpty());
        QCOMPARE(storedPosition(), QString());
        QCOMPARE(f.space(f.m_SpaceID)->getLogPosition(), QString());
        QCOMPARE(m_Tasks.count(CTask::TT_TransferIn), 0);
        QVERIFY(dbtest::exec(QStringLiteral("DROP TRIGGER refuse")));
        QCOMPARE(f.runTask(&task), CLogPollerTask::pollDelay(10));
        QCOMPARE(recordedIDs().size(), 3);
    }

    // A server that cannot be reached: 10 s; a restore request the Space
    // takes over ends the run like the end of the log.
    void failuresAndRestores()
    {
        QVERIFY(setUpSpace(QStringLiteral("zqp://u:70617373@127.0.0.1:1/spaces"), 10));
        CServerTrustStore::acceptPlainHttp(QUrl(QStringLiteral("http://127.0.0.1:1")));
        CLogPollerTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), CLogPollerTask::UnreachableDelay);
        f.tearDown();

        QVERIFY(setUpSpace(m_Host.url(QStringLiteral("zqp"), QStringLiteral("s42"), Password, QStringLiteral("/spaces")), 10));
        CServerTrustStore::acceptPlainHttp(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_Host.port())));
        QVERIFY(m_Host.addFault({ { "method", "GET" }, { "path", "/protolog/0.log" }, { "kind", "restore" },
                                  { "restoreid", "77" }, { "lastlog", "0" }, { "logoffset", "0" } }));
        CLogPollerTask restoring(f.m_SpaceID);
        QCOMPARE(f.runTask(&restoring), CLogPollerTask::pollDelay(10));
        QCOMPARE(f.space(f.m_SpaceID)->getRestoreID(), qint64(77));
    }
};

ZQ_TEST_MAIN(CLogPollerTaskTest)
#include "CLogPollerTaskTest.moc"
