/*
 * Checks the texts made for dates, times and byte sizes. The date tests need the German system
 * locale and skip themselves without it, whereas the size test sets its own default locale and
 * puts the old one back. Seconds are expected to vanish from formats and from printed times.
 */
#include <QCoreApplication>
#include <QtTest>

#include "misc/CDateTimeHelper.h"
#include "misc/CGuiHelper.h"
#include "CTestEnvironment.h"

// Runs with the system locale de_DE (set by the test's environment), a
// 24-hour locale whose formats carry seconds.
class CDateTimeHelperTest : public QObject
{
    Q_OBJECT

private slots:
    void removeSeconds_data();
    void removeSeconds();
    void systemFormats();
    void formatDateTime();
    void sizeToString_data();
    void sizeToString();
};

// QSKIP returns from the function it stands in, so this has to be used directly in a test slot; in
// a helper it would leave the helper alone and the test would go on.
#define REQUIRE_GERMAN_SYSTEM_LOCALE()                                \
    if (QLocale::system().name() != QLatin1String("de_DE"))          \
    QSKIP("needs LC_ALL=de_DE.UTF-8 in the environment")

void CDateTimeHelperTest::removeSeconds_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    // The separator in front of the seconds goes with them, while the blank and the AM/PM mark
    // after them stay. Milliseconds are removed too, whether a dot or a colon precedes them.
    QTest::newRow("12-hour") << "h:mm:ss AP" << "h:mm AP";
    QTest::newRow("milliseconds") << "HH:mm:ss.zzz" << "HH:mm";
    QTest::newRow("single s") << "H:mm:s" << "H:mm";
    QTest::newRow("colon milliseconds") << "HH:mm:ss:z" << "HH:mm";
    QTest::newRow("date and time") << "dd.MM.yyyy HH:mm:ss" << "dd.MM.yyyy HH:mm";
    QTest::newRow("nothing to remove") << "HH:mm" << "HH:mm";
}

void CDateTimeHelperTest::removeSeconds()
{
    QFETCH(QString, format);
    QTEST(CDateTimeHelper::removeSeconds(format), "expected");
}

void CDateTimeHelperTest::systemFormats()
{
    REQUIRE_GERMAN_SYSTEM_LOCALE();
    QCOMPARE(CDateTimeHelper::timeFormat(), QStringLiteral("HH:mm"));
    QCOMPARE(CDateTimeHelper::dateTimeFormat(QLocale::LongFormat).contains(QLatin1Char('s')), false);
    QCOMPARE(CDateTimeHelper::dateFormat(), QLocale::system().dateFormat(QLocale::LongFormat));
    // Seconds are cut off, not rounded: 09:05:59.999 stays 09:05.
    QCOMPARE(CDateTimeHelper::formatTime(QTime(9, 5, 59, 999)), QStringLiteral("09:05"));
    QCOMPARE(CDateTimeHelper::formatDate(QDate(2024, 3, 7)), QStringLiteral("07.03.24"));
}

void CDateTimeHelperTest::formatDateTime()
{
    REQUIRE_GERMAN_SYSTEM_LOCALE();
    // The date is read once and compared again after both calls. If midnight passed in between,
    // "today" would mean another day and the test is skipped.
    const QDate today = QDate::currentDate();
    const QString todayText = CDateTimeHelper::formatDateTime(QDateTime(today, QTime(14, 5, 9)));
    const QString yesterdayText = CDateTimeHelper::formatDateTime(QDateTime(today.addDays(-1), QTime(14, 5, 9)));
    if (QDate::currentDate() != today)
        QSKIP("the date changed during the test");
    QCOMPARE(todayText, QStringLiteral("today 14:05"));
    // Yesterday has no word of its own and is shown as a date with a two-digit year.
    QCOMPARE(yesterdayText, QLocale::system().toString(today.addDays(-1), QStringLiteral("dd.MM.yy")) +
                                QStringLiteral(" 14:05"));

    // A UTC value is shown in local time.
    const QDateTime local(today.addDays(-3), QTime(10, 30));
    QCOMPARE(CDateTimeHelper::formatDateTime(local.toUTC()), CDateTimeHelper::formatDateTime(local));
}

void CDateTimeHelperTest::sizeToString_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("expected");

    // Plain byte counts ignore the precision, and zero and negative sizes stay in bytes.
    QTest::newRow("zero") << qint64(0) << 1 << "0 Bytes";
    QTest::newRow("negative") << qint64(-5) << 1 << "-5 Bytes";
    QTest::newRow("1023") << qint64(1023) << 1 << "1,023 Bytes";
    QTest::newRow("1 KiB") << qint64(1024) << 1 << "1.0 KB";
    QTest::newRow("1.5 KiB") << qint64(1536) << 1 << "1.5 KB";
    // 1048575 / 1024 = 1023.999, still below the next unit.
    QTest::newRow("last KB") << qint64(1048575) << 3 << "1,023.999 KB";
    QTest::newRow("1 MiB") << qint64(1048576) << 1 << "1.0 MB";
    // The unit is chosen before rounding: 1073741823 bytes are just under 1024 MB, and one decimal
    // rounds that up to 1,024.0 without moving on to GB.
    QTest::newRow("last MB") << qint64(1073741823) << 1 << "1,024.0 MB";
    QTest::newRow("1 GiB") << qint64(1073741824) << 1 << "1.0 GB";
    // GB is the largest unit here, so 5 x 1024 GB is written as 5,120 GB.
    QTest::newRow("large") << qint64(5) * 1024 * 1024 * 1024 * 1024 << 3 << "5,120.000 GB";
}

void CDateTimeHelperTest::sizeToString()
{
    QFETCH(qint64, size);
    QFETCH(int, precision);
    // %L1 follows the default locale.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString text = CGuiHelper::sizeToString(size, precision);
    // Restored before the comparison, because a failing QTEST returns at once and would leave the
    // changed locale to later tests.
    QLocale::setDefault(previous);
    QTEST(text, "expected");
}

ZQ_TEST_MAIN(CDateTimeHelperTest)
#include "CDateTimeHelperTest.moc"
