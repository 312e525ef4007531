/*
 * Checks how CZQ2Session keeps a login to a host server: which URLs share an entry, when an entry
 * goes stale, which replies close it and how the key code is made. Replies are canned objects
 * handed straight to process(), so no network takes part, and time comes from one manual clock
 * installed before the first test. The list tests open an entry through openSession() and then
 * look at it through lookupSession() and findSession(), of which only findSession() changes the
 * list.
 */
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtTest>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "misc/CManualClock.h"
#include "transfer/CZQ2Session.h"

namespace {

// A finished reply with the status and headers a host server would send.
class CCannedReply : public QNetworkReply
{
public:
    // The setters used here are protected in QNetworkReply, which is why a subclass is needed. The
    // reply is complete once constructed, so no event loop has to run.
    CCannedReply(int status, const QList<QPair<QByteArray, QByteArray>> &headers)
    {
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        for (const auto &header : headers)
            setRawHeader(header.first, header.second);
        open(QIODevice::ReadOnly);
        setFinished(true);
    }
    void abort() override {}

protected:
    // -1 tells QIODevice that nothing more can be read, so the body is empty.
    qint64 readData(char *, qint64) override { return -1; }
};

CTransferUrl serverUrl(const QString &text)
{
    return CTransferUrl(text);
}

// "secret" as the hexadecimal text of its bytes, as host-server URLs keep it.
const QString Space = QStringLiteral("zq2s://anna:736563726574@h:4000/space/data/");

} // namespace

class CZQ2SessionTest : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests and never set back, so a test can rely only on the time passed since its
    // own login.
    CManualClock m_Clock;

    // An entry of `list` opened by a login reply.
    CZQ2Session &openSession(CZQ2Session::List &list, const QString &url, const QByteArray &nextCode = "0a0b")
    {
        // On an empty list findSession() adds an entry and returns a reference to it, so the reply
        // below changes the list's own entry and not a copy.
        CZQ2Session &entry = CZQ2Session::findSession(list, serverUrl(url));
        entry.process(CCannedReply(200, { { "R4Session", "S1" }, { "R4NextCode", nextCode } }), QStringLiteral("POST"));
        return entry;
    }

private slots:
    void initTestCase() { CClock::install(&m_Clock); }
    // Takes the clock out again before m_Clock is destroyed with the test object.
    void cleanupTestCase() { CClock::install(nullptr); }

    void keyCode_data()
    {
        QTest::addColumn<QString>("passwordHex");
        QTest::addColumn<QByteArray>("nextCodeHex");
        QTest::addColumn<QByteArray>("keyCode");
        QTest::newRow("no next code") << "736563726574" << QByteArray() << QByteArray("5EBE2294ECD0E0F08EAB7690D2A6EE69");
        // 0x61 ^ 0x61 and 0x62 ^ 0x62 are both 0, so the hash runs over the bytes 01 01.
        QTest::newRow("zero bytes become 1") << "6162" << QByteArray("6162") << QByteArray("249BA6277758050695E8F5909BACD6D3");
        // 0x61 ^ 0x61 gives 0 and so 1, 0x62 ^ 0x01 gives 0x63, and the last 0x63 has no partner
        // and stays: the hash runs over 01 63 63.
        QTest::newRow("next code shorter than password") << "616263" << QByteArray("6101")
                                                         << QByteArray("FE80773AE7EE54D0BB388CA4572D0AEC");
        // The rule for zero bytes holds without a next code too: 00 is hashed as 01.
        QTest::newRow("zero password byte") << "00" << QByteArray() << QByteArray("5516924B4B0E593EC67D80A6EDE800FC");
    }

    void keyCode()
    {
        QFETCH(QString, passwordHex);
        QFETCH(QByteArray, nextCodeHex);
        QFETCH(QByteArray, keyCode);
        CZQ2Session entry(serverUrl(QStringLiteral("zq2s://u:%1@h/s/").arg(passwordHex)));
        // Rows with an empty next code skip the reply, so their key code comes from the password
        // bytes alone.
        if (!nextCodeHex.isEmpty())
            entry.process(CCannedReply(200, { { "R4Session", "S" }, { "R4NextCode", nextCodeHex } }), QStringLiteral("POST"));
        QCOMPARE(entry.generateKeyCode(), keyCode);
    }

    void missingPasswordAndSessionAreReported()
    {
        CRecordingLog log;
        log.start();
        CZQ2Session entry(serverUrl(QStringLiteral("zq2s://u@h/s/")));
        QNetworkRequest request;
        // Missing credentials are logged but do not stop process(): the request still gets both
        // headers, the key code being a hash over no bytes.
        entry.process(request);
        QVERIFY(log.contains(QStringLiteral("[Critical]")));
        QVERIFY(log.contains(QStringLiteral("no password")));
        QVERIFY(log.contains(QStringLiteral("no session")));
        QVERIFY(request.hasRawHeader("R4Session"));
        QCOMPARE(request.rawHeader("R4KeyCode"), QByteArray("D41D8CD98F00B204E9800998ECF8427E")); // MD5 of nothing
    }

    void freshForTwentySeconds()
    {
        CZQ2Session::List list;
        openSession(list, Space);
        // Still fresh at 20999 ms and stale at 21000, so the twentieth second counts to its very
        // end.
        m_Clock.advance(20999);
        QVERIFY(CZQ2Session::lookupSession(list, serverUrl(Space)).isFresh());
        QCOMPARE(CZQ2Session::findSession(list, serverUrl(Space)).getSessionID(), QByteArray("S1"));
        QCOMPARE(list.size(), 1);

        m_Clock.advance(1);
        QVERIFY(!CZQ2Session::lookupSession(list, serverUrl(Space)).isFresh());
        QCOMPARE(list.size(), 1); // a lookup drops nothing
        // findSession() does not hand out a stale entry. The caller gets one without session id
        // and next code, and the unchanged size shows that it took the old one's place.
        const CZQ2Session &renewed = CZQ2Session::findSession(list, serverUrl(Space));
        QVERIFY(renewed.getSessionID().isEmpty());
        QVERIFY(renewed.getNextCode().isEmpty());
        QCOMPARE(list.size(), 1);
    }

    void sessionWithoutNextCodeIsNotFresh()
    {
        CZQ2Session entry(serverUrl(Space));
        // A session id alone is not enough, since the next key code could not be formed from it.
        entry.process(CCannedReply(200, { { "R4Session", "S1" } }), QStringLiteral("POST"));
        QVERIFY(!entry.isFresh());
    }

    void sameServer_data()
    {
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("same");
        QTest::newRow("other file, same folder") << "zq2s://anna:736563726574@h:4000/space/data/b" << true;
        QTest::newRow("the folder itself") << "zq2s://anna:736563726574@h:4000/space/data/" << true;
        QTest::newRow("query ignored") << "zq2s://anna:736563726574@h:4000/space/data/b?SeekPos=5" << true;
        QTest::newRow("other user") << "zq2s://bert:736563726574@h:4000/space/data/b" << false;
        QTest::newRow("other password") << "zq2s://anna:00@h:4000/space/data/b" << false;
        QTest::newRow("other port") << "zq2s://anna:736563726574@h:4001/space/data/b" << false;
        QTest::newRow("other scheme") << "zq2://anna:736563726574@h:4000/space/data/b" << false;
        QTest::newRow("other folder") << "zq2s://anna:736563726574@h:4000/space/log/b" << false;
    }

    void sameServer()
    {
        QFETCH(QString, other);
        QFETCH(bool, same);
        CZQ2Session::List list;
        // The entry is opened for the file "a", so the first row also shows that the file name
        // does not count.
        openSession(list, Space + QStringLiteral("a"));
        QCOMPARE(list.first().isSameServer(serverUrl(other)), same);
        // A URL of another server gets a new, empty entry beside the first, while one of the same
        // server gets the open entry back.
        const CZQ2Session &found = CZQ2Session::findSession(list, serverUrl(other));
        QCOMPARE(found.getSessionID().isEmpty(), !same);
        QCOMPARE(list.size(), same ? 1 : 2);
    }

    void replies_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("nextCode");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("logged");
        // The session closes although ff is a well-formed next code; the code is only reported.
        QTest::newRow("failed PUT closes") << "PUT" << 500 << QByteArray("ff") << false << "unexpected nextcode";
        QTest::newRow("failed POST without code") << "post" << 403 << QByteArray() << false << "";
        // On a failed GET the session stays open and takes the new code over: ff replaces 0a0b.
        QTest::newRow("failed GET keeps") << "GET" << 404 << QByteArray("ff") << true << "";
        QTest::newRow("bad next code closes") << "GET" << 200 << QByteArray("zz") << false << "not hexadecimal";
        // Three digits make no whole number of bytes, which QByteArray::fromHex() would not report
        // by itself.
        QTest::newRow("odd next code closes") << "GET" << 200 << QByteArray("abc") << false << "not hexadecimal";
    }

    void replies()
    {
        QFETCH(QString, method);
        QFETCH(int, status);
        QFETCH(QByteArray, nextCode);
        QFETCH(bool, open);
        QFETCH(QString, logged);
        CRecordingLog log;
        log.start();
        CZQ2Session::List list;
        CZQ2Session &entry = openSession(list, Space);
        QList<QPair<QByteArray, QByteArray>> headers { { "R4Session", "S2" } };
        if (!nextCode.isEmpty())
            headers.append({ "R4NextCode", nextCode });
        entry.process(CCannedReply(status, headers), method);

        QCOMPARE(entry.isFresh(), open);
        if (open) {
            QCOMPARE(entry.getSessionID(), QByteArray("S1")); // a later session id is ignored
            QCOMPARE(entry.getNextCode(), QByteArray::fromHex(nextCode));
        } else {
            QVERIFY(entry.getSessionID().isEmpty());
            QVERIFY(entry.getNextCode().isEmpty());
        }
        if (!logged.isEmpty()) {
            QVERIFY(log.contains(QStringLiteral("[Warning]")));
            QVERIFY(log.contains(logged));
        } else {
            // Rows without an expected text must not complain about the next code; other messages
            // are allowed.
            QVERIFY(!log.contains(QStringLiteral("nextcode")));
        }
        // The password in the form the URL keeps it must not reach the log, whichever way the
        // reply was handled.
        QVERIFY(!log.contains(QStringLiteral("736563726574")));
    }
};

ZQ_TEST_MAIN(CZQ2SessionTest)
#include "CZQ2SessionTest.moc"
