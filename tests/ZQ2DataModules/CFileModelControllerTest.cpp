/*
 * Exercises the controller together with the real tree view, sort proxy, file model and main form.
 * Controller calls and signals mostly work with indexes of the view, while the model's own
 * functions need source indexes, so the tests convert between the two through the fixture and
 * sourceIndex(). The first half covers selection, current row, filters and navigation, checked
 * through the widgets that react to them. The second half passes mime data through the model as
 * copy, paste or drop and reads the resulting events from the fixture's hand-over. Spaces and
 * files added after the set-up show in the tree only once the model has been reloaded or the level
 * in question fetched.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "../support/CGuiTest.h"
#include "CControllerFixture.h"
#include "ZQ2DataModules/CFileMimeData.h"
#include "app/GuiGlobal.h"
#include "ZQ2DataModules/CFileModelItemSpace.h"
#include "ZQ2DataModules/CPathTooLongDelegate.h"
#include "ZQ2DataModules/CVersionModel.h"
#include "gui/CColoredFilterWidgetsManager.h"
#include "gui/CElidedLabel.h"
#include "gui/CSideWindowSharedSpaceInfo.h"
#include "gui/CMainFormBase.h"
#include "gui/CTreeViewFiles.h"
#include "gui/Ui_frmKorvalinkMain.h"

// The file-tree controller: the view's set-up, reading the selection, the
// current row, filters, collapsing, jumping to a Space or a file, and the
// rows that travel by drag, drop and the clipboard.
class CFileModelControllerTest : public QObject
{
    Q_OBJECT

    CControllerFixture m_Fixture;

    CTreeViewFiles *view() const { return sMainFormBase()->treeViewFiles(); }

    // Gives an index of the file model itself. Handing it to the view or its selection model would
    // be wrong, since those work on the proxy; use viewIndex() there.
    QModelIndex sourceIndex(CFileModelItemBase *item) const { return m_Fixture.model()->getIndex(item); }

    // Drops the rows of the items onto the target as the view would.
    bool dropRows(const QList<CFileModelItemBase *> &rows, CFileModelItemBase *target, Qt::DropAction action)
    {
        QModelIndexList indexes;
        for (CFileModelItemBase *row : rows)
            indexes.append(sourceIndex(row));
        QScopedPointer<QMimeData> data(m_Fixture.model()->mimeData(indexes));
        // Row -1 means a drop onto the target itself and not between two of its rows. Without a
        // target the index is invalid, which stands for the root of the tree.
        return m_Fixture.model()->dropMimeData(data.data(), action, -1, 0,
                                               target ? sourceIndex(target) : QModelIndex());
    }

private slots:
    // Runs before each test and each data row, so tests do not share Spaces, files or selection.
    void init() { QVERIFY(m_Fixture.setUpController()); }
    void cleanup() { m_Fixture.tearDownController(); }

    void setupViewPutsModelAndProxyOnTheView()
    {
        CFileModelController *controller = m_Fixture.controller();
        QCOMPARE(m_Fixture.model()->objectName(), QStringLiteral("FileModel"));
        QCOMPARE(controller->sortProxy()->objectName(), QStringLiteral("FileSortProxy"));
        QCOMPARE(view()->model(), static_cast<QAbstractItemModel *>(controller->sortProxy()));
        QCOMPARE(view()->sortProxy(), controller->sortProxy());
        QCOMPARE(view()->selectionModel(), controller->selectionModel());
        QVERIFY(qobject_cast<CPathTooLongDelegate *>(view()->itemDelegate()));
        // A view does not take ownership of its delegate. With the proxy as parent, the delegate
        // is deleted together with the proxy.
        QCOMPARE(view()->itemDelegate()->parent(), static_cast<QObject *>(controller->sortProxy()));
        QCOMPARE(view()->objectName(), QStringLiteral("treeViewFiles"));

        // Indexes map both ways; one of a foreign model is refused.
        CFileModelItemBase *space = m_Fixture.spaceItem(m_Fixture.m_SpaceID);
        bool ok = false;
        // The same function maps in both directions, depending on which model the given index
        // belongs to: a view index becomes a source index here, and the reverse two lines below.
        QCOMPARE(controller->mapIndex(m_Fixture.viewIndex(space), &ok), sourceIndex(space));
        QVERIFY(ok);
        QCOMPARE(controller->mapIndex(sourceIndex(space)), m_Fixture.viewIndex(space));
        QCOMPARE(controller->itemOfIndex(m_Fixture.viewIndex(space)), space);
    }

    void selectionByKindMask_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<QStringList>("kinds");
        // The masks are sums of one bit per kind, as the rows show: 48 - 32 = 16 for folders, 56 -
        // 48 = 8 for Spaces, and 32 for files. 253 also lets the Trash item through.
        QTest::newRow("every kind") << 253 << QStringList{"space", "folder", "file", "trash"};
        QTest::newRow("Spaces, folders, files") << 56 << QStringList{"space", "folder", "file"};
        QTest::newRow("folders and files") << 48 << QStringList{"folder", "file"};
        QTest::newRow("files") << 32 << QStringList{"file"};
    }
    // Selects one item of each kind every time and changes only the mask, so a kind missing from
    // the result was filtered out and not unselected.
    void selectionByKindMask()
    {
        QFETCH(int, mask);
        QFETCH(QStringList, kinds);
        const quint32 folder = m_Fixture.row(QStringLiteral("/"), QStringLiteral("docs"), CGuiOperationFixture::Dir).getID();
        const quint32 file = m_Fixture.file(QStringLiteral("/docs/"), QStringLiteral("a.txt"), true).getID();
        QHash<QString, CFileModelItemBase *> items;
        items.insert(QStringLiteral("file"), m_Fixture.item(file));
        items.insert(QStringLiteral("space"), m_Fixture.spaceItem(m_Fixture.m_SpaceID));
        items.insert(QStringLiteral("folder"), m_Fixture.item(folder));
        items.insert(QStringLiteral("trash"), m_Fixture.trashItem(m_Fixture.m_SpaceID));
        m_Fixture.select(items.values());

        QStringList taken;
        // Looks up the kind from the item, which is unambiguous because each item is in the hash
        // once. The hash and the selection have no agreed order, hence the sorting of both lists.
        for (CFileModelItemBase *item : m_Fixture.controller()->getSelectedItems(mask))
            taken.append(items.key(item));
        taken.sort();
        kinds.sort();
        QCOMPARE(taken, kinds);
        // Several items of one Space count once.
        QCOMPARE(m_Fixture.controller()->getSelectedSpaceIds(), QSet<quint32>{m_Fixture.m_SpaceID});
        QCOMPARE(m_Fixture.controller()->getSelectedSpaceItems().size(), 1);
    }

    // Walks the current row from a file to its folder, to the Space and to nothing. The side pane
    // shows a file ID only for a file, while the version list follows folders too.
    void currentRowDrivesTheSidePaneAndTheVersionList()
    {
        const quint32 folder = m_Fixture.row(QStringLiteral("/"), QStringLiteral("docs"), CGuiOperationFixture::Dir).getID();
        const quint32 file = m_Fixture.file(QStringLiteral("/docs/"), QStringLiteral("a.txt"), true).getID();
        CSideWindowSharedSpaceInfo *info = sMainFormBase()->sharedSpaceInfo();
        CVersionModel *versions = sMainFormBase()->versionModel();
        QItemSelectionModel *selection = m_Fixture.controller()->selectionModel();

        // NoUpdate moves the current row and leaves the selection alone. The pane and the version
        // list must therefore follow the current row, not the selected items.
        selection->setCurrentIndex(m_Fixture.viewIndex(m_Fixture.item(file)), QItemSelectionModel::NoUpdate);
        QCOMPARE(info->shownSpaceID(), m_Fixture.m_SpaceID);
        QCOMPARE(info->shownFileID(), file);
        QCOMPARE(versions->currentFileID(), file);

        selection->setCurrentIndex(m_Fixture.viewIndex(m_Fixture.item(folder)), QItemSelectionModel::NoUpdate);
        QCOMPARE(info->shownSpaceID(), m_Fixture.m_SpaceID);
        QCOMPARE(info->shownFileID(), 0u);
        QCOMPARE(versions->currentFileID(), folder);

        selection->setCurrentIndex(m_Fixture.viewIndex(m_Fixture.spaceItem(m_Fixture.m_SpaceID)),
                                   QItemSelectionModel::NoUpdate);
        // A Space row has no file ID of its own to offer, so the version list is given the ID of
        // the Space's root folder.
        QCOMPARE(versions->currentFileID(), m_Fixture.m_RootID);

        // With no current row all IDs go back to 0, so neither widget keeps showing the item that
        // was current before.
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        QCOMPARE(info->shownSpaceID(), 0u);
        QCOMPARE(versions->currentFileID(), 0u);
    }

    // The tool bar shows "Invite Members..." and no menu opening validates
    // it there: each selection change decides it, and the Space menu agrees.
    void selectionChangeDecidesTheInviteAction()
    {
        QAction *invite = sMainFormBase()->getUi()->actnSpaceInviteMember;
        QMenu *spaceMenu = sMainFormBase()->getUi()->menuSpace;
        const quint32 readOnly = m_Fixture.addSpace(QStringLiteral("Other"), CRightMap::eRead);
        // The second Space was added after the tree was filled, so it needs a reload before its
        // item can be found.
        m_Fixture.model()->reload();
        CFileModelItemBase *team = m_Fixture.spaceItem(m_Fixture.m_SpaceID);
        CFileModelItemBase *other = m_Fixture.spaceItem(readOnly);
        QVERIFY(team && other);

        // Switched off by hand first, so that finding it enabled afterwards proves that the
        // selection change did it.
        invite->setEnabled(false);
        m_Fixture.select({ team });
        QVERIFY(invite->isEnabled());

        m_Fixture.select({ other });
        QVERIFY(!invite->isEnabled());
        // Opening and closing the menu are signalled by hand, because both moments could validate
        // the action again. Neither may overturn what the selection has decided.
        emit spaceMenu->aboutToShow();
        QVERIFY(!invite->isEnabled());
        emit spaceMenu->aboutToHide();
        QVERIFY(!invite->isEnabled());

        // Nothing selected: some Space still takes invitations.
        m_Fixture.controller()->selectionModel()->clearSelection();
        QVERIFY(invite->isEnabled());
        emit spaceMenu->aboutToShow();
        QVERIFY(invite->isEnabled());
        emit spaceMenu->aboutToHide();
    }

    // Names from peers keep their order and their every line in the tree
    // and in the pane's file line.
    void peerNamesShownAsTheyAre_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // Invisible direction marks are shown as their code in brackets, so "gpj.exe" cannot be
        // displayed reversed.
        QTest::newRow("right-to-left override")
            << QStringLiteral("invoice\u202Egpj.exe") << QStringLiteral("invoice[U+202E]gpj.exe");
        QTest::newRow("right-to-left mark") << QStringLiteral("a\u200Fb.txt") << QStringLiteral("a[U+200F]b.txt");
        // A carriage return followed by a line feed counts as one break and gives one arrow, not
        // two.
        QTest::newRow("line breaks")
            << QStringLiteral("one\ntwo\r\nthree") << QStringLiteral("one\u21B5two\u21B5three");
        // Counted in UTF-8: 127 characters of two bytes each plus one of a single byte make 127 *
        // 2 + 1 = 255 bytes, in only 128 characters.
        const QString long255 = QString(127, QChar(0xE9)) + QLatin1Char('x');
        QTest::newRow("255 bytes") << long255 << long255;
    }
    // Only the display is changed. The item keeps the name exactly as it came, and whoever needs
    // the real name must take getName() and not the display text.
    void peerNamesShownAsTheyAre()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        const quint32 file = m_Fixture.file(QStringLiteral("/"), name, true).getID();
        const quint32 folder = m_Fixture.row(QStringLiteral("/"), name + QStringLiteral("-dir"), CGuiOperationFixture::Dir).getID();
        CFileModelItemBase *fileItem = m_Fixture.item(file);
        QVERIFY(fileItem);
        QCOMPARE(sourceIndex(fileItem).data(Qt::DisplayRole).toString(), shown);
        QCOMPARE(sourceIndex(m_Fixture.item(folder)).data(Qt::DisplayRole).toString(), shown + QStringLiteral("-dir"));
        QCOMPARE(fileItem->getName(), name);

        m_Fixture.controller()->selectionModel()->setCurrentIndex(m_Fixture.viewIndex(fileItem),
                                                                  QItemSelectionModel::ClearAndSelect);
        CElidedLabel *fileLine = sMainFormBase()->getUi()->lblSubline;
        // The label's full text still holds the unchanged name; the replacement takes place in
        // what it displays and in its tool tip.
        QCOMPARE(fileLine->fullText(), QStringLiteral("File: %1").arg(name));
        // The visible text may be shortened to fit, so the first eight characters are accepted in
        // either place. For the first row that is "invoice[", which already includes the start of
        // the replacement.
        QVERIFY(fileLine->text().contains(shown.left(8)) || fileLine->toolTip().contains(shown.left(8)));
        for (const QChar hidden : { QChar(0x202E), QChar(0x200F), QChar('\n'), QChar('\r') })
            QVERIFY(!fileLine->text().contains(hidden) && !fileLine->toolTip().contains(hidden));
    }

    // A filter set on the controller has to reach both the proxy, which hides rows, and the
    // indicator, which tells the user that rows are hidden. Going back to FT_All must undo both.
    void filterLightsTheIndicator()
    {
        CColoredFilterWidgetsManager *indicator = sMainFormBase()->spacesFilterManager();
        QSignalSpy updated(m_Fixture.controller()->sortProxy(), &CFileSortProxy::filterUpdated);
        m_Fixture.controller()->onToggleFilterDelayedFiles(CFileModelItemBase::FT_Conflicts);
        // Looks at a single bit of the indicator, so other filters that may be active do not
        // disturb the check.
        QCOMPARE(indicator->activeFilters() & 1, 1);
        QCOMPARE(m_Fixture.controller()->sortProxy()->filterType(), int(CFileModelItemBase::FT_Conflicts));
        QVERIFY(!updated.isEmpty());
        m_Fixture.controller()->onToggleFilterDelayedFiles(CFileModelItemBase::FT_All);
        QCOMPARE(indicator->activeFilters() & 1, 0);
        QCOMPARE(m_Fixture.controller()->sortProxy()->filterType(), int(CFileModelItemBase::FT_All));
    }

    void collapsingDropsTheFoldersItems()
    {
        const quint32 folder = m_Fixture.row(QStringLiteral("/"), QStringLiteral("docs"), CGuiOperationFixture::Dir).getID();
        const quint32 file = m_Fixture.file(QStringLiteral("/docs/"), QStringLiteral("a.txt"), true).getID();
        // Looking up the file's item makes sure the folder's content is loaded; without it there
        // would be no child for the collapse to drop.
        QVERIFY(m_Fixture.item(file));
        CFileModelItemBase *docs = m_Fixture.item(folder);
        QCOMPARE(docs->childCount(), 1);
        // The signal is emitted directly and needs a view index. The folder's own item survives,
        // so the pointer to it can be used afterwards, unlike pointers to its children.
        emit view()->collapsed(m_Fixture.viewIndex(docs));
        // Queued: the view's own handling comes first.
        QCOMPARE(docs->childCount(), 1);
        QTRY_COMPARE(docs->childCount(), 0);
        // The model's lookup by file ID must forget the dropped items too, or it would return
        // pointers to items that no longer exist.
        QVERIFY(m_Fixture.model()->getItemsForFile(file).isEmpty());
    }

    // Showing a Space moves the current row, selects it and emits clicked once, so whatever
    // listens for a click on the tree reacts as if the user had chosen the row.
    void showSpaceSelectsItsRow()
    {
        const quint32 other = m_Fixture.addSpace(QStringLiteral("Other"), CRightMap::eAllRights);
        m_Fixture.model()->reload();
        QSignalSpy clicked(view(), &QAbstractItemView::clicked);
        m_Fixture.controller()->showSpaceID(other);
        QCOMPARE(m_Fixture.controller()->itemOfIndex(view()->currentIndex())->spaceID(), other);
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(m_Fixture.controller()->getSelectedSpaceIds(), QSet<quint32>{other});

        CAssertSpy spy;
        // The ID 0 stands for no Space. The call stops at its check, whose expression the spy
        // records.
        m_Fixture.controller()->showSpaceID(0);
        QCOMPARE(spy.expressions(), QStringList{"spaceID"});
    }

    // A file two levels below the deepest folder item that exists.
    void jumpToAFileExpandsOneLevelPerCall_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("selected");
        QTest::newRow("default limit") << 20 << true;
        QTest::newRow("limit runs out") << 2 << false;
    }
    // Each call loads one more level and then queues the next with a smaller limit. The limit
    // keeps the search from going on forever when the file never turns up.
    void jumpToAFileExpandsOneLevelPerCall()
    {
        QFETCH(int, limit);
        QFETCH(bool, selected);
        m_Fixture.row(QStringLiteral("/"), QStringLiteral("a"), CGuiOperationFixture::Dir);
        m_Fixture.row(QStringLiteral("/a/"), QStringLiteral("b"), CGuiOperationFixture::Dir);
        const quint32 file = m_Fixture.file(QStringLiteral("/a/b/"), QStringLiteral("deep.txt"), true).getID();
        // Only the Space's first level is loaded.
        m_Fixture.model()->fetchMore(sourceIndex(m_Fixture.spaceItem(m_Fixture.m_SpaceID)));
        QVERIFY(m_Fixture.model()->getItemsForFile(file).isEmpty());

        CAssertSpy spy;
        m_Fixture.controller()->showHistoryMessageFile(file, limit);
        if (selected) {
            // The steps run from the event loop, so the test has to keep it going until a current
            // row appears.
            QTRY_VERIFY(view()->currentIndex().isValid());
            QCOMPARE(m_Fixture.controller()->itemOfIndex(view()->currentIndex())->fileID(), file);
            QVERIFY(spy.expressions().isEmpty());
        } else {
            QTRY_COMPARE(spy.expressions(), QStringList{"limit > 0"});
            // Traced for limit 2: the two permitted calls load the content of a and then of b, so
            // the file's item does exist. The call that would select it arrives with limit 0 and
            // stops.
            QCOMPARE(m_Fixture.model()->getItemsForFile(file).size(), 1);
            QVERIFY(!view()->currentIndex().isValid());
        }
    }

    // The record alone says that the file is trashed. The search has to go through the Space's
    // Trash item and load its content, as the file is not found at its old place in the tree.
    void jumpToATrashedFileSelectsTheItemInTheTrash()
    {
        const CDBFile file = m_Fixture.row(QStringLiteral("/"), QStringLiteral("old.txt"),
                                           CGuiOperationFixture::File | CGuiOperationFixture::Trashed);
        m_Fixture.refresh();
        // The Space's first level is loaded, the Trash's content is not.
        m_Fixture.model()->fetchMore(sourceIndex(m_Fixture.spaceItem(m_Fixture.m_SpaceID)));
        QVERIFY(m_Fixture.model()->getItemsForFile(file.getID()).isEmpty());

        m_Fixture.controller()->showHistoryMessageFile(file.getID());
        QTRY_VERIFY(view()->currentIndex().isValid());
        CFileModelItemBase *selected = m_Fixture.controller()->itemOfIndex(view()->currentIndex());
        QCOMPARE(selected->fileID(), file.getID());
        QVERIFY(selected->isTrashed());
        // Not only the file but also its place counts: the selected item has to hang directly
        // under the Trash.
        QCOMPARE(selected->parent()->getType(), int(CFileModelItemBase::TRASH_ITEM));
    }

    // ---- clipboard and drag and drop

    void copyPutsTheRowsAndTheirFilesOnTheClipboard()
    {
        // The space in the name shows that the path survives being turned into a URL and back.
        const CDBFile a = m_Fixture.file(QStringLiteral("/"), QStringLiteral("a b.txt"), true);
        const CDBFile b = m_Fixture.file(QStringLiteral("/"), QStringLiteral("c.txt"), true);
        m_Fixture.select({m_Fixture.item(a.getID()), m_Fixture.item(b.getID())});
        QApplication::clipboard()->clear();
        // Edit > Copy, as the user chooses it.
        sMainFormBase()->getUi()->actnFileCopy->trigger();
        const QMimeData *data = QApplication::clipboard()->mimeData();
        QVERIFY(data);
        // Compares the first two formats in their order and leaves room for others that may
        // follow.
        QCOMPARE(data->formats().mid(0, 2), (QStringList{"application/ZQ.File.Data", "text/uri-list"}));
        // The private format holds a mere marker. The rows themselves travel in the CFileMimeData
        // object, which is why the cast below matters more than these bytes.
        QCOMPARE(data->data(QStringLiteral("application/ZQ.File.Data")), QByteArray("1"));
        QList<QString> files;
        for (const QUrl &url : data->urls())
            files.append(url.toLocalFile());
        files.sort();
        QCOMPARE(files, (QStringList{m_Fixture.spaceRoot("Team") + "/a b.txt", m_Fixture.spaceRoot("Team") + "/c.txt"}));
        const auto *rows = qobject_cast<const CFileMimeData *>(data);
        QVERIFY(rows);
        QCOMPARE(rows->fileIDs().size(), 2);

        // A drag carries no URLs.
        QScopedPointer<QMimeData> drag(m_Fixture.model()->mimeData({sourceIndex(m_Fixture.item(a.getID()))}));
        // Only copying adds the URLs. mimeTypes() still names the URL format, because the model
        // accepts it when files are dropped from outside.
        QVERIFY(!drag->hasUrls());
        QCOMPARE(m_Fixture.model()->mimeTypes(), (QStringList{"application/ZQ.File.Data", "text/uri-list"}));
        // A false result means the key sequence was not handled; cutting rows is not offered.
        QVERIFY(!m_Fixture.controller()->handleKeySequence(QKeySequence::Cut));
    }

    void pasteGoesIntoTheFolderOfTheSelection_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("target");
        QTest::newRow("a file: its folder") << "file" << "docs";
        QTest::newRow("a folder: itself") << "docs" << "docs";
        QTest::newRow("a Space: its root") << "space" << "root";
    }
    // Copies a file in one Space and pastes it in another with different rows selected. The
    // selection only supplies the place: the folder itself, the folder around a file, or the root
    // of a Space.
    void pasteGoesIntoTheFolderOfTheSelection()
    {
        QFETCH(QString, selected);
        QFETCH(QString, target);
        const quint32 docs = m_Fixture.row(QStringLiteral("/"), QStringLiteral("docs"), CGuiOperationFixture::Dir).getID();
        const CDBFile inDocs = m_Fixture.file(QStringLiteral("/docs/"), QStringLiteral("in.txt"), true);
        const quint32 other = m_Fixture.addSpace(QStringLiteral("Other"), CRightMap::eAllRights);
        const CDBFile copied = m_Fixture.file(QStringLiteral("/"), QStringLiteral("copied.txt"), true, other,
                                              QStringLiteral("Other"));
        m_Fixture.model()->reload();
        // This selection supplies the source of the copy. It is replaced before pasting, when the
        // selection has to supply the target.
        m_Fixture.select({m_Fixture.item(copied.getID())});
        QVERIFY(m_Fixture.controller()->handleKeySequence(QKeySequence::Copy));

        CFileModelItemBase *anchor = selected == "file" ? m_Fixture.item(inDocs.getID())
            : selected == "docs"                        ? m_Fixture.item(docs)
                                                        : m_Fixture.spaceItem(m_Fixture.m_SpaceID);
        m_Fixture.select({anchor});
        // Edit > Paste, as the user chooses it.
        sMainFormBase()->getUi()->actnFilePaste->trigger();
        const CGuiEventEntryList added = m_Fixture.takeAdded();
        QCOMPARE(added.size(), 1);
        const CEvent &imported = added.first().event;
        QCOMPARE(imported.getEventType(), int(CEvent::ET_ImportFileVersion));
        QCOMPARE(imported.getString(CEvent::AK_FilePath), target == "docs" ? QStringLiteral("/docs/") : QStringLiteral("/"));
        // The import reads from the file on disk in the other Space, so the event carries its full
        // local path along with the target folder.
        QCOMPARE(imported.getString(CEvent::AK_ImportPathAndName), m_Fixture.spaceRoot("Other") + "/copied.txt");

        m_Fixture.select({});
        // The clipboard still holds the copied row, so the refusal is due to the missing target
        // alone.
        QVERIFY(!m_Fixture.controller()->handleKeySequence(QKeySequence::Paste));
    }

    void movesBecomeMoveEvents_data()
    {
        QTest::addColumn<bool>("ontoTrash");
        QTest::newRow("into a folder") << false;
        QTest::newRow("onto the Trash") << true;
    }
    // Inside one Space each dragged file becomes its own move event. Dropping onto the Trash uses
    // the same kind of event with the trash flag set and an empty new path, as no folder is named.
    void movesBecomeMoveEvents()
    {
        QFETCH(bool, ontoTrash);
        const quint32 docs = m_Fixture.row(QStringLiteral("/"), QStringLiteral("docs"), CGuiOperationFixture::Dir).getID();
        const CDBFile a = m_Fixture.file(QStringLiteral("/"), QStringLiteral("a.txt"), true);
        const CDBFile b = m_Fixture.file(QStringLiteral("/"), QStringLiteral("b.txt"), true);
        CFileModelItemBase *target = ontoTrash ? m_Fixture.trashItem(m_Fixture.m_SpaceID) : m_Fixture.item(docs);
        QVERIFY(dropRows({m_Fixture.item(a.getID()), m_Fixture.item(b.getID())}, target, Qt::MoveAction));
        const CGuiEventEntryList added = m_Fixture.takeAdded();
        QCOMPARE(added.size(), 2);
        for (const CGuiEventEntry &entry : added) {
            QCOMPARE(entry.event.getBool(CEvent::AK_TargetTrashed), ontoTrash);
            QCOMPARE(entry.event.getString(CEvent::AK_FileNewPath), ontoTrash ? QString() : QStringLiteral("/docs/"));
        }
    }

    // Each refusal sends nothing at all.
    void refusedDrops_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("assertion");
        QTest::newRow("rows of two Spaces") << "both" << "docs" << "";
        QTest::newRow("onto itself") << "docs" << "docs" << "";
        QTest::newRow("onto the root") << "file" << "none" << "";
        QTest::newRow("onto a file") << "file" << "file" << "false";
        QTest::newRow("path too long") << "file" << "long" << "";
    }
    // Covers refusals for different reasons with one pattern: build everything, drop, then look
    // for assertions and events. Only the drop onto a file counts as a programming error and trips
    // a check; the others are ordinary user mistakes.
    void refusedDrops()
    {
        QFETCH(QString, rows);
        QFETCH(QString, target);
        QFETCH(QString, assertion);
        const quint32 docs = m_Fixture.row(QStringLiteral("/"), QStringLiteral("docs"), CGuiOperationFixture::Dir).getID();
        // With the slashes the folder path comes to 1 + 120 + 1 + 130 + 1 = 253 characters, and
        // "a.txt" would bring it to 258, not counting the folder of the Space itself.
        const QString longName = QString(120, QLatin1Char('l'));
        m_Fixture.row(QStringLiteral("/"), longName, CGuiOperationFixture::Dir);
        const quint32 deep = m_Fixture.row(QStringLiteral("/") + longName + QStringLiteral("/"), QString(130, 'm'),
                                           CGuiOperationFixture::Dir).getID();
        const CDBFile file = m_Fixture.file(QStringLiteral("/"), QStringLiteral("a.txt"), true);
        const quint32 other = m_Fixture.addSpace(QStringLiteral("Other"), CRightMap::eAllRights);
        const CDBFile foreign = m_Fixture.file(QStringLiteral("/"), QStringLiteral("f.txt"), true, other,
                                               QStringLiteral("Other"));
        m_Fixture.model()->reload();

        QList<CFileModelItemBase *> dragged;
        if (rows == "both")
            dragged = {m_Fixture.item(file.getID()), m_Fixture.item(foreign.getID())};
        else if (rows == "docs")
            dragged = {m_Fixture.item(docs)};
        else
            dragged = {m_Fixture.item(file.getID())};
        CFileModelItemBase *onto = target == "docs" ? m_Fixture.item(docs)
            : target == "file"                      ? m_Fixture.item(file.getID())
            : target == "long"                      ? m_Fixture.item(deep)
                                                    : nullptr;
        CAssertSpy spy;
        // Only the drop onto the root is also judged by its return value. The other cases rest on
        // the checks that follow.
        if (target == "none")
            QVERIFY(!dropRows(dragged, nullptr, Qt::MoveAction));
        else
            dropRows(dragged, onto, Qt::MoveAction);
        QCOMPARE(spy.expressions(), assertion.isEmpty() ? QStringList() : QStringList{assertion});
        // Lets work queued by the drop run first, so that an event sent late would still be
        // noticed.
        QCoreApplication::processEvents();
        QVERIFY(m_Fixture.m_HandOver.m_Added.isEmpty());
    }

    // A copy across Spaces becomes an import into the target Space, taken from the source file on
    // disk. The trashed row is left out without refusing the rest, so two rows give one event.
    void copiesIntoAnotherSpaceGoToTheImport()
    {
        const CDBFile kept = m_Fixture.file(QStringLiteral("/"), QStringLiteral("kept.txt"), true);
        const CDBFile trashed = m_Fixture.row(QStringLiteral("/"), QStringLiteral("gone.txt"),
                                              CGuiOperationFixture::File | CGuiOperationFixture::Trashed);
        const quint32 other = m_Fixture.addSpace(QStringLiteral("Other"), CRightMap::eAllRights);
        m_Fixture.model()->reload();

        QVERIFY(dropRows({m_Fixture.item(kept.getID()), m_Fixture.item(trashed.getID(), true)},
                         m_Fixture.spaceItem(other), Qt::CopyAction));
        QCOMPARE(m_Fixture.m_HandOver.m_Added.size(), 1);
        QCOMPARE(m_Fixture.m_HandOver.m_Added.first().first, other);
        const CGuiEventEntryList added = m_Fixture.takeAdded();
        QCOMPARE(added.size(), 1);
        QCOMPARE(added.first().event.getString(CEvent::AK_FilePath), QStringLiteral("/"));
        QCOMPARE(added.first().event.getString(CEvent::AK_ImportPathAndName), m_Fixture.spaceRoot("Team") + "/kept.txt");
    }

    void outsideFilesGoToTheImportOnlyWhenLocal_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QString>("target");
        QTest::addColumn<quint32>("rights");
        QTest::addColumn<int>("imported");
        // Stands for a local file that exists.
        const QString local = QStringLiteral("LOCAL");
        const quint32 all = CRightMap::eAllRights;
        QTest::newRow("local file") << QStringList{local} << "space" << all << 1;
        // A file URL that names a host points to another machine and is left out like the web and
        // share addresses. The local file in the same drop is still imported.
        QTest::newRow("remote and special left out")
            << QStringList{"https://example.org/x.txt", "smb://host/share/y", "file://host/z.txt", local} << "space"
            << all << 1;
        QTest::newRow("nothing local remains") << QStringList{"https://example.org/x.txt", "file://host/z.txt"}
                                               << "space" << all << 0;
        QTest::newRow("onto the Trash") << QStringList{local} << "trash" << all << 0;
        QTest::newRow("onto a file") << QStringList{local} << "file" << all << 0;
        // The cast keeps the value at the type declared for the column, since Qt Test requires
        // both to match exactly.
        QTest::newRow("without the change right")
            << QStringList{local} << "space" << quint32(all & ~CRightMap::eFileChange) << 0;
    }
    // Each data row fixes the URLs, the target and the rights. The drop reports success exactly
    // when something was imported, so the return value and the number of events have to agree.
    void outsideFilesGoToTheImportOnlyWhenLocal()
    {
        QFETCH(QStringList, urls);
        QFETCH(QString, target);
        QFETCH(quint32, rights);
        QFETCH(int, imported);
        const quint32 space = m_Fixture.addSpace(QStringLiteral("Limited"), rights);
        const CDBFile file = m_Fixture.file(QStringLiteral("/"), QStringLiteral("a.txt"), true, space,
                                            QStringLiteral("Limited"));
        m_Fixture.model()->reload();
        CFileModelItemBase *onto = target == "trash" ? m_Fixture.trashItem(space)
            : target == "file"                       ? m_Fixture.item(file.getID())
                                                     : m_Fixture.spaceItem(space);
        // The folder and its file are deleted when this object goes out of scope, so it has to
        // live until the drop has been dealt with.
        QTemporaryDir outside;
        const QString localFile = outside.filePath(QStringLiteral("outside.txt"));
        QFile written(localFile);
        // Opening for writing creates an empty file; its existence is all the test needs.
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.close();
        QMimeData data;
        QList<QUrl> list;
        for (const QString &url : urls)
            list.append(url == QLatin1String("LOCAL") ? QUrl::fromLocalFile(localFile) : QUrl(url));
        data.setUrls(list);
        QCOMPARE(m_Fixture.model()->dropMimeData(&data, Qt::CopyAction, -1, 0, sourceIndex(onto)), imported == 1);
        const CGuiEventEntryList added = m_Fixture.takeAdded();
        QCOMPARE(added.size(), imported);
        if (imported)
            QCOMPARE(added.first().event.getString(CEvent::AK_ImportPathAndName), localFile);
    }

    void foreignMimeDataWithThePrivateFormatIsRefused()
    {
        QMimeData foreign;
        // Carries the private format and its marker but is a plain QMimeData, as data from
        // elsewhere would be. Without the rows of a CFileMimeData there is nothing to drop.
        foreign.setData(QStringLiteral("application/ZQ.File.Data"), "1");
        CAssertSpy spy;
        QVERIFY(!m_Fixture.model()->dropMimeData(&foreign, Qt::MoveAction, -1, 0,
                                                 sourceIndex(m_Fixture.spaceItem(m_Fixture.m_SpaceID))));
        QCOMPARE(spy.expressions(), QStringList{"fileData"});
        // ColumnCount is one past the last valid column, so this drop is refused.
        QVERIFY(!m_Fixture.model()->handleDrop(sourceIndex(m_Fixture.spaceItem(m_Fixture.m_SpaceID)), &foreign,
                                               Qt::MoveAction, CFileModel::ColumnCount));
        // An ignored action counts as handled even for this data: true is returned and there is
        // nothing to do.
        QVERIFY(m_Fixture.model()->handleDrop(sourceIndex(m_Fixture.spaceItem(m_Fixture.m_SpaceID)), &foreign,
                                              Qt::IgnoreAction, 0));
    }
};

// The moc output is included below because the Q_OBJECT class exists only in this .cpp file.
ZQ_GUI_TEST_MAIN(CFileModelControllerTest)
#include "CFileModelControllerTest.moc"
