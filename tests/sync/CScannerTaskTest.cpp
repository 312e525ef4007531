#include <QtTest>
#include <cmath>

#include "../support/CTestEnvironment.h"
#include "CFSEventText.h"
#include "CSynchronizerFixture.h"
#include "CTaskRunner.h"
#include "core/CSpaceTaskSet.h"
#include "cryptography/CHash.h"
#include "events/CGuiEventEntry.h"
#include "events/EventMetaTypes.h"
#include "fs/CFileInfo.h"
#include "sync/CGuiEventManager.h"
#include "sync/CScannerTask.h"
#include "sync/FileAttributes.h"
#include "system/platform/CPlatformDirWalker.h"
#include "system/platform/CPlatformFileSystem.h"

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

    // Rows describing the entry on disk as the archiver stores them; bornAt
    // (ms, with its fraction) in place of the birth time on disk if given.
    bool recordFromDisk(const QString &relative, double bornAt = 0) const
    {
        const QString onDisk = f.m_Root.toString() + relative;
        CPlatformFileSystem::EntryState state;
        if (!CPlatformFileSystem::entryState(onDisk, &state))
            return false;
        const int slash = relative.lastIndexOf(QLatin1Char('/'));
        const QString path = relative.left(slash + 1);
        const QString name = relative.mid(slash + 1);
        const double created = bornAt != 0 ? bornAt : state.createdMs >= 0 ? state.createdMs : double(state.modifiedMs);
        const quint32 attributes = storedAttributesFromDisk(CFileInfo(CPath(onDisk)).attributes());
        CDBAPI api;
        quint32 fileID = 0;
        if (state.kind == CPlatformFileSystem::KindFolder)
            return api.insertFile(f.m_SpaceID, 1, 0, quint32(-1), path, name, QByteArray(), 0,
                                  CDBFileFlag::Directory | CDBFileFlag::Visible, attributes, 0755, &fileID, created, 0);
        QByteArray md5;
        quint32 versionID = 0;
        return CHash::hashFile(CPath(onDisk), md5)
            && api.insertFile(f.m_SpaceID, 1, 0, 0, path, name, QByteArray(), 0, CDBFileFlag::Visible, attributes,
                              0644, &fileID, created, 0)
            && api.insertVersion(f.m_SpaceID, fileID, 0, 0, 1, state.size, 1, 0, md5, QByteArray(), QByteArray(),
                                 &versionID, double(state.modifiedMs), 0)
            && api.setFileCurrentVersionIDInFS(fileID, versionID);
    }

    // "type path -> new path" of every stored file-system event, sorted.
    QStringList eventsFsTexts() const
    {
        QStringList texts;
        CDBQuery rows = CDBQuery::createUnprepared(
            QStringLiteral("SELECT Event FROM tbl_eventfs WHERE SpaceID = %1").arg(f.m_SpaceID));
        if (!rows.execute())
            return { QStringLiteral("<no listing>") };
        while (rows.next()) {
            CEvent event;
            event.fromBinary(rows.getByteArray(QStringLiteral("Event")));
            texts << fsEventText(event);
        }
        texts.sort();
        return texts;
    }

    // Hands the entry's folder to the Space with the entry's name, as the
    // watcher does; left: the entry at the name left it (removed, renamed away).
    void reportChanged(const QString &relative, bool left = false) const
    {
        const int slash = relative.lastIndexOf(QLatin1Char('/'));
        const CPath folder(slash == 0 ? QStringLiteral("/") : relative.left(slash));
        CChangedNames names;
        names[folder].insert(relative.mid(slash + 1));
        f.m_Space->addChangedPaths({ folder }, names, left ? names : CChangedNames());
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

    // A rename whose new name keeps changing (a download renamed from its
    // temporary name while still written, a folder renamed while a log in
    // it is written), reported as the watcher does, with the task run every
    // 500 ms: the old name never looks deleted while the new one settles,
    // and the rename is stored as a move once the new name is quiet.
    void aRenameWhoseNewNameKeepsChangingStaysAMove_data()
    {
        QTest::addColumn<QStringList>("before");    // recorded; "/" at the end: a folder
        QTest::addColumn<QString>("busyBefore");    // written until the rename, if any
        QTest::addColumn<QStringList>("renames");   // "from to", or "from": removed
        QTest::addColumn<QStringList>("reported");  // with the rename
        QTest::addColumn<QString>("busy");          // written after the rename
        QTest::addColumn<QStringList>("events");
        const QString moved = QString::number(CEvent::ET_FS_FileMoved);
        const QString modified = QString::number(CEvent::ET_FS_FileModified);
        QTest::newRow("renamed in its folder")
            << QStringList { "/a.txt" } << QString() << QStringList { "/a.txt /b.txt" }
            << QStringList { "/a.txt", "/b.txt" } << "/b.txt" << QStringList { moved + " /a.txt -> /b.txt" };
        // The quiet rename is no other half of the busy one's old name: both
        // settle together all the same.
        QTest::newRow("renamed beside another rename still written")
            << QStringList { "/a.txt", "/c.txt" } << QString() << QStringList { "/a.txt /b.txt", "/c.txt /d.txt" }
            << QStringList { "/a.txt", "/b.txt", "/c.txt", "/d.txt" } << "/d.txt"
            << QStringList { moved + " /a.txt -> /b.txt", moved + " /c.txt -> /d.txt" };
        QTest::newRow("moved to another folder")
            << QStringList { "/x/", "/y/", "/x/a.txt" } << QString() << QStringList { "/x/a.txt /y/b.txt" }
            << QStringList { "/x/a.txt", "/y/b.txt" } << "/y/b.txt" << QStringList { moved + " /x/a.txt -> /y/b.txt" };
        QTest::newRow("folder renamed with a log written in it")
            << QStringList { "/dir/", "/dir/log.txt", "/dir/other.txt" } << "/dir/log.txt"
            << QStringList { "/dir /dir2" } << QStringList { "/dir", "/dir2" } << "/dir2/log.txt"
            << QStringList { modified + " /dir2/log.txt", moved + " /dir -> /dir2" };
        // A file removed beside a busy one waits with it, and is then removed.
        QTest::newRow("removed beside a busy file")
            << QStringList { "/gone.txt", "/log.txt" } << "/log.txt" << QStringList { "/gone.txt" }
            << QStringList { "/gone.txt" } << "/log.txt"
            << QStringList { modified + " /log.txt", QString::number(CEvent::ET_FS_FileDeleted) + " /gone.txt" };
        QTest::newRow("folder renamed beside a busy file")
            << QStringList { "/photos/", "/photos/p.jpg", "/log.txt" } << "/log.txt"
            << QStringList { "/photos /pics" } << QStringList { "/photos", "/pics" } << "/log.txt"
            << QStringList { modified + " /log.txt", moved + " /photos -> /pics" };
    }

    void aRenameWhoseNewNameKeepsChangingStaysAMove()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, busyBefore);
        QFETCH(QStringList, renames);
        QFETCH(QStringList, reported);
        QFETCH(QString, busy);
        QFETCH(QStringList, events);
        const QString root = f.m_Root.toString();
        for (const QString &entry : before) {
            if (entry.endsWith(QLatin1Char('/')))
                QVERIFY(QDir().mkpath(root + entry));
            else
                QVERIFY(f.writeInSpace(entry, "content of " + entry.toUtf8()));
        }
        for (QString entry : before) {
            if (entry.endsWith(QLatin1Char('/')))
                entry.chop(1);
            QVERIFY(recordFromDisk(entry));
        }
        f.m_Clock.advance(2500);
        QByteArray written = "line\n";
        const auto write = [&](const QString &file) {
            written += "line\n";
            reportChanged(file);
            return f.writeInSpace(file, written);
        };
        // No deletion is stored at any point.
        const QString deleted = QString::number(CEvent::ET_FS_FileDeleted) + QLatin1Char(' ');
        const auto step = [&] {
            runTaskOnce(scanner());
            f.m_Clock.advance(500);
            return eventsFsTexts().filter(deleted).isEmpty();
        };
        for (int i = 0; !busyBefore.isEmpty() && i < 3; ++i) {
            QVERIFY(write(busyBefore));
            QVERIFY2(step(), qPrintable(eventsFsTexts().join(", ")));
        }
        for (const QString &rename : renames) {
            const QStringList names = rename.split(QLatin1Char(' '));
            if (names.size() == 1)
                QVERIFY(QFile::remove(root + names.at(0)));
            else
                QVERIFY(QDir().rename(root + names.at(0), root + names.at(1)));
        }
        for (const QString &entry : reported)
            reportChanged(entry);
        for (int i = 0; i < 12; ++i) {
            QVERIFY(write(busy));
            QVERIFY2(step(), qPrintable(eventsFsTexts().join(", ")));
        }
        for (int i = 0; i < 6; ++i) {
            runTaskOnce(scanner());
            f.m_Clock.advance(500);
        }
        QCOMPARE(eventsFsTexts(), events);
    }

    // A log rotated under a program that goes on writing it: the new name
    // settles long before the old one, and the row follows its file there
    // at once instead of waiting at its name while the renamed file looks new.
    void aFileRenamedWhileANewOneIsWrittenAtItsNameIsMoved()
    {
        QVERIFY(QDir().mkpath(f.m_Root.toString() + QStringLiteral("/x")));
        QVERIFY(f.writeInSpace(QStringLiteral("/x/app.log"), "old lines\n"));
        QVERIFY(recordFromDisk(QStringLiteral("/x")));
        QVERIFY(recordFromDisk(QStringLiteral("/x/app.log")));
        f.m_Clock.advance(2500);
        QVERIFY(QDir().rename(f.m_Root.toString() + QStringLiteral("/x/app.log"),
                              f.m_Root.toString() + QStringLiteral("/x/app.log.1")));
        reportChanged(QStringLiteral("/x/app.log"), true);
        reportChanged(QStringLiteral("/x/app.log.1"));
        QByteArray written;
        for (int i = 0; i < 12 && eventsFs() == 0; ++i) {
            written += "new line\n";
            QVERIFY(f.writeInSpace(QStringLiteral("/x/app.log"), written));
            reportChanged(QStringLiteral("/x/app.log"));
            runTaskOnce(scanner());
            f.m_Clock.advance(500);
        }
        QCOMPARE(eventsFsTexts(), QStringList { QString::number(CEvent::ET_FS_FileMoved) + " /x/app.log -> /x/app.log.1" });
    }

    // An entry moved to another folder and its old name taken again at once
    // (a folder made where a renamed file was): the old name settles after
    // the new one, and the two halves of the move still reach one scan,
    // also while a file beside the old name is being written.
    void anEntryMovedAwayWhoseNameIsTakenAgainIsMoved_data()
    {
        QTest::addColumn<QString>("moved"); // "/" at the end: a folder
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("taken"); // "/" at the end: a folder
        QTest::addColumn<int>("writes");    // of a file beside, 500 ms apart
        QTest::newRow("file, a folder made at its name") << "/x" << "/e1/f.txt" << "/x/" << 0;
        QTest::newRow("folder, a file made at its name") << "/x/" << "/e1/x2" << "/x" << 0;
        QTest::newRow("file, a folder made at its name, a file beside written")
            << "/x" << "/e1/f.txt" << "/x/" << 6;
    }

    void anEntryMovedAwayWhoseNameIsTakenAgainIsMoved()
    {
        QFETCH(QString, moved);
        QFETCH(QString, target);
        QFETCH(QString, taken);
        QFETCH(int, writes);
        const QString root = f.m_Root.toString();
        const auto kindOf = [](QString &entry) {
            const bool folder = entry.endsWith(QLatin1Char('/'));
            if (folder)
                entry.chop(1);
            return folder;
        };
        const bool movedFolder = kindOf(moved);
        const bool takenByFolder = kindOf(taken);
        const QString busy = QStringLiteral("/busy.log");
        QVERIFY(QDir().mkpath(root + QStringLiteral("/e1")));
        QVERIFY(movedFolder ? QDir().mkpath(root + moved) : f.writeInSpace(moved, "moved content"));
        QVERIFY(f.writeInSpace(busy, "line\n"));
        for (const QString &entry : { QStringLiteral("/e1"), moved, busy })
            QVERIFY(recordFromDisk(entry));
        f.m_Clock.advance(2500);
        QVERIFY(QDir().rename(root + moved, root + target));
        reportChanged(moved, true);
        reportChanged(target);
        runTaskOnce(scanner());
        f.m_Clock.advance(600);
        QVERIFY(takenByFolder ? QDir().mkpath(root + taken) : f.writeInSpace(taken, "new at the old name"));
        reportChanged(taken);
        QByteArray written = "line\n";
        for (int i = 0; i < writes; ++i) {
            runTaskOnce(scanner());
            f.m_Clock.advance(500);
            written += "line\n";
            QVERIFY(f.writeInSpace(busy, written));
            reportChanged(busy);
        }
        for (int i = 0; i < 16; ++i) {
            runTaskOnce(scanner());
            f.m_Clock.advance(500);
        }
        QStringList expected { QString::number(CEvent::ET_FS_FileCreated) + QLatin1Char(' ') + taken,
                               QString::number(CEvent::ET_FS_FileMoved) + QLatin1Char(' ') + moved
                                   + QStringLiteral(" -> ") + target };
        if (writes > 0)
            expected << QString::number(CEvent::ET_FS_FileModified) + QLatin1Char(' ') + busy;
        expected.sort();
        QCOMPARE(eventsFsTexts().join(QLatin1String(", ")), expected.join(QLatin1String(", ")));
    }

    // A new file born in the same millisecond as a settling row, but not at
    // its time (made just before or after it), is not where the row went:
    // the row stays out of the scan while its renamed file still settles.
    void aFileBornInTheSameMillisecondIsNotWhereASettlingRowWent()
    {
        const QString root = f.m_Root.toString();
        QVERIFY(f.writeInSpace(QStringLiteral("/new.txt"), "new"));
        CPlatformFileSystem::EntryState state;
        QVERIFY(CPlatformFileSystem::entryState(root + QStringLiteral("/new.txt"), &state));
        if (state.createdMs < 0)
            QSKIP("the file system keeps no birth times");
        const double whole = std::floor(state.createdMs);
        const double bornAt = whole + (state.createdMs - whole < 0.5 ? 0.75 : 0.25);
        QByteArray written = "old lines\n";
        QVERIFY(f.writeInSpace(QStringLiteral("/log.txt"), written));
        QVERIFY(recordFromDisk(QStringLiteral("/log.txt"), bornAt));
        f.m_Clock.advance(2500);
        QVERIFY(QDir().rename(root + QStringLiteral("/log.txt"), root + QStringLiteral("/Log.txt")));
        reportChanged(QStringLiteral("/log.txt"));
        reportChanged(QStringLiteral("/Log.txt"));
        // The renamed file is written on; the new one settles on its own meanwhile.
        const QString deleted = QString::number(CEvent::ET_FS_FileDeleted) + QLatin1Char(' ');
        for (int i = 0; i < 12; ++i) {
            if (i == 5)
                reportChanged(QStringLiteral("/new.txt"));
            written += "line\n";
            QVERIFY(f.writeInSpace(QStringLiteral("/Log.txt"), written));
            reportChanged(QStringLiteral("/Log.txt"));
            runTaskOnce(scanner());
            f.m_Clock.advance(500);
            QVERIFY2(eventsFsTexts().filter(deleted).isEmpty(), qPrintable(eventsFsTexts().join(", ")));
        }
        QCOMPARE(eventsFsNamed(QStringLiteral("new.txt")), 1);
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

    // A tree still being copied in: a report during the scan cuts it short,
    // and the next scan waits until the reports pause (or for the retry's
    // time), instead of starting at the next report to be cut short again.
    void aScanCutShortByNewReportsWaitsForThemToPause()
    {
        QVERIFY(f.writeInSpace(QStringLiteral("/a.txt"), "a"));
        f.m_Clock.advance(2500);
        reportChanged(QStringLiteral("/a.txt"));
        QCOMPARE(runTaskOnce(scanner()), QStringLiteral("in 2000"));
        f.m_Clock.advance(2000);
        // A file arrives while the scan reads the Space.
        bool reported = false;
        CPlatformDirWalker::setTestFolderEnteredHook([&](const QByteArray &) {
            if (!reported) {
                reported = true;
                reportChanged(QStringLiteral("/b.txt"));
            }
        });
        const auto unhook = qScopeGuard([] { CPlatformDirWalker::setTestFolderEnteredHook({}); });
        runTaskOnce(scanner());
        CPlatformDirWalker::setTestFolderEnteredHook({});
        QVERIFY(reported);
        QCOMPARE(eventsFs(), 0);
        // The copy goes on: each report finds the scan waiting.
        for (int i = 0; i < 3; ++i) {
            f.m_Clock.advance(100);
            reportChanged(QStringLiteral("/b.txt"));
            QCOMPARE(runTaskOnce(scanner()), QStringLiteral("in %1").arg(CScannerTask::RescanQuietMs));
            QCOMPARE(eventsFs(), 0);
        }
        // Quiet: what settled is scanned.
        f.m_Clock.advance(CScannerTask::RescanQuietMs);
        runTaskOnce(scanner());
        QCOMPARE(eventsFsNamed(QStringLiteral("a.txt")), 1);
    }

    // Folders that settle one after another, as those of a tree copied in
    // do, are scanned together after a scan, not each on its own.
    void foldersSettlingOneAfterAnotherAreScannedTogether()
    {
        for (const QString &folder : { QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z") })
            QVERIFY(QDir(f.m_Root.toString()).mkpath(folder));
        f.m_Clock.advance(2500);
        const QStringList files { QStringLiteral("/x/1.txt"), QStringLiteral("/y/2.txt"), QStringLiteral("/z/3.txt") };
        for (const QString &file : files) {
            QVERIFY(f.writeInSpace(file, file.toUtf8()));
            reportChanged(file);
            QCOMPARE(runTaskOnce(scanner()), QStringLiteral("in %1").arg(2000 - files.indexOf(file) * 150));
            f.m_Clock.advance(150);
        }
        f.m_Clock.advance(2000 - 3 * 150);
        runTaskOnce(scanner());
        QCOMPARE(eventsFs(), 1);
        f.m_Clock.advance(150);
        QCOMPARE(runTaskOnce(scanner()), QStringLiteral("in %1").arg(CScannerTask::MinScanGapMs - 150));
        f.m_Clock.advance(150);
        QCOMPARE(runTaskOnce(scanner()), QStringLiteral("in %1").arg(CScannerTask::MinScanGapMs - 300));
        QCOMPARE(eventsFs(), 1);
        f.m_Clock.advance(CScannerTask::MinScanGapMs - 300);
        QCOMPARE(runTaskOnce(scanner()), QStringLiteral("none"));
        QCOMPARE(eventsFs(), 3);
    }

    // Reports coming faster than the task takes them wait in the Space's
    // buffer, none lost, and settle from the take that noted them.
    void reportsAreTakenAtMostOncePerGap()
    {
        QVERIFY(f.writeInSpace(QStringLiteral("/a.txt"), "a"));
        QVERIFY(f.writeInSpace(QStringLiteral("/b.txt"), "b"));
        f.m_Clock.advance(2500);
        reportChanged(QStringLiteral("/a.txt"));
        QCOMPARE(runTaskOnce(scanner()), QStringLiteral("in 2000"));
        QVERIFY(!f.m_Space->hasChangedPaths());
        f.m_Clock.advance(10);
        reportChanged(QStringLiteral("/b.txt"));
        QCOMPARE(runTaskOnce(scanner()), QStringLiteral("in %1").arg(CScannerTask::TakeGapMs - 10));
        QVERIFY(f.m_Space->hasChangedPaths());
        f.m_Clock.advance(CScannerTask::TakeGapMs - 10);
        // b.txt, noted at this take, holds its folder back for 2 s from it.
        QCOMPARE(runTaskOnce(scanner()), QStringLiteral("in 2000"));
        QVERIFY(!f.m_Space->hasChangedPaths());
        f.m_Clock.advance(1999);
        QCOMPARE(runTaskOnce(scanner()), QStringLiteral("in 1"));
        QCOMPARE(eventsFs(), 0);
        f.m_Clock.advance(1);
        QCOMPARE(runTaskOnce(scanner()), QStringLiteral("none"));
        QCOMPARE(eventsFsNamed(QStringLiteral("a.txt")), 1);
        QCOMPARE(eventsFsNamed(QStringLiteral("b.txt")), 1);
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
