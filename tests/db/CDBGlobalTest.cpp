/*
 * Checks the helpers that build SQL match patterns, convert times, log SQL errors and list flag
 * words for a filter. Patterns are checked twice: as text against expected strings, and by running
 * them in SQLite against rows that a badly escaped pattern would also match. Times pass between
 * QDateTime and milliseconds since 1970, where 0 doubles as "no time". The flag filters answer
 * with comma separated numbers, which the tests split before comparing.
 */
#include <QtTest>
#include <cmath>

#include "CDBTestSupport.h"
#include "CTestEnvironment.h"
#include "db/CDBFileFlag.h"
#include "db/CDBGlobal.h"
#include "db/CDBQuery.h"
#include "db/CDBVersionFlag.h"

// A slot ending in _data supplies rows for the slot of the same name, which QtTest then runs once
// per row.
class CDBGlobalTest : public QObject
{
    Q_OBJECT

private slots:
    void patterns_data();
    void patterns();
    void matchConditions();
    void boundPatternMatchesUserTextLiterally_data();
    void boundPatternMatchesUserTextLiterally();
    void times();
    void sqlErrorIsLogged();
    void fileFlagFilters();
    void versionFlagFilters();
    void unknownFilterKindsAssert();
};

void CDBGlobalTest::patterns_data()
{
    QTest::addColumn<QString>("text");
    // 0 matches the whole text, 1 its start, 2 its end and 3 any part of it.
    QTest::addColumn<int>("mode");
    // A bound pattern goes into a placeholder and keeps its apostrophes. Otherwise it goes between
    // quotes in the SQL text, and each apostrophe must be doubled.
    QTest::addColumn<bool>("bound");
    // True gives a GLOB pattern, false a LIKE pattern; the two are escaped in different ways.
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<QString>("pattern");

    // Each %, _ and ^ of the text gets a ^ before it. Only the two % added at the ends stay
    // wildcards.
    QTest::newRow("like contains") << "50%_off^" << 3 << true << false << "%50^%^_off^^%";
    QTest::newRow("like prefix") << "ab" << 1 << true << false << "ab%";
    QTest::newRow("like suffix, apostrophe in text") << "it's" << 2 << false << false << "%it''s";
    QTest::newRow("like exact, apostrophe bound") << "it's" << 0 << true << false << "it's";
    // GLOB has no escape character, so each special character is put into brackets of its own: *
    // becomes [*].
    QTest::newRow("glob exact") << "a*b?[c]" << 0 << true << true << "a[*]b[?][[]c[]]";
    QTest::newRow("glob contains") << "x" << 3 << true << true << "*x*";
    // A backslash is an ordinary character for GLOB and stays as it is; only the [ after it is
    // bracketed.
    QTest::newRow("glob keeps backslashes") << "a\\[b" << 1 << true << true << "a\\[[]b*";
    QTest::newRow("glob apostrophe in text") << "'" << 0 << false << true << "''";
    QTest::newRow("glob star") << "*" << 0 << true << true << "[*]";
    QTest::newRow("glob question mark") << "?" << 0 << true << true << "[?]";
    QTest::newRow("glob brackets") << "[1]" << 0 << true << true << "[[]1[]]";
    QTest::newRow("glob backslash star") << "\\*" << 0 << true << true << "\\[*]";
    QTest::newRow("glob word backslash star") << "back\\*" << 3 << true << true << "*back\\[*]*";
}

void CDBGlobalTest::patterns()
{
    QFETCH(QString, text);
    QFETCH(int, mode);
    QFETCH(bool, bound);
    QFETCH(bool, caseSensitive);
    QFETCH(QString, pattern);
    QCOMPARE(CDBGlobal::makePattern(text, mode, bound, caseSensitive), pattern);
}

void CDBGlobalTest::matchConditions()
{
    // The blanks at both ends let the condition be joined to other SQL. LIKE has no escape
    // character in SQLite unless ESCAPE names one, so the clause must go with the ^ that the
    // patterns use.
    QCOMPARE(CDBGlobal::makeMatchCondition(QStringLiteral("Subject"), false, false), QStringLiteral(" Subject LIKE ? ESCAPE '^' "));
    QCOMPARE(CDBGlobal::makeMatchCondition(QStringLiteral("Subject"), true, true), QStringLiteral(" Subject NOT GLOB ? "));
    // Here the pattern is part of the SQL: mode 1 turns "sqlite_" into 'sqlite^_%', where the
    // underscore is literal and the % is the wildcard.
    QCOMPARE(CDBGlobal::makeMatchConditionLiteral(QStringLiteral("name"), true, 1, QStringLiteral("sqlite_"), false),
             QStringLiteral(" name NOT LIKE 'sqlite^_%' ESCAPE '^' "));
    QCOMPARE(CDBGlobal::makeMatchConditionLiteral(QStringLiteral("n"), false, 0, QStringLiteral("a'b"), true),
             QStringLiteral(" n GLOB 'a''b' "));

    CAssertSpy spy;
    // 9 is no match mode. The assertion fails, but the text still comes back escaped and without
    // wildcards.
    QCOMPARE(CDBGlobal::escapeLike(QStringLiteral("a%"), 9, true), QStringLiteral("a^%"));
    QVERIFY(spy.contains(QStringLiteral("false")));
}

void CDBGlobalTest::boundPatternMatchesUserTextLiterally_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<QString>("matches");

    // Unescaped, this filter would find "500 off" as well.
    QTest::newRow("percent and underscore") << "50%_" << false << "50%_off";
    QTest::newRow("apostrophe and quote") << "it's \"x\"" << false << "it's \"x\" here";
    // An empty expected text stands for no match at all.
    QTest::newRow("statement text") << "') OR 1=1 --" << false << "";
    QTest::newRow("case ignored") << "REPORT" << false << "report.txt";
    // As a raw GLOB pattern, [a] would also match the plain a in "xay".
    QTest::newRow("glob brackets") << "[a]*" << true << "x[a]*y";
    QTest::newRow("glob case") << "REPORT" << true << "";
    QTest::newRow("glob backslash star") << "\\*" << true << "back\\*up";
    // Unescaped, the question mark would also take the x of "back\x" and the star of "back\*up".
    QTest::newRow("glob backslash question mark") << "k\\?" << true << "back\\?";
}

void CDBGlobalTest::boundPatternMatchesUserTextLiterally()
{
    QFETCH(QString, filter);
    QFETCH(bool, caseSensitive);
    QFETCH(QString, matches);

    // Made anew for every data row; CREATE TABLE would fail if table h were still there from the
    // row before.
    CTestDBSettings settings;
    QVERIFY(dbtest::exec(QStringLiteral("CREATE TABLE h (Subject TEXT)")));
    for (const char *subject : { "50%_off", "500 off", "it's \"x\" here", "report.txt", "x[a]*y", "xay", "back\\*up",
                                "back\\?", "back\\x" }) {
        CDBQuery insert = CDBQuery::create(QStringLiteral("INSERT INTO h (Subject) VALUES (?)"));
        insert.bindValue(0, QString::fromUtf8(subject));
        QVERIFY(insert.execute());
    }
    CDBQuery query = CDBQuery::create(QStringLiteral("SELECT Subject FROM h WHERE %1")
                                          .arg(CDBGlobal::makeMatchCondition(QStringLiteral("Subject"), false, caseSensitive)));
    // The pattern must be built with the same caseSensitive value as the condition, or LIKE
    // escapes would reach GLOB and the other way round.
    query.bindValue(0, CDBGlobal::makePattern(filter, CDBGlobal::MM_Contains, true, caseSensitive));
    QVERIFY(query.execute());
    QStringList found;
    while (query.next())
        found.append(query.getString(QStringLiteral("Subject")));
    QCOMPARE(found, matches.isEmpty() ? QStringList() : QStringList(matches));
}

void CDBGlobalTest::times()
{
    // The second argument decides whether 0 means no time or the start of 1970.
    QVERIFY(CDBGlobal::doubleToDateTime(0.0, true).isNull());
    QCOMPARE(CDBGlobal::doubleToDateTime(0.0, false), QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
    QCOMPARE(CDBGlobal::doubleToDateTime(1234.9, false).toMSecsSinceEpoch(), qint64(1234));
    // Neither value fits a 64-bit integer, and C++ leaves such a conversion undefined, so it must
    // be caught before the cast.
    QVERIFY(!CDBGlobal::doubleToDateTime(std::nan(""), false).isValid());
    QVERIFY(!CDBGlobal::doubleToDateTime(1e300, false).isValid());
    QVERIFY(CDBGlobal::msecsToDateTime(0).isNull());
    QCOMPARE(CDBGlobal::dateTimeToDouble(QDateTime()), 0.0);
    QCOMPARE(CDBGlobal::dateTimeToMSecs(QDateTime()), qint64(0));

    const QDateTime local = QDateTime::fromMSecsSinceEpoch(1600000000123, Qt::LocalTime);
    QCOMPARE(CDBGlobal::dateTimeToDouble(local), 1600000000123.0);
    // Times are cut to 10 ms: ...123 becomes ...120. A time of 9 ms is cut to 0 and therefore
    // reads as null.
    QCOMPARE(CDBGlobal::truncateDateTime(local).toMSecsSinceEpoch(), qint64(1600000000120));
    QCOMPARE(CDBGlobal::truncateDateTime(local).timeSpec(), Qt::UTC);
    QVERIFY(CDBGlobal::truncateDateTime(QDateTime::fromMSecsSinceEpoch(9, Qt::UTC)).isNull());

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const double now = CDBGlobal::currentTimeAsDouble();
    // The value must lie between two readings of the clock, since no exact time can be expected.
    QVERIFY(now >= before && now <= CDBGlobal::currentMSecsAsDouble());
}

void CDBGlobalTest::sqlErrorIsLogged()
{
    CLogCapture log;
    // True means no error, and then nothing may be logged.
    QVERIFY(CDBGlobal::checkSqlError(QSqlError()));
    QVERIFY(log.lines().isEmpty());
    QVERIFY(!CDBGlobal::checkSqlError(QSqlError(QString(), QStringLiteral("constraint failed"), QSqlError::StatementError,
                                                QStringLiteral("19"))));
    QVERIFY(log.contains(QStringLiteral("StatementError: [19] constraint failed")));
    QVERIFY(log.contains(QStringLiteral("[Critical]")));
    QVERIFY(!CDBGlobal::checkSqlError(QSqlError(QString(), QStringLiteral("x"), QSqlError::UnknownError, QStringLiteral("1"))));
    QVERIFY(log.contains(QStringLiteral("UnknownError: [1] x")));
}

void CDBGlobalTest::fileFlagFilters()
{
    const CDBFileFlag flags;
    // A flag word of 0 is invalid, so it may not turn up in the list of filter 2 below either.
    QVERIFY(!flags.isValid(0));
    QVERIFY(flags.isValid(CDBFileFlag::Directory));
    QVERIFY(!flags.isValid(CDBFileFlag::Visible | CDBFileFlag::Trashed | CDBFileFlag::NameConflict));
    QVERIFY(!flags.isValid(CDBFileFlag::Directory | CDBFileFlag::OfflineAvailable));

    const QStringList all = flags.getSqlList(2).split(QLatin1Char(','));
    int valid = 0;
    // Counts the valid words among all 256 values of a byte, so the list of filter 2 has to agree
    // with isValid() in size.
    for (quint32 word = 0; word <= 0xFF; ++word)
        valid += flags.isValid(word) ? 1 : 0;
    QCOMPARE(all.size(), valid);
    QVERIFY(!all.contains(QStringLiteral("0")));
    QVERIFY(all.contains(QStringLiteral("255")) == flags.isValid(255));

    // Split into whole numbers, because a search for "4" in the joined text would also hit numbers
    // such as 14.
    const QStringList notOffline = flags.getSqlList(29).split(QLatin1Char(','));
    QVERIFY(notOffline.contains(QStringLiteral("4")));
    QVERIFY(notOffline.contains(QStringLiteral("6")));
    // 0x84 is the accepted word 4 with bit 0x80 added, and that bit takes it out.
    QVERIFY(!notOffline.contains(QString::number(0x84)));
    QVERIFY(!notOffline.contains(QStringLiteral("5")));

    // Kind 25 unites name and version conflicts.
    const QStringList conflicts = flags.getSqlList(25).split(QLatin1Char(','));
    // 12 is word 4 plus bit 0x8, and 17 is word 1 plus bit 0x10. Word 4 alone has neither conflict
    // bit and stays out.
    QVERIFY(conflicts.contains(QString::number(0x4 | 0x8)));
    QVERIFY(conflicts.contains(QString::number(0x1 | 0x10)));
    QVERIFY(!conflicts.contains(QStringLiteral("4")));
}

void CDBGlobalTest::versionFlagFilters()
{
    const CDBVersionFlag flags;
    // 32 entries are as many as five independent bits give.
    QCOMPARE(flags.getSqlList(0).split(QLatin1Char(',')).size(), 32);
    const QStringList conflictedAlive = flags.getSqlList(6).split(QLatin1Char(','));
    // Eight remain, as many as when two of five bits are fixed. 9 is 8 with bit 0x1 added, and
    // that bit takes it out.
    QCOMPARE(conflictedAlive.size(), 8);
    QVERIFY(conflictedAlive.contains(QStringLiteral("8")));
    QVERIFY(!conflictedAlive.contains(QStringLiteral("9")));
}

void CDBGlobalTest::unknownFilterKindsAssert()
{
    CAssertSpy spy;
    // The result is a null string, and each call fails one assertion, which makes two.
    QVERIFY(CDBFileFlag().getSqlList(30).isNull());
    QVERIFY(CDBVersionFlag().getSqlList(8).isNull());
    QCOMPARE(spy.count(), 2);
    QVERIFY(spy.contains(QStringLiteral("false")));
}

ZQ_TEST_MAIN(CDBGlobalTest)
#include "CDBGlobalTest.moc"
