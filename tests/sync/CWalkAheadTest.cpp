/*
 * Builds one tree of small files, then flattens every walk over it into a list of text lines, so
 * that a walk read inline and one read ahead compare as plain lists. The inline list is also held
 * against a computed count, since two walks that lost the same entries would still be equal. The
 * other tests cover a start folder that does not exist and a walk destroyed after its first batch.
 */
#include <QtTest>

#include "CTestEnvironment.h"
#include "sync/CWalkAhead.h"

// The walk read ahead on its own thread gives the steps of the walk read on
// the caller's thread, in the same order, across many batches.
class CWalkAheadTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_Tree;
    // More entries than the batches allowed to wait ahead hold.
    static constexpr int Folders = 40;
    static constexpr int FilesPerFolder = 230;

    static QStringList steps(const QString &folder, bool recursive, bool ahead)
    {
        CWalkAhead walk(folder, recursive, ahead);
        QStringList list;
        CWalkAhead::Batch batch;
        while (walk.next(batch)) {
            for (const CWalkAhead::Item &item : qAsConst(batch.items)) {
                // Path and name are asked of the batch, so the text is built before the same batch
                // goes into next() again.
                list.append(QStringLiteral("%1 %2 %3 %4 %5 %6")
                                .arg(QString::fromUtf8(batch.relativePath(item)), QString::fromUtf8(batch.name(item)))
                                .arg(item.folderFailed)
                                .arg(item.isFolder)
                                .arg(item.error)
                                .arg(item.state.size));
            }
        }
        return list;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_Tree.isValid());
        for (int f = 0; f < Folders; ++f) {
            const QString folder = m_Tree.path() + QStringLiteral("/d%1/inner").arg(f);
            QVERIFY(QDir().mkpath(folder));
            for (int i = 0; i < FilesPerFolder; ++i) {
                QFile file(folder + QStringLiteral("/f%1").arg(i));
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(QByteArray(i % 7, 'x'));
            }
        }
    }

    void aheadGivesTheSameSteps_data()
    {
        QTest::addColumn<bool>("recursive");
        QTest::newRow("tree") << true;
        QTest::newRow("one folder") << false;
    }

    void aheadGivesTheSameSteps()
    {
        QFETCH(bool, recursive);
        const QStringList inline_ = steps(m_Tree.path(), recursive, false);
        // Each top folder counts itself, its inner folder and 230 files: 40 * 232 = 9280 steps.
        // Without recursion only the 40 top folders remain; the start folder itself gives no step.
        QCOMPARE(inline_.size(), recursive ? Folders * (FilesPerFolder + 2) : Folders);
        QCOMPARE(steps(m_Tree.path(), recursive, true), inline_);
    }

    void missingStartFolderFails()
    {
        const QStringList list = steps(m_Tree.path() + QStringLiteral("/none"), true, true);
        QCOMPARE(list.size(), 1);
        // The two leading spaces follow an empty path and an empty name; then come folderFailed 1,
        // isFolder 0 and the error.
        QVERIFY(list.first().startsWith(QStringLiteral("  1 0 %1").arg(ENOENT)));
    }

    // A reader that stops early ends the walk, also while it waits for room.
    void stoppingEarlyEndsTheWalk()
    {
        for (int round = 0; round < 3; ++round) {
            CWalkAhead walk(m_Tree.path(), true, true);
            CWalkAhead::Batch batch;
            QVERIFY(walk.next(batch));
            QCOMPARE(batch.items.size(), CWalkAhead::BatchSize);
        }
    }
};

ZQ_TEST_MAIN(CWalkAheadTest)
#include "CWalkAheadTest.moc"
