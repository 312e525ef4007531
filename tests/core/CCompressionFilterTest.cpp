#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "core/CCompressionFilter.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"

class CCompressionFilterTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

    CPath writeRules(const QByteArray &text)
    {
        const QString path = m_Dir.filePath(QStringLiteral("rules.xfilter"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
            return CPath();
        return CPath(path);
    }

private slots:
    void faultyLinesAreSkippedWithTheirWarning_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("warning");
        QTest::newRow("no colon") << "level=0 *.jpg" << "Invalid compression filter, ':' missing. Line: level=0 *.jpg";
        QTest::newRow("empty arguments") << ":*.jpg" << "Invalid compression filter, '=' missing. Line: :*.jpg";
        QTest::newRow("trailing semicolon") << "level=0;:*.jpg" << "Invalid compression filter, '=' missing. Line: level=0;:*.jpg";
        QTest::newRow("not a number") << "level=zz:*.jpg"
                                      << "Invalid compression filter, 'level=zz' integer value required. Line: level=zz:*.jpg";
        QTest::newRow("capital key") << "Level=0:*.jpg" << "Invalid compression filter, 'Level' unknown argument. Line: Level=0:*.jpg";
        QTest::newRow("level 10") << "level=10:*.jpg"
                                  << "Invalid compression filter, 'level' argument out of range (-1..9 allowed). Line: level=10:*.jpg";
        QTest::newRow("level -2") << "level=-2:*.jpg"
                                  << "Invalid compression filter, 'level' argument out of range (-1..9 allowed). Line: level=-2:*.jpg";
        // zlib refuses these: a file the rule names could never be packed.
        QTest::newRow("windowbits 31") << "windowbits=31:*.jpg"
                                       << "Invalid compression filter, 'windowbits' argument out of range (-15..-9 allowed). Line: windowbits=31:*.jpg";
        QTest::newRow("windowbits 100") << "windowbits=100:*.jpg"
                                        << "Invalid compression filter, 'windowbits' argument out of range (-15..-9 allowed). Line: windowbits=100:*.jpg";
        QTest::newRow("windowbits -8") << "windowbits=-8:*.jpg"
                                       << "Invalid compression filter, 'windowbits' argument out of range (-15..-9 allowed). Line: windowbits=-8:*.jpg";
        // A positive value asks zlib for a wrapped stream, which a package entry is not.
        QTest::newRow("windowbits 12") << "windowbits=12:*.jpg"
                                       << "Invalid compression filter, 'windowbits' argument out of range (-15..-9 allowed). Line: windowbits=12:*.jpg";
        QTest::newRow("memlevel 0") << "memlevel=0:*.jpg"
                                    << "Invalid compression filter, 'memlevel' argument out of range (1..9 allowed). Line: memlevel=0:*.jpg";
        QTest::newRow("strategy 5") << "strategy=5:*.jpg"
                                    << "Invalid compression filter, 'strategy' argument out of range (0..4 allowed). Line: strategy=5:*.jpg";
        QTest::newRow("bad pattern") << "level=1:[*.jpg" << "Invalid compression filter, ";
    }

    void faultyLinesAreSkippedWithTheirWarning()
    {
        QFETCH(QString, line);
        QFETCH(QString, warning);
        CRecordingLog log;
        log.start();
        CFilterItem item;
        QVERIFY(!item.setFilter(line));
        QCOMPARE(item.getText(), line);
        QVERIFY2(log.contains(QStringLiteral("[Warning]")) && log.contains(warning), qPrintable(log.lines().join('\n')));
        if (line.startsWith(QLatin1String("Level")))
            QVERIFY(log.contains(QStringLiteral("Possible arguments: level, windowbits, memlevel, stragey")));

        // In a file the line is skipped and the good rule after it is read.
        CCompressionFilter filter;
        QVERIFY(filter.load(writeRules(line.toUtf8() + "\nlevel=3:*.jpg\n")));
        CFilterItem found;
        QVERIFY(filter.findFilter(CPath(QStringLiteral("/a/b.jpg")), found));
        QCOMPARE(found.level, 3);
    }

    void rulesAreReadFromTheFile()
    {
        CCompressionFilter filter;
        QVERIFY(filter.load(writeRules("\xEF\xBB\xBF# stored kinds\n"
                                       "\n"
                                       "   level=0:*.jpg   \n"
                                       "level=9;memlevel=9: *.txt\n"
                                       "level = 1 ; windowbits= -12 ;strategy=2;level=4:*.log\n"
                                       "level=5:*.JPG\n")));
        CFilterItem found;
        QVERIFY(filter.findFilter(CPath(QStringLiteral("/photos/Holiday.JPG")), found));
        QCOMPARE(found.getText(), QStringLiteral("level=0:*.jpg"));
        QCOMPARE(found.level, 0);
        QCOMPARE(found.windowBits, -15);
        QCOMPARE(found.memLevel, 8);
        QCOMPARE(found.strategy, 0);

        // A blank after the colon is part of the pattern.
        QVERIFY(!filter.findFilter(CPath(QStringLiteral("/docs/notes.txt")), found));
        QVERIFY(filter.findFilter(CPath(QStringLiteral(" notes.txt")), found));
        QCOMPARE(found.memLevel, 9);

        // Keys around "=" are trimmed; a key given twice keeps its last value.
        QVERIFY(filter.findFilter(CPath(QStringLiteral("/var/app.log")), found));
        QCOMPARE(found.level, 4);
        QCOMPARE(found.windowBits, -12);
        QCOMPARE(found.strategy, 2);

        // "*" crosses folders; the whole path must match.
        QVERIFY(!filter.findFilter(CPath(QStringLiteral("/a.jpg/readme")), found));
    }

    void samePatternTwiceKeepsTheFirst()
    {
        CCompressionFilter filter;
        QVERIFY(filter.load(writeRules("level=1:*.bin\nlevel=2:*.bin\n")));
        CFilterItem found;
        QVERIFY(filter.findFilter(CPath(QStringLiteral("/x.bin")), found));
        QCOMPARE(found.level, 1);
    }

    void missingFileKeepsTheRules()
    {
        CCompressionFilter filter;
        CFilterItem found;
        QVERIFY(!filter.findFilter(CPath(QStringLiteral("/x.jpg")), found));
        QVERIFY(filter.load(writeRules("level=0:*.jpg\n")));
        QVERIFY(!filter.load(CPath(m_Dir.filePath(QStringLiteral("missing.xfilter")))));
        QVERIFY(filter.findFilter(CPath(QStringLiteral("/x.jpg")), found));
    }

    void theSettingNamesTheFile()
    {
        const CPath rules = writeRules("level=0:*.png\n");
        sSettings()->setSetting(SettingID::CompressionFilterFile, rules.toString());
        CCompressionFilter filter;
        CFilterItem found;
        QVERIFY(filter.findFilter(CPath(QStringLiteral("/img.PNG")), found));
        QCOMPARE(found.level, 0);
    }

    void lookupsRunOnManyThreads()
    {
        CCompressionFilter filter;
        QVERIFY(filter.load(writeRules("level=0:*.jpg\nlevel=9:*.txt\n")));
        QThreadPool pool;
        pool.setMaxThreadCount(8);
        const auto lookups = [&filter] {
            int hits = 0;
            for (int i = 0; i < 20000; ++i) {
                CFilterItem found;
                const bool jpg = i % 2 == 0;
                const QString path = QStringLiteral("/p/%1.%2").arg(i).arg(jpg ? "jpg" : "txt");
                if (filter.findFilter(CPath(path), found) && found.level == (jpg ? 0 : 9))
                    ++hits;
            }
            return hits;
        };
        QList<QFuture<int>> runs;
        for (int i = 0; i < 8; ++i)
            runs << QtConcurrent::run(&pool, lookups);
        for (QFuture<int> &run : runs)
            QCOMPARE(run.result(), 20000);
    }
};

ZQ_TEST_MAIN(CCompressionFilterTest)
#include "CCompressionFilterTest.moc"
