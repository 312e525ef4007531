/*
 * Tests how CDirIterator::sumSizes() collects the folders and files below a root and adds up the
 * file sizes. initTestCase() builds one small tree of known sizes that the tests just read. Two
 * tests walk it or its empty folder on the test thread, and the third runs the walk on a worker
 * thread that has already been told to exit.
 */
#include <QtTest>
#include <memory>

#include "CLogCapture.h"
#include "CTestEnvironment.h"
#include "fs/CDirIterator.h"
#include "threading/threads/CBasicThread.h"

namespace {

// Hidden entries are included, so ".hidden" counts towards the total, while "." and ".." are left
// out.
const QDir::Filters AllEntries = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;

// Runs one walk on a worker thread that was told to exit before the walk.
class CStoppedWalker : public CBasicThread
{
public:
    explicit CStoppedWalker(const CPath &root) : CBasicThread(false, QStringLiteral("walker")), m_Root(root) {}

    // The starting values differ from those the test expects, so a walk that did not run cannot
    // pass for one that was stopped.
    bool m_Result = true;
    qint64 m_Total = -1;
    int m_Entries = -1;

protected:
    void runMethod() override
    {
        // Asks for the exit without leaving this method, so the walk below still starts and has to
        // notice the request by itself.
        exitThread();
        CDirIterator it(m_Root, AllEntries, QDirIterator::Subdirectories);
        QList<CFileInfo> folders;
        QList<CFileInfo> files;
        m_Result = it.sumSizes(folders, files, m_Total);
        m_Entries = folders.size() + files.size();
    }

private:
    CPath m_Root;
};

} // namespace

// The entry collection of CDirIterator as the folder measuring, zipping and
// log backup use it.
class CDirIteratorSumSizesTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<CLogCapture> m_Log;
    QTemporaryDir m_Root;

private slots:
    // Expected assertions and thread log lines stay off the output.
    void init() { m_Log.reset(new CLogCapture); }
    void cleanup() { m_Log.reset(); }

    // Three files of 10, 20 and 5 bytes make 35 in total, and the folders are a, a/b and empty.
    // mkpath() also creates the missing parent a.
    void initTestCase()
    {
        QDir root(m_Root.path());
        QVERIFY(root.mkpath(QStringLiteral("a/b")));
        QVERIFY(root.mkpath(QStringLiteral("empty")));
        for (const auto &entry : { qMakePair(QStringLiteral("a/one"), 10), qMakePair(QStringLiteral("a/b/two"), 20),
                                   qMakePair(QStringLiteral(".hidden"), 5) }) {
            QFile file(root.filePath(entry.first));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(QByteArray(entry.second, 'x')), qint64(entry.second));
        }
    }

    void collectsATree()
    {
        CDirIterator it(CPath(m_Root.path()), AllEntries, QDirIterator::Subdirectories);
        QList<CFileInfo> folders;
        // The lists are appended to, but the total is set anew: one entry plus three found files
        // makes 4, and the total becomes 35, not 99 plus 35.
        QList<CFileInfo> files { CFileInfo(QStringLiteral("/kept")) };
        qint64 total = 99;
        QVERIFY(it.sumSizes(folders, files, total));
        QCOMPARE(total, qint64(35));
        QStringList folderNames;
        for (const CFileInfo &info : folders)
            folderNames << info.fileName();
        // The file system decides the order of the walk, so the names are sorted before they are
        // compared.
        folderNames.sort();
        QCOMPARE(folderNames, QStringList({ "a", "b", "empty" }));
        QCOMPARE(files.size(), 4);
        QCOMPARE(files.first().filePath(), QStringLiteral("/kept"));
    }

    void emptyFolder()
    {
        CDirIterator it(CPath(m_Root.path() + QStringLiteral("/empty")), AllEntries, QDirIterator::Subdirectories);
        QList<CFileInfo> folders;
        QList<CFileInfo> files;
        qint64 total = 7;
        // An empty folder is a success, and the old total of 7 is overwritten with 0.
        QVERIFY(it.sumSizes(folders, files, total));
        QVERIFY(folders.isEmpty());
        QVERIFY(files.isEmpty());
        QCOMPARE(total, qint64(0));
    }

    void stopsWhenTheThreadExits()
    {
        CStoppedWalker walker{ CPath(m_Root.path()) };
        QVERIFY(walker.startThread());
        // The worker writes the members checked below, so they may be read only once it has ended.
        QVERIFY(walker.wait(10000));
        // The false result is what tells a stopped walk from an empty folder, which also gives a
        // total of 0 and no entries.
        QVERIFY(!walker.m_Result);
        QCOMPARE(walker.m_Total, qint64(0));
        QCOMPARE(walker.m_Entries, 0);
    }
};

ZQ_TEST_MAIN(CDirIteratorSumSizesTest)
#include "CDirIteratorSumSizesTest.moc"
