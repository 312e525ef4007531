/*
 * Runs small PAC scripts through CPacScript and compares what callFindProxy() returns. The table
 * of functions() wraps one expression at a time in an entry function and evaluates it under a
 * manual clock, so time-dependent helpers give fixed results. The other tests cover the choice of
 * the entry function, the log, the time limit and the caller's event loop. Time zone and time
 * limit hold for the whole process, so initTestCase() sets them before any row is built or script
 * run.
 */
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>
#include <ctime>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "misc/CManualClock.h"
#include "transfer/CPacScript.h"

namespace {

// Local time in the tests is five hours behind UTC all year.
const char *const TestZone = "EST5";

// Reads the date and time in the zone set by initTestCase(): noon becomes 17:00 UTC.
qint64 localMSecs(const QDate &date, const QTime &time)
{
    return QDateTime(date, time, Qt::LocalTime).toMSecsSinceEpoch();
}

// A script whose entry function answers the text of the expression.
QString answering(const QString &expression)
{
    // String() makes each result visible as text: true becomes "true", and a helper that refuses
    // its arguments shows up as "undefined" instead of an empty reply.
    return QStringLiteral("function FindProxyForURL(url, host) { return String(%1); }").arg(expression);
}

} // namespace

class CPacScriptTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // tzset() makes the C library take over the changed variable. Both must come before the
        // first conversion of local time.
        qputenv("TZ", TestZone);
        tzset();
        // A low limit, so the scripts that loop forever do not hold up the run.
        CPacScript::setTimeLimit(300);
    }

    void cleanupTestCase()
    {
        CPacScript::setTimeLimit(0);
        CClock::install(nullptr);
    }

    void functions_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("expected");
        // 2026-12-11 is a Friday.
        const QDate friday(2026, 12, 11);
        const QDateTime noon(friday, QTime(12, 0));
        auto at = [](const QDate &date, int h, int m, int s) { return QDateTime(date, QTime(h, m, s)); };

        QTest::newRow("isInNet inside") << "isInNet('192.168.1.20', '192.168.0.0', '255.255.0.0')" << noon << "true";
        QTest::newRow("isInNet outside") << "isInNet('10.1.1.20', '192.168.0.0', '255.255.0.0')" << noon << "false";
        // By mask arithmetic alone this would match, since a zero mask matches everything; the
        // unspecified address is nevertheless answered with false.
        QTest::newRow("isInNet any address") << "isInNet('0.0.0.0', '0.0.0.0', '0.0.0.0')" << noon << "false";
        QTest::newRow("isInNetEx") << "isInNetEx('fe80::1', 'fe80::/64')" << noon << "true";
        // The host arguments are address literals here and in the next row, so the results do not
        // hang on a name server.
        QTest::newRow("dnsResolve literal") << "dnsResolve('10.0.0.7')" << noon << "10.0.0.7";
        // An IPv6 address alone does not count as resolvable for this older function.
        QTest::newRow("isResolvable v6 only") << "isResolvable('::2')" << noon << "false";
        // A wrong number of arguments gives undefined, not false; a script can tell the two apart.
        QTest::newRow("wrong argument count") << "isInNet('192.168.1.20', '192.168.0.0')" << noon << "undefined";

        QTest::newRow("timeRange first second") << "timeRange(9, 17)" << at(friday, 9, 0, 0) << "true";
        // The end hour counts in full: 9 to 17 lasts until 17:59:59 and ends at 18:00:00.
        QTest::newRow("timeRange last second") << "timeRange(9, 17)" << at(friday, 17, 59, 59) << "true";
        QTest::newRow("timeRange before") << "timeRange(9, 17)" << at(friday, 8, 59, 59) << "false";
        QTest::newRow("timeRange after") << "timeRange(9, 17)" << at(friday, 18, 0, 0) << "false";
        // With the start after the end the range runs over midnight, here from 22:00:00 through
        // 02:59:59.
        QTest::newRow("timeRange wraps late") << "timeRange(22, 2)" << at(friday, 22, 0, 0) << "true";
        QTest::newRow("timeRange wraps early") << "timeRange(22, 2)" << at(friday, 2, 59, 0) << "true";
        QTest::newRow("timeRange wraps outside") << "timeRange(22, 2)" << at(friday, 3, 0, 0) << "false";
        QTest::newRow("timeRange minutes") << "timeRange(8, 30, 9, 15)" << at(friday, 9, 15, 0) << "true";
        // One second past the end; with seconds given, the last minute is no longer taken as a
        // whole.
        QTest::newRow("timeRange seconds") << "timeRange(8, 30, 0, 9, 15, 0)" << at(friday, 9, 15, 1) << "false";
        QTest::newRow("timeRange one hour") << "timeRange(12)" << noon << "true";

        // The range wraps over the weekend: Friday, Sunday and Monday are inside, while Wednesday,
        // five days after this Friday, is not.
        QTest::newRow("weekdayRange Friday") << "weekdayRange('FRI', 'MON')" << noon << "true";
        QTest::newRow("weekdayRange Sunday") << "weekdayRange('FRI', 'MON')" << noon.addDays(2) << "true";
        QTest::newRow("weekdayRange Monday") << "weekdayRange('FRI', 'MON')" << noon.addDays(3) << "true";
        QTest::newRow("weekdayRange Wednesday") << "weekdayRange('FRI', 'MON')" << noon.addDays(5) << "false";
        // Day names have three letters. A longer one is an invalid argument, hence undefined.
        QTest::newRow("weekdayRange no day") << "weekdayRange('FRIDAY')" << noon << "undefined";
        // Sunday 21:00 here is Monday 02:00 in UTC.
        QTest::newRow("weekdayRange local") << "weekdayRange('MON')" << at(friday.addDays(2), 21, 0, 0) << "false";
        QTest::newRow("weekdayRange GMT") << "weekdayRange('MON', 'GMT')" << at(friday.addDays(2), 21, 0, 0)
                                          << "true";

        // Wraps over the new year. The rows move the clock month by month from 11 December to 11
        // March, the first date outside.
        QTest::newRow("dateRange December") << "dateRange('DEC', 'FEB')" << noon << "true";
        QTest::newRow("dateRange January") << "dateRange('DEC', 'FEB')" << noon.addMonths(1) << "true";
        QTest::newRow("dateRange February") << "dateRange('DEC', 'FEB')" << noon.addMonths(2) << "true";
        QTest::newRow("dateRange March") << "dateRange('DEC', 'FEB')" << noon.addMonths(3) << "false";
        // A single number is read by its size: 1995 and 2026 as years, 15 further down as a day of
        // the month.
        QTest::newRow("dateRange year") << "dateRange(1995)" << noon << "false";
        QTest::newRow("dateRange this year") << "dateRange(2026)" << noon << "true";
        // Four days after the 11th is the 15th.
        QTest::newRow("dateRange day") << "dateRange(15)" << noon.addDays(4) << "true";
        QTest::newRow("dateRange other day") << "dateRange(15)" << noon << "false";
        QTest::newRow("dateRange days") << "dateRange(10, 12)" << noon << "true";
        QTest::newRow("dateRange day and month") << "dateRange(1, 'DEC', 15, 'DEC')" << noon << "true";
        // The range ends on 10 December 2026, the day before the clock's date.
        QTest::newRow("dateRange full dates") << "dateRange(1, 'JAN', 2026, 10, 'DEC', 2026)" << noon << "false";
        QTest::newRow("dateRange no arguments") << "dateRange()" << noon << "undefined";

        // IPv6 addresses come before IPv4 ones, and each kind is sorted by itself.
        QTest::newRow("sortIpAddressList mixed") << "sortIpAddressList('10.0.0.2;::1;10.0.0.1')" << noon
                                                 << "::1;10.0.0.1;10.0.0.2";
        // Sorted by value, so .9 precedes .10, which plain text order would reverse. The entry
        // that is no address is dropped.
        QTest::newRow("sortIpAddressList v4 only") << "sortIpAddressList('10.0.0.10;10.0.0.9;junk')" << noon
                                                   << "10.0.0.9;10.0.0.10";
        QTest::newRow("getClientVersion") << "getClientVersion()" << noon << "1.0";
        QTest::newRow("getClientVersion argument") << "getClientVersion(1)" << noon << "undefined";

        // A name without a dot matches when it equals the host part of the full name.
        QTest::newRow("localHostOrDomainIs plain") << "localHostOrDomainIs('www', 'www.example.com')" << noon
                                                   << "true";
        QTest::newRow("localHostOrDomainIs equal") << "localHostOrDomainIs('www.EXAMPLE.com', 'www.example.com')"
                                                   << noon << "true";
        QTest::newRow("localHostOrDomainIs other") << "localHostOrDomainIs('www.other.com', 'www.example.com')"
                                                   << noon << "false";
        QTest::newRow("dnsDomainIs") << "dnsDomainIs('WWW.EXAMPLE.COM', '.example.com')" << noon << "true";
        QTest::newRow("dnsDomainIs other") << "dnsDomainIs('www.example.org', '.example.com')" << noon << "false";
        QTest::newRow("isPlainHostName") << "isPlainHostName('intranet')" << noon << "true";
        // Counts the dots, not the labels: a.b.c has two.
        QTest::newRow("dnsDomainLevels") << "dnsDomainLevels('a.b.c')" << noon << "2";
        QTest::newRow("shExpMatch") << "shExpMatch('http://a/x.pac', '*/x.*')" << noon << "true";
        // Unlike the domain comparisons above, shell patterns respect case.
        QTest::newRow("shExpMatch case") << "shExpMatch('http://a/X.pac', '*/x.*')" << noon << "false";
        // The engine offers scripts no print function.
        QTest::newRow("nothing to print with") << "typeof print" << noon << "undefined";
    }

    void functions()
    {
        QFETCH(QString, expression);
        QFETCH(QDateTime, now);
        QFETCH(QString, expected);
        // Lives on the stack, so it is uninstalled again before the function returns.
        CManualClock clock(localMSecs(now.date(), now.time()));
        CClock::install(&clock);
        CPacScript script(answering(expression));
        QCOMPARE(script.callFindProxy(QUrl(QStringLiteral("http://www.example.com/a"))), expected);
        CClock::install(nullptr);
    }

    void entryFunction_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("logged");
        // With both functions present the plain one wins, and it receives the URL and the host as
        // its two arguments.
        QTest::newRow("both defined") << "function FindProxyForURLEx(u, h) { return 'EX'; }"
                                         "function FindProxyForURL(u, h) { return 'PLAIN ' + u + ' ' + h; }"
                                      << "PLAIN http://www.example.com/a www.example.com" << QString();
        QTest::newRow("extension only") << "function FindProxyForURLEx(u, h) { return 'EX'; }" << "EX" << QString();
        QTest::newRow("no entry function") << "var x = 1;" << QString()
                                           << "Could not find 'FindProxyForURL' or 'FindProxyForURLEx'";
        QTest::newRow("not a script") << "<html><body>proxy</body></html>" << QString()
                                      << "Could not find 'FindProxyForURL' or 'FindProxyForURLEx'";
        // An exception inside the entry function yields an empty reply and a log entry, but does
        // not count as an abort.
        QTest::newRow("throws") << "function FindProxyForURL(u, h) { throw new Error('no'); }" << QString()
                                << "Got an invalid reply when calling";
        // The function is declared before the failing statement runs, so it remains callable: the
        // error is logged and the answer is still DIRECT.
        QTest::newRow("defined after an error") << "function FindProxyForURL(u, h) { return 'DIRECT'; } x.y.z = 1;"
                                                << "DIRECT" << "ReferenceError";
    }

    void entryFunction()
    {
        QFETCH(QString, source);
        QFETCH(QString, expected);
        QFETCH(QString, logged);
        CRecordingLog log;
        log.start();
        CPacScript script(source);
        // Starts as true, so the check below proves that the call itself wrote false.
        bool aborted = true;
        QCOMPARE(script.callFindProxy(QUrl(QStringLiteral("http://www.example.com/a")), &aborted), expected);
        QVERIFY(!aborted);
        if (!logged.isEmpty())
            QVERIFY2(log.contains(logged), qPrintable(log.lines().join(QLatin1Char('\n'))));
    }

    // A script that never ends is stopped at the time limit, when it is
    // evaluated and when it is asked; it can be asked again afterwards.
    void endlessScriptIsAborted()
    {
        CRecordingLog log;
        log.start();
        QElapsedTimer elapsed;
        elapsed.start();
        // The source is evaluated in the constructor, so the abort is already in the log when it
        // returns.
        CPacScript evaluated(QStringLiteral("while (true) {}"));
        QVERIFY(log.contains(QStringLiteral("aborted")));

        // The counter makes the first call loop and the second answer. That it is no longer zero
        // shows that the script's state survives the abort.
        CPacScript script(QStringLiteral("var calls = 0;"
                                         "function FindProxyForURL(u, h) { if (calls++ == 0) for (;;) {} "
                                         "return 'DIRECT'; }"));
        bool aborted = false;
        QCOMPARE(script.callFindProxy(QUrl(QStringLiteral("http://a/")), &aborted), QString());
        QVERIFY(aborted);
        QCOMPARE(script.callFindProxy(QUrl(QStringLiteral("http://a/")), &aborted), QStringLiteral("DIRECT"));
        QVERIFY(!aborted);
        // A wide margin for slow machines; it merely separates an abort from a hang.
        QVERIFY(elapsed.elapsed() < 60000);
    }

    // While a script runs, the calling thread's queued work waits for the
    // call to end: the watchdog never runs it in the middle of a request.
    void callerEventsWaitForTheCall_data()
    {
        QTest::addColumn<QString>("body");
        QTest::newRow("loops until stopped") << "for (;;) {}";
        QTest::newRow("answers at once") << "return 'DIRECT';";
    }

    void callerEventsWaitForTheCall()
    {
        QFETCH(QString, body);
        CPacScript script(QStringLiteral("function FindProxyForURL(u, h) { %1 }").arg(body));
        bool inCall = false;
        QList<bool> seen;
        // Both pieces of work belong to this object in the calling thread, so they can run only
        // when this thread processes events.
        QObject context;
        // Each one records whether the call was in progress when it ran. A nested event loop
        // inside callFindProxy() would leave a true in the list.
        QMetaObject::invokeMethod(&context, [&] { seen.append(inCall); }, Qt::QueuedConnection);
        QTimer::singleShot(0, &context, [&] { seen.append(inCall); });
        inCall = true;
        bool aborted = false;
        script.callFindProxy(QUrl(QStringLiteral("http://a/")), &aborted);
        inCall = false;
        // The expected outcome follows from the row's text: the body starting with "for" is
        // stopped, the other one answers.
        QCOMPARE(aborted, body.startsWith(QLatin1String("for")));
        // Nothing has run so far; the macro below then spins the event loop until both entries
        // have arrived.
        QVERIFY(seen.isEmpty());
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(seen, (QList<bool> { false, false }));
    }
};

ZQ_TEST_MAIN(CPacScriptTest)
#include "CPacScriptTest.moc"
