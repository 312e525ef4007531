/*
 * Exercises CFSInfo on real files: reading and setting the hidden and read-only attributes,
 * setting time stamps, and looking a name up with exact case. Each test function works in a fresh
 * folder with an empty log, because init() renews the fixture and cleanup() drops the folder
 * together with injected failures. Many checks come in pairs, first the returned value and then
 * the number of logged lines, so the counts hold only while the log starts empty. The tests also
 * separate failures that are logged from wrong use, which asserts.
 */
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include "CFsTestFiles.h"
#include "CRecordingLog.h"
#include "fs/CFSInfo.h"
#include "CTestEnvironment.h"
#include "system/platform/CPlatformError.h"

using namespace FsTest;

class CFSInfoTest : public QObject
{
    Q_OBJECT

private:
    CFsFixture m_Fixture;
    // A reference into m_Fixture, which therefore has to stay declared first: members are
    // initialised in the order of their declaration.
    CRecordingLog &m_Log = m_Fixture.log();

    QString text(const QString &name) const { return m_Fixture.text(name); }
    CPath path(const QString &name) const { return m_Fixture.path(name); }

private slots:
    void initTestCase() { m_Fixture.start(); }
    void init() { QVERIFY(m_Fixture.renew()); }
    void cleanup() { m_Fixture.finish(); }

    void attributes()
    {
        QVERIFY(writeFile(text(QStringLiteral("f.txt"))));
        CFSInfo info(path(QStringLiteral("f.txt")));
        QCOMPARE(info.attributes(), 0);
        QVERIFY(info.setAttributes(CFSInfo::Hidden | CFSInfo::ReadOnly));
        QCOMPARE(info.attributes(), CFSInfo::Hidden | CFSInfo::ReadOnly);
        // Hidden on a read-only file: hidden, and no longer read-only.
        QVERIFY(info.setAttributes(CFSInfo::Hidden));
        QCOMPARE(info.attributes(), int(CFSInfo::Hidden));
        // Asks Qt as well, so that the change is seen on the file and not just in what info
        // reports.
        QVERIFY(QFileInfo(text(QStringLiteral("f.txt"))).isWritable());
        QVERIFY(info.setAttributes(0));
        QCOMPARE(info.attributes(), 0);
        QCOMPARE(m_Log.count(QStringLiteral("[Critical]")), 0);
    }

    void failuresAreLoggedOnce()
    {
        CFSInfo missing(path(QStringLiteral("missing")));
        // 0 is also the answer for a file without attributes, so here only the log reveals the
        // failure.
        QCOMPARE(missing.attributes(), 0);
        QVERIFY(!missing.setAttributes(CFSInfo::Hidden));
        QCOMPARE(m_Log.count(QStringLiteral("[Critical]")), 2);
        const QString error = CPlatformError::text(ENOENT);
        // The error text has to follow the function name directly, and each of the two failed
        // calls accounts for one line.
        QCOMPARE(m_Log.count(QStringLiteral("CFSInfoPrivate::attributes %1").arg(error)), 1);
        QCOMPARE(m_Log.count(QStringLiteral("CFSInfoPrivate::setAttributes %1").arg(error)), 1);
        QVERIFY(m_Log.lines().constLast().contains(text(QStringLiteral("missing"))));
    }

    void emptyPathAsserts()
    {
        CFSInfo empty;
        CAssertSpy spy;
        // Starts as true so that the check below can show that the assertion path returns without
        // writing it.
        bool ok = true;
        QCOMPARE(empty.attributes(), 0);
        QVERIFY(!empty.setAttributes(0));
        QVERIFY(!empty.setTimeStamps(QDateTime::currentDateTimeUtc()));
        QVERIFY(!empty.existsCS(&ok));
        QVERIFY(ok); // untouched
        // One assertion for each of the four calls above; after it each call still returns its
        // failure value.
        QCOMPARE(spy.count(), 4);
        QVERIFY(spy.contains(QStringLiteral("!m_FileName.isEmpty()")));
    }

    void timeStamps()
    {
        QVERIFY(writeFile(text(QStringLiteral("f.txt"))));
        CFSInfo info(path(QStringLiteral("f.txt")));
        // Both times are whole seconds, so the comparison does not hang on how finely the file
        // system stores them. They lie 5 s apart, so swapping the two would show in
        // lastModified().
        const QDateTime modified = QDateTime::fromMSecsSinceEpoch(1600000000000, Qt::UTC);
        const QDateTime accessed = QDateTime::fromMSecsSinceEpoch(1600000005000, Qt::UTC);
        // With no valid time at all the call gives false, but this is not logged as a failure.
        QVERIFY(!info.setTimeStamps(QDateTime(), QDateTime(), QDateTime()));
        QCOMPARE(m_Log.count(QStringLiteral("[Critical]")), 0);
        // The arguments are creation, modification and access time; an invalid one is left out and
        // does not spoil the result.
        QVERIFY(info.setTimeStamps(QDateTime(), modified, accessed));
        QCOMPARE(QFileInfo(text(QStringLiteral("f.txt"))).lastModified(), modified.toLocalTime());

        // The creation time cannot be set here: said so, the others still set.
        const QDateTime later = modified.addDays(1);
        QVERIFY(!info.setTimeStamps(modified, later, QDateTime()));
        QCOMPARE(QFileInfo(text(QStringLiteral("f.txt"))).lastModified(), later.toLocalTime());
        QVERIFY(!info.setTimeStamps(modified));
        // Two calls passed a creation time and each left one line, while the calls without one
        // left none.
        QCOMPARE(m_Log.count(QStringLiteral("CFSInfoPrivate::setTimeStamps")), 2);
        QVERIFY(m_Log.contains(QStringLiteral("(the creation time cannot be set)")));
    }

    void existsCS_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("exists");
        QTest::newRow("exact") << "Data/Report.txt" << true;
        // Only Data/Report.txt is on disk. A difference in case counts in the name as well as in
        // the folders above it.
        QTest::newRow("name in other case") << "Data/report.txt" << false;
        QTest::newRow("folder in other case") << "data/Report.txt" << false;
        QTest::newRow("missing") << "Data/none.txt" << false;
        QTest::newRow("folder") << "Data" << true;
    }

    void existsCS()
    {
        QFETCH(QString, name);
        QFETCH(bool, exists);
        QVERIFY(writeFile(text(QStringLiteral("Data/Report.txt"))));
        // Starts as false: the call must set it even for a missing name, since "not there" is a
        // certain answer too.
        bool ok = false;
        QCOMPARE(CFSInfo(path(name)).existsCS(&ok), exists);
        QVERIFY(ok);
    }

    void existsCSFailure()
    {
        // The file x does not exist, so the result would be false in either case. It is ok that
        // tells a failed query from a missing file.
        CPlatformError::inject(CPlatformError::ReadAttributes, EIO);
        bool ok = true;
        QVERIFY(!CFSInfo(path(QStringLiteral("x"))).existsCS(&ok));
        QVERIFY(!ok);
        QCOMPARE(m_Log.count(QStringLiteral("CFSInfoPrivate::existsCS")), 1);
    }
};

ZQ_TEST_MAIN(CFSInfoTest)
#include "CFSInfoTest.moc"
