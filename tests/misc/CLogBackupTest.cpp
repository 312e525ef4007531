/*
 * Tests the log housekeeping of CLogBackup on real files: zipping one log, collecting loose logs
 * and crash dumps, pruning old zips and moving logs over from earlier folders. Before each test
 * function and data row, init() supplies a fresh temporary folder and clears the crash dump
 * folder, whose place the tests do not choose and which would otherwise carry dumps from one test
 * to the next. The helpers create sparse files of exact size and age and return sorted name lists,
 * so a test can state the expected content of a folder or archive exactly. File sizes double as
 * identity: a length shows whether a file was moved, kept or overwritten.
 */
#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>
#include <quazip.h>

#include "CTestEnvironment.h"
#include "core/CGlobal.h"
#include "kernel/CSettings.h"
#include "misc/CLogBackup.h"
#include "system/CCrashHandler.h"
#include "threading/logging/CLog.h"
#include "threading/logging/CLogStream.h"

namespace {

// The type matters: 20 * MiB is then a qint64 as well, and Qt Test insists that a value streamed
// into a row has exactly the type of its column.
constexpr qint64 MiB = 1024 * 1024;

// An archive that cannot be opened gives an empty list, so comparing with a non-empty expected
// list also fails for a missing or broken zip. Sorting makes the result independent of the order
// in which entries were added.
QStringList archiveEntries(const QString &path)
{
    QuaZip archive(path);
    if (!archive.open(QuaZip::mdUnzip))
        return QStringList();
    QStringList names = archive.getFileNameList();
    names.sort();
    return names;
}

// A file of the given size (sparse zeros) and modification time.
bool makeFile(const QString &path, qint64 size, const QDateTime &modified = QDateTime())
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Opening for writing truncates, and resize() then extends the empty file without any data
    // being written, so tens of MiB cost next to nothing.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        return false;
    // setFileTime() needs the file to be open, hence the call before the QFile goes out of scope.
    // Without a valid date the time of creation stays.
    return !modified.isValid() || file.setFileTime(modified, QFileDevice::FileModificationTime);
}

// Direct files of the folder only, hidden ones included and subfolders left out. The sort is
// case-sensitive, so digits come before capitals and capitals before small letters; expected lists
// must be written in that order.
QStringList filesIn(const QString &folder, const QString &pattern = QStringLiteral("*"))
{
    return QDir(folder).entryList(QStringList() << pattern, QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, so moving a declaration
// changes when the test runs. A slot ending in _data supplies the rows for the slot it is named
// after.
class CLogBackupTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void backupLogZipsUnderBaseName();
    void backupLogRefuses();
    void looseLogsCollected_data();
    void looseLogsCollected();
    void oldBackupsPruned();
    void crashDumpsCollected();
    void failedCrashReportKeepsDumps();
    void oldFoldersMoved();
    void namesWithBackslashesStayInside();
    // These two start a log, which takes Qt's message handler from the test
    // framework: they come last.
    void rotationZipsTheLog();
    void restartOfLoggingReportsCrashes();

private:
    // Plain joining without any cleaning, so backslashes and dots in a test name reach the file
    // system unchanged.
    QString path(const QString &name) const { return m_Dir->path() + QLatin1Char('/') + name; }
    std::unique_ptr<QTemporaryDir> m_Dir;
};

void CLogBackupTest::init()
{
    // Replacing the pointer destroys the previous QTemporaryDir, which deletes its folder with
    // everything the last test left there.
    m_Dir.reset(new QTemporaryDir);
    QVERIFY(m_Dir->isValid());
    QDir(CCrashHandler::getDumpFolder().toString()).removeRecursively();
}

void CLogBackupTest::backupLogZipsUnderBaseName()
{
    QVERIFY(makeFile(path("logs/20130328_101500_log.log"), 1000));
    // The folder is created when missing.
    QVERIFY(CLogBackup::backupLog(CPath(path("zipped")), CPath(path("logs/20130328_101500_log.log"))));
    QVERIFY(!QFile::exists(path("logs/20130328_101500_log.log")));
    // The zip takes the log's base name, while the entry keeps the full file name and carries no
    // folder.
    QCOMPARE(archiveEntries(path("zipped/20130328_101500_log.zip")), QStringList({ "20130328_101500_log.log" }));
}

void CLogBackupTest::backupLogRefuses()
{
    QVERIFY(!CLogBackup::backupLog(CPath(path("logs")), CPath(path("logs/missing.log"))));

    // An earlier rotation's zip is still there: the log stays where it is.
    QVERIFY(makeFile(path("logs/MainThread.log"), 10));
    QVERIFY(makeFile(path("logs/MainThread.zip"), 5));
    // Must be announced before the call. It also works as a check: the test fails if the message
    // never arrives.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("failed to zip log:"));
    QVERIFY(!CLogBackup::backupLog(CPath(path("logs")), CPath(path("logs/MainThread.log"))));
    // The sizes 10 and 5 differ on purpose: they show that neither file was replaced by the other
    // or by a new zip.
    QCOMPARE(QFileInfo(path("logs/MainThread.log")).size(), 10);
    QCOMPARE(QFileInfo(path("logs/MainThread.zip")).size(), 5);
}

void CLogBackupTest::rotationZipsTheLog()
{
    const QString logs = path("logs");
    // One byte over the limit, so the restart has to put this log away instead of continuing it.
    QVERIFY(makeFile(logs + "/20200101_000000_log.log", CLog::MaxLogFileSize + 1));
    {
        // The block ends the log's life before the folder is examined, so nothing is still writing
        // to the files that are read below.
        CLog log(QStringLiteral("log.log"));
        log.restart(CPath(logs), CLog::eLevelDebug, CLog::eFile, false);
        ZQ_WARNING << "after rotation";
        log.stop();
    }
    QCOMPARE(archiveEntries(logs + "/20200101_000000_log.zip"), QStringList({ "20200101_000000_log.log" }));
    const QStringList remaining = filesIn(logs, "*.log");
    QCOMPARE(remaining.size(), 1);
    // The one log left is a new file under another name, not the old one emptied and reused.
    QVERIFY(remaining.first() != QLatin1String("20200101_000000_log.log"));
    QFile current(logs + QLatin1Char('/') + remaining.first());
    QVERIFY(current.open(QIODevice::ReadOnly));
    const QByteArray text = current.readAll();
    QVERIFY(text.contains("Start logging"));
    QVERIFY(text.contains("after rotation"));
}

void CLogBackupTest::looseLogsCollected_data()
{
    QTest::addColumn<qint64>("logSize");
    QTest::addColumn<qint64>("textSize");
    QTest::addColumn<bool>("zipped");

    // The sums are 35, 30 and 25 MiB. The first two are zipped and the last is not, so a total of
    // exactly 30 MiB already counts as too much.
    QTest::newRow("35 MiB") << 20 * MiB << 15 * MiB << true;
    QTest::newRow("exactly 30 MiB") << 20 * MiB << 10 * MiB << true;
    QTest::newRow("25 MiB") << 20 * MiB << 5 * MiB << false;
}

void CLogBackupTest::looseLogsCollected()
{
    QFETCH(qint64, logSize);
    QFETCH(qint64, textSize);
    QFETCH(bool, zipped);

    const QString logs = path("logs");
    // The log size is split over two files, 10 MiB each, so no single file reaches the limit and
    // the decision has to come from the sum of logs and texts.
    QVERIFY(makeFile(logs + "/a.log", logSize / 2));
    QVERIFY(makeFile(logs + "/b.log", logSize / 2));
    QVERIFY(makeFile(logs + "/notes.txt", textSize));
    // Neither this file nor the log in the subfolder may be collected: one has another suffix, the
    // other is not directly in the folder.
    QVERIFY(makeFile(logs + "/other.dat", 3 * MiB));
    QVERIFY(makeFile(logs + "/sub/deep.log", MiB));

    CLogBackup backup;
    // Starts with the opposite of the expected value, so the check proves that the call writes the
    // flag even when there are no dumps.
    bool crashDumps = true;
    QVERIFY(backup.saveAndBackupLogs(CPath(), CPath(logs), &crashDumps));
    QVERIFY(!crashDumps);

    const QStringList zips = filesIn(logs, "*_logs.zip");
    if (zipped) {
        QCOMPARE(zips.size(), 1);
        QVERIFY(QRegularExpression("^\\d{8}_\\d{6}_logs\\.zip$").match(zips.first()).hasMatch());
        QCOMPARE(archiveEntries(logs + QLatin1Char('/') + zips.first()), QStringList({ "a.log", "b.log", "notes.txt" }));
        QCOMPARE(filesIn(logs), QStringList({ zips.first(), "other.dat" }));
    } else {
        QVERIFY(zips.isEmpty());
        QCOMPARE(filesIn(logs), QStringList({ "a.log", "b.log", "notes.txt", "other.dat" }));
    }
    QVERIFY(QFile::exists(logs + "/sub/deep.log"));
}

void CLogBackupTest::oldBackupsPruned()
{
    const QString logs = path("logs");
    const QDateTime now = QDateTime::currentDateTime();
    QVERIFY(makeFile(logs + "/newest.zip", 10 * MiB, now.addSecs(-10)));
    QVERIFY(makeFile(logs + "/second.zip", 10 * MiB, now.addSecs(-20)));
    QVERIFY(makeFile(logs + "/third.zip", 10 * MiB, now.addSecs(-30)));
    QVERIFY(makeFile(logs + "/oldest.zip", 5 * MiB, now.addSecs(-40)));
    // Older than all the zips, yet it must survive, because pruning concerns zips only.
    QVERIFY(makeFile(logs + "/keep.log", MiB, now.addSecs(-50)));

    CLogBackup backup;
    QVERIFY(backup.removeOldBackups(CPath(logs)));
    // All four zips make 35 MiB. The two newest, 20 MiB, stay; with the third it would be 30 MiB,
    // which is too much. The oldest goes as well, although its 5 MiB would bring the total to only
    // 25.
    QCOMPARE(filesIn(logs), QStringList({ "keep.log", "newest.zip", "second.zip" }));

    // Within the limit nothing goes.
    QVERIFY(backup.removeOldBackups(CPath(logs)));
    QCOMPARE(filesIn(logs).size(), 3);
}

void CLogBackupTest::crashDumpsCollected()
{
    const QString dumps = CCrashHandler::getDumpFolder().toString();
    QVERIFY(makeFile(dumps + "/Korvalink.dmp", 100));
    QVERIFY(makeFile(dumps + "/Korvalink_2.dmp", 200));
    QVERIFY(makeFile(dumps + "/Other.dmp", 300));

    const QString logs = path("logs");
    CLogBackup backup;
    bool crashDumps = false;
    QVERIFY(backup.saveAndBackupLogs(CPath(), CPath(logs), &crashDumps));
    QVERIFY(crashDumps);
    const QStringList reports = filesIn(logs, "*_crashreport.zip");
    QCOMPARE(reports.size(), 1);
    QCOMPARE(archiveEntries(logs + QLatin1Char('/') + reports.first()), QStringList({ "Korvalink.dmp", "Korvalink_2.dmp" }));
    // Dumps are chosen by file name: the foreign one is neither packed nor deleted, and on the
    // next start it does not count as a crash.
    QCOMPARE(filesIn(dumps), QStringList({ "Other.dmp" }));

    // Next start: nothing found.
    QVERIFY(backup.saveAndBackupLogs(CPath(logs), CPath(logs), &crashDumps));
    // This call passed the same folder as old and new place, which must not disturb the files
    // already there.
    QVERIFY(!crashDumps);
    QCOMPARE(filesIn(logs, "*_crashreport.zip").size(), 1);
}

void CLogBackupTest::failedCrashReportKeepsDumps()
{
    const QString dumps = CCrashHandler::getDumpFolder().toString();
    QVERIFY(makeFile(dumps + "/Korvalink.dmp", 100));
    // Every name the report can get in the next seconds is taken.
    const QDateTime now = QDateTime::currentDateTime();
    // With a start at 10:15:00 the names from 101500 to 101504 are taken. The call below has to
    // happen within these five seconds for the clash to occur.
    for (int second = 0; second < 5; ++second)
        QVERIFY(makeFile(path("logs/") + now.addSecs(second).toString("yyyyMMdd_hhmmss") + "_crashreport.zip", 1));

    CLogBackup backup;
    bool crashDumps = false;
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("failed to zip crashreport"));
    QVERIFY(!backup.collectCrashDumps(CPath(path("logs")), &crashDumps));
    // The flag is set although the call failed: dumps were found, and the caller has to learn of
    // them even without a report.
    QVERIFY(crashDumps);
    QCOMPARE(filesIn(dumps), QStringList({ "Korvalink.dmp" }));
}

void CLogBackupTest::oldFoldersMoved()
{
    const QString data = path("data");
    // The logsBackup folder is not passed to the call; it is found below the data path, so this
    // setting has to come first.
    QVERIFY(sSettings()->setSetting(SettingID::DataPath, data));
    QVERIFY(makeFile(path("old/logs/a.log"), 10));
    QVERIFY(makeFile(path("old/logs/MainThread.log"), 11));
    QVERIFY(makeFile(path("old/logs/sub/b.txt"), 12));
    QVERIFY(makeFile(data + "/logsBackup/c.zip", 13));
    const QString logs = data + "/logs";
    QVERIFY(makeFile(logs + "/MainThread.log", 14));

    CLogBackup backup;
    bool crashDumps = true;
    QVERIFY(backup.saveAndBackupLogs(CPath(path("old/logs")), CPath(logs), &crashDumps));
    QVERIFY(!QFileInfo::exists(path("old/logs")));
    QVERIFY(!QFileInfo::exists(data + "/logsBackup"));
    // The name already taken gets _1 before its suffix. The list follows the sort order, where '.'
    // comes before '_' and capitals before small letters.
    QCOMPARE(filesIn(logs), QStringList({ "MainThread.log", "MainThread_1.log", "a.log", "c.zip" }));
    // Nothing overwritten: the file already there keeps its content.
    QCOMPARE(QFileInfo(logs + "/MainThread.log").size(), 14);
    QCOMPARE(QFileInfo(logs + "/MainThread_1.log").size(), 11);
    QCOMPARE(QFileInfo(logs + "/sub/b.txt").size(), 12);
}

// "..\victim.txt" and "..\outside-dir" are names of their own on Linux: the
// move and the collection of loose logs handle them as themselves, and
// nothing beside the log folders changes.
void CLogBackupTest::namesWithBackslashesStayInside()
{
    QVERIFY(sSettings()->setSetting(SettingID::DataPath, path("data")));
    QVERIFY(makeFile(path("old/logs/..\\victim.txt"), 7));
    QVERIFY(makeFile(path("old/logs/..\\outside-dir/inner.log"), 8));
    const QString logs = path("new/logs");
    // Reaches the 30 MiB limit alone, so the loose logs are collected and the odd names have to
    // pass through the zip step too.
    QVERIFY(makeFile(logs + "/big.log", 30 * MiB));
    QVERIFY(makeFile(logs + "/..\\victim.txt", 9));
    // These files sit exactly where the odd names would lead if a backslash were taken for a
    // separator. Their 5 bytes differ from the 7, 8 and 9 used above, so an overwrite would show.
    for (const char *outside : { "old/victim.txt", "old/outside-dir/keep.log", "new/victim.txt",
                                 "new/outside-dir/keep.log" })
        QVERIFY(makeFile(path(outside), 5));

    CLogBackup backup;
    bool crashDumps = true;
    // One warning for each of the two entries whose backslash cannot be kept in the archive.
    for (int i = 0; i < 2; ++i)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("stored with '_' in its place"));
    QVERIFY(backup.saveAndBackupLogs(CPath(path("old/logs")), CPath(logs), &crashDumps));

    // The file already in the new folder went into the loose-log zip and
    // was removed; the moved one was renamed beside it first.
    const QStringList zips = filesIn(logs, "*_logs.zip");
    QCOMPARE(zips.size(), 1);
    // The moved file met a file of the same name. The _1 goes before the first dot, here the very
    // first character, which gives "_1..\victim.txt"; the zip then stores '_' for the backslash.
    QCOMPARE(archiveEntries(logs + QLatin1Char('/') + zips.first()),
             QStringList({ ".._victim.txt", "_1.._victim.txt", "big.log" }));
    QCOMPARE(filesIn(logs), QStringList({ zips.first() }));
    QCOMPARE(QFileInfo(logs + "/..\\outside-dir/inner.log").size(), 8);
    QVERIFY(!QFileInfo::exists(path("old/logs")));
    for (const char *outside : { "old/victim.txt", "old/outside-dir/keep.log", "new/victim.txt",
                                 "new/outside-dir/keep.log" })
        QCOMPARE(QFileInfo(path(outside)).size(), 5);
    QCOMPARE(QDir(path("new/outside-dir")).entryList(QDir::Files), QStringList({ "keep.log" }));
    QCOMPARE(QDir(path("new")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             QStringList({ "logs", "outside-dir", "victim.txt" }));
}

void CLogBackupTest::restartOfLoggingReportsCrashes()
{
    const QString data = path("restart");
    // The settings have to be in place before logging is reinitialised, as the log folder is taken
    // from the data path, with "/logs" added.
    QVERIFY(sSettings()->setSetting(SettingID::DataPath, data));
    QVERIFY(sSettings()->setSetting(SettingID::LoggingChannel, QStringLiteral("file")));
    QVERIFY(makeFile(CCrashHandler::getDumpFolder().toString() + "/Korvalink.dmp", 100));
    QVERIFY(!sLog()->hasCrashReports());

    QVERIFY(sLog()->reinitializeLogging());
    sLog()->stop();
    // The result outlives stop(), so the crash can still be reported after the log has been
    // closed.
    QVERIFY(sLog()->hasCrashReports());
    const QStringList reports = filesIn(data + "/logs", "*_crashreport.zip");
    QCOMPARE(reports.size(), 1);
    QCOMPARE(archiveEntries(data + "/logs/" + reports.first()), QStringList({ "Korvalink.dmp" }));
    QVERIFY(filesIn(CCrashHandler::getDumpFolder().toString()).isEmpty());
}

// The moc output is included below because a class with Q_OBJECT is defined in this source file
// and not in a header.
ZQ_TEST_MAIN(CLogBackupTest)
#include "CLogBackupTest.moc"
