/*
 * Checks CHostTransfer, which binds itself to a back end by the first URL it is given, mostly
 * against a scripted HTTP server on 127.0.0.1. A test sets the server's handler or leaves the 404
 * fallback, makes a blocking call on the wrapper, then looks at the return value, the stored
 * ATransfer result and the requests the server recorded. Only the upload progress test needs a
 * real WebDAV server, and it is skipped where Apache is not installed. The scripted server is
 * started once and shared, so init() puts it back to its plain state each time.
 */
#include <atomic>

#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "CApacheDavServer.h"
#include "CScriptedHttpServer.h"
#include "CTestEnvironment.h"
#include "IniFile/CIniFileSettings.h"
#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CSwitchBoard.h"
#include "kernel/CSettings.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CServerTrustStore.h"
#include "transfer/CWebDavSleepStage.h"

using Request = CScriptedHttpServer::Request;
using Response = CScriptedHttpServer::Response;

namespace {

// progressGoesToTheHistory() uploads under this id, so in refusesIdsBeforeAnyRequest() it is the
// name ".." and not the id that gets publishBlob() refused.
const QString IdA = QStringLiteral("A0000000000000000000000000000001");

} // namespace

class CHostTransferTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_Dir;
    CScriptedHttpServer m_Scripted;
    // Started by the first progress row that needs it and left running for the rows after it.
    CApacheDavServer m_Dav { false };

    // Callers vary only the scheme, so one server and port is reached through different back ends.
    CTransferUrl scripted(const QString &scheme, const QString &path = QStringLiteral("/spaces/s1/")) const
    {
        return CTransferUrl(QStringLiteral("%1://u1:70617373@127.0.0.1:%2%3").arg(scheme).arg(m_Scripted.port()).arg(path));
    }
    CPath local(const QString &name) const { return CPath::fromLocalPath(m_Dir.filePath(name)); }
    // Creates missing parent directories and overwrites an earlier file. Gives an empty path when
    // opening or writing fails. The file is closed on return, so a transfer reads all the bytes.
    CPath writeLocal(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(m_Dir.filePath(name)).absolutePath());
        QFile file(m_Dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return CPath();
        return local(name);
    }

private slots:
    void initTestCase()
    {
        CSwitchBoard::registerMetaTypes();
        QVERIFY(m_Dir.isValid());
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        CWebDavSleepStage::setUnitMSecs(5);
        QVERIFY(m_Scripted.start());
        // Has to follow start(), as the accepted address contains the port the server listens on.
        CServerTrustStore::acceptPlainHttp(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_Scripted.port())));
    }

    void cleanupTestCase() { CWebDavSleepStage::setUnitMSecs(0); }

    // QtTest calls this before each test function and each data row. Handlers capture locals of
    // their test by reference, so one left behind by a test that ended early would refer to dead
    // variables.
    void init()
    {
        m_Scripted.clearRequests();
        m_Scripted.setHandler(nullptr);
        m_Scripted.setFallback(Response(404));
    }

    // A position reads page_offset with an optional ":length". "greater" tells whether first lies
    // after second, and "asserts" is the exact number of assertions expected, so well-formed and
    // empty positions must raise none.
    void logPositionOrder_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("greater");
        QTest::addColumn<int>("asserts");
        QTest::newRow("earlier offset") << "3_100" << "3_99" << true << 0;
        QTest::newRow("later page") << "3_100" << "4_0" << false << 0;
        QTest::newRow("equal") << "3_100" << "3_100" << false << 0;
        QTest::newRow("start of log, empty first") << QString() << "0_0" << false << 0;
        QTest::newRow("empty second") << "7_1" << QString() << true << 0;
        QTest::newRow("length plays no part") << "3_100:46" << "3_100:9000" << false << 0;
        QTest::newRow("page before offset") << "4_0" << "3_999999" << true << 0;
        // Only the low 32 bits of a component count.
        QTest::newRow("wrapped page") << "2_0" << "4294967297_0" << true << 0;
        // Bad text is reported and never taken for an earlier position.
        QTest::newRow("negative page") << "3_0" << "2147483648_0" << false << 1;
        QTest::newRow("page alone") << "3_0" << "2" << false << 1;
        QTest::newRow("garbage second") << "3_0" << "abc" << false << 2;
        QTest::newRow("garbage first") << "x_y" << "1_0" << false << 3;
    }

    void logPositionOrder()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, greater);
        QFETCH(int, asserts);
        CAssertSpy spy;
        QCOMPARE(CHostTransfer::isLogPositionGreater(first, second), greater);
        QCOMPARE(spy.count(), asserts);
    }

    // The first URL type decides the back end for the wrapper's life; types
    // without a back end send nothing.
    void backEndChoice_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<int>("type");
        QTest::newRow("dav") << "dav" << int(CTransferUrl::eDAV);
        QTest::newRow("zq2") << "zq2" << int(CTransferUrl::eZQ2);
        QTest::newRow("zqp") << "zqp" << int(CTransferUrl::eZQP);
        QTest::newRow("zq1") << "http" << int(CTransferUrl::eInvalid);
        QTest::newRow("invalid") << "ftp" << int(CTransferUrl::eInvalid);
    }

    void backEndChoice()
    {
        QFETCH(QString, scheme);
        QFETCH(int, type);
        CHostTransfer transfer;
        QString position, next;
        QByteArray id;
        const bool ok = transfer.getLog(QString(), scripted(scheme), local(QStringLiteral("in")), position, next, id, 10);
        QCOMPARE(int(transfer.getBackEndType()), type);
        // Where a back end exists, only the sending of a request is checked and ok is left open.
        // Without one the call must fail and leave a result equal to a default-constructed one.
        if (type == CTransferUrl::eInvalid) {
            QVERIFY(!ok);
            QCOMPARE(m_Scripted.requests().size(), 0);
            QCOMPARE(transfer.getResult(), ATransfer());
        } else {
            QVERIFY(!m_Scripted.requests().isEmpty());
        }
    }

    // A wrapper bound to WebDAV keeps speaking WebDAV; the end of a log is
    // a success with three empty outputs.
    void staysBoundAndReadsEndOfLog()
    {
        CHostTransfer transfer;
        // The outputs start non-empty, so finding them empty proves that getLog() cleared them.
        // The server's 404 fallback is what the WebDAV back end takes as the end of the log.
        QString position = QStringLiteral("12");
        QString next = QStringLiteral("x");
        QByteArray id = "y";
        QVERIFY(transfer.getLog(QString(), scripted(QStringLiteral("dav")), local(QStringLiteral("in")), position, next, id, 10));
        QVERIFY(position.isEmpty() && next.isEmpty() && id.isEmpty());
        QCOMPARE(m_Scripted.requests().last().path(), QByteArray("/spaces/s1/log/1L/2M"));

        position.clear();
        // The URL now says zq2, yet the request keeps the WebDAV path layout. An empty position
        // asks for log/0L/0M, where "12" above asked for log/1L/2M.
        QVERIFY(transfer.getLog(QString(), scripted(QStringLiteral("zq2")), local(QStringLiteral("in")), position, next, id, 10));
        QCOMPARE(int(transfer.getBackEndType()), int(CTransferUrl::eDAV));
        QCOMPARE(m_Scripted.requests().last().path(), QByteArray("/spaces/s1/log/0L/0M"));
    }

    // Ids that are no global ids never reach a server.
    void refusesIdsBeforeAnyRequest()
    {
        CHostTransfer transfer;
        const CTransferUrl url = scripted(QStringLiteral("zq2"));
        QVERIFY(!transfer.deleteBlob(url, QStringLiteral("../protolog/3.log"), CSpace::SF_None));
        QCOMPARE(transfer.getResult().getProtocolError(), ATransfer::eProtocolReadingSource);
        QVERIFY(!transfer.putBlob(QString(), writeLocal(QStringLiteral("short"), "x"), url, {}, CSpace::SF_None));
        // putLog() gets no id besides the path, so the file name is under test: it looks like an
        // id up to the final dot.
        QVERIFY(!transfer.putLog(writeLocal(QStringLiteral("A000000000000000000000000000000."), "x"), url, QString(), 10));
        QVERIFY(!transfer.getBlob(QString(), QStringLiteral("a/b"), url, local(QStringLiteral("in")), CSpace::SF_None));
        QVERIFY(!transfer.publishBlob(writeLocal(QStringLiteral("p"), "x"), url, IdA, QStringLiteral(".."), {}, CSpace::SF_None));
        QVERIFY(!transfer.unpublishBlob(url, QStringLiteral("x/.."), QStringLiteral("n"), CSpace::SF_None));
        // One count covers all six refused calls above.
        QCOMPARE(m_Scripted.requests().size(), 0);
    }

    // An abort queued from another thread, as the history does it, ends the
    // running operation with a canceled result.
    void abortFromAnotherThread()
    {
        // Released by the handler when the request arrives, so the abort is not posted before
        // there is a running request to end.
        QSemaphore requested;
        m_Scripted.setHandler([&](const Request &) {
            requested.release();
            Response response;
            response.stall = true;
            return response;
        });
        CHostTransfer transfer;
        QScopedPointer<QThread> aborter(QThread::create([&] {
            // The queued call runs in the thread that transfer belongs to, the one waiting in
            // getLog(), so it depends on getLog() processing events while it waits. The time limit
            // lets this thread end even if no request comes.
            if (requested.tryAcquire(1, 120000))
                QMetaObject::invokeMethod(&transfer, "abort", Qt::QueuedConnection);
        }));
        aborter->start();
        QString position, next;
        QByteArray id;
        QVERIFY(!transfer.getLog(QString(), scripted(QStringLiteral("dav")), local(QStringLiteral("in")), position, next, id, 10));
        QVERIFY(aborter->wait(120000));
        const ATransfer result = transfer.getResult();
        QCOMPARE(result.getJob(), ATransfer::eGetLog);
        QCOMPARE(int(result.getNetworkError()), int(QNetworkReply::OperationCanceledError));
        QCOMPARE(result.getHttpStatusCode(), 0);

        // The wrapper goes on with a fresh back end of the same kind.
        m_Scripted.setHandler(nullptr);
        QVERIFY(transfer.getLog(QString(), scripted(QStringLiteral("dav")), local(QStringLiteral("in")), position, next, id, 10));
        QCOMPARE(int(transfer.getBackEndType()), int(CTransferUrl::eDAV));
    }

    // A stalled request ends once the stop check answers true (a withdrawn
    // task), with the same canceled result as an abort.
    void stopCheckEndsAStalledRequest()
    {
        // Atomic, so the handler and the stop check may run on different threads. The check turns
        // true only after the request has arrived, so the stop meets a running transfer and not
        // its start.
        std::atomic<bool> requested { false };
        m_Scripted.setHandler([&](const Request &) {
            requested.store(true);
            Response response;
            response.stall = true;
            return response;
        });
        CHostTransfer transfer;
        int checks = 0;
        transfer.setStopCheck([&] {
            ++checks;
            return requested.load();
        });
        QString position, next;
        QByteArray id;
        QVERIFY(!transfer.getLog(QString(), scripted(QStringLiteral("dav")), local(QStringLiteral("in")), position, next, id, 10));
        QVERIFY(checks > 0);
        QCOMPARE(int(transfer.getResult().getNetworkError()), int(QNetworkReply::OperationCanceledError));

        // A check that never answers true changes nothing.
        m_Scripted.setHandler(nullptr);
        transfer.setStopCheck([] { return false; });
        QVERIFY(transfer.getLog(QString(), scripted(QStringLiteral("dav")), local(QStringLiteral("in")), position, next, id, 10));
    }

    // Upload progress reaches the history only with the upload flag, and
    // never for a log message.
    void progressGoesToTheHistory_data()
    {
        // The message row uses 3, which is 1 | 2: the upload bit is set there too, so a missing
        // flag cannot be why no progress is reported.
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("message");
        QTest::addColumn<bool>("reported");
        QTest::newRow("blob, upload flag") << 1 << false << true;
        QTest::newRow("blob, no flag") << 0 << false << false;
        QTest::newRow("message, upload flag") << 3 << true << false;
    }

    void progressGoesToTheHistory()
    {
        QFETCH(int, flags);
        QFETCH(bool, message);
        QFETCH(bool, reported);
        if (!m_Dav.isRunning()) {
            if (!m_Dav.isInstalled())
                QSKIP("apache2 is not installed: scripts/deps.sh installs it");
            QVERIFY2(m_Dav.start(), qPrintable(m_Dav.errorText()));
            CServerTrustStore::acceptPlainHttp(QUrl(m_Dav.baseUrl()));
        }
        // Static, so it survives from row to row: each row creates a space of its own (p1, p2, p3)
        // on a server that keeps running.
        static int counter = 0;
        const QString space = QStringLiteral("p%1").arg(++counter);
        const CTransferUrl server(QString(m_Dav.shareUrl()).replace(QStringLiteral("http"), QStringLiteral("dav")));
        CTransferUrl spaceUrl;
        {
            CHostTransfer creator;
            QVERIFY(creator.createSpace(0, server, 0, QString(), space, 0, QString(), QString(), QString(), QString(), 0,
                                        spaceUrl));
        }
        // Created after the space, so only the upload below can add to the count.
        QSignalSpy progress(sHistory(), &CHistory::doProgressChanged);
        CHostTransfer transfer(flags);
        // The file carries the id as its name because putLog() is given nothing else to take it
        // from.
        const CPath file = writeLocal(QStringLiteral("up/") + IdA, QByteArray(300000, 'x'));
        if (message)
            QVERIFY(transfer.putLog(file, spaceUrl, QString(), 100));
        else
            QVERIFY(transfer.putBlob(IdA, file, spaceUrl, {}, CSpace::SF_None));
        // Delivers progress signals still queued for this thread; without it the count could be
        // read too early.
        QCoreApplication::processEvents();
        QCOMPARE(progress.count() > 0, reported);
    }
};

// The moc file is included below because a Q_OBJECT class defined in a source file needs its
// meta-object code there; QtTest finds the test slots through it.
ZQ_TEST_MAIN(CHostTransferTest)
#include "CHostTransferTest.moc"
