#include <QtTest>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "transfer/WebDavListing.h"

namespace {

QByteArray multistatus(const QStringList &hrefs)
{
    QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">\n";
    for (const QString &href : hrefs)
        body += "<D:response><D:href>" + href.toUtf8()
              + "</D:href><D:propstat><D:prop><D:displayname/></D:prop>"
                "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>\n";
    return body + "</D:multistatus>\n";
}

QStringList texts(const QList<CTransferPath> &listing)
{
    QStringList result;
    for (const CTransferPath &path : listing)
        result.append(path.toString());
    return result;
}

QList<quint32> numbers(std::initializer_list<quint32> values)
{
    return QList<quint32>(values);
}

} // namespace

class CWebDavListingTest : public QObject
{
    Q_OBJECT

private slots:
    void listsTheChildrenOfTheCollection_data()
    {
        QTest::addColumn<QStringList>("hrefs");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("names");
        const QStringList page { "/dav/s/log/3L/", "/dav/s/log/3L/0M", "/dav/s/log/3L/1M" };
        QTest::newRow("paths") << page << true << QStringList { "0M", "1M" };
        QStringList absolute;
        for (const QString &href : page)
            absolute.append(QStringLiteral("http://127.0.0.1:8080") + href);
        QTest::newRow("absolute urls") << absolute << true << QStringList { "0M", "1M" };
        QTest::newRow("percent-encoded")
            << QStringList { "/dav/my%20space/log/", "/dav/my%20space/log/3L/", "/dav/my space/log/a%2Bb" } << true
            << QStringList { "3L/", "a+b" };
        QTest::newRow("only the collection") << QStringList { "/dav/s/log/3L/" } << true << QStringList();
        QTest::newRow("another collection is skipped")
            << QStringList { "/dav/s/log/3L/", "/other/0M", "/dav/s/log/3L/1M" } << true << QStringList { "1M" };
        QTest::newRow("empty hrefs are skipped")
            << QStringList { "/dav/s/log/3L/", "", " ", "/dav/s/log/3L/", "/dav/s/log/3L/2M" } << true
            << QStringList { "2M" };
        QTest::newRow("dot-dot segment is skipped")
            << QStringList { "/dav/s/log/3L/", "/dav/s/log/3L/../4L/7M", "/dav/s/log/3L/1M" } << true
            << QStringList { "1M" };
        QTest::newRow("encoded dot-dot segments are skipped")
            << QStringList { "/dav/s/log/3L/", "/dav/s/log/3L/%2e%2e/%2e%2e/x/5M", "/dav/s/log/3L/%2E%2E" } << true
            << QStringList();
        QTest::newRow("trailing dot-dot is skipped")
            << QStringList { "/dav/s/log/3L/", "/dav/s/log/3L/..", "/dav/s/log/3L/2M" } << true << QStringList { "2M" };
        QTest::newRow("dot segment is skipped")
            << QStringList { "/dav/s/log/3L/", "/dav/s/log/3L/./6M", "/dav/s/log/3L/." } << true << QStringList();
        QTest::newRow("dots inside a name stay")
            << QStringList { "/dav/s/log/3L/", "/dav/s/log/3L/a..b", "/dav/s/log/3L/.x" } << true
            << QStringList { "a..b", ".x" };
        QTest::newRow("no href text") << QStringList { "", "" } << false << QStringList();
        QTest::newRow("no response") << QStringList() << false << QStringList();
    }

    void listsTheChildrenOfTheCollection()
    {
        QFETCH(QStringList, hrefs);
        QFETCH(bool, ok);
        QFETCH(QStringList, names);
        CRecordingLog log;
        log.start();
        QList<CTransferPath> listing { CTransferPath("stale") };
        QCOMPARE(parseListDirContent(multistatus(hrefs), listing), ok);
        QCOMPARE(texts(listing), names);
    }

    // Bodies from outside: refused with the guard's line or a clear error,
    // never a crash.
    void refusesBadBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("logged");
        QTest::newRow("not xml") << QByteArray("<html>oops") << "parseListDirContent error";
        QTest::newRow("cut off") << multistatus({ "/a/", "/a/1M" }).left(120) << "parseListDirContent error";
        QTest::newRow("no multistatus") << QByteArray("<x><href>/a/</href></x>") << QString();
        QTest::newRow("deeply nested") << QByteArray("<a>").repeated(30000) + QByteArray("</a>").repeated(30000)
                                       << "nested deeper than 256";
        QByteArray huge = multistatus({ "/a/" });
        huge.insert(huge.indexOf("</D:multistatus>"), QByteArray(17 * 1024 * 1024, ' '));
        QTest::newRow("17 MiB") << huge << "larger than";
        QTest::newRow("document type")
            << QByteArray("<!DOCTYPE m [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                          "<multistatus><response><href>&b;</href></response></multistatus>")
            << "document type";
    }

    // Only the hrefs of the responses name entries, whatever the prefix of
    // the DAV namespace; hrefs elsewhere (in a propstat, under the root) are
    // not entries.
    void listsOnlyTheHrefsOfResponses()
    {
        const QByteArray body = "<?xml version=\"1.0\"?><a:multistatus xmlns:a=\"DAV:\"><a:href>/x/9M</a:href>"
                                "<a:response><a:href>/x/</a:href><a:propstat><a:href>/x/8M</a:href></a:propstat>"
                                "</a:response><a:response><a:href>/x/<![CDATA[1]]>M</a:href></a:response>"
                                "<a:response><a:propstat><a:prop><a:response><a:href>/x/7M</a:href></a:response>"
                                "</a:prop></a:propstat></a:response></a:multistatus>";
        QList<CTransferPath> listing;
        QVERIFY(parseListDirContent(body, listing));
        QCOMPARE(texts(listing), QStringList { "1M" });
    }

    // A listing cut anywhere before its end is not read as a shorter one.
    void refusesEveryCutListing()
    {
        CRecordingLog log;
        log.start();
        const QByteArray body = multistatus({ "/dav/s/log/3L/", "/dav/s/log/3L/0M", "/dav/s/log/3L/1M" });
        const int end = body.lastIndexOf('>') + 1;
        for (int cut = 1; cut < end; ++cut) {
            QList<CTransferPath> listing;
            QVERIFY2(!parseListDirContent(body.left(cut), listing), qPrintable(QString::number(cut)));
        }
        QList<CTransferPath> listing;
        QVERIFY(parseListDirContent(body.left(end), listing));
        QCOMPARE(texts(listing), (QStringList { "0M", "1M" }));
    }

    void refusesBadBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, logged);
        CRecordingLog log;
        log.start();
        QList<CTransferPath> listing;
        QVERIFY(!parseListDirContent(body, listing));
        QVERIFY(listing.isEmpty());
        if (!logged.isEmpty()) {
            QVERIFY2(log.contains(logged), qPrintable(log.lines().join('\n')));
            QVERIFY(log.contains(QStringLiteral("[Critical]")));
        }
    }

    void emptyBodyIsAnAssertion()
    {
        CAssertSpy spy;
        QList<CTransferPath> listing;
        QVERIFY(!parseListDirContent(QByteArray(), listing));
        QVERIFY(spy.contains(QStringLiteral("!response.isEmpty()")));
    }

    void readsTheContentLength()
    {
        qint64 length = -1;
        const QByteArray body = "<?xml version=\"1.0\"?><multistatus xmlns=\"DAV:\"><response><href>/a/b</href>"
                                "<propstat><prop><getcontentlength>1234</getcontentlength></prop></propstat>"
                                "</response></multistatus>";
        QVERIFY(parseContentLength(body, &length));
        QCOMPARE(length, qint64(1234));
        QVERIFY(!parseContentLength(multistatus({ "/a/" }), &length));
        QVERIFY(!parseContentLength(body.left(body.size() - 3), &length));
    }

    void extractsNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<quint32>("number");
        QTest::newRow("slot") << "12M" << true << 12u;
        QTest::newRow("with slash") << "/12M" << true << 12u;
        QTest::newRow("inside a name") << "ab3f5c" << true << 3u;
        QTest::newRow("no digits") << "abc" << false << 0u;
        QTest::newRow("too large") << "99999999999M" << false << 0u;
    }

    void extractsNumbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(quint32, number);
        bool converted = false;
        QCOMPARE(extractNumber(&converted, text), number);
        QCOMPARE(converted, ok);
    }

    void countsOnlySlotNames()
    {
        const QList<CTransferPath> listing { "0M", "1M", "17M", "007M", "3L/", "20M/", "4711-0815-ab12", "x5M",
                                             "5", "99999999999M", "M" };
        QCOMPARE(getSlotNumbers(listing), numbers({ 0, 1, 17, 7 }));
    }

    void findsTheNextFreeSlot_data()
    {
        QTest::addColumn<QList<quint32>>("taken");
        QTest::addColumn<quint32>("wanted");
        QTest::addColumn<quint32>("free");
        QList<quint32> page;
        for (quint32 i = 0; i < 20; ++i)
            page.append(i);
        QTest::newRow("full up to 19") << page << 17u << 20u;
        QTest::newRow("gap after 2") << numbers({ 0, 1, 2, 5 }) << 0u << 3u;
        QTest::newRow("wanted is free") << numbers({ 3, 5 }) << 4u << 4u;
        QTest::newRow("empty") << QList<quint32>() << 7u << 7u;
        QTest::newRow("duplicate at the start") << numbers({ 0, 0, 1 }) << 0u << 2u;
        QTest::newRow("duplicate of the wanted") << numbers({ 3, 3, 4 }) << 3u << 5u;
        QTest::newRow("unsorted with duplicates") << numbers({ 4, 3, 4, 3 }) << 3u << 5u;
    }

    void findsTheNextFreeSlot()
    {
        QFETCH(QList<quint32>, taken);
        QFETCH(quint32, wanted);
        QFETCH(quint32, free);
        QCOMPARE(getNextFreeSlot(taken, wanted), free);
        for (int i = 1; i < taken.size(); ++i)
            QVERIFY(taken.at(i - 1) < taken.at(i));
    }

    void readsTheLogPosition()
    {
        const QPair<quint32, quint32> position =
            getLogPosition(CTransferUrl(QStringLiteral("dav://127.0.0.1/dav/s/log/3L/17M")));
        QCOMPARE(position.first, 3u);
        QCOMPARE(position.second, 17u);

        CAssertSpy spy;
        const QPair<quint32, quint32> none = getLogPosition(CTransferUrl(QStringLiteral("dav://127.0.0.1/17M")));
        QCOMPARE(none.first, 0u);
        QCOMPARE(none.second, 0u);
        QVERIFY(spy.contains(QStringLiteral("path.size() == 2")));
    }
};

ZQ_TEST_MAIN(CWebDavListingTest)
#include "CWebDavListingTest.moc"
