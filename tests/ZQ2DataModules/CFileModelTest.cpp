/*
 * Drives the file tree model, its sort and filter proxy and the item cache against a real fixture
 * database, and compares the rows, texts, icons and flags they give. A typical test stores rows,
 * builds a model, calls reload() for the Space rows and fetchMore() for the rows below, then reads
 * indexes. Changes are made in the database first and then handed to the model's on...() methods,
 * so a test controls both what the model is told and what it finds when it reads. The item cache,
 * main form, Space manager and controller are process-wide, and the fixture's temporary folder
 * lives as long as the test object, so files written to disk stay there for later tests.
 */
#include <QAbstractItemModelTester>
#include <QBrush>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

#include "../support/CGuiTest.h"
#include "../support/CRecordingLog.h"
#include "CFileModelFixture.h"
#include "ZQ2DataModules/CFileModel.h"
#include "ZQ2DataModules/CAppIcons.h"
#include "ZQ2DataModules/CFileModelController.h"
#include "ZQ2DataModules/CFileModelItemFile.h"
#include "ZQ2DataModules/CFileModelItemFolder.h"
#include "ZQ2DataModules/CFileModelItemBase.h"
#include "ZQ2DataModules/CFileSortProxy.h"
#include "ZQ2DataModules/CGuiItemCache.h"
#include "ZQ2DataModules/CIdleMemoryRelease.h"
#include "RegServerCom/CRegServer.h"
#include "app/GuiGlobal.h"
#include "core/CSpaceManager.h"
#include "core/CTaskManager.h"
#include "db/CDBConnection.h"
#include "gui/CGuiHelper.h"
#include "core/CSwitchBoard.h"
#include "gui/CMainFormBase.h"

// The file tree over a fixture database with one active Space: the model's
// rows and roles, expansion, the hub's changes, and the proxy's order.
class CFileModelTest : public QObject, public CFileModelFixture
{
    Q_OBJECT

    static QStringList names(QAbstractItemModel *model, const QModelIndex &parent)
    {
        // Reads only column 0 through the general model interface, so it serves the model and the
        // proxy alike. The list keeps the row order, so comparing it checks the order as well as
        // the content. In the source model, a parent whose rows have not been fetched yet gives an
        // empty list.
        QStringList result;
        for (int row = 0; row < model->rowCount(parent); ++row)
            result << model->index(row, 0, parent).data().toString();
        return result;
    }

private slots:
    // Qt Test calls init() and cleanup() around every test function and around each data row of
    // one. When setUp() fails here, the test body is skipped, so the tests may rely on a valid
    // m_SpaceID and m_RootFileID.
    void init() { QVERIFY(setUp()); }
    void cleanup() { tearDown(); }
    // Runs once, after the last test: the task manager is shared by all tests and has to stay
    // usable until then.
    void cleanupTestCase() { sTaskManager()->stop(); }

    // Walks one expanded Space from the headers to its rows, then collapses it and expands it
    // again. The docs ID is kept because the file lookup at the end is checked with it.
    void spaceRowsHeadersAndExpansion()
    {
        const quint32 docs = insertFile(QStringLiteral("/"), QStringLiteral("docs"), Dir);
        insertVersion(insertFile(QStringLiteral("/"), QStringLiteral("a.txt"), File), 10, 1);
        insertFile(QStringLiteral("/docs/"), QStringLiteral("inner.txt"), File);
        CFileModel model;
        model.reload();
        // In QtTest mode the tester reports a broken model rule as a failure of the running test.
        // It checks again on the model's signals, so it also covers the changes made further down.
        QScopedPointer<QAbstractItemModelTester> tester(
            new QAbstractItemModelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest));
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.columnCount(), 7);
        QStringList headers;
        for (int column = 0; column < 7; ++column)
            headers << model.headerData(column, Qt::Horizontal).toString();
        QCOMPARE(headers, QStringList({ "Name", "Size", "Date", "User", "Version", "Permissions", "Attributes" }));
        QVERIFY(!model.headerData(0, Qt::Vertical).isValid());

        const QModelIndex space = model.index(0, 0);
        QCOMPARE(space.data().toString(), QStringLiteral("Team"));
        // The item types compared in these tests are single bits: 8 is a Space, 16 a folder, 32 a
        // file, 64 the Trash and 128 a temp row.
        QCOMPARE(space.data(CFileModel::ItemTypeRole).toInt(), 8);
        QCOMPARE(space.data(CFileModel::SpacePhaseRole).toInt(), 5);
        QVERIFY(model.flags(space) & Qt::ItemIsDropEnabled);
        // The tester fetches every row it may, as a view does when it expands.
        if (model.canFetchMore(space))
            model.fetchMore(space);
        // The model itself sorts by name without putting folders first: docs was stored before
        // a.txt but comes after it. Trash follows the database rows. Folders first is the proxy's
        // work, checked in proxyOrdersFoldersFirstAndTrashLast().
        QCOMPARE(names(&model, space), QStringList({ "a.txt", "docs", "Trash" }));
        const QModelIndex trash = model.index(2, 0, space);
        QCOMPARE(trash.data(CFileModel::ItemTypeRole).toInt(), 64);
        QVERIFY(model.hasChildren(trash));
        // The Trash has a name and nothing else, so columns 1 to 6 must give empty texts.
        for (int column = 1; column < 7; ++column)
            QVERIFY(trash.sibling(2, column).data().toString().isEmpty());
        const QModelIndex file = model.index(0, 0, space);
        // Masking with both bits and comparing with one proves two things at once: a file can be
        // dragged, and nothing can be dropped on it.
        QCOMPARE(model.flags(file) & (Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled), Qt::ItemIsDragEnabled);
        // One stored version with number 1 gives "1 / 1". fileRowTexts() shows the form for a
        // current version whose number is 0.
        QCOMPARE(file.sibling(0, 4).data().toString(), QStringLiteral("1 / 1"));
        QCOMPARE(model.getItemsForFile(docs).size(), 1);

        // Collapsing drops the children; the next expansion reads again. (The
        // tester fetches expandable rows at once, so it watches no more.)
        tester.reset();
        // Dropping the children also takes them out of the lookup by file ID. The docs row is
        // still in the database, yet getItemsForFile() finds nothing until the Space is fetched
        // again.
        model.getItem(space)->removeChildren();
        QCOMPARE(model.rowCount(space), 0);
        QCOMPARE(model.getItemsForFile(docs).size(), 0);
        model.fetchMore(space);
        QCOMPARE(model.rowCount(space), 3);
    }

    // A change report carries a copy of a file row, but the model goes by what the database holds
    // when the report arrives. The three parts below cover a folder not expanded, a repeated
    // report and an outdated copy.
    void changedRowsFollowTheDatabase()
    {
        insertFile(QStringLiteral("/"), QStringLiteral("docs"), Dir);
        CFileModel model;
        model.reload();
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QModelIndex space = model.index(0, 0);
        if (model.canFetchMore(space))
            model.fetchMore(space);
        // The two rows are docs and Trash; the counts further down build on this number.
        QCOMPARE(model.rowCount(space), 2);

        // A row in a folder never expanded creates nothing (a model the
        // tester does not expand).
        CFileModel quiet;
        // This model gets reload() only, so it has the Space row but no item for /docs/ under
        // which the new file could be placed.
        quiet.reload();
        const quint32 hidden = insertFile(QStringLiteral("/docs/"), QStringLiteral("new.txt"), File);
        quiet.onFileEntryChanged(CDBFile::getByID(hidden));
        QCOMPARE(quiet.getItemsForFile(hidden).size(), 0);

        // A row in an expanded folder is inserted once.
        const quint32 added = insertFile(QStringLiteral("/"), QStringLiteral("b.txt"), File);
        model.onFileEntryChanged(CDBFile::getByID(added));
        model.onFileEntryChanged(CDBFile::getByID(added));
        // Two reports for the same file add one row: docs, Trash and b.txt make 3. The lookup must
        // hold one item too, or a later removal would leave a second one behind.
        QCOMPARE(model.rowCount(space), 3);
        QCOMPARE(model.getItemsForFile(added).size(), 1);

        // Trashed since: the row goes.
        const CDBFile stale = CDBFile::getByID(added);
        // The copy was taken before this call, so its flags still say 0x4 while the database now
        // says 0x6. The row can only go because the model reads the file again instead of trusting
        // the copy.
        CDBAPI().setFileFlags(added, File | 0x2);
        model.onFileEntryChanged(stale);
        QCOMPARE(model.getItemsForFile(added).size(), 0);
        QCOMPARE(model.rowCount(space), 2);
    }

    // A delayed path without a database row is shown as a temp row. The test follows it from the
    // report, through its replacement by a real file row, to the clearing of all delays.
    void delayedPathsShowTempRows()
    {
        CFileModel model;
        model.reload();
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QModelIndex space = model.index(0, 0);
        if (model.canFetchMore(space))
            model.fetchMore(space);
        QFile locked(m_Root.path() + QStringLiteral("/Team/locked.txt"));
        QVERIFY(locked.open(QIODevice::WriteOnly));
        locked.write("12345");
        // The file is closed before it is reported, so this test does not hold it open. The locked
        // state shown below comes from the FDT_LocalFSEvent report alone.
        locked.close();

        {
            CAssertSpy spy;
            // An empty path breaks the method's precondition. The spy catches the failed
            // assertion, and the count after the block shows that the call left no delay entry
            // behind.
            model.onFileDelayed(m_SpaceID, QString(), QStringLiteral("x"), false, false, ZQ::FDT_LocalFSEvent);
            QVERIFY(spy.contains(QStringLiteral("!path.isEmpty()")));
        }
        QCOMPARE(model.delayedPathCount(), 0);
        model.onFileDelayed(m_SpaceID, QStringLiteral("/"), QStringLiteral("locked.txt"), false, false,
                            ZQ::FDT_LocalFSEvent);
        QCOMPARE(sMainFormBase()->delayedFileCount(), 1);
        // Temp rows are appended after the Trash and not sorted in by name, which is why
        // locked.txt has row 1 here.
        QCOMPARE(names(&model, space), QStringList({ "Trash", "locked.txt" }));
        const QModelIndex temp = model.index(1, 0, space);
        QCOMPARE(temp.data(CFileModel::ItemTypeRole).toInt(), 128);
        // A temp row has no file row behind it, so its file ID is 0. Code that takes the ID from
        // an index must expect that value.
        QCOMPARE(temp.data(CFileModel::FileIDRole).toUInt(), 0u);
        // No colour of its own: an invalid foreground leaves the choice to the view.
        QVERIFY(!temp.data(Qt::ForegroundRole).isValid());
        QCOMPARE(temp.data(Qt::ToolTipRole).toString(), QStringLiteral("File/Dir is locked or in use by another process."));
        QVERIFY(temp.sibling(1, 4).data().toString().isEmpty());

        // The database row arrives: it replaces the temp row.
        const quint32 id = insertFile(QStringLiteral("/"), QStringLiteral("locked.txt"), File);
        model.onFileEntryChanged(CDBFile::getByID(id));
        // The names are the same before and after the replacement, so this line only shows that no
        // second row appeared. The change of the item type from 128 to 32 is what proves that the
        // temp row was replaced.
        QCOMPARE(names(&model, space), QStringList({ "Trash", "locked.txt" }));
        QCOMPARE(model.index(1, 0, space).data(CFileModel::ItemTypeRole).toInt(), 32);

        // Clears the delays of this type for the whole Space in one call. The model's count and
        // the main form's count have to reach 0 together.
        model.onFileAllUndelayed(m_SpaceID, ZQ::FDT_LocalFSEvent);
        QCOMPARE(model.delayedPathCount(), 0);
        QCOMPARE(sMainFormBase()->delayedFileCount(), 0);
    }

    // The temp row lies two folders below the Space, and its file exists on disk. It therefore has
    // a size to show, and a refresh can tell whether the file is still there.
    void tempRowTwoLevelsDeepFollowsTheDisk()
    {
        insertFile(QStringLiteral("/"), QStringLiteral("a"), Dir);
        insertFile(QStringLiteral("/a/"), QStringLiteral("b"), Dir);
        // Makes /a and /a/b on disk to match the two folder rows, since the file below can only be
        // created in an existing folder.
        QVERIFY(QDir().mkpath(spaceRoot() + QStringLiteral("/a/b")));
        const QString onDisk = spaceRoot() + QStringLiteral("/a/b/deep.txt");
        QFile file(onDisk);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("1234567");
        file.close();
        CFileModel model;
        model.reload();
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // No fetchMore() is needed on the way down: the tester has already fetched each level. Row
        // 0 is a below the Space and b below a.
        const QModelIndex b = model.index(0, 0, model.index(0, 0, model.index(0, 0)));
        QCOMPARE(b.data().toString(), QStringLiteral("b"));
        QCOMPARE(model.rowCount(b), 0);

        // The path is relative to the Space root and both starts and ends with a slash. The name
        // is passed separately, so root, path and name together give the place on disk.
        model.onFileDelayed(m_SpaceID, QStringLiteral("/a/b/"), QStringLiteral("deep.txt"), false, false,
                            ZQ::FDT_LocalFSEvent);
        QCOMPARE(names(&model, b), QStringList({ "deep.txt" }));
        const QModelIndex temp = model.index(0, 0, b);
        const QString locked = QStringLiteral("File/Dir is locked or in use by another process.");
        QCOMPARE(temp.data(Qt::ToolTipRole).toString(), locked);
        // With no version to ask, the size comes from the disk: the 7 bytes written above. The
        // expected text is made with the same helper, so the test does not depend on how sizes are
        // formatted.
        QCOMPARE(temp.sibling(0, 1).data().toString(), CGuiHelper::sizeToString(7, 1));
        // For a file known only on this computer, the user column shows the name of the signed-in
        // user.
        QCOMPARE(temp.sibling(0, 3).data().toString(), sRegServer()->getUserName());
        QVERIFY(temp.sibling(0, 4).data().toString().isEmpty());
        // QIcon has no comparison operator, so both icons are drawn at 16 pixels and the images
        // compared. A local file system delay has to give the locked overlay.
        QCOMPARE(temp.data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(),
                 sAppIcons()->getFileIcon(QStringLiteral("deep.txt"), CAppIcons::OV_LOCKED).pixmap(16).toImage());

        // Still on disk: a refresh keeps the lock.
        model.getItem(temp)->refresh();
        // refresh() looks at the disk again. As long as the file is there, it must drop neither
        // the delay entry nor the tool tip.
        QCOMPARE(model.delayedPathCount(), 1);
        QCOMPARE(temp.data(Qt::ToolTipRole).toString(), locked);

        // Gone from disk: the lock is dropped with the row.
        QVERIFY(QFile::remove(onDisk));
        // The item cache keeps disk information by path. It is made to look again here, so that
        // the following refresh() works with the file's absence and not with what was read
        // earlier.
        QVERIFY(sGuiItemCache()->refreshFileInfo(CPath(onDisk)));
        model.getItem(temp)->refresh();
        QCOMPARE(model.delayedPathCount(), 0);
        QCOMPARE(model.rowCount(b), 0);
    }

    // Covers delayed entries that have nothing on disk under exactly their own name, so there is
    // no disk information to show for them.
    void tempRowOfAnEntryNotOnDisk_data()
    {
        // An empty onDisk means that no file is created. Otherwise a file of that name is written
        // into the Space folder before the model is built.
        QTest::addColumn<QString>("onDisk");
        QTest::addColumn<bool>("isDir");
        QTest::newRow("file gone") << QString() << false;
        QTest::newRow("folder gone") << QString() << true;
        // Here the disk holds GONE.TXT while gone.txt is reported, and the row must still count as
        // not on disk, even on a file system that ignores letter case. This row comes last because
        // the file stays in the shared temporary folder.
        QTest::newRow("only another letter case on disk") << QStringLiteral("GONE.TXT") << false;
    }
    void tempRowOfAnEntryNotOnDisk()
    {
        QFETCH(QString, onDisk);
        QFETCH(bool, isDir);
        if (!onDisk.isEmpty()) {
            // The QFile lives in this block only. Its destructor closes the file, so the content
            // is written out before the model looks at the folder.
            QFile file(spaceRoot() + QLatin1Char('/') + onDisk);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("abc");
        }
        CFileModel model;
        model.reload();
        const QModelIndex space = model.index(0, 0);
        model.fetchMore(space);
        model.onFileDelayed(m_SpaceID, QStringLiteral("/"), QStringLiteral("gone.txt"), isDir, false,
                            ZQ::FDT_RemoteEvent);
        QCOMPARE(names(&model, space), QStringList({ "Trash", "gone.txt" }));
        const QModelIndex temp = model.index(1, 0, space);
        // Starts at 1 because the name is the one text such a row has. With GONE.TXT on disk, a
        // size here would mean that the wrong file had been read.
        for (int column = 1; column < CFileModel::ColumnCount; ++column)
            QVERIFY2(temp.sibling(1, column).data().toString().isEmpty(), qPrintable(QString::number(column)));
        // A remote event gives the delayed overlay, not the locked one. The base icon follows
        // isDir from the report, as there is no entry on disk that could tell a file from a
        // folder.
        const QIcon expected = isDir ? sAppIcons()->getFolderIcon(CAppIcons::OV_DELAYED)
                                     : sAppIcons()->getFileIcon(QStringLiteral("gone.txt"), CAppIcons::OV_DELAYED);
        QCOMPARE(temp.data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(), expected.pixmap(16).toImage());
    }

    // A file row whose name leads out of the Space folder must not give a usable disk path. The
    // row stays visible in the tree, but its path is empty and the log names it.
    void pathLeavingTheSpaceIsEmptyAndLogged()
    {
        const quint32 inside = insertFile(QStringLiteral("/"), QStringLiteral("fine.txt"), File);
        insertVersion(inside, 1, 1);
        const quint32 outside = insertFile(QStringLiteral("/"), QStringLiteral("x"), File);
        insertVersion(outside, 1, 1);
        // The statement layer refuses such a name: a database written by
        // anything else may still hold one.
        QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_file SET Name = '..' WHERE ID = %1").arg(outside)));
        CFileModel model;
        model.reload();
        const QModelIndex space = model.index(0, 0);
        model.fetchMore(space);
        // The odd name is shown like any other and sorts first. Both files must have a row here,
        // as the lookups below take the first item without checking for an empty list.
        QCOMPARE(names(&model, space), QStringList({ "..", "fine.txt", "Trash" }));
        QCOMPARE(model.getItemsForFile(inside).first()->fileSysPath(), CPath(spaceRoot() + QStringLiteral("/fine.txt")));
        CRecordingLog log;
        // Recording starts after the good path has been read, so the single line counted below
        // belongs to the request for the outside path.
        log.start();
        QVERIFY(model.getItemsForFile(outside).first()->fileSysPath().isEmpty());
        QCOMPARE(log.count(QStringLiteral("lies outside its Space")), 1);
        QVERIFY(log.contains(QString::number(outside)));
    }

    // Covers files whose folder in the database differs from the one in the report. The model has
    // to remove the row where it is shown and use the current folder when it is shown nowhere.
    void movedRowsLeaveAndArrive()
    {
        insertFile(QStringLiteral("/"), QStringLiteral("docs"), Dir);
        insertFile(QStringLiteral("/"), QStringLiteral("old"), Dir);
        const quint32 moved = insertFile(QStringLiteral("/docs/"), QStringLiteral("m.txt"), File);
        insertVersion(moved, 1, 1);
        CFileModel model;
        model.reload();
        const QModelIndex space = model.index(0, 0);
        model.fetchMore(space);
        const QModelIndex docs = model.index(0, 0, space);
        QCOMPARE(docs.data().toString(), QStringLiteral("docs"));
        // /docs/ is expanded by hand so that m.txt has a row. /old/ is left to the tester, which
        // fetches expandable folders when it is created below.
        model.fetchMore(docs);
        QCOMPARE(model.rowCount(docs), 1);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

        // Shown in /docs/ but now in /: the row goes, nothing is added for it.
        const CDBFile stale = CDBFile::getByID(moved);
        // Direct SQL moves the row without telling the model. The copy taken before still says
        // /docs/, so only a fresh read can reveal the new folder.
        QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_file SET Path = '/' WHERE ID = %1").arg(moved)));
        model.onFileEntryChanged(stale);
        QCOMPARE(model.rowCount(docs), 0);
        QCOMPARE(model.getItemsForFile(moved).size(), 0);

        // Shown nowhere (added to the expanded /old/ and moved on before its
        // signal came): the change goes to the folder of the current row.
        const quint32 arriving = insertFile(QStringLiteral("/old/"), QStringLiteral("n.txt"), File);
        insertVersion(arriving, 1, 1);
        const CDBFile before = CDBFile::getByID(arriving);
        QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_file SET Path = '/docs/' WHERE ID = %1").arg(arriving)));
        // The copy names /old/ while the database says /docs/. One item must appear, and it must
        // be in /docs/: following the copy would show the file in a folder it has already left.
        model.onFileEntryChanged(before);
        QCOMPARE(model.getItemsForFile(arriving).size(), 1);
        QCOMPARE(names(&model, docs), QStringList({ "n.txt" }));
    }

    // Between a deletion and its report, a view may still ask for the texts of a row that is gone.
    // Each column must then give an empty text, without a line in the log.
    void rowGoneFromTheDatabaseShowsEmptyTexts()
    {
        const quint32 id = insertFile(QStringLiteral("/"), QStringLiteral("g.txt"), File);
        insertVersion(id, 1, 1);
        CFileModel model;
        model.reload();
        const QModelIndex space = model.index(0, 0);
        model.fetchMore(space);
        const QModelIndex row = model.index(0, 0, space);
        QCOMPARE(row.data().toString(), QStringLiteral("g.txt"));
        // The versions go before the file they belong to. The model is not told of either
        // deletion, so its row and index stay in place.
        QVERIFY(dbtest::exec(QStringLiteral("DELETE FROM tbl_version WHERE FileID = %1").arg(id)));
        QVERIFY(CDBAPI().deleteFile(id));
        // Without this the names and sizes could still be answered from cached copies, and the
        // missing database row would go unnoticed.
        sGuiItemCache()->clear();
        CRecordingLog log;
        log.start();
        for (int column = 0; column < CFileModel::ColumnCount; ++column)
            QVERIFY(row.sibling(0, column).data().toString().isEmpty());
        QCOMPARE(log.lines(), QStringList());
    }

    // Folder items enter themselves in the model's lookup by key. When two items share a key, the
    // later one owns the entry, and the end of the earlier one must not remove it.
    void aNewerFolderItemKeepsItsLookupEntry()
    {
        const quint32 id = insertFile(QStringLiteral("/"), QStringLiteral("twice"), Dir);
        const CDBFile row = CDBFile::getByID(id);
        // The key is made of the Space ID, the parent path, the name and a flag. It has to match
        // what the items build from the same file row.
        const CFileModelFolderKey key(m_SpaceID, QStringLiteral("/"), QStringLiteral("twice"), false);
        CFileModel model;
        // Both items are made by hand and hang under no row, so the test must delete them itself.
        // It does so while the model still exists, because their destructors change its lookup.
        auto *older = new CFileModelItemFolder(false, &model, row);
        CFileModelItemFolder *newer = nullptr;
        {
            CAssertSpy spy;
            // The duplicate key trips an assertion, which the spy catches, but the entry is
            // overwritten all the same and now points to the newer item.
            newer = new CFileModelItemFolder(false, &model, row);
            QVERIFY(spy.contains(QStringLiteral("!m_Parents.contains(key)")));
        }
        QCOMPARE(model.findParent(key), newer);
        // A destructor that removed the key without checking whose entry it was would leave
        // findParent() with nothing here, although the newer folder still exists.
        delete older;
        QCOMPARE(model.findParent(key), newer);
        delete newer;
        QCOMPARE(model.findParent(key), nullptr);
    }

    // Clearing one delay type works on one Space and one bit. Other Spaces and other bits of the
    // same path must be left alone, and no row is refreshed on the way.
    void allUndelayedClearsOneSpaceAndRefreshesNoRow()
    {
        CTestSpaceRow otherRow;
        otherRow.root = m_Root.path() + QStringLiteral("/Other");
        const quint32 other = insertTestSpace(m_Services->m_UserName, otherRow);
        CFileModel model;
        model.reload();
        model.onFileDelayed(m_SpaceID, QStringLiteral("/"), QStringLiteral("a"), false, false, ZQ::FDT_RemoteEvent);
        // This path carries two delay types at once. Clearing the remote event must leave the
        // import bit, so the entry stays.
        model.onFileDelayed(m_SpaceID, QStringLiteral("/"), QStringLiteral("b"), false, false,
                            ZQ::FileDelayType(ZQ::FDT_RemoteEvent | ZQ::FDT_Import));
        model.onFileDelayed(other, QStringLiteral("/"), QStringLiteral("a"), false, false, ZQ::FDT_RemoteEvent);
        // Three entries: a and b in the first Space, and a in the other one. The same path in two
        // Spaces counts twice, as the Space ID is part of the key.
        QCOMPARE(sMainFormBase()->delayedFileCount(), 3);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.onFileAllUndelayed(m_SpaceID, ZQ::FDT_RemoteEvent);
        // Of the three entries only a in the first Space goes. There b keeps its import bit, and
        // the other Space is untouched, which leaves 2.
        QCOMPARE(model.delayedPathCount(), 2);
        QCOMPARE(sMainFormBase()->delayedFileCount(), 2);
        QCOMPARE(model.getDelayInfo(CFileModelFolderKey(m_SpaceID, "/", "b", false)).delayType, int(ZQ::FDT_Import));
        QCOMPARE(model.getDelayInfo(CFileModelFolderKey(other, "/", "a", false)).delayType, int(ZQ::FDT_RemoteEvent));
        // The spy was set up after the delays were reported, so a signal counted here would come
        // from the clearing call itself.
        QCOMPARE(changes.count(), 0);
    }

    // Checks the version text for a current version without a number and the text colours that
    // follow from the file flags.
    void fileRowTexts()
    {
        const quint32 file = insertFile(QStringLiteral("/"), QStringLiteral("v.txt"), File);
        insertVersion(file, 1, 1);
        insertVersion(file, 2, 2);
        // insertVersion() makes each new version the current one, so the row shows this one: 1536
        // bytes, number 0, after versions 1 and 2.
        insertVersion(file, 1536, 0);
        const quint32 red = insertFile(QStringLiteral("/"), QStringLiteral("red"), File | 0x10 | 0x20);
        insertVersion(red, 1, 1);
        const quint32 grey = insertFile(QStringLiteral("/"), QStringLiteral("grey"), File | 0x20);
        insertVersion(grey, 1, 1);
        CFileModel model;
        model.reload();
        const QModelIndex space = model.index(0, 0);
        model.fetchMore(space);
        QCOMPARE(names(&model, space), QStringList({ "grey", "red", "v.txt", "Trash" }));
        const QModelIndex v = model.index(2, 0, space);
        // The current version has number 0, so it is shown as 3, the number following 2, with a
        // mark. An unmarked "0" would not tell the user where it stands.
        QCOMPARE(v.sibling(2, 4).data().toString(), QStringLiteral("3 (*) / 3"));
        QCOMPARE(v.sibling(2, 1).data().toString(), CGuiHelper::sizeToString(1536, 1));
        // This file has both 0x10 and 0x20 set, the next one 0x20 alone. The first colour
        // therefore also shows that 0x10 takes precedence over 0x20.
        QCOMPARE(model.index(1, 0, space).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 37, 0));
        QCOMPARE(model.index(0, 0, space).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(160, 160, 160));
    }

    // Three columns in two directions give six rows. The orders 0 and 1 are the values of
    // Qt::AscendingOrder and Qt::DescendingOrder.
    void proxyOrdersFoldersFirstAndTrashLast_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        for (int column : { 0, 1, 4 })
            for (int order : { 0, 1 })
                QTest::addRow("column %d order %d", column, order) << column << order;
    }
    void proxyOrdersFoldersFirstAndTrashLast()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        insertFile(QStringLiteral("/"), QStringLiteral("zdir"), Dir);
        // The sizes fit the names: x10 has 1 byte and x2 has 0. Ascending order by name, with
        // digits compared as numbers, and ascending order by size thus give the same list, x2
        // before x10.
        insertVersion(insertFile(QStringLiteral("/"), QStringLiteral("x10"), File), 1, 1);
        insertVersion(insertFile(QStringLiteral("/"), QStringLiteral("x2"), File), 0, 1);
        CFileModel model;
        CFileSortProxy proxy;
        proxy.setSourceModel(&model);
        model.reload();
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        if (model.canFetchMore(model.index(0, 0)))
            model.fetchMore(model.index(0, 0));
        proxy.sort(column, Qt::SortOrder(order));
        const QStringList shown = names(&proxy, proxy.index(0, 0));
        // These two places hold for both directions: turning the order round affects the files
        // between them, not the folder at the top or the Trash at the end.
        QCOMPARE(shown.first(), QStringLiteral("zdir"));
        QCOMPARE(shown.last(), QStringLiteral("Trash"));
        // Column 4 is left out because both files have version 1, so that column does not decide
        // their order. Plain text order by name would give x10 first and fail here.
        if (order == Qt::AscendingOrder && column != 4)
            QCOMPARE(shown.mid(1, 2), QStringList({ "x2", "x10" }));
        QCOMPARE(proxy.supportedDragActions(), Qt::CopyAction | Qt::MoveAction);
    }

    // The expected number is the count of top-level rows: 1 when the Space has a match or there is
    // nothing to search for, 0 when the filter hides it.
    void filterHidesSpaceWithoutMatches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rows");
        QTest::newRow("no text") << QString() << 1;
        QTest::newRow("blanks") << QStringLiteral("   ") << 1;
        QTest::newRow("match") << QStringLiteral("report") << 1;
        QTest::newRow("none") << QStringLiteral("nothing") << 0;
        // As a pattern, "%" would match any name and keep the Space. Neither file name contains
        // the character itself, so a literal search must give 0; the same goes for the underscore
        // below.
        QTest::newRow("percent literal") << QStringLiteral("%") << 0;
        QTest::newRow("underscore literal") << QStringLiteral("_") << 0;
        // These characters stand next to each other in the second file's name, so a literal search
        // finds it. This also shows that escaping them does not spoil a real match.
        QTest::newRow("caret quote bracket star") << QStringLiteral("^'[*]") << 1;
        QTest::newRow("quote alone") << QStringLiteral("'") << 1;
        // Read as a character class this would find the r in report.txt. The next two rows work
        // the same way: "r*t" and "^rep" would match as patterns but occur in no name.
        QTest::newRow("bracket is no class") << QStringLiteral("[r]") << 0;
        QTest::newRow("star is no wildcard") << QStringLiteral("r*t") << 0;
        QTest::newRow("caret is no anchor") << QStringLiteral("^rep") << 0;
    }
    void filterHidesSpaceWithoutMatches()
    {
        QFETCH(QString, text);
        QFETCH(int, rows);
        insertFile(QStringLiteral("/"), QStringLiteral("report.txt"), File);
        insertFile(QStringLiteral("/"), QStringLiteral("x^'[*].txt"), File);
        CFileModel model;
        CFileSortProxy proxy;
        proxy.setSourceModel(&model);
        model.reload();
        // The Space is not expanded by the test beforehand, so the filter has to find matches in
        // rows that no one has opened yet.
        proxy.setFilterText(text);
        QCOMPARE(proxy.rowCount(), rows);
    }

    // Each filter type is tried on one set of files in which each special state belongs to a
    // single entry. A filter that lets too much through thus shows up as an extra name.
    void filterTypesSelectTheirRows_data()
    {
        QTest::addColumn<int>("filterType");
        QTest::addColumn<QString>("text");
        // The Space's rows left by the proxy; empty when the Space row goes.
        QTest::addColumn<QStringList>("shown");
        // The names are in the order that QStringList::sort() gives, capitals first, because the
        // test sorts the rows it reads before comparing them.
        const QStringList all { "Trash", "commented", "conflict.txt", "missing.txt", "plain.txt", "published",
                                "unnumbered.txt" };
        QTest::newRow("all") << 0 << QString() << all;
        // With type 0 the text decides only whether the Space is shown; its rows are not thinned
        // out. The explicit type 1 applies the same text to the single rows.
        QTest::newRow("all with text keeps every row") << 0 << QStringLiteral("plain") << all;
        QTest::newRow("all, no match anywhere") << 0 << QStringLiteral("nothing") << QStringList();
        QTest::newRow("explicit") << 1 << QString() << all;
        QTest::newRow("explicit with text") << 1 << QStringLiteral("plain") << QStringList({ "Trash", "plain.txt" });
        // The match lies inside the folder, not in its name. The folder must stay, or the user
        // could not reach the file that was found.
        QTest::newRow("explicit, text below a folder") << 1 << QStringLiteral("c.txt")
                                                       << QStringList({ "Trash", "commented" });
        // The test reports no delays, so this filter has nothing to show and the whole Space goes,
        // its Trash included.
        QTest::newRow("delayed, none") << 2 << QString() << QStringList();
        QTest::newRow("upload") << 3 << QString() << QStringList({ "Trash", "unnumbered.txt" });
        QTest::newRow("conflicts") << 4 << QString() << QStringList({ "Trash", "conflict.txt" });
        QTest::newRow("conflicts, other text") << 4 << QStringLiteral("plain") << QStringList();
        QTest::newRow("published") << 5 << QString() << QStringList({ "Trash", "published" });
        QTest::newRow("comments") << 6 << QString() << QStringList({ "Trash", "commented" });
        QTest::newRow("comments with text") << 6 << QStringLiteral("C.TXT") << QStringList({ "Trash", "commented" });
        // Type and text must hold for the same file: p.txt exists but has no comment, so nothing
        // is left.
        QTest::newRow("comments, other text") << 6 << QStringLiteral("p.txt") << QStringList();
        QTest::newRow("missing") << 7 << QString() << QStringList({ "Trash", "missing.txt" });
        QTest::newRow("blanks count as no text") << 4 << QStringLiteral("  ")
                                                 << QStringList({ "Trash", "conflict.txt" });
    }
    void filterTypesSelectTheirRows()
    {
        QFETCH(int, filterType);
        QFETCH(QString, text);
        QFETCH(QStringList, shown);
        CDBAPI api;
        // Folders get no version from this test, so the ID of the version in the Space folder is
        // set by hand. The value only has to differ from 0, which the files below use to stand for
        // missing.
        const auto folder = [&](const QString &name) {
            const quint32 id = insertFile(QStringLiteral("/"), name, Dir);
            api.setFileCurrentVersionIDInFS(id, 1); // present in the Space folder
            return id;
        };
        folder(QStringLiteral("commented"));
        folder(QStringLiteral("published"));
        const quint32 commented = insertFile(QStringLiteral("/commented/"), QStringLiteral("c.txt"), File);
        const quint32 published = insertFile(QStringLiteral("/published/"), QStringLiteral("p.txt"), File);
        quint32 commentID = 0;
        // The version is inserted while the arguments are put together, and the comment is
        // attached to its ID.
        QVERIFY(api.insertComment(m_SpaceID, commented, insertVersion(commented, 1, 1), 1, QDateTime::currentDateTimeUtc(),
                                  "COMMENT", QStringLiteral("looks good"), commentID));
        QVERIFY(api.insertPublishedVersion(m_SpaceID, published, insertVersion(published, 1, 1), 0, 1,
                                           QDateTime::currentDateTimeUtc(), QStringLiteral("p.txt"), QByteArray()));
        // Version number 0 is what the upload filter looks for; the other files have numbered
        // versions.
        insertVersion(insertFile(QStringLiteral("/"), QStringLiteral("unnumbered.txt"), File), 1, 0);
        // Flag 0x8 marks the conflict. The version has a number, so the file stays out of the
        // upload filter.
        insertVersion(insertFile(QStringLiteral("/"), QStringLiteral("conflict.txt"), File | 0x8), 1, 2);
        insertVersion(insertFile(QStringLiteral("/"), QStringLiteral("plain.txt"), File), 1, 1);
        const quint32 missing = insertFile(QStringLiteral("/"), QStringLiteral("missing.txt"), File);
        insertVersion(missing, 1, 1);
        // Must come after insertVersion(), which sets this very ID to the new version and would
        // undo the change.
        api.setFileCurrentVersionIDInFS(missing, 0);
        // Trashed and not in the folder: never "missing".
        const quint32 trashed = insertFile(QStringLiteral("/"), QStringLiteral("missing.txt"), File | 0x2);
        insertVersion(trashed, 1, 1);
        api.setFileCurrentVersionIDInFS(trashed, 0);

        CFileModel model;
        CFileSortProxy proxy;
        proxy.setSourceModel(&model);
        model.reload();
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setFilterType(filterType);
        proxy.setFilterText(text);
        // An empty list stands for a hidden Space, so there is no parent index to read rows from
        // and the test ends here.
        if (shown.isEmpty()) {
            QCOMPARE(proxy.rowCount(), 0);
            return;
        }
        QCOMPARE(proxy.rowCount(), 1);
        QStringList result = names(&proxy, proxy.index(0, 0));
        result.sort();
        QCOMPARE(result, shown);
        if (filterType == CFileModelItemBase::FT_Missing) {
            // Nothing inside the Trash is missing.
            QModelIndex trashRow;
            for (int row = 0; row < proxy.rowCount(proxy.index(0, 0)); ++row)
                if (proxy.index(row, 0, proxy.index(0, 0)).data().toString() == QLatin1String("Trash"))
                    trashRow = proxy.index(row, 0, proxy.index(0, 0));
            // If no Trash row was found, trashRow is still invalid and rowCount() gives the one
            // top-level row, so the comparison fails and does not pass by accident.
            QCOMPARE(proxy.rowCount(trashRow), 0);
        }
    }

    // Puts all five kinds of row side by side: Space, folder, file, Trash and temp row. It
    // compares the IDs they report and whether they can be dragged or dropped on.
    void rolesAndFlagsPerKind()
    {
        const quint32 folder = insertFile(QStringLiteral("/"), QStringLiteral("docs"), Dir);
        const quint32 file = insertFile(QStringLiteral("/"), QStringLiteral("f.txt"), File);
        const quint32 shown = insertVersion(file, 1, 1);
        CFileModel model;
        model.reload();
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QModelIndex space = model.index(0, 0);
        // No database row and no file on disk has this name, so the report adds a temp row, which
        // comes after the Trash.
        model.onFileDelayed(m_SpaceID, QStringLiteral("/"), QStringLiteral("temp"), false, false, ZQ::FDT_Import);
        QCOMPARE(names(&model, space), QStringList({ "docs", "f.txt", "Trash", "temp" }));
        const QModelIndex docs = model.index(0, 0, space);
        const QModelIndex f = model.index(1, 0, space);
        const QModelIndex trash = model.index(2, 0, space);
        const QModelIndex temp = model.index(3, 0, space);

        // The Space and its Trash both stand for the root row "/", so both report its ID. An ID
        // alone does not tell them apart; the item type does.
        QCOMPARE(space.data(CFileModel::FileIDRole).toUInt(), m_RootFileID);
        QCOMPARE(space.data(CFileModel::SpaceServerStatusRole).toInt(), 0);
        QCOMPARE(docs.data(CFileModel::ItemTypeRole).toInt(), 16);
        QCOMPARE(docs.data(CFileModel::FileIDRole).toUInt(), folder);
        QCOMPARE(f.data(CFileModel::ItemTypeRole).toInt(), 32);
        QCOMPARE(f.data(CFileModel::CurrentVersionIDRole).toUInt(), shown);
        QCOMPARE(f.data(CFileModel::VersionIDRole).toUInt(), shown);
        QCOMPARE(trash.data(CFileModel::FileIDRole).toUInt(), m_RootFileID);
        for (const QModelIndex &index : { space, docs, f, trash, temp })
            QCOMPARE(index.data(CFileModel::SpaceIDRole).toUInt(), m_SpaceID);

        const Qt::ItemFlags dragDrop = Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
        QCOMPARE(model.flags(space) & dragDrop, Qt::ItemIsDropEnabled);
        QCOMPARE(model.flags(docs) & dragDrop, dragDrop);
        QCOMPARE(model.flags(f) & dragDrop, Qt::ItemIsDragEnabled);
        QCOMPARE(model.flags(trash) & dragDrop, Qt::ItemIsDropEnabled);
        QCOMPARE(model.flags(temp) & dragDrop, Qt::ItemFlags());

        // A Space whose server reported an error takes no drops.
        QSharedPointer<CSpace> handle = m_Manager->getSpace(m_SpaceID, 0, __FILE__, __LINE__);
        // The status is changed on the shared Space object, and the model gets no report. The
        // flags must follow at once, so they have to be worked out on each call.
        handle->setServerStatus(3);
        QCOMPARE(model.flags(space) & dragDrop, Qt::ItemFlags());
        handle->setServerStatus(0);

        // An index of another model is refused.
        QStandardItemModel otherModel(1, 1);
        CAssertSpy spy;
        // The spy must count exactly one failed assertion: the foreign index is noticed and
        // answered with null, and its internal pointer is not taken for an item.
        QVERIFY(!model.getItem(otherModel.index(0, 0)));
        QCOMPARE(spy.count(), 1);
    }

    // The root row is shown by two items, so a change to it has to reach both. They must be
    // refreshed where they are, since removing them would close the user's expanded tree.
    void changedRootRowRefreshesSpaceAndTrashInPlace()
    {
        insertFile(QStringLiteral("/"), QStringLiteral("docs"), Dir);
        CFileModel model;
        model.reload();
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QModelIndex space = model.index(0, 0);
        QCOMPARE(model.rowCount(space), 2);
        // A persistent index turns invalid when its row is removed. Being still valid after the
        // report, it shows that the Trash was kept and not built anew.
        const QPersistentModelIndex trash = model.index(1, 0, space);
        QCOMPARE(trash.data().toString(), QStringLiteral("Trash"));
        QCOMPARE(trash.data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(),
                 sAppIcons()->getIcon(96).pixmap(16).toImage());
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
        model.onFileEntryChanged(CDBFile::getByID(m_RootFileID));
        QCOMPARE(removals.count(), 0);
        QVERIFY(trash.isValid());
        QList<QModelIndex> changed;
        for (const QList<QVariant> &change : qAsConst(changes))
            changed << change.at(0).toModelIndex();
        QVERIFY(changed.contains(space));
        QVERIFY(changed.contains(QModelIndex(trash)));
        QCOMPARE(model.rowCount(space), 2);
    }

    // A Space can exist before its root row "/" does. It is listed, but there is nothing to read
    // below it, so the model must not offer to fetch rows.
    void spaceWithoutRootRowIsNotFetched()
    {
        // The manager is replaced so that the new one reads both Spaces in init(). Assigning it to
        // m_Manager leaves its deletion to tearDown().
        delete m_Manager;
        CTestSpaceRow row;
        row.root = m_Root.path() + QStringLiteral("/Bare");
        QDir().mkpath(row.root);
        const quint32 bare = insertTestSpace(m_Services->m_UserName, row);
        m_Manager = new CSpaceManager;
        m_Manager->init();
        CFileModel model;
        model.reload();
        QCOMPARE(model.rowCount(), 2);
        // Looked up by ID because the test does not rely on the order of the two Space rows.
        const QModelIndex index = model.getSpaceIndex(bare);
        QVERIFY(index.isValid());
        QCOMPARE(index.data(CFileModel::FileIDRole).toUInt(), 0u);
        QVERIFY(!model.canFetchMore(index));
        QVERIFY(model.canFetchMore(model.getSpaceIndex(m_SpaceID)));
    }

    // A failed read must not be mistaken for an empty folder: if the Space were marked as fetched,
    // its rows would stay hidden until the next reload.
    void failedReadShowsNothingAndRetries()
    {
        insertFile(QStringLiteral("/"), QStringLiteral("docs"), Dir);
        CFileModel model;
        model.reload();
        const QModelIndex space = model.index(0, 0);
        QVERIFY(model.canFetchMore(space));
        {
            CAssertSpy spy;
            // Makes a single database operation fail. The countdown is used up by the first
            // fetchMore(), so the second one below reads normally.
            CDBConnection::current()->setFailureCountdown(1);
            model.fetchMore(space);
            QVERIFY(spy.contains(QStringLiteral("ok")));
        }
        QCOMPARE(model.rowCount(space), 0);
        QVERIFY(model.canFetchMore(space));
        model.fetchMore(space);
        QCOMPARE(names(&model, space), QStringList({ "docs", "Trash" }));
    }

    // Rows read for an expansion and dropped on a collapse leave freed memory
    // and a filled page cache behind: both go back once, a quiet moment after
    // the tree's work, and nothing fires while the tree stays as it is.
    void treeWorkGivesMemoryBackOnceQuiet()
    {
        insertFile(QStringLiteral("/"), QStringLiteral("docs"), Dir);
        CFileModel model;
        const CIdleMemoryRelease &release = model.memoryRelease();
        model.reload();
        // QTRY_COMPARE keeps the event loop running while it waits, which the delayed release
        // needs. The reload alone counts as work and leads to the first release.
        QTRY_COMPARE_WITH_TIMEOUT(release.releaseCount(), 1, 30000);

        const QModelIndex space = model.index(0, 0);
        model.fetchMore(space);
        QCOMPARE(names(&model, space), QStringList({ "docs", "Trash" }));
        const qint64 cacheAfterRead = CDBConnection::pageCacheBytes();
        QVERIFY(cacheAfterRead > 0);
        // Still 1 directly after the read: the release is not part of fetchMore() but comes later,
        // so opening several folders in a row is not slowed down by it.
        QCOMPARE(release.releaseCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(release.releaseCount(), 2, 30000);
        QVERIFY2(CDBConnection::pageCacheBytes() < cacheAfterRead, qPrintable(QString::number(cacheAfterRead)));

        // Collapsing counts as work too and brings the third release.
        model.getItem(space)->removeChildren();
        QTRY_COMPARE_WITH_TIMEOUT(release.releaseCount(), 3, 30000);
        // Waits twice the delay without touching the tree. A timer that kept repeating would have
        // fired again by then.
        QTest::qWait(CIdleMemoryRelease::DelayMs * 2);
        QCOMPARE(release.releaseCount(), 3);
    }

    // When a Space leaves the active phase, its row stays but everything below it goes. Back in
    // the active phase, it is tied to its root row again.
    void phaseChangesBindAndUnbindTheSpace()
    {
        insertFile(QStringLiteral("/"), QStringLiteral("docs"), Dir);
        CFileModel model;
        model.reload();
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QModelIndex space = model.index(0, 0);
        QCOMPARE(model.rowCount(space), 2);
        QCOMPARE(model.getItemsForFile(m_RootFileID).size(), 2); // the Space and its Trash

        QSharedPointer<CSpace> handle = m_Manager->getSpace(m_SpaceID, 0, __FILE__, __LINE__);
        QVERIFY(handle);
        QVERIFY(handle->setPhase(CSpace::P_ARCHIVED));
        // The phase is set on the Space object first and reported to the model afterwards, because
        // onSpaceChanged() receives only the ID and has to look the state up.
        model.onSpaceChanged(m_SpaceID);
        QCOMPARE(model.rowCount(space), 0);
        QVERIFY(!model.hasChildren(space));
        QVERIFY(!model.canFetchMore(space));
        // Both lookups must be empty, not just the visible rows: an entry left behind would point
        // to an item that no longer exists.
        QCOMPARE(model.itemCount(), 0);
        QCOMPARE(model.parentCount(), 0);
        QVERIFY(!(model.flags(space) & Qt::ItemIsDropEnabled));

        QVERIFY(handle->setPhase(CSpace::P_ACTIVE));
        model.onSpaceChanged(m_SpaceID);
        QCOMPARE(model.getItemsForFile(m_RootFileID).size(), 2);
        // The test does not call fetchMore() here, as a tester is watching. Without one, the rows
        // have to be fetched first, as joiningSpaceBecomesExpandable() does.
        QCOMPARE(names(&model, space), QStringList({ "docs", "Trash" }));
    }

    void joiningSpaceBecomesExpandable()
    {
        QSharedPointer<CSpace> handle = m_Manager->getSpace(m_SpaceID, 0, __FILE__, __LINE__);
        // The phase is changed before the model is built, so the Space row starts out without
        // anything to expand.
        QVERIFY(handle->setPhase(CSpace::P_JOINING));
        CFileModel model;
        model.reload();
        const QModelIndex space = model.index(0, 0);
        QVERIFY(!model.canFetchMore(space));
        QVERIFY(!model.hasChildren(space));
        QVERIFY(handle->setPhase(CSpace::P_ACTIVE));
        model.onSpaceChanged(m_SpaceID);
        QVERIFY(model.canFetchMore(space));
        model.fetchMore(space);
        // No files were stored, so the Trash is the only row: it belongs to each expanded Space,
        // even an empty one.
        QCOMPARE(names(&model, space), QStringList({ "Trash" }));
    }

    // A version report is used in two places: the row that shows the file, and the cached copy. A
    // version that is neither shown nor cached must not enter the cache because of a report.
    void versionChangesReachTheRowAndTheCache()
    {
        const quint32 file = insertFile(QStringLiteral("/"), QStringLiteral("v.txt"), File);
        const quint32 version = insertVersion(file, 10, 1);
        CFileModel model;
        model.reload();
        const QModelIndex space = model.index(0, 0);
        model.fetchMore(space);
        const QModelIndex size = model.index(0, 1, space);
        QCOMPARE(size.data().toString(), CGuiHelper::sizeToString(10, 1));

        CDBVersion changed = CDBVersion::getByID(version);
        changed.setSize(2048);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        // The model is handed the changed copy, and the size column shows the value from it: 2048
        // in place of 10.
        model.onVersionEntryChanged(changed);
        QVERIFY(!changes.isEmpty());
        QCOMPARE(changes.first().at(0).toModelIndex().row(), 0);
        QCOMPARE(size.data().toString(), CGuiHelper::sizeToString(2048, 1));

        // No row shows the file: a cached copy is replaced, nothing else cached.
        const quint32 other = insertFile(QStringLiteral("/"), QStringLiteral("w.txt"), File);
        const quint32 cachedVersion = insertVersion(other, 5, 1);
        const quint32 uncachedVersion = insertVersion(other, 6, 2);
        // This read puts the version into the cache, which is what separates it from the second
        // version in the checks below.
        QCOMPARE(sGuiItemCache()->getVersion(cachedVersion).getSize(), qint64(5));
        CDBVersion cached = CDBVersion::getByID(cachedVersion);
        cached.setSize(7);
        model.onVersionEntryChanged(cached);
        // Passing false asks for the cached copy only. The 7 therefore comes from the report and
        // not from a new read of the database.
        QCOMPARE(sGuiItemCache()->getVersion(cachedVersion, false).getSize(), qint64(7));
        model.onVersionEntryChanged(CDBVersion::getByID(uncachedVersion));
        QVERIFY(!sGuiItemCache()->hasVersion(uncachedVersion));
    }

    // Several states can apply to one file, but an icon shows one overlay. The rows fix which
    // state wins: delayed comes first, a missing number beats a conflict, and both a conflict and
    // work in process beat a lock.
    void overlayPrecedence_data()
    {
        QTest::addColumn<int>("delayBits");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<quint32>("versionNo");
        QTest::addColumn<bool>("inFolder");
        QTest::addColumn<int>("overlay");
        const quint32 conflict = 0x8;
        // In the delay bits, 0x4 means delayed, 0x2 in process and 0x1 locked. This row sets all
        // the rivals it can: a lock, a conflict and version number 0.
        QTest::newRow("delayed beats everything") << (0x4 | 0x1) << (File | conflict) << 0u << true << int(CAppIcons::OV_DELAYED);
        QTest::newRow("locked conflict numbered") << 0x1 << (File | conflict) << 3u << true << int(CAppIcons::OV_CONFLICTED);
        QTest::newRow("unnumbered beats conflict") << 0 << (File | conflict) << 0u << true << int(CAppIcons::OV_UNCONFIRMED);
        QTest::newRow("in process beats locked") << (0x2 | 0x1) << File << 1u << true << int(CAppIcons::OV_IN_PROCESS);
        QTest::newRow("locked") << 0x1 << File << 1u << true << int(CAppIcons::OV_LOCKED);
        QTest::newRow("not in the folder") << 0 << File << 1u << false << int(CAppIcons::OV_NOT_AVAILABLE);
        // A trashed file is expected to be absent from the Space folder, so its absence earns no
        // overlay, unlike in the row before.
        QTest::newRow("trashed, not in the folder") << 0 << (File | 0x2) << 1u << false << int(CAppIcons::OV_NONE);
        QTest::newRow("plain") << 0 << File << 1u << true << int(CAppIcons::OV_NONE);
    }
    void overlayPrecedence()
    {
        QFETCH(int, delayBits);
        QFETCH(quint32, flags);
        QFETCH(quint32, versionNo);
        QFETCH(bool, inFolder);
        QFETCH(int, overlay);
        const quint32 id = insertFile(QStringLiteral("/"), QStringLiteral("o.txt"), flags);
        CDBVersion version = CDBVersion::getByID(insertVersion(id, 1, versionNo));
        version.setResourceID(QByteArray());
        // Read after insertVersion(), so that the copy already carries the IDs of the current
        // version. Clearing the ID below changes this copy only.
        CDBFile file = CDBFile::getByID(id);
        if (!inFolder)
            file.setCurrentVersionIDInFS(0);
        QCOMPARE(CFileModelItemFile::getOverlay(version, file, delayBits), overlay);
    }

    // Fetching a large folder must not read a version for each row. Versions are read when a text
    // first needs them, and then for many rows in one go.
    void versionsOfAFolderAreReadInBatches()
    {
        constexpr int FileCount = 1200;
        // One transaction around all 1200 files and their versions saves a commit for each single
        // insert.
        QVERIFY(CDBConnection::current()->begin());
        for (int i = 0; i < FileCount; ++i)
            insertVersion(insertFile(QStringLiteral("/"), QStringLiteral("f%1").arg(i), File), i, 1);
        QVERIFY(CDBConnection::current()->commit());
        CFileModel model;
        model.reload();
        const QModelIndex space = model.index(0, 0);
        model.fetchMore(space);
        QCOMPARE(model.rowCount(space), FileCount + 1);
        QCOMPARE(sGuiItemCache()->versionCount(), 0);
        // The counter is static and runs on through the whole test program, so only the difference
        // counts.
        const int before = CFileModelItemFile::batchCount();
        model.index(0, 1, space).data();
        QCOMPARE(CFileModelItemFile::batchCount(), before + 1);
        // The row asked for and the 500 after it: rows 0 to 500 make 501. Row 500 is thus the last
        // one that needs no new batch.
        QCOMPARE(CFileModelItemFile::lastBatchSize(), 501);
        QCOMPARE(sGuiItemCache()->versionCount(), 501);
        // Rows whose versions came with the batch need no further statement.
        model.index(500, 1, space).data();
        QCOMPARE(CFileModelItemFile::batchCount(), before + 1);
    }

    // Works on a cache of its own, filled with rows made in memory, so neither the database nor
    // the shared cache plays a part.
    void cacheDropsTheLeastRecentlyUsedRow()
    {
        CGuiItemCache cache;
        const auto row = [](quint32 id) {
            CDBFile file;
            file.setID(id);
            file.setSpaceID(1);
            return file;
        };
        // The hint of 5000 expected rows raises the limit to 6000, so the cache can hold a large
        // folder with room to spare.
        cache.insertFile(row(1), 5000);
        QCOMPARE(cache.maxFileCount(), 6000);
        // The IDs 2 to 6000 are 5999 rows; with row 1 the cache is exactly full and nothing has
        // been dropped yet.
        for (quint32 id = 2; id <= 6000; ++id)
            cache.insertFile(row(id));
        QCOMPARE(cache.fileCount(), 6000);
        QVERIFY(cache.hasFile(1));
        // Reading row 1 makes row 2 the oldest; the 6001st row pushes it out.
        QCOMPARE(cache.getFile(1, false).getID(), 1u);
        cache.insertFile(row(6001));
        QCOMPARE(cache.fileCount(), 6000);
        QVERIFY(cache.hasFile(1));
        QVERIFY(!cache.hasFile(2));
        QVERIFY(cache.hasFile(3));
        QVERIFY(cache.hasFile(6001));
    }

    void cacheGrowsAndKeepsRows()
    {
        CGuiItemCache cache;
        QVERIFY(cache.getFile(0).isNull());
        const quint32 id = insertFile(QStringLiteral("/"), QStringLiteral("c.txt"), File);
        // With false, the cache answers from memory only: the row is in the database but has not
        // been read. The next call reads it and keeps it.
        QVERIFY(cache.getFile(id, false).isNull());
        QVERIFY(!cache.getFile(id).isNull());
        CDBAPI().deleteFile(id);
        // The row has been deleted from the database, so the name can only come from the cached
        // copy. Cached rows are not checked against the database when they are read.
        QCOMPARE(cache.getFile(id, false).getName(), QStringLiteral("c.txt"));
        // The same hint of 5000 raises both limits, to 6000 for files and 11000 for versions.
        cache.insertFile(cache.getFile(id), 5000);
        QCOMPARE(cache.maxFileCount(), 6000);
        QCOMPARE(cache.maxVersionCount(), 11000);
        CAssertSpy spy;
        CDBFile folder;
        folder.setFlags(Dir);
        // Folders have no versions, so asking for one is a caller's error: it trips an assertion
        // and gives a null version.
        QVERIFY(cache.getCurrentVersion(folder).isNull());
        QVERIFY(spy.contains(QStringLiteral("false")));
        cache.getFileInfo(CPath());
        // An empty path is answered but not stored, so it takes up no entry in the cache.
        QVERIFY(!cache.hasFileInfo(CPath()));
    }

    // The controller keeps its model for the rest of the run: these come last.
    void removedSpaceDoesNotComeBack()
    {
        // The controller adds Spaces to its own model.
        CFileModel &model = *sFileModelController()->fileModel();
        // The controller's model outlives the single test, so it is loaded anew for this test's
        // database.
        model.reload();
        QVERIFY(m_Manager->removeSpace(m_SpaceID, false, false, false));
        // The hub's report reaches the model while the Space manager is there.
        QTRY_COMPARE(model.rowCount(), 0);
        // A late change report finds the deleted Space (phase 100): gone.
        model.onSpaceChanged(m_SpaceID);
        QCOMPARE(model.rowCount(), 0);
    }

    void spaceChangesThroughTheController()
    {
        // A reference to the controller's own model, not a fresh one: only there does a change
        // report for an unknown Space bring its row back.
        CFileModel &model = *sFileModelController()->fileModel();
        model.reload();
        model.onSpaceDeleted(m_SpaceID);
        QCOMPARE(model.rowCount(), 0);
        model.onSpaceChanged(m_SpaceID);
        QCOMPARE(model.rowCount(), 1);
        // Nothing of this Space stays in the controller's model for later tests.
        model.onSpaceDeleted(m_SpaceID);
        // Handles what is still queued while the Space manager exists, as tearDown() deletes it
        // right after this test.
        QCoreApplication::processEvents();
    }

    // A deletion may be reported twice. The second report finds no row and must pass quietly,
    // without a failed assertion, so the spy's list has to be empty.
    void aRepeatedDeletionReportChangesNothing()
    {
        CFileModel model;
        model.reload();
        QCOMPARE(model.rowCount(), 1);
        CAssertSpy spy;
        model.onSpaceDeleted(m_SpaceID);
        model.onSpaceDeleted(m_SpaceID);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(spy.expressions(), QStringList());
    }
};

// Supplies main() for this test class. The .moc include after it is needed because a class with
// Q_OBJECT is declared in a .cpp file.
ZQ_GUI_TEST_MAIN(CFileModelTest)
#include "CFileModelTest.moc"
