#include <QtTest>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "CWatcherTestSupport.h"
#include "sync/CChangeRecordAdapter.h"
#include "sync/CLinuxFileSystemWatcherEngine.h"
#include "sync/CWatch.h"

// The directory watch fed with blocks of change records as the adapter
// hands them over: which folders reach the Space.
class CWatchTest : public QObject
{
    Q_OBJECT

    CWatcherFixture m_Fixture;
    QScopedPointer<CLinuxFileSystemWatcherEngine> m_Engine;
    QSharedPointer<CSpace> m_Space;
    CWatch *m_Watch = nullptr;

    // "action:name" per record.
    static QByteArray block(const QStringList &records)
    {
        QByteArray data;
        int previous = -1;
        for (const QString &record : records) {
            const int colon = record.indexOf(QLatin1Char(':'));
            previous = CChangeRecordAdapter::appendRecord(data, previous, record.left(colon).toUInt(),
                                                          record.mid(colon + 1));
        }
        return data;
    }

private slots:
    void init()
    {
        QVERIFY(m_Fixture.setUp());
        m_Space = m_Fixture.addSpace(QStringLiteral("Space"));
        QVERIFY(m_Space);
        // The engine's operations on this thread; no engine thread runs.
        m_Engine.reset(new CLinuxFileSystemWatcherEngine(m_Fixture.m_Manager.data()));
        QVERIFY(m_Engine->initialize());
        QVERIFY(m_Engine->addWatcher(CWatchDescriptor(m_Space->getSpaceID(), m_Space->getSpaceRoot(), true)));
        m_Watch = m_Engine->getWatch(m_Space->getSpaceID());
        QVERIFY(m_Watch);
        QVERIFY(m_Watch->isActive());
    }

    void cleanup()
    {
        m_Watch = nullptr;
        m_Engine.reset();
        m_Space.clear();
        m_Fixture.tearDown();
    }

    void recordsHandTheirFolders_data()
    {
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("logged");
        // Records that do not say where an entry went ask for a scan of the whole folder.
        QTest::addColumn<bool>("fullScan");
        QTest::newRow("created in a folder") << QStringList { "1:docs/a.txt" } << QStringList { "/docs" } << QString()
                                             << false;
        QTest::newRow("changed in the root") << QStringList { "3:a.txt" } << QStringList { "/" } << QString() << false;
        QTest::newRow("renamed in its folder")
            << QStringList { "4:docs/a.txt", "5:docs/b.txt" } << QStringList { "/docs" } << QString() << false;
        QTest::newRow("moved between folders")
            << QStringList { "4:docs/a.txt", "5:old/a.txt" } << QStringList { "/docs", "/old" } << QString() << false;
        QTest::newRow("excluded entry") << QStringList { "1:.tmp$", "3:.tmp$/current/x" } << QStringList() << QString()
                                        << false;
        QTest::newRow("pair with an excluded old name")
            << QStringList { "4:.tmp$/x", "5:docs/x" } << QStringList { "/docs" } << QString() << false;
        QTest::newRow("pair with an excluded new name")
            << QStringList { "4:docs/x", "5:.tmp$/x" } << QStringList { "/docs" } << QString() << false;
        QTest::newRow("old name ends the block")
            << QStringList { "2:a/x", "4:b/y" } << QStringList { "/a" } << QStringLiteral("Incomplete notification received")
            << true;
        // The names a broken pair carried are handed over all the same, and
        // the record after a lone old name is read as a record of its own.
        QTest::newRow("old name without its new name")
            << QStringList { "4:a/x", "1:b/y", "1:c/z" } << QStringList { "/a", "/b", "/c" }
            << QStringLiteral("Incomplete notification received") << true;
        QTest::newRow("old name followed by another old name")
            << QStringList { "4:a/x", "4:b/y", "5:c/z" } << QStringList { "/a", "/b", "/c" }
            << QStringLiteral("Incomplete notification received") << true;
        QTest::newRow("new name alone")
            << QStringList { "5:a/x", "1:b/y" } << QStringList { "/a", "/b" }
            << QStringLiteral("Incomplete notification received") << true;
        QTest::newRow("unknown action")
            << QStringList { "9:a/x", "1:b/y" } << QStringList { "/b" } << QStringLiteral("Unknown notification received")
            << false;
        // "\" is an ordinary character of a name on this system.
        QTest::newRow("backslash in a name")
            << QStringList { "1:dir\\x/a.txt" } << QStringList { "/dir\\x" } << QString() << false;
    }

    void recordsHandTheirFolders()
    {
        QFETCH(QStringList, records);
        QFETCH(QStringList, folders);
        QFETCH(QString, logged);
        QFETCH(bool, fullScan);
        CRecordingLog log;
        log.start();
        QVERIFY(m_Watch->processRecords(block(records)));
        QCOMPARE(m_Space->takeChangedPaths(), CWatcherFixture::spacePaths(folders));
        if (logged.isEmpty())
            QCOMPARE(log.count(QStringLiteral("[Critical]")), 0);
        else
            QCOMPARE(log.count(logged), 1);
        QCOMPARE(log.count(QStringLiteral("changed Paths:")), folders.isEmpty() ? 0 : 1);
        QCOMPARE(m_Space->getNextScanJob().getType() == CScanJob::ST_Error, fullScan);
    }

    void shortBlocksOnlyKeepReading()
    {
        // A header with an empty name, and one cut inside its first character.
        QByteArray empty;
        CChangeRecordAdapter::appendRecord(empty, -1, 1, QString());
        QCOMPARE(empty.size(), 12);
        QByteArray cut = block({ "1:a" });
        cut.chop(cut.size() - 13);
        for (const QByteArray &data : { empty, cut, QByteArray() }) {
            QVERIFY(m_Watch->processRecords(data));
            QVERIFY(!m_Space->hasChangedPaths());
            QVERIFY(m_Watch->isActive());
        }
    }

    // Each folder comes with the names changed in it, so that each entry
    // settles on its own, and with those whose entry left them (removed,
    // renamed away), whatever stands there by the scan.
    void namesComeWithTheirFolders()
    {
        QVERIFY(m_Watch->processRecords(block({ "1:docs/a.txt", "3:docs/b.txt", "3:a.txt", "4:docs/b.txt",
                                                "5:old/c.txt", "1:.tmp$/current/x", "2:gone.txt" })));
        CChangedNames names;
        CChangedNames left;
        QCOMPARE(m_Space->takeChangedPaths(&names, &left), CWatcherFixture::spacePaths({ "/", "/docs", "/old" }));
        CChangedNames expected;
        expected[CPath::fromLocalPath("/")] = { "a.txt", "gone.txt" };
        expected[CPath::fromLocalPath("/docs")] = { "a.txt", "b.txt" };
        expected[CPath::fromLocalPath("/old")] = { "c.txt" };
        QCOMPARE(names, expected);
        CChangedNames expectedLeft;
        expectedLeft[CPath::fromLocalPath("/")] = { "gone.txt" };
        expectedLeft[CPath::fromLocalPath("/docs")] = { "b.txt" };
        QCOMPARE(left, expectedLeft);
    }

    // Folders made just before a folder above them is moved are gone from
    // their old place when their creation is read: they are watched at the
    // new place all the same, and what changes in them later is reported.
    void foldersMadeJustBeforeTheirParentMovedAreWatched_data()
    {
        QTest::addColumn<QString>("made");   // below p, all in one go
        QTest::addColumn<QString>("movedTo"); // p's new place
        QTest::addColumn<QString>("changed"); // written afterwards, below the new place
        QTest::newRow("renamed in its folder") << "new" << "q" << "q/new/a.txt";
        QTest::newRow("moved into another folder") << "new" << "other/q" << "other/q/new/a.txt";
        QTest::newRow("two levels made") << "new/deeper" << "q" << "q/new/deeper/a.txt";
    }

    void foldersMadeJustBeforeTheirParentMovedAreWatched()
    {
        QFETCH(QString, made);
        QFETCH(QString, movedTo);
        QFETCH(QString, changed);
        const QString root = m_Space->getSpaceRoot().toString() + QLatin1Char('/');
        // Everything the instance holds, read and handed over as the engine does.
        const auto readAll = [this] {
            for (int bytes = m_Watch->read(); bytes > 0; bytes = m_Watch->read()) {
                if (!m_Watch->process(0, quint32(bytes)))
                    return false;
            }
            return true;
        };
        QVERIFY(QDir().mkpath(root + "p"));
        QVERIFY(QDir().mkpath(root + "other"));
        QVERIFY(readAll());
        m_Space->takeChangedPaths();
        QVERIFY(QDir().mkpath(root + "p/" + made));
        QVERIFY(QDir().rename(root + "p", root + movedTo));
        QVERIFY(readAll());
        m_Space->takeChangedPaths();
        QVERIFY(CWatcherFixture::write(root + changed));
        QVERIFY(readAll());
        const QString folder = changed.left(changed.lastIndexOf(QLatin1Char('/')));
        QCOMPARE(m_Space->takeChangedPaths(), CWatcherFixture::spacePaths({ QLatin1Char('/') + folder }));
        QVERIFY(m_Watch->isComplete());
    }

    void aBurstInOneFolderHandsItOnce()
    {
        QStringList records;
        for (int i = 0; i < 50; ++i)
            records << QStringLiteral("%1:docs/f%2.txt").arg(1 + i % 3).arg(i);
        CRecordingLog log;
        log.start();
        QVERIFY(m_Watch->processRecords(block(records)));
        QCOMPARE(log.count(QStringLiteral("changed Paths:")), 1);
        QCOMPARE(m_Space->takeChangedPaths(), CWatcherFixture::spacePaths({ "/docs" }));
    }

    // Every read hands its folders to the Space; the line is written when
    // the folders differ from the last line's and names at most a few.
    void repeatedFoldersAreLoggedOnce()
    {
        CRecordingLog log;
        log.start();
        for (int i = 0; i < 3; ++i) {
            QVERIFY(m_Watch->processRecords(block({ QStringLiteral("1:docs/f%1.txt").arg(i) })));
            QCOMPARE(m_Space->takeChangedPaths(), CWatcherFixture::spacePaths({ "/docs" }));
        }
        QCOMPARE(log.count(QStringLiteral("changed Paths:")), 1);
        QStringList records;
        QStringList folders;
        for (int i = 0; i < 12; ++i) {
            records << QStringLiteral("1:d%1/f.txt").arg(i, 2, 10, QLatin1Char('0'));
            folders << QStringLiteral("/d%1").arg(i, 2, 10, QLatin1Char('0'));
        }
        QVERIFY(m_Watch->processRecords(block(records)));
        QCOMPARE(m_Space->takeChangedPaths(), CWatcherFixture::spacePaths(folders));
        QVERIFY(m_Watch->processRecords(block({ "3:docs/f0.txt" })));
        QCOMPARE(m_Space->takeChangedPaths(), CWatcherFixture::spacePaths({ "/docs" }));
        QCOMPARE(log.count(QStringLiteral("changed Paths:")), 3);
        QCOMPARE(log.count(QStringLiteral("changed Paths: \"12 (/d00, /d01, /d02, /d03, /d04, /d05, /d06, /d07) and 4 more\"")),
                 1);
        QCOMPARE(log.count(QStringLiteral("changed Paths: \"1 (/docs)\"")), 2);
    }

    void aNameLongerThanItsBlockIsRefused()
    {
        QByteArray data = block({ "1:docs/a.txt" });
        // The length claims more bytes than the block holds.
        const quint32 length = 4096;
        memcpy(data.data() + 8, &length, sizeof(length));
        CRecordingLog log;
        log.start();
        QVERIFY(m_Watch->processNotifications(quint32(data.size()), data.constData()));
        QVERIFY(log.contains(QStringLiteral("Incomplete notification received")));
        QVERIFY(!m_Space->hasChangedPaths());
    }

    // Next-record offsets that do not fit the block: the walk stops there,
    // says so and asks for a scan of the whole folder instead of looping.
    void offsetsThatDoNotFitStopTheWalk_data()
    {
        QTest::addColumn<int>("record");
        QTest::addColumn<qint64>("next"); // -1: wraps the walk's count back to the record
        QTest::newRow("wraps the count") << 1 << qint64(-1);
        QTest::newRow("past the block") << 0 << qint64(4096);
        QTest::newRow("inside its own record") << 0 << qint64(4);
    }

    void offsetsThatDoNotFitStopTheWalk()
    {
        QFETCH(int, record);
        QFETCH(qint64, next);
        QByteArray data = block({ "4:a/x", "5:b/y", "1:c/z" });
        quint32 at = 0;
        for (int i = 0; i < record; ++i) {
            quint32 step = 0;
            memcpy(&step, data.constData() + at, sizeof(step));
            at += step;
        }
        const quint32 value = next < 0 ? quint32((quint64(1) << 32) - at) : quint32(next);
        memcpy(data.data() + at, &value, sizeof(value));
        CRecordingLog log;
        log.start();
        QVERIFY(m_Watch->processNotifications(quint32(data.size()), data.constData()));
        QVERIFY(log.contains(QStringLiteral("Incomplete notification received")));
        QTRY_COMPARE(m_Space->getNextScanJob(), CScanJob(CScanJob::ST_Error));
    }

    // A block cut at any byte: what follows the cut (here the rest of the
    // block, still in memory) is never read, only the records wholly inside
    // are handed over, and the cut asks for a scan of the whole folder.
    void blocksCutAtEveryByte()
    {
        // The last record ends the block (no padding): any shorter block cuts a record.
        const QByteArray whole = block({ "1:a/x", "4:b/y", "5:c/zz" });
        quint32 firstRecord = 0;
        memcpy(&firstRecord, whole.constData(), sizeof(firstRecord));
        for (int size = 1; size < whole.size(); ++size) {
            CRecordingLog log;
            log.start();
            QVERIFY(m_Watch->processNotifications(quint32(size), whole.constData()));
            const QStringList handed = quint32(size) >= firstRecord ? QStringList { "/a" } : QStringList();
            QCOMPARE(m_Space->takeChangedPaths(), CWatcherFixture::spacePaths(handed));
            QCOMPARE(log.count(QStringLiteral("Incomplete notification received")), 1);
            QCOMPARE(m_Space->getNextScanJob(), CScanJob(CScanJob::ST_Error));
            m_Space->scanStarted();
            m_Space->scanFinished();
            QCOMPARE(m_Space->getNextScanJob(), CScanJob());
        }
        QVERIFY(m_Watch->processNotifications(quint32(whole.size()), whole.constData()));
        QCOMPARE(m_Space->takeChangedPaths(), CWatcherFixture::spacePaths({ "/a", "/b", "/c" }));
        QCOMPARE(m_Space->getNextScanJob(), CScanJob(CScanJob::ST_FSChange));
    }

    void addAndRemoveAnswerAsTheTableSays()
    {
        const CWatchDescriptor wd(m_Space->getSpaceID(), m_Space->getSpaceRoot(), true);
        const int instance = m_Watch->getInstance();
        QVERIFY(m_Engine->addWatcher(wd));
        QCOMPARE(m_Engine->getWatch(wd.getSpaceID()), m_Watch);
        QCOMPARE(m_Watch->getInstance(), instance);
        // No watch for that Space: nothing to do.
        QVERIFY(m_Engine->removeWatcher(CWatchDescriptor(wd.getSpaceID() + 1, wd.getPath(), true)));
        // A removed watch stays in the table, stopped, until the loop takes
        // its packet; then it goes.
        QVERIFY(m_Engine->removeWatcher(wd));
        QVERIFY(m_Engine->hasWatch(wd.getSpaceID()));
        QVERIFY(!m_Watch->isActive());
        QVERIFY(!m_Watch->process(wd.getSpaceID(), 0));
        QVERIFY(!m_Engine->removeStoppedWatches());
        QVERIFY(!m_Engine->hasWatch(wd.getSpaceID()));
    }
};

ZQ_TEST_MAIN(CWatchTest)
#include "CWatchTest.moc"
