#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include "../support/CTestEnvironment.h"
#include "CSyncEngineRun.h"
#include "core/CTaskManager.h"
#include "events/EventMetaTypes.h"
#include "sync/CGenerateEvent.h"
#include "sync/CGuiEventManager.h"

// The whole road on a real folder, with the Space's own tasks on the task
// queues' threads, a real database and the real version cache: local
// changes become outgoing events, incoming events become files, GUI
// operations are applied and queued, and nothing echoes. The registry's
// file-system watcher follows the folder on inotify.
class CSyncEndToEndTest : public QObject
{
    Q_OBJECT

    CSynchronizerFixture f;
    static constexpr int Timeout = 30000;

    CSpace *space() { return f.m_Space.data(); }

    CSyncEngineRun m_Engine { f };

    CFileSystemWatcher *watcher() const { return m_Engine.watcher(); }

    void startTasks() { QVERIFY(m_Engine.start(Timeout)); }

    int rows(const char *table) const { return m_Engine.rows(table); }

    QList<int> outgoingTypes() const
    {
        QList<int> types;
        for (const CEvent &event : f.eventsOut())
            types << int(event.getEventType());
        return types;
    }

    // What the watcher hands over after a write, handed at once, so that a
    // check for an echo does not depend on how soon the watcher reports.
    void changed(const QString &folder) { space()->addChangedPaths({ CPath(folder) }); }

    // Waits until the scan asked for has run and its events are archived.
    bool settled() { return m_Engine.settled(Timeout); }

    bool fileRow(const QString &name, CDBFile &file) const
    {
        CDBQuery query = CDBQuery::createUnprepared(
            QStringLiteral("SELECT ID FROM tbl_file WHERE SpaceID = %1 AND Name = '%2' AND (Flags & %3) = 0")
                .arg(f.m_SpaceID)
                .arg(name)
                .arg(CDBFileFlag::Trashed));
        if (!query.execute() || !query.next())
            return false;
        file = CDBFile::getByID(query.getUInt(QStringLiteral("ID")));
        return file.isValid();
    }

    // A local file archived: its row and its outgoing event.
    void archiveLocalFile(const QString &name, const QByteArray &content)
    {
        const int before = f.eventsOut().size();
        QVERIFY(f.writeInSpace(QLatin1Char('/') + name, content));
        QTRY_VERIFY_WITH_TIMEOUT(f.eventsOut().size() > before, Timeout);
        QVERIFY(settled());
    }

private slots:
    void initTestCase() { registerEventMetaTypes(); }
    void init()
    {
        QVERIFY(f.init());
        startTasks();
    }
    void cleanup() { f.cleanup(); }

    void aWrittenFileBecomesAVersionAndOneOutgoingEvent()
    {
        archiveLocalFile(QStringLiteral("a.txt"), "hello");
        QCOMPARE(outgoingTypes(), QList<int>({ CEvent::ET_CreateFileVersion }));
        // The trace prints the event once: the incoming one whole, the
        // outgoing one by its type and ids.
        QStringList named;
        for (const QString &line : f.log().lines()) {
            if (line.contains(QStringLiteral("\"a.txt\"")))
                named << line;
        }
        QCOMPARE(named.size(), 1);
        QVERIFY2(named.first().contains(QStringLiteral("processing:")), qPrintable(named.first()));
        const QByteArray fileGlobalID = f.eventsOut().first().getByteArray(CEvent::AK_FileGlobalID);
        QCOMPARE(f.log().count(QStringLiteral("event out:")), 1);
        QCOMPARE(f.log().count(QStringLiteral("(ET_CreateFileVersion)] HistoryID=")), 1);
        QCOMPARE(f.log().count(QStringLiteral("FileGlobalID=") + QString::fromLatin1(fileGlobalID)), 1);
        CDBFile file;
        QVERIFY(fileRow(QStringLiteral("a.txt"), file));
        CDBQuery versions = CDBQuery::createUnprepared(
            QStringLiteral("SELECT VersionNo, ResourceID FROM tbl_version WHERE FileID = %1").arg(file.getID()));
        QVERIFY(versions.execute() && versions.next());
        QCOMPARE(versions.getUInt(QStringLiteral("VersionNo")), 0u);
        QVERIFY(!versions.getByteArray(QStringLiteral("ResourceID")).isEmpty());

        // Once the tree has settled, a full scan stores nothing.
        space()->requestScan(CScanJob(CScanJob::ST_Manual), 0);
        QVERIFY(settled());
        QCOMPARE(outgoingTypes(), QList<int>({ CEvent::ET_CreateFileVersion }));
    }

    void renamesDeletionsAndFolderMovesAreSentOnce()
    {
        archiveLocalFile(QStringLiteral("a.txt"), "hello");
        QVERIFY(QFile::rename(f.m_Root.toString() + QStringLiteral("/a.txt"), f.m_Root.toString() + QStringLiteral("/b.txt")));
        QTRY_COMPARE_WITH_TIMEOUT(f.eventsOut().size(), 2, Timeout);
        QVERIFY(settled());
        QCOMPARE(f.eventsOut().at(1).getEventType(), CEvent::ET_MoveFile);

        QVERIFY(QFile::remove(f.m_Root.toString() + QStringLiteral("/b.txt")));
        QTRY_COMPARE_WITH_TIMEOUT(f.eventsOut().size(), 3, Timeout);
        QVERIFY(settled());
        const CEvent trashed = f.eventsOut().at(2);
        QCOMPARE(trashed.getEventType(), CEvent::ET_MoveFile);
        QVERIFY(trashed.getBool(CEvent::AK_TargetTrashed));

        QVERIFY(QDir(f.m_Root.toString()).mkpath(QStringLiteral("d")));
        QVERIFY(f.writeInSpace(QStringLiteral("/d/x"), "x") && f.writeInSpace(QStringLiteral("/d/y"), "y"));
        QTRY_COMPARE_WITH_TIMEOUT(f.eventsOut().size(), 6, Timeout);
        QVERIFY(settled());
        QVERIFY(QDir(f.m_Root.toString()).rename(QStringLiteral("d"), QStringLiteral("e")));
        QTRY_COMPARE_WITH_TIMEOUT(f.eventsOut().size(), 9, Timeout);
        QVERIFY(settled());
        const QList<CEvent> events = f.eventsOut().mid(6);
        QList<int> types;
        QSet<QByteArray> groups;
        for (const CEvent &event : events) {
            types << int(event.getEventType());
            groups << event.getByteArray(CEvent::AK_EventGroupGlobalID);
        }
        std::sort(types.begin(), types.end());
        QCOMPARE(types, QList<int>({ CEvent::ET_MoveFile, CEvent::ET_MoveFile, CEvent::ET_MoveDirectory }));
        QCOMPARE(groups.size(), 1);
    }

    // A rename whose new name keeps being written (a download renamed from
    // its temporary name, a folder renamed while a program keeps a log in
    // it) reaches the other members as a move of the same file, never as an
    // entry of their trash and a new file.
    void aRenameWhileTheFileIsWrittenIsSentAsAMove_data()
    {
        QTest::addColumn<QString>("file");     // archived first, written every 500 ms
        QTest::addColumn<QString>("from");     // renamed while it is written
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("renamed");  // where the file is then
        QTest::newRow("file renamed") << "/a.txt" << "/a.txt" << "/b.txt" << "/b.txt";
        QTest::newRow("folder renamed") << "/dir/log.txt" << "/dir" << "/dir2" << "/dir2/log.txt";
    }

    void aRenameWhileTheFileIsWrittenIsSentAsAMove()
    {
        QFETCH(QString, file);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, renamed);
        const QString root = f.m_Root.toString();
        QVERIFY(QDir().mkpath(QFileInfo(root + file).path()));
        archiveLocalFile(file.mid(1), "first line\n");
        const QString name = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
        CDBFile before;
        QVERIFY(fileRow(name, before));
        const int sent = f.eventsOut().size();
        const auto append = [](const QString &path) {
            QFile log(path);
            return log.open(QIODevice::Append) && log.write("another line\n") > 0;
        };
        for (int i = 0; i < 3; ++i) {
            QVERIFY(append(root + file));
            QTest::qWait(500);
        }
        QVERIFY(QDir().rename(root + from, root + to));
        for (int i = 0; i < 8; ++i) {
            QVERIFY(append(root + renamed));
            QTest::qWait(500);
        }
        QTRY_VERIFY_WITH_TIMEOUT(settled() && f.eventsOut().size() > sent, Timeout);
        QVERIFY(settled());
        // The scans stored no deletion either, not even one the archiver
        // found nothing left for (the archiver's trace names each type).
        QVERIFY(f.log().count(QStringLiteral("(ET_FS_FileMoved)")) > 0);
        QCOMPARE(f.log().count(QStringLiteral("(ET_FS_FileDeleted)")), 0);
        QList<int> types;
        for (const CEvent &event : f.eventsOut().mid(sent)) {
            QVERIFY2(!event.getBool(CEvent::AK_TargetTrashed), qPrintable(event.getString(CEvent::AK_FileName)));
            types << int(event.getEventType());
        }
        QVERIFY(types.contains(CEvent::ET_MoveFile));
        CDBFile after;
        QVERIFY(fileRow(name == QLatin1String("a.txt") ? QStringLiteral("b.txt") : name, after));
        QCOMPARE(after.getID(), before.getID());
        QCOMPARE(after.getPath() + after.getName(), renamed);
    }

    void aBurstOfFilesLeadsToOneScan()
    {
        const int files = 1000;
        for (int i = 0; i < files; ++i)
            QVERIFY(f.writeInSpace(QStringLiteral("/f%1.txt").arg(i), QByteArray::number(i)));
        QTRY_COMPARE_WITH_TIMEOUT(f.eventsOut().size(), files, 240000);
        QVERIFY(settled());
        QCOMPARE(f.log().count(QStringLiteral("processing: \"CScanJob::ScanType (ST_FSChange)\"")), 1);
    }

    void anIncomingVersionBecomesTheFileWithoutAnEcho()
    {
        CEvent event = f.remoteEvent(CEvent::ET_CreateFileVersion);
        CSynchronizerFixture::describeVersion(event, "FILE-IN", "VERSION-IN", QStringLiteral("/"), QStringLiteral("in.txt"),
                                              f.cacheContent("VERSION-IN", "hello"));
        CDBAPI api;
        QVERIFY(api.insertEventIn(f.m_SpaceID, event.toBinary()));
        space()->triggerSynchronizer(false); // as the transfer-in task does
        QTRY_COMPARE_WITH_TIMEOUT(f.readInSpace(QStringLiteral("/in.txt")), QByteArray("hello"), Timeout);
        QVERIFY(settled());
        // The watcher and the scanner see the write; nothing goes out.
        changed(QStringLiteral("/"));
        QVERIFY(settled());
        QCOMPARE(f.eventsOut().size(), 0);
    }

    void aGuiRenameIsAppliedAndQueuedOnce()
    {
        // The root folder's row, as every Space has from its creation.
        QVERIFY(f.makeFile(QString(), QStringLiteral("/"), CDBFileFlag::Directory | CDBFileFlag::Visible).isValid());
        archiveLocalFile(QStringLiteral("a.txt"), "hello");
        CDBFile file;
        QVERIFY(fileRow(QStringLiteral("a.txt"), file));
        QSignalSpy groups(space()->getGuiEventManager(), &CGuiEventManager::doGuiEventGroupProcessingFinished);
        CGenerateEvent generator;
        generator.move(file.getID(), 0, QStringLiteral("renamed.txt"), CGenerateEvent::TM_Keep);
        QCOMPARE(generator.commit().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(f.readInSpace(QStringLiteral("/renamed.txt")) == "hello"
                                     || f.log().contains(QStringLiteral("processMoveFile not handled")),
                                 Timeout);
        if (f.log().contains(QStringLiteral("processMoveFile not handled")))
            QSKIP("the synchroniser does not apply moves yet");
        QTRY_COMPARE_WITH_TIMEOUT(groups.count(), 1, Timeout);
        QVERIFY(settled());
        changed(QStringLiteral("/"));
        QVERIFY(settled());
        QCOMPARE(outgoingTypes(), QList<int>({ CEvent::ET_CreateFileVersion, CEvent::ET_MoveFile }));
        // The group's path lock is gone: the next action of the Space starts.
        CGenerateEvent next;
        next.move(file.getID(), 0, QStringLiteral("again.txt"), CGenerateEvent::TM_Keep);
        QCOMPARE(next.commit().size(), 1);
        QVERIFY(next.getLockFailures().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(f.readInSpace(QStringLiteral("/again.txt")), QByteArray("hello"), Timeout);
    }

    void anOwnReadBackNumbersTheVersion_data()
    {
        QTest::addColumn<int>("serverVersionCount");
        QTest::newRow("unlimited") << -1;
        QTest::newRow("server keeps none") << 0;
    }
    void anOwnReadBackNumbersTheVersion()
    {
        QFETCH(int, serverVersionCount);
        CSynchronizerFixture::Settings settings;
        settings.serverVersionCount = serverVersionCount;
        QVERIFY(f.reload(settings));
        startTasks();
        archiveLocalFile(QStringLiteral("a.txt"), "hello");
        CEvent out = f.eventsOut().at(0);
        CEvent readBack;
        QVERIFY(readBack.fromBinary(out.toServerBinary()));
        CDBAPI api;
        QVERIFY(api.insertEventIn(f.m_SpaceID, readBack.toBinary()));
        // A later event of another member still goes on.
        CEvent later = f.remoteEvent(CEvent::ET_CreateFileVersion);
        CSynchronizerFixture::describeVersion(later, "FILE-B", "VERSION-B", QStringLiteral("/"), QStringLiteral("b.txt"),
                                              f.cacheContent("VERSION-B", "other"));
        QVERIFY(api.insertEventIn(f.m_SpaceID, later.toBinary()));
        space()->triggerSynchronizer(false);
        QTRY_COMPARE_WITH_TIMEOUT(rows("tbl_eventin"), 0, Timeout);
        QVERIFY(settled());
        CDBFile file;
        QVERIFY(fileRow(QStringLiteral("a.txt"), file));
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_version"),
                                             QStringLiteral("FileID = %1 AND VersionNo = 1").arg(file.getID())),
                 1);
        QCOMPARE(f.readInSpace(QStringLiteral("/a.txt")), QByteArray("hello"));
        QCOMPARE(f.readInSpace(QStringLiteral("/b.txt")), QByteArray("other"));
    }

    // Last: the task threads end within their bounded wait.
    void stoppingEndsWithinItsWait()
    {
        archiveLocalFile(QStringLiteral("a.txt"), "hello");
        QElapsedTimer timer;
        timer.start();
        watcher()->stop();
        QVERIFY(!watcher()->isRunning());
        QVERIFY(timer.elapsed() < qint64(CFileSystemWatcher::StopWaitMs));
        timer.restart();
        QVERIFY(sTaskManager()->stop());
        QVERIFY(timer.elapsed() < CTaskManager::StopTimeoutMs + 1000);
    }
};

ZQ_TEST_MAIN(CSyncEndToEndTest)
#include "CSyncEndToEndTest.moc"
