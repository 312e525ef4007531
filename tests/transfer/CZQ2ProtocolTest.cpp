#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "CTestHostServerProcess.h"
#include "../core/CFakeCoreServices.h"
#include "IniFile/CIniFileSettings.h"
#include "core/CSwitchBoard.h"
#include "cryptography/CSAESWrapper.h"
#include "kernel/CSettings.h"
#include "transfer/CHTTPImpl.h"
#include "transfer/CLogMessage.h"
#include "transfer/CZQ2Protocol.h"

namespace {

const QString Password = QStringLiteral("70617373");
const QString IdA = QStringLiteral("A0000000000000000000000000000001");
const QString IdB = QStringLiteral("B0000000000000000000000000000002");
const QString IdC = QStringLiteral("C0000000000000000000000000000003");
const QString LastLog = QStringLiteral("/spaces/s42/protolog/last.log");

// A registration-server client whose hosting service answers "newspace"
// with the test's handler.
class CHostingRegServer : public CFakeRegServer
{
public:
    using NewSpace = std::function<int(const QString &password, QString &reply)>;

    explicit CHostingRegServer(NewSpace newSpace)
        : m_NewSpace(std::move(newSpace))
    {
        ICoreRegServer::install(this);
    }
    ~CHostingRegServer() override { ICoreRegServer::install(nullptr); }

    int requestNewSpace(int, const CTransferUrl &, int, const QString &, const QString &password, const QString &,
                        quint32, const QString &, const QString &, const QString &, const QString &, int,
                        QString &reply) override
    {
        return m_NewSpace(password, reply);
    }

private:
    NewSpace m_NewSpace;
};

} // namespace

class CZQ2ProtocolTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_Dir;
    QString m_Root;
    CTestHostServerProcess m_Server;

    CTransferUrl spaceUrl(const QString &scheme = QStringLiteral("zqp")) const
    {
        return CTransferUrl(m_Server.url(scheme, QStringLiteral("s42"), Password, QStringLiteral("/spaces")));
    }
    QString serverFile(const QString &path) const { return m_Root + path; }
    void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }
    QByteArray readFile(const QString &path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    CPath local(const QString &name) const { return CPath::fromLocalPath(m_Dir.filePath(name)); }

    // Runs one job; its single result.
    template <typename Start>
    ATransfer run(CZQ2Protocol &protocol, Start start)
    {
        QSignalSpy finished(&protocol, &ATransferProtocol::doRequestFinished);
        start();
        if (finished.isEmpty() && !finished.wait(120000))
            return ATransfer(ATransfer::eNoJob, ATransfer::eProtocolCorrupted, CHTTPImpl::CStatus());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        [&] { QCOMPARE(finished.count(), 1); }();
        return finished.first().first().value<ATransfer>();
    }

    ATransfer getLog(CZQ2Protocol &protocol, const QString &position, const QString &folder = QStringLiteral("in"))
    {
        QDir().mkpath(m_Dir.filePath(folder));
        return run(protocol, [&] { protocol.getLog(spaceUrl(), position, local(folder), 0); });
    }

    ATransfer putLog(CZQ2Protocol &protocol, const QString &name, const QByteArray &content)
    {
        writeFile(m_Dir.filePath(QStringLiteral("out/") + name), content);
        return run(protocol, [&] { protocol.putLog(local(QStringLiteral("out/") + name), spaceUrl(), QString(), 0); });
    }

private slots:
    void initTestCase()
    {
        CSwitchBoard::registerMetaTypes();
        QVERIFY(m_Dir.isValid());
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        m_Root = m_Dir.filePath(QStringLiteral("server"));
        QDir().mkpath(m_Root);
        QVERIFY(m_Server.start(m_Root, Password));
    }

    void init()
    {
        QVERIFY(m_Server.clear());
        QDir(m_Root + QStringLiteral("/spaces")).removeRecursively();
        QDir(m_Dir.filePath(QStringLiteral("in"))).removeRecursively();
        sSettings()->setSetting(SettingID::BlockSize, 256000);
    }

    void urls()
    {
        const CTransferUrl space(QStringLiteral("zq2://s42:70617373@host.example:8080/spaces"));
        QCOMPARE(CZQ2Protocol::blobUrl(space, IdA, 0, false).getPath().toString(), QStringLiteral("/spaces/s42/data/") + IdA);
        QCOMPARE(CZQ2Protocol::openPageUrl(space).getPath().toString(), QStringLiteral("/spaces/s42/protolog/last.log"));
        QCOMPARE(CZQ2Protocol::numberedPageUrl(space, 7).getPath().toString(), QStringLiteral("/spaces/s42/protolog/7.log"));
        CZQ2Protocol protocol;
        QCOMPARE(protocol.getBlobUrl(space, IdA, true, CSpace::SF_UseHttpsForPublish).getUrl().scheme(), QStringLiteral("https"));
        QCOMPARE(protocol.getBlobUrl(space, IdA, true, CSpace::SF_UseHttpsForPublish).getPath().toString(),
                 QStringLiteral("/spaces/s42/public/") + IdA);
        const CTransferUrl personal(QStringLiteral("zqp://s42:70617373@host.example:8080/spaces"));
        QCOMPARE(protocol.getBlobUrl(personal, IdA, true, CSpace::SF_UseHttpsForPublish).getUrl().scheme(), QStringLiteral("http"));
    }

    // Messages go up as records of the open page and come back one by one;
    // a message already downloaded is read from the page buffer.
    void logRoundTrip()
    {
        CZQ2Protocol protocol;
        QVERIFY(!putLog(protocol, IdA, "first message").isError());
        QVERIFY(!putLog(protocol, IdB, "second message").isError());
        const QByteArray page = readFile(serverFile(LastLog));
        QCOMPARE(page, CLogMessage::serialize(IdA.toLatin1(), "first message")
                           + CLogMessage::serialize(IdB.toLatin1(), "second message"));

        ATransfer result = getLog(protocol, QString());
        QVERIFY(!result.isError());
        QCOMPARE(result.getProtocolError(), ATransfer::eProtocolNoError);
        QString position, next;
        QByteArray id;
        protocol.getLogMessage(position, next, id);
        const int firstSize = CLogMessage::FrameSize + 13;
        QCOMPARE(position, QStringLiteral("0_0:%1").arg(firstSize));
        QCOMPARE(next, QStringLiteral("0_%1").arg(firstSize));
        QCOMPARE(id, IdA.toLatin1());
        QCOMPARE(readFile(m_Dir.filePath(QStringLiteral("in/") + IdA)), QByteArray("first message"));
        const QJsonArray polled = m_Server.requests(QStringLiteral("GET"), QStringLiteral("/spaces/s42/protolog/0.log"));
        QVERIFY(!polled.isEmpty());

        const int requestsBefore = m_Server.requests().size();
        QVERIFY(!getLog(protocol, next).isError());
        QCOMPARE(m_Server.requests().size(), requestsBefore);
        protocol.getLogMessage(position, next, id);
        QCOMPARE(id, IdB.toLatin1());
        QCOMPARE(readFile(m_Dir.filePath(QStringLiteral("in/") + IdB)), QByteArray("second message"));

        // Nothing new: no error, no data, no message.
        result = getLog(protocol, next);
        QVERIFY(!result.isError());
        QCOMPARE(result.getProtocolError(), ATransfer::eProtocolNoData);
        protocol.getLogMessage(position, next, id);
        QVERIFY(position.isEmpty() && next.isEmpty() && id.isEmpty());
    }

    void getLogCrossesToTheNextPage()
    {
        const QByteArray closed = CLogMessage::serialize(IdA.toLatin1(), "on page zero");
        writeFile(serverFile(QStringLiteral("/spaces/s42/protolog/0.log")), closed);
        writeFile(serverFile(LastLog), CLogMessage::serialize(IdB.toLatin1(), "on page one"));
        CZQ2Protocol protocol;
        QVERIFY(!getLog(protocol, QStringLiteral("0_%1").arg(closed.size())).isError());
        QString position, next;
        QByteArray id;
        protocol.getLogMessage(position, next, id);
        QCOMPARE(position, QStringLiteral("1_0:%1").arg(CLogMessage::FrameSize + 11));
        QCOMPARE(id, IdB.toLatin1());
    }

    // A poll that failed leaves nothing behind that a later call could take
    // for the page it asked for.
    void failedPollDropsTheBuffer()
    {
        const QByteArray page0 = CLogMessage::serialize(IdA.toLatin1(), "page zero");
        writeFile(serverFile(LastLog), page0);
        CZQ2Protocol protocol;
        QVERIFY(!getLog(protocol, QString()).isError());
        QFile::remove(serverFile(LastLog));
        for (int round = 0; round < 2; ++round) {
            const int requestsBefore = m_Server.requests().size();
            const ATransfer result = getLog(protocol, QStringLiteral("1_0"));
            QVERIFY(!result.isError());
            QCOMPARE(result.getProtocolError(), ATransfer::eProtocolNoData);
            QVERIFY(m_Server.requests().size() > requestsBefore);
            QString position, next;
            QByteArray id;
            protocol.getLogMessage(position, next, id);
            QVERIFY(id.isEmpty());
        }
    }

    void getLogRefusals_data()
    {
        QTest::addColumn<QString>("position");
        QTest::addColumn<int>("error");
        QTest::newRow("not a position") << "x_5" << int(ATransfer::eProtocolCorrupted);
    }

    void getLogRefusals()
    {
        QFETCH(QString, position);
        QFETCH(int, error);
        CAssertSpy asserts;
        CZQ2Protocol protocol;
        const ATransfer result = getLog(protocol, position);
        QCOMPARE(int(result.getProtocolError()), error);
        QVERIFY(result.isError());
        QVERIFY(m_Server.requests().isEmpty());
    }

    void restoreReplyReachesTheCaller()
    {
        QVERIFY(m_Server.addFault({ { "method", "GET" }, { "path", "/protolog/0.log" }, { "kind", "restore" },
                                    { "restoreid", "77" }, { "lastlog", "3" }, { "logoffset", "1024" } }));
        CZQ2Protocol protocol;
        const ATransfer result = getLog(protocol, QString());
        QVERIFY(result.isError());
        QCOMPARE(result.getHostServerStatus(), ATransfer::HostServerStatus(0x200));
        QCOMPARE(result.getRestoreID(), quint64(77));
        QCOMPARE(result.getRestoreLogPosition(), QStringLiteral("3_1024"));
    }

    void namesThatAreNoGlobalIdsAreRefusedBeforeAnyRequest()
    {
        CRecordingLog log;
        log.start();
        CZQ2Protocol protocol;
        const QString shortName = IdA.left(29);
        QCOMPARE(putLog(protocol, shortName, "message").getProtocolError(), ATransfer::eProtocolReadingSource);
        QVERIFY(log.contains(QStringLiteral("globalID.size() < 30")));
        const QString evil = QStringLiteral("../protolog/3.log");
        QCOMPARE(run(protocol, [&] { protocol.deleteBlob(spaceUrl(), evil, false, {}); }).getProtocolError(),
                 ATransfer::eProtocolReadingSource);
        writeFile(m_Dir.filePath(QStringLiteral("blob")), "x");
        QCOMPARE(run(protocol, [&] { protocol.putBlob(local(QStringLiteral("blob")), spaceUrl(), evil, QByteArray(), false, {}); })
                     .getProtocolError(),
                 ATransfer::eProtocolReadingSource);
        const ATransfer download = run(protocol, [&] { protocol.getBlob(spaceUrl(), evil, local(QStringLiteral("in")), {}); });
        QCOMPARE(download.getProtocolError(), ATransfer::eProtocolWritingDestination);
        QCOMPARE(download.getNetworkError(), QNetworkReply::NetworkError(CHTTPImpl::NoReplyError));
        QVERIFY(m_Server.requests().isEmpty());
    }

    void blobsGoUpAndComeDown()
    {
        CZQ2Protocol protocol;
        const QByteArray content = QByteArray("blob content ").repeated(1000);
        writeFile(m_Dir.filePath(QStringLiteral("blob")), content);
        const QByteArray md5 = QCryptographicHash::hash(content, QCryptographicHash::Md5);
        QVERIFY(!run(protocol, [&] { protocol.putBlob(local(QStringLiteral("blob")), spaceUrl(), IdC, md5, false, {}); }).isError());
        QCOMPARE(readFile(serverFile(QStringLiteral("/spaces/s42/data/") + IdC)), content);

        // A download goes on after what the file holds.
        writeFile(m_Dir.filePath(QStringLiteral("in/") + IdC), content.left(100));
        QVERIFY(!run(protocol, [&] { protocol.getBlob(spaceUrl(), IdC, local(QStringLiteral("in")), {}); }).isError());
        QCOMPARE(readFile(m_Dir.filePath(QStringLiteral("in/") + IdC)), content);
        QCOMPARE(m_Server.requests(QStringLiteral("GET"), IdC).last().toObject().value(QStringLiteral("headers"))
                     .toObject().value(QStringLiteral("seek-pos")).toString(),
                 QStringLiteral("100"));

        QVERIFY(!run(protocol, [&] { protocol.deleteBlob(spaceUrl(), IdC, false, {}); }).isError());
        QVERIFY(!QFile::exists(serverFile(QStringLiteral("/spaces/s42/data/") + IdC)));
    }

    void failedDownloadsReportFailure_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::newRow("HTML error page") << QJsonObject { { "kind", "status" }, { "status", 200 },
                                                          { "body", "<html><body>maintenance</body></html>" },
                                                          { "contentType", "text/html" } };
        QTest::newRow("server error") << QJsonObject { { "kind", "status" }, { "status", 503 }, { "count", 3 } };
        QTest::newRow("connection closed") << QJsonObject { { "kind", "drop" }, { "count", 3 } };
        QTest::newRow("missing") << QJsonObject();
    }

    void failedDownloadsReportFailure()
    {
        QFETCH(QJsonObject, fault);
        if (!fault.isEmpty()) {
            writeFile(serverFile(QStringLiteral("/spaces/s42/data/") + IdA), "the blob");
            fault.insert(QStringLiteral("method"), QStringLiteral("GET"));
            fault.insert(QStringLiteral("path"), IdA);
            QVERIFY(m_Server.addFault(fault));
        }
        CRecordingLog log;
        log.start();
        CZQ2Protocol protocol;
        const ATransfer result = run(protocol, [&] { protocol.getBlob(spaceUrl(), IdA, local(QStringLiteral("in")), {}); });
        QVERIFY(result.isError());
        QVERIFY(readFile(m_Dir.filePath(QStringLiteral("in/") + IdA)) != "the blob");
    }

    void uploadSourceThatShrinksFails()
    {
        const QString path = m_Dir.filePath(QStringLiteral("shrinking"));
        writeFile(path, QByteArray(600000, 'x'));
        CRecordingLog log;
        log.start();
        CAssertSpy asserts;
        CZQ2Protocol protocol;
        bool shrunk = false;
        // Once the first block is on its way (the LOGIN before it is small).
        connect(&protocol, &ATransferProtocol::doUploadProgress, this, [&](qint64 done) {
            if (!shrunk && done >= 100000)
                shrunk = QFile(path).resize(1000);
        });
        const ATransfer result = run(protocol, [&] { protocol.putBlob(local(QStringLiteral("shrinking")), spaceUrl(), IdB, QByteArray(), false, {}); });
        QVERIFY(shrunk);
        QCOMPARE(result.getProtocolError(), ATransfer::eProtocolReadingSource);
        QVERIFY(log.contains(QStringLiteral("upload source shrank")));
    }

    void destinationThatCannotBeCreated()
    {
        writeFile(m_Dir.filePath(QStringLiteral("plainfile")), "x");
        CRecordingLog log;
        log.start();
        CAssertSpy asserts;
        CZQ2Protocol protocol;
        const ATransfer result = run(protocol, [&] { protocol.getBlob(spaceUrl(), IdA, local(QStringLiteral("plainfile/in")), {}); });
        QCOMPARE(result.getProtocolError(), ATransfer::eProtocolWritingDestination);
        QVERIFY(m_Server.requests().isEmpty());
    }

    void emptyBlobIsAccepted()
    {
        writeFile(serverFile(QStringLiteral("/spaces/s42/data/") + IdA), QByteArray());
        CRecordingLog log;
        log.start();
        CZQ2Protocol protocol;
        QVERIFY(!run(protocol, [&] { protocol.getBlob(spaceUrl(), IdA, local(QStringLiteral("in")), {}); }).isError());
        QVERIFY(log.contains(QStringLiteral("dest file is empty")));
    }

    void createSpaceOnAPersonalServer()
    {
        CZQ2Protocol protocol;
        const ATransfer result = run(protocol, [&] {
            protocol.createSpace(1, spaceUrl(), 0, QString(), QStringLiteral("Fish & <Chips>"), 0, QString(),
                                 QString(), QString(), QString(), 0);
        });
        QVERIFY(!result.isError());
        CTransferUrl created;
        protocol.getCreatedSpaceUrl(created);
        QCOMPARE(created.getType(), CTransferUrl::eZQP);
        QCOMPARE(created.getPath().toString(), QStringLiteral("/spaces/new1"));
        const QJsonArray posts = m_Server.requests(QStringLiteral("POST"), QStringLiteral("/spaces"));
        QCOMPARE(posts.size(), 1);
        QByteArray command;
        QVERIFY(CSAESWrapper::decryptWithPassword(
            Password, QByteArray::fromBase64(posts.at(0).toObject().value(QStringLiteral("body")).toString().toLatin1()),
            command));
        QVERIFY(command.contains("<command>newspace</command>"));
        QVERIFY(command.contains("<title><![CDATA[Fish & <Chips>]]></title>"));
    }

    void createSpaceRefusesBadReplies_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("line");
        QTest::newRow("empty") << "empty" << "newspace: empty reply";
        QTest::newRow("does not decrypt") << "garbage" << "newspace: the reply does not decrypt";
        QTest::newRow("nested 30000 deep") << "deep" << "nested deeper than 256 levels";
        // Refused by the request layer while it arrives.
        QTest::newRow("larger than 16 MiB") << "huge" << "reply larger than 16777216 bytes refused";
        QTest::newRow("no valid spaceurl") << "nourl" << "newspace: the reply names no valid Space URL";
    }

    void createSpaceRefusesBadReplies()
    {
        QFETCH(QString, variant);
        QVERIFY(m_Server.addFault({ { "method", "NEWSPACE" }, { "path", "" }, { "kind", variant } }));
        CRecordingLog log;
        log.start();
        CAssertSpy asserts;
        CZQ2Protocol protocol;
        const ATransfer result = run(protocol, [&] {
            protocol.createSpace(1, spaceUrl(), 0, QString(), QStringLiteral("title"), 0, QString(), QString(),
                                 QString(), QString(), 0);
        });
        QVERIFY(result.isError());
        if (variant != QLatin1String("huge"))
            QCOMPARE(result.getProtocolError(), ATransfer::eProtocolWritingDestination);
        QFETCH(QString, line);
        QVERIFY2(log.contains(line), qPrintable(log.lines().join(QLatin1Char('\n')).left(2000)));
        CTransferUrl created;
        protocol.getCreatedSpaceUrl(created);
        QVERIFY(created.isEmpty());
    }

    void createSpaceOnAHostingServer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("failed");
        QTest::newRow("created") << 0 << "<korvalink><spaceurl>zq2s://host.example/spaces/new2</spaceurl></korvalink>" << false;
        QTest::newRow("refused") << -24950 << "" << true;
        QTest::newRow("no url") << 0 << "<korvalink></korvalink>" << true;
    }

    void createSpaceOnAHostingServer()
    {
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(bool, failed);
        QString passwordSeen;
        CHostingRegServer hosting([&](const QString &password, QString &out) {
            passwordSeen = password;
            out = reply;
            return status;
        });
        CRecordingLog log;
        log.start();
        CZQ2Protocol protocol;
        const ATransfer result = run(protocol, [&] {
            protocol.createSpace(1, spaceUrl(QStringLiteral("zq2")), 5, QString(), QStringLiteral("t"), 0, QString(),
                                 QString(), QString(), QString(), 0);
        });
        QCOMPARE(passwordSeen, Password);
        QCOMPARE(result.isError(), failed);
        if (status != 0) {
            QCOMPARE(result.getHostServerErrorCode(), status);
            QVERIFY(log.contains(QStringLiteral("Error creating space, error code: ")));
        }
        CTransferUrl created;
        protocol.getCreatedSpaceUrl(created);
        QCOMPARE(created.isEmpty(), failed);
        QVERIFY(m_Server.requests().isEmpty());
    }

    void deleteSpaceRemovesTheBase()
    {
        writeFile(serverFile(LastLog), "x");
        CZQ2Protocol protocol;
        QVERIFY(!run(protocol, [&] { protocol.deleteSpace(spaceUrl()); }).isError());
        QVERIFY(!QFileInfo::exists(serverFile(QStringLiteral("/spaces/s42"))));
    }
};

ZQ_TEST_MAIN(CZQ2ProtocolTest)
#include "CZQ2ProtocolTest.moc"
