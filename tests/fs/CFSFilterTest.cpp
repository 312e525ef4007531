#include <QtTest>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "core/CGlobal.h"
#include "fs/CFSFilter.h"
#include "fs/CFSFilterFile.h"

#include <QtConcurrent>

class CFSFilterTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

    CPath writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = m_Dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return CPath();
        return CPath(path);
    }

private slots:
    void builtInPatterns_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("filtered");
        QTest::newRow("desktop.ini") << "/desktop.ini" << true;
        QTest::newRow("DESKTOP.INI deeper") << "/Docs/DESKTOP.INI" << true;
        QTest::newRow("desktop.ini.bak") << "/desktop.ini.bak" << false;
        QTest::newRow("cache folder") << "/.tmp$" << true;
        QTest::newRow("below cache folder") << "/.tmp$/x/y" << true;
        QTest::newRow("cache name deeper") << "/a/.tmp$" << false;
        QTest::newRow("office lock, four") << "/docs/~$report.docx" << true;
        QTest::newRow("office lock, three") << "/~$x.doc" << true;
        QTest::newRow("tilde only") << "/docs/~report.docx" << false;
        QTest::newRow("short name") << "/Docs/ABCDEF~1.TXT" << true;
        QTest::newRow("short folder") << "/ABCDEF~1/notes.txt" << true;
        QTest::newRow("short name, small letters") << "/abcdef~1.txt" << false;
        QTest::newRow("two digits") << "/ABCDEF~12" << false;
        QTest::newRow("DS_Store") << "/photos/.DS_Store" << true;
        QTest::newRow("resource fork") << "/x/._photo.jpg" << true;
        QTest::newRow("icon with CR") << "/a/Icon\r" << true;
        QTest::newRow("icon without CR") << "/a/Icon" << false;
        QTest::newRow("own folder content") << "/x/.korvalink/state" << true;
        QTest::newRow("link file") << "/a/b/shortcut.LNK" << true;
        QTest::newRow("plain file") << "/docs/report.docx" << false;
        QTest::newRow("libreoffice lock") << "/d/.~lock.a.odt#" << true;
    }

    void builtInPatterns()
    {
        QFETCH(QString, path);
        QFETCH(bool, filtered);
        CFSFilter filter;
        QCOMPARE(filter.isFiltered(CPath(path)), filtered);
    }

    void builtInListIsExact()
    {
        CFSFilter filter;
        const QList<QRegExp> patterns = filter.getPatterns();
        QCOMPARE(patterns.size(), 39);
        QCOMPARE(patterns.at(25).pattern(), QStringLiteral("*/Icon\r"));
        QCOMPARE(patterns.at(38).patternSyntax(), QRegExp::RegExp);
        QCOMPARE(patterns.at(38).caseSensitivity(), Qt::CaseSensitive);
        QCOMPARE(patterns.at(0).patternSyntax(), QRegExp::Wildcard);
        QCOMPARE(patterns.at(0).caseSensitivity(), Qt::CaseInsensitive);
        // The same pattern again is not added twice.
        QVERIFY(filter.addFilter(QStringLiteral("*/desktop.ini")));
        QCOMPARE(filter.getPatterns().size(), 39);
    }

    void fileAddsItsLines()
    {
        CRecordingLog log;
        log.start();
        const CPath path = writeFile("lines.fsfilter", "# comment\n\n  *.bak  \n**:[ab\n**:x?y\n");
        QList<QRegExp> patterns;
        QVERIFY(CFSFilterFile::load(path, patterns));
        log.stop();
        // An unclosed set does not compile: logged and skipped.
        QVERIFY(log.contains(QStringLiteral("invalid filter expression: **:[ab - ")));
        // "**:" means nothing in the file: the line is a wildcard pattern.
        QCOMPARE(patterns.size(), 2);
        QCOMPARE(patterns.at(0).pattern(), QStringLiteral("*.bak"));
        QCOMPARE(patterns.at(1).patternSyntax(), QRegExp::Wildcard);
        CFSFilter filter;
        QVERIFY(filter.addFilter(patterns));
        QCOMPARE(filter.getPatterns().size(), 41);
        QVERIFY(filter.isFiltered(CPath("/a/b.BAK")));
        QVERIFY(filter.isFiltered(CPath("/**:XzY")));
        QVERIFY(!filter.isFiltered(CPath("/a/b.bak2")));
    }

    void fileInUtf16WithByteOrderMark()
    {
        QByteArray content("\xff\xfe", 2);
        const QString text = QStringLiteral("# ü\n*.tmpé\n");
        content.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        QList<QRegExp> patterns;
        QVERIFY(CFSFilterFile::load(writeFile("utf16.fsfilter", content), patterns));
        QCOMPARE(patterns.size(), 1);
        QCOMPARE(patterns.at(0).pattern(), QStringLiteral("*.tmpé"));
    }

    void invalidLinesAreSkipped()
    {
        CRecordingLog log;
        log.start();
        // A regular expression that does not compile cannot come from the
        // file (every line is a wildcard); it can through addFilter.
        CAssertSpy asserts;
        CFSFilter filter;
        QVERIFY(!filter.addFilter(QStringLiteral("**:(unclosed")));
        QCOMPARE(filter.getPatterns().size(), 39);
        QVERIFY(asserts.contains(QStringLiteral("false")));
        QVERIFY(log.contains(QStringLiteral("invalid filter expression: (unclosed - ")));
        QList<QRegExp> list { QRegExp("*.one", Qt::CaseInsensitive, QRegExp::Wildcard),
                              QRegExp("(", Qt::CaseSensitive, QRegExp::RegExp),
                              QRegExp("*.two", Qt::CaseInsensitive, QRegExp::Wildcard) };
        QVERIFY(!filter.addFilter(list));
        QCOMPARE(filter.getPatterns().size(), 40);
        log.stop();
    }

    void emptyOrMissingFileGivesNothing()
    {
        QList<QRegExp> patterns { QRegExp("x") };
        QVERIFY(!CFSFilterFile::load(CPath(m_Dir.filePath("missing")), patterns));
        QVERIFY(!CFSFilterFile::load(writeFile("comments.fsfilter", "# only\n\n"), patterns));
    }

    void startUpCreatesMissingFile()
    {
        const CPath path(m_Dir.filePath("new/folder/korvalink.fsfilter"));
        CFSFilter filter;
        QVERIFY(!filter.loadFilterFile(path));
        QVERIFY(QFile::exists(path.toString()));
        QCOMPARE(filter.getPatterns().size(), 39);
    }

    void processWideFilterHoldsFilePatterns()
    {
        const CPath path = writeFile("global.fsfilter", "*.bak\n");
        QVERIFY(sFSFilter()->loadFilterFile(path));
        const QList<QRegExp> patterns = sFSFilter()->getPatterns();
        QCOMPARE(patterns.size(), 40);
        QCOMPARE(patterns.last().pattern(), QStringLiteral("*.bak"));
        QCOMPARE(CFSFilter().getPatterns().size(), 39);
        // Every thread reaches the same filter, and each matches on its own.
        QFuture<bool> other = QtConcurrent::run([] { return sFSFilter()->isFiltered(CPath("/x/y.bak")); });
        QVERIFY(sFSFilter()->isFiltered(CPath("/z.BAK")));
        QVERIFY(other.result());
        CFSFilter *fromThread = QtConcurrent::run([] { return sFSFilter(); }).result();
        QCOMPARE(fromThread, sFSFilter());
    }

    void pathWithoutLeadingSlash()
    {
        CAssertSpy asserts;
        CFSFilter filter;
        QVERIFY(filter.isFiltered(CPath("docs/desktop.ini")));
        QVERIFY(asserts.contains(QStringLiteral("pathAndNameString.startsWith(\"/\")")));
    }
};

ZQ_TEST_MAIN(CFSFilterTest)
#include "CFSFilterTest.moc"
