#include <QtTest>

#include "CTestEnvironment.h"
#include "transfer/CTransferPath.h"

class CTransferPathTest : public QObject
{
    Q_OBJECT

private slots:
    void parsesAndPrints_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("printed");
        QTest::addColumn<int>("segments");
        QTest::addColumn<bool>("leading");
        QTest::addColumn<bool>("trailing");
        QTest::newRow("collection") << "/data/" << "/data/" << 1 << true << true;
        QTest::newRow("relative") << "data" << "data" << 1 << false << false;
        QTest::newRow("empty") << "" << "" << 0 << false << false;
        QTest::newRow("root") << "/" << "/" << 0 << true << true;
        QTest::newRow("double slashes") << "a//b" << "a/b" << 2 << false << false;
        QTest::newRow("backslashes") << "\\dav\\x\\" << "/dav/x/" << 2 << true << true;
        QTest::newRow("mixed separators") << "/dav\\x/y" << "/dav/x/y" << 3 << true << false;
    }

    void parsesAndPrints()
    {
        QFETCH(QString, text);
        QFETCH(QString, printed);
        QFETCH(int, segments);
        QFETCH(bool, leading);
        QFETCH(bool, trailing);
        const CTransferPath path(text);
        QCOMPARE(path.toString(), printed);
        QCOMPARE(path.segmentCount(), segments);
        QCOMPARE(path.beginsWithSlash(), leading);
        QCOMPARE(path.endsWithSlash(), trailing);
        QCOMPARE(path.isEmpty(), printed.isEmpty());
    }

    void parentAndLast()
    {
        QCOMPARE(CTransferPath("/a/b/").parent().toString(), QStringLiteral("/a/"));
        QCOMPARE(CTransferPath("/a/b").parent().toString(), QStringLiteral("/a"));
        QCOMPARE(CTransferPath("/a").parent().toString(), QStringLiteral("/"));
        QCOMPARE(CTransferPath("/a/b/").last(), QStringLiteral("b"));
        QCOMPARE(CTransferPath().last(), QString());

        CAssertSpy spy;
        QCOMPARE(CTransferPath("/").parent().toString(), QStringLiteral("/"));
        QVERIFY(spy.contains(QStringLiteral("!ret.m_Path.isEmpty()")));
    }

    void joinsLikeTexts_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<QString>("joined");
        QTest::newRow("no slash between") << "/store" << "space1" << "/storespace1";
        QTest::newRow("slash on the left") << "/store/" << "space1" << "/store/space1";
        QTest::newRow("slash on the right") << "/a" << "/b" << "/a/b";
        QTest::newRow("slashes on both sides") << "/a/" << "/b/" << "/a/b/";
        QTest::newRow("into a segment") << "/a" << "b/c" << "/ab/c";
        QTest::newRow("onto nothing") << "" << "/b/" << "/b/";
        QTest::newRow("onto the root") << "/" << "b" << "/b";
        QTest::newRow("a slash") << "/a" << "/" << "/a/";
        QTest::newRow("nothing") << "/a/" << "" << "/a/";
    }

    void joinsLikeTexts()
    {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(QString, joined);
        QCOMPARE((CTransferPath(left) + CTransferPath(right)).toString(), joined);
        CTransferPath inPlace(left);
        inPlace.append(right);
        QCOMPARE(inPlace.toString(), joined);
    }

    void relativeTo_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("relative");
        QTest::newRow("prefix") << "/dav/x/y" << "/dav" << "x/y";
        QTest::newRow("not a prefix") << "/dav/x/y" << "/other" << "dav/x/y";
        QTest::newRow("matching in turn") << "/dav/x/y/" << "/dav/z/x" << "y/";
        QTest::newRow("itself") << "/dav/x" << "/dav/x/" << "";
    }

    void relativeTo()
    {
        QFETCH(QString, path);
        QFETCH(QString, base);
        QFETCH(QString, relative);
        QCOMPARE(CTransferPath(path).relativeTo(base).toString(), relative);
    }

    void changedLastSegmentIsParsedAgain()
    {
        CTransferPath part("/a/b");
        part.lastRef() += QStringLiteral("_part");
        QCOMPARE(part.toString(), QStringLiteral("/a/b_part"));

        CTransferPath split("/a/b");
        split.lastRef() = QStringLiteral("c/d");
        QCOMPARE(split.segmentCount(), 3);
        QCOMPARE(split.last(), QStringLiteral("d"));
        QCOMPARE(split.toString(), QStringLiteral("/a/c/d"));

        CTransferPath emptied("/a/b/");
        emptied.lastRef().clear();
        QCOMPARE(emptied.last(), QStringLiteral("a"));

        CTransferPath none;
        none.lastRef() = QStringLiteral("x");
        QCOMPARE(none.toString(), QStringLiteral("x"));

        // A copy or an assignment taken while the change is pending carries
        // it, parsed.
        CTransferPath source("/a/b");
        source.lastRef() = QStringLiteral("c/d");
        CTransferPath assigned;
        assigned = source;
        QCOMPARE(assigned.segmentCount(), 3);
        QCOMPARE(CTransferPath(source).segmentCount(), 3);
        QCOMPARE((source + CTransferPath("/e")).toString(), QStringLiteral("/a/c/d/e"));
    }
};

ZQ_TEST_MAIN(CTransferPathTest)
#include "CTransferPathTest.moc"
