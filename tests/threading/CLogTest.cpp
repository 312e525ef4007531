/*
 * Tests CLog from the logging statements down to the bytes on disk. Most tests start a log on a
 * folder of their own, log a few lines and read the files back as text; rotation into zips and
 * collecting with CLogBatch are checked in the same way. Two tests run a child process, to kill it
 * or to capture its output streams. The message parser is compared with referenceText(), a plain
 * string version of the same rules. The log works through Qt's process-wide message handler, so
 * plain qWarning() calls land in it as well, and stop() has to hand the previous handler back.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <memory>
#include <quazip.h>
#include <quazipfile.h>
#include <vector>

#include "CRecordingLog.h"
#include "CTestChildProcess.h"
#include "CTestEnvironment.h"
#include "threading/logging/CContext.h"
#include "threading/logging/CLog.h"
#include "threading/logging/CLogBatch.h"
#include "threading/logging/CLogContext.h"
#include "threading/logging/CLogStream.h"
#include "threading/logging/CLogZipper.h"
#include "threading/threads/CBasicThread.h"

namespace {

// Gives the log line a short qualified name to show, CFoo::bar, which the location check can look
// for.
struct CFoo
{
    static void bar() { ZQ_WARNING << QStringLiteral("x") << 5; }
};

QStringList logFiles(const QString &folder)
{
    // Returns bare names sorted by name. A folder that doesn't exist gives an empty list.
    return QDir(folder).entryList(QStringList(QStringLiteral("*.log")), QDir::Files, QDir::Name);
}

QString readAll(const QString &path)
{
    QFile file(path);
    // A file that can't be opened gives a null string, so a check for some text in it fails just
    // as with an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The text of the one entry of a zip, or a null string.
QString zippedText(const QString &path)
{
    QuaZip archive(path);
    // Anything but exactly one entry counts as a failure, so a zip that gathered several files
    // can't pass.
    if (!archive.open(QuaZip::mdUnzip) || archive.getEntriesCount() != 1 || !archive.goToFirstFile())
        return QString();
    QuaZipFile entry(&archive);
    if (!entry.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(entry.readAll());
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure too. The file is closed when it goes out of scope, before
    // the caller looks at it.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class CLoggingThread : public CBasicThread
{
public:
    explicit CLoggingThread(const QString &name)
        : CBasicThread(false, name)
    {
    }

protected:
    // Logs a single line from the new thread and ends, so one run of the thread adds one line to
    // count or to look for.
    void runMethod() override { ZQ_WARNING << QStringLiteral("from worker"); }
};

// Keeps the messages as the handler receives them, before any parsing.
class CRawMessageLog : public CLog
{
public:
    CRawMessageLog()
        : CLog(QStringLiteral("log.log"))
    {
    }
    // The base destructor would be too late for this: by then messages is gone and a virtual call
    // no longer reaches the override below.
    ~CRawMessageLog() override { withdraw(); }

    void handleMessage(QtMsgType type, const QString &message) override
    {
        messages.append(message);
        CLog::handleMessage(type, message);
    }

    QStringList messages;
};

class CActivityThread : public CBasicThread
{
public:
    CActivityThread()
        : CBasicThread(false, QStringLiteral("Worker"))
    {
    }
    // Filled by the thread and read by the test after wait(), so it needs no lock.
    QStringList prefixes;

protected:
    void runMethod() override
    {
        // The activity comes before the thread's name: ASAP2 and Worker give ASAP2:Worker, or
        // ASAP2 alone in the form without the name.
        setActivity(QStringLiteral("ASAP2"));
        const CLogContext located(QStringLiteral("f.cpp"), QStringLiteral("C::m"), QStringLiteral("7"),
            QStringLiteral("[Info]"));
        const CLogContext bare(QString(), QString(), QString(), QStringLiteral("[QWarning]"));
        // The order matters to the test that compares the list: the located context first, then
        // the bare one, each with false and then true.
        prefixes << located.getPrefix(false) << located.getPrefix(true) << bare.getPrefix(false) << bare.getPrefix(true);
    }
};

// How the handler read a message before it parsed views: trim, split the
// marker's fields, join the quoted items with QString::replace.
QString referenceText(QString text, QString *tag)
{
    text = text.trimmed();
    *tag = QStringLiteral("[QWarning]");
    // In "<@[[Log]|f|C::m|1]@>" the closing group is found at index 18. The opening takes indexes
    // 0 to 3, so the fields are the 14 characters from index 4 on: [Log]|f|C::m|1. A closing index
    // below 4 means that no group was found (-1) or that it overlaps the opening; the message then
    // stays whole.
    const int close = text.indexOf(QStringLiteral("]@>\""));
    if (text.isEmpty() || !text.startsWith(QStringLiteral("\"<@[")) || close < 4)
        return text;
    // Empty parts are kept, so ||| still gives four fields and counts as a marker. With three or
    // five fields the text is returned untouched, marker included.
    const QStringList parts = text.mid(4, close - 4).split(QLatin1Char('|'), Qt::KeepEmptyParts);
    if (parts.size() != 4)
        return text;
    QString rest = text.mid(close + 4).trimmed();
    // The size check spares a lone quote, which both starts and ends the text but is no pair.
    if (rest.size() >= 2 && rest.startsWith(QLatin1Char('"')) && rest.endsWith(QLatin1Char('"')))
        rest = rest.mid(1, rest.size() - 2);
    if (!parts.at(0).isEmpty())
        *tag = parts.at(0);
    // With the outer quotes off, "a" "b" has become a" "b. Replacing the inner quote, blank and
    // quote by one blank gives a b.
    return rest.replace(QStringLiteral("\" \""), QStringLiteral(" "));
}

} // namespace

class CLogTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_Dir;
    QString m_Folder;

    // restart() serves for the first start as well. init() has removed the folder, so the log has
    // to create it by itself.
    void startFileLog(CLog &log, int level = CLog::eLevelWarning, bool perThread = false)
    {
        log.restart(CPath(m_Folder), level, CLog::eFile, perThread);
    }

    QString onlyLogText()
    {
        const QStringList files = logFiles(m_Folder);
        // Gives a null string unless there is exactly one log file, so a test that looks for its
        // text also fails when a second file turns up.
        return files.size() == 1 ? readAll(m_Folder + QLatin1Char('/') + files.first()) : QString();
    }

private slots:
    void initTestCase()
    {
        // Set before the first line is logged, since the C library may read the zone once and keep
        // it.
        qputenv("TZ", "Asia/Kathmandu");
    }

    void init()
    {
        // The rows of a data-driven test share the function's name and so the folder, which is why
        // it is removed before each row.
        m_Folder = m_Dir.path() + QStringLiteral("/logs-") + QString::fromLatin1(QTest::currentTestFunction());
        QDir(m_Folder).removeRecursively();
    }

    void warningStatementHasTimeThreadAndLocation()
    {
        CLog log(QStringLiteral("log.log"));
        startFileLog(log);
        CFoo::bar();
        log.stop();

        const QString text = onlyLogText();
        // The quotes around x stay, because the text "x" 5 doesn't end in a quote; only a text
        // with a quote at both ends loses them.
        const QRegularExpression line(QStringLiteral(
            "^\\d{6} \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[Warning\\] MainThread CLogTest\\.cpp:CFoo::bar\\(\\d+\\) \"x\" 5$"),
            QRegularExpression::MultilineOption);
        QVERIFY2(line.match(text).hasMatch(), qPrintable(text));
    }

    void contextLabelsFollowTheText()
    {
        CLog log(QStringLiteral("log.log"));
        startFileLog(log);
        {
            // A label is the last part of its path, and the outer scope comes first: src/x/a and
            // src/y/b give a;b. The empty label adds nothing, not even a separator.
            CContext outer("src/x/a");
            CContext inner("src/y/b");
            CContext empty("");
            // The place markers must come out as they are, so a line can't be built by running
            // arg() over a string that already holds the text.
            ZQ_WARNING << QStringLiteral("with stack %1 %2");
        }
        ZQ_WARNING << QStringLiteral("without stack");
        log.stop();

        const QString text = onlyLogText();
        QVERIFY2(text.contains(QStringLiteral(" with stack %1 %2 Stack: a;b\n")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral(" without stack\n")), qPrintable(text));
        // The scopes have ended, so their labels must be off the stack again; the line before this
        // already had none.
        QVERIFY(CContext::getStack().isEmpty());
    }

    void levelsFilterStatementsAndPlainMessages_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("debugWritten");
        QTest::addColumn<bool>("warningWritten");
        QTest::addColumn<bool>("criticalWritten");
        // Each group pairs a plain Qt message with a statement: qDebug() with ZQ_LOG, qWarning()
        // with ZQ_INFO and qCritical() with ZQ_ERROR. A level lets its own group and the higher
        // ones through, and from fatal on none of the three is written.
        QTest::newRow("debug") << int(CLog::eLevelDebug) << true << true << true;
        QTest::newRow("warning") << int(CLog::eLevelWarning) << false << true << true;
        QTest::newRow("critical") << int(CLog::eLevelCritical) << false << false << true;
        QTest::newRow("fatal") << int(CLog::eLevelFatal) << false << false << false;
        QTest::newRow("none") << int(CLog::eLevelNone) << false << false << false;
    }

    void levelsFilterStatementsAndPlainMessages()
    {
        QFETCH(int, level);
        QFETCH(bool, debugWritten);
        QFETCH(bool, warningWritten);
        QFETCH(bool, criticalWritten);

        CLog log(QStringLiteral("log.log"));
        startFileLog(log, level);
        qDebug() << "plain-debug";
        ZQ_LOG << "statement-debug";
        qWarning() << "plain-warning";
        ZQ_INFO << "statement-info";
        qCritical() << "plain-critical";
        ZQ_ERROR << "statement-error";
        log.stop();

        const QString text = onlyLogText();
        // There are two blanks before the text of a plain message: the prefix ends in one where
        // the location would follow, and the separator adds the other.
        QCOMPARE(text.contains(QStringLiteral("[QDebug] MainThread  plain-debug")), debugWritten);
        QCOMPARE(text.contains(QStringLiteral("[Log] MainThread")), debugWritten);
        QCOMPARE(text.contains(QStringLiteral("[QWarning] MainThread  plain-warning")), warningWritten);
        QCOMPARE(text.contains(QStringLiteral("[Info] MainThread")), warningWritten);
        QCOMPARE(text.contains(QStringLiteral("[QCritical] MainThread  plain-critical")), criticalWritten);
        QCOMPARE(text.contains(QStringLiteral("[Error] MainThread")), criticalWritten);
    }

    void levelFromSettingIndex()
    {
        QCOMPARE(CLog::levelFromSettingIndex(0), int(CLog::eLevelDebug));
        QCOMPARE(CLog::levelFromSettingIndex(1), int(CLog::eLevelWarning));
        QCOMPARE(CLog::levelFromSettingIndex(2), int(CLog::eLevelCritical));
        QCOMPARE(CLog::levelFromSettingIndex(3), int(CLog::eLevelFatal));
        QCOMPARE(CLog::levelFromSettingIndex(4), int(CLog::eLevelNone));
        // An index outside 0 to 4 falls back to the warning level.
        QCOMPARE(CLog::levelFromSettingIndex(-1), int(CLog::eLevelWarning));
        QCOMPARE(CLog::levelFromSettingIndex(9), int(CLog::eLevelWarning));
    }

    void assertionIsLoggedAndReturns()
    {
        CLog log(QStringLiteral("log.log"));
        startFileLog(log);
        int reached = 0;
        {
            CAssertSpy spy;
            // reached is 0 here, so the assertion fails. It must be logged and then return, or the
            // next line would not set reached to 1. The %1 has to come through unchanged.
            ZQ_ASSERT(reached == 1 && "%1");
            reached = 1;
            QVERIFY(spy.contains(QStringLiteral("reached == 1 && \"%1\"")));
        }
        log.stop();
        QCOMPARE(reached, 1);
        const QString text = onlyLogText();
        // The line's own location is the function that prints assertions. Where the assertion
        // stands is told in the text after it.
        QVERIFY2(text.contains(QStringLiteral(
                     "[Assert] MainThread CLogStream.cpp:zqPrintAssert(")),
            qPrintable(text));
        QVERIFY2(QRegularExpression(QStringLiteral(
                     "ASSERT: \"reached == 1 && \"%1\"\" in file CLogTest\\.cpp, line \\d+\\n"))
                     .match(text)
                     .hasMatch(),
            qPrintable(text));
    }

    void assertionBelowCriticalLevelWritesNothing()
    {
        CLog log(QStringLiteral("log.log"));
        // The fatal level lies above that of an assertion, so its line is dropped. The check holds
        // whether or not a log file was created at all.
        startFileLog(log, CLog::eLevelFatal);
        CAssertSpy spy;
        ZQ_ASSERT(false);
        log.stop();
        QVERIFY(!onlyLogText().contains(QStringLiteral("ASSERT")));
    }

    void newFileThenRestartAppends()
    {
        CLog log(QStringLiteral("log.log"));
        startFileLog(log);
        ZQ_WARNING << "first";
        log.stop();
        QStringList files = logFiles(m_Folder);
        QCOMPARE(files.size(), 1);
        // The name is made of eight digits, six digits and the name given to CLog, as in
        // 20260101_000000_log.log.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{8}_\\d{6}_log\\.log$")).match(files.first()).hasMatch(),
            qPrintable(files.first()));
        QString text = onlyLogText();
        QFile raw(m_Folder + QLatin1Char('/') + files.first());
        QVERIFY(raw.open(QIODevice::ReadOnly));
        // Compared as raw bytes, because the UTF-8 byte order mark in front of the 80 dashes may
        // be lost when the text is decoded.
        QVERIFY(raw.readAll().startsWith(QByteArray("\xEF\xBB\xBF") + QByteArray(80, '-') + "\nStart logging: "));

        // The same CLog object goes on with the file it had: the list of files stays the same, and
        // the start and stop lines are there twice.
        startFileLog(log);
        ZQ_WARNING << "second";
        log.stop();
        QCOMPARE(logFiles(m_Folder), files);
        text = onlyLogText();
        QCOMPARE(text.count(QStringLiteral("Start logging: ")), 2);
        QCOMPARE(text.count(QStringLiteral("Stop logging: ")), 2);
        QVERIFY(text.indexOf(QStringLiteral("first")) < text.indexOf(QStringLiteral("second")));
    }

    void perThreadFilesAreNamedAfterThreadsAndStartEmpty()
    {
        CLog log(QStringLiteral("log.log"));
        // Files named after threads carry no time, so the second round meets those of the first.
        // They must start empty: only round 1 is left in MainThread.log, and the worker's line is
        // there once and not twice.
        for (int round = 0; round < 2; ++round) {
            startFileLog(log, CLog::eLevelWarning, true);
            ZQ_WARNING << QStringLiteral("main round %1").arg(round);
            CLoggingThread worker(QStringLiteral("Worker"));
            worker.startThread();
            QVERIFY(worker.wait(5000));
            log.stop();
        }
        QCOMPARE(logFiles(m_Folder), QStringList({ QStringLiteral("MainThread.log"), QStringLiteral("Worker.log") }));
        const QString main = readAll(m_Folder + QStringLiteral("/MainThread.log"));
        QVERIFY(main.contains(QStringLiteral("main round 1")));
        QVERIFY(!main.contains(QStringLiteral("main round 0")));
        // The thread's name is missing between the tag and the location, as the name of the file
        // tells it already.
        QVERIFY2(main.contains(QStringLiteral("[Warning] CLogTest.cpp:CLogTest::")), qPrintable(main));
        const QString worker = readAll(m_Folder + QStringLiteral("/Worker.log"));
        QCOMPARE(worker.count(QStringLiteral("from worker")), 1);
    }

    void oversizedFileIsZippedAndStartedAfresh()
    {
        CLog log(QStringLiteral("log.log"));
        startFileLog(log);
        ZQ_WARNING << "opens the file";
        const QString name = logFiles(m_Folder).value(0);
        QVERIFY(!name.isEmpty());
        const QString path = m_Folder + QLatin1Char('/') + name;

        // The log counts the bytes it wrote: a limit of exactly the file's
        // size does not rotate it yet.
        log.setMaxFileSize(QFileInfo(path).size());
        // The size is checked before a line is written. At exactly the limit this line still goes
        // into the old file and pushes it over; the next line finds it too big, rotates it and
        // becomes the first text of the new one.
        ZQ_WARNING << "exactly at the limit";
        QVERIFY(QFile::exists(path));
        QVERIFY(QDir(m_Folder).entryList(QStringList(QStringLiteral("*.zip"))).isEmpty());

        ZQ_WARNING << "past the limit";
        log.stop();
        // The zip's name is the log's name up to its first dot: 20260101_000000_log.log gives
        // 20260101_000000_log.zip.
        const QString zip = m_Folder + QLatin1Char('/') + name.left(name.indexOf(QLatin1Char('.'))) + QStringLiteral(".zip");
        QVERIFY(QFile::exists(zip));
        // Within the same second the new file may get the old one's name.
        QVERIFY(!QFile::exists(path) || !readAll(path).contains(QStringLiteral("opens the file")));
        // Rotated files wait in .rotating until they are zipped. After stop() the folder must be
        // gone, so no zip is still pending.
        QVERIFY(!QFileInfo::exists(m_Folder + QStringLiteral("/.rotating")));
        const QString text = onlyLogText();
        QVERIFY2(text.contains(QStringLiteral("Start logging: ")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("past the limit")));
        QVERIFY(!text.contains(QStringLiteral("exactly at the limit")));
    }

    void repeatedRotationsOfAThreadFileKeepEveryZip()
    {
        CLog log(QStringLiteral("log.log"));
        startFileLog(log, CLog::eLevelWarning, true);
        // With 40 characters of text and a long location in each line, the 60 lines come to
        // several times 2000 bytes, enough for two rotations or more.
        log.setMaxFileSize(2000);
        for (int i = 0; i < 60; ++i)
            ZQ_WARNING << QString(40, QLatin1Char('x')) << i;
        log.stop();

        const QStringList zips = QDir(m_Folder).entryList(QStringList(QStringLiteral("*.zip")), QDir::Files, QDir::Name);
        QVERIFY2(zips.size() >= 2, qPrintable(zips.join(QLatin1Char(' '))));
        QVERIFY(zips.contains(QStringLiteral("MainThread.zip")));
        // A thread's file has the same name after each rotation, so the second zip needs a number
        // to leave the first one alone.
        QVERIFY(zips.contains(QStringLiteral("MainThread-2.zip")));
        QVERIFY(!QFileInfo::exists(m_Folder + QStringLiteral("/.rotating")));
        QVERIFY(readAll(m_Folder + QStringLiteral("/MainThread.log")).contains(QStringLiteral(" 59\n")));
    }

    void zipperZipsOffTheCallersThread()
    {
        // The zip lock held here would block a zip made by add() itself.
        const QString staging = m_Folder + QStringLiteral("/.rotating");
        const CPath rotated = CPath::fromLocalPath(staging + QStringLiteral("/Worker.log"));
        QVERIFY(QDir().mkpath(staging));
        QVERIFY(writeFile(rotated.toString(), "rotated\n"));
        CPath zipped;
        // The callback is given the rotated file. The test compares it only after finish(), when
        // the zipping is over.
        CLogZipper zipper([&zipped](const CPath &file) { zipped = file; });
        {
            QWriteLocker hold(&zipper.zipLock());
            zipper.add(CPath(m_Folder), rotated);
            // The file still counts as queued and still exists, because the zip can't be made
            // while the lock is held.
            QVERIFY(zipper.contains(rotated));
            QVERIFY(QFile::exists(rotated.toString()));
        }
        // The lock must be released before this call: finish() waits for the zip, and the zip
        // waits for the lock.
        zipper.finish();
        QVERIFY(!zipper.contains(rotated));
        QCOMPARE(zippedText(m_Folder + QStringLiteral("/Worker.zip")), QStringLiteral("rotated\n"));
        QVERIFY(!QFile::exists(rotated.toString()));
        QCOMPARE(zipped, rotated);
    }

    void linesAcrossRotationsStayWholeAndInOrder_data()
    {
        QTest::addColumn<bool>("collect");
        QTest::newRow("written at once") << false;
        QTest::newRow("collected") << true;
    }

    void linesAcrossRotationsStayWholeAndInOrder()
    {
        // Lines go on while earlier files are zipped; at debug level the
        // zipping thread's own lines rotate its own file too. Destroying the
        // log right after a rotation waits for that zip. Collected lines
        // go into the file they were collected for before it is rotated.
        QFETCH(bool, collect);
        auto log = std::make_unique<CLog>(QStringLiteral("log.log"));
        startFileLog(*log, CLog::eLevelDebug, true);
        log->setMaxFileSize(3000);
        // 300 lines of more than 80 bytes make over 24000 bytes, about eight files of 3000, so the
        // five zips asked for below leave some room.
        const int count = 300;
        {
            const CLogBatch lines(collect ? CLogBatch::Collect : CLogBatch::WriteAtOnce);
            for (int i = 0; i < count; ++i)
                ZQ_WARNING << QStringLiteral("line %1 ").arg(i) + QString(60, QLatin1Char('x'));
            // The log is destroyed while the batch is still open, so lines that were collected but
            // not yet written have to reach the file here.
            log.reset();
        }

        QString text;
        int zips = 0;
        // Zips are read in the order they were made: MainThread.zip, then MainThread-2.zip,
        // MainThread-3.zip and so on up to the first number without a file. The current log file
        // holds the newest lines and is added last.
        for (int n = 1;; ++n) {
            const QString zip = m_Folder + (n == 1 ? QStringLiteral("/MainThread.zip")
                                                   : QStringLiteral("/MainThread-%1.zip").arg(n));
            if (!QFile::exists(zip))
                break;
            const QString zipped = zippedText(zip);
            QVERIFY2(!zipped.isEmpty(), qPrintable(zip));
            text += zipped;
            ++zips;
        }
        QVERIFY2(zips >= 5, qPrintable(QString::number(zips)));
        text += readAll(m_Folder + QStringLiteral("/MainThread.log"));
        QList<int> numbers;
        // The x after the number picks out the test's own lines, since at debug level the files
        // can hold others as well.
        QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral(" line (\\d+) x")).globalMatch(text);
        while (it.hasNext())
            numbers << it.next().captured(1).toInt();
        // The count shows lost or doubled lines, and the loop below shows lines out of order.
        QCOMPARE(numbers.size(), count);
        for (int i = 0; i < count; ++i)
            QCOMPARE(numbers.at(i), i);
        QVERIFY(!QFileInfo::exists(m_Folder + QStringLiteral("/.rotating")));
    }

    void collectedLinesReachTheFileAtTheFlushPoint()
    {
        CLog log(QStringLiteral("log.log"));
        startFileLog(log, CLog::eLevelDebug);
        // Creates the file before anything is collected, so a missing text later means a line held
        // back and not a missing file.
        ZQ_LOG << "opens the file";
        {
            const CLogBatch lines;
            ZQ_LOG << "first collected";
            ZQ_WARNING << "second collected";
            QVERIFY(!onlyLogText().contains(QStringLiteral("first collected")));
            CLogBatch::flush();
            const QString text = onlyLogText();
            const int first = text.indexOf(QStringLiteral("first collected"));
            // indexOf() gives -1 for a missing text, which would pass the order check alone; hence
            // the test for first > 0.
            QVERIFY2(first > 0 && first < text.indexOf(QStringLiteral("second collected")), qPrintable(text));
            ZQ_LOG << "third collected";
            QVERIFY(!onlyLogText().contains(QStringLiteral("third collected")));
            {
                // The end of an inner scope is no flush point: its line joins those the outer
                // scope still holds.
                const CLogBatch inner;
                ZQ_LOG << "collected in an inner scope";
            }
            QVERIFY(!onlyLogText().contains(QStringLiteral("collected in an inner scope")));
        }
        // The outermost scope's end is a flush point.
        const QString text = onlyLogText();
        QVERIFY2(text.indexOf(QStringLiteral("third collected"))
                     < text.indexOf(QStringLiteral("collected in an inner scope")),
                 qPrintable(text));
        ZQ_LOG << "at once";
        QVERIFY(onlyLogText().contains(QStringLiteral("at once")));
        log.stop();
    }

    void aLineWrittenAtOnceTakesTheCollectedAlong_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("written");
        // These rows share the text to look for, because the statement or assertion they log
        // contains it. The other rows name what their own trigger writes, such as the closing line
        // of a stopped log.
        for (const char *trigger : { "critical", "error", "assertion" })
            QTest::newRow(trigger) << QString::fromLatin1(trigger) << QStringLiteral("the trigger");
        QTest::newRow("line of a thread that collects nothing") << QStringLiteral("other thread")
                                                              << QStringLiteral("from worker");
        QTest::newRow("scope that writes at once") << QStringLiteral("at once") << QStringLiteral("the trigger");
        QTest::newRow("log stopped") << QStringLiteral("stop") << QStringLiteral("Stop logging: ");
    }

    void aLineWrittenAtOnceTakesTheCollectedAlong()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, written);
        CLog log(QStringLiteral("log.log"));
        startFileLog(log, CLog::eLevelDebug);
        ZQ_LOG << "opens the file";
        // The path is kept because the log file is read below while the log is still running, in
        // all cases but the stop.
        const QString path = m_Folder + QLatin1Char('/') + logFiles(m_Folder).value(0);
        const CLogBatch lines;
        ZQ_LOG << "first collected";
        ZQ_INFO << "second collected";
        CAssertSpy spy;
        if (trigger == QLatin1String("critical")) {
            ZQ_CRITICAL << "the trigger";
        } else if (trigger == QLatin1String("error")) {
            ZQ_ERROR << "the trigger";
        } else if (trigger == QLatin1String("assertion")) {
            // A string literal is never null, so its negation is false and the assertion fails.
            // The logged expression then contains the words to look for.
            ZQ_ASSERT(!"the trigger");
        } else if (trigger == QLatin1String("other thread")) {
            // The worker opens no batch, so its line is written at once, and the lines this thread
            // has collected must come before it.
            CLoggingThread worker(QStringLiteral("Worker"));
            worker.startThread();
            QVERIFY(worker.wait(5000));
        } else if (trigger == QLatin1String("at once")) {
            // A scope that writes at once overrides the collecting scope around it, and its line
            // still may not overtake the earlier ones.
            const CLogBatch atOnce(CLogBatch::WriteAtOnce);
            ZQ_LOG << "the trigger";
        } else {
            log.stop();
        }
        // Read before the final log.stop(), so it is the trigger that brought the collected lines
        // to the file. Both must stand in their order and ahead of the trigger's own text.
        const QString text = readAll(path);
        const int first = text.indexOf(QStringLiteral("first collected"));
        const int second = text.indexOf(QStringLiteral("second collected"));
        QVERIFY2(first > 0 && first < second && second < text.indexOf(written), qPrintable(text));
        log.stop();
    }

    void collectedLinesSurviveAKillAfterTheFlushPoint()
    {
        QProcess child;
        // The child collects lines in the folder it is given and prints "flushed" once it is past
        // its flush point.
        CTestChildProcess::start(child, QStringLiteral(LOG_CHANNEL_CHILD),
                                 { QStringLiteral("collect"), m_Folder }, QIODevice::ReadOnly);
        QVERIFY(child.waitForStarted(10000));
        QElapsedTimer waited;
        waited.start();
        // waitForReadyRead() can return with part of a line, so the loop goes on until a whole
        // line is there or about 20 seconds have passed.
        while (!child.canReadLine() && waited.elapsed() < 20000)
            child.waitForReadyRead(200);
        QCOMPARE(child.readLine().trimmed(), QByteArray("flushed"));
        // The kill leaves the child no time to close its log, so the lines found below had left
        // the process before.
        child.kill();
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const QString text = onlyLogText();
        QList<int> numbers;
        QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral(" collected (\\d+)\n")).globalMatch(text);
        while (it.hasNext())
            numbers << it.next().captured(1).toInt();
        // The child's lines are numbered from 0 to 199, and each must be there once and in order.
        QCOMPARE(numbers.size(), 200);
        for (int i = 0; i < numbers.size(); ++i)
            QCOMPARE(numbers.at(i), i);
    }

    void rotationsLeftByACrashAreZippedAtTheNextStart()
    {
        const QString staging = m_Folder + QStringLiteral("/.rotating");
        QVERIFY(QDir().mkpath(staging));
        // Two kinds of name are left behind, one with a time and one of a thread, as the log can
        // be run in either way.
        QVERIFY(writeFile(staging + QStringLiteral("/20260101_000000_log.log"), "left behind\n"));
        QVERIFY(writeFile(staging + QStringLiteral("/Worker.log"), "worker left behind\n"));
        // The crash came after this zip was written but before the file went.
        QVERIFY(writeFile(m_Folder + QStringLiteral("/Worker.zip"), "older zip"));

        CLog log(QStringLiteral("log.log"));
        startFileLog(log);
        ZQ_WARNING << "after the crash";
        log.stop();

        const QStringList zips = QDir(m_Folder).entryList(QStringList(QStringLiteral("*.zip")), QDir::Files, QDir::Name);
        // Worker.zip is taken, so the leftover Worker.log becomes Worker-2.zip. The older zip must
        // keep its content, whatever it holds.
        QCOMPARE(zips, QStringList({ QStringLiteral("20260101_000000_log.zip"), QStringLiteral("Worker-2.zip"),
                                     QStringLiteral("Worker.zip") }));
        QCOMPARE(readAll(m_Folder + QStringLiteral("/Worker.zip")), QStringLiteral("older zip"));
        QVERIFY(!QFileInfo::exists(staging));
    }

    void lineTimeIsTheLocalTime()
    {
        // An offset of +05:45 (set in initTestCase) shows a wrong zone or a
        // wrong offset at once; without the zone data the zone is UTC.
        CLog log(QStringLiteral("log.log"));
        startFileLog(log);
        // With the year first and fixed widths, comparing two such strings as text compares the
        // times.
        const QString format = QStringLiteral("yyMMdd hh:mm:ss.zzz");
        const QString before = QDateTime::currentDateTime().toString(format);
        ZQ_WARNING << "timed";
        const QString after = QDateTime::currentDateTime().toString(format);
        log.stop();

        const QString text = onlyLogText();
        const QRegularExpressionMatch match
            = QRegularExpression(QStringLiteral("^(\\d\\d)(\\d\\d)(\\d\\d)( [0-9:.]{12}) \\[Warning\\].* timed$"),
                QRegularExpression::MultilineOption)
                  .match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        // The log writes day, month and year, so the parts are turned round: 310126 becomes
        // 260131. The fourth part is the time with the blank in front of it, which completes the
        // format used for before and after. Equal times are allowed, as all three may fall into
        // the same millisecond.
        const QString logged = match.captured(3) + match.captured(2) + match.captured(1) + match.captured(4);
        QVERIFY2(before <= logged && logged <= after, qPrintable(before + QLatin1Char('|') + logged + QLatin1Char('|') + after));
    }

    void workersLogWhileTheLogIsDestroyed_data()
    {
        QTest::addColumn<bool>("recording");
        QTest::newRow("log") << false;
        QTest::newRow("log with its own handler") << true;
    }

    void workersLogWhileTheLogIsDestroyed()
    {
        QFETCH(bool, recording);
        // Lines logged while no log is active come here instead of the test output.
        static std::atomic<int> passedOn { 0 };
        // A message handler is a plain function pointer, so the lambda can't capture anything;
        // that is why passedOn is static.
        const QtMessageHandler before
            = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) { ++passedOn; });

        std::atomic<bool> stop { false };
        std::atomic<int> logged { 0 };
        std::vector<QThread *> workers;
        // The workers outlive each log of the rounds below and log both a statement and a plain
        // message, so both ways in are busy when a log goes away.
        for (int i = 0; i < 4; ++i)
            workers.push_back(QThread::create([&] {
                while (!stop) {
                    ZQ_LOG << "worker statement";
                    qDebug("plain worker message");
                    ++logged;
                }
            }));
        for (QThread *worker : workers)
            worker->start();
        for (int round = 0; round < 30; ++round) {
            std::unique_ptr<CLog> log(recording ? new CRecordingLog : new CLog(QStringLiteral("log.log")));
            log->restart(CPath(m_Folder), CLog::eLevelDebug, CLog::eFile, false);
            const int from = logged;
            // Waits for 40 more passes through the workers' loops, so that they are well under way
            // with this log when it is destroyed.
            QTRY_VERIFY(logged >= from + 40);
            log.reset(); // while the workers go on logging
            // Once the destructor has returned, no pointer to the old log may be left for the
            // workers to pick up.
            QCOMPARE(CLog::activeLog(), nullptr);
        }
        stop = true;
        for (QThread *worker : workers) {
            // The wait has to come before the delete, since Qt ends the program when a QThread
            // object is destroyed while its thread runs.
            QVERIFY(worker->wait(30000));
            delete worker;
        }
        qInstallMessageHandler(before);
        // onlyLogText() accepts a single file, so the logs of the rounds must have gone on with
        // the same one instead of starting 30.
        QVERIFY(onlyLogText().contains(QStringLiteral("worker statement")));
    }

    void uncreatableFolderDropsMessagesAndRetries()
    {
        QDir().mkpath(m_Folder);
        // A plain file stands where a folder is needed, so nothing can be created below it and the
        // first line is lost.
        const QString blocker = m_Folder + QStringLiteral("/blocker");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        CLog log(QStringLiteral("log.log"));
        log.restart(CPath(blocker + QStringLiteral("/logs")), CLog::eLevelWarning, CLog::eFile, false);
        ZQ_WARNING << "dropped";
        QVERIFY(QFile::remove(blocker));
        // No restart() comes in between: the next line tries the folder again by itself and now
        // succeeds.
        ZQ_WARNING << "written";
        log.stop();

        const QStringList files = logFiles(blocker + QStringLiteral("/logs"));
        QCOMPARE(files.size(), 1);
        const QString text = readAll(blocker + QStringLiteral("/logs/") + files.first());
        QVERIFY(text.contains(QStringLiteral("written")));
        QVERIFY(!text.contains(QStringLiteral("dropped")));
    }

    void fromMessage_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("text");
        // The marker holds tag, file, function and line. It is cut off, and the rest keeps its
        // quotes because it ends in a number.
        QTest::newRow("quoted and number") << QStringLiteral("\"<@[[Warning]|CFoo|CFoo::bar|12]@>\" \"x\" 5")
                                           << QStringLiteral("[Warning]") << QStringLiteral("CFoo::bar")
                                           << QStringLiteral("\"x\" 5");
        QTest::newRow("two strings") << QStringLiteral("\"<@[[Log]|f|C::m|1]@>\" \"a\" \"b\"")
                                     << QStringLiteral("[Log]") << QStringLiteral("C::m") << QStringLiteral("a b");
        // An empty tag field takes the tag that belongs to the message type, here that of a
        // warning, while the function is still taken from the marker.
        QTest::newRow("empty tag") << QStringLiteral("\"<@[|f|C::m|1]@>\" \"a\"") << QStringLiteral("[QWarning]")
                                   << QStringLiteral("C::m") << QStringLiteral("a");
        // A marker with the wrong number of fields is no marker: the message stays as it is, with
        // the tag of its type and no function.
        QTest::newRow("three fields") << QStringLiteral("\"<@[a|b|c]@>\" x") << QStringLiteral("[QWarning]")
                                      << QString() << QStringLiteral("\"<@[a|b|c]@>\" x");
        QTest::newRow("five fields") << QStringLiteral("\"<@[a|b|c|d|e]@>\" x") << QStringLiteral("[QWarning]")
                                     << QString() << QStringLiteral("\"<@[a|b|c|d|e]@>\" x");
        QTest::newRow("plain") << QStringLiteral("hello") << QStringLiteral("[QWarning]") << QString()
                               << QStringLiteral("hello");
        QTest::newRow("three strings, blanks around")
            << QStringLiteral("  \"<@[[Log]|f|C::m|1]@>\" \"a\" \"b\" \"c\" \n") << QStringLiteral("[Log]")
            << QStringLiteral("C::m") << QStringLiteral("a b c");
        // Without its outer quotes the text is a" " "b" "" " and a blank. The first match uses up
        // the quote in front of the second blank, so the quote before b finds no partner and
        // stays. The result is a, two blanks, "b and three blanks.
        QTest::newRow("joins left to right, not overlapping")
            << QStringLiteral("\"<@[[Log]|f|C::m|1]@>\" \"a\" \" \"b\" \"\" \" \"")
            << QStringLiteral("[Log]") << QStringLiteral("C::m") << QStringLiteral("a  \"b   ");
        // The text ends in a quote but doesn't start with one, so nothing is stripped.
        QTest::newRow("quote at the end") << QStringLiteral("\"<@[[Log]|f|C::m|1]@>\" 5 \"x\"")
                                          << QStringLiteral("[Log]") << QStringLiteral("C::m")
                                          << QStringLiteral("5 \"x\"");
        // U+2202 and U+0222 hold the byte of a double quote.
        QTest::newRow("units holding a quote's byte")
            << QStringLiteral("\"<@[[Log]|f|C::m|1]@>\" \"a\u2202\" \"\u0222\" \u2222\" \"b\"")
            << QStringLiteral("[Log]") << QStringLiteral("C::m") << QStringLiteral("a\u2202 \u0222\" \u2222 b");
        QTest::newRow("lone quote") << QStringLiteral("\"<@[[Log]|f|C::m|1]@>\" \"") << QStringLiteral("[Log]")
                                    << QStringLiteral("C::m") << QStringLiteral("\"");
        QTest::newRow("marker alone") << QStringLiteral("\"<@[[Log]|f|C::m|1]@>\"") << QStringLiteral("[Log]")
                                      << QStringLiteral("C::m") << QString();
        QTest::newRow("empty fields") << QStringLiteral("\"<@[|||]@>\" x") << QStringLiteral("[QWarning]")
                                      << QString() << QStringLiteral("x");
        // The first closing group ends the marker, which then has the single field a. A later
        // group that would give four fields is not tried, and the message stays whole.
        QTest::newRow("closing group first") << QStringLiteral("\"<@[a]@>\"|b|c|d]@>\" x")
                                             << QStringLiteral("[QWarning]") << QString()
                                             << QStringLiteral("\"<@[a]@>\"|b|c|d]@>\" x");
        // Once the marker is closed, a second closing group is ordinary text. The empty string
        // after it leaves only the joining blank.
        QTest::newRow("closing group in the text")
            << QStringLiteral("\"<@[[Log]|f|C::m|1]@>\" \"]@>\" \"\"") << QStringLiteral("[Log]")
            << QStringLiteral("C::m") << QStringLiteral("]@> ");
        // An empty message gets no tag at all, not even that of its type.
        QTest::newRow("blanks only") << QStringLiteral(" \t ") << QString() << QString() << QString();
    }

    void fromMessage()
    {
        QFETCH(QString, message);
        QFETCH(QString, tag);
        QFETCH(QString, function);
        QFETCH(QString, text);
        QString referenceTag;
        // The reference confirms the row's expected text first, so a mistake in the table shows up
        // here and not as one of the parser.
        QCOMPARE(referenceText(message, &referenceTag), text);
        // fromMessage() takes the marker out of the string it is given, so it works on a copy. The
        // second form reads a view of the message and writes the text into viewText; both must
        // agree.
        QString trimmed = message.trimmed();
        const CLogContext context = CLogContext::fromMessage(trimmed, QtWarningMsg);
        QCOMPARE(context.getTag(), tag);
        QCOMPARE(context.getFunction(), function);
        QCOMPARE(trimmed, text);
        QString viewText;
        const CLogContext fromView = CLogContext::fromMessage(QStringView(message).trimmed(), viewText, QtWarningMsg);
        QCOMPARE(fromView.getTag(), tag);
        QCOMPARE(viewText, text);
    }

    // The statement writes its items as QDebug does (one blank after each,
    // QString items between plain double quotes), whatever their type.
    void statementItemsAsQDebugWritesThem()
    {
        CRawMessageLog log;
        startFileLog(log, CLog::eLevelDebug);
        const char *none = nullptr;
        // Holds the quote, blank and quote by which items are joined, a place marker and a letter
        // outside ASCII, to show that nothing in the text is escaped or replaced.
        const QString tricky = QStringLiteral("a \" \" %1 caf\u00e9");
        ZQ_TRACE << "text:" << tricky << 5 << QLatin1String("latin") << QByteArray("by\xe9tes") << none << true
                 << QVariant(3) << QString() << 'c' << 2.5 << QStringLiteral("x") + QStringLiteral("y") << -7LL;
        log.stop();

        QString expected;
        {
            // QDebug builds the expected text. Items that the statement puts between plain quotes
            // are written here with noquote() and quotes of their own, because QDebug would escape
            // the quotes inside them; the others go through QDebug unchanged.
            QDebug debug(&expected);
            debug << "text:";
            debug.noquote() << QLatin1Char('"') + tricky + QLatin1Char('"');
            // The QLatin1String is expected without quotes, like a C string, while the byte array
            // below gets quotes and has its byte E9 read as the letter with that code.
            debug.quote() << 5 << "latin";
            debug.noquote() << QStringLiteral("\"by\u00e9tes\"");
            debug.quote() << none << true << QVariant(3);
            debug.noquote() << QStringLiteral("\"\"");
            debug.quote() << 'c' << 2.5;
            debug.noquote() << QStringLiteral("\"xy\"");
            debug.quote() << -7LL;
        }
        QCOMPARE(log.messages.size(), 1);
        const QString message = log.messages.first();
        QVERIFY2(message.startsWith(QStringLiteral("\"<@[[Trace]|CLogTest.cpp|CLogTest::statementItemsAsQDebugWritesThem|")),
            qPrintable(message));
        // Skips the closing group and the blank after it, five characters in all, to compare just
        // the items.
        QCOMPARE(message.mid(message.indexOf(QStringLiteral("]@>\" ")) + 5), expected);
        const QString line = QStringLiteral("[Trace] MainThread CLogTest.cpp:CLogTest::statementItemsAsQDebugWritesThem(");
        QString tag;
        QVERIFY2(onlyLogText().contains(line), qPrintable(onlyLogText()));
        // In the file the same message has been parsed, so the reference's reading of it must
        // stand right after the location.
        QVERIFY(onlyLogText().contains(QStringLiteral(") ") + referenceText(message, &tag) + QLatin1Char('\n')));
    }

    void prefixOfAThreadWithAnActivity()
    {
        CActivityThread thread;
        thread.startThread();
        QVERIFY(thread.wait(5000));
        // The thread has ended, so its list is complete. A bare context keeps the blank at the end
        // in both forms.
        QCOMPARE(thread.prefixes,
            QStringList({ QStringLiteral("[Info] ASAP2:Worker f.cpp:C::m(7)"), QStringLiteral("[Info] ASAP2 f.cpp:C::m(7)"),
                QStringLiteral("[QWarning] ASAP2:Worker "), QStringLiteral("[QWarning] ASAP2 ") }));
    }

    void prefixForms()
    {
        const CLogContext located(QStringLiteral("f.cpp"), QStringLiteral("C::m"), QStringLiteral("7"),
            QStringLiteral("[Info]"));
        // The argument true leaves out the thread's name, the form that suits a file named after
        // its thread. Without a location the prefix still ends in a blank.
        QCOMPARE(located.getPrefix(false), QStringLiteral("[Info] MainThread f.cpp:C::m(7)"));
        QCOMPARE(located.getPrefix(true), QStringLiteral("[Info] f.cpp:C::m(7)"));
        const CLogContext bare(QString(), QString(), QString(), QStringLiteral("[QWarning]"));
        QCOMPARE(bare.getPrefix(false), QStringLiteral("[QWarning] MainThread "));
    }

    void qualifiedFunctionNames_data()
    {
        QTest::addColumn<QString>("pretty");
        QTest::addColumn<QString>("name");
        // The inputs have the form of GCC's __PRETTY_FUNCTION__. Result type, static, parameters
        // and trailing const have to go, while the class stays.
        QTest::newRow("member") << QStringLiteral("bool CFoo::bar(int)") << QStringLiteral("CFoo::bar");
        QTest::newRow("static") << QStringLiteral("static CPath CPath::fromNativePath(const QString&)")
                                << QStringLiteral("CPath::fromNativePath");
        QTest::newRow("constructor") << QStringLiteral("CFoo::CFoo()") << QStringLiteral("CFoo::CFoo");
        QTest::newRow("pointer result") << QStringLiteral("QObject* CFoo::get() const")
                                        << QStringLiteral("CFoo::get");
        // The template parameter belongs to the class name and is kept; the note in brackets
        // behind the parameters is not.
        QTest::newRow("template") << QStringLiteral("static T* CSingleton<T>::instance() [with T = CFoo]")
                                  << QStringLiteral("CSingleton<T>::instance");
        QTest::newRow("anonymous namespace") << QStringLiteral("void {anonymous}::CFoo::bar()")
                                             << QStringLiteral("CFoo::bar");
        // The name ends at the first parenthesis, not at one that belongs to a parameter's own
        // type.
        QTest::newRow("function pointer parameter")
            << QStringLiteral("void CFoo::call(void (*)(int))") << QStringLiteral("CFoo::call");
    }

    void qualifiedFunctionNames()
    {
        QFETCH(QString, pretty);
        QFETCH(QString, name);
        QCOMPARE(zqQualifiedFunctionName(pretty.toUtf8().constData()), name);
    }

    void stopRestoresThePreviousHandler()
    {
        // Static, because the handler below is a function pointer and can't capture a local list.
        static QStringList seen;
        const QtMessageHandler before = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { seen.append(text); });
        CLog log(QStringLiteral("log.log"));
        startFileLog(log);
        qWarning("into the log");
        log.stop();
        qWarning("after stop");
        // The handler from before the test is put back ahead of the comparison, since a failed
        // QCOMPARE leaves the function at once.
        qInstallMessageHandler(before);
        QCOMPARE(seen, QStringList(QStringLiteral("after stop")));
    }

    void stdoutStderrChannelSplitsDebugOutput()
    {
        QProcess child;
        // The channel goes to the child as a decimal number. A process of its own is used so that
        // each stream can be read apart from the test's output.
        child.start(QStringLiteral(LOG_CHANNEL_CHILD), QStringList(QString::number(CLog::eStdoutStderr)));
        QVERIFY(child.waitForFinished(10000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const QString err = QString::fromUtf8(child.readAllStandardError());
        QVERIFY2(out.contains(QStringLiteral("[Log] MainThread")) && out.contains(QStringLiteral("debug-line")),
            qPrintable(out));
        // Each stream is also checked for the other's line, so a log that wrote everything to both
        // would fail.
        QVERIFY(!out.contains(QStringLiteral("warning-line")));
        QVERIFY2(err.contains(QStringLiteral("[Warning] MainThread")) && err.contains(QStringLiteral("warning-line")),
            qPrintable(err));
        QVERIFY(!err.contains(QStringLiteral("debug-line")));
    }
};

ZQ_TEST_MAIN(CLogTest)
#include "CLogTest.moc"
