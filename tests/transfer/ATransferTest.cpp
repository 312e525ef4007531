/*
 * Checks how one transfer result is judged and described when its HTTP code, network error,
 * protocol error and host server reply point in different directions. Helpers build results
 * through the setters, and tables of rows then ask for the failure verdict, the texts and the
 * debug output. Other tests hand raw reply bodies, sound and damaged, to the static parser and
 * inspect the result it returns. The redirect rule runs through all of this: a 3xx code decides
 * the protocol error whether the result comes from setters, constructors or the parser.
 */
#include <QtTest>

#include <memory>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "misc/CXMLReader.h"
#include "transfer/ATransfer.h"
#include "transfer/CHTTPImpl.h"

namespace {

// Fills a result from separate parts. The trailing defaults stand for no protocol error and an
// empty server reply, so a row names just the part that should decide the verdict.
ATransfer result(ATransfer::Job job, const QString &method, int httpCode, QNetworkReply::NetworkError networkError,
                 ATransfer::ProtocolError protocolError = ATransfer::eProtocolNoError, quint32 status = 0,
                 qint32 errorCode = 0)
{
    ATransfer transfer(job);
    // The status goes in first because it applies the redirect rule. The protocol error set next
    // does not undo it: with code 302 and eProtocolNoError the result is still a failure.
    transfer.setHttpStatus(networkError, httpCode, method, QString());
    transfer.setProtocolError(protocolError);
    transfer.setHostServerReply(status, errorCode, QString());
    return transfer;
}

// Gives the parser and constructor tests a status without a network request. The method is fixed
// to GET and the error text stays unset.
CHTTPImpl::CStatus httpStatus(int code, QNetworkReply::NetworkError networkError = QNetworkReply::NoError)
{
    CHTTPImpl::CStatus status;
    status.networkError = networkError;
    status.httpStatus = code;
    status.method = QStringLiteral("GET");
    return status;
}

// Wraps the elements in the declaration and root that the parser tests use, so a row can leave out
// or damage single fields.
QByteArray reply(const QByteArray &elements)
{
    return "<?xml version=\"1.0\"?><ostrasharing>" + elements + "</ostrasharing>";
}

// A reply with the given number of nested elements.
QByteArray nestedReply(int depth)
{
    // Depth 2 gives one element inside another, with every tag closed. The text is well formed at
    // any depth, so the nesting is the one thing a reader can object to.
    return "<?xml version=\"1.0\"?>" + QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
}

// The frame is 112 bytes long with an empty message. It is kept as a constant because the size
// limit test subtracts its length to know how long the message must be.
const QByteArray FlatReplyFrame = reply("<status>0</status><errorcode>-5</errorcode><message></message>");

// A flat reply of exactly the given size.
QByteArray flatReply(int size)
{
    QByteArray body = FlatReplyFrame;
    // The filler goes inside the message element, so the reply stays well formed. For size 200 it
    // is 200 - 112 = 88 characters; a size below 112 would leave nothing to insert and break the
    // exact length.
    body.insert(body.indexOf("</message>"), QByteArray(size - body.size(), 'x'));
    return body;
}

} // namespace

// QtTest runs each private slot as a test, and calls the slot with the suffix _data first to fill
// the table that the test then reads row by row.
class ATransferTest : public QObject
{
    Q_OBJECT

private slots:
    // The same facts count differently per job, so the rows come in pairs that differ in one part.
    // Empty braces pass the zero value of the protocol error.
    void failureByJob_data()
    {
        QTest::addColumn<ATransfer>("transfer");
        QTest::addColumn<bool>("error");
        const auto ok = QNetworkReply::NoError;
        const auto notFound = QNetworkReply::ContentNotFoundError;
        const auto refused = QNetworkReply::ConnectionRefusedError;
        QTest::newRow("empty result") << ATransfer() << false;
        QTest::newRow("put ok") << result(ATransfer::ePutBlob, "PUT", 200, ok) << false;
        // No data alone is harmless for an upload and for reading the log, but it fails a Space
        // deletion further down.
        QTest::newRow("put no data") << result(ATransfer::ePutBlob, "PUT", 200, ok, ATransfer::eProtocolNoData)
                                     << false;
        QTest::newRow("put corrupted") << result(ATransfer::ePutBlob, "PUT", 200, ok, ATransfer::eProtocolCorrupted)
                                       << true;
        QTest::newRow("put not found") << result(ATransfer::ePutBlob, "PUT", 404, notFound) << true;
        // In this row and the next HTTP and network both report success. The status bit alone, or
        // the error code alone, must be enough to make a failure.
        QTest::newRow("put server status") << result(ATransfer::ePutLog, "POST", 200, ok, {}, 0x10) << true;
        QTest::newRow("put server error") << result(ATransfer::ePutLog, "POST", 200, ok, {}, 0, -1) << true;
        // The network error is clean here, so the failure comes from the 302 itself. Without the
        // redirect rule this upload would count as done.
        QTest::newRow("put redirected") << result(ATransfer::ePutBlob, "PUT", 302, ok) << true;
        // The end of the log is no failure.
        QTest::newRow("log end") << result(ATransfer::eGetLog, "GET", 404, notFound) << false;
        QTest::newRow("log no data") << result(ATransfer::eGetLog, "GET", 200, ok, ATransfer::eProtocolNoData)
                                     << false;
        // Only a content-not-found answer ends the log. A refused connection carries no such
        // answer, and taking it for the end would hide messages not read yet.
        QTest::newRow("log refused") << result(ATransfer::eGetLog, "GET", 0, refused) << true;
        QTest::newRow("log status") << result(ATransfer::eGetLog, "GET", 200, ok, {}, 0x200) << true;
        // Same job, code and network error as the end of the log, but sent with POST. The method
        // decides that this is a failure.
        QTest::newRow("log close page") << result(ATransfer::eGetLog, "POST", 404, notFound) << true;
        // A Space or blob that is already gone counts as deleted.
        QTest::newRow("delete space gone") << result(ATransfer::eDeleteSpace, "POST", 200, refused, {}, 0x4)
                                           << false;
        // Status 0x400 outweighs even a protocol error, since the host has said that there is
        // nothing left to delete.
        QTest::newRow("delete space host missing")
            << result(ATransfer::eDeleteSpace, "POST", 200, ok, ATransfer::eProtocolCorrupted, 0x400) << false;
        // Bit 0x4 excuses the deletion only while the error code is 0; with -1 next to it the
        // request failed.
        QTest::newRow("delete space error code") << result(ATransfer::eDeleteSpace, "POST", 200, ok, {}, 0x4, -1)
                                                 << true;
        // An unknown content error on the DELETE also counts as deleted, although the HTTP code is
        // 500.
        QTest::newRow("delete space unknown content")
            << result(ATransfer::eDeleteSpace, "DELETE", 500, QNetworkReply::UnknownContentError) << false;
        QTest::newRow("delete space refused") << result(ATransfer::eDeleteSpace, "DELETE", 0, refused) << true;
        QTest::newRow("delete space protocol") << result(ATransfer::eDeleteSpace, "DELETE", 200, ok,
                                                         ATransfer::eProtocolNoData)
                                               << true;
        // The not-found answer settles the matter, so the error code -7 beside it is ignored.
        QTest::newRow("delete blob not found") << result(ATransfer::eDeleteBlob, "DELETE", 404, notFound, {}, 0, -7)
                                               << false;
        // Error code -4 counts as deleted for a blob, even though HTTP and network both report a
        // server error.
        QTest::newRow("delete blob s3") << result(ATransfer::eDeleteBlob, "DELETE", 500,
                                                  QNetworkReply::InternalServerError, {}, 0, -4)
                                        << false;
        QTest::newRow("delete blob refused") << result(ATransfer::eDeleteBlob, "DELETE", 0, refused) << true;
        // Differs from the row before in the error code alone: -4 turns the refused connection
        // from a failure into a deleted blob.
        QTest::newRow("delete blob s3 after refusal")
            << result(ATransfer::eDeleteBlob, "DELETE", 0, refused, {}, 0, -4) << false;
        QTest::newRow("log get 203") << result(ATransfer::eGetLog, "GET", 404, notFound) << false;
        QTest::newRow("delete blob status") << result(ATransfer::eDeleteBlob, "DELETE", 200, ok, {}, 0x20) << true;
    }

    void failureByJob()
    {
        QFETCH(ATransfer, transfer);
        QFETCH(bool, error);
        QCOMPARE(transfer.isError(), error);
    }

    // Separates failures of reaching or talking to the host server from answers it gave. A wrong
    // name, a redirect and an unexpected HTML page belong to the first group.
    void unreachedServersAreHostServerErrors()
    {
        QVERIFY(result(ATransfer::ePutBlob, "PUT", 0, QNetworkReply::HostNotFoundError).isHostServerError());
        QVERIFY(result(ATransfer::ePutBlob, "PUT", 302, QNetworkReply::NoError).isHostServerError());
        QVERIFY(result(ATransfer::ePutBlob, "PUT", 200, QNetworkReply::NoError, ATransfer::eProtocolUnexpectedHTMLPage)
                    .isHostServerError());
        // Not found is an answer, so it is no host server error, neither with code 404 nor with
        // code 0 in the next check.
        QVERIFY(!result(ATransfer::ePutBlob, "PUT", 404, QNetworkReply::ContentNotFoundError).isHostServerError());
        QVERIFY(!result(ATransfer::eGetLog, "GET", 0, QNetworkReply::ContentNotFoundError).isHostServerError());
    }

    void redirectsAreNeverFollowed()
    {
        ATransfer transfer(ATransfer::eGetBlob);
        transfer.setHttpStatus(QNetworkReply::NoError, 301, QStringLiteral("GET"), QString());
        QCOMPARE(transfer.getProtocolError(), ATransfer::eProtocolRedirected);
        transfer.setProtocolError(ATransfer::eProtocolCorrupted);
        // The later error must not replace the redirect, or a caller would see damaged data where
        // the server had pointed elsewhere.
        QCOMPARE(transfer.getProtocolError(), ATransfer::eProtocolRedirected);
        // Code 400 lies just past the redirect range. Setting a new status lifts the old redirect,
        // and protocol errors can be set again.
        transfer.setHttpStatus(QNetworkReply::NoError, 400, QStringLiteral("GET"), QString());
        transfer.setProtocolError(ATransfer::eProtocolCorrupted);
        QCOMPARE(transfer.getProtocolError(), ATransfer::eProtocolCorrupted);
    }

    // Codes 2 and -25015 differ in the final full stop of their texts, so they are separate
    // entries and must not be merged.
    void errorTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << QString();
        QTest::newRow("2") << 2 << "File Not Found.";
        QTest::newRow("-25015") << -25015 << "File Not Found";
        QTest::newRow("-25018") << -25018 << "Space disabled, client side recovery required";
        QTest::newRow("-24955") << -24955 << "Please update your Korvalink Client version";
        QTest::newRow("-25202") << -25202 << "Invalid UTF-8 character sequence";
        // A code without an entry gets a general text instead of an empty one, which is reserved
        // for code 0.
        QTest::newRow("unknown") << 12345 << "Unknown Error";
    }

    void errorTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(ATransfer::getErrorText(code), text);
    }

    // Several bits can be set at once and one text has to win. 0x241 is 0x200 + 0x40 + 0x1; the
    // last two mean disabled when they stand alone, yet the restore text wins and the flag is
    // false.
    void statusTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("disabled");
        // The restore bit comes before the disabled bits.
        QTest::newRow("0x241") << 0x241 << "Restore on Server: Recover Required" << false;
        QTest::newRow("deleted first") << 0x4 + 0x200 << "Space deleted on Server" << false;
        QTest::newRow("out of space") << 0x10 + 0x80 << "Out of disk space on Server" << false;
        // 0x2 alone would read as disabled by owner, but a restore in progress is named first and
        // clears the flag.
        QTest::newRow("restore in progress") << 0x1000 + 0x2 << "Restore in progress on Server" << false;
        // Both bits mean disabled here; the provider text comes before the maintenance text.
        QTest::newRow("provider") << 0x100 + 0x1 << "Space disabled by service provider" << true;
        QTest::newRow("owner") << 0x2 << "Space disabled by owner" << true;
        QTest::newRow("maintenance") << 0x1 << "Space disabled for maintenance" << true;
        QTest::newRow("disabled") << 0x40 << "Space Disabled" << true;
        // 0x80 gives no text of its own. Together with 0x10 above it does not disturb the disk
        // space text either.
        QTest::newRow("read only alone") << 0x80 << "Unknown Error" << false;
    }

    void statusTexts()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(bool, disabled);
        // Starts with the opposite of the expected value, so a call that never writes the flag
        // fails the check.
        bool gotDisabled = !disabled;
        QCOMPARE(ATransfer::getStatusText(quint32(status), &gotDisabled), text);
        QCOMPARE(gotDisabled, disabled);
        // The flag pointer may be left out, and the text must not depend on it.
        QCOMPARE(ATransfer::getStatusText(quint32(status)), text);
    }

    // One result gathers three texts in turn. Each step adds a source of higher rank: first the
    // HTTP error text, then the error code, last the status bits, while the lower ones stay set.
    void resultTextPrefersStatusThenCode()
    {
        ATransfer transfer(ATransfer::ePutBlob);
        transfer.setHttpStatus(QNetworkReply::InternalServerError, 500, QStringLiteral("PUT"), QStringLiteral("boom"));
        QCOMPARE(transfer.getResultText(), QStringLiteral("boom"));
        transfer.setHostServerReply(0, -25016, QString());
        QCOMPARE(transfer.getResultText(), QStringLiteral("Repository size limit exceeded"));
        // The error code is still -25016, so the changed text shows that the status is looked at
        // first.
        transfer.setHostServerReply(0x8, -25016, QString());
        QCOMPARE(transfer.getResultText(), QStringLiteral("Physical disk limit reached"));
    }

    void equalityIgnoresRestoreAndErrorText()
    {
        ATransfer a = result(ATransfer::eGetLog, "GET", 200, QNetworkReply::NoError, {}, 0x200, 0);
        ATransfer b = a;
        // The restore data goes into one copy and the error text into the other, so both
        // differences are present when the two are compared.
        a.setRestore(5, QStringLiteral("1_2"));
        b.setHttpStatus(QNetworkReply::NoError, 200, QStringLiteral("GET"), QStringLiteral("other text"));
        QVERIFY(a == b);
        b.setJob(ATransfer::ePutLog);
        QVERIFY(a != b);
        // Copying first removes the changed job, which leaves the message as the only difference.
        b = a;
        b.setHostServerReply(0x200, 0, QStringLiteral("message"));
        QVERIFY(a != b);
    }

    // The constructors must end in the same state as the setters, or the verdict would depend on
    // how a result was made.
    void constructorsApplyTheRedirectRule()
    {
        const ATransfer plain(ATransfer::ePutBlob, httpStatus(500, QNetworkReply::InternalServerError));
        QCOMPARE(plain.getJob(), ATransfer::ePutBlob);
        QCOMPARE(plain.getHttpStatus().httpStatus, 500);
        QCOMPARE(plain.getNetworkError(), QNetworkReply::InternalServerError);
        QCOMPARE(plain.getProtocolError(), ATransfer::eProtocolNoError);

        const ATransfer withError(ATransfer::eGetBlob, ATransfer::eProtocolCorrupted, httpStatus(200));
        QCOMPARE(withError.getProtocolError(), ATransfer::eProtocolCorrupted);
        // The caller passes eProtocolCorrupted, but code 307 replaces it just as the setter does.
        const ATransfer redirected(ATransfer::eGetBlob, ATransfer::eProtocolCorrupted, httpStatus(307));
        QCOMPARE(redirected.getProtocolError(), ATransfer::eProtocolRedirected);

        // 399 is the upper end of the redirect range; 400 is shown above to be outside it. The
        // code and message passed in are kept beside the redirect.
        const ATransfer coded(ATransfer::eCreateSpace, -25016, QStringLiteral("full"), httpStatus(399));
        QCOMPARE(coded.getHostServerErrorCode(), -25016);
        QCOMPARE(coded.getMessage(), QStringLiteral("full"));
        QCOMPARE(coded.getProtocolError(), ATransfer::eProtocolRedirected);

        // An empty result has no network error, unlike a status without a reply.
        QCOMPARE(ATransfer().getNetworkError(), QNetworkReply::NoError);
        QCOMPARE(ATransfer().getHttpStatusCode(), 0);
        // Naming a job is enough to get code 200, while the empty result has code 0.
        QCOMPARE(ATransfer(ATransfer::eGetLog).getHttpStatusCode(), 200);
    }

    // The protocol error column holds the enum as a plain number, such as 6 for the redirect and 4
    // for the HTML page. Renumbering the enum breaks these rows.
    void parseReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("httpCode");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<bool>("htmlAllowed");
        QTest::addColumn<int>("protocolError");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<QString>("message");

        const QByteArray full = reply("<status>16</status><errorcode>-25016</errorcode><message>full</message>");
        QTest::newRow("full reply") << full << 200 << "text/xml" << false << 0 << 16 << -25016 << "full";
        // The body could be read, but with a 302 neither status, code nor message is taken from
        // it.
        QTest::newRow("redirect wins over a valid body") << full << 302 << "text/xml" << false << 6 << 0 << 0 << "";
        // Replacing works in place, so it needs a copy; the constant body is used again by later
        // rows.
        QTest::newRow("declaration in capitals")
            << QByteArray(full).replace("<?xml", "<?XML") << 200 << "" << false << 0 << 16 << -25016 << "full";
        // One leading blank is enough for the body to be taken as data. That is no protocol error,
        // and no field is read.
        QTest::newRow("blank before the declaration")
            << " " + full << 200 << "text/xml" << false << 0 << 0 << 0 << "";
        // The 69 bytes of markup and 1024 filler characters put the escaped html text at offset
        // 1093. It must arrive as message text and not turn the reply into an HTML page.
        QTest::newRow("html only after byte 1024")
            << reply("<errorcode>-1</errorcode><message>" + QByteArray(1024, 'x') + "&lt;html</message>") << 200
            << "text/xml" << false << 0 << 0 << -1 << QString(QString(1024, 'x') + "<html");
        // The document never closes, but all three fields are complete before the fault, so their
        // values are kept.
        QTest::newRow("closing root written as an opening tag")
            << QByteArray("<?xml version=\"1.0\"?><ostrasharing><status>2</status><message>m</message>"
                          "<errorcode>-5</errorcode><ostrasharing>")
            << 500 << "text/xml" << false << 0 << 2 << -5 << "m";
        // A status counts only together with an error code element. The next row adds code 0 and
        // keeps the same 512.
        QTest::newRow("status alone is dropped") << reply("<status>512</status>") << 200 << "" << false << 0 << 0
                                                 << 0 << "";
        QTest::newRow("status with error code 0") << reply("<status>512</status><errorcode>0</errorcode>") << 200
                                                  << "" << false << 0 << 512 << 0 << "";
        // Neither the name of the root nor the extra level around the field matters.
        QTest::newRow("any root") << QByteArray("<?xml version=\"1.0\"?><r><x><errorcode>-2</errorcode></x></r>")
                                  << 200 << "" << false << 0 << 0 << -2 << "";
        // The reply is complete before the zero byte, yet the whole body counts as data and no
        // field is read.
        QTest::newRow("zero byte is data") << QByteArray(full).append('\0') << 200 << "" << false << 0 << 0 << 0
                                           << "";
        // The content type alone decides here, as the body is the same one that the first row
        // reads in full.
        QTest::newRow("octet stream is data") << full << 200 << "application/octet-stream" << false << 0 << 0 << 0
                                              << "";
        const QByteArray page("<!DOCTYPE html><HTML><BODY>Gateway</BODY></HTML>");
        QTest::newRow("html page") << page << 502 << "text/html" << false << 4 << 0 << 0 << "";
        // Same page, code and type as the row before. Only the caller's permission removes the
        // protocol error.
        QTest::newRow("html page allowed") << page << 502 << "text/html" << true << 0 << 0 << 0 << "";
        QTest::newRow("empty") << QByteArray() << 200 << "" << false << 0 << 0 << 0 << "";
    }

    void parseReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, httpCode);
        QFETCH(QString, contentType);
        QFETCH(bool, htmlAllowed);
        QFETCH(int, protocolError);
        QFETCH(int, status);
        QFETCH(int, errorCode);
        QFETCH(QString, message);
        const ATransfer result = ATransfer::parseHostServerReply(body, httpStatus(httpCode), contentType, htmlAllowed);
        QCOMPARE(int(result.getProtocolError()), protocolError);
        QCOMPARE(result.getHostServerStatus(), quint32(status));
        QCOMPARE(result.getHostServerErrorCode(), errorCode);
        QCOMPARE(result.getMessage(), message);
        // The parser is not told which job asked, so the caller has to set the job on the result.
        QCOMPARE(result.getJob(), ATransfer::eNoJob);
        QCOMPARE(result.getHttpStatusCode(), httpCode);
    }

    // An empty limit line means that the text itself cannot be read. Otherwise it is the log text
    // naming the limit that was passed.
    void unreadableRepliesGiveTheHttpStatus_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("limitLine");
        // The cut falls inside the closing tag, so no error code was complete. The -1 must not be
        // taken over.
        QTest::newRow("truncated") << QByteArray("<?xml version=\"1.0\"?><ostrasharing><errorcode>-1</err")
                                   << QString();
        QTest::newRow("non-numeric codes") << reply("<status>x</status><errorcode>y</errorcode>") << QString();
        QTest::newRow("too deep") << nestedReply(30000)
                                  << QStringLiteral("deeper than %1").arg(CXMLReader::MaxDepth);
        QTest::newRow("too large") << flatReply(17 * 1024 * 1024)
                                   << QStringLiteral("larger than %1").arg(CXMLReader::MaxSize);
    }

    void unreadableRepliesGiveTheHttpStatus()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, limitLine);
        // The recording and the assert spy have to be in place before the parser runs, as it
        // reports while parsing.
        CRecordingLog log;
        log.start();
        CAssertSpy asserts;
        const ATransfer result = ATransfer::parseHostServerReply(body, httpStatus(500, QNetworkReply::InternalServerError),
                                                                 QStringLiteral("text/xml"), false);
        // The result must equal one made from the status alone, so nothing half read may remain in
        // it. Equality ignores the HTTP error text.
        QCOMPARE(result, ATransfer(ATransfer::eNoJob, httpStatus(500, QNetworkReply::InternalServerError)));
        QVERIFY(log.contains(QStringLiteral("unparsable XML")));
        QVERIFY(asserts.contains(QStringLiteral("false")));
        if (!limitLine.isEmpty()) {
            QVERIFY(log.contains(limitLine));
            // The oversized reply is filled with the letter x, so a run of eight would show that
            // the body itself was copied into the log.
            QVERIFY(!log.contains(QStringLiteral("xxxxxxxx")));
        }
    }

    void replyJustBelowTheSizeLimitIsRead()
    {
        const QByteArray body = flatReply(CXMLReader::MaxSize);
        // Guards the helper: with a body of any other size the test would no longer stand on the
        // limit.
        QCOMPARE(body.size(), CXMLReader::MaxSize);
        const ATransfer result = ATransfer::parseHostServerReply(body, httpStatus(200), QString(), false);
        QCOMPARE(result.getHostServerErrorCode(), -5);
        // The whole filler must arrive, MaxSize minus the 112 bytes of the frame. A shorter
        // message would mean that the text was cut.
        QCOMPARE(result.getMessage().size(), CXMLReader::MaxSize - FlatReplyFrame.size());
    }

    // The position joins lastlog and logoffset with an underscore, so 7 and 1200 give 7_1200. If
    // one of the three fields is missing, the id falls back to 0 too, even where 42 was sent.
    void restoreNeedsAllThreeFields_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<quint64>("restoreID");
        QTest::addColumn<QString>("position");
        QTest::newRow("all three") << QByteArray("<restoreid>42</restoreid><lastlog>7</lastlog><logoffset>1200</logoffset>")
                                   << quint64(42) << "7_1200";
        QTest::newRow("no lastlog") << QByteArray("<restoreid>42</restoreid><logoffset>1200</logoffset>")
                                    << quint64(0) << "";
        QTest::newRow("no restoreid") << QByteArray("<lastlog>7</lastlog><logoffset>1200</logoffset>") << quint64(0)
                                      << "";
    }

    void restoreNeedsAllThreeFields()
    {
        QFETCH(QByteArray, fields);
        QFETCH(quint64, restoreID);
        QFETCH(QString, position);
        // The error code 0 is needed for the status to count at all. Status 512 is the restore
        // bit, and it must survive in the rows with incomplete restore fields.
        const ATransfer result = ATransfer::parseHostServerReply(
            reply("<status>512</status><errorcode>0</errorcode>" + fields), httpStatus(200), QString(), false);
        QCOMPARE(result.getHostServerStatus(), quint32(ATransfer::HS_RestoreRequired));
        QCOMPARE(result.getRestoreID(), restoreID);
        QCOMPARE(result.getRestoreLogPosition(), position);
    }

    void networkErrorNames()
    {
        QCOMPARE(networkErrorToString(QNetworkReply::ContentNotFoundError),
                 QStringLiteral("QNetworkReply::NetworkError (ContentNotFoundError)"));
        // 98 has no name in the Qt enum, so the number itself is shown.
        QCOMPARE(networkErrorToString(98), QStringLiteral("QNetworkReply::NetworkError (98)"));
    }

    void debugText_data()
    {
        QTest::addColumn<ATransfer>("transfer");
        QTest::addColumn<QString>("text");
        QTest::newRow("success") << result(ATransfer::eGetLog, "GET", 200, QNetworkReply::NoError) << "(GET,200)";
        // Content not found is the normal end of a log and not shown.
        QTest::newRow("end of log") << result(ATransfer::eGetLog, "GET", 404, QNetworkReply::ContentNotFoundError)
                                    << "(GET,404)";
        // Fixes the order of the parts: method, HTTP code, network error, status, error code,
        // protocol error. The first row shows that parts with nothing to report are left out.
        QTest::newRow("everything")
            << result(ATransfer::ePutLog, "POST", 0, QNetworkReply::HostNotFoundError,
                      ATransfer::eProtocolCorrupted, 0x10, -25013)
            << "(POST,0,QNetworkReply::NetworkError (HostNotFoundError),ATransfer::HostServerStatus (16),"
               "ATransfer::HostServerErrorCode (eHostServerErrorSpaceDisabled),"
               "ATransfer::ProtocolError (eProtocolCorrupted))";
        // With restore data the text shows id and position where the status would stand. -99 has
        // no name and appears as a number, unlike -25013 above.
        ATransfer restore = result(ATransfer::eGetLog, "GET", 200, QNetworkReply::NoError, {}, 0x200, -99);
        restore.setRestore(77, QStringLiteral("7_1200"));
        QTest::newRow("restore") << restore << "(GET,200,Restore:77/7_1200,ATransfer::HostServerErrorCode (-99))";
    }

    void debugText()
    {
        QFETCH(ATransfer, transfer);
        QFETCH(QString, text);
        QCOMPARE(transfer.toDebug(), text);
        QString streamed;
        QDebug(&streamed) << transfer;
        // QDebug puts a blank after an item, which has to go before the two texts can be compared.
        QCOMPARE(streamed.trimmed(), text);
    }
};

ZQ_TEST_MAIN(ATransferTest)
#include "ATransferTest.moc"
