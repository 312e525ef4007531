#include <QtTest>

#include "CScannerFixture.h"

using namespace ScannerTest;

// Moves and renames a scan finds: folders renamed in parts or inside moved
// ones, entries deleted or moved out of folders that moved or went, and
// names taken by another entry, stored in an order the archiver can apply.

class CScannerMovesTest : public QObject, public CScannerFixture
{
    Q_OBJECT

    // A full scan, so that the scans after it know the folders it listed;
    // what it stored is cleared.
    bool scanToKnowFolders()
    {
        CScanner seeing(nullptr, m_Space.data(), &m_Store);
        const bool scanned = seeing.process(nullptr);
        m_Store = CRecordingStore();
        return scanned;
    }

private slots:
    void init() { QVERIFY(setUp()); }
    void cleanup() { tearDown(); }

    // A renamed folder whose old name is reported without its new one (the
    // task took its old folder's changes first), or with an entry below its
    // new name still settling: the folder's move, and no deletion of what
    // it holds.
    void renamedFolderReportedInParts_data()
    {
        QTest::addColumn<QStringList>("reported");
        QTest::addColumn<QStringList>("settling");
        QTest::addColumn<bool>("seenBefore");
        QTest::newRow("old name alone") << QStringList { "/top/a" } << QStringList() << false;
        QTest::newRow("a folder in it alone") << QStringList { "/top/a/b" } << QStringList() << false;
        QTest::newRow("old name, an entry in it settling")
            << QStringList { "/top/a" } << QStringList { "/top/z/b/log.txt" } << false;
        QTest::newRow("parent, an entry in it settling")
            << QStringList { "/top" } << QStringList { "/top/z/b/log.txt" } << false;
        QTest::newRow("parent, a folder in it settling") << QStringList { "/top" } << QStringList { "/top/z/b" } << false;
        // The settling folder is where the folder's move takes its row: no wait.
        QTest::newRow("parent, a folder in it settling, seen before")
            << QStringList { "/top" } << QStringList { "/top/z/b" } << true;
    }

    void renamedFolderReportedInParts()
    {
        QFETCH(QStringList, reported);
        QFETCH(QStringList, settling);
        QFETCH(bool, seenBefore);
        QVERIFY(write("/top/a/keep.txt"));
        QVERIFY(write("/top/a/b/log.txt"));
        QVERIFY(write("/top/a/b/other.txt"));
        QVERIFY(recordAll());
        if (seenBefore)
            QVERIFY(scanToKnowFolders());
        QVERIFY(rename("/top/a", "/top/z"));
        QVERIFY(write("/top/z/b/log.txt", "a line more"));
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        scanner.setUnsettledEntries(QSet<QString>(settling.cbegin(), settling.cend()));
        QList<CPath> paths;
        for (const QString &path : reported)
            paths << CPath(path);
        QVERIFY(scanner.process(paths, nullptr));
        QStringList expected { QStringLiteral("%1 /top/a -> /top/z").arg(Moved) };
        if (settling.isEmpty())
            expected << QStringLiteral("%1 /top/z/b/log.txt").arg(Modified);
        QCOMPARE(m_Store.texts(), expected);
    }

    // A folder renamed while a file in it is deleted: the folder's move is
    // archived first and takes the rows below it along, so the deletion
    // names the file where its row then is.
    void deletedInARenamedFolder_data()
    {
        QTest::addColumn<bool>("changedPathScan");
        QTest::addColumn<QString>("renamed");
        QTest::newRow("full scan") << false << "/e1";
        QTest::newRow("changed-path scan") << true << "/e1";
        QTest::newRow("letter case, full scan") << false << "/D1";
        QTest::newRow("deeper, changed-path scan") << true << "/e1/inner";
    }

    void deletedInARenamedFolder()
    {
        QFETCH(bool, changedPathScan);
        QFETCH(QString, renamed);
        QVERIFY(write("/d1/keep.txt"));
        QVERIFY(write("/d1/sub/g.bin", "gone"));
        QVERIFY(recordAll());
        QVERIFY(QFile::remove(diskPath("/d1/sub/g.bin")));
        if (renamed.count(QLatin1Char('/')) > 1)
            QVERIFY(QDir().mkpath(diskPath(renamed.section(QLatin1Char('/'), 0, -2))));
        QVERIFY(rename("/d1", renamed));
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        QVERIFY(changedPathScan ? scanner.process(QList<CPath> { CPath("/"), CPath("/d1/sub") }, nullptr)
                                : scanner.process(nullptr));
        QStringList deletions;
        for (const CEvent &event : m_Store.all()) {
            if (event.getEventType() == Deleted)
                deletions << event.getString(CEvent::AK_FS_FilePath) + event.getString(CEvent::AK_FS_FileName);
        }
        QCOMPARE(deletions, QStringList { renamed + QStringLiteral("/sub/g.bin") });
        QVERIFY(m_Store.texts().contains(QStringLiteral("%1 /d1 -> %2").arg(Moved).arg(renamed)));
    }

    // A file moved out of a folder that is then deleted is moved before the
    // folder's deletion, which trashes every row the folder still holds; a
    // move starts where the move of its folder took its row.
    void movedOutOfADeletedFolder_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("moves");
        QTest::addColumn<QString>("deleted");
        const auto moved = [](const char *from, const char *to) { return QStringLiteral("%1 %2 -> %3").arg(Moved).arg(from, to); };
        QTest::newRow("to another folder")
            << QStringList { "/e1/g.bin", "/x/keep" } << "rename /e1/g.bin /x/c.log; remove /e1"
            << QStringList { moved("/e1/g.bin", "/x/c.log") } << "/e1";
        QTest::newRow("deeper")
            << QStringList { "/e1/g.bin", "/x/y/keep" } << "rename /e1/g.bin /x/y/c.log; remove /e1"
            << QStringList { moved("/e1/g.bin", "/x/y/c.log") } << "/e1";
        QTest::newRow("shallower, from a folder in it")
            << QStringList { "/e1/s/g.bin" } << "rename /e1/s/g.bin /c.log; remove /e1"
            << QStringList { moved("/e1/s/g.bin", "/c.log") } << "/e1";
        QTest::newRow("two files to two folders")
            << QStringList { "/e1/g.bin", "/e1/h.bin", "/x/keep", "/y/keep" }
            << "rename /e1/g.bin /x/g.bin; rename /e1/h.bin /y/h.bin; remove /e1"
            << QStringList { moved("/e1/g.bin", "/x/g.bin"), moved("/e1/h.bin", "/y/h.bin") } << "/e1";
        QTest::newRow("a folder moved out")
            << QStringList { "/e1/s/g.bin", "/e1/k.txt" } << "rename /e1/s /s; remove /e1"
            << QStringList { moved("/e1/s", "/s") } << "/e1";
        QTest::newRow("out of a folder in a renamed one")
            << QStringList { "/p/e1/g.bin", "/x/keep" } << "rename /p /q; rename /q/e1/g.bin /x/c.log; remove /q/e1"
            << QStringList { moved("/p", "/q"), moved("/q/e1/g.bin", "/x/c.log") } << "/q/e1";
    }

    void movedOutOfADeletedFolder()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, change);
        QFETCH(QStringList, moves);
        QFETCH(QString, deleted);
        for (const QString &file : files)
            QVERIFY(write(file, file.toUtf8()));
        QVERIFY(recordAll());
        for (const QString &step : change.split("; ")) {
            const QStringList words = step.split(' ');
            if (words.at(0) == "rename")
                QVERIFY(rename(words.at(1), words.at(2)));
            else
                QVERIFY(QDir(diskPath(words.at(1))).removeRecursively());
        }
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        QVERIFY(scanner.process(nullptr));
        const QStringList stored = m_Store.texts();
        const int deletion = stored.indexOf(QStringLiteral("%1 %2").arg(Deleted).arg(deleted));
        QVERIFY2(deletion >= 0, qPrintable(stored.join(" | ")));
        for (const QString &move : moves) {
            const int at = stored.indexOf(move);
            QVERIFY2(at >= 0 && at < deletion, qPrintable(stored.join(" | ")));
        }
    }

    // A file deleted or renamed away while another takes its name in another
    // letter case (made anew, or renamed to it): the name is freed before it
    // is taken, so the first file's row is trashed or moved, not taken for
    // the other side of a name clash.
    void nameTakenInAnotherLetterCase_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("taking");
        QTest::addColumn<QString>("freeing");
        const QString deleted = QStringLiteral("%1 /c.log").arg(Deleted);
        QTest::newRow("deleted, made anew") << "delete /c.log; create /C.log" << QStringLiteral("%1 /C.log").arg(Created)
                                            << deleted;
        QTest::newRow("deleted, renamed to it")
            << "delete /c.log; rename /e /C.log" << QStringLiteral("%1 /e -> /C.log").arg(Moved) << deleted;
        QTest::newRow("deleted in a renamed folder, made anew")
            << "delete /d/c.log; rename /d /f; create /f/C.log" << QStringLiteral("%1 /f/C.log").arg(Created)
            << QStringLiteral("%1 /f/c.log").arg(Deleted);
        QTest::newRow("renamed away, made anew")
            << "rename /c.log /7a.txt; create /C.log" << QStringLiteral("%1 /C.log").arg(Created)
            << QStringLiteral("%1 /c.log -> /7a.txt").arg(Moved);
        QTest::newRow("renamed away, another renamed to it")
            << "rename /c.log /7a.txt; rename /e /C.log" << QStringLiteral("%1 /e -> /C.log").arg(Moved)
            << QStringLiteral("%1 /c.log -> /7a.txt").arg(Moved);
        // A folder taking it: made first, it would turn the file's row
        // virtual, where its deletion or move no longer finds it.
        QTest::newRow("deleted, a folder made with its name")
            << "delete /c.log; mkdir /c.log" << QStringLiteral("%1 /c.log").arg(Created) << deleted;
        QTest::newRow("renamed away, a folder made with its name in another letter case")
            << "rename /c.log /7a.txt; mkdir /C.log" << QStringLiteral("%1 /C.log").arg(Created)
            << QStringLiteral("%1 /c.log -> /7a.txt").arg(Moved);
        QTest::newRow("deleted, a folder renamed to its name")
            << "delete /c.log; rename /d /c.log" << QStringLiteral("%1 /d -> /c.log").arg(Moved) << deleted;
        QTest::newRow("deleted in a renamed folder, a folder made with its name")
            << "delete /d/c.log; rename /d /f; mkdir /f/c.log" << QStringLiteral("%1 /f/c.log").arg(Created)
            << QStringLiteral("%1 /f/c.log").arg(Deleted);
        // Moved into the folder made at its name: no one move can take it
        // there, so its row leaves the name and the file is recorded anew.
        QTest::newRow("moved into a folder made with its name")
            << "rename /c.log /t; mkdir /c.log; rename /t /c.log/c.log" << QStringLiteral("%1 /c.log").arg(Created)
            << deleted;
        QTest::newRow("moved into a folder made with its name in another letter case")
            << "rename /c.log /t; mkdir /C.log; rename /t /C.log/c.log" << QStringLiteral("%1 /C.log").arg(Created)
            << deleted;
        QTest::newRow("moved deeper into a folder made with its name in another letter case")
            << "rename /c.log /t; mkdir /C.LOG; mkdir /C.LOG/s; rename /t /C.LOG/s/2c.log"
            << QStringLiteral("%1 /C.LOG").arg(Created) << deleted;
        QTest::newRow("renamed over a file in a folder renamed in letter case, a folder made with its name")
            << "replace /c.log /d/c.log; rename /d /D; mkdir /c.log" << QStringLiteral("%1 /c.log").arg(Created)
            << QStringLiteral("%1 /c.log -> /D/c.log").arg(Moved);
        // Moved out of a folder removed meanwhile: that move is stored
        // before the rest of the files, and the name it takes is freed
        // before it all the same.
        const QString movedOut = QStringLiteral("%1 /g/g.bin -> /f/c.log").arg(Moved);
        QTest::newRow("out of a removed folder, over a file in a renamed folder")
            << "rename /d /f; replace /g/g.bin /f/c.log; remove /g" << movedOut
            << QStringLiteral("%1 /f/c.log").arg(Deleted);
        QTest::newRow("out of a removed folder, onto a file renamed away in a renamed folder")
            << "rename /d /f; rename /f/c.log /f/7a.txt; rename /g/g.bin /f/c.log; remove /g" << movedOut
            << QStringLiteral("%1 /f/c.log -> /f/7a.txt").arg(Moved);
        QTest::newRow("out of a removed folder, in another letter case onto a file deleted in a renamed folder")
            << "rename /d /f; delete /f/c.log; rename /g/g.bin /f/C.log; remove /g"
            << QStringLiteral("%1 /g/g.bin -> /f/C.log").arg(Moved) << QStringLiteral("%1 /f/c.log").arg(Deleted);
    }

    void nameTakenInAnotherLetterCase()
    {
        QFETCH(QString, change);
        QFETCH(QString, taking);
        QFETCH(QString, freeing);
        QVERIFY(write("/c.log", "old"));
        QVERIFY(write("/e", "e"));
        QVERIFY(write("/d/c.log", "old in d"));
        QVERIFY(write("/g/g.bin", "moved out"));
        QVERIFY(passFileTimeStep("/g/g.bin"));
        QVERIFY(recordAll());
        for (const QString &step : change.split("; ")) {
            const QStringList words = step.split(' ');
            if (words.at(0) == "rename")
                QVERIFY(rename(words.at(1), words.at(2)));
            else if (words.at(0) == "delete")
                QVERIFY(QFile::remove(diskPath(words.at(1))));
            else if (words.at(0) == "mkdir")
                QVERIFY(QDir().mkdir(diskPath(words.at(1))));
            else if (words.at(0) == "replace")
                QCOMPARE(::rename(qPrintable(diskPath(words.at(1))), qPrintable(diskPath(words.at(2)))), 0);
            else if (words.at(0) == "remove")
                QVERIFY(QDir(diskPath(words.at(1))).removeRecursively());
            else
                QVERIFY(write(words.at(1), "new, longer"));
        }
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        QVERIFY(scanner.process(nullptr));
        // Stored in an earlier group: the order inside a group is not defined.
        const auto groupOf = [this](const QString &text) {
            for (int i = 0; i < m_Store.m_Groups.size(); ++i) {
                if (CRecordingStore::groupTexts(m_Store.m_Groups.at(i)).contains(text))
                    return i;
            }
            return -1;
        };
        const int freed = groupOf(freeing);
        QVERIFY2(freed >= 0 && groupOf(taking) > freed, qPrintable(m_Store.texts().join(" | ")));
    }

    // A folder moved out of a folder that is renamed too, into a folder
    // renamed in letter case, and a folder made in it: the moves come first
    // (else the new folder's rows would be made for the moved one's new
    // place, and its move would find them), each named where the moves
    // before it took its row.
    void folderMadeInAMovedFolder()
    {
        QVERIFY(QDir().mkpath(diskPath("/e1/Docs/Docs")));
        QVERIFY(QDir().mkpath(diskPath("/Docs")));
        QVERIFY(recordAll());
        QVERIFY(scanToKnowFolders());
        QVERIFY(passFileTimeStep("/Docs"));
        QVERIFY(rename("/e1/Docs/Docs", "/Docs/x"));
        QVERIFY(QDir().mkdir(diskPath("/Docs/x/1Docs")));
        QVERIFY(rename("/e1", "/d1"));
        QVERIFY(rename("/Docs", "/docs"));
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        QVERIFY(scanner.process(QList<CPath> { CPath("/"), CPath("/Docs"), CPath("/Docs/x"), CPath("/e1/Docs") },
                                nullptr));
        QCOMPARE(m_Store.m_Groups.size(), 2);
        QCOMPARE(CRecordingStore::groupTexts(m_Store.m_Groups.at(0)),
                 QStringList({ QStringLiteral("%1 /Docs -> /docs").arg(Moved),
                               QStringLiteral("%1 /d1/Docs/Docs -> /docs/x").arg(Moved),
                               QStringLiteral("%1 /e1 -> /d1").arg(Moved) }));
        QCOMPARE(CRecordingStore::groupTexts(m_Store.m_Groups.at(1)),
                 QStringList { QStringLiteral("%1 /docs/x/1Docs").arg(Created) });
    }

    // A folder renamed to the name of one moved away: its move is stored
    // after the one that frees its new name, else the name is still held
    // when it arrives there.
    void folderRenamedToTheNameOfOneMovedAway_data()
    {
        QTest::addColumn<QStringList>("renames");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("into a folder") << QStringList { "/e1 /Docs/e1", "/x /e1" }
                                       << QStringList { "/e1 -> /Docs/e1", "/x -> /e1" };
        QTest::newRow("in another letter case") << QStringList { "/e1 /Docs/e1", "/x /E1" }
                                                << QStringList { "/e1 -> /Docs/e1", "/x -> /E1" };
        QTest::newRow("freed by a deeper folder") << QStringList { "/Docs/d2 /e2", "/x /Docs/d2" }
                                                  << QStringList { "/Docs/d2 -> /e2", "/x -> /Docs/d2" };
    }

    void folderRenamedToTheNameOfOneMovedAway()
    {
        QFETCH(QStringList, renames);
        QFETCH(QStringList, order);
        for (const QString &folder : { "/e1", "/x", "/Docs", "/Docs/d2" })
            QVERIFY(write(folder + QStringLiteral("/in"), folder.toUtf8()));
        QVERIFY(recordAll());
        QVERIFY(scanToKnowFolders());
        for (const QString &step : renames)
            QVERIFY(rename(step.section(' ', 0, 0), step.section(' ', 1, 1)));
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        QVERIFY(scanner.process(nullptr));
        QStringList stored;
        for (const QList<CEvent> &group : m_Store.m_Groups) {
            for (const CEvent &event : group)
                stored << fsEventText(event);
        }
        int last = -1;
        for (const QString &move : order) {
            const int at = stored.indexOf(QStringLiteral("%1 %2").arg(Moved).arg(move));
            QVERIFY2(at > last, qPrintable(stored.join(" | ")));
            last = at;
        }
    }

    // A folder whose new place still settles (its report came late, or its
    // name changed again there): the scan that finds the row's name gone, or
    // held by another folder, waits for it instead of deleting what the row
    // holds; once it settled, the row's entries follow the folder.
    void folderMovedToAPlaceStillSettling_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("settling");
        QTest::addColumn<QString>("move");
        QTest::newRow("renamed") << QStringList { "rename /d1 /x" } << "/x" << "/d1 -> /x";
        QTest::newRow("moved into a folder made meanwhile")
            << QStringList { "mkdir /p", "rename /d1 /p/d1" } << "/p" << "/d1 -> /p/d1";
        QTest::newRow("moved into the folder made at its name")
            << QStringList { "rename /d1 /x", "mkdir /d1", "rename /x /d1/x" } << "/d1/x" << "/d1/e1 -> /d1/x/e1";
    }

    void folderMovedToAPlaceStillSettling()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, settling);
        QFETCH(QString, move);
        QVERIFY(write("/d1/f.txt", "f"));
        QVERIFY(write("/d1/e1/g.bin", "g"));
        QVERIFY(recordAll());
        QVERIFY(scanToKnowFolders());
        for (const QString &step : steps) {
            const QStringList words = step.split(QLatin1Char(' '));
            QVERIFY(words.first() == QLatin1String("mkdir") ? QDir().mkdir(diskPath(words.at(1)))
                                                            : rename(words.at(1), words.at(2)));
        }
        CScanner early(nullptr, m_Space.data(), &m_Store);
        early.setUnsettledEntries({ settling });
        QVERIFY(!early.process(QList<CPath> { CPath("/") }, nullptr));
        QCOMPARE(early.getStatus(), CScanner::Rescan);
        QVERIFY2(m_Store.all().isEmpty(), qPrintable(m_Store.texts().join(" | ")));

        CScanner settled(nullptr, m_Space.data(), &m_Store);
        QVERIFY(settled.process(QList<CPath> { CPath("/"), CPath(settling.section(QLatin1Char('/'), 0, -2)) }, nullptr));
        for (const CEvent &event : m_Store.all())
            QVERIFY2(event.getEventType() != Deleted, qPrintable(m_Store.texts().join(" | ")));
        QVERIFY2(m_Store.texts().contains(QStringLiteral("%1 %2").arg(Moved).arg(move)),
                 qPrintable(m_Store.texts().join(" | ")));
    }

    // A renamed tree is one move of its top folder, stored before the moves
    // of what was renamed inside it as well; what only moved along needs no
    // event of its own.
    void renamedTreeIsOneMoveParentFirst()
    {
        for (int i = 0; i < 20; ++i) {
            const QString file = QStringLiteral("/tree/s%1/deep/f%1.txt").arg(i);
            QVERIFY(write(file, QByteArray::number(i)));
            QVERIFY(passFileTimeStep(file));
        }
        QVERIFY(recordAll());
        QVERIFY(rename("/tree", "/renamed"));
        QVERIFY(rename("/renamed/s3/deep", "/renamed/s3/deeper"));
        QVERIFY(rename("/renamed/s7", "/renamed/t7"));
        CScanner scanner(nullptr, m_Space.data(), &m_Store);
        QVERIFY(scanner.process(nullptr));
        QVERIFY2(m_Store.m_Groups.size() == 1, qPrintable(m_Store.texts().join(" | ")));
        const QStringList stored = CRecordingStore::groupTexts({ m_Store.m_Groups.at(0).first() });
        QCOMPARE(stored, QStringList { QStringLiteral("%1 /tree -> /renamed").arg(Moved) });
        // Each inner move starts where the top folder's move took its row.
        QCOMPARE(m_Store.texts(), QStringList({ QStringLiteral("%1 /renamed/s3/deep -> /renamed/s3/deeper").arg(Moved),
                                               QStringLiteral("%1 /renamed/s7 -> /renamed/t7").arg(Moved),
                                               QStringLiteral("%1 /tree -> /renamed").arg(Moved) }));
    }

};

ZQ_TEST_MAIN(CScannerMovesTest)
#include "CScannerMovesTest.moc"
