#include <QDataStream>
#include <QtTest>

#include "CConsoleHost.h"
#include "CTestEnvironment.h"
#include "RegServerCom/CRegServer.h"
#include "core/CCryptResponse.h"
#include "core/CGlobal.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "cryptography/CUserDataCrypter.h"

namespace {

const QByteArray Boundary = "-----------------------------4711";

// A multipart/form-data body of fields (a name starting with "@" is sent
// as a file of that name without the "@").
QByteArray formBody(const QList<QPair<QByteArray, QByteArray>> &fields)
{
    QByteArray body;
    for (const auto &field : fields) {
        body += Boundary + "\r\n";
        if (field.first.startsWith('@')) {
            body += "Content-Disposition: form-data; name=\"" + field.first.mid(1)
                + "\"; filename=\"f.bin\"\r\nContent-Type: application/octet-stream\r\n";
        } else {
            body += "Content-Disposition: form-data; name=\"" + field.first + "\"\r\n";
        }
        body += "\r\n" + field.second + "\r\n";
    }
    return body + Boundary + "--\r\n";
}

QByteArray postRequest(const QByteArray &body)
{
    return "POST /encrypt HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=" + Boundary.mid(2)
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The result bytes of a page (its blob literal line).
QByteArray resultOf(const QByteArray &page)
{
    const int start = page.lastIndexOf("<p>x'");
    const int end = page.indexOf("'</p>", start);
    return start < 0 || end < 0 ? QByteArray() : QByteArray::fromHex(page.mid(start + 5, end - start - 5));
}

QByteArray shownOf(const QByteArray &page)
{
    const int start = page.indexOf("rows=10>") + 8;
    return page.mid(start, page.indexOf("</textarea>") - start);
}

} // namespace

class CCryptResponseTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { sRegServer()->setUserName(QStringLiteral("alice")); }

    void emptyForm()
    {
        CConsoleHost host;
        const QByteArray page = CConsoleTestClient::body(host.get("/encrypt"));
        QVERIFY(page.contains(
            "<select name=encrypt><option>encrypt</option><option selected=true>decrypt</option>"));
        const QByteArray types = page.mid(page.indexOf("<select name=type>"));
        QVERIFY(!types.left(types.indexOf("</select>")).contains(" selected=true"));
        QVERIFY(page.contains("name=datastream checked=false />"));
        QVERIFY(page.contains("name=user value='alice' />"));
        QVERIFY(page.endsWith("<p>x'6661696c6564'</p></body></html>"));
        QCOMPARE(shownOf(page), QByteArray());
    }

    void encryptAndDecryptBack()
    {
        CConsoleHost host;
        const QByteArray page
            = CConsoleTestClient::body(host.get("/encrypt?text=abc&encrypt=true&type=CStaticMasterCrypter"));
        QVERIFY(page.contains("<option selected=true>CStaticMasterCrypter</option>"));
        const QByteArray cipher = resultOf(page);
        QVERIFY(!cipher.isEmpty());
        QVERIFY(cipher != "abc");
        QByteArray plain;
        QVERIFY(CStaticMasterCrypter().decrypt(cipher, plain));
        QCOMPARE(plain, QByteArray("abc"));

        // Posted back as a file with "decrypt".
        const QByteArray back = CConsoleTestClient::body(host.request(postRequest(formBody(
            { { "@upfile", cipher }, { "encrypt", "decrypt" }, { "type", "CStaticMasterCrypter" } }))));
        QCOMPARE(shownOf(back), QByteArray("abc"));
        QCOMPARE(resultOf(back), QByteArray("abc"));
        // A form body needs "encrypt" itself: "true" decrypts.
        const QByteArray notEncrypt = CConsoleTestClient::body(host.request(postRequest(
            formBody({ { "text", "abc" }, { "encrypt", "true" }, { "type", "CStaticMasterCrypter" } }))));
        QCOMPARE(shownOf(notEncrypt), QByteArray("failed to Decrypt"));
    }

    void dataStreamForm()
    {
        CConsoleHost host;
        const QByteArray wrapped = resultOf(CConsoleTestClient::body(
            host.get("/encrypt?text=abc&encrypt=true&type=CUserDataCrypter&user=bob&datastream=true")));
        QVERIFY(wrapped.size() > 4);
        QDataStream length(wrapped);
        quint32 size = 0;
        length >> size;
        QCOMPARE(int(size), wrapped.size() - 4);
        const QByteArray page = CConsoleTestClient::body(
            host.request(postRequest(formBody({ { "@upfile", wrapped }, { "encrypt", "decrypt" },
                { "type", "CUserDataCrypter" }, { "user", "bob" }, { "datastream", "on" } }))));
        QCOMPARE(shownOf(page), QByteArray("abc"));
        QVERIFY(page.contains("name=datastream checked=true />"));
        // Input that is not in the data-stream form does not decrypt.
        const QByteArray broken
            = CConsoleTestClient::body(host.request(postRequest(formBody({ { "text", "xy" },
                { "type", "CUserDataCrypter" }, { "user", "bob" }, { "datastream", "on" } }))));
        QCOMPARE(shownOf(broken), QByteArray("failed to Decrypt"));
    }

    void downloadAndJoinedInput()
    {
        CConsoleHost host;
        const QByteArray answer = host.request(postRequest(formBody({ { "text", "abc" }, { "@upfile", "def" },
            { "encrypt", "encrypt" }, { "type", "CStaticMasterCrypter" }, { "download", "on" } })));
        QVERIFY(answer.contains("\r\nContent-Type: application/octetstream\r\n"));
        QByteArray plain;
        QVERIFY(CStaticMasterCrypter().decrypt(CConsoleTestClient::body(answer), plain));
        QCOMPARE(plain, QByteArray("abcdef"));
    }

    void bodyInPiecesIsAnsweredOnce()
    {
        CConsoleHost host;
        const QByteArray request = postRequest(formBody({ { "text", "<b>&" }, { "encrypt", "encrypt" } }));
        std::unique_ptr<CConsoleTestClient> client = host.makeClient();
        QVERIFY(client->waitConnected());
        const int third = request.size() / 3;
        for (int i = 0; i < 3; ++i) {
            client->send(request.mid(i * third, i == 2 ? -1 : third));
            QTRY_VERIFY(client->device()->bytesToWrite() == 0);
            QTest::qWait(20);
        }
        QVERIFY(client->waitClosed());
        const QByteArray page = CConsoleTestClient::body(client->received());
        QCOMPARE(page.count("<html>"), 1);
        // No crypter: the input shows (escaped) and the result is "failed".
        QCOMPARE(shownOf(page), QByteArray("&lt;b&gt;&amp;"));
        QCOMPARE(resultOf(page), QByteArray("failed"));
    }

    void postWithoutBodyUsesTheQuery()
    {
        CConsoleHost host;
        const QByteArray page = CConsoleTestClient::body(
            host.request("POST /encrypt?text=hi&encrypt=true HTTP/1.1\r\nContent-Length: 0\r\n\r\n"));
        QCOMPARE(shownOf(page), QByteArray("hi"));
    }

    void multipartFields()
    {
        const QByteArray body = Boundary + "\r\nContent-Disposition: form-data; name=\"text\"\r\n\r\nabc\r\n"
            + Boundary + "\r\nContent-Disposition: form-data;   name =  \"spaced\" \r\n\r\nx\r\n" + Boundary
            + "\r\nContent-Disposition: form-data\r\n\r\nnameless\r\n" + Boundary + "--\r\n";
        const QMap<QString, QByteArray> fields = parseMultipartFormData(body);
        QCOMPARE(fields.value(QStringLiteral("text")), QByteArray("abc"));
        QCOMPARE(fields.value(QStringLiteral("spaced")), QByteArray("x"));
        QCOMPARE(fields.value(QString()), QByteArray("nameless"));
        QCOMPARE(fields.size(), 3);
    }

    void multipartWithoutBoundary_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no line break") << QByteArray("just text");
        QTest::newRow("empty first line")
            << QByteArray("\r\nContent-Disposition: form-data; name=a\r\n\r\nb\r\n");
    }

    void multipartWithoutBoundary()
    {
        QFETCH(QByteArray, body);
        CAssertSpy asserts;
        QVERIFY(parseMultipartFormData(body).isEmpty());
        QVERIFY(asserts.contains(QStringLiteral("!bound.isEmpty()")));
    }

    void options()
    {
        QCOMPARE(htmlOptions({ QStringLiteral("a"), QStringLiteral("b") }, QStringLiteral("b")),
            QStringLiteral("<option>a</option><option selected=true>b</option>"));
    }
};

ZQ_TEST_MAIN(CCryptResponseTest)
#include "CCryptResponseTest.moc"
