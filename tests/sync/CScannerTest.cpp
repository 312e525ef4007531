/*
 * Checks how a scan turns differences between a folder tree on disk and the rows recorded for it
 * into created, modified, moved and deleted events. A typical test writes files, records them as
 * rows, changes the disk, runs a scanner and compares the event texts that the recording store
 * collected. Many tests run a first scan before the change, because pairing a renamed folder can
 * depend on the inode an earlier scan saw. The store keeps events without applying them to the
 * rows, so a later scan in the same test still faces the old rows. Data functions supply the
 * variants, often a full scan against a changed-path scan.
 */
#include <QtTest>

#include "CScannerFixture.h"

using namespace ScannerTest;

// QObject has to stay the first base, as moc requires. Qt Test finds the private slots through the
// meta-object and runs them in declaration order, pairing each slot with the one of the same name
// plus _data. Since Q_OBJECT sits in a .cpp file, the generated .moc has to be included after the
// class.
class CScannerTest : public QObject, public CScannerFixture
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and before each data row, so a row starts from
    // a newly set up fixture. If the check fails, the test body is not run.
    void init() { QVERIFY(setUp()); }
    void cleanup() { tearDown(); }

    void statusText()
    {
        // A known status shows its name; a number without one, such as 7, is printed as it is, so
        // the text is never empty for these.
        QCOMPARE(CScanner::statusText(CScanner::Abort), QStringLiteral("CScanner::Status (Abort)"));
        QCOMPARE(CScanner::statusText(7), QStringLiteral("CScanner::Status (7)"));
    }

    void unchangedSpaceStoresNothing()
    {
        QVERIFY(write("/a.txt"));
        QVERIFY(write("/docs/b.txt", "bee"));
        QVERIFY(write("/docs/.hidden", "h"));
        QVERIFY(recordAll());
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        // Starts as true so that the check below proves the scan wrote false, not that it left the
        // variable alone.
        bool changes = true;
        QVERIFY(scanner.process(&changes));
        QVERIFY(!changes);
        // A full scan raises this counter once even when it finds no change. An empty changed-path
        // scan leaves it at 0, as changedPathScanStaysInItsFolders checks.
        QCOMPARE(m_Store.m_Removals, 1);
        QVERIFY(m_Store.m_Groups.isEmpty());
        // hasCompared() is a stronger statement than "no changes": it holds here because contents
        // were compared as well, and turns false for the same folder once hashes are switched off.
        QVERIFY(scanner.hasCompared(CPath("/docs")));
        // With content hashes off the same holds, but contents were not compared.
        scanner.setCompareHashes(false);
        QVERIFY(scanner.process(&changes));
        QVERIFY(!changes);
        QVERIFY(m_Store.m_Groups.isEmpty());
        QVERIFY(!scanner.hasCompared(CPath("/docs")));
    }

    // Changes on disk against rows that described it before; the events in
    // stored order. A file system without birth times gives the same events
    // (a folder pairs by the identity an earlier scan saw), no invented move.
    void fullScanFindsChanges_data()
    {
        QTest::addColumn<bool>("hideBirthTimes");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("events");
        // Each case is added twice, with birth times visible and hidden, and expects the same
        // events both times.
        for (const bool hide : { false, true })
            addFullScanRows(hide);
    }

    void fullScanFindsChanges()
    {
        QFETCH(bool, hideBirthTimes);
        // Set before anything is recorded, so that the rows and both scans work under the same
        // condition.
        CPlatformFileSystem::setTestHideBirthTimes(hideBirthTimes);
        QFETCH(QStringList, before);
        QFETCH(QString, change);
        QFETCH(QStringList, events);
        for (const QString &file : before)
            QVERIFY(write(file));
        QVERIFY(recordAll());
        {
            // This scan gives the scanner its chance to note which folder stands behind each row
            // while disk and rows still agree. It must store nothing, otherwise the rows did not
            // describe the disk to begin with.
            CScanner seeing(nullptr, m_Space.data(), &m_Store);
            QVERIFY(seeing.process(nullptr));
            QVERIFY(m_Store.m_Groups.isEmpty());
        }
        // A file created right after the recorded ones could share their birth time and look like
        // one of them under a new name. The wait is measured against the last recorded file, so a
        // row whose change contains "create" needs at least one entry in "before".
        if (change.contains(QLatin1String("create")))
            QVERIFY(passFileTimeStep(before.last()));
        // The change is a small script: steps are separated by "; " and words by one space, so
        // "rename /a /b; delete /c" gives two steps with /a and /b as arguments of the first.
        // Paths in this table therefore cannot contain spaces. For "link", the target /x stands
        // for the system's temporary folder instead of a path in the Space.
        for (const QString &step : change.split("; ")) {
            const QStringList words = step.split(' ');
            const QString what = words.at(0);
            if (what == "rename")
                QVERIFY(rename(words.at(1), words.at(2)));
            else if (what == "create")
                QVERIFY(write(words.at(1), "new"));
            else if (what == "delete")
                QVERIFY(QFile::remove(diskPath(words.at(1))));
            else if (what == "edit")
                QVERIFY(write(words.at(1), "longer content"));
            else if (what == "hide")
                QVERIFY(CFileInfo(CPath(diskPath(words.at(1)))).setAttributes(CFSInfo::Hidden));
            else if (what == "link")
                QVERIFY(QFile::link(words.at(1) == "/x" ? QDir::tempPath() : diskPath(words.at(1)),
                                    diskPath(words.at(2))));
        }
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        bool changes = false;
        QVERIFY(scanner.process(&changes));
        // The flag has to agree with the events: true when some are expected, false for a change
        // that should go unnoticed.
        QCOMPARE(changes, !events.isEmpty());
        QCOMPARE(m_Store.texts(), events);
    }

    // Without birth times a folder pairs by the inode a scan saw; a folder
    // that a scan already found missing gives its inode up (the file system
    // hands it to the next new folder), so a folder that later turns up
    // with it is a new one. Moving the folder out of the Space and back
    // under a new name gives the new folder that very inode.
    void aFolderFoundMissingPairsWithNoLaterOne()
    {
        CPlatformFileSystem::setTestHideBirthTimes(true);
        QVERIFY(QDir().mkpath(diskPath("/old")));
        QVERIFY(recordAll());
        CScanner seeing(nullptr, m_Space.data(), &m_Store);
        QVERIFY(seeing.process(nullptr));
        QVERIFY(m_Store.m_Groups.isEmpty());

        // A sibling of the root lies outside the Space but under the same parent folder, so a
        // plain rename can move the folder there and back without giving it a new inode.
        const QString away = root() + QStringLiteral(".away");
        QVERIFY(QDir().rename(diskPath("/old"), away));
        // This scan finds /old gone, and that is the moment the row has to give up its inode.
        // Without it, the folder coming back as /fresh would look like a simple rename.
        CScanner missing(nullptr, m_Space.data(), &m_Store);
        QVERIFY(missing.process(nullptr));
        QCOMPARE(m_Store.texts(), QStringList { QStringLiteral("%1 /old").arg(Deleted) });

        // The deletion is not archived yet: the row is still there.
        QVERIFY(QDir().rename(away, diskPath("/fresh")));
        CScanner later(nullptr, m_Space.data(), &m_Store);
        QVERIFY(later.process(nullptr));
        // The list holds the events of the last full scan alone: the deletion found by the scan
        // before it is not in there a second time.
        QCOMPARE(m_Store.texts(), QStringList({ QStringLiteral("%1 /fresh").arg(Created),
                                               QStringLiteral("%1 /old").arg(Deleted) }));
    }

    // Without birth times a folder removed and another made between two
    // scans is no move, though the file system gives the new folder the
    // removed one's inode: the inode's generation tells them apart. Where
    // the file system gives no generation, a folder pairs by its inode only
    // when something below it moved along with it.
    void aFolderWithARemovedOnesInodeIsANewOne_data()
    {
        // The table crosses the kind of scan with whether generations are available. There is no
        // case of an empty folder renamed without generations, because nothing below it could
        // confirm the move.
        QTest::addColumn<bool>("noGenerations");
        QTest::addColumn<bool>("changedPathScan");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("events");
        const QStringList madeAnew { QStringLiteral("%1 /fresh").arg(Created), QStringLiteral("%1 /old").arg(Deleted) };
        const QStringList renamed { QStringLiteral("%1 /old -> /fresh").arg(Moved) };
        for (const bool changedPath : { false, true }) {
            const char *scan = changedPath ? "changed path" : "full";
            QTest::addRow("%s, inode reused", scan) << false << changedPath << "remake" << madeAnew;
            QTest::addRow("%s, inode reused, no generations", scan) << true << changedPath << "remake" << madeAnew;
            QTest::addRow("%s, renamed", scan) << false << changedPath << "rename" << renamed;
            QTest::addRow("%s, renamed with its file, no generations", scan)
                << true << changedPath << "rename with file" << renamed;
        }
    }

    void aFolderWithARemovedOnesInodeIsANewOne()
    {
        QFETCH(bool, noGenerations);
        QFETCH(bool, changedPathScan);
        QFETCH(QString, change);
        QFETCH(QStringList, events);
        CPlatformFileSystem::setTestHideBirthTimes(true);
        CPlatformEntryIdentity::setTestNoGenerations(noGenerations);
        // The switch is static and would outlive this test. The guard resets it on each way out,
        // including the early returns inside QVERIFY, QCOMPARE and QSKIP.
        const auto restore = qScopeGuard([] { CPlatformEntryIdentity::setTestNoGenerations(false); });
        QVERIFY(QDir().mkpath(diskPath("/old")));
        if (change == "rename with file")
            QVERIFY(write("/old/a.txt"));
        QVERIFY(recordAll());
        // Both scans of a test go through this helper, so the one that sees the inode and the one
        // that uses it are of the same kind. The changed-path variant names just the root, which
        // is where /old and /fresh live.
        const auto scan = [this, changedPathScan](CScanner &scanner) {
            return changedPathScan ? scanner.process(QList<CPath> { CPath("/") }, nullptr) : scanner.process(nullptr);
        };
        CScanner seeing(nullptr, m_Space.data(), &m_Store);
        QVERIFY(scan(seeing));
        QVERIFY(m_Store.m_Groups.isEmpty());

        if (change == "remake") {
            CPlatformFileSystem::EntryState old, fresh;
            QVERIFY(CPlatformFileSystem::entryState(diskPath("/old"), &old));
            // Nothing may be created between these two calls: the inode just freed has to be the
            // next one handed out, or the test has no subject.
            QVERIFY(QDir().rmdir(diskPath("/old")));
            QVERIFY(QDir().mkdir(diskPath("/fresh")));
            QVERIFY(CPlatformFileSystem::entryState(diskPath("/fresh"), &fresh));
            // Reuse is up to the file system. With different inodes the scan would report a new
            // folder anyway and the test would prove nothing, so it is skipped.
            if (fresh.inode != old.inode)
                QSKIP("the file system gave the new folder another inode");
        } else {
            QVERIFY(rename("/old", "/fresh"));
        }
        CScanner later(nullptr, m_Space.data(), &m_Store);
        QVERIFY(scan(later));
        QCOMPARE(m_Store.texts(), events);
    }

    // Rows keep a birth time with its fraction of a millisecond: a file born
    // in the millisecond of a removed one, but not at its time, is no move of
    // it. Rows written in whole milliseconds (before the fraction was kept)
    // still agree with their files.
    void birthTimesWithinOneMillisecond()
    {
        QVERIFY(write("/fresh.txt", "fresh"));
        QVERIFY(write("/gone.txt", "gone"));
        CPlatformFileSystem::EntryState fresh;
        CPlatformFileSystem::EntryState gone;
        QVERIFY(CPlatformFileSystem::entryState(diskPath("/fresh.txt"), &fresh));
        QVERIFY(CPlatformFileSystem::entryState(diskPath("/gone.txt"), &gone));
        // A negative value means that the file system gave no birth time.
        if (fresh.createdMs < 0)
            QSKIP("this file system keeps no birth times");
        // Builds a birth time in the same millisecond as that of /fresh.txt but 0.4 ms away. With
        // 1000.7, whole is 1000 and the fraction 0.7, giving 1000.3; with 1000.2 it gives 1000.6.
        // Adding below one half and subtracting otherwise keeps the result inside the millisecond.
        const double whole = std::floor(fresh.createdMs);
        const double fraction = fresh.createdMs - whole;
        const double goneBorn = whole + (fraction < 0.5 ? fraction + 0.4 : fraction - 0.4);
        // The second argument shifts the row's birth time against that of the file, in
        // milliseconds, so the row ends up born at goneBorn. Just this one row is recorded:
        // /fresh.txt has none and must come out as created, not as /gone.txt under a new name.
        QVERIFY(recordEntry("/gone.txt", goneBorn - gone.createdMs));
        QVERIFY(QFile::remove(diskPath("/gone.txt")));
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        QVERIFY(scanner.process(nullptr));
        QCOMPARE(m_Store.texts(), QStringList({ QStringLiteral("%1 /fresh.txt").arg(Created),
                                               QStringLiteral("%1 /gone.txt").arg(Deleted) }));
    }

    // Folders made in one step of the kernel's clock share their birth time
    // to the nanosecond (mkdir -p). A folder renamed to the name of its child
    // removed meanwhile is told from that child by the inode a scan saw, not
    // taken for it by its name: the folder and its file stay its own.
    void foldersBornTogetherPairByWhatAScanSaw_data()
    {
        QTest::addColumn<bool>("changedPathScan");
        QTest::newRow("full scan") << false;
        QTest::newRow("changed-path scan") << true;
    }

    void foldersBornTogetherPairByWhatAScanSaw()
    {
        QFETCH(bool, changedPathScan);
        QVERIFY(QDir().mkpath(diskPath("/e1/d1")));
        QVERIFY(write("/e1/a.txt"));
        CPlatformFileSystem::EntryState parent;
        CPlatformFileSystem::EntryState child;
        QVERIFY(CPlatformFileSystem::entryState(diskPath("/e1"), &parent));
        QVERIFY(CPlatformFileSystem::entryState(diskPath("/e1/d1"), &child));
        // The test needs real birth times to build a tie from; a negative value means there are
        // none.
        if (parent.createdMs < 0)
            QSKIP("this file system keeps no birth times");
        // The tie, whatever the clock gave: the child's row is born with its parent.
        QVERIFY(recordEntry("/e1"));
        // The offset moves the child's row to the parent's birth time: with the parent born at
        // 1000.2 and the child at 1000.5, it is -0.3. The rows are recorded one by one because the
        // child needs a shift that the others do not.
        QVERIFY(recordEntry("/e1/d1", parent.createdMs - child.createdMs));
        QVERIFY(recordEntry("/e1/a.txt"));
        const auto scan = [this, changedPathScan](CScanner &scanner) {
            // /e1 is reported next to the root, so that the scan covers the folder's own entries
            // as well as the folder.
            return changedPathScan ? scanner.process(QList<CPath> { CPath("/"), CPath("/e1") }, nullptr)
                                   : scanner.process(nullptr);
        };
        {
            CScanner seeing(nullptr, m_Space.data(), &m_Store);
            QVERIFY(scan(seeing));
        }
        // The shifted row may already differ from its folder and leave an event behind. Emptying
        // the store keeps that out of the comparison below; the assignment leaves the store's
        // address as it was, so later scanners can still be given a pointer to it.
        m_Store = CRecordingStore();
        // The child goes first, which frees the name d1 for the renamed parent. From here on two
        // rows could claim /d1: by name and birth time the child's, by inode the parent's.
        QVERIFY(QDir().rmdir(diskPath("/e1/d1")));
        QVERIFY(rename("/e1", "/d1"));
        CScanner later(nullptr, m_Space.data(), &m_Store);
        QVERIFY(scan(later));
        // The deletion reads /d1/d1 and not /e1/d1, because the move comes first and takes the
        // rows below the folder with it. The file a.txt gets no event of its own for the same
        // reason.
        QCOMPARE(m_Store.texts(), QStringList({ QStringLiteral("%1 /e1 -> /d1").arg(Moved),
                                               QStringLiteral("%1 /d1/d1").arg(Deleted) }));
    }

    // A folder renamed and another made with its name: the row follows the
    // folder a scan saw (its inode, and its birth time or generation), the
    // folder at its name is new. Also when a folder removed meanwhile was
    // born in the same step of the clock as the renamed one.
    void aFolderRenamedAndAnotherMadeWithItsName_data()
    {
        // A shared birth time means nothing when birth times are hidden, so that combination has
        // no row.
        QTest::addColumn<bool>("hideBirthTimes");
        QTest::addColumn<bool>("changedPathScan");
        QTest::addColumn<bool>("bornTogether");
        for (const bool changedPath : { false, true }) {
            const char *scan = changedPath ? "changed-path scan" : "full scan";
            QTest::addRow("%s", scan) << false << changedPath << false;
            QTest::addRow("%s, born with a removed one", scan) << false << changedPath << true;
            QTest::addRow("%s, no birth times", scan) << true << changedPath << false;
        }
    }

    void aFolderRenamedAndAnotherMadeWithItsName()
    {
        QFETCH(bool, hideBirthTimes);
        QFETCH(bool, changedPathScan);
        QFETCH(bool, bornTogether);
        CPlatformFileSystem::setTestHideBirthTimes(hideBirthTimes);
        QVERIFY(write("/e1/a.txt"));
        QVERIFY(QDir().mkpath(diskPath("/4d1")));
        CPlatformFileSystem::EntryState renamed;
        CPlatformFileSystem::EntryState removed;
        QVERIFY(CPlatformFileSystem::entryState(diskPath("/e1"), &renamed));
        QVERIFY(CPlatformFileSystem::entryState(diskPath("/4d1"), &removed));
        if (bornTogether && renamed.createdMs < 0)
            QSKIP("this file system keeps no birth times");
        QVERIFY(recordEntry("/e1"));
        QVERIFY(recordEntry("/e1/a.txt"));
        // With bornTogether the row of /4d1 gets the birth time of /e1, which makes both rows
        // equal candidates for the folder later found at /9d1 as far as time goes. Otherwise the
        // offset of 0 keeps the folder's own time.
        QVERIFY(recordEntry("/4d1", bornTogether ? renamed.createdMs - removed.createdMs : 0));
        const auto scan = [this, changedPathScan](CScanner &scanner) {
            return changedPathScan ? scanner.process(QList<CPath> { CPath("/") }, nullptr) : scanner.process(nullptr);
        };
        {
            // The row born with the other differs from its folder: a change the recording store keeps.
            CScanner seeing(nullptr, m_Space.data(), &m_Store);
            QVERIFY(scan(seeing));
        }
        m_Store = CRecordingStore();
        QVERIFY(rename("/e1", "/9d1"));
        QVERIFY(QDir().rmdir(diskPath("/4d1")));
        // Waits until the clock has moved past the renamed folder, so that the new /e1 cannot
        // share its birth time.
        QVERIFY(passFileTimeStep("/9d1"));
        QVERIFY(QDir().mkdir(diskPath("/e1")));
        CScanner later(nullptr, m_Space.data(), &m_Store);
        QVERIFY(scan(later));
        // The move has to come before the creation, since the old row still holds the name /e1
        // until it has moved. Compare groupsAreStoredInOrderAndAFailureKeepsEarlierOnes, where no
        // name is taken over and the created entries come first.
        QCOMPARE(m_Store.texts(), QStringList({ QStringLiteral("%1 /e1 -> /9d1").arg(Moved),
                                               QStringLiteral("%1 /e1").arg(Created),
                                               QStringLiteral("%1 /4d1").arg(Deleted) }));
    }

    // A folder renamed while what took its name still settles: the folder a
    // scan saw there is found elsewhere, so its row (with the rows below it)
    // follows it now; what settles at the name stays out until it settled.
    void aFolderRenamedWhileItsNameSettles_data()
    {
        QTest::addColumn<bool>("hideBirthTimes");
        QTest::addColumn<QString>("atTheName");
        for (const bool hide : { false, true }) {
            const char *times = hide ? ", no birth times" : "";
            QTest::addRow("a file written there%s", times) << hide << "file";
            QTest::addRow("nothing there yet%s", times) << hide << "nothing";
            QTest::addRow("a folder being filled there%s", times) << hide << "folder";
        }
    }

    void aFolderRenamedWhileItsNameSettles()
    {
        QFETCH(bool, hideBirthTimes);
        QFETCH(QString, atTheName);
        CPlatformFileSystem::setTestHideBirthTimes(hideBirthTimes);
        QVERIFY(write("/d2/a.txt"));
        QVERIFY(recordAll());
        {
            CScanner seeing(nullptr, m_Space.data(), &m_Store);
            QVERIFY(seeing.process(QList<CPath> { CPath("/") }, nullptr));
            QVERIFY(m_Store.m_Groups.isEmpty());
        }
        QVERIFY(rename("/d2", "/5d1"));
        // The case "nothing" matches neither branch and leaves the name empty on disk, though it
        // is still marked as unsettled below.
        if (atTheName == "file")
            QVERIFY(write("/d2", "being written"));
        else if (atTheName == "folder")
            QVERIFY(write("/d2/b.txt", "being written"));
        CScanner later(nullptr, m_Space.data(), &m_Store);
        // Marks the name, not the folder that used to have it. If the mark also held back the old
        // row, the move to /5d1 would be lost and /5d1 would show up as a new folder.
        later.setUnsettledEntries({ QStringLiteral("/d2") });
        QVERIFY(later.process(QList<CPath> { CPath("/") }, nullptr));
        // Neither /d2 nor /d2/b.txt is reported as created, although both may be on disk at this
        // point, and /d2 is not reported as deleted either.
        QCOMPARE(m_Store.texts(), QStringList { QStringLiteral("%1 /d2 -> /5d1").arg(Moved) });
    }

    void rowsInWholeMillisecondsStillAgree()
    {
        QVERIFY(write("/a.txt"));
        QVERIFY(write("/d/b.txt"));
        // The argument records the times cut to whole milliseconds, while the disk may hold a
        // finer value. Comparing such rows by the full fraction would report these files as
        // changed.
        QVERIFY(recordAll(true));
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        bool changes = true;
        QVERIFY(scanner.process(&changes));
        QVERIFY(!changes);
    }

    void renamedAndEditedIsAMoveWithNewContent()
    {
        QVERIFY(write("/a.txt", "old"));
        QVERIFY(recordAll());
        QVERIFY(rename("/a.txt", "/b.txt"));
        // Other content and another length than the recorded "old", so the pairing cannot rest on
        // size or content and has to come from the identity of the file.
        QVERIFY(write("/b.txt", "new and longer"));
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        QVERIFY(scanner.process(nullptr));
        const QList<CEvent> events = m_Store.all();
        QCOMPARE(m_Store.texts(), QStringList { QStringLiteral("%1 /a.txt -> /b.txt").arg(Moved) });
        const CFileInfo info(CPath(diskPath("/b.txt")));
        // 14 is the length of "new and longer": the move carries the size and time found on disk
        // now, which spares a separate modified event.
        QCOMPARE(events.at(0).getUInt64(CEvent::AK_FS_FileSize), quint64(14));
        QCOMPARE(events.at(0).getDateTime(CEvent::AK_FS_FileModifyTime).toMSecsSinceEpoch(),
                 info.lastModified().toMSecsSinceEpoch());
        // A move refers to the row it changes, so its ID is not 0; a created entry has no row yet
        // and carries 0, as eventAttributes checks.
        QVERIFY(events.at(0).getUInt64(CEvent::AK_FS_FSID) >= 100);
        QCOMPARE(events.at(0).getUInt64(CEvent::AK_FS_NewFSID), quint64(0));
    }

    void copiesAndDeletedOriginal()
    {
        QVERIFY(write("/a.txt", "same"));
        // The original was made well before its copies.
        QVERIFY(recordEntry("/a.txt", -60000));
        QVERIFY(QFile::copy(diskPath("/a.txt"), diskPath("/c1.txt")));
        QVERIFY(QFile::copy(diskPath("/a.txt"), diskPath("/c2.txt")));
        QVERIFY(QFile::remove(diskPath("/a.txt")));
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        QVERIFY(scanner.process(nullptr));
        // The order of the two copies is left open, so they are looked up by content; the
        // deletion, however, must be last. No copy may be taken for the moved original, even
        // though the contents are the same.
        QStringList texts = m_Store.texts();
        QCOMPARE(texts.size(), 3);
        QVERIFY(texts.contains(QStringLiteral("%1 /c1.txt").arg(Created)));
        QVERIFY(texts.contains(QStringLiteral("%1 /c2.txt").arg(Created)));
        QCOMPARE(texts.last(), QStringLiteral("%1 /a.txt").arg(Deleted));
    }

    void eventAttributes()
    {
        QVERIFY(write("/gone.txt"));
        QVERIFY(recordAll());
        QVERIFY(QFile::remove(diskPath("/gone.txt")));
        QVERIFY(write("/new.txt", "12345"));
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        QVERIFY(scanner.process(nullptr));
        const QList<CEvent> events = m_Store.all();
        QCOMPARE(events.size(), 2);
        const CEvent &created = events.at(0);
        QCOMPARE(created.getUInt(CEvent::AK_EventOrigin), uint(CEvent::EO_Internal));
        QCOMPARE(created.getUInt64(CEvent::AK_FS_FileSize), quint64(5));
        QCOMPARE(created.getUInt64(CEvent::AK_FS_FSID), quint64(0));
        QVERIFY(created.getDateTime(CEvent::AK_FS_FileCreateTime).isValid());
        QCOMPARE(created.header.getUserName(), QStringLiteral("alice"));
        const CEvent &deleted = events.at(1);
        // The order of keys() is not something to rely on, so the keys are sorted before the
        // comparison. The list below therefore has to be in ascending order of the key values.
        // Comparing the whole list also proves that a deletion carries no size and no file times,
        // since there is no file left to read them from.
        QList<int> keys = deleted.keys();
        std::sort(keys.begin(), keys.end());
        QCOMPARE(keys, QList<int>({ CEvent::AK_EventOrigin, CEvent::AK_FS_IsDirectory, CEvent::AK_FS_FilePath,
                                    CEvent::AK_FS_FileName, CEvent::AK_FS_FSID }));
        // The time of a deletion is kept in the event itself, not among its attributes.
        QVERIFY(deleted.getTimeStamp().isValid());
        // The path attribute holds the parent folder; the name of the entry is kept apart under
        // AK_FS_FileName.
        QCOMPARE(deleted.getString(CEvent::AK_FS_FilePath), QStringLiteral("/"));
    }

    void groupsAreStoredInOrderAndAFailureKeepsEarlierOnes()
    {
        QVERIFY(write("/m.txt"));
        QVERIFY(write("/r.txt"));
        QVERIFY(write("/gone.txt", "gone"));
        QVERIFY(recordAll());
        // Makes sure that /new.txt is born later than the recorded files; otherwise it could pair
        // with the row of /gone.txt as a move.
        QVERIFY(passFileTimeStep("/gone.txt"));
        QVERIFY(write("/new.txt", "fresh"));
        QVERIFY(write("/m.txt", "modified"));
        QVERIFY(rename("/r.txt", "/moved.txt"));
        QVERIFY(QFile::remove(diskPath("/gone.txt")));
        // The index counts from 0: groups 0 and 1 are stored and group 2 is refused.
        m_Store.m_FailAtGroup = 2; // created, modified, then the moved group fails
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        QVERIFY(!scanner.process(nullptr));
        QCOMPARE(scanner.getStatus(), CScanner::Error);
        QCOMPARE(m_Store.texts(), QStringList({ QStringLiteral("%1 /new.txt").arg(Created),
                                               QStringLiteral("%1 /m.txt").arg(Modified) }));
        QVERIFY(m_Database.log().contains("error processing file compare result"));
        // A negative index matches no group, so the store accepts them all again.
        m_Store.m_FailAtGroup = -1;
        QVERIFY(scanner.process(nullptr));
        // The same scanner can run again after an error. The result is 4 groups, created,
        // modified, moved and deleted, and not 6: the two stored before the failure are not kept
        // next to the new ones.
        QCOMPARE(m_Store.m_Groups.size(), 4);
        QCOMPARE(m_Store.texts().at(3), QStringLiteral("%1 /gone.txt").arg(Deleted));
    }

    void contentHashesAndFatTimes()
    {
        QVERIFY(write("/a.txt", "abcd"));
        QVERIFY(recordAll());
        // Same size and times, other content.
        const CFileInfo before(CPath(diskPath("/a.txt")));
        // Saved before the rewrite and put back afterwards. Together with the equal length of
        // "abcd" and "wxyz" this leaves the content as the one difference for the scan to find.
        const QDateTime modified = before.lastModified();
        QVERIFY(write("/a.txt", "wxyz"));
        QVERIFY(CFileInfo(CPath(diskPath("/a.txt"))).setTimeStamps(QDateTime(), modified, modified));
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        // Without hashes a change that keeps size and times goes unnoticed; that is the price of
        // the faster comparison. The same scanner finds it as soon as hashes are on, so the
        // setting takes effect between two runs.
        scanner.setCompareHashes(false);
        bool changes = true;
        QVERIFY(scanner.process(&changes));
        QVERIFY(!changes);
        scanner.setCompareHashes(true);
        QVERIFY(scanner.process(&changes));
        QCOMPARE(m_Store.texts(), QStringList { QStringLiteral("%1 /a.txt").arg(Modified) });
    }

    void fatVolumeComparesInTenMillisecondSteps_data()
    {
        QTest::addColumn<qint64>("disk");
        QTest::addColumn<qint64>("row");
        QTest::addColumn<int>("fsType");
        QTest::addColumn<bool>("equal");
        const int fat = CFSVolumeInfo::FAT;
        // Times are compared by blocks of ten, not by distance. 1000003 and 1000009 are 6 ms apart
        // but lie in the same block and are equal; 1000009 and 1000011 are 2 ms apart but on two
        // sides of a boundary and differ. On another file system the first pair differs too.
        QTest::newRow("fat, same step") << qint64(1000003) << qint64(1000009) << fat << true;
        QTest::newRow("fat, next step") << qint64(1000009) << qint64(1000011) << fat << false;
        QTest::newRow("ext4, same step") << qint64(1000003) << qint64(1000009) << 0 << false;
    }

    void fatVolumeComparesInTenMillisecondSteps()
    {
        QFETCH(qint64, disk);
        QFETCH(qint64, row);
        QFETCH(int, fsType);
        QFETCH(bool, equal);
        const CFSVolumeInfo none;
        CFileRecord fs = CFileRecord::fromDatabase(false, "/", "a", 0, 4, 0, 0, "x", none, double(disk), double(disk));
        // Just the disk record is given the volume type; the row stays without one. The coarser
        // comparison must therefore apply when one side alone is known to be on FAT.
        fs.setVolumeType(0, fsType);
        CFileRecord db = CFileRecord::fromDatabase(false, "/", "a", 1, 4, 0, 0, "x", none, double(row), double(row));
        CScanner::RecordMap fsMap { { "/a", fs } };
        CScanner::RecordMap dbMap { { "/a", db } };
        CCompareResult result;
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        // The contents are not on disk here, so the comparison has to rest on the record fields.
        scanner.setCompareHashes(false);
        QVERIFY(scanner.compare(dbMap, fsMap, &result, false));
        QCOMPARE(result.m_Equals, qint64(equal ? 1 : 0));
        QCOMPARE(result.m_Diffs.size(), equal ? 0 : 1);
        // compare() works on the maps it is given and takes out what it has dealt with, as a
        // differing pair as well as an equal one. A caller that still needs the records has to
        // pass copies.
        QVERIFY(fsMap.isEmpty() && dbMap.isEmpty());
    }

    void compareResultText()
    {
        const CFSVolumeInfo none;
        const CFileRecord record = CFileRecord::fromDatabase(false, "/", "a", 0, 1, 0, 0, "x", none, 1000, 1000);
        CCompareResult result;
        QCOMPARE(result.toString(), QString());
        // With equal entries alone the text is one short line; the full table appears once there
        // are differences or single entries.
        result.m_Equals = 3;
        QCOMPARE(result.toString(), QStringLiteral("\nEquals[L and R] : 3"));
        result.m_Diffs.append({ record, record });
        result.m_SinglesLeft.append(record);
        result.m_SinglesRight << record << record;
        // A differing pair counts on both sides, a single entry on its own side: left is 3 + 1 + 1
        // = 5, right is 3 + 1 + 2 = 6.
        QCOMPARE(result.toString(), QStringLiteral("\nTotal    [Left] : 5\nTotal   [Right] : 6\nEquals          : 3"
                                                   "\nDiffs           : 1\nSingles  [Left] : 1\nSingles [Right] : 2"));
        // The total adds both sides, 5 + 6, and so counts pairs twice; the item count takes each
        // pair once, 3 + 1 + 1 + 2 = 7.
        QCOMPARE(result.totalCount(), qint64(11));
        QCOMPARE(result.itemCount(), qint64(7));
        QVERIFY(result.hasChanges());
    }

    void changedPathScanStaysInItsFolders()
    {
        QVERIFY(write("/docs/a.txt"));
        QVERIFY(write("/docs/sub/b.txt"));
        QVERIFY(write("/docs/sub/deep/c.txt"));
        QVERIFY(write("/other/d.txt"));
        QVERIFY(recordAll());
        QVERIFY(write("/docs/new.txt"));
        QVERIFY(write("/docs/sub/new.txt"));
        // The scan of /docs is expected to reach the entries of /docs and of its direct subfolder
        // /docs/sub, but not those of an already recorded folder one level deeper. Nor may it look
        // into /other.
        QVERIFY(write("/docs/sub/deep/unseen.txt"));
        QVERIFY(write("/other/unseen.txt"));
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        bool changes = true;
        // An empty list is a valid request that succeeds, reports no change and does not raise the
        // counter a full scan raises.
        QVERIFY(scanner.process(QList<CPath>(), &changes));
        QVERIFY(!changes);
        QCOMPARE(m_Store.m_Removals, 0);
        QVERIFY(scanner.process(QList<CPath> { CPath("/docs") }, &changes));
        QVERIFY(changes);
        QCOMPARE(m_Store.texts(), QStringList({ QStringLiteral("%1 /docs/new.txt").arg(Created),
                                               QStringLiteral("%1 /docs/sub/new.txt").arg(Created) }));
    }

    void changedPathScanFollowsMovedFolders()
    {
        QVERIFY(write("/top/a/b/c/d/file.txt"));
        QVERIFY(write("/top/a/b/other.txt"));
        QVERIFY(recordAll());
        QVERIFY(rename("/top/a", "/top/z"));
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        QVERIFY(scanner.process(QList<CPath> { CPath("/top") }, nullptr));
        // One event covers the whole tree. Even file.txt, four folders below the moved one, must
        // not turn into a deletion and a creation just because the scan was asked about /top
        // alone.
        QCOMPARE(m_Store.texts(), QStringList({ QStringLiteral("%1 /top/a -> /top/z").arg(Moved) }));
    }

    // Every folder of a changed tree reported, as a copy or a move into the
    // Space reports them, finds what the report of the root alone finds;
    // created and deleted entries come folder by folder, each folder before
    // what it holds.
    void nestedReportsFindWhatTheRootFinds_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("reported");
        // The folder "a b" is there for the sort order: a space sorts before a slash, so its
        // entries come between those of /in/a and those of /in/a/b.
        QTest::newRow("tree copied in")
            << "create /in/a/b/1.txt; create /in/a/2.txt; create /in/c/3.txt; create /in/4.txt; create /in/a b/5.txt"
            << QStringList { "/in", "/in/a", "/in/a/b", "/in/c", "/in/a b" };
        QTest::newRow("tree moved, a file added") << "rename /old /new; create /new/s/9.txt"
                                                  << QStringList { "/new", "/new/s", "/old" };
        // The reported folders no longer exist on disk when the scan starts, so it has to work
        // from their rows.
        QTest::newRow("tree deleted") << "remove /old" << QStringList { "/old", "/old/s", "/old/s/t" };
    }

    void nestedReportsFindWhatTheRootFinds()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, reported);
        for (const char *file : { "/keep.txt", "/old/s/t/5.txt", "/old/s/6.txt", "/old/7.txt" })
            QVERIFY(write(file));
        QVERIFY(recordAll());
        QVERIFY(passFileTimeStep("/old/7.txt"));
        for (const QString &step : change.split("; ")) {
            // A "create" step takes everything after its first 7 characters, the length of "create
            // ", so its path may contain spaces. The other steps use the split words and cannot
            // have any.
            const QStringList words = step.split(' ');
            if (words.at(0) == "rename")
                QVERIFY(rename(words.at(1), words.at(2)));
            else if (words.at(0) == "create")
                QVERIFY(write(step.mid(7)));
            else if (words.at(0) == "remove")
                QVERIFY(QDir(diskPath(words.at(1))).removeRecursively());
        }
        QList<CPath> paths { CPath("/") };
        {
            CScanner scanner(nullptr, m_Space.data(), &m_Store);
            QVERIFY(scanner.process(paths, nullptr));
        }
        const QStringList fromRoot = m_Store.texts();
        QVERIFY(!fromRoot.isEmpty());
        // The rows are untouched by the first scan, so the second one faces the same situation.
        // Clearing the groups makes sure that its result is compared on its own.
        m_Store.m_Groups.clear();
        // The reported folders are added to the root, not used in its place; overlapping requests
        // must not produce an event twice.
        for (const QString &folder : reported)
            paths.append(CPath(folder));
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        QVERIFY(scanner.process(paths, nullptr));
        QCOMPARE(m_Store.texts(), fromRoot);
        for (const QList<CEvent> &group : m_Store.m_Groups) {
            for (int i = 1; i < group.size(); ++i) {
                const CEvent &a = group.at(i - 1);
                const CEvent &b = group.at(i);
                // Moves are not bound to this order, so the check ends at the first one in a
                // group.
                if (a.getEventType() == Moved)
                    break;
                const QString pathA = a.getString(CEvent::AK_FS_FilePath);
                const QString pathB = b.getString(CEvent::AK_FS_FilePath);
                // Sorted by parent path, then by name. The parent path of a folder is a prefix of
                // the parent path of what it holds, so a folder always sorts before its contents
                // and can be created before them.
                QVERIFY2(pathA < pathB || (pathA == pathB && a.getString(CEvent::AK_FS_FileName) < b.getString(CEvent::AK_FS_FileName)),
                         qPrintable(pathA + a.getString(CEvent::AK_FS_FileName) + " before " + pathB
                                    + b.getString(CEvent::AK_FS_FileName)));
            }
        }
        // A folder that the change removed has nothing left to compare, so the question is put for
        // the existing ones alone.
        for (const QString &folder : reported) {
            if (QFileInfo::exists(diskPath(folder)))
                QVERIFY2(scanner.hasCompared(CPath(folder)), qPrintable(folder));
        }
        QVERIFY(scanner.hasCompared(CPath("/")));
        QVERIFY(!scanner.hasCompared(CPath("/elsewhere")));
    }

    void newRequestsEndTheScanWithRescan()
    {
        QVERIFY(write("/docs/a.txt"));
        QVERIFY(recordAll());
        // A change reported before the scan is done makes its result out of date. The scan gives
        // up and asks to be started again through its status, which is distinct from an error.
        QVERIFY(m_Space->addChangedPaths({ CPath("/docs") }));
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        QVERIFY(!scanner.process(nullptr));
        QCOMPARE(scanner.getStatus(), CScanner::Rescan);
        // Takes the waiting path out, so that the second half is stopped by the manual request and
        // not by what is left of the first.
        m_Space->takeChangedPaths();
        m_Space->requestScan(CScanJob(CScanJob::ST_Manual), 0);
        QVERIFY(!scanner.process(QList<CPath> { CPath("/docs") }, nullptr));
        QCOMPARE(scanner.getStatus(), CScanner::Rescan);
        QVERIFY(m_Store.m_Groups.isEmpty());
    }

    void missingRoot()
    {
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        // The folder disappears after the scanner was built, so the check has to happen during
        // process(). Taking a vanished root for an empty one would turn each row into a deletion.
        QVERIFY(m_Dir->remove());
        QVERIFY(!scanner.process(nullptr));
        QCOMPARE(scanner.getStatus(), CScanner::Abort);
        QVERIFY(m_Database.log().contains("space root does not exist:"));
        QVERIFY(m_Store.m_Groups.isEmpty());
    }

    void failedDatabaseListingIsAnError()
    {
        QVERIFY(write("/a.txt"));
        QVERIFY(recordAll());
        // Makes the listing of the rows fail although the database itself still works.
        QVERIFY(dbtest::exec("ALTER TABLE tbl_version RENAME TO tbl_version_away"));
        CAssertSpy asserts;
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        QVERIFY(!scanner.process(nullptr));
        QCOMPARE(scanner.getStatus(), CScanner::Error);
        // A failed listing must not pass for an empty one, or /a.txt would be reported as created
        // although it has a row.
        QVERIFY(m_Store.m_Groups.isEmpty());
        // Gives the table its name back for whatever still uses the database after this test.
        QVERIFY(dbtest::exec("ALTER TABLE tbl_version_away RENAME TO tbl_version"));
    }

    void folderNamesWithPatternCharacters_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("star") << "a*";
        QTest::newRow("set") << "[x]";
        QTest::newRow("percent") << "50%_off";
        QTest::newRow("caret") << "a^b";
    }

    void folderNamesWithPatternCharacters()
    {
        QFETCH(QString, folder);
        // The neighbours are names that the folder would match if it were read as a pattern: a*
        // covers ab, and in an SQL LIKE 50%_off covers 50Xoff, with % standing for nothing and _
        // for X. [x] with anything after it covers xa.
        for (const QString &name : { folder, QStringLiteral("ab"), QStringLiteral("xa"), QStringLiteral("50Xoff") })
            QVERIFY(write(QStringLiteral("/%1/f.txt").arg(name)));
        QVERIFY(recordAll());
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        CScanner::RecordMap files;
        QVERIFY(scanner.getDBFileEntries(CPath("/" + folder), files, true));
        // Exactly the file of the named folder: more would mean that a character acted as a
        // wildcard, none that the name was escaped wrongly or not found.
        QCOMPARE(files.keys(), QStringList { QStringLiteral("/%1/f.txt").arg(folder) });
        CScanner::RecordMap folders;
        // The folder holds no subfolders and is not listed as an entry of itself, so the result is
        // empty.
        QVERIFY(scanner.getDBDirEntries(CPath("/" + folder), folders, true));
        QVERIFY(folders.isEmpty());
        // A changed-path scan of the folder sees no change elsewhere.
        QVERIFY(scanner.process(QList<CPath> { CPath("/" + folder) }, nullptr));
        QVERIFY(m_Store.m_Groups.isEmpty());
    }

    void namesTheFileTableRefuses()
    {
        QVERIFY(write("/ok.txt"));
        QVERIFY(recordAll());
        QVERIFY(write("/back\\slash.txt"));
        QVERIFY(write("/bad\\dir/inner.txt"));
        // The byte 0xff never occurs in valid UTF-8. The path is put together as bytes because a
        // QString cannot carry such a name to the disk unchanged.
        const QByteArray invalid = QFile::encodeName(root()) + "/bad-\xff-name";
        // If open() fails it returns -1, close() then fails as well, and the one check covers both
        // calls.
        QVERIFY(::close(::open(invalid.constData(), O_CREAT | O_WRONLY, 0644)) == 0);
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        QVERIFY(scanner.process(nullptr));
        QVERIFY(m_Store.m_Groups.isEmpty());
        // One line per refused name (the name that is no valid UTF-8 too);
        // a refused folder's entries go with it without a line of their own.
        QCOMPARE(m_Database.log().count("name cannot be stored"), 3);
        // Qt cannot name it to remove the folder.
        QCOMPARE(::unlink(invalid.constData()), 0);
    }

    void unreadableFileIsLeftOut()
    {
        QVERIFY(write("/locked.txt", "secret"));
        QVERIFY(write("/gone.txt", "gone"));
        QVERIFY(recordAll());
        QVERIFY(passFileTimeStep("/gone.txt"));
        QVERIFY(QFile::remove(diskPath("/gone.txt")));
        QVERIFY(write("/fresh.txt", "fresh"));
        QVERIFY(write("/new-locked.txt", "locked too"));
        // Mode 0200 lets the owner write but not read: the file can still be listed with its size
        // and times, and just its content is out of reach.
        QVERIFY(::chmod(QFile::encodeName(diskPath("/locked.txt")).constData(), 0200) == 0);
        QVERIFY(::chmod(QFile::encodeName(diskPath("/new-locked.txt")).constData(), 0200) == 0);
        CRecordingStore *store = &m_Store;
        CSpace *space = m_Space.data();
        CLogCapture *log = &m_Database.log();
        // Both locked files need their content read (a same-path comparison
        // by content, a new file's fingerprint); neither may stop the scan.
        const int result = FsTest::runUnprivileged(root(), [store, space, log] {
            CScanner scanner(nullptr, space, store);
            scanner.setCompareHashes(true);
            if (!scanner.process(nullptr))
                return 1;
            const QStringList texts = store->texts();
            // The recorded locked file must not appear as modified or deleted, and the new one not
            // as created: without a fingerprint it is left for a later scan.
            if (texts != QStringList { QStringLiteral("%1 /fresh.txt").arg(Created), QStringLiteral("%1 /gone.txt").arg(Deleted) }) {
                fprintf(stderr, "child: %s\n", qPrintable(texts.join(" | ")));
                return 2;
            }
            if (log->count("cannot read the content") != 2 || !log->contains("/new-locked.txt"))
                return 3;
            return 0;
        });
        QCOMPARE(result, 0);
    }

    // A folder that cannot be listed is no empty folder: its rows stay out of
    // the scan instead of becoming deletions, the rest is scanned.
    void unlistableFolderIsLeftOut()
    {
        QVERIFY(write("/locked/a.txt"));
        QVERIFY(write("/locked/sub/b.txt"));
        QVERIFY(write("/keep.txt"));
        QVERIFY(write("/names-only/c.txt"));
        QVERIFY(recordAll());
        QVERIFY(write("/fresh.txt", "fresh"));
        // Mode 0 forbids both reading the folder's names and reaching what is in it.
        QVERIFY(::chmod(QFile::encodeName(diskPath("/locked")).constData(), 0) == 0);
        // Names can be read there, but not what they name.
        QVERIFY(::chmod(QFile::encodeName(diskPath("/names-only")).constData(), 0444) == 0);
        CRecordingStore *store = &m_Store;
        CSpace *space = m_Space.data();
        CLogCapture *log = &m_Database.log();
        // As in unreadableFileIsLeftOut, the callback runs without privileges and each step
        // returns its own number, here 1 to 6, so that a failure shows which check it was.
        const int result = FsTest::runUnprivileged(root(), [store, space, log] {
            CScanner scanner(nullptr, space, store);
            if (!scanner.process(nullptr))
                return 1;
            // The folders themselves are listed: their modes changed.
            if (store->texts() != QStringList { QStringLiteral("%1 /locked").arg(Modified), QStringLiteral("%1 /names-only").arg(Modified),
                                                QStringLiteral("%1 /fresh.txt").arg(Created) }) {
                fprintf(stderr, "child: %s\n", qPrintable(store->texts().join(" | ")));
                return 2;
            }
            if (log->count("cannot list the folder") != 2 || !log->contains("/locked") || !log->contains("/names-only"))
                return 3;
            // The changed-path scan of the folder and of its parent finds nothing to change.
            store->m_Groups.clear();
            if (!scanner.process(QList<CPath> { CPath("/locked") }, nullptr) || !store->m_Groups.isEmpty())
                return 4;
            // The scan of the root finds the same three events as the full scan, the two changed
            // modes and the new file, and again no deletion below the locked folders.
            if (!scanner.process(QList<CPath> { CPath("/") }, nullptr) || store->texts().size() != 3)
                return 5;
            // What the scan left out may hold changes it did not see.
            if (scanner.hasCompared(CPath("/")))
                return 6;
            return 0;
        });
        // The modes go back before the result is checked: a failing QCOMPARE returns at once and
        // would leave folders behind that cannot be emptied.
        QVERIFY(::chmod(QFile::encodeName(diskPath("/locked")).constData(), 0700) == 0);
        QVERIFY(::chmod(QFile::encodeName(diskPath("/names-only")).constData(), 0700) == 0);
        QCOMPARE(result, 0);
    }
};

ZQ_TEST_MAIN(CScannerTest)
#include "CScannerTest.moc"
