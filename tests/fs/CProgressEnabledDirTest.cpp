/*
 * Checks that a directory walk first gathers its entries and their total size in prepare, then
 * reports handled paths through the progress signal as count, total and path. The tests share one
 * small tree, written once by initTestCase with files of 1, 2, 3 and 4 bytes, so the expected sums
 * can be worked out by hand. One test stops a walk on a worker thread, and the last one drives
 * CDirIterator directly.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "CFsTestFiles.h"
#include "CRecordingLog.h"
#include "fs/CDirIterator.h"
#include "fs/CProgressEnabledDir.h"
#include "CTestEnvironment.h"
#include "threading/threads/CBasicThread.h"

using namespace FsTest;

namespace {

// Exposes the hook, as the recursive operations call it.
class CTestProgressDir : public CProgressEnabledDir
{
public:
    using CProgressEnabledDir::CProgressEnabledDir;
    using CProgressEnabledDir::processingPath;
};

// Runs one walk on a worker thread that was asked to stop before it began.
class CStoppedWalker : public CBasicThread
{
public:
    explicit CStoppedWalker(const QString &folder)
        : CBasicThread(false, QStringLiteral("Walker"))
        , m_Folder(folder)
    {
    }
    // Starts at 0 so that the expected -1 can come from prepare alone. The worker writes it, so
    // read it after wait has returned.
    qint64 result = 0;

protected:
    void runMethod() override
    {
        // Called before prepare, so the walk meets a request that already stands and gives up
        // instead of returning a size.
        exitThread();
        CTestProgressDir dir{CPath(m_Folder)};
        result = dir.prepare(QStringList(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, true);
    }

private:
    QString m_Folder;
};

} // namespace

class CProgressEnabledDirTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_Dir;

    // Builds a path and creates nothing, which lets a test name a file that does not exist, such
    // as "other".
    QString text(const QString &name) const { return m_Dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(writeFile(text(QStringLiteral("one.txt")), "1"));
        QVERIFY(writeFile(text(QStringLiteral("two.txt")), "22"));
        QVERIFY(writeFile(text(QStringLiteral("three.dat")), "333"));
        QVERIFY(writeFile(text(QStringLiteral("sub/four.txt")), "4444"));
    }

    void progressCountsHandledPaths()
    {
        CTestProgressDir dir{CPath(m_Dir.path())};
        // Without recursion sub/four.txt stays out: 1 + 2 + 3 = 6 bytes in 3 pending files.
        QCOMPARE(dir.prepare(QStringList(), QDir::Files | QDir::NoDotAndDotDot, false), qint64(6));
        QSignalSpy spy(&dir, &CProgressEnabledDir::progress);
        const QStringList files = { text(QStringLiteral("one.txt")), text(QStringLiteral("two.txt")),
                                    text(QStringLiteral("three.dat")) };
        for (const QString &file : files)
            dir.processingPath(file);
        QCOMPARE(spy.count(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(spy.at(i), QVariantList({ i + 1, 3, files.at(i) }));
        // A path that was not pending repeats the last count.
        dir.processingPath(text(QStringLiteral("other")));
        QCOMPARE(spy.last(), QVariantList({ 3, 3, text(QStringLiteral("other")) }));
    }

    void nameFiltersAndRecursion()
    {
        CTestProgressDir dir{CPath(m_Dir.path())};
        // *.txt anywhere in the path, ignoring case: one, two and sub/four;
        // the folder sub does not match, three.dat's size is not counted.
        QCOMPARE(dir.prepare({ QStringLiteral("*.TXT") }, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, true),
                 qint64(1 + 2 + 4));
        QSignalSpy spy(&dir, &CProgressEnabledDir::progress);
        dir.processingPath(text(QStringLiteral("sub/four.txt")));
        // The count goes by how many pending paths were handled, not by their place in the walk,
        // so the first one reported is 1 of 3.
        QCOMPARE(spy.last(), QVariantList({ 1, 3, text(QStringLiteral("sub/four.txt")) }));
    }

    void removalReportsProgress()
    {
        // Removal empties its folder, so it gets a tree of its own; sumSizes runs later and still
        // needs the four shared files.
        QTemporaryDir scratch;
        QVERIFY(writeFile(scratch.filePath(QStringLiteral("a")), "a"));
        QVERIFY(writeFile(scratch.filePath(QStringLiteral("d/b")), "b"));
        CProgressEnabledDir dir{CPath(scratch.path())};
        QCOMPARE(dir.prepare(QStringList(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, true), qint64(2));
        QSignalSpy spy(&dir, &CProgressEnabledDir::progress);
        QVERIFY(dir.removeContents(CPath(scratch.path())));
        // The folder d adds no bytes but is a pending entry: a, d and d/b give 2 bytes and 3
        // signals.
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy.last().at(0).toInt(), 3);
        QCOMPARE(spy.last().at(1).toInt(), 3);
    }

    void stoppedThreadInterruptsPrepare()
    {
        CRecordingLog log; // keeps the thread's start and end lines
        log.start();
        CStoppedWalker walker(m_Dir.path());
        QVERIFY(walker.startThread());
        QVERIFY(walker.wait(10000));
        QCOMPARE(walker.result, qint64(-1));
    }

    void sumSizes()
    {
        CDirIterator iterator(CPath(m_Dir.path()), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                              QDirIterator::Subdirectories);
        QList<CFileInfo> folders;
        QList<CFileInfo> files;
        // The odd start value shows that sumSizes sets the total rather than adding to it: 1 + 2 +
        // 3 + 4 = 10, not 109.
        qint64 total = 99;
        QVERIFY(iterator.sumSizes(folders, files, total));
        QCOMPARE(total, qint64(10));
        QCOMPARE(files.size(), 4);
        QCOMPARE(CFileInfo::toPathList(folders), CPathList({ CPath(text(QStringLiteral("sub"))) }));

        CDirIterator named(CPath(m_Dir.path()), { QStringLiteral("*.dat") }, QDir::Files);
        QVERIFY(named.hasNext());
        named.next();
        QCOMPARE(named.fileInfo().fileName(), QStringLiteral("three.dat"));
        QVERIFY(!named.hasNext());
    }
};

ZQ_TEST_MAIN(CProgressEnabledDirTest)
#include "CProgressEnabledDirTest.moc"
