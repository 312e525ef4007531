/*
 * Runs CZipper on small files and folders in a temporary directory that init() makes anew for each
 * test, then checks three things: the return value, the signals caught by QSignalSpy, and the
 * archive read back through QuaZip. writeFile() prepares the sources and readArchive() turns the
 * result into a map, so names and contents are compared without CZipper's help. Refused targets,
 * missing sources and aborts are covered as well as successful runs. Several tests go on using the
 * same CZipper after a failure, because a failed run must leave nothing behind that spoils the
 * next one.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <quazip.h>
#include <quazipfile.h>

#include "CTestEnvironment.h"
#include "misc/CZipper.h"

namespace {

// Entry name -> content of an archive, read back with QuaZip.
QMap<QString, QByteArray> readArchive(const QString &path)
{
    // Being a QMap, the result is sorted by entry name, so keys() doesn't show the order inside
    // the archive, and a name stored twice appears once with its last content. An archive that
    // can't be opened gives an empty map, which makes the caller's comparison fail.
    QMap<QString, QByteArray> entries;
    QuaZip archive(path);
    if (!archive.open(QuaZip::mdUnzip))
        return entries;
    for (bool more = archive.goToFirstFile(); more; more = archive.goToNextFile()) {
        QuaZipFile entry(&archive);
        // Folder entries such as "logs/" are expected in the result too, with empty content. An
        // entry that can't be opened is left out and so shows up as a missing key.
        if (entry.open(QIODevice::ReadOnly))
            entries.insert(archive.getCurrentFileName(), entry.readAll());
    }
    return entries;
}

// Creates missing parent folders first, so "logs/one/b.txt" needs no preparation. A short write
// counts as failure, and the file is closed when the QFile leaves scope, before the caller starts
// zipping.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class CZipperTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() before each test function and before each data row, so no row sees files
    // of another one.
    void init();
    void folderTree();
    void singleFileAndEmptyFile();
    void namesWithBackslashes();
    void refusedTargets_data();
    void refusedTargets();
    void missingSecondSource();
    void appendAddsEntries();
    void abortBeforeStart();
    void abortDuringLargeFile();
    void zipJobsRunOnce();

private:
    QString path(const QString &name) const { return m_Dir->path() + QLatin1Char('/') + name; }
    std::unique_ptr<QTemporaryDir> m_Dir;
};

void CZipperTest::init()
{
    // reset() destroys the previous QTemporaryDir, which by default deletes its folder with
    // everything in it.
    m_Dir.reset(new QTemporaryDir);
    QVERIFY(m_Dir->isValid());
}

void CZipperTest::folderTree()
{
    QVERIFY(writeFile(path("logs/a.log"), "alpha"));
    QVERIFY(writeFile(path("logs/one/b.txt"), "bravo bravo"));
    QVERIFY(writeFile(path("logs/two/.hidden"), QByteArray(70000, 'c')));

    CZipper zipper;
    QSignalSpy progress(&zipper, &CZipper::zipProgress);
    QSignalSpy errors(&zipper, &CZipper::error);
    QSignalSpy started(&zipper, &CZipper::zipStarted);
    QSignalSpy finished(&zipper, &CZipper::zipFinished);
    QVERIFY(zipper.zip(CPath(path("logs")), CPath(path("out.zip")), false));

    QCOMPARE(errors.count(), 0);
    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);
    // Three folders (logs, one, two) and three files give six signals.
    QCOMPARE(progress.count(), 6);
    for (int i = 0; i < 6; ++i) {
        // The total stays at 6 from the first signal on, so it has to be counted before anything
        // is reported, while the second argument runs from 1 to 6.
        QCOMPARE(progress.at(i).at(0).toUInt(), 6u);
        QCOMPARE(progress.at(i).at(1).toUInt(), quint32(i + 1));
        // Folders first, with no bytes.
        QCOMPARE(progress.at(i).at(2).toLongLong() == 0, i < 3);
    }
    QCOMPARE(progress.at(0).at(3).toString(), QStringLiteral("logs"));

    const QMap<QString, QByteArray> entries = readArchive(path("out.zip"));
    // Sorting puts each folder entry, with its trailing slash, directly before its contents. The
    // dot file has to be there as well, which a directory listing without hidden files would miss.
    QCOMPARE(entries.keys(), QStringList({ "logs/", "logs/a.log", "logs/one/", "logs/one/b.txt", "logs/two/",
                                           "logs/two/.hidden" }));
    QCOMPARE(entries.value("logs/one/b.txt"), QByteArray("bravo bravo"));
    QCOMPARE(entries.value("logs/two/.hidden"), QByteArray(70000, 'c'));
}

// On Linux '\' is an ordinary name character; in an archive it would be a
// separator to many readers, so "..\victim.txt" could land outside the
// folder it is extracted into.
void CZipperTest::namesWithBackslashes()
{
    QVERIFY(writeFile(path("logs/..\\victim.txt"), "planted"));
    QVERIFY(writeFile(path("logs/..\\outside-dir/inner.txt"), "planted inner"));
    QVERIFY(writeFile(path("victim.txt"), "victim"));

    CZipper zipper;
    // Each ignoreMessage() call covers a single warning, and the test fails if one doesn't arrive.
    // Three entries have a backslash in their path: the file "..\victim.txt", the folder
    // "..\outside-dir" and the file inside that folder.
    for (int i = 0; i < 3; ++i)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("stored with '_' in its place"));
    QVERIFY(zipper.zip(CPath(path("logs")), CPath(path("out.zip")), false));
    const QMap<QString, QByteArray> entries = readArchive(path("out.zip"));
    QCOMPARE(entries.keys(), QStringList({ "logs/", "logs/.._outside-dir/", "logs/.._outside-dir/inner.txt",
                                           "logs/.._victim.txt" }));
    QCOMPARE(entries.value("logs/.._victim.txt"), QByteArray("planted"));
    QCOMPARE(entries.value("logs/.._outside-dir/inner.txt"), QByteArray("planted inner"));

    // A single file is its own entry too, read from where it is.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("stored with '_' in its place"));
    const CPath planted = CPath::fromLocalPath(path("logs")).childPath(QStringLiteral("..\\victim.txt"));
    QVERIFY(zipper.zip(planted, CPath(path("single.zip")), false));
    QCOMPARE(readArchive(path("single.zip")), (QMap<QString, QByteArray> { { ".._victim.txt", "planted" } }));
    // Hidden names are listed too, so anything written beside the sources and the two archives
    // would break this comparison.
    QCOMPARE(QDir(m_Dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             QStringList({ "logs", "out.zip", "single.zip", "victim.txt" }));
}

void CZipperTest::singleFileAndEmptyFile()
{
    QVERIFY(writeFile(path("x.txt"), "x"));
    QVERIFY(writeFile(path("empty.log"), QByteArray()));
    CZipper zipper;
    QSignalSpy progress(&zipper, &CZipper::zipProgress);
    QVERIFY(zipper.zip({ CPath(path("x.txt")), CPath(path("empty.log")) }, CPath(path("out.zip")), false));
    QCOMPARE(progress.count(), 2);
    // The total is counted per source: the second of two files reports 1, not 2.
    QCOMPARE(progress.at(1).at(0).toUInt(), 1u);
    QCOMPARE(progress.at(1).at(2).toLongLong(), 0);
    // A file passed directly is reported with its full path, whereas folderTree() expects the
    // plain "logs" for a folder.
    QCOMPARE(progress.at(1).at(3).toString(), path("empty.log"));
    const QMap<QString, QByteArray> entries = readArchive(path("out.zip"));
    QCOMPARE(entries.keys(), QStringList({ "empty.log", "x.txt" }));
    // value() also returns an empty array for an unknown key, so this says something only because
    // the key list was compared first.
    QVERIFY(entries.value("empty.log").isEmpty());
}

// Without append the target must not exist yet, with append it must be an existing file, and a
// folder is refused either way. Each refusal is reported by exactly one error.
void CZipperTest::refusedTargets_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("append");
    QTest::addColumn<int>("errors");

    QTest::newRow("existing without append") << "existing.zip" << false << 1;
    QTest::newRow("missing with append") << "missing.zip" << true << 1;
    QTest::newRow("folder with append") << "folder" << true << 1;
    QTest::newRow("folder without append") << "folder" << false << 1;
}

void CZipperTest::refusedTargets()
{
    QFETCH(QString, target);
    QFETCH(bool, append);
    QFETCH(int, errors);

    QVERIFY(writeFile(path("existing.zip"), "not touched"));
    QVERIFY(QDir().mkpath(path("folder")));
    QVERIFY(writeFile(path("source.txt"), "s"));
    CZipper zipper;
    QSignalSpy errorSpy(&zipper, &CZipper::error);
    QSignalSpy started(&zipper, &CZipper::zipStarted);
    QVERIFY(!zipper.zip(CPath(path("source.txt")), CPath(path(target)), append));
    QCOMPARE(errorSpy.count(), errors);
    // at(0) relies on the count compared just before, which leaves the function if no error was
    // emitted.
    QCOMPARE(errorSpy.at(0).at(0).toUInt(), 0u);
    QCOMPARE(started.count(), 0);
    QFile existing(path("existing.zip"));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("not touched"));
    // A refused append must not create the archive it failed to find.
    QVERIFY(!QFile::exists(path("missing.zip")));

    // An empty source list fails without a signal.
    QVERIFY(!zipper.zip(QList<CPath>(), CPath(path("new.zip")), false));
    QCOMPARE(errorSpy.count(), errors);
}

void CZipperTest::missingSecondSource()
{
    QVERIFY(writeFile(path("first.txt"), "first"));
    CZipper zipper;
    QSignalSpy errors(&zipper, &CZipper::error);
    QSignalSpy finished(&zipper, &CZipper::zipFinished);
    QVERIFY(!zipper.zip({ CPath(path("first.txt")), CPath(path("gone.txt")) }, CPath(path("out.zip")), false));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(finished.count(), 0);
    // The first source was stored before the second one failed. The archive is still closed
    // properly and stays readable, though zip() returns false and zipFinished is not emitted.
    QCOMPARE(readArchive(path("out.zip")).keys(), QStringList({ "first.txt" }));
}

void CZipperTest::appendAddsEntries()
{
    QVERIFY(writeFile(path("a.txt"), "a"));
    QVERIFY(writeFile(path("b.txt"), "b"));
    CZipper zipper;
    QVERIFY(zipper.zip(CPath(path("a.txt")), CPath(path("out.zip")), false));
    QVERIFY(zipper.zip(CPath(path("b.txt")), CPath(path("out.zip")), true));
    QCOMPARE(readArchive(path("out.zip")).keys(), QStringList({ "a.txt", "b.txt" }));
}

void CZipperTest::abortBeforeStart()
{
    QVERIFY(writeFile(path("a.txt"), "a"));
    CZipper zipper;
    QSignalSpy errors(&zipper, &CZipper::error);
    // An abort requested while nothing runs is kept for the next zip() call, which fails and
    // clears the request.
    zipper.abort();
    QVERIFY(zipper.isAbortRequested());
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("aborting \\.\\.\\."));
    QVERIFY(!zipper.zip(CPath(path("a.txt")), CPath(path("out.zip")), false));
    // One abort, one error report.
    QCOMPARE(errors.count(), 1);
    QVERIFY(!zipper.isAbortRequested());
    // A new target name is used because, without append, a file left at out.zip would be refused
    // for a reason unrelated to the abort.
    QVERIFY(zipper.zip(CPath(path("a.txt")), CPath(path("next.zip")), false));
    QCOMPARE(errors.count(), 1);
}

void CZipperTest::abortDuringLargeFile()
{
    // Incompressible content, so every chunk costs real work.
    QByteArray content(96 * 1024 * 1024, Qt::Uninitialized);
    quint32 seed = 12345;
    for (int i = 0; i < content.size(); ++i) {
        // A linear congruential generator; the unsigned arithmetic wraps modulo 2^32 by
        // definition. The top byte is taken because the low bits of such a generator repeat after
        // short periods. The fixed seed gives the same bytes in each run.
        seed = seed * 1664525u + 1013904223u;
        content[i] = char(seed >> 24);
    }
    QVERIFY(writeFile(path("big.bin"), content));
    content.clear();

    CZipper zipper;
    QSignalSpy errors(&zipper, &CZipper::error);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("aborting \\.\\.\\."));
    // Starts as true so that the later check can't pass unless the worker has stored a false. The
    // lambda holds references to locals, so the thread has to end before this function does, and
    // result is read after wait().
    bool result = true;
    QThread *worker = QThread::create([&] { result = zipper.zip(CPath(path("big.bin")), CPath(path("big.zip")), false); });
    worker->start();
    // Abort once the first chunk has reached the archive.
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(path("big.zip")).size() > 1024 * 1024 || worker->isFinished(); }, 30000));
    zipper.abort();
    QVERIFY(worker->wait(30000));
    delete worker;

    QVERIFY(!result);
    QCOMPARE(errors.count(), 1);
    // Incompressible data would make a complete archive about as large as its 96 MiB source, so a
    // smaller file shows that zipping stopped early.
    QVERIFY(QFileInfo(path("big.zip")).size() < 96 * 1024 * 1024);

    QVERIFY(writeFile(path("small.txt"), "small"));
    QVERIFY(zipper.zip(CPath(path("small.txt")), CPath(path("small.zip")), false));
    QCOMPARE(readArchive(path("small.zip")).value("small.txt"), QByteArray("small"));
}

void CZipperTest::zipJobsRunOnce()
{
    QVERIFY(writeFile(path("a.txt"), "a"));
    CZipper zipper;
    QSignalSpy finished(&zipper, &CZipper::jobsFinished);
    zipper.addZipJob(CPath(path("a.txt")), CPath(path("jobs.zip")));
    zipper.addZipJob(CPath(path("gone.txt")), CPath(path("gone.zip")));
    zipper.processZipJobs();
    // The signal reports the end of the whole run, not of one job, and comes although the second
    // source is missing. The failed job is dropped from the queue like the successful one.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(zipper.zipJobCount(), 0);
    QVERIFY(!QFile::exists(path("gone.zip")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("nothing to do"));
    zipper.processZipJobs();
    // A run with an empty queue logs a warning but still emits the signal, so a listener waiting
    // for it isn't left hanging.
    QCOMPARE(finished.count(), 2);
    QCOMPARE(readArchive(path("jobs.zip")).keys(), QStringList({ "a.txt" }));
}

ZQ_TEST_MAIN(CZipperTest)
#include "CZipperTest.moc"
