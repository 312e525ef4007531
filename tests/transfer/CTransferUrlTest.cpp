#include <QtTest>

#include "../core/CFakeCoreServices.h"
#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "core/CSwitchBoard.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CTransferUrl.h"

class CTransferUrlTest : public QObject
{
    Q_OBJECT

private slots:
    void classifiesSchemes_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("supported");
        QTest::newRow("dav") << "dav" << int(CTransferUrl::eDAV) << "http" << true;
        QTest::newRow("davs") << "davs" << int(CTransferUrl::eDAV) << "https" << true;
        QTest::newRow("zq2") << "zq2" << int(CTransferUrl::eZQ2) << "http" << true;
        QTest::newRow("zq2s") << "zq2s" << int(CTransferUrl::eZQ2) << "https" << true;
        QTest::newRow("zqp") << "zqp" << int(CTransferUrl::eZQP) << "http" << true;
        QTest::newRow("zqps") << "zqps" << int(CTransferUrl::eZQP) << "https" << true;
        QTest::newRow("http") << "http" << int(CTransferUrl::eZQ1) << "http" << true;
        QTest::newRow("https") << "https" << int(CTransferUrl::eZQ1) << "https" << true;
        QTest::newRow("capitals") << "DavS" << int(CTransferUrl::eDAV) << "https" << true;
        QTest::newRow("ftp") << "ftp" << int(CTransferUrl::eInvalid) << "ftp" << false;
    }

    void classifiesSchemes()
    {
        QFETCH(QString, scheme);
        QFETCH(int, type);
        QFETCH(QString, stored);
        QFETCH(bool, supported);
        const CTransferUrl url(scheme + QStringLiteral("://h:81/a"));
        QCOMPARE(int(url.getType()), type);
        QCOMPARE(url.getScheme(), stored);
        QCOMPARE(CTransferUrl::isSupportedScheme(scheme), supported);
        QCOMPARE(CTransferUrl(QUrl(scheme + QStringLiteral("://h/a"))).getType(), url.getType());
        if (type == CTransferUrl::eInvalid)
            return;
        // Written back with its logical scheme, read back to the same URL.
        QCOMPARE(url.asString(), scheme.toLower() + QStringLiteral("://h:81/a"));
        QCOMPARE(url.asString(CTransferUrl::eAllParts, false), stored + QStringLiteral("://h:81/a"));
        CTransferUrl readBack;
        readBack.setEncodedUrl(url.asString().toUtf8());
        QCOMPARE(readBack, url);
    }

    void logicalSchemeWithAllParts()
    {
        const CTransferUrl url(QStringLiteral("ZQ2S://user:pass@h:4000/space"));
        QCOMPARE(url.getType(), CTransferUrl::eZQ2);
        QCOMPARE(url.getScheme(), QStringLiteral("https"));
        QCOMPARE(url.getLogicalScheme(), QStringLiteral("zq2s"));
        QCOMPARE(url.asString(CTransferUrl::eAllParts), QStringLiteral("zq2s://user:pass@h:4000/space"));
        QCOMPARE(url.asString(0x7C), QStringLiteral("zq2s://h:4000/space"));
        // The password brings its user name along.
        QCOMPARE(url.asString(CTransferUrl::ePassword), QStringLiteral("user:pass"));
        QCOMPARE(url.getPath().toString(), QStringLiteral("/space"));

        const CTransferUrl https(QStringLiteral("https://h/x"));
        QCOMPARE(https.getLogicalScheme(), QStringLiteral("https"));
        QVERIFY(https != CTransferUrl(QStringLiteral("http://h/x")));
        QVERIFY(https == CTransferUrl(QStringLiteral("https://h/x")));
        QVERIFY(CTransferUrl(QStringLiteral("zq2s://h/x")) != CTransferUrl(QStringLiteral("davs://h/x")));
    }

    void storedFormReadsBackEqual_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("at sign") << "anna" << "p@ss";
        QTest::newRow("colon") << "anna" << "a:b";
        QTest::newRow("slash") << "anna" << "a/b";
        QTest::newRow("percent") << "anna" << "100%25";
        QTest::newRow("hash and question mark") << "anna" << "#x?y";
        QTest::newRow("non-ASCII letters") << "jürgen" << "Grüße€";
        QTest::newRow("spaces and plus") << "a b" << " + ";
        QTest::newRow("user with at sign") << "anna@example.com" << "pw";
        QTest::newRow("user with colon") << "a:b" << "pw";
    }

    void storedFormReadsBackEqual()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        CTransferUrl url(QStringLiteral("davs://h:8443/dav/my%20space/?x=1"));
        url.setUserName(user);
        url.setPassword(password);
        QVERIFY(url.isValid());

        const QString stored = url.asString(CTransferUrl::eAllParts);
        CTransferUrl readBack;
        readBack.setEncodedUrl(stored.toUtf8());
        QCOMPARE(readBack.getUserName(), user);
        QCOMPARE(readBack.getPassword(), password);
        QCOMPARE(readBack.getType(), CTransferUrl::eDAV);
        QCOMPARE(readBack, url);
        QVERIFY(readBack.isEqual(url, CTransferUrl::eAllParts));
        QCOMPARE(readBack.getPath().toString(), QStringLiteral("/dav/my space/"));
    }

    void fallbackParser()
    {
        // Strict parsing refuses a raw space and "%" without digits.
        const CTransferUrl fallback(QStringLiteral("zq2s://anna:50% off@h:4000/a/b c"));
        QCOMPARE(fallback.getType(), CTransferUrl::eZQ2);
        QVERIFY(fallback.isValid());
        QCOMPARE(fallback.getPassword(), QStringLiteral("50% off"));
        QCOMPARE(fallback.getPort(), 4000);
        QCOMPARE(fallback.getPath().toString(), QStringLiteral("/a/b c"));
        QCOMPARE(fallback.asString(CTransferUrl::eAllParts, true, CTransferUrl::Unencoded),
                 QStringLiteral("zq2s://anna:50% off@h:4000/a/b c"));
        CTransferUrl readBack;
        readBack.setEncodedUrl(fallback.asString().toUtf8());
        QCOMPARE(readBack, fallback);

        CRecordingLog log;
        log.start();
        const CTransferUrl refused(QStringLiteral("zq2s://an na@host"));
        QVERIFY(refused.isEmpty());
        QCOMPARE(refused.getType(), CTransferUrl::eInvalid);
        QVERIFY(log.contains(QStringLiteral("[Critical]")));
        QVERIFY(log.contains(QStringLiteral("unable to parse url")));
        QVERIFY(!log.contains(QStringLiteral("an na")));
        log.clear();
        QVERIFY(CTransferUrl(QString()).isEmpty());
        QVERIFY(!log.contains(QStringLiteral("unable to parse url")));
    }

    void invalidUrlIsReportedWithoutUserInfo()
    {
        CRecordingLog log;
        log.start();
        const CTransferUrl url(QUrl(QStringLiteral("http://anna:secret@h:99999/x"), QUrl::TolerantMode));
        QVERIFY(!url.isValid());
        QVERIFY(log.contains(QStringLiteral("Invalid URL:")));
        QVERIFY(!log.contains(QStringLiteral("secret")));
        QVERIFY(!log.contains(QStringLiteral("anna")));
    }

    void hostsAndPorts()
    {
        const CTransferUrl v6(QStringLiteral("davs://[2001:db8::1]:8443/dav"));
        QCOMPARE(v6.asString(), QStringLiteral("davs://[2001:db8::1]:8443/dav"));

        const CTransferUrl url(QStringLiteral("dav://h:8080/dav"));
        CRecordingLog log;
        log.start();
        CAssertSpy spy;
        QCOMPARE(url.asString(CTransferUrl::eScheme | CTransferUrl::ePort | CTransferUrl::ePath),
                 QStringLiteral("dav:///dav"));
        QVERIFY(log.contains(QStringLiteral("requested Port without Host")));
        QCOMPARE(spy.count(), 1);
    }

    void queryItems()
    {
        CTransferUrl url(QStringLiteral("zq2s://h/p?a=1&k=x&b=2&k=y"));
        url.setQueryItem(QStringLiteral("z"), QStringLiteral("k"));
        QCOMPARE(url.getUrl().query(), QStringLiteral("a=1&b=2&k=z"));

        // Characters that mean something in a query reach the server as values.
        url.setQueryItem(QStringLiteral("C++ & co=1%"), QStringLiteral("ud"));
        QCOMPARE(url.getQueryItem(QStringLiteral("ud")), QStringLiteral("C++ & co=1%"));
        QCOMPARE(url.getUrl().query(QUrl::FullyEncoded), QStringLiteral("a=1&b=2&k=z&ud=C%2B%2B%20%26%20co%3D1%25"));

        url.setRestoreID(5);
        url.setSeekPos(100);
        url.setMaximumLength(50);
        QCOMPARE(url.getQueryItem(QStringLiteral("R4RID")), QStringLiteral("5"));
        QCOMPARE(url.getQueryItem(QStringLiteral("SeekPos")), QStringLiteral("100"));
        QCOMPARE(url.getQueryItem(QStringLiteral("MaximumLength")), QStringLiteral("50"));

        const CTransferUrl before = url;
        {
            CAssertSpy spy;
            url.setRestoreID(-1);
            url.setQueryItem(QString(), QStringLiteral("k"));
            url.setQueryItem(QStringLiteral("v"), QString());
            QCOMPARE(spy.expressions(), QStringList({ QStringLiteral("(restoreID >= 0)"),
                                                      QStringLiteral("!value.isEmpty()"),
                                                      QStringLiteral("!key.isEmpty()") }));
        }
        QCOMPARE(url, before);

        CTransferUrl dav(QStringLiteral("davs://h/dav/"));
        const CTransferUrl davBefore = dav;
        dav.setRestoreID(5);
        QCOMPARE(dav, davBefore);
        CAssertSpy spy;
        dav.setSeekPos(1);
        dav.setMaximumLength(1);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(dav, davBefore);
    }

    void cookies()
    {
        CTransferUrl url(QStringLiteral("https://reg.example/ping"));
        url.setCookie(QString());
        const QString cookie = url.getQueryItem(QStringLiteral("kx-id"));
        QVERIFY2(QRegularExpression(QStringLiteral("^tt[0-9]{26}$")).match(cookie).hasMatch(), qPrintable(cookie));
        url.setCookie(QString());
        QVERIFY(url.getQueryItem(QStringLiteral("kx-id")) != cookie);
        QCOMPARE(QUrlQuery(url.getUrl()).queryItems().size(), 1);
        url.setCookie(QStringLiteral("given"));
        QCOMPARE(url.getQueryItem(QStringLiteral("kx-id")), QStringLiteral("given"));
    }

    void moveToServer_data()
    {
        QTest::addColumn<QString>("space");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("moved");
        QTest::newRow("server folder with slash")
            << "davs://anna:pw@old/dav/space1" << "davs://bob:pw2@new:444/store/" << "davs://bob:pw2@new:444/store/space1/";
        QTest::newRow("server folder without slash")
            << "davs://old/dav/space1/" << "dav://new/store" << "dav://new/store/space1/";
        QTest::newRow("server root") << "davs://old/dav/space1" << "davs://new" << "davs://new/space1/";
        QTest::newRow("host server") << "zq2s://anna:pw@old:4000/spaces/s1?R4RID=1" << "zq2://new:5000/other"
                                     << "zq2s://anna:pw@new:5000/spaces/s1?R4RID=1";
        QTest::newRow("host server without port") << "zqps://old:4000/s1" << "zqps://new/x" << "zqps://new/s1";
    }

    void moveToServer()
    {
        QFETCH(QString, space);
        QFETCH(QString, server);
        QFETCH(QString, moved);
        QCOMPARE(CTransferUrl::moveToServer(CTransferUrl(space), CTransferUrl(server)).asString(), moved);
    }

    void updateCheckUrl()
    {
        CFakeRegServer regServer;
        regServer.m_UpdateProgramUrl = CTransferUrl(QStringLiteral("https://update.example/check?ud=old"));
        regServer.m_LogUploadUrl = CTransferUrl(QStringLiteral("https://logs.example/upload"));
        ICoreRegServer::install(&regServer);
        const CTransferUrl url = CTransferUrl::getUpdateCheckUrl(QStringLiteral("3.0.1"), QStringLiteral("de"),
                                                                 QStringLiteral("linux"), QStringLiteral("acme"));
        QCOMPARE(url.getUrl().query(), QStringLiteral("uv=3.0.1&ul=de&uo=linux&ud=acme"));
        QCOMPARE(url.getHost(), QStringLiteral("update.example"));
        QCOMPARE(CTransferUrl::getLogUploadUrl(), regServer.m_LogUploadUrl);
        {
            CAssertSpy spy;
            const CTransferUrl partial = CTransferUrl::getUpdateCheckUrl(QStringLiteral("3.0.1"), QString(),
                                                                         QStringLiteral("linux"), QStringLiteral("acme"));
            QCOMPARE(spy.expressions(), QStringList { QStringLiteral("!language.isEmpty()") });
            QCOMPARE(partial.getUrl().query(), QStringLiteral("uv=3.0.1&uo=linux&ud=acme"));
        }
        ICoreRegServer::install(nullptr);
    }

    void logLinesHideUserInfo()
    {
        const CTransferUrl url(QStringLiteral("zq2s://anna:s3cret@h:4000/space?R4RID=1"));
        QString text;
        QDebug(&text) << url;
        QCOMPARE(text.trimmed(), QStringLiteral("https://h:4000/space?R4RID=1"));

        CRecordingLog log;
        log.start();
        ZQ_WARNING << "request to" << url;
        QVERIFY(log.contains(QStringLiteral("https://h:4000/space?R4RID=1")));
        QVERIFY(!log.contains(QStringLiteral("anna")));
        QVERIFY(!log.contains(QStringLiteral("s3cret")));
    }

    void travelsInQueuedSignals()
    {
        sSwitchBoard();
        QVERIFY(QMetaType::type("CTransferUrl") != QMetaType::UnknownType);
        QVERIFY(QMetaType::type("CTransferPath") != QMetaType::UnknownType);
    }
};

ZQ_TEST_MAIN(CTransferUrlTest)
#include "CTransferUrlTest.moc"
