#include <QtTest>

#include "CArchiverTestFixture.h"
#include "CTestEnvironment.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "db/CDBTransactionGuard.h"
#include "system/platform/CPlatformError.h"

#include <QScopeGuard>
#include <cerrno>

using namespace ArchiverTest;

// Moves and deletions found on disk become moved and trashed rows with
// their outgoing events.
class CArchiverMovesTest : public QObject, public CArchiverTestFixture
{
    Q_OBJECT

    static QByteArray contentOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

private slots:
    void init() { QVERIFY(setUp()); }
    void cleanup() { tearDown(); }

    // ---- moves

    void renameKeepsRow()
    {
        QVERIFY(write(QStringLiteral("a.txt"), "x"));
        QCOMPARE(created(QStringLiteral("a.txt")), CFSDBOperations::Success);
        const CDBFile before = row(QStringLiteral("a.txt"));
        QVERIFY(QFile::rename(pathOf(QStringLiteral("a.txt")), pathOf(QStringLiteral("b.txt"))));
        QCOMPARE(process(movedEvent(QStringLiteral("a.txt"), QStringLiteral("b.txt"))), CFSDBOperations::Success);
        const CDBFile after = row(QStringLiteral("b.txt"));
        QCOMPARE(after.getID(), before.getID());
        QVERIFY(row(QStringLiteral("a.txt")).isNull());
        QCOMPARE(versionCount(), 1);
        const QList<CEvent> out = eventsOut();
        QCOMPARE(typesOf(out), QList<int>({ CEvent::ET_CreateFileVersion, CEvent::ET_MoveFile }));
        CEvent move = out.last();
        QCOMPARE(move.getString(CEvent::AK_FileNewName), QStringLiteral("b.txt"));
        QVERIFY(!move.value(CEvent::AK_FileNewPath).isValid());
        QCOMPARE(move.getByteArray(CEvent::AK_FileGlobalID), before.getGlobalID());
    }

    void folderMoveMovesContent()
    {
        QVERIFY(write(QStringLiteral("f/one.txt"), "1"));
        QVERIFY(write(QStringLiteral("f/two.txt"), "2"));
        QCOMPARE(created(QStringLiteral("f/one.txt")), CFSDBOperations::Success);
        QCOMPARE(created(QStringLiteral("f/two.txt")), CFSDBOperations::Success);
        const int before = eventsOut().size();
        QVERIFY(QDir().rename(pathOf(QStringLiteral("f")), pathOf(QStringLiteral("g"))));
        QCOMPARE(process(movedEvent(QStringLiteral("f"), QStringLiteral("g"), true)), CFSDBOperations::Success);

        const QList<CEvent> out = eventsOut().mid(before);
        QCOMPARE(typesOf(out), QList<int>({ CEvent::ET_MoveDirectory, CEvent::ET_MoveFile, CEvent::ET_MoveFile }));
        for (const CEvent &event : out) {
            QCOMPARE(groupOf(event), groupOf(out.first()));
            QCOMPARE(event.getString(CEvent::AK_FileDeletePath), QStringLiteral("/f/"));
        }
        QVERIFY(!row(QStringLiteral("g/one.txt")).isNull());
        QVERIFY(!row(QStringLiteral("g/two.txt")).isNull());
        QVERIFY(!row(QStringLiteral("g")).isNull());
        QVERIFY(row(QStringLiteral("f")).isNull());
    }

    // The old name already holds a new entry when the move is archived (of
    // the other kind, or another folder with what programs keep in it); the
    // move stands and the new entry is left alone for its own event.
    void moveWhoseOldNameHoldsANewEntry_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("atOldName");
        QTest::newRow("a folder renamed, a file made with its name") << true << "file";
        QTest::newRow("a folder renamed, another folder made with its name") << true << "folder";
        QTest::newRow("a file renamed, a folder made with its name") << false << "folder";
        QTest::newRow("a file renamed, a link put at its name") << false << "link";
        QTest::newRow("a file renamed, another file put at its name") << false << "file";
    }

    void moveWhoseOldNameHoldsANewEntry()
    {
        QFETCH(bool, folder);
        QFETCH(QString, atOldName);
        if (folder) {
            QVERIFY(write(QStringLiteral("d/one.txt"), "1"));
            QCOMPARE(created(QStringLiteral("d/one.txt")), CFSDBOperations::Success);
        } else {
            QVERIFY(write(QStringLiteral("d"), "1"));
            QCOMPARE(created(QStringLiteral("d")), CFSDBOperations::Success);
        }
        const int before = eventsOut().size();
        QVERIFY(QDir().rename(pathOf(QStringLiteral("d")), pathOf(QStringLiteral("e"))));
        if (atOldName == "link")
            QVERIFY(QFile::link(pathOf(QStringLiteral("e")), pathOf(QStringLiteral("d"))));
        else if (atOldName == "file")
            QVERIFY(write(QStringLiteral("d"), "new"));
        else
            QVERIFY(write(QStringLiteral("d/desktop.ini"), "kept"));
        QCOMPARE(process(movedEvent(QStringLiteral("d"), QStringLiteral("e"), folder)), CFSDBOperations::Success);
        const QList<int> types = typesOf(eventsOut().mid(before));
        QCOMPARE(types.value(0), int(folder ? CEvent::ET_MoveDirectory : CEvent::ET_MoveFile));
        QVERIFY(!row(QStringLiteral("e")).isNull());
        if (folder)
            QVERIFY(!row(QStringLiteral("e/one.txt")).isNull());
        QVERIFY(row(QStringLiteral("d")).isNull());
        const QFileInfo left(pathOf(QStringLiteral("d")));
        QVERIFY(atOldName == "link" ? left.isSymLink() : left.isDir() == (atOldName == "folder"));
        if (atOldName == "folder")
            QCOMPARE(contentOf(pathOf(QStringLiteral("d/desktop.ini"))), QByteArray("kept"));
        if (atOldName == "file")
            QCOMPARE(contentOf(pathOf(QStringLiteral("d"))), QByteArray("new"));
    }

    // A renamed tree of 20 folders and 200 files: a receiver's folder move
    // makes the folder at its new place and leaves the content to the
    // content's own moves, so every folder and file below gets one move
    // after its parent's, all in the move's group, and nothing is created.
    void treeRenameMovesEveryEntryOnce()
    {
        for (int folder = 0; folder < 20; ++folder) {
            for (int file = 0; file < 10; ++file) {
                const QString relative = QStringLiteral("tree/s%1/f%2.txt").arg(folder).arg(file);
                QVERIFY(write(relative, relative.toUtf8()));
                QCOMPARE(created(relative), CFSDBOperations::Success);
            }
        }
        const int before = eventsOut().size();
        QVERIFY(QDir().rename(pathOf(QStringLiteral("tree")), pathOf(QStringLiteral("renamed"))));
        QCOMPARE(process(movedEvent(QStringLiteral("tree"), QStringLiteral("renamed"), true)),
                 CFSDBOperations::Success);

        const QList<CEvent> out = eventsOut().mid(before);
        QCOMPARE(out.size(), 221);
        QCOMPARE(typesOf(out).count(CEvent::ET_MoveDirectory), 21);
        QCOMPARE(typesOf(out).count(CEvent::ET_MoveFile), 200);
        QCOMPARE(out.first().getString(CEvent::AK_FileName), QStringLiteral("tree"));
        QSet<QString> movedFolders;
        for (const CEvent &event : out) {
            QCOMPARE(groupOf(event), groupOf(out.first()));
            if (event.getEventType() != CEvent::ET_MoveDirectory)
                continue;
            const QString folder = event.getString(CEvent::AK_FilePath);
            QVERIFY2(folder == QStringLiteral("/") || movedFolders.contains(folder), qPrintable(folder));
            movedFolders.insert(folder + event.getString(CEvent::AK_FileName) + QLatin1Char('/'));
        }
        QCOMPARE(movedFolders.size(), 21);
        QVERIFY(row(QStringLiteral("tree")).isNull());
        QVERIFY(!row(QStringLiteral("renamed/s19/f9.txt")).isNull());
    }

    void moveIntoNewFolderCreatesItFirst()
    {
        QVERIFY(write(QStringLiteral("a.txt"), "x"));
        QCOMPARE(created(QStringLiteral("a.txt")), CFSDBOperations::Success);
        QVERIFY(QDir().mkpath(pathOf(QStringLiteral("n"))));
        QVERIFY(QFile::rename(pathOf(QStringLiteral("a.txt")), pathOf(QStringLiteral("n/a.txt"))));
        QCOMPARE(process(movedEvent(QStringLiteral("a.txt"), QStringLiteral("n/a.txt"))), CFSDBOperations::Success);
        QCOMPARE(typesOf(eventsOut()),
                 QList<int>({ CEvent::ET_CreateFileVersion, CEvent::ET_CreateDirectory, CEvent::ET_MoveFile }));
        QCOMPARE(eventsOut().last().getString(CEvent::AK_FileNewPath), QStringLiteral("/n/"));
    }

    // A move never carries an entry past the length every member can hold
    // below its Space root (157 characters for a file's path relative to the
    // root, 144 for a folder's): such an entry goes back to its place on
    // disk and keeps its row there, nothing is sent for it, the folders
    // above it get rows again, and the rest of the move is recorded.
    void movePastTheBudgetKeepsEntriesInPlace_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("isDirectory");
        QTest::addColumn<QStringList>("files"); // below "from" ("" for "from" itself)
        QTest::addColumn<QStringList>("kept");
        // Below "<deep>/box/" a file's name may have 52 characters, and a
        // folder below "<deep>/box/sub/" 35.
        const QString deep = QString(100, QLatin1Char('p'));
        const QString longFile = QString(49, QLatin1Char('m')) + QStringLiteral(".txt");
        const QString shortFile = QString(48, QLatin1Char('m')) + QStringLiteral(".txt");
        const QString longFolder = QStringLiteral("sub/") + QString(36, QLatin1Char('s'));
        const QString shortFolder = QStringLiteral("sub/") + QString(35, QLatin1Char('s'));
        const QString movedFile = QString(53, QLatin1Char('m')) + QStringLiteral(".txt");
        QTest::newRow("a file inside, one past")
            << "box" << deep + "/box" << true << QStringList { "small.txt", longFile, shortFile }
            << QStringList { longFile };
        QTest::newRow("a folder inside, with its content")
            << "box" << deep + "/box" << true
            << QStringList { "sub/y.txt", longFolder + "/x.txt", longFolder + "/in/z.txt", shortFolder + "/w.txt" }
            << QStringList { longFolder + "/x.txt", longFolder + "/in/z.txt" };
        QTest::newRow("the moved file") << movedFile << deep + "/" + movedFile << false << QStringList { "" }
                                        << QStringList { "" };
        QTest::newRow("the moved folder") << "box" << deep + "/" + QString(40, QLatin1Char('q')) + "/box" << true
                                          << QStringList { "a.txt" } << QStringList { "a.txt" };
    }

    void movePastTheBudgetKeepsEntriesInPlace()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, isDirectory);
        QFETCH(QStringList, files);
        QFETCH(QStringList, kept);
        const auto below = [](const QString &base, const QString &file) {
            return file.isEmpty() ? base : base + QLatin1Char('/') + file;
        };
        for (const QString &file : files) {
            QVERIFY(write(below(from, file), file.toUtf8()));
            QCOMPARE(created(below(from, file)), CFSDBOperations::Success);
        }
        const QString toFolder = QFileInfo(to).path();
        QVERIFY(QDir().mkpath(pathOf(toFolder)));
        QCOMPARE(created(toFolder, true), CFSDBOperations::Success);
        const int before = eventsOut().size();
        QVERIFY(QDir().rename(pathOf(from), pathOf(to)));

        const bool whole = kept.size() == files.size();
        QCOMPARE(process(movedEvent(from, to, isDirectory)),
                 whole ? CFSDBOperations::Skip : CFSDBOperations::Success);
        const QList<CEvent> out = eventsOut().mid(before);
        QCOMPARE(typesOf(out).count(CEvent::ET_MoveFile), files.size() - kept.size());
        if (whole)
            QVERIFY(out.isEmpty());
        for (const QString &file : files) {
            const bool stays = kept.contains(file);
            const QString place = below(stays ? from : to, file);
            QCOMPARE(contentOf(pathOf(place)), file.toUtf8());
            QVERIFY(!QFileInfo::exists(pathOf(below(stays ? to : from, file))));
            const CDBFile entry = row(place);
            QVERIFY2(!entry.isNull(), qPrintable(place));
            QVERIFY(!entry.isVirtual());
            for (const CEvent &event : out)
                QVERIFY(!stays || event.getByteArray(CEvent::AK_FileGlobalID) != entry.getGlobalID());
            // Every folder above has its row.
            QString folder = QFileInfo(place).path();
            for (; folder != QLatin1String("."); folder = QFileInfo(folder).path())
                QVERIFY2(!row(folder).isNull(), qPrintable(folder));
        }
    }

    // A rename to a name the other members refuse is put back, as a move
    // past the budget is: nothing is sent, the entry keeps its row and name.
    void renameToARefusedNameIsPutBack_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("isDirectory");
        QTest::newRow("file") << "a.txt" << "a:b.txt" << false;
        QTest::newRow("file, trailing dot") << "a.txt" << "a." << false;
        QTest::newRow("folder with its file") << "box" << "AUX" << true;
        QTest::newRow("file into a refused folder") << "a.txt" << "odd?/a.txt" << false;
    }

    void renameToARefusedNameIsPutBack()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, isDirectory);
        const QString file = isDirectory ? from + QStringLiteral("/in.txt") : from;
        QVERIFY(write(file, "content"));
        QCOMPARE(created(file), CFSDBOperations::Success);
        const CDBFile before = row(file);
        const int sent = eventsOut().size();
        QVERIFY(QDir().mkpath(QFileInfo(pathOf(to)).path()));
        QVERIFY(QDir().rename(pathOf(from), pathOf(to)));
        QCOMPARE(process(movedEvent(from, to, isDirectory)), CFSDBOperations::Skip);
        QCOMPARE(eventsOut().size(), sent);
        QCOMPARE(contentOf(pathOf(file)), QByteArray("content"));
        QVERIFY(!QFileInfo::exists(pathOf(to)));
        QCOMPARE(row(file).getID(), before.getID());
    }

    // A rename to a refused name whose way back is taken (a new file made
    // at the old name meanwhile) is no change to wait for: the step ends,
    // the row stays, nothing is sent and the changes queued after it go on.
    void renameToARefusedNameThatCannotGoBackEnds()
    {
        QVERIFY(write(QStringLiteral("a.txt"), "content"));
        QCOMPARE(created(QStringLiteral("a.txt")), CFSDBOperations::Success);
        const CDBFile before = row(QStringLiteral("a.txt"));
        const int sent = eventsOut().size();
        QVERIFY(QDir().rename(pathOf(QStringLiteral("a.txt")), pathOf(QStringLiteral("a:b.txt"))));
        QVERIFY(write(QStringLiteral("a.txt"), "new"));
        QCOMPARE(process(movedEvent(QStringLiteral("a.txt"), QStringLiteral("a:b.txt"))), CFSDBOperations::Skip);
        QCOMPARE(eventsOut().size(), sent);
        QCOMPARE(row(QStringLiteral("a.txt")).getID(), before.getID());
        QCOMPARE(contentOf(pathOf(QStringLiteral("a:b.txt"))), QByteArray("content"));
        QCOMPARE(contentOf(pathOf(QStringLiteral("a.txt"))), QByteArray("new"));
        QCOMPARE(process(fsEvent(CEvent::ET_FS_FileModified, QStringLiteral("a.txt"))), CFSDBOperations::Success);
        QCOMPARE(eventsOut().size(), sent + 1);
    }

    // An entry of a moved folder that would pass the budget and cannot go
    // back (the rename back is refused) is left out of the move too: its
    // row stays at the old place and no move of it is sent, so no member
    // is sent a path it refuses; the next scan finds it and tries again.
    void entryThatCannotGoBackStaysOutOfTheMove()
    {
        const QString deep = QString(100, QLatin1Char('p'));
        const QString longFile = QString(49, QLatin1Char('m')) + QStringLiteral(".txt");
        QVERIFY(write(QStringLiteral("box/small.txt"), "small"));
        QVERIFY(write(QStringLiteral("box/") + longFile, "long"));
        QCOMPARE(created(QStringLiteral("box/small.txt")), CFSDBOperations::Success);
        QCOMPARE(created(QStringLiteral("box/") + longFile), CFSDBOperations::Success);
        const CDBFile longRow = row(QStringLiteral("box/") + longFile);
        QVERIFY(QDir().mkpath(pathOf(deep)));
        QCOMPARE(created(deep, true), CFSDBOperations::Success);
        const int before = eventsOut().size();
        QVERIFY(QDir().rename(pathOf(QStringLiteral("box")), pathOf(deep + QStringLiteral("/box"))));

        CPlatformError::inject(CPlatformError::Rename, EEXIST);
        const auto restore = qScopeGuard([] { CPlatformError::clearInjected(); });
        QCOMPARE(process(movedEvent(QStringLiteral("box"), deep + QStringLiteral("/box"), true)),
                 CFSDBOperations::Success);
        CPlatformError::clearInjected();
        const QList<CEvent> out = eventsOut().mid(before);
        for (const CEvent &event : out)
            QVERIFY(event.getByteArray(CEvent::AK_FileGlobalID) != longRow.getGlobalID());
        QCOMPARE(row(QStringLiteral("box/") + longFile).getID(), longRow.getID());
        QVERIFY(row(deep + QStringLiteral("/box/") + longFile).isNull());
        QVERIFY(!row(deep + QStringLiteral("/box/small.txt")).isNull());
        QCOMPARE(contentOf(pathOf(deep + QStringLiteral("/box/") + longFile)), QByteArray("long"));
    }

    void fileChangedDuringMoveIsQueuedAgain()
    {
        QVERIFY(write(QStringLiteral("a.txt"), "x"));
        QCOMPARE(created(QStringLiteral("a.txt")), CFSDBOperations::Success);
        QVERIFY(QFile::rename(pathOf(QStringLiteral("a.txt")), pathOf(QStringLiteral("b.txt"))));
        const CEvent event = movedEvent(QStringLiteral("a.txt"), QStringLiteral("b.txt"));
        QVERIFY(write(QStringLiteral("b.txt"), "grown"));
        QCOMPARE(process(event), CFSDBOperations::Success);
        QVERIFY(!row(QStringLiteral("b.txt")).isNull());
        const QList<CEvent> queued = m_Fixture.storedEvents(EventFsDelayed);
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued.first().getEventType(), CEvent::ET_FS_FileModified);
        QCOMPARE(queued.first().getString(CEvent::AK_FS_FileName), QStringLiteral("b.txt"));
        QCOMPARE(versionCount(), 1);
    }

    // What the row knows beyond the disk (a version conflict left open, a
    // copy kept for offline use) moves with the file, whether the file itself
    // or its folder is renamed, and whether it changed while it moved.
    void movedFileKeepsItsMarks_data()
    {
        QTest::addColumn<quint32>("mark");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("folderMoves");
        QTest::addColumn<bool>("changedWhileMoving");
        const quint32 conflict = CDBFileFlag::VersionConflict;
        const quint32 offline = CDBFileFlag::OfflineAvailable;
        QTest::newRow("conflict, renamed") << conflict << "a.txt" << "b.txt" << false << false;
        QTest::newRow("conflict, moved into another folder") << conflict << "a.txt" << "g/b.txt" << false << false;
        QTest::newRow("conflict, renamed in letter case") << conflict << "a.txt" << "A.txt" << false << false;
        QTest::newRow("conflict, changed while renamed") << conflict << "a.txt" << "b.txt" << false << true;
        QTest::newRow("conflict, its folder renamed") << conflict << "f/a.txt" << "h/a.txt" << true << false;
        QTest::newRow("offline copy, renamed") << offline << "a.txt" << "b.txt" << false << false;
    }

    void movedFileKeepsItsMarks()
    {
        QFETCH(quint32, mark);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, folderMoves);
        QFETCH(bool, changedWhileMoving);
        QVERIFY(QDir().mkpath(pathOf(QStringLiteral("g"))));
        QVERIFY(write(from, "mine"));
        if (folderMoves)
            QCOMPARE(created(QStringLiteral("f"), true), CFSDBOperations::Success);
        QCOMPARE(created(from), CFSDBOperations::Success);
        const CDBFile before = row(from);
        CDBAPI api;
        QVERIFY(api.setFileFlags(before.getID(), before.getFlags() | mark));

        if (folderMoves) {
            QVERIFY(QDir().rename(pathOf(QStringLiteral("f")), pathOf(QStringLiteral("h"))));
            QCOMPARE(process(movedEvent(QStringLiteral("f"), QStringLiteral("h"), true)), CFSDBOperations::Success);
        } else {
            QVERIFY(QFile::rename(pathOf(from), pathOf(to)));
            const CEvent event = movedEvent(from, to);
            if (changedWhileMoving)
                QVERIFY(write(to, "mine, longer"));
            QCOMPARE(process(event), CFSDBOperations::Success);
        }
        const CDBFile after = row(to);
        QCOMPARE(after.getID(), before.getID());
        QCOMPARE(after.getFlags() & mark, mark);
    }

    // ---- deletions

    // Also when a folder took the file's name meanwhile: that folder is
    // left alone for its own creation event.
    void deletedFileMovesIntoTrash_data()
    {
        QTest::addColumn<bool>("folderAtItsName");
        QTest::newRow("gone") << false;
        QTest::newRow("a folder made with its name") << true;
    }

    void deletedFileMovesIntoTrash()
    {
        QFETCH(bool, folderAtItsName);
        QVERIFY(write(QStringLiteral("a.txt"), "x"));
        QCOMPARE(created(QStringLiteral("a.txt")), CFSDBOperations::Success);
        const CDBFile before = row(QStringLiteral("a.txt"));
        const CDBVersion version = CDBVersion::getByID(before.getCurrentVersionIDInFS());
        QVERIFY(QFile::remove(pathOf(QStringLiteral("a.txt"))));
        if (folderAtItsName)
            QVERIFY(write(QStringLiteral("a.txt/b.txt"), "kept"));
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        QCOMPARE(process(fsEvent(CEvent::ET_FS_FileDeleted, QStringLiteral("a.txt"))), CFSDBOperations::Success);
        const CDBFile trashed = row(QStringLiteral("a.txt"), 20);
        QCOMPARE(trashed.getID(), before.getID());
        QVERIFY(trashed.isTrashed());
        QVERIFY(trashed.getTrashTime().toMSecsSinceEpoch() >= start - 1000);
        QCOMPARE(trashed.getCurrentVersionIDInFS(), 0u);
        QCOMPARE(trashed.getFSID(), qint64(0));
        QCOMPARE(CDBVersion::getByID(version.getID()), version);
        CEvent move = eventsOut().last();
        QCOMPARE(move.getEventType(), CEvent::ET_MoveFile);
        QVERIFY(!move.getBool(CEvent::AK_SourceTrashed));
        QVERIFY(move.getBool(CEvent::AK_TargetTrashed));
        QCOMPARE(eventsOut().size(), 2);
        if (folderAtItsName)
            QCOMPARE(contentOf(pathOf(QStringLiteral("a.txt/b.txt"))), QByteArray("kept"));
    }

    void deletedFolderTrashesContent()
    {
        QVERIFY(write(QStringLiteral("f/one.txt"), "1"));
        QVERIFY(write(QStringLiteral("f/two.txt"), "2"));
        QCOMPARE(created(QStringLiteral("f/one.txt")), CFSDBOperations::Success);
        QCOMPARE(created(QStringLiteral("f/two.txt")), CFSDBOperations::Success);
        const int before = eventsOut().size();
        QVERIFY(QDir(pathOf(QStringLiteral("f"))).removeRecursively());
        QCOMPARE(process(fsEvent(CEvent::ET_FS_FileDeleted, QStringLiteral("f"), true)), CFSDBOperations::Success);
        const QList<CEvent> out = eventsOut().mid(before);
        QCOMPARE(typesOf(out), QList<int>({ CEvent::ET_MoveDirectory, CEvent::ET_MoveFile, CEvent::ET_MoveFile }));
        for (const CEvent &event : out)
            QCOMPARE(groupOf(event), groupOf(out.first()));
        QVERIFY(row(QStringLiteral("f")).isNull());
        QVERIFY(!row(QStringLiteral("f"), 20).isNull());
        QVERIFY(!row(QStringLiteral("f/one.txt"), 20).isNull());
        QVERIFY(!row(QStringLiteral("f/two.txt"), 20).isNull());
    }

    // A folder D1 removed or renamed away while d1 is made (one batch of the
    // scanner, d1 recorded first): while D1's content moves, its row still
    // stands at its place and must not win the clash of names against d1,
    // which lives on. d1 never turns virtual, and no purge or unpurge of it
    // is queued.
    void aFolderLeavingBesideItsNameInAnotherCaseLeavesThatOneAlone_data()
    {
        QTest::addColumn<QString>("movedTo");
        QTest::newRow("trashed") << QString();
        QTest::newRow("renamed away") << QStringLiteral("Z9");
    }

    void aFolderLeavingBesideItsNameInAnotherCaseLeavesThatOneAlone()
    {
        QFETCH(QString, movedTo);
        QVERIFY(write(QStringLiteral("D1/e1/a.txt"), "a"));
        QCOMPARE(created(QStringLiteral("D1/e1/a.txt")), CFSDBOperations::Success);
        if (movedTo.isEmpty())
            QVERIFY(QDir(pathOf(QStringLiteral("D1"))).removeRecursively());
        else
            QVERIFY(QDir().rename(pathOf(QStringLiteral("D1")), pathOf(movedTo)));
        QVERIFY(write(QStringLiteral("d1/x/g.bin"), "g"));
        QCOMPARE(created(QStringLiteral("d1"), true), CFSDBOperations::Success);
        QCOMPARE(created(QStringLiteral("d1/x/g.bin")), CFSDBOperations::Success);
        const CEvent leaving = movedTo.isEmpty() ? fsEvent(CEvent::ET_FS_FileDeleted, QStringLiteral("D1"), true)
                                                 : movedEvent(QStringLiteral("D1"), movedTo, true);
        QCOMPARE(process(leaving), CFSDBOperations::Success);
        for (const QString &relative : { QStringLiteral("d1"), QStringLiteral("d1/x"), QStringLiteral("d1/x/g.bin") }) {
            const CDBFile live = row(relative);
            QVERIFY2(!live.isNull() && !live.isVirtual(), qPrintable(relative));
        }
        QVERIFY(!(row(QStringLiteral("d1")).getFlags() & CDBFileFlag::NameConflict));
        const QByteArray file = row(QStringLiteral("d1/x/g.bin")).getGlobalID();
        for (const CEvent &queued : m_Fixture.storedEvents(QStringLiteral("tbl_eventpurge_unpurge"))) {
            const bool namesD1 = queued.getString(CEvent::AK_FileName) == QLatin1String("d1")
                || queued.getString(CEvent::AK_FilePath).startsWith(QLatin1String("/d1/"))
                || queued.getByteArray(CEvent::AK_FileGlobalID) == file;
            QVERIFY2(!namesD1, qPrintable(queued.toString()));
        }
        QVERIFY(row(QStringLiteral("D1")).isNull());
        QVERIFY(!row(movedTo.isEmpty() ? QStringLiteral("D1/e1/a.txt") : movedTo + QStringLiteral("/e1/a.txt"),
                     movedTo.isEmpty() ? 20 : 8)
                     .isNull());
    }

    // E1's content moved out, E1 removed and e1 made, all stored in the
    // order one scan queues them: e1 first. E1's row still stands there,
    // but it has left its place and is no rival of e1: nothing turns
    // virtual, the moved entry keeps its row at its new place, and only E1
    // goes to the trash.
    void anEntryLeftBesideItsNameInAnotherCaseIsNoRival_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("isFolder");
        QTest::newRow("a file moved out") << QStringLiteral("9x") << false;
        QTest::newRow("a folder moved out") << QStringLiteral("sub") << true;
    }

    void anEntryLeftBesideItsNameInAnotherCaseIsNoRival()
    {
        QFETCH(QString, content);
        QFETCH(bool, isFolder);
        const QString inside = QStringLiteral("E1/") + content;
        const QString file = isFolder ? inside + QStringLiteral("/a.txt") : inside;
        QVERIFY(write(file, "a"));
        QCOMPARE(created(file), CFSDBOperations::Success);
        QVERIFY(QDir().rename(pathOf(inside), pathOf(QStringLiteral("d.dat"))));
        QVERIFY(QDir(pathOf(QStringLiteral("E1"))).removeRecursively());
        QVERIFY(QDir().mkdir(pathOf(QStringLiteral("e1"))));
        QCOMPARE(created(QStringLiteral("e1"), true), CFSDBOperations::Success);
        QCOMPARE(process(movedEvent(inside, QStringLiteral("d.dat"), isFolder)), CFSDBOperations::Success);
        QCOMPARE(process(fsEvent(CEvent::ET_FS_FileDeleted, QStringLiteral("E1"), true)), CFSDBOperations::Success);
        const QString moved = isFolder ? QStringLiteral("d.dat/a.txt") : QStringLiteral("d.dat");
        for (const QString &relative : { QStringLiteral("e1"), QStringLiteral("d.dat"), moved }) {
            const CDBFile live = row(relative);
            QVERIFY2(!live.isNull() && !live.isVirtual(), qPrintable(relative));
            QVERIFY2(!(live.getFlags() & CDBFileFlag::NameConflict), qPrintable(relative));
        }
        QVERIFY(row(QStringLiteral("E1")).isNull());
        QVERIFY(!row(QStringLiteral("E1"), 20).isNull());
        QVERIFY(row(file, 20).isNull());
        QVERIFY(m_Fixture.storedEvents(QStringLiteral("tbl_eventpurge_unpurge")).isEmpty());
    }

    // A file removed and a folder renamed onto its name (or the other way
    // round), stored in the order one scan queues them: the move first. The
    // removed entry's row still stands at the name, but an entry of the
    // other kind holds the place now: it has left, and is no rival of the
    // moved one. Taken for one, the clash made the moved folder's row lose
    // the name and the removal could no longer be stored.
    void anEntryOfTheOtherKindAtItsPlaceHasLeft_data()
    {
        QTest::addColumn<bool>("folderMoved");
        QTest::newRow("a folder renamed onto a removed file's name") << true;
        QTest::newRow("a file renamed onto a removed folder's name") << false;
    }

    void anEntryOfTheOtherKindAtItsPlaceHasLeft()
    {
        QFETCH(bool, folderMoved);
        const QString removed = QStringLiteral("p/Docs");
        const QString mover = QStringLiteral("p/e1");
        if (folderMoved) {
            QVERIFY(write(removed, "a"));
            QCOMPARE(created(removed), CFSDBOperations::Success);
            QVERIFY(write(mover + QStringLiteral("/b.txt"), "b"));
            QCOMPARE(created(mover + QStringLiteral("/b.txt")), CFSDBOperations::Success);
            QVERIFY(QFile::remove(pathOf(removed)));
        } else {
            QVERIFY(QDir().mkpath(pathOf(removed)));
            QCOMPARE(created(removed, true), CFSDBOperations::Success);
            QVERIFY(write(mover, "b"));
            QCOMPARE(created(mover), CFSDBOperations::Success);
            QVERIFY(QDir(pathOf(removed)).removeRecursively());
        }
        QVERIFY(QDir().rename(pathOf(mover), pathOf(removed)));
        QCOMPARE(process(movedEvent(mover, removed, folderMoved)), CFSDBOperations::Success);
        QCOMPARE(process(fsEvent(CEvent::ET_FS_FileDeleted, removed, !folderMoved)), CFSDBOperations::Success);
        const CDBFile live = row(removed);
        QVERIFY(!live.isNull() && !live.isVirtual());
        QCOMPARE(live.isDirectory(), folderMoved);
        QVERIFY(!(live.getFlags() & CDBFileFlag::NameConflict));
        QVERIFY(!row(removed, 20).isNull());
        QVERIFY(row(mover).isNull());
    }

    // One archiver storing a batch remembers the folder rows it found; a
    // folder deleted or moved away within the batch is recorded again for
    // the next file created in its place.
    void folderGoneWithinBatchIsRecordedAgain_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::newRow("deleted") << false;
        QTest::newRow("moved away") << true;
    }

    void folderGoneWithinBatchIsRecordedAgain()
    {
        QFETCH(bool, moved);
        QVERIFY(write(QStringLiteral("f/one.txt"), "1"));
        QCOMPARE(created(QStringLiteral("f/one.txt")), CFSDBOperations::Success);
        CArchiver archiver(space(), m_Task.data());
        archiver.beginBatch();
        QVERIFY(write(QStringLiteral("f/two.txt"), "2"));
        CEvent event = fsEvent(CEvent::ET_FS_FileCreated, QStringLiteral("f/two.txt"));
        QVERIFY(archiver.process(event));
        if (moved) {
            QVERIFY(QDir(m_Fixture.m_Root.toString()).rename(QStringLiteral("f"), QStringLiteral("g")));
            event = movedEvent(QStringLiteral("f"), QStringLiteral("g"), true);
        } else {
            QVERIFY(QDir(pathOf(QStringLiteral("f"))).removeRecursively());
            event = fsEvent(CEvent::ET_FS_FileDeleted, QStringLiteral("f"), true);
        }
        QVERIFY(archiver.process(event));
        QCOMPARE(archiver.getStatus(), CFSDBOperations::Success);
        QVERIFY(row(QStringLiteral("f")).isNull());
        QVERIFY(write(QStringLiteral("f/three.txt"), "3"));
        event = fsEvent(CEvent::ET_FS_FileCreated, QStringLiteral("f/three.txt"));
        QVERIFY(archiver.process(event));
        QCOMPARE(archiver.getStatus(), CFSDBOperations::Success);
        archiver.endBatch(true);
        const CDBFile folder = row(QStringLiteral("f"));
        QVERIFY(!folder.isNull());
        QVERIFY(folder.isDirectory());
        QVERIFY(!row(QStringLiteral("f/three.txt")).isNull());
        const QList<CEvent> out = eventsOut();
        QCOMPARE(typesOf(out.mid(out.size() - 2)),
                 QList<int>({ CEvent::ET_CreateDirectory, CEvent::ET_CreateFileVersion }));
        QCOMPARE(out.at(out.size() - 2).getString(CEvent::AK_FileName), QStringLiteral("f"));
    }

    // Inside a batch's transaction the name group of a file is read once,
    // before the file is stored, and stands for the lookup by path and name
    // too: names that differ in letter case only still conflict, whether the
    // other name came earlier in the same batch or was stored before, and a
    // file alone by its name keeps the row the archiver reports.
    void nameGroupsInABatch_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("batch");
        QTest::addColumn<QStringList>("conflicting");
        QTest::newRow("alone") << QStringList() << QStringList { "x.txt" } << QStringList();
        QTest::newRow("alone beside other names")
            << QStringList { "xa.txt", "d/x.txt" } << QStringList { "x.txt" } << QStringList();
        QTest::newRow("clash within the batch")
            << QStringList() << QStringList { "a.txt", "A.txt" } << QStringList { "a.txt", "A.txt" };
        QTest::newRow("clash with a stored name")
            << QStringList { "b.txt" } << QStringList { "B.TXT" } << QStringList { "b.txt", "B.TXT" };
        QTest::newRow("clash in a folder")
            << QStringList { "f/Name6789x.txt" } << QStringList { "f/nAME6789X.txt", "f/other.txt" }
            << QStringList { "f/Name6789x.txt", "f/nAME6789X.txt" };
        QTest::newRow("changed file") << QStringList { "c.txt" } << QStringList { "c.txt" } << QStringList();
    }

    void nameGroupsInABatch()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, batch);
        QFETCH(QStringList, conflicting);
        for (const QString &relative : stored) {
            QVERIFY(write(relative, relative.toUtf8()));
            QCOMPARE(created(relative), CFSDBOperations::Success);
        }
        CArchiver archiver(space(), m_Task.data());
        QSignalSpy changes(&archiver, &CFSDBOperations::entriesChanged);
        {
            CDBTransactionGuard transaction;
            QVERIFY(transaction.begin());
            archiver.beginBatch();
            for (const QString &relative : batch) {
                const bool changed = stored.contains(relative);
                QVERIFY(write(relative, changed ? QByteArray("changed") : relative.toUtf8()));
                if (changed)
                    QVERIFY(setModified(pathOf(relative), QDateTime::currentDateTimeUtc().addSecs(5)));
                CEvent event = fsEvent(changed ? CEvent::ET_FS_FileModified : CEvent::ET_FS_FileCreated, relative);
                QVERIFY(archiver.process(event));
                QCOMPARE(archiver.getStatus(), CFSDBOperations::Success);
            }
            QVERIFY(transaction.commit());
            archiver.endBatch(true);
        }
        int virtualRows = 0;
        for (const QString &relative : stored + batch) {
            const CDBFile file = row(relative);
            QVERIFY2(!file.isNull(), qPrintable(relative));
            QCOMPARE(bool(file.getFlags() & CDBFileFlag::NameConflict), conflicting.contains(relative));
            virtualRows += file.isVirtual() ? 1 : 0;
        }
        QCOMPARE(virtualRows, conflicting.isEmpty() ? 0 : 1);
        // The batch reports its entries once it committed; the last report
        // of each file holds its row as stored.
        QCOMPARE(changes.count(), 1);
        QHash<quint32, CDBFile> reported;
        for (const CDBFile &file : changes.first().at(0).value<QList<CDBFile>>())
            reported.insert(file.getID(), file);
        for (const QString &relative : batch) {
            const CDBFile file = row(relative);
            QVERIFY2(reported.value(file.getID()) == file, qPrintable(relative));
        }
        if (QTest::currentDataTag() == QLatin1String("changed file"))
            QCOMPARE(versionCount(), 2);
    }

    void deletedFileGetsTrashedAncestors()
    {
        QVERIFY(write(QStringLiteral("a/b/c.txt"), "c"));
        QCOMPARE(created(QStringLiteral("a/b/c.txt")), CFSDBOperations::Success);
        const CDBFile a = row(QStringLiteral("a"));
        QVERIFY(QFile::remove(pathOf(QStringLiteral("a/b/c.txt"))));
        QCOMPARE(process(fsEvent(CEvent::ET_FS_FileDeleted, QStringLiteral("a/b/c.txt"))), CFSDBOperations::Success);
        const CDBFile trashedA = row(QStringLiteral("a"), 20);
        QCOMPARE(trashedA.getFlags(), quint32(0x7));
        QCOMPARE(trashedA.getGlobalID(), a.getGlobalID());
        QVERIFY(trashedA.getID() != a.getID());
        QCOMPARE(row(QStringLiteral("a/b"), 20).getFlags(), quint32(0x7));
        QVERIFY(!row(QStringLiteral("a/b/c.txt"), 20).isNull());
        QVERIFY(!row(QStringLiteral("a")).isNull());
        QCOMPARE(typesOf(eventsOut().mid(3)),
                 QList<int>({ CEvent::ET_CreateDirectory, CEvent::ET_CreateDirectory, CEvent::ET_MoveFile }));
    }

    // Folder texts are matched literally: "a[b]" holds nothing of "ab".
    void wildcardFolderNamesStayApart()
    {
        QVERIFY(write(QStringLiteral("a[b]/x.txt"), "1"));
        QVERIFY(write(QStringLiteral("ab/x.txt"), "2"));
        QCOMPARE(created(QStringLiteral("a[b]/x.txt")), CFSDBOperations::Success);
        QCOMPARE(created(QStringLiteral("ab/x.txt")), CFSDBOperations::Success);
        QVERIFY(QDir(pathOf(QStringLiteral("a[b]"))).removeRecursively());
        QCOMPARE(process(fsEvent(CEvent::ET_FS_FileDeleted, QStringLiteral("a[b]"), true)), CFSDBOperations::Success);
        QVERIFY(!row(QStringLiteral("a[b]/x.txt"), 20).isNull());
        QVERIFY(!row(QStringLiteral("ab/x.txt")).isNull());
        QVERIFY(!row(QStringLiteral("ab")).isNull());
    }
};

ZQ_TEST_MAIN(CArchiverMovesTest)
#include "CArchiverMovesTest.moc"
