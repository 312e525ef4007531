/*
 * Tests two helpers of the folder scan: the scan job's type, as text and by kind, and the buffer
 * that gathers changed paths until a scan takes them. In the buffer, the return value of add()
 * tells whether a new path came in, and take() either looks at the sorted paths or removes them.
 * Changed names are kept beside the paths and go away with them.
 */
#include <QtTest>

#include "CTestEnvironment.h"
#include "core/CFSNotificationBuffer.h"
#include "core/CScanJob.h"

class CScanJobTest : public QObject
{
    Q_OBJECT

private slots:
    void printsItsType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("fs change") << int(CScanJob::ST_FSChange) << "CScanJob::ScanType (ST_FSChange)";
        QTest::newRow("none") << int(CScanJob::ST_None) << "CScanJob::ScanType (ST_None)";
        QTest::newRow("manual") << int(CScanJob::ST_Manual) << "CScanJob::ScanType (ST_Manual)";
        // 9 matches no enumerator, so the number itself is printed.
        QTest::newRow("no name") << 9 << "CScanJob::ScanType (9)";
    }

    void printsItsType()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QCOMPARE(CScanJob(static_cast<CScanJob::ScanType>(type)).toString(), text);
    }

    void kindsOfScan()
    {
        // A full-scan kind meeting another full-scan kind makes the second redundant.
        for (int type : { CScanJob::ST_Interval, CScanJob::ST_Internal, CScanJob::ST_Initial, CScanJob::ST_Error,
                          CScanJob::ST_Manual })
            QVERIFY2(CScanJob::isFullScanType(type), qPrintable(QString::number(type)));
        QVERIFY(!CScanJob::isFullScanType(CScanJob::ST_FSChange));
        QVERIFY(!CScanJob::isFullScanType(CScanJob::ST_APIChange));
        QVERIFY(!CScanJob::isFullScanType(CScanJob::ST_None));
        // Urgent and full scan are separate questions: ST_Error is both, ST_FSChange only urgent,
        // ST_Initial and ST_Interval only full.
        QVERIFY(CScanJob::isUrgentType(CScanJob::ST_FSChange));
        QVERIFY(CScanJob::isUrgentType(CScanJob::ST_Error));
        QVERIFY(!CScanJob::isUrgentType(CScanJob::ST_Initial));
        QVERIFY(!CScanJob::isUrgentType(CScanJob::ST_Interval));
    }

    void bufferKeepsEachPathOnce()
    {
        CFSNotificationBuffer buffer;
        // One new path in the list is enough for true; the second "/a" is dropped. Empty paths are
        // never kept, so a list of an empty and a known path gives false.
        QVERIFY(buffer.add(QList<CPath> { CPath("/a"), CPath("/b"), CPath("/a") }));
        QCOMPARE(buffer.size(), 2);
        QVERIFY(!buffer.add(CPath("/a")));
        QVERIFY(!buffer.add(CPath()));
        QVERIFY(!buffer.add(QList<CPath> { CPath(), CPath("/b") }));
        // Letter case counts.
        QVERIFY(buffer.add(QList<CPath> { CPath("/docs"), CPath("/Docs") }));
        // The order goes by character code, so the capital D of "/Docs" comes before "/a".
        const QList<CPath> sorted { CPath("/Docs"), CPath("/a"), CPath("/b"), CPath("/docs") };
        QCOMPARE(buffer.take(false), sorted);
        // take(false) leaves the buffer as it was, so asking twice gives the same list; only
        // take(true) empties it.
        QCOMPARE(buffer.take(false), sorted);
        QCOMPARE(buffer.take(true), sorted);
        QVERIFY(buffer.take(false).isEmpty());
        QVERIFY(buffer.isEmpty());
        // Taken paths may enter again.
        QVERIFY(buffer.add(CPath("/a")));
        QCOMPARE(CFSNotificationBuffer::toDebugString(sorted), QStringLiteral("(/Docs, /a, /b, /docs)"));
        QCOMPARE(CFSNotificationBuffer::toDebugString({}), QStringLiteral("()"));
    }

    // Names per folder: a folder also reported without names (or with too
    // many) stands for a change anywhere in it.
    void bufferKeepsTheChangedNamesOfEachFolder()
    {
        CFSNotificationBuffer buffer;
        QVERIFY(buffer.add(CPath("/a"), QSet<QString> { "x.txt" }));
        // False because the folder is already known, yet y.txt still joins its names, as names()
        // shows below.
        QVERIFY(!buffer.add(CPath("/a"), QSet<QString> { "y.txt", "x.txt" }));
        QVERIFY(buffer.add(CPath("/b"), QSet<QString> { "z.txt" }));
        QVERIFY(!buffer.add(CPath("/b")));
        // Once "/b" stands for a change anywhere in it, a later name does not narrow it down
        // again.
        QVERIFY(!buffer.add(CPath("/b"), QSet<QString> { "later.txt" }));
        QSet<QString> many;
        // Runs up to and including the limit, which makes one name too many. "/c" is then kept as
        // a path but missing from names().
        for (int i = 0; i <= CFSNotificationBuffer::MaxNamesPerFolder; ++i)
            many.insert(QString::number(i));
        QVERIFY(buffer.add(CPath("/c"), many));
        CChangedNames expected;
        expected[CPath("/a")] = { "x.txt", "y.txt" };
        QCOMPARE(buffer.names(), expected);
        // Of the names only: a folder changed as a whole has none.
        buffer.noteLeft(CPath("/a"), QStringLiteral("x.txt"));
        // Not among the names reported for "/a", so it is ignored. The next call is ignored too,
        // as "/b" has no names any more.
        buffer.noteLeft(CPath("/a"), QStringLiteral("unnamed.txt"));
        buffer.noteLeft(CPath("/b"), QStringLiteral("z.txt"));
        CChangedNames left;
        left[CPath("/a")] = { "x.txt" };
        QCOMPARE(buffer.leftNames(), left);
        // All three folders are returned, with or without names, and the names and the left names
        // are cleared in the same step.
        QCOMPARE(buffer.take(true), (QList<CPath> { CPath("/a"), CPath("/b"), CPath("/c") }));
        QVERIFY(buffer.names().isEmpty());
        QVERIFY(buffer.leftNames().isEmpty());
    }
};

ZQ_TEST_MAIN(CScanJobTest)
#include "CScanJobTest.moc"
