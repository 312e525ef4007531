/*
 * Runs purge, unpurge, restore, export and import operations against a Space folder and its
 * database, and checks after each the status the operation ended with, what lies on disk and which
 * version the file's row records there. A test builds its rows, changes the disk, the cache or a
 * package behind them, runs a COperations and reads the row again, because a row object keeps the
 * values it was loaded with. To act in the middle of an operation, tests install a hook with
 * setParkedHook or inject a platform error; both outlive the operation and have to be taken away
 * before the test ends. Some tests mount a small tmpfs and are skipped where that is refused.
 */
#include "CFolderOperationsFixture.h"

#include <sys/stat.h>
#include "fs/CFSFilter.h"
#include "system/platform/CPlatformError.h"

namespace {

// What a program does to the file in the moment it leaves the folder
// (given the path it was moved to): it writes into it, another file
// takes its place meanwhile, or it holds the file open and writes later.
struct CopyInUse
{
    // Compared with fixed strings below. A value that matches none of them acts like "written":
    // the edit is appended and the file closed at once.
    QString action;
    // An open handle follows the file and not its path, so a write through it still lands in the
    // content after the operation has moved the file again.
    std::shared_ptr<QFile> held;

    // Called from the parked hook, so the operation under test is halted between moving the file
    // and deciding about it. Edits go to moved, where the file is now; a newcomer goes to name,
    // the place it left.
    void operator()(const CPath &moved, CSyncTestFixture &fixture, const QString &name)
    {
        if (action == QLatin1String("none"))
            return;
        // An editor that saves a new file under the name.
        if (action == QLatin1String("replaced")) {
            fixture.writeFile(name, "newcomer");
            return;
        }
        held = std::make_shared<QFile>(moved.toString());
        // Without the owner's write bit the open below would be refused for an ordinary user if
        // the moved copy is read-only.
        held->setPermissions(held->permissions() | QFileDevice::WriteOwner);
        // Append keeps what is there, so "content" becomes "content and an edit" and a check can
        // tell an edited copy from a rewritten one.
        if (!held->open(QIODevice::Append))
            return;
        // Nothing is written yet: the content is still the version's when the operation goes on,
        // and the edit comes with finish().
        if (action == QLatin1String("held open"))
            return;
        held->write(" and an edit");
        // Destroying the QFile closes it and flushes its buffer, so the edit is on disk before the
        // operation continues.
        held.reset();
        if (action == QLatin1String("written, place taken"))
            fixture.writeFile(name, "newcomer");
    }
    // The program that held the file open writes now and closes it.
    void finish()
    {
        // Null for "none" and "replaced", where no handle was opened, and for the written cases,
        // which closed theirs in the hook.
        if (!held)
            return;
        held->write(" and an edit");
        held.reset();
    }
};

} // namespace

// Bringing versions back into a Space folder and taking them out: purge and
// unpurge, restores that fail, restore and export.
class CFSDBPurgeRestoreTest : public QObject, public CFolderOperationsFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpProcess(); }
    // QtTest calls init() before each data row and not once per function. A failed QVERIFY here
    // fails the row without running its body.
    void init() { QVERIFY(setUp()); }
    // Also called after a test that failed or was skipped.
    void cleanup() { tearDown(); }
    void cleanupTestCase() { tearDownProcess(); }

    // ---- purge and unpurge

    void purgeOfAnUnknownFileIsSkipped()
    {
        CEvent event(CEvent::ET_PurgeFile);
        event.setByteArray(CEvent::AK_FileGlobalID, "NOSUCHFILE");
        COperations operations(space(), nullptr);
        // run() answers true although nothing was purged: an event whose file has no row is over,
        // and Skip is what tells it from a purge that did something.
        QVERIFY(operations.run(event));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Skip);
    }

    // The row under test records p.txt with the 7 bytes "content". Three outcomes are told apart:
    // Success with the file gone, Success with the file left in place, and Delay, which leaves
    // both file and row as they were.
    void purgeFile_data()
    {
        // False clears the version the row records in the folder before the purge runs.
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<QByteArray>("onDisk");
        // True gives the rewritten file the version's own time, so that the time does not betray
        // the edit.
        QTest::addColumn<bool>("timeKept");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("fileStays");
        // What another row of the name, in a clash, records as its copy there.
        QTest::addColumn<QByteArray>("otherRecords");
        // The file stays even though its bytes equal the version's: the row records no copy in the
        // folder, so the purge has nothing to take out.
        QTest::newRow("not recorded") << false << QByteArray("content") << false << int(CFSDBOperations::Success)
                                      << true << QByteArray();
        QTest::newRow("edited copy") << true << QByteArray("edited content") << false << int(CFSDBOperations::Delay)
                                     << true << QByteArray();
        // "CONTENT" and "content" are both 7 bytes long, so a comparison of sizes finds no edit
        // here.
        QTest::newRow("edited copy, same size") << true << QByteArray("CONTENT") << false
                                                << int(CFSDBOperations::Delay) << true << QByteArray();
        // Size and time both match the version; only the content itself shows the edit.
        QTest::newRow("edited copy, same size and time") << true << QByteArray("CONTENT") << true
                                                         << int(CFSDBOperations::Delay) << true << QByteArray();
        // The file is written anew with the same bytes and its time is not set back, so a
        // differing time alone must not count as an edit.
        QTest::newRow("unchanged copy") << true << QByteArray("content") << false << int(CFSDBOperations::Success)
                                        << false << QByteArray();
        // The edit was recorded as the other row's version: the copy is
        // that row's, it stays and this row lets go of it.
        QTest::newRow("edited copy, recorded for the other row of its name")
            << true << QByteArray("edited content") << false << int(CFSDBOperations::Success) << true
            << QByteArray("edited content");
        // The disk holds "edited content", while the two rows record "content" and "other
        // content". The copy belongs to neither, so it has to wait.
        QTest::newRow("edited copy, the other row of its name records other content")
            << true << QByteArray("edited content") << false << int(CFSDBOperations::Delay) << true
            << QByteArray("other content");
    }

    void purgeFile()
    {
        QFETCH(bool, recorded);
        QFETCH(QByteArray, onDisk);
        QFETCH(bool, timeKept);
        QFETCH(int, status);
        QFETCH(bool, fileStays);
        QFETCH(QByteArray, otherRecords);
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("p.txt"), "content", true);
        // A second row with the same path and name, told apart by the NameConflict flag. It
        // matters to the purge only through the content it records.
        if (!otherRecords.isEmpty())
            fileRow(QStringLiteral("/"), QStringLiteral("p.txt"), otherRecords, true, CDBFileFlag::NameConflict);
        if (!recorded) {
            // The clearing changes the database and not the object in hand, so the row is loaded
            // again; otherwise the purge would be given a row that still names the version.
            CDBAPI().clearFileVersionInFS(row.first.getID());
            row.first = reread(row.first);
        }
        // Written after the rows exist, so that p.txt holds the bytes of this data row whatever
        // creating the rows put there.
        QVERIFY(m_Fixture.writeFile(QStringLiteral("p.txt"), onDisk));
        if (timeKept)
            QVERIFY(setModified(QStringLiteral("p.txt"), row.second.getCreateTime()));
        COperations operations(space(), nullptr);
        // The return value and the status have to agree: true goes with Success, false with Delay.
        QCOMPARE(operations.purgeFile(row.first), status == CFSDBOperations::Success);
        QCOMPARE(int(operations.getStatus()), status);
        QCOMPARE(this->onDisk(QStringLiteral("p.txt")), fileStays);
        // row.first still carries the ID from before the purge. On Delay the database must hold
        // that same ID; on Success it must hold 0, also where the file stays because it is the
        // other row's.
        const quint32 expected = status == CFSDBOperations::Success ? 0u : row.first.getCurrentVersionIDInFS();
        QCOMPARE(reread(row.first).getCurrentVersionIDInFS(), expected);
    }

    // A program writes into the file in the moment it is parked, or holds it
    // open from before and writes into it later: the parked copy is not
    // sure to be the version. It goes back into the folder (beside a file
    // that took its place meanwhile), nothing is parked, and the purge waits
    // for the archiver.
    void aCopyInUseWhileParkedGoesBack_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("written") << "written";
        QTest::newRow("written, place taken meanwhile") << "written, place taken";
        QTest::newRow("held open, written later") << "held open";
    }

    void aCopyInUseWhileParkedGoesBack()
    {
        QFETCH(QString, action);
        const auto row = fileRow(QStringLiteral("/"), QStringLiteral("p.txt"), "content", true);
        CopyInUse program { action, nullptr };
        // The lambda refers to program, a local of this function, so it must not stay installed
        // beyond it.
        CFSDBOperations::setParkedHook([&](const CPath &parked) { program(parked, m_Fixture, QStringLiteral("p.txt")); });
        COperations operations(space(), nullptr);
        const bool purged = operations.purgeFile(row.first);
        // Taken away before the first check, because a failed QVERIFY returns at once and would
        // leave a hook that refers to a destroyed object.
        CFSDBOperations::setParkedHook(nullptr);
        // For "held open" the edit comes only now, after purgeFile() has returned. The purge must
        // already have chosen Delay because of the open handle, and since the write lands in
        // p.txt, the parked file itself went back and not a copy of it.
        program.finish();
        QVERIFY(!purged);
        QCOMPARE(operations.getStatus(), CFSDBOperations::Delay);
        QCOMPARE(contentOf(QStringLiteral("p.txt")), QByteArray("content and an edit"));
        const bool placeTaken = action == QLatin1String("written, place taken");
        // The parked copy gets its old name back and the newcomer gives way: p.txt holds "content
        // and an edit", p_copy_2.txt holds "newcomer".
        QCOMPARE(onDisk(QStringLiteral("p_copy_2.txt")), placeTaken);
        if (placeTaken)
            QCOMPARE(contentOf(QStringLiteral("p_copy_2.txt")), QByteArray("newcomer"));
        QVERIFY(QFileInfo(pathOf(QStringLiteral("p.txt"))).isWritable());
        CSpaceFileCache *cache = sSpaceFileCacheManager()->getSpaceFileCache(spaceID());
        // A version left in the cache would be taken for a sound parked copy by a later restore,
        // although its file has been edited.
        QVERIFY(!cache->hasVersion(row.second.getGlobalID()));
        // The row still names the version, so a later purge finds the file again.
        QCOMPARE(reread(row.first).getCurrentVersionIDInFS(), row.second.getID());
    }

    // A copy that cannot be parked (another copy is parked for the version,
    // the cache's folder is refused) is removed only when it is untouched in
    // the moment it is removed; otherwise it stays, with the edit, and the
    // purge waits.
    void aCopyThatCannotBeParkedIsRemovedOnlyUntouched_data()
    {
        // Both obstacles make parking in the cache impossible, by different ways: the version's
        // own place is taken, or the cache's folder cannot exist.
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QString>("action");
        QTest::newRow("other copy parked, untouched") << "other copy parked" << "none";
        QTest::newRow("other copy parked, written") << "other copy parked" << "written";
        QTest::newRow("other copy parked, held open") << "other copy parked" << "held open";
        QTest::newRow("cache refused, untouched") << "cache refused" << "none";
        QTest::newRow("cache refused, written, place taken") << "cache refused" << "written, place taken";
        // The program saves a new p.txt and leaves the moved copy alone. The copy can go, the
        // purge succeeds, and p.txt is then the newcomer's.
        QTest::newRow("other copy parked, saved anew meanwhile") << "other copy parked" << "replaced";
    }

    void aCopyThatCannotBeParkedIsRemovedOnlyUntouched()
    {
        QFETCH(QString, obstacle);
        QFETCH(QString, action);
        const auto row = fileRow(QStringLiteral("/"), QStringLiteral("p.txt"), "content", true);
        CSpaceFileCache *cache = sSpaceFileCacheManager()->getSpaceFileCache(spaceID());
        // Puts foreign bytes at the exact path where the version would be parked. The folder above
        // it is made first, since nothing has been parked in this test yet.
        if (obstacle == QLatin1String("other copy parked")) {
            const CPath parked = cache->getVersionPath(row.second.getGlobalID());
            QVERIFY(QDir().mkpath(parked.getParent().toString()));
            QFile other(parked.toString());
            QVERIFY(other.open(QIODevice::WriteOnly) && other.write("another copy") > 0);
        } else {
            // A plain file under the name of the cache's folder: a folder of that name can then
            // not be created, so nothing can be parked.
            QVERIFY(m_Fixture.writeFile(CSpaceFileCache::BaseFolderName, "a file in the cache's place"));
        }
        CopyInUse program { action, nullptr };
        // The operation chooses the private name itself, so the hook is where the test learns it.
        CPath movedTo;
        CFSDBOperations::setParkedHook([&](const CPath &moved) {
            movedTo = moved;
            program(moved, m_Fixture, QStringLiteral("p.txt"));
        });
        COperations operations(space(), nullptr);
        const bool purged = operations.purgeFile(row.first);
        // The hook writes to movedTo and program, both locals, so it goes before any check can
        // return early.
        CFSDBOperations::setParkedHook(nullptr);
        program.finish();
        // Moved aside in its folder, under a name that scans and the watcher
        // leave alone.
        QCOMPARE(movedTo.getParent(), m_Fixture.m_Root);
        QVERIFY(sFSFilter()->isFilteredText(QLatin1Char('/') + movedTo.getName()));
        // This speaks of the name p.txt, while untouched below speaks of the moved copy. With
        // "replaced" both are true: somebody took the name, nobody touched the copy.
        const bool replaced = action == QLatin1String("replaced");
        const bool untouched = action == QLatin1String("none") || replaced;
        QCOMPARE(purged, untouched);
        QCOMPARE(operations.getStatus(), untouched ? CFSDBOperations::Success : CFSDBOperations::Delay);
        // contentOf() gives "<missing>" where there is no file, so one comparison covers removed,
        // replaced and put back.
        QCOMPARE(contentOf(QStringLiteral("p.txt")), replaced    ? QByteArray("newcomer")
                                                     : untouched ? QByteArray("<missing>")
                                                                 : QByteArray("content and an edit"));
        // A second name is needed only where a newcomer sits in p.txt when the copy returns. With
        // "replaced" the copy is removed and the newcomer keeps its name.
        QCOMPARE(onDisk(QStringLiteral("p_copy_2.txt")), action == QLatin1String("written, place taken"));
        QCOMPARE(reread(row.first).getCurrentVersionIDInFS(), untouched ? 0u : row.second.getID());
        // The private names begin with a dot, so without QDir::Hidden the list would be empty
        // whether or not a copy was left behind.
        QVERIFY(QDir(m_Fixture.m_Root.toString())
                    .entryList({ QStringLiteral(".removing-*") }, QDir::AllEntries | QDir::Hidden)
                    .isEmpty());
    }

    // The program ended right after a copy that could not be parked was set
    // aside under its private name: at the Space's next start it goes back
    // while its row still holds it and its place is free, goes when its
    // version is stored, and is kept for the user as a copy otherwise.
    void aCopyARemovalLeftBehindIsDealtWith_data()
    {
        QTest::addColumn<QString>("situation");
        // The name under which the leftover's content must be found afterwards. It is empty where
        // the leftover is removed without a trace.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("row still holds it") << "row holds it" << "p.txt" << QByteArray("content");
        // The newcomer keeps p.txt and the leftover becomes p_copy_2.txt, the reverse of a copy
        // put back during a running purge.
        QTest::newRow("row still holds it, place taken") << "place taken" << "p_copy_2.txt" << QByteArray("content");
        // The content can be had from the archive, so the leftover is redundant and removed.
        QTest::newRow("purged, version stored") << "stored" << QString() << QByteArray();
        QTest::newRow("purged, version only there") << "purged" << "p_copy_2.txt" << QByteArray("content");
        // The archive holds "content" but the leftover holds "content and an edit". A stored
        // version does not cover the edit, so the file is kept.
        QTest::newRow("edited, version stored") << "edited" << "p_copy_2.txt" << QByteArray("content and an edit");
        // The ID in the private name belongs to no version, so the old name p.txt cannot be found
        // through it and a neutral one is used.
        QTest::newRow("a name without its version") << "unnamed" << "removed_copy_2" << QByteArray("content");
    }

    void aCopyARemovalLeftBehindIsDealtWith()
    {
        QFETCH(QString, situation);
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const auto row = fileRow(QStringLiteral("/"), QStringLiteral("p.txt"), "content", true);
        // With parking impossible the purge takes the way this test needs: it moves the file aside
        // in its own folder.
        QVERIFY(m_Fixture.writeFile(CSpaceFileCache::BaseFolderName, "a file in the cache's place"));
        // What the kill leaves: the copy under the name it was set aside to.
        CPath aside;
        const QString kept = pathOf(QStringLiteral("kept"));
        // A second hard link keeps the content alive when the purge removes the private name. The
        // QVERIFY inside returns from the lambda only; the purge goes on, but the test is marked
        // failed.
        CFSDBOperations::setParkedHook([&](const CPath &moved) {
            aside = moved;
            QVERIFY(::link(QFile::encodeName(moved.toString()).constData(), QFile::encodeName(kept).constData()) == 0);
        });
        COperations operations(space(), nullptr);
        // The purge runs to its end, clearing the row and removing the copy. The steps below then
        // rebuild the state of a program that stopped before that.
        QVERIFY(operations.purgeFile(row.first));
        CFSDBOperations::setParkedHook(nullptr);
        // Same shape of name, but with a freshly created ID that no version in the database has.
        if (situation == QLatin1String("unnamed"))
            aside = aside.getParent().childPath(
                QStringLiteral(".removing-%1.korvalink").arg(QString::fromLatin1(CGlobalIDGenerator::instance()->createGlobalID())));
        // Puts the saved link under the private name, so the folder looks as it did while the copy
        // was set aside.
        QVERIFY(QFile::rename(kept, aside.toString()));
        // The finished purge has cleared the row. In these two situations the row must still name
        // the version, as if the end had come before the clearing.
        if (situation == QLatin1String("row holds it") || situation == QLatin1String("place taken"))
            QVERIFY(CDBAPI().setFileVersionInFS(row.first.getID(), row.second.getID(), 0));
        if (situation == QLatin1String("place taken"))
            QVERIFY(m_Fixture.writeFile(QStringLiteral("p.txt"), "newcomer"));
        // Stores the version's content in the archive under its global ID, so that it no longer
        // lives in the leftover alone.
        if (situation == QLatin1String("stored") || situation == QLatin1String("edited")) {
            QVERIFY(m_Fixture.writeFile(QStringLiteral("source"), "content"));
            QByteArray resourceID;
            QByteArray digest;
            QVERIFY(sArchiveManager()->copyIn(spaceID(), fullPath(QStringLiteral("source")), row.second.getGlobalID(),
                                              &resourceID, &digest));
            // The helper file has done its work and goes, so that the leftover is the only copy of
            // the content lying in the folder.
            QVERIFY(QFile::remove(pathOf(QStringLiteral("source"))));
            // copyIn() only hands the resource ID back. Until the version's row carries it,
            // nothing ties the version to the stored content.
            CDBQuery update = CDBQuery::create(QStringLiteral("UPDATE tbl_version SET ResourceID = ? WHERE ID = ?"));
            update.bindValue(0, resourceID);
            update.bindValue(1, row.second.getID());
            QVERIFY(update.execute());
        }
        // Appended after the content was stored, so these bytes exist in the leftover alone.
        if (situation == QLatin1String("edited")) {
            QFile edit(aside.toString());
            QVERIFY(edit.open(QIODevice::Append) && edit.write(" and an edit") > 0);
        }
        // The answer counts the leftovers dealt with, whichever way: 1 where the copy is put back
        // or kept, and also 1 where it is removed.
        QCOMPARE(COperations(space(), nullptr).recoverRemovalLeftovers(), 1);
        QVERIFY(QDir(m_Fixture.m_Root.toString())
                    .entryList({ QStringLiteral(".removing-*") }, QDir::AllEntries | QDir::Hidden)
                    .isEmpty());
        if (!name.isEmpty())
            QCOMPARE(contentOf(name), content);
        QCOMPARE(contentOf(QStringLiteral("p.txt")), situation == QLatin1String("row holds it") ? QByteArray("content")
                                                     : situation == QLatin1String("place taken") ? QByteArray("newcomer")
                                                                                                  : QByteArray("<missing>"));
        // Nothing else is left: one copy at most beside the file.
        QVERIFY(!onDisk(QStringLiteral("p_copy_3.txt")));
    }

    void purgeDirContentGoesDeepestFirst()
    {
        const CDBFile a = folderRow(QStringLiteral("/"), QStringLiteral("a"), true);
        folderRow(QStringLiteral("/a/"), QStringLiteral("b"), true);
        const auto c = fileRow(QStringLiteral("/a/b/"), QStringLiteral("c.txt"), "c", true);
        COperations operations(space(), nullptr);
        // Drops what creating the rows logged, so that the search for "Delay" below sees the purge
        // alone.
        m_Fixture.log().clear();
        // Takes out what lies in the folder and not the folder itself: b goes with c.txt, while a
        // stays on disk.
        QVERIFY(operations.purgeDirContent(a));
        QVERIFY(!onDisk(QStringLiteral("a/b")));
        QVERIFY(onDisk(QStringLiteral("a")));
        QCOMPARE(reread(c.first).getCurrentVersionIDInFS(), 0u);
        // A folder is removed only when empty: had b gone first, its removal
        // would have failed.
        QVERIFY(!m_Fixture.log().contains(QStringLiteral("Delay")));
    }

    void purgeDirContentQueuesADelayedFolderAgain()
    {
        const CDBFile top = folderRow(QStringLiteral("/"), QStringLiteral("top"), true);
        const CDBFile x = folderRow(QStringLiteral("/top/"), QStringLiteral("a"), true);
        folderRow(QStringLiteral("/top/"), QStringLiteral("b"), true);
        const auto sibling = fileRow(QStringLiteral("/top/"), QStringLiteral("s.txt"), "s", true);
        // Written without a row, so the purge cannot remove a: the file exists nowhere but here.
        QVERIFY(m_Fixture.writeFile(QStringLiteral("top/a/mine.txt"), "user"));
        COperations operations(space(), nullptr);
        // The answer is true although one folder was delayed, because the delayed part lives on as
        // an event of its own.
        QVERIFY(operations.purgeDirContent(top));
        const QList<CEvent> queued = m_Fixture.storedEvents(PurgeTable);
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued.first().getEventType(), CEvent::ET_PurgeDirectory);
        // The event names the folder that could not go, not the top folder the call was given, so
        // the next run starts where this one stopped.
        QCOMPARE(queued.first().getString(CEvent::AK_FileName), QStringLiteral("a"));
        QCOMPARE(contentOf(QStringLiteral("top/a/mine.txt")), QByteArray("user"));
        // A folder has no version. Its row says quint32(-1) while the folder is on disk and 0
        // while it is not.
        QCOMPARE(reread(x).getCurrentVersionIDInFS(), quint32(-1));
        // The rest of the folder holding a waits for the next run.
        QVERIFY(onDisk(QStringLiteral("top/b")));
        QCOMPARE(reread(sibling.first).getCurrentVersionIDInFS(), sibling.second.getID());
    }

    // A purge empties no folder that holds, at any depth, what no row
    // records: that lives only on disk. The folder stays whole and the
    // purge ends; with everything recorded it goes.
    void aPurgeLeavesAFolderHoldingUnrecordedEntriesWhole_data()
    {
        QTest::addColumn<QString>("unrecorded");
        QTest::newRow("a FIFO") << QStringLiteral("fifo");
        QTest::newRow("a link") << QStringLiteral("link");
        QTest::newRow("a file not archived yet") << QStringLiteral("file");
        QTest::newRow("a folder not recorded") << QStringLiteral("folder");
        QTest::newRow("nothing") << QString();
    }

    void aPurgeLeavesAFolderHoldingUnrecordedEntriesWhole()
    {
        QFETCH(QString, unrecorded);
        // The tree is d1 with g.bin and e1, and e1 with f.txt. All of it is recorded and on disk,
        // so anything that holds the purge back comes from the entry added below.
        const CDBFile top = folderRow(QStringLiteral("/"), QStringLiteral("d1"), true, CDBFileFlag::Virtual);
        folderRow(QStringLiteral("/d1/"), QStringLiteral("e1"), true, CDBFileFlag::Virtual);
        const auto g = fileRow(QStringLiteral("/d1/"), QStringLiteral("g.bin"), "g", true, CDBFileFlag::Virtual);
        const auto f = fileRow(QStringLiteral("/d1/e1/"), QStringLiteral("f.txt"), "f", true, CDBFileFlag::Virtual);
        // Two levels below the start of the purge, so a look at the top folder alone would miss
        // it.
        const QString entry = pathOf(QStringLiteral("d1/e1/2f.txt"));
        // Each kind needs its own way to be noticed. A FIFO, for one, cannot simply be read:
        // opening it for reading blocks until a writer comes. The link points to f.txt beside it,
        // so its target is recorded while the link is not.
        if (unrecorded == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(entry).constData(), 0644), 0);
        else if (unrecorded == QLatin1String("link"))
            QVERIFY(QFile::link(QStringLiteral("f.txt"), entry));
        else if (unrecorded == QLatin1String("file"))
            QVERIFY(m_Fixture.writeFile(QStringLiteral("d1/e1/2f.txt"), "new"));
        else if (unrecorded == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(entry));
        CEvent purge(CEvent::ET_PurgeDirectory);
        purge.setString(CEvent::AK_FilePath, top.getPath());
        purge.setString(CEvent::AK_FileName, top.getName());
        // Without the flag the event would not ask for the content below d1 to go.
        purge.setBool(CEvent::AK_IsRecursive, true);
        COperations operations(space(), nullptr);
        QVERIFY(operations.run(purge));
        // The control case: with no foreign entry the same event clears the whole tree, so Skip in
        // the other cases is due to the entry.
        if (unrecorded.isEmpty()) {
            QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
            QVERIFY(!onDisk(QStringLiteral("d1")));
            QCOMPARE(reread(g.first).getCurrentVersionIDInFS(), 0u);
            return;
        }
        // Skip and not Delay: waiting would not help, so the event ends and none is stored for
        // later.
        QCOMPARE(operations.getStatus(), CFSDBOperations::Skip);
        // g.bin lies above the foreign entry. It would be gone if the purge had started to remove
        // files before it had looked through the whole tree.
        QCOMPARE(contentOf(QStringLiteral("d1/g.bin")), QByteArray("g"));
        QCOMPARE(contentOf(QStringLiteral("d1/e1/f.txt")), QByteArray("f"));
        // exists() follows a link and answers for its target, so the link is asked for itself
        // first.
        QVERIFY(QFileInfo(entry).isSymLink() || QFileInfo::exists(entry));
        QCOMPARE(reread(g.first).getCurrentVersionIDInFS(), g.second.getID());
        QCOMPARE(reread(f.first).getCurrentVersionIDInFS(), f.second.getID());
        QCOMPARE(reread(top).getCurrentVersionIDInFS(), quint32(-1));
        // Unlike a folder whose purge is delayed, a skipped one puts no event back into the queue.
        QCOMPARE(m_Fixture.count(PurgeTable), 0);
    }

    void unPurgeFileVersionIdentifiesTheCopyOnDisk()
    {
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("u.txt"), "content", true);
        // The file stays on disk but the row forgets it, so only the content can tell that u.txt
        // is the wanted version.
        CDBAPI().clearFileVersionInFS(row.first.getID());
        COperations operations(space(), nullptr);
        QVERIFY(operations.unPurgeFileVersion(reread(row.first), row.second));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
        QCOMPARE(reread(row.first).getCurrentVersionIDInFS(), row.second.getID());
        // The copy on disk was recognised by its content. Had it been taken for unknown or
        // missing, the version would have had to be fetched.
        QCOMPARE(m_Fixture.count(DownloadTable), 0);
    }

    void unPurgeFileVersionReplacesAnUnchangedOtherVersion()
    {
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("u.txt"), "old", true);
        // The new version's content is at hand in a package, so no download stands between the
        // call and the result.
        const CDBVersion wanted =
            newVersion(row.first, "the new content", QDateTime::fromMSecsSinceEpoch(2100000000000), true);
        QVERIFY(wanted.isValid());
        COperations operations(space(), nullptr);
        // The disk holds "old", exactly what the row records as being there. The file can be
        // replaced without losing anything.
        QVERIFY(operations.unPurgeFileVersion(row.first, wanted));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
        QCOMPARE(contentOf(QStringLiteral("u.txt")), QByteArray("the new content"));
        QCOMPARE(reread(row.first).getCurrentVersionIDInFS(), wanted.getID());
        // A restored file carries the time of its version and not the time of the restore.
        QCOMPARE(QFileInfo(pathOf(QStringLiteral("u.txt"))).lastModified().toMSecsSinceEpoch(), 2100000000000);
    }

    void unPurgeFileVersionLeavesUnknownContent_data()
    {
        // The recorded content is the 7 bytes "content". The three rows take away one clue after
        // another: first the size differs, then only the time, then neither.
        QTest::addColumn<QByteArray>("edit");
        QTest::addColumn<bool>("timeKept");
        QTest::newRow("longer") << QByteArray("local edit, longer") << false;
        QTest::newRow("same size") << QByteArray("CONTENT") << false;
        QTest::newRow("same size and time") << QByteArray("CONTENT") << true;
    }

    void unPurgeFileVersionLeavesUnknownContent()
    {
        QFETCH(QByteArray, edit);
        QFETCH(bool, timeKept);
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("u.txt"), "content", true);
        const CDBVersion other =
            newVersion(row.first, "the new content", QDateTime::fromMSecsSinceEpoch(2100000000000), true);
        QVERIFY(m_Fixture.writeFile(QStringLiteral("u.txt"), edit));
        // Runs after the write, which sets a new time itself; the other order would undo the
        // setting.
        if (timeKept)
            QVERIFY(setModified(QStringLiteral("u.txt"), row.second.getCreateTime()));
        COperations operations(space(), nullptr);
        // Asks for the version the row already records and then for another one. The first must
        // not be reported as already there, the second must not overwrite the edit.
        for (const CDBVersion &wanted : { row.second, other }) {
            QVERIFY(!operations.unPurgeFileVersion(row.first, wanted));
            QCOMPARE(operations.getStatus(), CFSDBOperations::Delay);
            QCOMPARE(contentOf(QStringLiteral("u.txt")), edit);
        }
        // The row keeps naming the version it had. Recording the edit is not this operation's
        // work.
        QCOMPARE(reread(row.first).getCurrentVersionIDInFS(), row.second.getID());
    }

    void unPurgeFileVersionYieldsToAnotherLetterCase()
    {
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("Report.txt"), "content", false);
        // This needs a file system that tells letter cases apart; the row's own name is then free
        // on disk, but a name differing only in case is taken.
        QVERIFY(m_Fixture.writeFile(QStringLiteral("report.txt"), "theirs"));
        COperations operations(space(), nullptr);
        // True with Skip: the unpurge is over, and neither a second file nor a download comes of
        // it.
        QVERIFY(operations.unPurgeFileVersion(row.first, row.second));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Skip);
        QCOMPARE(contentOf(QStringLiteral("report.txt")), QByteArray("theirs"));
        QVERIFY(!onDisk(QStringLiteral("Report.txt")));
        QCOMPARE(m_Fixture.count(DownloadTable), 0);
    }

    void unPurgeFileVersionCreatesMissingFolders()
    {
        // Both folders have rows that say they are not on disk, and the file lies two levels down.
        // Restoring it has to make a before b before the file.
        folderRow(QStringLiteral("/"), QStringLiteral("a"), false);
        folderRow(QStringLiteral("/a/"), QStringLiteral("b"), false);
        auto row = fileRow(QStringLiteral("/a/b/"), QStringLiteral("f.txt"), "", false);
        const CDBVersion version =
            newVersion(row.first, "archived", QDateTime::fromMSecsSinceEpoch(2000000000000), true);
        COperations operations(space(), nullptr);
        QVERIFY(operations.unPurgeFileVersion(row.first, version));
        QCOMPARE(contentOf(QStringLiteral("a/b/f.txt")), QByteArray("archived"));
        // A folder made on the way to the file is recorded as present too, or a later purge would
        // take it for one that is not there.
        QCOMPARE(CDBFile::listByPathAndName(spaceID(), QStringLiteral("/a/"), QStringLiteral("b"), 6)
                     .first()
                     .getCurrentVersionIDInFS(),
                 quint32(-1));
    }

    void unPurgeFileVersionWaitsForADownload()
    {
        // The content is neither on disk nor in a package, which leaves the download as the only
        // source.
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("w.txt"), "content", false);
        COperations operations(space(), nullptr);
        QVERIFY(!operations.unPurgeFileVersion(row.first, row.second));
        QCOMPARE(operations.getStatus(), CFSDBOperations::WaitForDownload);
        // The wait leaves two traces: a stored event that carries a resource ID, and one queued
        // download.
        QCOMPARE(m_Fixture.count(PurgeTable, QStringLiteral("ResourceID IS NOT NULL AND ResourceID != ''")), 1);
        QCOMPARE(m_Fixture.count(DownloadTable), 1);
        QVERIFY(!onDisk(QStringLiteral("w.txt")));
    }

    // ---- restores that fail

    // A version whose content sits in an ended package of the given status.
    QPair<CDBFile, CDBVersion> packedRow(const QString &name, const QByteArray &content, int status)
    {
        // The file is not on disk, so an unpurge of the version below has to go through the
        // package.
        auto row = fileRow(QStringLiteral("/"), name, content, false);
        CDBVersion version = newVersion(row.first, content, QDateTime::fromMSecsSinceEpoch(2100000000000), true);
        CVersionCache *cache = space()->getVersionCache();
        // Gives an empty pair on failure, which callers must check with isValid(). QVERIFY cannot
        // be used here, as it returns without a value.
        if (!version.isValid() || !cache->endPackage(version.getResourceID(), false))
            return {};
        // The ended package already counts as S_NEW, so only another status has to be written.
        if (status != CVersionCache::S_NEW)
            CDBAPI().updatePackageStatus(version.getResourceID(), status);
        return { row.first, version };
    }

    // Cuts the file to half its size in place. Opened with ReadWrite, because WriteOnly alone
    // would empty the file before its size is read.
    static bool truncate(const CPath &path)
    {
        QFile file(path.toString());
        return file.open(QIODevice::ReadWrite) && file.resize(file.size() / 2);
    }

    // Lists the package's folder and not just the package, so that copies kept beside it under
    // other names are seen as well.
    QStringList packageFolderEntries(const QByteArray &resourceID)
    {
        const CPath package = space()->getVersionCache()->getPackagePath(resourceID, false);
        return QDir(package.getParent().toString()).entryList(QDir::Files);
    }

    void aDamagedPackageIsFetchedAgain()
    {
        // S_UPLOADED is what allows a new fetch: the server has a copy. The same damage to a
        // package with S_NEW must leave the file alone.
        const auto row = packedRow(QStringLiteral("d.txt"), "content in a package", CVersionCache::S_UPLOADED);
        QVERIFY(row.second.isValid());
        const QByteArray resourceID = row.second.getResourceID();
        QVERIFY(truncate(space()->getVersionCache()->getPackagePath(resourceID, false)));
        COperations operations(space(), nullptr);
        QVERIFY(!operations.unPurgeFileVersion(row.first, row.second));
        QCOMPARE(operations.getStatus(), CFSDBOperations::WaitForDownload);
        // The archive must stop offering the package, or the next attempt would read the same
        // damaged file instead of waiting for the download.
        QVERIFY(!sArchiveManager()->exists(spaceID(), resourceID));
        QCOMPARE(m_Fixture.count(DownloadTable), 1);
        QCOMPARE(m_Fixture.count(PurgeTable, QStringLiteral("ResourceID IS NOT NULL AND ResourceID != ''")), 1);
        // The damaged file is kept beside, under another name.
        const QStringList entries = packageFolderEntries(resourceID);
        QCOMPARE(entries.size(), 1);
        QVERIFY(entries.first().startsWith(QString::fromLatin1(resourceID) + QStringLiteral(".damaged-")));
        QVERIFY(!onDisk(QStringLiteral("d.txt")));

        // The copy the download brought is damaged as well: the restore ends
        // and says so, nothing is fetched again, and only the newest damaged
        // copy is kept.
        QVERIFY(dbtest::exec(QStringLiteral("DELETE FROM tbl_transferload")));
        // With the transfer and the package forgotten, the lines below can enter the package anew,
        // as a finished download would.
        QVERIFY(dbtest::exec(QStringLiteral("DELETE FROM tbl_package")));
        const CPath package = space()->getVersionCache()->getPackagePath(resourceID, false);
        // The damaged file itself becomes the fetched package, so the second copy has the same
        // fault as the first.
        QVERIFY(QFile::copy(package.getParent().childPath(entries.first()).toString(), package.toString()));
        // The size entered is the truncated one, so it agrees with the file and the damage shows
        // only when the content is read.
        QVERIFY(space()->getVersionCache()->addPackageToDB(resourceID, QFileInfo(package.toString()).size()));
        m_Fixture.log().clear();
        // True with Skip this time: a second damaged copy ends the restore instead of asking for a
        // third.
        QVERIFY(operations.unPurgeFileVersion(row.first, row.second));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Skip);
        QCOMPARE(m_Fixture.count(DownloadTable), 0);
        QVERIFY(m_Fixture.log().contains(QStringLiteral("[Critical]")));
        QVERIFY(m_Fixture.log().contains(QString::fromLatin1(row.second.getGlobalID())));
        QCOMPARE(notificationsAbout(QStringLiteral("decrypting")), 1);
        const QStringList after = packageFolderEntries(resourceID);
        QCOMPARE(after.size(), 1);
        QVERIFY(after.first().startsWith(QString::fromLatin1(resourceID) + QStringLiteral(".damaged-")));
        // One file, but under another name than before: the second damaged copy has taken the
        // place of the first.
        QVERIFY(after.first() != entries.first());
        QVERIFY(!onDisk(QStringLiteral("d.txt")));
    }

    // Damaged copies count per fetch: a package healed by a sound download
    // and damaged again later is fetched again, not given up for the
    // server's fault.
    void aHealedPackageDamagedAgainIsFetchedAgain()
    {
        const auto row = packedRow(QStringLiteral("h.txt"), "content in a package", CVersionCache::S_UPLOADED);
        QVERIFY(row.second.isValid());
        const QByteArray resourceID = row.second.getResourceID();
        CVersionCache *cache = space()->getVersionCache();
        const CPath package = cache->getPackagePath(resourceID, false);
        bool exists = false;
        // Writes the encrypted form of the package while it is still sound. It serves as the
        // server's copy in both rounds below.
        QVERIFY(cache->copyOutAndEncrypt(resourceID, nullptr, &exists) && exists);
        const QString serverCopy = space()->getTransferOutPath(QString::fromLatin1(resourceID)).toString();
        const QString download = space()->getTransferInPath(QString::fromLatin1(resourceID)).toString();
        COperations operations(space(), nullptr);
        // The second round must go exactly like the first. A memory of the first damage that
        // survived the sound download would end it with Skip.
        for (int damage = 1; damage <= 2; ++damage) {
            QVERIFY(truncate(package));
            // Loaded again for each round, because the restore records the version in the row and
            // the end of the round clears it.
            QVERIFY(!operations.unPurgeFileVersion(reread(row.first), row.second));
            QCOMPARE(operations.getStatus(), CFSDBOperations::WaitForDownload);
            QVERIFY(dbtest::exec(QStringLiteral("DELETE FROM tbl_transferload")));
            // The download and the event waiting for it are dropped, since the test brings the
            // package in by hand.
            QVERIFY(dbtest::exec(QStringLiteral("DELETE FROM tbl_eventpurge_unpurge")));

            QVERIFY(QFile::copy(serverCopy, download));
            QVERIFY(cache->copyInAndDecrypt(resourceID, nullptr));
            // QFile::copy() refuses an existing target, so without this the second round could not
            // put its download in place.
            QVERIFY(QFile::remove(download));
            // Only the sound package is left. The damaged copy beside it is gone, so later damage
            // starts from a clear folder.
            QCOMPARE(packageFolderEntries(resourceID), QStringList { QString::fromLatin1(resourceID) });
            QVERIFY(operations.unPurgeFileVersion(reread(row.first), row.second));
            QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
            QCOMPARE(contentOf(QStringLiteral("h.txt")), QByteArray("content in a package"));
            // The file and its record both have to go. With the file still there, the next unpurge
            // could identify it on disk and would not open the damaged package.
            QVERIFY(QFile::remove(pathOf(QStringLiteral("h.txt"))));
            QVERIFY(CDBAPI().clearFileVersionInFS(row.first.getID()));
        }
        QCOMPARE(notificationsAbout(QStringLiteral("decrypting")), 0);
    }

    void aDamagedPackageNeverUploadedIsKept()
    {
        // S_NEW means the package has not been uploaded, so a fetch could bring nothing and the
        // damaged file is the only copy there is.
        const auto row = packedRow(QStringLiteral("n.txt"), "content in a package", CVersionCache::S_NEW);
        QVERIFY(row.second.isValid());
        const CPath package = space()->getVersionCache()->getPackagePath(row.second.getResourceID(), false);
        QVERIFY(truncate(package));
        // Measured after the cut, so the comparison below shows that the damaged file stayed as it
        // was.
        const qint64 size = QFileInfo(package.toString()).size();
        m_Fixture.log().clear();
        COperations operations(space(), nullptr);
        // Asked again, it answers the same: nothing loops.
        for (int attempt = 0; attempt < 2; ++attempt) {
            QVERIFY(operations.unPurgeFileVersion(row.first, row.second));
            QCOMPARE(operations.getStatus(), CFSDBOperations::Skip);
        }
        QCOMPARE(QFileInfo(package.toString()).size(), size);
        QCOMPARE(m_Fixture.count(DownloadTable), 0);
        QVERIFY(m_Fixture.log().contains(QStringLiteral("[Critical]")));
        QVERIFY(m_Fixture.log().contains(QString::fromLatin1(row.second.getGlobalID())));
        // Two attempts, one notification: the user is not told again about the same package.
        QCOMPARE(notificationsAbout(QStringLiteral("decrypting")), 1);
    }

    void anEntryMissingFromASoundPackageFetchesNothing()
    {
        const auto row = packedRow(QStringLiteral("m.txt"), "content in a package", CVersionCache::S_UPLOADED);
        QVERIFY(row.second.isValid());
        // Same resource ID, new global ID: the package can be opened and read, but it holds no
        // entry under that ID.
        CDBVersion other = row.second;
        other.setGlobalID(CGlobalIDGenerator::instance()->createGlobalID());
        m_Fixture.log().clear();
        COperations operations(space(), nullptr);
        QVERIFY(operations.unPurgeFileVersion(row.first, other));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Skip);
        // The fault lies in the entry and not in the package, so the package is neither set aside
        // nor fetched, and other versions in it stay within reach.
        QVERIFY(sArchiveManager()->exists(spaceID(), row.second.getResourceID()));
        QCOMPARE(m_Fixture.count(DownloadTable), 0);
        QCOMPARE(packageFolderEntries(row.second.getResourceID()).size(), 1);
        // No restored file was begun, so none is removed.
        QVERIFY(!m_Fixture.log().contains(QStringLiteral("No such file or directory")));
    }

    // A restore whose final step fails keeps the parked copy it came from.
    void aFailedRestoreKeepsTheParkedCopy_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("a file") << "file";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a link") << "link";
    }

    void aFailedRestoreKeepsTheParkedCopy()
    {
        QFETCH(QString, obstacle);
        const auto row = fileRow(QStringLiteral("/"), QStringLiteral("c.txt"), "content", true);
        CSpaceFileCache *cache = sSpaceFileCacheManager()->getSpaceFileCache(spaceID());
        QVERIFY(cache);
        COperations operations(space(), nullptr);
        // Taking the file out parks it in the cache. This version has no package, so the parked
        // copy is the one source for the restore.
        QVERIFY(operations.deleteFileVersionInFS(row.first, row.second));
        QVERIFY(cache->hasVersion(row.second.getGlobalID()));
        // The link points to a path that does not exist. A check that follows links would find the
        // place free, though a link sits there.
        if (obstacle == QLatin1String("file"))
            QVERIFY(m_Fixture.writeFile(QStringLiteral("c.txt"), "theirs"));
        else if (obstacle == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(pathOf(QStringLiteral("c.txt"))));
        else
            QVERIFY(QFile::link(pathOf(QStringLiteral("nowhere")), pathOf(QStringLiteral("c.txt"))));

        // A restore may correct the version it is given, so it gets a copy that can be changed.
        CDBVersion version = row.second;
        QVERIFY(!operations.restoreFileVersionInFS(row.first, version));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Delay);
        QVERIFY(cache->hasVersion(row.second.getGlobalID()));
        // The restore is built in .tmp$ under a restore- name first; a failed final step must not
        // leave that file behind.
        QCOMPARE(QDir(pathOf(QStringLiteral(".tmp$"))).entryList({ QStringLiteral("restore-*") }, QDir::Files).size(), 0);

        // Once the place is free the same copy comes back, and only then
        // leaves the cache.
        QVERIFY(QFile::remove(pathOf(QStringLiteral("c.txt"))) || QDir().rmdir(pathOf(QStringLiteral("c.txt"))));
        QVERIFY(operations.restoreFileVersionInFS(row.first, version));
        QCOMPARE(contentOf(QStringLiteral("c.txt")), QByteArray("content"));
        QVERIFY(!cache->hasVersion(row.second.getGlobalID()));
        QCOMPARE(m_Fixture.count(DownloadTable), 0);
    }

    // A restore whose attributes cannot be written takes its file out again,
    // but not one a program saved in the moment it was in the folder.
    void aFailedRestoreKeepsAnEditOfItsFile_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("untouched") << "none";
        QTest::newRow("saved meanwhile") << "written";
    }

    void aFailedRestoreKeepsAnEditOfItsFile()
    {
        QFETCH(QString, action);
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("a.txt"), "", false);
        // Gives the restore an attribute to write. Without one the refusal injected below would
        // have nothing to strike.
        CDBAPI().setFileAttributes(row.first.getID(), 0x1);
        row.first = reread(row.first);
        CDBVersion version = newVersion(row.first, "restored", QDateTime::fromMSecsSinceEpoch(2000000000000), true);
        CopyInUse program { action, nullptr };
        // The hook fires here when the failed restore moves its own file aside again, which is the
        // moment a program may still save into it.
        CFSDBOperations::setParkedHook([&](const CPath &moved) { program(moved, m_Fixture, QStringLiteral("a.txt")); });
        CPlatformError::inject(CPlatformError::WriteAttributes, EPERM);
        // Clears both on every way out, including the early return of a failed check, so the next
        // data row starts without them.
        const auto clearInjected = qScopeGuard([] {
            CPlatformError::clearInjected();
            CFSDBOperations::setParkedHook(nullptr);
        });
        COperations operations(space(), nullptr);
        QVERIFY(!operations.restoreFileVersionInFS(row.first, version));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Delay);
        // An untouched file holds nothing that the version does not, so it is removed. With " and
        // an edit" appended it is the only place where those bytes exist, so it stays.
        QCOMPARE(contentOf(QStringLiteral("a.txt")),
                 action == QLatin1String("none") ? QByteArray("<missing>") : QByteArray("restored and an edit"));
    }

    // The Space folder on a file system that is full.
    void aRestoreIntoAFullSpaceWaits()
    {
        const auto row = packedRow(QStringLiteral("big.txt"), QByteArray(256 * 1024, 'b'), CVersionCache::S_UPLOADED);
        QVERIFY(row.second.isValid());
        const QString root = m_Fixture.m_Root.toString();
        // The mount covers the Space's root. The version has 256 * 1024 = 262144 bytes and the
        // file system 64 * 1024 = 65536, so writing has to fail part of the way through.
        if (QProcess::execute(QStringLiteral("mount"), { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                        QStringLiteral("size=64k"), QStringLiteral("tmpfs"), root })
            != 0)
            QSKIP("this test needs to mount a small tmpfs");
        // Runs when the function returns and so before cleanup(), which then finds the folder
        // without a mount on it.
        auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), { root }); });
        m_Fixture.log().clear();
        COperations operations(space(), nullptr);
        QVERIFY(!operations.unPurgeFileVersion(row.first, row.second));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Delay);
        // The flag stays on the Space; while it is set, unpurge events are skipped, as
        // unPurgeWithoutDiskSpaceIsSkipped() shows.
        QVERIFY(space()->getStatusFlags() & CSpace::SF_NoDiskFreeSpace);
        QVERIFY(m_Fixture.log().contains(QStringLiteral("No space left on device")));
        QVERIFY(m_Fixture.log().contains(root + QStringLiteral("/.tmp$/restore-")));
        // The copy removed its partial file: nothing is removed twice.
        QVERIFY(!m_Fixture.log().contains(QStringLiteral("No such file or directory")));
        // A write that fails for lack of room must not be taken for a damaged package: the package
        // stays and nothing is fetched.
        QVERIFY(sArchiveManager()->exists(spaceID(), row.second.getResourceID()));
        QCOMPARE(m_Fixture.count(DownloadTable), 0);
        QCOMPARE(QDir(root + QStringLiteral("/.tmp$")).entryList(QDir::Files).size(), 0);
    }

    void unPurgeDirectorySetsTimesThenRecords()
    {
        const CDBFile d = folderRow(QStringLiteral("/"), QStringLiteral("d"), false);
        // The folder is on disk while its row says it is not.
        QVERIFY(QDir().mkpath(pathOf(QStringLiteral("d"))));
        COperations operations(space(), nullptr);
        // Takes two calls to settle: after the first the row still says 0, and the second, given
        // the row loaded again, records the folder as present.
        QVERIFY(operations.unPurgeDirectory(d));
        QCOMPARE(reread(d).getCurrentVersionIDInFS(), 0u);
        QVERIFY(operations.unPurgeDirectory(reread(d)));
        QCOMPARE(reread(d).getCurrentVersionIDInFS(), quint32(-1));
    }

    void unPurgeDirectoryEvent_data()
    {
        QTest::addColumn<bool>("recursive");
        QTest::newRow("folder only") << false;
        QTest::newRow("recursive") << true;
    }

    void unPurgeDirectoryEvent()
    {
        QFETCH(bool, recursive);
        folderRow(QStringLiteral("/"), QStringLiteral("d"), false);
        folderRow(QStringLiteral("/d/"), QStringLiteral("e"), false);
        // Lies beside e but carries the Virtual flag; it must not appear on disk even in the
        // recursive case.
        folderRow(QStringLiteral("/d/"), QStringLiteral("v"), false, CDBFileFlag::Virtual);
        auto file = fileRow(QStringLiteral("/d/e/"), QStringLiteral("f.txt"), "", false);
        const CDBVersion current = newVersion(file.first, "f", QDateTime::fromMSecsSinceEpoch(2000000000000), true);
        // The event names no version, so the file's own row has to point to the archived one.
        CDBAPI().setFileCurrentVersionID(file.first.getID(), current.getID());
        CEvent event(CEvent::ET_UnPurgeDirectory);
        event.setString(CEvent::AK_FilePath, QStringLiteral("/"));
        event.setString(CEvent::AK_FileName, QStringLiteral("d"));
        event.setBool(CEvent::AK_IsRecursive, recursive);
        COperations operations(space(), nullptr);
        QVERIFY(operations.run(event));
        QVERIFY(onDisk(QStringLiteral("d")));
        // Without the flag only d itself is made; with it, the folder e and the file in it follow.
        QCOMPARE(onDisk(QStringLiteral("d/e")), recursive);
        QCOMPARE(onDisk(QStringLiteral("d/e/f.txt")), recursive);
        QVERIFY(!onDisk(QStringLiteral("d/v")));
    }

    void unPurgeWithoutDiskSpaceIsSkipped()
    {
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("w.txt"), "content", false);
        // Set by hand here. The same event without the flag would queue a download, since the
        // content is not on this machine.
        space()->setStatusFlags(CSpace::SF_NoDiskFreeSpace);
        CEvent event(CEvent::ET_UnPurgeFileVersion);
        event.setByteArray(CEvent::AK_FileGlobalID, row.first.getGlobalID());
        COperations operations(space(), nullptr);
        // True with Skip: the event is used up and not kept for a time with more room.
        QVERIFY(operations.run(event));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Skip);
        QCOMPARE(m_Fixture.count(DownloadTable), 0);
    }

    // ---- restore and export

    void restoringAnExistingFolder()
    {
        const CDBFile d = folderRow(QStringLiteral("/"), QStringLiteral("d"), true);
        const CDBFile full = folderRow(QStringLiteral("/"), QStringLiteral("full"), true);
        QVERIFY(m_Fixture.writeFile(QStringLiteral("full/mine.txt"), "mine"));
        COperations operations(space(), nullptr);
        // False even though the empty folder is gone afterwards: the call clears the place but
        // does not make the folder again, and Delay leaves that to a later try.
        QVERIFY(!operations.restoreDirInFS(d));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Delay);
        QVERIFY(!onDisk(QStringLiteral("d")));
        // The folder holds a file without a row, so it can be neither cleared nor replaced.
        QVERIFY(!operations.restoreDirInFS(full));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Delay);
        QCOMPARE(contentOf(QStringLiteral("full/mine.txt")), QByteArray("mine"));
    }

    void restoreCorrectsTheVersionFromTheCache()
    {
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("r.txt"), "", false);
        CDBVersion version = newVersion(row.first, "cached", QDateTime::fromMSecsSinceEpoch(2000000000000), true);
        // Gives the version a false size of 99 and a false fingerprint, while its content is the 6
        // bytes "cached".
        CDBAPI().updateVersionSizeAndFingerprint(QByteArray(16, 'x'), version.getID(), 99);
        // Loaded again so that the object handed to the restore carries the false values as well.
        version = CDBVersion::getByID(version.getID());
        COperations operations(space(), nullptr);
        QVERIFY(operations.restoreFileVersionInFS(row.first, version));
        QCOMPARE(contentOf(QStringLiteral("r.txt")), QByteArray("cached"));
        // Both the object passed in and the database row are corrected from the content: 99
        // becomes 6 in each.
        QCOMPARE(version.getSize(), qint64(6));
        QCOMPARE(CDBVersion::getByID(version.getID()).getSize(), qint64(6));
        QCOMPARE(CDBVersion::getByID(version.getID()).getFingerprint(), md5("cached"));
    }

    void restoreLeavesUserFilesAlone()
    {
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("r.txt"), "", false);
        CDBVersion version = newVersion(row.first, "cached", QDateTime::fromMSecsSinceEpoch(2000000000000), true);
        // An ordinary file name to the user. A restore that used it for a temporary file would
        // destroy it, so it is checked after the failed and after the successful restore.
        QVERIFY(m_Fixture.writeFile(QStringLiteral("~"), "tilde"));
        // The row says nothing is on disk, so the restore learns of this file only when it looks
        // at the place itself.
        QVERIFY(m_Fixture.writeFile(QStringLiteral("r.txt"), "appeared meanwhile"));
        COperations operations(space(), nullptr);
        QVERIFY(!operations.restoreFileVersionInFS(row.first, version));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Delay);
        QCOMPARE(contentOf(QStringLiteral("r.txt")), QByteArray("appeared meanwhile"));
        QCOMPARE(contentOf(QStringLiteral("~")), QByteArray("tilde"));
        QCOMPARE(QDir(pathOf(QStringLiteral(".tmp$"))).entryList(QDir::Files).size(), 0);
        // Frees the place: the same call with the same version then succeeds, so the earlier
        // refusal left nothing behind that blocks it.
        QFile::remove(pathOf(QStringLiteral("r.txt")));
        QVERIFY(operations.restoreFileVersionInFS(row.first, version));
        QCOMPARE(contentOf(QStringLiteral("~")), QByteArray("tilde"));
    }

    void restoreFromTheBackupFolder_data()
    {
        QTest::addColumn<bool>("move");
        QTest::newRow("moved") << true;
        QTest::newRow("copied") << false;
    }

    void restoreFromTheBackupFolder()
    {
        QFETCH(bool, move);
        // The backup folder comes into play only in this phase of the Space, so it is set before
        // the operation is created.
        QVERIFY(m_Fixture.reload(CSpace::P_UNPURGING_SPACE_FROM_BACKUP));
        const QString backup = m_Fixture.m_Folder->path() + QStringLiteral("/backup");
        QVERIFY(QDir().mkpath(backup));
        QFile copy(backup + QStringLiteral("/b.txt"));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write("backup");
        copy.close();
        QVERIFY(space()->setBackupSpaceRoot(CPath::fromLocalPath(backup)));
        // Without the option the phase alone leads to a copy, and the file in the backup stays.
        if (move)
            QVERIFY(space()->setPhaseAndOptions(CSpace::P_UNPURGING_SPACE_FROM_BACKUP,
                                                CSpace::PF_MoveFilesFromBackupInFS, false));
        // The version gets no package, and its content equals the file in the backup, which is
        // therefore the source of the restore.
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("b.txt"), "backup", false);
        CDBVersion version = row.second;
        COperations operations(space(), nullptr);
        QVERIFY(operations.restoreFileVersionInFS(row.first, version));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
        QCOMPARE(contentOf(QStringLiteral("b.txt")), QByteArray("backup"));
        QCOMPARE(QFileInfo::exists(backup + QStringLiteral("/b.txt")), !move);
    }

    void exportAVersion_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("existing");
        QTest::addColumn<int>("status");
        QTest::newRow("new file") << "out.txt" << "" << int(CFSDBOperations::Success);
        QTest::newRow("over a file") << "out.txt" << "file" << int(CFSDBOperations::Success);
        QTest::newRow("onto a folder") << "out.txt" << "folder" << int(CFSDBOperations::Error);
        // The name is refused before anything is written, although the file system here would
        // accept a final dot.
        QTest::newRow("name ending in a dot") << "out." << "" << int(CFSDBOperations::Error);
    }

    void exportAVersion()
    {
        QFETCH(QString, name);
        QFETCH(QString, existing);
        QFETCH(int, status);
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("e.txt"), "", false);
        // An attribute that the exported file has to carry too; it is read back from the target at
        // the end.
        CDBAPI().setFileAttributes(row.first.getID(), 0x2);
        row.first = reread(row.first);
        const CDBVersion version =
            newVersion(row.first, "exported", QDateTime::fromMSecsSinceEpoch(2000000000000), true);
        const QString target = m_Fixture.m_Folder->path() + QStringLiteral("/exports/") + name;
        QVERIFY(QDir().mkpath(m_Fixture.m_Folder->path() + QStringLiteral("/exports")));
        // The folder inside makes the target non-empty and lets the check below see that the
        // export left it alone.
        if (existing == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
        if (existing == QLatin1String("file")) {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("older");
        }
        COperations operations(space(), nullptr);
        // Success and Error are the only statuses in the data, so anything but Error has to come
        // back as true.
        QCOMPARE(operations.exportFileVersionInFS(row.first, version, target), status != CFSDBOperations::Error);
        QCOMPARE(int(operations.getStatus()), status);
        if (existing == QLatin1String("folder"))
            QVERIFY(QFileInfo(target + QStringLiteral("/inside")).isDir());
        if (status == CFSDBOperations::Success) {
            QFile out(target);
            QVERIFY(out.open(QIODevice::ReadOnly));
            QCOMPARE(out.readAll(), QByteArray("exported"));
            // The exported file gets the time of the version, also where it replaced an older
            // file.
            QCOMPARE(QFileInfo(target).lastModified().toMSecsSinceEpoch(), 2000000000000);
            QCOMPARE(storedAttributesFromDisk(CFSInfo(CPath::fromLocalPath(target)).attributes()), 0x2u);
        }
    }

    // An export the system refuses is reported (a history record with the
    // reason, one notification) and, when the cause may pass, kept for a
    // later try that then succeeds.
    void aFailedExportIsReported_data()
    {
        // Goes to mount after -o. The two causes differ in kind: room may become free, so the
        // export waits, while a read-only target ends it.
        QTest::addColumn<QString>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a full file system") << "size=64k" << int(CFSDBOperations::Delay) << "No space left on device";
        QTest::newRow("a read-only file system") << "ro" << int(CFSDBOperations::Error) << "Read-only file system";
    }

    void aFailedExportIsReported()
    {
        QFETCH(QString, options);
        QFETCH(int, status);
        QFETCH(QString, reason);
        const auto row = fileRow(QStringLiteral("/"), QStringLiteral("x.txt"), "", false);
        const QByteArray content(256 * 1024, 'x');
        const CDBVersion version = newVersion(row.first, content, QDateTime::fromMSecsSinceEpoch(2000000000000), true);
        const QString folder = m_Fixture.m_Folder->path() + QStringLiteral("/exports");
        // The folder made here comes to light again once the tmpfs is unmounted, and takes the
        // successful export at the end.
        QVERIFY(QDir().mkpath(folder));
        if (QProcess::execute(QStringLiteral("mount"), { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                        options, QStringLiteral("tmpfs"), folder })
            != 0)
            QSKIP("this test needs to mount a small tmpfs");
        auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), { folder }); });
        const QString target = folder + QStringLiteral("/out.txt");
        // The outer percent signs are for LIKE, %1 and %2 for arg(). For Delay it reads: Status =
        // 110 AND Details LIKE '%No space left on device%'.
        const QString failed = QStringLiteral("Status = %1 AND Details LIKE '%%2%'")
                                   .arg(status == CFSDBOperations::Delay ? 110 : 330)
                                   .arg(reason);
        // Asking also uses up the notifications counted, so this call drops older ones. That is
        // why the loop below expects 1 at the first attempt and 0 at the second.
        notificationsAbout(QStringLiteral("Unable to export"));
        COperations operations(space(), nullptr);
        for (int attempt = 0; attempt < 2; ++attempt) {
            QVERIFY(!operations.exportFileVersionInFS(row.first, version, target));
            QCOMPARE(int(operations.getStatus()), status);
            // Still one record after the second attempt: a repeated failure does not add a history
            // entry each time.
            QCOMPARE(m_Fixture.count(QStringLiteral("tbl_history"), failed), 1);
            // The user is told once, not at every try.
            QCOMPARE(notificationsAbout(QStringLiteral("Unable to export")), attempt == 0 ? 1 : 0);
        }
        // An export that ended with Error is not tried again, so the rest concerns the full file
        // system only.
        if (status != CFSDBOperations::Delay)
            return;
        // The guard would otherwise unmount a second time, after the explicit call below whose
        // result the test needs to check.
        unmount.dismiss();
        QCOMPARE(QProcess::execute(QStringLiteral("umount"), { folder }), 0);
        // The earlier failures must not stand in the way: the same object, version and target now
        // give the whole content.
        QVERIFY(operations.exportFileVersionInFS(row.first, version, target));
        QFile out(target);
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), content);
    }

    // A target that takes the content but refuses the time or the
    // attributes keeps the exported file: the export ends once, reported
    // with what is missing, and is not tried again.
    void anExportWhoseTimesAreRefusedKeepsItsContent_data()
    {
        // Holds a CPlatformError operation as an int and is cast back where the error is injected.
        QTest::addColumn<int>("refused");
        QTest::newRow("modification time") << int(CPlatformError::SetTimes);
        QTest::newRow("write bits") << int(CPlatformError::WriteAttributes);
        QTest::newRow("hidden attribute") << int(CPlatformError::UserAttributes);
    }

    void anExportWhoseTimesAreRefusedKeepsItsContent()
    {
        QFETCH(int, refused);
        auto row = fileRow(QStringLiteral("/"), QStringLiteral("t.txt"), "", false);
        // Sets both bits that other tests set singly, 0x1 and 0x2, so that a refused attribute is
        // one the export really has to write.
        CDBAPI().setFileAttributes(row.first.getID(), 0x3);
        row.first = reread(row.first);
        const CDBVersion version = newVersion(row.first, "exported", QDateTime::fromMSecsSinceEpoch(2000000000000), true);
        const QString target = m_Fixture.m_Folder->path() + QStringLiteral("/exports/out.txt");
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        // Uses up older notifications, so that the count at the end is that of this export.
        notificationsAbout(QStringLiteral("Unable to export"));
        CPlatformError::inject(CPlatformError::Operation(refused), EPERM);
        const auto clearInjected = qScopeGuard([] { CPlatformError::clearInjected(); });
        COperations operations(space(), nullptr);
        QVERIFY(!operations.exportFileVersionInFS(row.first, version, target));
        // Cleared ahead of the guard, so that the checks below run without the injected refusal;
        // the guard covers an early return from the check above.
        CPlatformError::clearInjected();
        // Error and not Delay, although the file is there: another try would meet the same
        // refusal.
        QCOMPARE(operations.getStatus(), CFSDBOperations::Error);
        QFile out(target);
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), QByteArray("exported"));
        // One message serves all three data rows; the text after the colon is the system's wording
        // for the injected EPERM.
        QCOMPARE(m_Fixture.count(QStringLiteral("tbl_history"),
                                 QStringLiteral("Status = 330 AND Details LIKE '%time and attributes could not be set: Operation not permitted%'")),
                 1);
        QCOMPARE(notificationsAbout(QStringLiteral("Unable to export")), 1);
    }

    // The content of a Space file is read without following a link at any
    // step below the root: a folder of its path swapped for a link out of
    // the Space after the checks (a file of that name waits there) is
    // refused, not read.
    void anImportFollowsNoLinkBelowTheRoot_data()
    {
        QTest::addColumn<QString>("swapped");
        QTest::newRow("the file's folder") << "sub";
        QTest::newRow("a folder above it") << "top";
    }

    void anImportFollowsNoLinkBelowTheRoot()
    {
        QFETCH(QString, swapped);
        // Only the row exists. The folders of its path are made below, one of them as a link.
        auto row = fileRow(QStringLiteral("/top/sub/"), QStringLiteral("f.txt"), "", false);
        // Holds sub/f.txt, so both swaps lead to the same file: top linked to outside gives
        // outside/sub/f.txt, and so does top/sub linked to outside/sub.
        const QString outside = m_Fixture.m_Folder->path() + QStringLiteral("/outside/");
        QVERIFY(QDir().mkpath(outside + QStringLiteral("sub")));
        QFile secret(outside + QStringLiteral("sub/f.txt"));
        QVERIFY(secret.open(QIODevice::WriteOnly) && secret.write("not the Space's") > 0);
        secret.close();
        // With the link one level down, top has to be a real folder; with top itself as the link,
        // sub comes from outside.
        if (swapped == QLatin1String("sub"))
            QVERIFY(QDir().mkpath(pathOf(QStringLiteral("top"))));
        const QString place = swapped == QLatin1String("top") ? QStringLiteral("top") : QStringLiteral("top/sub");
        QVERIFY(QFile::link(swapped == QLatin1String("top") ? outside : outside + QStringLiteral("sub"), pathOf(place)));
        // Shows that an ordinary lookup, which follows links, does reach the file. The Skip below
        // is then due to the link and not to a wrong path.
        QVERIFY(QFileInfo::exists(pathOf(QStringLiteral("top/sub/f.txt"))));
        CDBVersion version = row.second;
        // Emptied first, so that an ID found afterwards could only come from the import having
        // stored the content.
        version.setResourceID(QByteArray());
        COperations operations(space(), nullptr);
        // True with Skip: the import is over and will not be repeated, with nothing read into the
        // archive.
        QVERIFY(operations.importBlob(row.first, version, CPath(pathOf(QStringLiteral("top/sub/f.txt")))));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Skip);
        QVERIFY(version.getResourceID().isEmpty());
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc file has to be included after it;
// without that the program does not link.
ZQ_TEST_MAIN(CFSDBPurgeRestoreTest)
#include "CFSDBPurgeRestoreTest.moc"
