/*
 * Drives the HTTP server over a local socket with raw request bytes and checks both ends: what the
 * server reported about the request and what the client got back. Host ties the two together: it
 * copies the parts of a request into a Seen record when its headers are complete, adds to that
 * record as body data and end signals come in, and answers through its answer function or a
 * default "ok". A test makes a Host, gets a client from it, waits for the connection, sends, then
 * waits for text or closure before it reads the record. Tests that change a timeout do so before
 * they create their Host, and a guard undoes the change when they leave.
 */
#include <QPointer>
#include <QtTest>
#include <functional>
#include <list>

#include "../../ipcChannel/CConsoleTestClient.h"
#include "CTestEnvironment.h"
#include "ipcChannel/CServerBase.h"
#include "lib/qhttpserver/QHttpConnection.h"
#include "lib/qhttpserver/QHttpRequest.h"
#include "lib/qhttpserver/QHttpResponse.h"
#include "lib/qhttpserver/QHttpServer.h"

namespace {

// What a request looked like when its headers were complete, and what its
// body brought.
struct Seen
{
    QString method;
    QString version;
    // The path without the query: "/db?query=1" is recorded here as "/db", while url keeps both.
    QString path;
    QUrl url;
    HeaderHash headers;
    // One entry per data signal, in order of arrival, so a test can tell how the body was cut up
    // and not just what it contained.
    QList<QByteArray> pieces;
    // Counted rather than flagged, so that a second end signal for the same request would show as
    // 2.
    int ends = 0;
};

} // namespace

// Qt Test runs the private slots as tests; a slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row.
class QHttpServerTest : public QObject
{
    Q_OBJECT

private:
    using Answer = std::function<void(QHttpRequest *, QHttpResponse *)>;

    // A server on a local socket that records every request and answers it
    // with answer (by default 200 with a Content-Length body at the end).
    struct Host
    {
        // The counter goes up before it is used, so hosts get "http-test-1", "http-test-2" and so
        // on, and a new one cannot clash with the name of an earlier one. The server must be
        // declared before http, which takes its address: members are built in this order and
        // destroyed in reverse.
        CServerBase server { QStringLiteral("http-test-%1").arg(++s_Count) };
        QHttpServer http { &server };
        QList<Seen> seen;
        // Tests may set this after construction, because it is looked up when a request arrives.
        Answer answer;

        Host()
        {
            // The slots capture this, so a Host must stay where it was built. Using http as
            // context drops the connections together with the server.
            QObject::connect(
                &http, &QHttpServer::newRequest, &http, [this](QHttpRequest *r, QHttpResponse *a) {
                    // The values are copied now because the request is deleted once its answer is
                    // done, while the tests read the record after that.
                    seen.append({ r->method(), r->httpVersion(), r->path(), r->url(), r->headers(), {}, 0 });
                    // The slots keep an index instead of a reference, since appending a later
                    // request can move the elements of the list.
                    const int index = seen.size() - 1;
                    QObject::connect(r, &QHttpRequest::data, &http,
                        [this, index](const QByteArray &d) { seen[index].pieces.append(d); });
                    QObject::connect(r, &QHttpRequest::end, &http, [this, index] { ++seen[index].ends; });
                    // The request goes with its answer, as the console's pages do it.
                    QObject::connect(a, &QHttpResponse::done, r, &QObject::deleteLater);
                    // The recording slots are already connected here, so a custom answer cannot
                    // bypass them. It replaces the default answer entirely.
                    if (answer) {
                        answer(r, a);
                        return;
                    }
                    // Waiting for the end means that a client which sees "ok" can rely on the body
                    // having been recorded. The end count is also up to date by then, as its slot
                    // was connected first and Qt calls slots in that order. The response is the
                    // context, so the slot goes when the response does.
                    QObject::connect(r, &QHttpRequest::end, a, [a] {
                        // With a length given, an HTTP/1.1 connection can stay open after the
                        // answer, which the tests that send a second request depend on.
                        a->setHeader(QStringLiteral("Content-Length"), QStringLiteral("2"));
                        a->writeHead(200);
                        a->write(QByteArray("ok"));
                        a->end();
                    });
                });
        }
        // Can be called repeatedly for several clients of the same server, as the connection limit
        // test does.
        CConsoleTestClient client() { return CConsoleTestClient(server.serverName()); }
    };
    static int s_Count;

private slots:
    void requestParts()
    {
        Host host;
        CConsoleTestClient client = host.client();
        QVERIFY(client.waitConnected());
        client.send("GET /db?query=1 HTTP/1.1\r\nHost: example.org:81\r\nContent-Type: Text/Plain\r\n\r\n");
        QVERIFY(client.waitForText("ok"));
        QCOMPARE(host.seen.size(), 1);
        const Seen &seen = host.seen.first();
        QCOMPARE(seen.method, QStringLiteral("GET"));
        QCOMPARE(seen.version, QStringLiteral("1.1"));
        QCOMPARE(seen.path, QStringLiteral("/db"));
        // The target holds just a path and a query, so the authority of the URL, port included,
        // comes from the Host header.
        QCOMPARE(seen.url.authority(), QStringLiteral("example.org:81"));
        QCOMPARE(seen.url.query(), QStringLiteral("query=1"));
        QVERIFY(seen.headers.contains(QStringLiteral("host")));
        // Names in lower case, values as sent.
        QCOMPARE(seen.headers.value(QStringLiteral("content-type")), QStringLiteral("Text/Plain"));
        QVERIFY(client.received().startsWith("HTTP/1.1 200 OK\r\n"));
    }

    void targets_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("hasQuery");
        // Without a Host header the URL falls back to localhost.
        QTest::newRow("no host header") << QByteArray("GET /a/b HTTP/1.1\r\n\r\n") << "localhost"
                                        << "/a/b" << false;
        // With a second question mark in the target the path still ends at the first one, but the
        // URL is left without a query.
        QTest::newRow("two question marks") << QByteArray("GET /p?a=1?b=2 HTTP/1.1\r\n\r\n") << "localhost"
                                            << "/p" << false;
        // The target names "other" and the header names "h": the header wins for the host, while
        // path and query are taken from the target.
        QTest::newRow("absolute target")
            << QByteArray("GET http://other/x?q=1 HTTP/1.1\r\nHost: h\r\n\r\n") << "h"
            << "/x" << true;
    }

    void targets()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, host);
        QFETCH(QString, path);
        QFETCH(bool, hasQuery);
        Host server;
        CConsoleTestClient client = server.client();
        QVERIFY(client.waitConnected());
        client.send(request);
        QVERIFY(client.waitForText("ok"));
        QCOMPARE(server.seen.first().url.host(), host);
        QCOMPARE(server.seen.first().path, path);
        QCOMPARE(server.seen.first().url.hasQuery(), hasQuery);
    }

    void piecesAcrossReads()
    {
        Host host;
        CConsoleTestClient client = host.client();
        QVERIFY(client.waitConnected());
        // The target, a header name and a header value each split between
        // two reads; an empty header value does not swallow the next name.
        const QList<QByteArray> heads { "POST /up?ke", "y=va HTTP/1.1\r\nX-Emp", "ty:\r\nAccept: te",
            "xt/html\r\nContent-Length: 9\r\n\r\n" };
        // Each fragment is flushed and given 20 ms to be read alone. Sent back to back, fragments
        // could merge into one read and the splits would no longer be tested. The first two join
        // as "/up?ke" and "y=va", which gives the query "key=va".
        for (const QByteArray &read : heads) {
            client.send(read);
            QTRY_VERIFY(client.device()->bytesToWrite() == 0);
            QTest::qWait(20);
        }
        // The request is announced when the blank line ends the headers, before a single body byte
        // has been sent.
        QTRY_COMPARE(host.seen.size(), 1);
        // Each body piece reaches the request as one data signal.
        const QList<QByteArray> body { "abc", "def", "ghi" };
        for (int i = 0; i < body.size(); ++i) {
            client.send(body.at(i));
            // Waiting for piece i + 1 before sending the next keeps the pieces apart. Together
            // they make 3 x 3 = 9 bytes, the announced Content-Length, so the third one ends the
            // request.
            QTRY_COMPARE(host.seen.first().pieces.size(), i + 1);
        }
        QVERIFY(client.waitForText("ok"));
        const Seen &seen = host.seen.first();
        QCOMPARE(seen.url.query(), QStringLiteral("key=va"));
        // The fallback "missing" tells an absent header from one that is present with an empty
        // value.
        QCOMPARE(seen.headers.value(QStringLiteral("x-empty"), QStringLiteral("missing")), QString());
        QCOMPARE(seen.headers.value(QStringLiteral("accept")), QStringLiteral("text/html"));
        QCOMPARE(seen.pieces, body);
        QCOMPARE(seen.ends, 1);
    }

    // An empty length or connection column means that the answer sets no such header. The rows
    // show the rule: the connection stays open for HTTP/1.1 with a known length, unless the caller
    // asks for close. Without a length, closing is what marks the end of the body.
    void connectionHeader_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("closes");
        QTest::newRow("1.0 with length") << QByteArray("1.0") << "2"
                                         << "" << QByteArray("Connection: close") << true;
        QTest::newRow("1.1 with length") << QByteArray("1.1") << "2"
                                         << "" << QByteArray("Connection: keep-alive") << false;
        QTest::newRow("1.1 without length") << QByteArray("1.1") << ""
                                            << "" << QByteArray("Connection: close") << true;
        QTest::newRow("caller closes") << QByteArray("1.1") << "2"
                                       << "close" << QByteArray("Connection: close") << true;
    }

    void connectionHeader()
    {
        QFETCH(QByteArray, version);
        QFETCH(QString, length);
        QFETCH(QString, connection);
        QFETCH(QByteArray, expected);
        QFETCH(bool, closes);
        Host host;
        // The lambda refers to the fetched columns by reference. They are declared before host and
        // therefore outlive it.
        host.answer = [&](QHttpRequest *, QHttpResponse *response) {
            if (!length.isEmpty())
                response->setHeader(QStringLiteral("Content-Length"), length);
            if (!connection.isEmpty())
                response->setHeader(QStringLiteral("Connection"), connection);
            response->writeHead(200);
            response->write(QByteArray("ok"));
            response->end();
        };
        CConsoleTestClient client = host.client();
        QVERIFY(client.waitConnected());
        client.send("GET / HTTP/" + version + "\r\nX-First: 1\r\n\r\n");
        QVERIFY(client.waitForText("ok"));
        QVERIFY(client.received().contains(expected));
        // A Connection header set by the caller must replace the automatic one, not stand beside
        // it.
        QCOMPARE(client.received().count("Connection:"), 1);
        if (closes) {
            QVERIFY(client.waitClosed());
            return;
        }
        // Kept open: a second request has only its own headers.
        client.clearReceived();
        client.send("GET /second HTTP/1.1\r\nX-Second: 2\r\n\r\n");
        // The received bytes were cleared before sending, so this "ok" can come from the second
        // answer alone.
        QVERIFY(client.waitForText("ok"));
        QVERIFY(!client.isClosed());
        QCOMPARE(host.seen.size(), 2);
        QVERIFY(!host.seen.at(1).headers.contains(QStringLiteral("x-first")));
        QVERIFY(host.seen.at(1).headers.contains(QStringLiteral("x-second")));
    }

    void responseRules()
    {
        Host host;
        host.answer = [](QHttpRequest *, QHttpResponse *response) {
            // Body bytes before the head are dropped; a text goes out as it is.
            response->write(QByteArray("dropped"));
            response->end(QStringLiteral("plain"));
        };
        CConsoleTestClient client = host.client();
        QVERIFY(client.waitConnected());
        client.send("GET / HTTP/1.1\r\n\r\n");
        QVERIFY(client.waitForText("plain"));
        // The comparison is with everything received: as writeHead was not called, neither a
        // status line nor headers were added in front of the text.
        QCOMPARE(client.received(), QByteArray("plain"));
        // An unknown status code gives an empty text.
        QCOMPARE(QHttpServer::statusText(799), QString());
    }

    void refusedRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("malformed request line")
            << QByteArray("GARBAGE\r\n\r\n") << QByteArray("HTTP/1.1 400");
        QTest::newRow("malformed header")
            << QByteArray("GET / HTTP/1.1\r\nNo colon here\r\n\r\n") << QByteArray("HTTP/1.1 400");
        // The header value is 70 x 1024 = 71680 bytes long, enough to exceed what the server takes
        // as a head.
        QTest::newRow("headers too large")
            << QByteArray("GET / HTTP/1.1\r\nX-Big: " + QByteArray(70 * 1024, 'a') + "\r\n\r\n")
            << QByteArray("HTTP/1.1 431");
        // Just 100 of the 40000000 announced bytes are sent, so the refusal cannot depend on the
        // whole body arriving. The expected prefix accepts any 4xx status.
        QTest::newRow("body too large")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: 40000000\r\n\r\n" + QByteArray(100, 'b'))
            << QByteArray("HTTP/1.1 4");
    }

    void refusedRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        Host host;
        CConsoleTestClient client = host.client();
        const QByteArray answer = client.exchange(request);
        QVERIFY2(answer.startsWith(status), answer.constData());
        QVERIFY(client.isClosed());
        // A refusal consists of a head without a body, and the connection is closed after it.
        QVERIFY(CConsoleTestClient::body(answer).isEmpty());
    }

    // A client that stops sending is closed after the idle time; one that
    // began a request is told 408 first.
    void idleConnectionsClose_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("nothing sent") << QByteArray() << QByteArray();
        QTest::newRow("half a request") << QByteArray("GET / HTTP/1.1\r\nX-Slow: ") << QByteArray("HTTP/1.1 408");
    }

    void idleConnectionsClose()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, answer);
        // The timeout is a static setting and would outlast this host. The guard sets 0 again on
        // every way out, including the early return of a failed QVERIFY, so later tests do not run
        // with 1500 ms.
        QHttpConnection::setIdleTimeout(1500);
        const auto restore = qScopeGuard([] { QHttpConnection::setIdleTimeout(0); });
        Host host;
        CConsoleTestClient client = host.client();
        QVERIFY(client.waitConnected());
        client.send(sent);
        QVERIFY(client.waitClosed());
        QVERIFY(client.received().startsWith(answer));
        // Half a head is never announced as a request, even though it is answered.
        QVERIFY(host.seen.isEmpty());
        // Polled, because the client can notice the closure before the server has dropped the
        // connection from its count.
        QTRY_COMPARE(host.http.openConnections(), 0);
    }

    // A head must be whole within the head time from its first byte: a peer
    // that sends a byte now and then (each within the idle time) is told
    // 408 and closed, so that such peers cannot hold every slot. The time
    // starts again for each request of a kept-alive connection.
    void tricklingHeadsAreCut_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("trickled");
        // At one byte per 150 ms these 31 bytes would take about 4650 ms, so the limit of 1200 ms
        // falls after roughly eight of them.
        QTest::newRow("request line") << QByteArray() << QByteArray("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
        // Sixteen bytes, about 2400 ms: leading line breaks do not hold off the head timer.
        QTest::newRow("line breaks before a request") << QByteArray() << QByteArray("\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
        QTest::newRow("second request") << QByteArray("GET / HTTP/1.1\r\n\r\n")
                                        << QByteArray("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
    }

    void tricklingHeadsAreCut()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, trickled);
        QHttpConnection::setHeadTimeout(1200);
        const auto restore = qScopeGuard([] { QHttpConnection::setHeadTimeout(0); });
        Host host;
        CConsoleTestClient client = host.client();
        QVERIFY(client.waitConnected());
        if (!before.isEmpty()) {
            // Answered, then quiet for longer than a head may take: the
            // next head has its own time.
            client.send(before);
            QVERIFY(client.waitForText("ok"));
            // 1500 ms of silence is more than the 1200 ms for a head, so a timer still running
            // from the first request would close the connection here.
            QTest::qWait(1500);
            QVERIFY(!client.isClosed());
        }
        QElapsedTimer sent;
        sent.start();
        // Stops sending once the server has closed, since the point is to be cut off midway.
        for (int i = 0; i < trickled.size() && !client.isClosed(); ++i) {
            client.send(trickled.mid(i, 1));
            QTest::qWait(150);
        }
        QVERIFY(client.waitClosed());
        // The bound lies below the 4650 ms that a complete 31-byte head would need, which shows
        // that it was cut and not merely closed after its end.
        QVERIFY2(sent.elapsed() < 4000, QByteArray::number(sent.elapsed()).constData());
        // Searched for anywhere, because in the "second request" row the answer to the first
        // request comes before it.
        QVERIFY(client.received().contains("HTTP/1.1 408"));
        QCOMPARE(host.seen.size(), before.isEmpty() ? 0 : 1);
        QTRY_COMPARE(host.http.openConnections(), 0);
    }

    // A head that comes whole in time is served, however slowly its body
    // follows within the idle time.
    void headInTimeIsServed()
    {
        QHttpConnection::setHeadTimeout(1000);
        const auto restore = qScopeGuard([] { QHttpConnection::setHeadTimeout(0); });
        Host host;
        CConsoleTestClient client = host.client();
        QVERIFY(client.waitConnected());
        client.send("POST /form HTTP/1.1\r\nContent-Length: 4\r\n\r\n");
        // Four pauses of 400 ms make 1600 ms in total, well over the head time of 1000 ms. The
        // request is served all the same, because its head was complete at once.
        for (const char *piece : { "a", "b", "c", "d" }) {
            QTest::qWait(400);
            client.send(piece);
        }
        QVERIFY(client.waitForText("ok"));
        QCOMPARE(host.seen.size(), 1);
        QCOMPARE(host.seen.first().pieces.join(), QByteArray("abcd"));
    }

    // Connections beyond the limit are closed as they arrive; the open ones
    // keep working, and a closed one makes room.
    void connectionLimit()
    {
        Host host;
        // A list leaves its elements in place as it grows, so clients that are already connected
        // are not moved.
        std::list<CConsoleTestClient> clients;
        for (int i = 0; i < QHttpServer::MaxConnections; ++i) {
            clients.push_back(host.client());
            QVERIFY(clients.back().waitConnected());
        }
        // Being connected on the client's side does not mean that the server has counted the
        // connection yet, so the full count is awaited before the extra client is tried.
        QTRY_COMPARE(host.http.openConnections(), QHttpServer::MaxConnections);
        CConsoleTestClient refused = host.client();
        QVERIFY(refused.waitClosed());
        QCOMPARE(host.http.openConnections(), QHttpServer::MaxConnections);

        clients.front().send("GET / HTTP/1.1\r\n\r\n");
        QVERIFY(clients.front().waitForText("ok"));
        // Destroying the client closes its connection. The lower count must be seen before the
        // next client connects, or that one could still find the server full.
        clients.pop_back();
        QTRY_COMPARE(host.http.openConnections(), QHttpServer::MaxConnections - 1);
        CConsoleTestClient admitted = host.client();
        QVERIFY(admitted.waitConnected());
        admitted.send("GET / HTTP/1.1\r\n\r\n");
        QVERIFY(admitted.waitForText("ok"));
    }

    void peerClosesBeforeTheAnswer()
    {
        Host host;
        QPointer<QHttpResponse> pending;
        // Keeps the response without answering it. The QPointer turns null when the response is
        // deleted, which is how the test observes its end.
        host.answer = [&](QHttpRequest *, QHttpResponse *response) { pending = response; };
        {
            // The block limits the life of the client: leaving it closes the peer's side while the
            // answer is still open.
            CConsoleTestClient client = host.client();
            QVERIFY(client.waitConnected());
            client.send("GET / HTTP/1.1\r\n\r\n");
            QTRY_VERIFY(pending);
        }
        // The connection went with its peer; its open answer was ended and
        // freed without writing.
        QTRY_VERIFY(!pending);
    }
};

int QHttpServerTest::s_Count = 0;

ZQ_TEST_MAIN(QHttpServerTest)
#include "QHttpServerTest.moc"
