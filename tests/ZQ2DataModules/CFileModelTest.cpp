#include <QAbstractItemModelTester>
#include <QBrush>
#include <QTemporaryDir>
#include <QtTest>

#include "../core/CFakeCoreServices.h"
#include "../core/CSpaceTestSupport.h"
#include "../db/CDBTestDatabase.h"
#include "../support/CGuiTest.h"
#include "ZQ2DataModules/CFileModel.h"
#include "ZQ2DataModules/CFileModelController.h"
#include "ZQ2DataModules/CFileModelItemBase.h"
#include "ZQ2DataModules/CFileSortProxy.h"
#include "ZQ2DataModules/CGuiItemCache.h"
#include "app/GuiGlobal.h"
#include "core/CSpaceManager.h"
#include "core/CTaskManager.h"
#include "gui/CGuiHelper.h"
#include "core/CSwitchBoard.h"
#include "gui/CMainFormBase.h"

namespace {
constexpr quint32 Dir = 0x1 | 0x4;
constexpr quint32 File = 0x4;
} // namespace

// The file tree over a fixture database with one active Space: the model's
// rows and roles, expansion, the hub's changes, and the proxy's order.
class CFileModelTest : public QObject
{
    Q_OBJECT

    CDBTestDatabase m_Database;
    CFakeCoreServices *m_Services = nullptr;
    CSpaceManager *m_Manager = nullptr;
    QTemporaryDir m_Root;
    quint32 m_SpaceID = 0;

    quint32 insertFile(const QString &path, const QString &name, quint32 flags)
    {
        CDBAPI api;
        quint32 id = 0;
        static int counter = 0;
        api.insertFile(m_SpaceID, 1, 0, 0, path, name, "FILE" + QByteArray::number(++counter), 0, flags, 0, 0x644, &id,
                       1000, 0);
        return id;
    }
    quint32 insertVersion(quint32 fileID, qint64 size, quint32 number)
    {
        CDBAPI api;
        quint32 id = 0;
        static int counter = 0;
        const QByteArray global = "VERSION" + QByteArray::number(++counter);
        api.insertVersion(m_SpaceID, fileID, 0, 0, 1, size, number, 0, "fp", global, "RES" + global, &id, 2000, 0);
        api.setFileCurrentVersionID(fileID, id);
        api.setFileCurrentVersionIDInFS(fileID, id);
        return id;
    }
    static QStringList names(QAbstractItemModel *model, const QModelIndex &parent)
    {
        QStringList result;
        for (int row = 0; row < model->rowCount(parent); ++row)
            result << model->index(row, 0, parent).data().toString();
        return result;
    }

private slots:
    void init()
    {
        QVERIFY(m_Database.create());
        m_Services = new CFakeCoreServices;
        CSwitchBoard::instance();
        CTestSpaceRow row;
        row.root = m_Root.path() + QStringLiteral("/Team");
        QDir().mkpath(row.root);
        m_SpaceID = insertTestSpace(m_Services->m_UserName, row);
        insertFile(QString(), QStringLiteral("/"), Dir);
        m_Manager = new CSpaceManager;
        m_Manager->init();
        sGuiItemCache()->clear();
    }

    void cleanup()
    {
        delete m_Manager;
        m_Manager = nullptr;
        delete m_Services;
        m_Services = nullptr;
        QCoreApplication::processEvents();
    }

    void cleanupTestCase() { sTaskManager()->stop(); }

    void spaceRowsHeadersAndExpansion()
    {
        const quint32 docs = insertFile(QStringLiteral("/"), QStringLiteral("docs"), Dir);
        insertVersion(insertFile(QStringLiteral("/"), QStringLiteral("a.txt"), File), 10, 1);
        insertFile(QStringLiteral("/docs/"), QStringLiteral("inner.txt"), File);
        CFileModel model;
        model.reload();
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
        QCOMPARE(space.data(CFileModel::ItemTypeRole).toInt(), 8);
        QCOMPARE(space.data(CFileModel::SpacePhaseRole).toInt(), 5);
        QVERIFY(model.flags(space) & Qt::ItemIsDropEnabled);
        // The tester fetches every row it may, as a view does when it expands.
        if (model.canFetchMore(space))
            model.fetchMore(space);
        QCOMPARE(names(&model, space), QStringList({ "a.txt", "docs", "Trash" }));
        const QModelIndex trash = model.index(2, 0, space);
        QCOMPARE(trash.data(CFileModel::ItemTypeRole).toInt(), 64);
        QVERIFY(model.hasChildren(trash));
        for (int column = 1; column < 7; ++column)
            QVERIFY(trash.sibling(2, column).data().toString().isEmpty());
        const QModelIndex file = model.index(0, 0, space);
        QCOMPARE(model.flags(file) & (Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled), Qt::ItemIsDragEnabled);
        QCOMPARE(file.sibling(0, 4).data().toString(), QStringLiteral("1 / 1"));
        QCOMPARE(model.getItemsForFile(docs).size(), 1);

        // Collapsing drops the children; the next expansion reads again. (The
        // tester fetches expandable rows at once, so it watches no more.)
        tester.reset();
        model.getItem(space)->removeChildren();
        QCOMPARE(model.rowCount(space), 0);
        QCOMPARE(model.getItemsForFile(docs).size(), 0);
        model.fetchMore(space);
        QCOMPARE(model.rowCount(space), 3);
    }

    void changedRowsFollowTheDatabase()
    {
        insertFile(QStringLiteral("/"), QStringLiteral("docs"), Dir);
        CFileModel model;
        model.reload();
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QModelIndex space = model.index(0, 0);
        if (model.canFetchMore(space))
            model.fetchMore(space);
        QCOMPARE(model.rowCount(space), 2);

        // A row in a folder never expanded creates nothing (a model the
        // tester does not expand).
        CFileModel quiet;
        quiet.reload();
        const quint32 hidden = insertFile(QStringLiteral("/docs/"), QStringLiteral("new.txt"), File);
        quiet.onFileEntryChanged(CDBFile::getByID(hidden));
        QCOMPARE(quiet.getItemsForFile(hidden).size(), 0);

        // A row in an expanded folder is inserted once.
        const quint32 added = insertFile(QStringLiteral("/"), QStringLiteral("b.txt"), File);
        model.onFileEntryChanged(CDBFile::getByID(added));
        model.onFileEntryChanged(CDBFile::getByID(added));
        QCOMPARE(model.rowCount(space), 3);
        QCOMPARE(model.getItemsForFile(added).size(), 1);

        // Trashed since: the row goes.
        const CDBFile stale = CDBFile::getByID(added);
        CDBAPI().setFileFlags(added, File | 0x2);
        model.onFileEntryChanged(stale);
        QCOMPARE(model.getItemsForFile(added).size(), 0);
        QCOMPARE(model.rowCount(space), 2);
    }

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
        locked.close();

        {
            CAssertSpy spy;
            model.onFileDelayed(m_SpaceID, QString(), QStringLiteral("x"), false, false, ZQ::FDT_LocalFSEvent);
            QVERIFY(spy.contains(QStringLiteral("!path.isEmpty()")));
        }
        QCOMPARE(model.delayedPathCount(), 0);
        model.onFileDelayed(m_SpaceID, QStringLiteral("/"), QStringLiteral("locked.txt"), false, false,
                            ZQ::FDT_LocalFSEvent);
        QCOMPARE(sMainFormBase()->delayedFileCount(), 1);
        QCOMPARE(names(&model, space), QStringList({ "Trash", "locked.txt" }));
        const QModelIndex temp = model.index(1, 0, space);
        QCOMPARE(temp.data(CFileModel::ItemTypeRole).toInt(), 128);
        QCOMPARE(temp.data(CFileModel::FileIDRole).toUInt(), 0u);
        QVERIFY(!temp.data(Qt::ForegroundRole).isValid());
        QCOMPARE(temp.data(Qt::ToolTipRole).toString(), QStringLiteral("File/Dir is locked or in use by another process."));
        QVERIFY(temp.sibling(1, 4).data().toString().isEmpty());

        // The database row arrives: it replaces the temp row.
        const quint32 id = insertFile(QStringLiteral("/"), QStringLiteral("locked.txt"), File);
        model.onFileEntryChanged(CDBFile::getByID(id));
        QCOMPARE(names(&model, space), QStringList({ "Trash", "locked.txt" }));
        QCOMPARE(model.index(1, 0, space).data(CFileModel::ItemTypeRole).toInt(), 32);

        model.onFileAllUndelayed(m_SpaceID, ZQ::FDT_LocalFSEvent);
        QCOMPARE(model.delayedPathCount(), 0);
        QCOMPARE(sMainFormBase()->delayedFileCount(), 0);
    }

    void fileRowTexts()
    {
        const quint32 file = insertFile(QStringLiteral("/"), QStringLiteral("v.txt"), File);
        insertVersion(file, 1, 1);
        insertVersion(file, 2, 2);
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
        QCOMPARE(v.sibling(2, 4).data().toString(), QStringLiteral("3 (*) / 3"));
        QCOMPARE(v.sibling(2, 1).data().toString(), CGuiHelper::sizeToString(1536, 1));
        QCOMPARE(model.index(1, 0, space).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 37, 0));
        QCOMPARE(model.index(0, 0, space).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(160, 160, 160));
    }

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
        QCOMPARE(shown.first(), QStringLiteral("zdir"));
        QCOMPARE(shown.last(), QStringLiteral("Trash"));
        if (order == Qt::AscendingOrder && column != 4)
            QCOMPARE(shown.mid(1, 2), QStringList({ "x2", "x10" }));
        QCOMPARE(proxy.supportedDragActions(), Qt::CopyAction | Qt::MoveAction);
    }

    void filterHidesSpaceWithoutMatches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rows");
        QTest::newRow("no text") << QString() << 1;
        QTest::newRow("blanks") << QStringLiteral("   ") << 1;
        QTest::newRow("match") << QStringLiteral("report") << 1;
        QTest::newRow("none") << QStringLiteral("nothing") << 0;
        QTest::newRow("percent literal") << QStringLiteral("%") << 0;
        QTest::newRow("underscore literal") << QStringLiteral("_") << 0;
    }
    void filterHidesSpaceWithoutMatches()
    {
        QFETCH(QString, text);
        QFETCH(int, rows);
        insertFile(QStringLiteral("/"), QStringLiteral("report.txt"), File);
        CFileModel model;
        CFileSortProxy proxy;
        proxy.setSourceModel(&model);
        model.reload();
        proxy.setFilterText(text);
        QCOMPARE(proxy.rowCount(), rows);
    }

    void spaceChangesThroughTheController()
    {
        CFileModel model;
        model.reload();
        sFileModelController()->setFileModel(&model);
        model.onSpaceDeleted(m_SpaceID);
        QCOMPARE(model.rowCount(), 0);
        model.onSpaceChanged(m_SpaceID);
        QCOMPARE(model.rowCount(), 1);
        sFileModelController()->setFileModel(nullptr);
    }

    void cacheGrowsAndKeepsRows()
    {
        CGuiItemCache cache;
        QVERIFY(cache.getFile(0).isNull());
        const quint32 id = insertFile(QStringLiteral("/"), QStringLiteral("c.txt"), File);
        QVERIFY(cache.getFile(id, false).isNull());
        QVERIFY(!cache.getFile(id).isNull());
        CDBAPI().deleteFile(id);
        QCOMPARE(cache.getFile(id, false).getName(), QStringLiteral("c.txt"));
        cache.insertFile(cache.getFile(id), 5000);
        QCOMPARE(cache.maxFileCount(), 6000);
        QCOMPARE(cache.maxVersionCount(), 11000);
        CAssertSpy spy;
        CDBFile folder;
        folder.setFlags(Dir);
        QVERIFY(cache.getCurrentVersion(folder).isNull());
        QVERIFY(spy.contains(QStringLiteral("false")));
        cache.getFileInfo(CPath());
        QVERIFY(!cache.hasFileInfo(CPath()));
    }
};

ZQ_GUI_TEST_MAIN(CFileModelTest)
#include "CFileModelTest.moc"
