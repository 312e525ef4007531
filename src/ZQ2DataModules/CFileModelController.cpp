/*
 * Puts the file tree's model, sort proxy, delegate and selection model on the main window's tree
 * view, and translates between the view's rows and the model's items. The view and its selection
 * speak in proxy indexes while items are found by model indexes, so selection reads and the view's
 * slots go through mapIndex. setupView must run before anything that needs the proxy or the view,
 * and releaseItems takes the chain apart again. Changes of the current row feed the side pane and
 * the version list, and jumps to a Space or a file end in selectItem.
 */
#include "ZQ2DataModules/CFileModelController.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QMimeData>

#include "ZQ2DataModules/CFileMimeData.h"
#include "ZQ2DataModules/CFileModel.h"
#include "ZQ2DataModules/CFileModelFolderKey.h"
#include "ZQ2DataModules/CFileModelItemFolder.h"
#include "ZQ2DataModules/CFileModelItemRoot.h"
#include "ZQ2DataModules/CFileModelItemSpace.h"
#include "ZQ2DataModules/CFileSortProxy.h"
#include "ZQ2DataModules/CGuiItemCache.h"
#include "ZQ2DataModules/CPathTooLongDelegate.h"
#include "ZQ2DataModules/CVersionModel.h"
#include "app/GuiGlobal.h"
#include "core/CSwitchBoard.h"
#include "gui/CColoredFilterWidgetsManager.h"
#include "gui/CContextMenu.h"
#include "gui/CMainFormBase.h"
#include "gui/CSideWindowSharedSpaceInfo.h"
#include "gui/CTreeViewFiles.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "threading/logging/CLogStream.h"

namespace {
// The filter bit of the tree filter in the Spaces view's filter indicator.
constexpr int TreeFilterBit = 1;
} // namespace

CFileModelController::CFileModelController()
    : m_FileModel(new CFileModel)
{
}

CFileModelController::~CFileModelController()
{
    // The view and the proxy both refer to the model, so they are detached and deleted before the
    // model itself goes.
    releaseItems();
    delete m_FileModel;
    m_FileModel = nullptr;
}

// ---- set-up -----------------------------------------------------------------------------

void CFileModelController::setupView()
{
    m_FileModel->reload();
    m_FileModel->setObjectName(QStringLiteral("FileModel"));

    m_FileSortProxy = new CFileSortProxy;
    m_FileSortProxy->setObjectName(QStringLiteral("FileSortProxy"));
    m_FileSortProxy->setSourceModel(m_FileModel);

    m_TreeViewFiles = sMainFormBase()->treeViewFiles();

    m_PathTooLongDelegate = new CPathTooLongDelegate(m_FileSortProxy);
    m_TreeViewFiles->setItemDelegate(m_PathTooLongDelegate);

    m_TreeViewFiles->setSortProxy(m_FileSortProxy);
    m_TreeViewFiles->setModel(m_FileSortProxy);
    if (dynamic_cast<QAbstractItemModel *>(m_FileSortProxy) != m_TreeViewFiles->model())
        ZQ_ASSERT(dynamic_cast<QAbstractItemModel*>(m_FileSortProxy) == m_TreeViewFiles->model());

    // The view made a selection model of its own with setModel.
    QItemSelectionModel *viewsOwn = m_TreeViewFiles->selectionModel();
    // The proxy is given twice, as the model and as the parent: the selection model dies with the
    // proxy, so releaseItems only clears its pointer.
    m_SelectionModel = new QItemSelectionModel(m_FileSortProxy, m_FileSortProxy);
    m_TreeViewFiles->setSelectionModel(m_SelectionModel);
    if (viewsOwn && viewsOwn != m_SelectionModel)
        viewsOwn->deleteLater();

    bool connect_result = connect(CSwitchBoard::instance(), &CSwitchBoard::doSpaceAdded, this,
                                  &CFileModelController::onSpaceAdded);
    ZQ_ASSERT(connect_result);
    connect_result = connect(m_TreeViewFiles, &QAbstractItemView::doubleClicked, this,
                             &CFileModelController::onDoubleClicked);
    ZQ_ASSERT(connect_result);
    // Queued because the slot removes rows from the model: the view finishes its own collapse
    // handling first.
    connect_result = connect(m_TreeViewFiles, &QTreeView::collapsed, this, &CFileModelController::onNodeCollapsed,
                             Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
    connect_result = connect(m_SelectionModel, &QItemSelectionModel::currentRowChanged, this,
                             [this](const QModelIndex &current, const QModelIndex &) { onCurrentChanged(current); });
    ZQ_ASSERT(connect_result);
    connect_result = connect(m_SelectionModel, &QItemSelectionModel::selectionChanged, this,
                             &CFileModelController::onSelectionChanged);
    ZQ_ASSERT(connect_result);
    connect_result = connect(m_FileSortProxy, &CFileSortProxy::filterUpdated, this,
                             &CFileModelController::onFilterUpdated);
    ZQ_ASSERT(connect_result);
    showFirstSpaceInPane();
}

// Until the user picks a row the information pane shows the first Space of
// the tree (or nothing without one), never the form's design values.
void CFileModelController::showFirstSpaceInPane()
{
    if (m_SelectionModel->currentIndex().isValid())
        return;
    // Row 0 of the proxy is the first row in the order the user sees, which need not be the
    // model's first.
    CFileModelItemBase *first = itemOfIndex(m_FileSortProxy->index(0, 0));
    const bool isSpace = first && first->getType() == CFileModelItemBase::SPACE_ITEM;
    sMainFormBase()->sharedSpaceInfo()->showSpace(isSpace ? first->spaceID() : 0);
}

void CFileModelController::releaseItems()
{
    if (m_TreeViewFiles && m_TreeViewFiles->model() == m_FileSortProxy) {
        m_TreeViewFiles->setModel(nullptr);
        m_TreeViewFiles->setSortProxy(nullptr);
    }
    delete m_FileSortProxy;
    m_FileSortProxy = nullptr;
    m_SelectionModel = nullptr;
    m_PathTooLongDelegate = nullptr;
    if (m_FileModel)
        m_FileModel->deleteRootItem();
}

// ---- indexes and the selection ----------------------------------------------------------

QModelIndex CFileModelController::mapIndex(const QModelIndex &index, bool *ok) const
{
    // The index's own model decides the direction: a proxy index becomes a model index and a model
    // index becomes a proxy index. An invalid index belongs to no model and comes back invalid
    // without an assertion; a valid index of a third model asserts.
    QModelIndex result;
    if (!m_FileSortProxy) {
        ZQ_ASSERT(m_FileSortProxy);
    } else if (index.model() == m_FileSortProxy) {
        result = m_FileSortProxy->mapToSource(index);
        // Asserted in this direction only: a proxy row stands for a model row, but a model row can
        // be hidden by the filter and then has no proxy index.
        ZQ_ASSERT(!index.isValid() || result.isValid());
    } else if (index.model() == m_FileModel) {
        result = m_FileSortProxy->mapFromSource(index);
    } else if (index.isValid()) {
        if (m_TreeViewFiles && dynamic_cast<QAbstractItemModel *>(m_FileSortProxy) != m_TreeViewFiles->model())
            ZQ_ASSERT(dynamic_cast<QAbstractItemModel*>(m_FileSortProxy) == m_TreeViewFiles->model());
        ZQ_ASSERT(false);
    }
    // A hidden row gives false, but an invalid index gives true, as nothing was lost. Callers that
    // need a real row must test isValid as well, as expandItem does.
    if (ok)
        *ok = !index.isValid() || result.isValid();
    return result;
}

// Expects an index of the proxy. A model index would be mapped the other way and reach getItem as
// a proxy index.
CFileModelItemBase *CFileModelController::itemOfIndex(const QModelIndex &index) const
{
    return m_FileModel->getItem(mapIndex(index));
}

QModelIndexList CFileModelController::getSelectedIndexes() const
{
    QModelIndexList result;
    if (!m_SelectionModel)
        return result;
    // selectedRows(0) gives one column 0 index per fully selected row, so a row counts once
    // despite its seven columns.
    for (const QModelIndex &index : m_SelectionModel->selectedRows(0))
        result.append(mapIndex(index));
    return result;
}

QList<CFileModelItemBase *> CFileModelController::getSelectedItems(int typeMask) const
{
    return m_FileModel->getItems(getSelectedIndexes(), quint32(typeMask));
}

QSet<quint32> CFileModelController::getSelectedSpaceIds() const
{
    QSet<quint32> selectedSpaces;
    for (CFileModelItemBase *item : getSelectedItems(AllKinds))
        selectedSpaces.insert(item->spaceID());
    // A 0 id is asserted on but stays in the set; onEmptyTrash skips it itself.
    if (selectedSpaces.contains(0))
        ZQ_ASSERT(!selectedSpaces.contains(0));
    return selectedSpaces;
}

QSet<CFileModelItemSpace *> CFileModelController::getSelectedSpaceItems() const
{
    QSet<CFileModelItemSpace *> selectedSpaces;
    for (CFileModelItemBase *item : getSelectedItems(AllKinds))
        selectedSpaces.insert(item->getSpaceItem());
    if (selectedSpaces.contains(nullptr))
        ZQ_ASSERT(!selectedSpaces.contains(0));
    return selectedSpaces;
}

// False means that the item has no row in the view, for example because the filter hides it. True
// says nothing about children: a visible file row also gives true.
bool CFileModelController::expandItem(CFileModelItemBase *item)
{
    bool ok = false;
    const QModelIndex source = m_FileModel->getIndex(item);
    const QModelIndex index = mapIndex(source, &ok);
    if (!ok || !index.isValid() || !m_TreeViewFiles)
        return false;
    m_TreeViewFiles->expand(index);
    // A view that lays itself out later fetches later: the children are
    // wanted now.
    if (m_FileModel->canFetchMore(source))
        m_FileModel->fetchMore(source);
    return true;
}

void CFileModelController::selectItem(CFileModelItemBase *item)
{
    const QModelIndex index = mapIndex(m_FileModel->getIndex(item));
    if (!index.isValid() || !m_TreeViewFiles || !m_SelectionModel)
        return;
    m_TreeViewFiles->setCurrentIndex(index);
    // Rows extends the selection over all columns, which selectedRows, and so getSelectedIndexes,
    // needs before it reports the row.
    m_SelectionModel->setCurrentIndex(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    emit m_TreeViewFiles->clicked(index);
}

// ---- the current row, the selection, filters and collapsing ----------------------------

void CFileModelController::onCurrentChanged(QModelIndex current)
{
    CMainFormBase *window = sMainFormBase();
    CSideWindowSharedSpaceInfo *info = window->sharedSpaceInfo();
    bool ok = false;
    const QModelIndex mapped = mapIndex(current, &ok);
    if (!ok) {
        info->showSpace(0);
        return;
    }
    CFileModelItemBase *item = m_FileModel->getItem(mapped);
    if (!item) {
        info->showSpace(0);
        return;
    }
    if (item->getType() == CFileModelItemBase::FILE_ITEM)
        info->showFile(item->spaceID(), item->fileID());
    else
        info->showSpace(item->spaceID());
    window->versionModel()->setFileID(item->fileID());
}

void CFileModelController::onSelectionChanged(QItemSelection deselected, QItemSelection selected)
{
    Q_UNUSED(deselected)
    Q_UNUSED(selected)
    // The tool bar shows the invite action, so it cannot wait for a menu to
    // open; the other actions are validated when their menus open.
    CMainFormBase *window = sMainFormBase();
    if (CContextMenu *menu = window->contextMenu())
        menu->validateSingleAction(window->getUi()->actnSpaceInviteMember);
}

void CFileModelController::onToggleFilterDelayedFiles(CFileModelItemBase::FilterType filter)
{
    sMainFormBase()->spacesFilterManager()->setFilterActive(TreeFilterBit, filter != CFileModelItemBase::FT_All);
    if (m_FileSortProxy)
        m_FileSortProxy->setFilterType(filter);
}

void CFileModelController::setFilterText(const QString &text)
{
    if (m_FileSortProxy)
        m_FileSortProxy->setFilterText(text);
}

void CFileModelController::onFilterUpdated()
{
    if (m_TreeViewFiles && m_TreeViewFiles->currentIndex().isValid())
        m_TreeViewFiles->scrollTo(m_TreeViewFiles->currentIndex(), QAbstractItemView::EnsureVisible);
}

void CFileModelController::onNodeCollapsed(QModelIndex index)
{
    CFileModelItemBase *node = itemOfIndex(index);
    if (!node) {
        ZQ_ASSERT(node);
        return;
    }
    // Children are dropped on collapse, so a pointer to an item below a row must not be kept
    // across a return to the event loop.
    node->removeChildren();
}

// ---- selecting a Space or a file ---------------------------------------------------------

void CFileModelController::onSpaceAdded(quint32 spaceID)
{
    m_FileModel->addSpace(spaceID);
    if (CFileModelItemBase *space = m_FileModel->findSpaceItem(spaceID))
        selectItem(space);
}

void CFileModelController::showSpaceID(quint32 spaceID)
{
    if (spaceID == 0) {
        ZQ_ASSERT(spaceID);
        return;
    }
    if (CFileModelItemBase *space = m_FileModel->findSpaceItem(spaceID))
        selectItem(space);
}

void CFileModelController::showHistoryMessageFile(quint32 fileId)
{
    showHistoryMessageFile(fileId, HistoryJumpLimit);
}

// Each pass either selects the file's row or expands the deepest folder on its path that the model
// already holds, then queues the next pass with limit reduced by one. For a file two folders deep
// in a collapsed Space, where each fetch brings one level, pass 20 expands the Space, 19 the first
// folder, 18 the second, and pass 17 finds the row.
void CFileModelController::showHistoryMessageFile(quint32 fileId, qint32 limit)
{
    // The count ends a search that cannot succeed: when the filter hides the file's row but not
    // its folder, each pass would expand that same folder again.
    if (limit <= 0) {
        ZQ_ASSERT(limit > 0);
        return;
    }
    const CDBFile file = sGuiItemCache()->getFile(fileId);
    if (!file.isValid()) {
        ZQ_ASSERT(file.isValid());
        return;
    }
    // One file id can have several items, so the row must also agree with the file on being in the
    // Trash and must be visible.
    for (CFileModelItemBase *item : m_FileModel->getItemsForFile(fileId)) {
        if (item->isTrashed() == file.isTrashed() && expandItem(item)) {
            selectItem(item);
            return;
        }
    }

    CFileModelFolderKey folderKey(file.getSpaceID(), file.getPath(), file.getName(), file.isTrashed());
    CFileModelItemFolder *folder = m_FileModel->findParent(folderKey);
    // The climb starts at the file's own key and goes up one level at a time; an invalid key means
    // that not even the top of the path is loaded.
    while (!folder) {
        folderKey = m_FileModel->getParentKey(folderKey);
        if (!folderKey.isValid()) {
            ZQ_ASSERT(folderKey.isValid());
            return;
        }
        folder = m_FileModel->findParent(folderKey);
    }
    if (!expandItem(folder))
        return;
    // The next level is there once the view's fetch has run.
    const bool ok = QMetaObject::invokeMethod(
        this, [this, fileId, limit] { showHistoryMessageFile(fileId, limit - 1); }, Qt::QueuedConnection);
    ZQ_ASSERT(ok);
}

// ---- copy and paste -----------------------------------------------------------------------

bool CFileModelController::handleKeySequence(const QKeySequence &keySequence)
{
    if (keySequence == QKeySequence(QKeySequence::Copy)) {
        QApplication::clipboard()->setMimeData(m_FileModel->createMimeData(getSelectedIndexes(), true),
                                               QClipboard::Clipboard);
        return true;
    }
    if (keySequence != QKeySequence(QKeySequence::Paste))
        return false;

    const QModelIndexList selected = getSelectedIndexes();
    if (selected.isEmpty() || !selected.first().isValid())
        return false;
    QModelIndex target = selected.first();
    const int type = target.data(CFileModel::ItemTypeRole).toInt();
    // A file, like any other row that is neither a folder nor a Space, stands for its parent, so
    // pasting onto a file pastes beside it. The selected indexes are already model indexes, so the
    // role and parent() are answered by the file model.
    if (type != CFileModelItemBase::FOLDER_ITEM && type != CFileModelItemBase::SPACE_ITEM)
        target = target.parent();
    // Only the first selected row receives the paste, and the key counts as handled whatever
    // handleDrop returns.
    m_FileModel->handleDrop(target, QApplication::clipboard()->mimeData(QClipboard::Clipboard), Qt::CopyAction, 0);
    return true;
}
