/*
 * Checks free helper functions for text, id lists and paths with Qt Test. Each slot ending in
 * _data fills a table, and Qt Test runs the slot of the same base name once per row, fetching
 * columns by name, so a new case is usually just a new row. The other slots build their own input
 * and check several steps in a row. Some slots have the same name as the helper they test, so
 * their calls need a leading :: to reach the free function. The sorted list helpers are also
 * compared with a QSet that serves as an independent model.
 */
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

#include <algorithm>

#include "misc/CPath.h"
#include "misc/CTextHelpers.h"
#include "CTestEnvironment.h"

class CTextHelpersTest : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
    void removeSuffix_data();
    void removeSuffix();
    void inPlaceEdits();
    void joinIdList_data();
    void joinIdList();
    void sortedLists();
    void sortedListsAgainstSet();
    void naturalCompare_data();
    void naturalCompare();
    void naturalSort();
    void isAsciiOnly_data();
    void isAsciiOnly();
    void startsWithPath_data();
    void startsWithPath();
};

void CTextHelpersTest::split_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("beforeLast");
    QTest::addColumn<QString>("afterLast");

    QTest::newRow("two separators") << "a=b=c" << "=" << true << "a" << "b=c" << "a=b" << "c";
    // With no separator the whole text counts as lying before the first one and after the last
    // one, so before and afterLast return it while the other two are empty.
    QTest::newRow("no separator") << "abc" << "=" << true << "abc" << "" << "" << "abc";
    QTest::newRow("long separator") << "k::v::w" << "::" << true << "k" << "v::w" << "k::v" << "w";
    QTest::newRow("case-sensitive miss") << "aXb" << "x" << true << "aXb" << "" << "" << "aXb";
    // The matches are X at index 1 and x at index 3. Only the comparison ignores case; the
    // returned parts keep their letters, as in "aXb".
    QTest::newRow("case-insensitive hit") << "aXbxc" << "x" << false << "a" << "bxc" << "aXb" << "c";
    QTest::newRow("separator at ends") << "=a=" << "=" << true << "" << "a=" << "=a" << "";
    QTest::newRow("empty text") << "" << "=" << true << "" << "" << "" << "";
}

void CTextHelpersTest::split()
{
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QFETCH(bool, caseSensitive);
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    QTEST(textBefore(text, separator, cs), "before");
    QTEST(textAfter(text, separator, cs), "after");
    QTEST(textBeforeLast(text, separator, cs), "beforeLast");
    QTEST(textAfterLast(text, separator, cs), "afterLast");
}

void CTextHelpersTest::removeSuffix_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<QString>("expected");

    QTest::newRow("insensitive") << "Name.LNK" << ".lnk" << false << "Name";
    QTest::newRow("sensitive miss") << "Name.LNK" << ".lnk" << true << "Name.LNK";
    QTest::newRow("repeated suffix removed once") << "a.lnk.lnk" << ".lnk" << true << "a.lnk";
    QTest::newRow("suffix elsewhere only") << "a.lnk.txt" << ".lnk" << true << "a.lnk.txt";
    QTest::newRow("whole text") << ".lnk" << ".lnk" << true << "";
}

void CTextHelpersTest::removeSuffix()
{
    QFETCH(QString, text);
    QFETCH(QString, suffix);
    QFETCH(bool, caseSensitive);
    // Without :: the name would resolve to this slot, which takes no arguments, and the call would
    // not compile.
    QTEST(::removeSuffix(text, suffix, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive), "expected");
}

void CTextHelpersTest::inPlaceEdits()
{
    // The end tag occurs twice. The cut comes after the first one, so the line break and the
    // second tag both go.
    QString reply = QStringLiteral("<korvalink><a/></korvalink>\r\n<garbage></korvalink>");
    truncateAfterRootEnd(reply);
    QCOMPARE(reply, QStringLiteral("<korvalink><a/></korvalink>"));
    // The end tag is matched with case, so the upper-case form is not found and the text stays
    // whole, junk included.
    QString other = QStringLiteral("<KORVALINK></KORVALINK>junk");
    truncateAfterRootEnd(other);
    QCOMPARE(other, QStringLiteral("<KORVALINK></KORVALINK>junk"));

    // A text made only of slashes keeps one, so "///" becomes the root "/" and not an empty
    // string.
    const QList<QPair<QString, QString>> strips{{"a//", "a"}, {"/", "/"}, {"///", "/"}, {"a", "a"}, {"", ""}};
    for (const auto &strip : strips) {
        QString text = strip.first;
        stripTrailingSlashes(text);
        QCOMPARE(text, strip.second);
    }
    const QList<QPair<QString, QString>> appends{{"a", "a/"}, {"a/", "a/"}, {"", "/"}};
    for (const auto &append : appends) {
        QString text = append.first;
        appendTrailingSlash(text);
        QCOMPARE(text, append.second);
    }
}

void CTextHelpersTest::joinIdList_data()
{
    QTest::addColumn<QList<quint32>>("ids");
    QTest::addColumn<QString>("expected");
    // An empty list gives "0", not an empty string.
    QTest::newRow("empty") << QList<quint32>{} << "0";
    QTest::newRow("one") << QList<quint32>{5} << "5";
    QTest::newRow("list order") << QList<quint32>{4, 17, 9} << "4,17,9";
    // The largest quint32 would print as -1 if it passed through a signed 32-bit type.
    QTest::newRow("largest") << QList<quint32>{4294967295u, 0} << "4294967295,0";
}

void CTextHelpersTest::joinIdList()
{
    QFETCH(QList<quint32>, ids);
    QTEST(::joinIdList(ids), "expected");
}

void CTextHelpersTest::sortedLists()
{
    QList<quint32> list;
    QVERIFY(!containsSorted(3, list));
    QVERIFY(!removeSorted(3, list));
    // The order 5, 1, 9, 7 covers an insert into an empty list, at the front, at the end and in
    // the middle.
    QVERIFY(insertSorted(5, list));
    QVERIFY(insertSorted(1, list));
    QVERIFY(insertSorted(9, list));
    QVERIFY(insertSorted(7, list));
    QVERIFY(!insertSorted(7, list));
    QCOMPARE(list, (QList<quint32>{1, 5, 7, 9}));
    QVERIFY(containsSorted(9, list));
    // 6 falls in the gap between 5 and 7, and 10 lies past the last element, where a search has no
    // element left to compare.
    QVERIFY(!containsSorted(6, list));
    QVERIFY(!containsSorted(10, list));
    QVERIFY(!removeSorted(6, list));
    QVERIFY(removeSorted(1, list));
    QVERIFY(removeSorted(9, list));
    QCOMPARE(list, (QList<quint32>{5, 7}));

    // A shared copy is not changed through the other.
    const QList<quint32> copy = list;
    QVERIFY(insertSorted(6, list));
    QCOMPARE(copy, (QList<quint32>{5, 7}));
}

void CTextHelpersTest::sortedListsAgainstSet()
{
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    QRandomGenerator random(20240601);
    QList<quint32> list;
    QSet<quint32> reference;
    for (int i = 0; i < 2000; ++i) {
        // Only 200 different values over 2000 rounds make duplicate inserts and removals of
        // present values frequent.
        const quint32 value = random.bounded(200u);
        switch (random.bounded(3)) {
        case 0:
            // The comparison has to come before the insert into reference; afterwards contains()
            // would be true for each value.
            QCOMPARE(insertSorted(value, list), !reference.contains(value));
            reference.insert(value);
            break;
        case 1:
            QCOMPARE(removeSorted(value, list), reference.remove(value));
            break;
        default:
            QCOMPARE(containsSorted(value, list), reference.contains(value));
        }
    }
    // A QSet has no defined order, so its values are sorted before the comparison, which also
    // exposes duplicates or misplaced entries in list.
    QList<quint32> expected = reference.values();
    std::sort(expected.begin(), expected.end());
    QCOMPARE(list, expected);
}

void CTextHelpersTest::naturalCompare_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("expected"); // sign

    QTest::newRow("numbers") << "file2" << "file10" << -1;
    QTest::newRow("numbers reversed") << "x10" << "x9" << 1;
    QTest::newRow("same length numbers") << "x19" << "x21" << -1;
    // Both numbers are 10, so plain text decides: at the first difference '0' sorts before '1'.
    QTest::newRow("leading zeros fall through") << "x010" << "x10" << -1;
    QTest::newRow("a2 and a02 ordered by text") << "a2" << "a02" << 1;
    QTest::newRow("case only") << "File.txt" << "file.txt" << 0;
    // Skipping the space makes both equal, then the text comparison puts the space before '1'.
    QTest::newRow("space skipped, then text") << "a 1" << "a1" << -1;
    QTest::newRow("prefix first") << "file" << "file1" << -1;
    QTest::newRow("letters") << "apple" << "Banana" << -1;
    QTest::newRow("number before letter") << "a1" << "ab" << -1;
    // These 20-digit numbers exceed a signed 64-bit integer and differ only in the last digit.
    QTest::newRow("long numbers") << "v12345678901234567890" << "v12345678901234567891" << -1;
    QTest::newRow("empty") << "" << "" << 0;
    QTest::newRow("empty first") << "" << "a" << -1;
}

static int sign(int value)
{
    // Maps 7 to 1 - 0 = 1, -3 to 0 - 1 = -1 and 0 to 0, so the tests depend on the sign of a
    // result and not on its size.
    return (value > 0) - (value < 0);
}

void CTextHelpersTest::naturalCompare()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, expected);
    QCOMPARE(sign(::naturalCompare(first, second)), expected);
    // Swapping the arguments must flip the sign, which std::sort relies on for a consistent order.
    QCOMPARE(sign(::naturalCompare(second, first)), -expected);
    QCOMPARE(naturalGreaterThan(first, second), expected > 0);
}

void CTextHelpersTest::naturalSort()
{
    // No two of these names compare equal, so the result is fixed although std::sort is not
    // stable. file02 precedes File2 through the text tie-break on '0' and '2'.
    QStringList names{"file10.txt", "File2.txt", "file1.txt", "file02.txt", "folder", "file 3.txt"};
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return ::naturalCompare(a, b) < 0; });
    QCOMPARE(names, (QStringList{"file1.txt", "file02.txt", "File2.txt", "file 3.txt", "file10.txt", "folder"}));
    std::sort(names.begin(), names.end(), naturalGreaterThan);
    QCOMPARE(names.first(), QStringLiteral("folder"));
    QCOMPARE(names.last(), QStringLiteral("file1.txt"));
}

void CTextHelpersTest::isAsciiOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("ascii") << "Hello ~ 123" << true;
    QTest::newRow("delete") << "a\x7f" << true;
    QTest::newRow("e acute") << QString(QStringLiteral("caf") + QChar(0x00E9)) << false;
    // NUL is rejected although its code is below 128. It is appended as a QChar because a C string
    // literal would end there.
    QTest::newRow("nul") << QString(QStringLiteral("a") + QChar(0)) << false;
}

void CTextHelpersTest::isAsciiOnly()
{
    QFETCH(QString, text);
    QTEST(::isAsciiOnly(text), "expected");
}

void CTextHelpersTest::startsWithPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("expected");
    QTest::newRow("case ignored") << "C:/Data/Sub" << "c:/data" << true;
    // The prefix may stop inside a folder name, so a true result does not prove that path lies
    // within the folder prefix.
    QTest::newRow("text prefix") << "C:/Data/Sub" << "C:/Dat" << true;
    QTest::newRow("other drive") << "C:/Data" << "D:/Data" << false;
    QTest::newRow("linux") << "/home/u/x" << "/home" << true;
}

void CTextHelpersTest::startsWithPath()
{
    QFETCH(QString, path);
    QFETCH(QString, prefix);
    QTEST(::startsWithPath(CPath(path), CPath(prefix)), "expected");
}

ZQ_TEST_MAIN(CTextHelpersTest)
#include "CTextHelpersTest.moc"
