#include <QtTest>

#include "../support/CTestEnvironment.h"
#include "CSynchronizerFixture.h"
#include "CTaskRunner.h"
#include "core/CSpaceTaskSet.h"
#include "events/CGuiEventEntry.h"
#include "events/EventMetaTypes.h"
#include "sync/CGuiEventManager.h"
#include "sync/CScannerTask.h"

// The scanner task of a Space on the manual clock: changes settle before a
// scan, what follows a scan, and the end of an import.
class CScannerTaskTest : public QObject
{
    Q_OBJECT

    CSynchronizerFixture f;

    CScannerTask &scanner() const
    {
        return *f.m_Manager->getTaskSet(f.m_SpaceID)->task<CScannerTask>(CTask::TT_Scanner);
    }
    int eventsFs() const
    {
        return CSynchronizerFixture::count(QStringLiteral("tbl_eventfs"), QStringLiteral("SpaceID = %1").arg(f.m_SpaceID));
    }
    // How many stored file-system events name the entry.
    int eventsFsNamed(const QString &name) const
    {
        int found = 0;
        CDBQuery rows = CDBQuery::createUnprepared(
            QStringLiteral("SELECT Event FROM tbl_eventfs WHERE SpaceID = %1").arg(f.m_SpaceID));
        if (!rows.execute())
            return -1;
        while (rows.next()) {
            CEvent event;
            event.fromBinary(rows.getByteArray(QStringLiteral("Event")));
            found += event.getString(CEvent::AK_FS_FileName) == name ? 1 : 0;
        }
        return found;
    }
    // The archiver was asked for at once with high priority.
    bool archiverStarted() const
    {
        for (const CRecordingScheduler::Call &call : f.m_Scheduler.m_Calls) {
            if (call.bit == CTask::TT_Archiver && call.what == QLatin1String("asap") && call.arg == 1)
                return true;
        }
        return false;
    }
    // The delay of the last scan request filed with one.
    qint64 lastScanDelay() const
    {
        for (int i = f.m_Scheduler.m_Calls.size() - 1; i >= 0; --i) {
            const CRecordingScheduler::Call &call = f.m_Scheduler.m_Calls.at(i);
            if (call.bit == CTask::TT_Scanner && call.what == QLatin1String("delay"))
                return call.arg;
        }
        return -1;
    }

private slots:
    void initTestCase() { registerEventMetaTypes(); }
    void init() { QVERIFY(f.init()); }
    void cleanup() { f.cleanup(); }

    void aBurstOfChangesSettlesBeforeOneScan()
    {
        QVERIFY(f.writeInSpace(QStringLiteral("/a.txt"), "hello"));
        f.m_Clock.advance(2500);
        // A file saved every second: the task keeps waiting.
        for (int save = 0; save < 4; ++save) {
            QVERIFY(f.m_Space->addChangedPaths({ CPath(QStringLiteral("/")) }));
            QCOMPARE(runTaskOnce(scanner()), QStringLiteral("in 2000"));
            QCOMPARE(eventsFs(), 0);
            f.m_Clock.advance(1000);
        }
        QCOMPARE(runTaskOnce(scanner()), QStringLiteral("in 1000"));
        QCOMPARE(eventsFs(), 0);
        f.m_Clock.advance(1000);
        QCOMPARE(runTaskOnce(scanner()), QStringLiteral("none"));
        QCOMPARE(eventsFs(), 1);
        QVERIFY(archiverStarted());
    }

    // A file rewritten every 700 ms keeps only its own folder waiting: a new
    // file elsewhere is scanned once it is quiet, and the busy folder once
    // it waited its longest.
    void aBusyFolderDoesNotHoldBackTheOthers()
    {
        QVERIFY(QDir(f.m_Root.toString()).mkpath(QStringLiteral("busy")));
        QVERIFY(QDir(f.m_Root.toString()).mkpath(QStringLiteral("docs")));
        QVERIFY(f.writeInSpace(QStringLiteral("/busy/log.txt"), "line"));
        f.m_Clock.advance(2500);
        const qint64 start = CClock::nowMSecsSinceEpoch();
        qint64 newFileStored = 0;
        qint64 busyStored = 0;
        for (qint64 elapsed = 0; elapsed <= CScannerTask::MaxSettleMs + 3000; elapsed += 700) {
            QVERIFY(f.writeInSpace(QStringLiteral("/busy/log.txt"), QByteArray("line ").repeated(int(elapsed / 700) + 2)));
            QVERIFY(f.m_Space->addChangedPaths({ CPath(QStringLiteral("/busy")) }));
            if (elapsed == 1400) {
                QVERIFY(f.writeInSpace(QStringLiteral("/docs/new.txt"), "new"));
                QVERIFY(f.m_Space->addChangedPaths({ CPath(QStringLiteral("/docs")) }));
            }
            runTaskOnce(scanner());
            const int events = eventsFs();
            if (events >= 1 && newFileStored == 0)
                newFileStored = CClock::nowMSecsSinceEpoch() - start;
            if (events >= 2 && busyStored == 0)
                busyStored = CClock::nowMSecsSinceEpoch() - start;
            f.m_Clock.advance(700);
        }
        QVERIFY2(newFileStored > 1400 && newFileStored <= 1400 + CScannerTask::SettleMs + 700, qPrintable(QString::number(newFileStored)));
        QVERIFY2(busyStored >= CScannerTask::MaxSettleMs && busyStored <= CScannerTask::MaxSettleMs + 1400,
                 qPrintable(QString::number(busyStored)));
    }

    // A file rewritten every 700 ms beside a new one in the same folder, as
    // the watcher reports them (each with its name): the new file is stored
    // once it is quiet, the busy one once it waited its longest.
    void aBusyFileDoesNotHoldBackItsNeighbours()
    {
        QVERIFY(QDir(f.m_Root.toString()).mkpath(QStringLiteral("busy")));
        QVERIFY(f.writeInSpace(QStringLiteral("/busy/log.txt"), "line"));
        f.m_Clock.advance(2500);
        const CPath busy(QStringLiteral("/busy"));
        const auto report = [&](const QString &name) {
            CChangedNames names;
            names[busy].insert(name);
            f.m_Space->addChangedPaths({ busy }, names);
        };
        const qint64 start = CClock::nowMSecsSinceEpoch();
        qint64 newFileStored = 0;
        qint64 busyStored = 0;
        for (qint64 elapsed = 0; elapsed <= CScannerTask::MaxSettleMs + 3000; elapsed += 700) {
            QVERIFY(f.writeInSpace(QStringLiteral("/busy/log.txt"), QByteArray("line ").repeated(int(elapsed / 700) + 2)));
            report(QStringLiteral("log.txt"));
            if (elapsed == 1400) {
                QVERIFY(f.writeInSpace(QStringLiteral("/busy/new.txt"), "new"));
                report(QStringLiteral("new.txt"));
            }
            runTaskOnce(scanner());
            const int events = eventsFs();
            if (events >= 1 && newFileStored == 0) {
                newFileStored = CClock::nowMSecsSinceEpoch() - start;
                QCOMPARE(eventsFsNamed(QStringLiteral("new.txt")), 1);
            }
            if (events >= 2 && busyStored == 0)
                busyStored = CClock::nowMSecsSinceEpoch() - start;
            f.m_Clock.advance(700);
        }
        QVERIFY2(newFileStored > 1400 && newFileStored <= 1400 + CScannerTask::SettleMs + 700, qPrintable(QString::number(newFileStored)));
        QVERIFY2(busyStored >= CScannerTask::MaxSettleMs && busyStored <= CScannerTask::MaxSettleMs + 1400,
                 qPrintable(QString::number(busyStored)));
        QCOMPARE(eventsFsNamed(QStringLiteral("log.txt")), 1);
    }

    // Folders reported while they settled are not scanned again when the
    // scan of a folder above them read them after those reports; a change
    // in them after that scan is scanned once it settles.
    void foldersAScanComparedAreNotScannedAgain()
    {
        QVERIFY(QDir(f.m_Root.toString()).mkpath(QStringLiteral("new/deep")));
        QVERIFY(f.writeInSpace(QStringLiteral("/new/deep/a.txt"), "a"));
        f.m_Clock.advance(2500);
        QVERIFY(f.m_Space->addChangedPaths({ CPath(QStringLiteral("/")) }));
        QCOMPARE(runTaskOnce(scanner()), QStringLiteral("in 2000"));
        f.m_Clock.advance(1000);
        QVERIFY(f.m_Space->addChangedPaths({ CPath(QStringLiteral("/new")), CPath(QStringLiteral("/new/deep")) }));
        QCOMPARE(runTaskOnce(scanner()), QStringLiteral("in 1000"));
        f.m_Clock.advance(1000);
        QCOMPARE(runTaskOnce(scanner()), QStringLiteral("none"));
        QCOMPARE(eventsFs(), 3);
        QVERIFY(f.m_Space->getNextScanJob().isNone());

        QVERIFY(f.writeInSpace(QStringLiteral("/new/deep/b.txt"), "b"));
        QVERIFY(f.m_Space->addChangedPaths({ CPath(QStringLiteral("/new/deep")) }));
        QCOMPARE(runTaskOnce(scanner()), QStringLiteral("in 2000"));
        f.m_Clock.advance(2000);
        QCOMPARE(runTaskOnce(scanner()), QStringLiteral("none"));
        QCOMPARE(eventsFs(), 4);
    }

    void aScanWithoutChangesStartsNoArchiver()
    {
        f.m_Clock.advance(2500);
        f.m_Space->requestScan(CScanJob(CScanJob::ST_Manual), 0);
        QCOMPARE(runTaskOnce(scanner()), QStringLiteral("none"));
        QCOMPARE(eventsFs(), 0);
        QVERIFY(!archiverStarted());
        QVERIFY(f.m_Space->getNextScanJob().isNone());
    }

    void periodicScansComeOncePerInterval()
    {
        const qint64 hour = 3600000;
        QVERIFY(f.m_Space->setScanMode(CSpace::SM_Periodic));
        QVERIFY(f.m_Space->setScanInterval(hour));
        f.m_Clock.advance(2500);
        f.m_Space->requestScan(CScanJob(CScanJob::ST_Manual), 0);
        f.m_Scheduler.m_Calls.clear();
        QCOMPARE(runTaskOnce(scanner()), QStringLiteral("none"));
        QCOMPARE(lastScanDelay(), hour);

        // A changed-path scan files the rest of the hour since the full scan.
        f.m_Clock.advance(600000);
        f.m_Space->requestScan(CScanJob(CScanJob::ST_APIChange), 0);
        f.m_Scheduler.m_Calls.clear();
        QCOMPARE(runTaskOnce(scanner()), QStringLiteral("none"));
        QCOMPARE(lastScanDelay(), hour - 600000);
    }

    void anImportBecomesActiveAfterItsFirstFullScan()
    {
        CSynchronizerFixture::Settings settings;
        settings.phase = CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS;
        QVERIFY(f.reload(settings));
        f.m_Clock.advance(2500);
        QVERIFY(f.m_Space->addChangedPaths({ CPath(QStringLiteral("/")) }));
        QCOMPARE(runTaskOnce(scanner()), QStringLiteral("in 2000"));
        f.m_Clock.advance(2500);
        runTaskOnce(scanner());
        QCOMPARE(f.m_Space->getPhase(), CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS);

        f.m_Space->requestScan(CScanJob(CScanJob::ST_Manual), 0);
        runTaskOnce(scanner());
        QCOMPARE(f.m_Space->getPhase(), CSpace::P_ACTIVE);
    }

    void guiOperationsGoFirst()
    {
        f.m_Clock.advance(2500);
        f.m_Space->requestScan(CScanJob(CScanJob::ST_Manual), 0);
        CEvent event = f.ownEvent(CEvent::ET_MoveFile, CEvent::EO_Gui);
        event.setUInt(CEvent::AK_EventID, 1);
        event.setByteArray(CEvent::AK_EventGroupGlobalID, "GROUP");
        f.m_Space->getGuiEventManager()->addEvents({ CGuiEventEntry(f.m_SpaceID, 0, event) });
        QCOMPARE(runTaskOnce(scanner()), QStringLiteral("scan"));
        QCOMPARE(int(f.m_Space->getNextScanJob().getType()), int(CScanJob::ST_Manual));
        f.m_Space->getGuiEventManager()->clear();
    }
};

ZQ_TEST_MAIN(CScannerTaskTest)
#include "CScannerTaskTest.moc"
