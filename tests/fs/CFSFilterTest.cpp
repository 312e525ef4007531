/*
 * Checks which paths CFSFilter holds back, first with a table of single paths for the built-in
 * patterns, then by comparing its matcher with the patterns' own QRegExp on generated paths. The
 * remaining tests follow patterns on their way in, from the lines of a filter file through
 * CFSFilterFile or straight through addFilter, including those that do not compile. A CFSFilter
 * made in a test starts with the 39 built-in patterns, which is the base for the counts. Only one
 * test loads into the process-wide sFSFilter, and what it adds is not taken out again.
 */
#include <QtTest>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "core/CGlobal.h"
#include "fs/CFSFilter.h"
#include "fs/CFSFilterFile.h"

#include <QRandomGenerator>
#include <QtConcurrent>

class CFSFilterTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

    // Gives an empty CPath when the file cannot be opened or is written short. The QFile closes on
    // return, so the content is on disk before the caller loads it.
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
        QTest::newRow("folder icon entry") << "/Docs/.directory" << true;
        QTest::newRow("cache folder") << "/.tmp$" << true;
        QTest::newRow("below cache folder") << "/.tmp$/x/y" << true;
        // The cache folder counts only directly below the root; the same name further down is an
        // ordinary one.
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
        // The carriage return is part of the file name, and the next row shows that the name
        // without it passes.
        QTest::newRow("icon with CR") << "/a/Icon\r" << true;
        QTest::newRow("icon without CR") << "/a/Icon" << false;
        QTest::newRow("own folder content") << "/x/.korvalink/state" << true;
        QTest::newRow("link file") << "/a/b/shortcut.LNK" << true;
        QTest::newRow("plain file") << "/docs/report.docx" << false;
        QTest::newRow("libreoffice lock") << "/d/.~lock.a.odt#" << true;
        // From here on the rows fence in the short-name form: a stem of six units, '~', one digit,
        // then perhaps a dot and up to three units, filling a whole component. So ABC_12~9. fits
        // with its empty extension, while ABCDEF~1.TXTX has one unit too many and ABCDE~1 one too
        // few.
        QTest::newRow("short name, empty extension") << "/ABC_12~9." << true;
        QTest::newRow("short name, extension of four") << "/ABCDEF~1.TXTX" << false;
        QTest::newRow("short name, small extension") << "/ABCDEF~1.txt" << false;
        QTest::newRow("short name, five units") << "/ABCDE~1" << false;
        QTest::newRow("short name, seven units") << "/ABCDEFG~1" << false;
        QTest::newRow("short name, no digit") << "/ABCDEF~" << false;
        QTest::newRow("short name, two tildes") << "/ABCDEF~~1" << false;
        // The first component has a '~' but only one unit before it, so the matcher must not give
        // up there and has to try the next component.
        QTest::newRow("short name, later tilde") << "/A~1/ABCDEF~1/x" << true;
        QTest::newRow("short name, folder with extension") << "/x/ABCDEF~1.A/b/c" << true;
        QTest::newRow("short name, name continues") << "/ABCDEF~1-copy" << false;
        QTest::newRow("short name, empty component before") << "//ABCDEF~1" << true;
        QTest::newRow("short name, newline before") << "/a\n/ABCDEF~1" << true;
        // U+0661 is a digit in Unicode but not in ASCII, and only an ASCII digit makes a short
        // name.
        QTest::newRow("short name, other digit") << QString::fromUtf8("/ABCDEF~\u0661") << false;
    }

    void builtInPatterns()
    {
        QFETCH(QString, path);
        QFETCH(bool, filtered);
        CFSFilter filter;
        QCOMPARE(filter.isFiltered(CPath(path)), filtered);
    }

    // The matcher answers as the patterns' own QRegExp over many generated
    // paths built from pieces of the built-in patterns, short names and
    // units whose letter case is not plain.
    void matchesAsThePatternsDo()
    {
        // Repeated entries raise the odds of '/' and '~'. Among the special units, U+212A becomes
        // a plain k in lower case, and U+1F600 takes two UTF-16 units.
        const QStringList pieces {
            "/", "/", "/", "~", "~", ".", "$", "#", "_", "*", "?", "\r", "\n", "A", "Z", "a", "0", "9",
            "ABCDEF", "AB_12", "X", "~1", "~9", "TXT", "txt", "desktop.ini", "DeskTop.INI", "thumbs.db", ".korvalink",
            ".KORVALINK", ".tmp$", ".Trash", ".TemporaryItems", ".dropbox", ".dropbox.cache", "Icon", ".~lock.", "ppt",
            ".tmp", "Word Work File ", "~$", "~$$", ".~vsd", ".idlk", ".lnk", ".LOCK", "._", ".DS_Store",
            QString::fromUtf8("\u0130"), QString::fromUtf8("\u00df"), QString::fromUtf8("\u0661"),
            "exact.txt", "START", "mid", "dle", ".Bak", "x", "\\", "abc",
            QString::fromUtf8("\u212a"), QString::fromUtf8("\U0001F600"), QString::fromUtf8("\u00c9")
        };
        CFSFilter filter;
        // Patterns of every form a filter file may hold.
        for (const char *pattern : { "/exact.TXT", "/start*", "*.bak", "*mid*dle*", "*/x/*", "*//*", "/a?c*", "*\\b" })
            QVERIFY(filter.addFilter(QString::fromLatin1(pattern)));
        // Taken after the patterns above were added; an earlier copy would lack them and the two
        // sides would disagree.
        QList<QRegExp> reference = filter.getPatterns();
        // The fixed seed gives the same paths on every run, so a mismatch can be repeated.
        QRandomGenerator random(0x5ca9);
        // Components near the short-name form: stems of five to seven
        // units, "~" and a unit, an extension of up to four.
        const QString units = QStringLiteral("AZ_09az~./") + QString::fromUtf8("\u0661\u00c9");
        // Three times in four the unit comes from the first five, A, Z, _, 0 and 9, which suit a
        // short name. Otherwise it is any of the twelve, so near misses with small letters, extra
        // dots or slashes turn up too.
        const auto unitsOf = [&](int count) {
            QString text;
            for (int i = 0; i < count; ++i)
                text += random.bounded(4) == 0 ? units.at(int(random.bounded(units.size())))
                                              : units.at(int(random.bounded(5)));
            return text;
        };
        // bounded(n) gives 0 to n - 1, so the stem has 5 + 0 to 5 + 2 units and an extension 0 to
        // 4. One name in eight has no '~', and about half have an extension.
        const auto nearShortName = [&] {
            QString name = unitsOf(5 + int(random.bounded(3)));
            if (random.bounded(8) != 0)
                name += QLatin1Char('~') + unitsOf(1);
            if (random.bounded(2) == 0)
                name += QLatin1Char('.') + unitsOf(int(random.bounded(5)));
            return name;
        };
        for (int round = 0; round < 60000; ++round) {
            QString path = QStringLiteral("/");
            const int count = 1 + int(random.bounded(8));
            for (int i = 0; i < count; ++i) {
                // Even rounds string the pieces together, odd rounds use names near the short
                // form. There about one name in three has no slash after it, so that it runs into
                // the next.
                if (round % 2 == 0)
                    path += pieces.at(int(random.bounded(pieces.size())));
                else
                    path += nearShortName() + (random.bounded(3) == 0 ? QString() : QStringLiteral("/"));
            }
            bool expected = false;
            for (QRegExp &pattern : reference)
                expected = expected || pattern.exactMatch(path);
            // Both sides see the same raw text, with no CPath in between. Both answers are bool,
            // so on a mismatch !expected is what the filter said.
            if (filter.isFilteredText(path) != expected)
                QFAIL(qPrintable(QStringLiteral("%1 answered %2").arg(path).arg(!expected)));
        }
    }

    void builtInListIsExact()
    {
        CFSFilter filter;
        const QList<QRegExp> patterns = filter.getPatterns();
        // Index 38 is the last of the 39 entries, a case-sensitive regular expression, while the
        // wildcard at index 0 ignores case. A change to the built-in list has to be carried into
        // these positions and into the counts 39, 40 and 41 used by the other tests.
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
        // Of the five lines, the comment and the empty one give nothing, the third is trimmed to
        // *.bak, the fourth does not compile and the fifth stays as it is. That leaves 2 patterns,
        // and load still returns true despite the bad line.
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
        // 39 built-in patterns and the 2 from the file.
        QCOMPARE(filter.getPatterns().size(), 41);
        QVERIFY(filter.isFiltered(CPath("/a/b.BAK")));
        // The '?' takes the z, the leading '*' covers the slash, and case is ignored as for the
        // built-in wildcards.
        QVERIFY(filter.isFiltered(CPath("/**:XzY")));
        // A pattern must cover the whole path, so *.bak does not reach a name that goes on after
        // bak.
        QVERIFY(!filter.isFiltered(CPath("/a/b.bak2")));
    }

    void fileInUtf16WithByteOrderMark()
    {
        // The bytes ff fe mark little-endian UTF-16. utf16() gives the units in the machine's own
        // byte order, two bytes each, so mark and content agree on a little-endian machine.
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
        // In addFilter the prefix **: marks a regular expression, and the log line below shows the
        // rest of the text without it.
        QVERIFY(!filter.addFilter(QStringLiteral("**:(unclosed")));
        QCOMPARE(filter.getPatterns().size(), 39);
        QVERIFY(asserts.contains(QStringLiteral("false")));
        QVERIFY(log.contains(QStringLiteral("invalid filter expression: (unclosed - ")));
        QList<QRegExp> list { QRegExp("*.one", Qt::CaseInsensitive, QRegExp::Wildcard),
                              QRegExp("(", Qt::CaseSensitive, QRegExp::RegExp),
                              QRegExp("*.two", Qt::CaseInsensitive, QRegExp::Wildcard) };
        QVERIFY(!filter.addFilter(list));
        // Only one of the two patterns that compile is added, 39 + 1 = 40. A list that fails can
        // thus leave the filter partly extended.
        QCOMPARE(filter.getPatterns().size(), 40);
        log.stop();
    }

    void emptyOrMissingFileGivesNothing()
    {
        // The list already holds a pattern, so a false result must come from the file and not from
        // an empty list.
        QList<QRegExp> patterns { QRegExp("x") };
        QVERIFY(!CFSFilterFile::load(CPath(m_Dir.filePath("missing")), patterns));
        // A file with nothing but comments and blank lines counts as a failed load, just like a
        // missing one.
        QVERIFY(!CFSFilterFile::load(writeFile("comments.fsfilter", "# only\n\n"), patterns));
    }

    void startUpCreatesMissingFile()
    {
        const CPath path(m_Dir.filePath("new/folder/korvalink.fsfilter"));
        CFSFilter filter;
        // The result is false because no pattern was loaded, yet the call creates the file and the
        // folders leading to it.
        QVERIFY(!filter.loadFilterFile(path));
        QVERIFY(QFile::exists(path.toString()));
        QCOMPARE(filter.getPatterns().size(), 39);
    }

    void processWideFilterHoldsFilePatterns()
    {
        const CPath path = writeFile("global.fsfilter", "*.bak\n");
        QVERIFY(sFSFilter()->loadFilterFile(path));
        const QList<QRegExp> patterns = sFSFilter()->getPatterns();
        // 39 + 1 holds only while nothing else in this process has loaded patterns into the shared
        // filter.
        QCOMPARE(patterns.size(), 40);
        QCOMPARE(patterns.last().pattern(), QStringLiteral("*.bak"));
        // A new CFSFilter has the built-in patterns alone and takes nothing from the process-wide
        // one.
        QCOMPARE(CFSFilter().getPatterns().size(), 39);
        // Every thread reaches the same filter, and each matches on its own.
        QFuture<bool> other = QtConcurrent::run([] { return sFSFilter()->isFiltered(CPath("/x/y.bak")); });
        // Runs while the other thread may still be matching; result() below waits for it.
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
