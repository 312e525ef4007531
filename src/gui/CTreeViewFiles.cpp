/*
 * Decides how drags over a file tree may be dropped, and handles the Copy and Paste keys, a
 * background picture and the header menu. Drag enter, move and drop go through checkDrop, which
 * finds the source-model item under the cursor and writes the permitted action into the event. A
 * drag move leaves a rectangle in m_DropIndicator, which the next paintEvent draws and clears.
 * Background flags collect in m_Background, and refreshMainBackground turns the highest one into a
 * picture and a style property.
 */
#include "gui/CTreeViewFiles.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>

#include "ZQ2DataModules/CFileMimeData.h"
#include "ZQ2DataModules/CFileModel.h"
#include "ZQ2DataModules/CFileModelController.h"
#include "ZQ2DataModules/CFileModelItemFolder.h"
#include "ZQ2DataModules/CFileSortProxy.h"
#include "app/GuiGlobal.h"
#include "db/CDBAPI.h"
#include "db/CDBFile.h"
#include "db/CDBFileFlag.h"
#include "gui/CActionValidator.h"
#include "gui/CContextMenu.h"
#include "gui/GuiResources.h"
#include "threading/logging/CLogStream.h"

namespace {

const char *const InternalFormat = "application/ZQ.File.Data";
constexpr int VisibleEntries = 21;

// The background state of the highest flag present.
QString backgroundStateOf(int flags)
{
    // Tested from the highest bit down: Busy and Error together (4 | 2 = 6) give "busy", and once
    // Busy is reset the remaining 2 gives "error".
    if (flags & CTreeViewFiles::BG_NoDiskFreeSpace)
        return QStringLiteral("no_disk_free_space");
    if (flags & CTreeViewFiles::BG_Busy)
        return QStringLiteral("busy");
    if (flags & CTreeViewFiles::BG_Error)
        return QStringLiteral("error");
    if (flags & CTreeViewFiles::BG_SyncOff)
        return QStringLiteral("sync_off");
    return QString();
}

// The names have to match those of backgroundStateOf. An unknown or empty state gives an empty
// path and so no picture.
QString statePicturePath(const QString &state)
{
    if (state == QLatin1String("no_disk_free_space"))
        return QStringLiteral(":/backgrounds/backgrounds/no_disk_free_space.png");
    if (state == QLatin1String("busy"))
        return QStringLiteral(":/images/icons/images/busy.png");
    if (state == QLatin1String("error"))
        return QStringLiteral(":/backgrounds/backgrounds/error.png");
    if (state == QLatin1String("sync_off"))
        return QStringLiteral(":/backgrounds/backgrounds/sync_off.png");
    return QString();
}

// The folder a drop onto the item lands in: a file's folder, else the
// folder item's own.
QString targetFolderText(CFileModelItemBase *target)
{
    // A file lying directly under something other than a folder item counts as being in the root
    // folder "/".
    if (target->getType() == CFileModelItemBase::FILE_ITEM) {
        auto *parent = dynamic_cast<CFileModelItemFolder *>(target->parent());
        return parent && parent->getType() == CFileModelItemBase::FOLDER_ITEM ? parent->folderText()
                                                                                : QStringLiteral("/");
    }
    auto *folder = dynamic_cast<CFileModelItemFolder *>(target);
    return folder ? folder->folderText() : QStringLiteral("/");
}

bool canAddFiles(CFileModelItemBase *target)
{
    return CActionValidator(target).canCreateFolder();
}

bool canMoveInto(CFileModelItemBase *target)
{
    return CActionValidator(target).canInsertFiles(false, true);
}

bool isCopyOrPaste(QKeyEvent *event)
{
    // matches() follows the platform's key bindings, so several combinations can count, such as
    // Ctrl+C and Ctrl+Insert on Windows.
    return event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Paste);
}

} // namespace

CTreeViewFiles::CTreeViewFiles(QWidget *parent)
    : QTreeView(parent)
{
    setObjectName(QStringLiteral("treeViewFiles"));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Qt's own indicator is off because paintEvent draws one from m_DropIndicator.
    setDropIndicatorShown(false);
    header()->setSortIndicator(0, Qt::AscendingOrder);
    header()->setContextMenuPolicy(Qt::CustomContextMenu);
    const bool connect_result = connect(header(), &QWidget::customContextMenuRequested, this,
                                        &CTreeViewFiles::onHeaderViewContextMenurequested);
    ZQ_ASSERT(connect_result);
}

void CTreeViewFiles::setSortProxy(CFileSortProxy *proxy)
{
    // Held by a QPointer: the view does not own the proxy, and the pointer turns null when the
    // proxy is destroyed.
    m_Proxy = proxy;
}

CFileSortProxy *CTreeViewFiles::sortProxy() const
{
    return m_Proxy.data();
}

void CTreeViewFiles::selectIndex(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // Making the index current comes first, since in extended selection it replaces the old
    // selection; the call after it then adds the whole row. The index has to belong to the view's
    // model, not to the source model behind a proxy.
    setCurrentIndex(index);
    if (selectionModel())
        selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    emit clicked(index);
}

// ---- background ------------------------------------------------------------------------------

void CTreeViewFiles::setMainBackground(CTreeViewFiles::Background flag)
{
    // BG_None is 0, and a mask test with 0 would hold for every value, so it is compared
    // separately. Passing BG_None changes no bit here or in resetMainBackground.
    const bool isSet = flag == BG_None ? m_Background == 0 : (m_Background & flag) == flag;
    if (isSet)
        return;
    m_Background |= flag;
    refreshMainBackground();
}

void CTreeViewFiles::resetMainBackground(CTreeViewFiles::Background flag)
{
    const bool isSet = flag == BG_None ? m_Background == 0 : (m_Background & flag) == flag;
    if (!isSet)
        return;
    m_Background &= ~flag;
    refreshMainBackground();
}

void CTreeViewFiles::refreshMainBackground()
{
    const QString state = backgroundStateOf(m_Background);
    initGuiResources();
    // A null pixmap means "no picture" to paintStatePicture and scrollContentsBy.
    m_StatePicture = state.isEmpty() ? QPixmap() : QPixmap(statePicturePath(state));
    viewport()->update();
    // Has to be set before the sheet is applied again, so that the selectors see the new value.
    setProperty("backgroundState", state);
    // Property selectors are looked at again only when the sheet is set.
    setStyleSheet(styleSheet());
}

void CTreeViewFiles::onHeaderViewContextMenurequested()
{
    CContextMenu::showHeaderContextMenu(model(), header());
}

// ---- events ----------------------------------------------------------------------------------

void CTreeViewFiles::contextMenuEvent(QContextMenuEvent *event)
{
    // Carries a global position, unlike the QWidget signal of the same name. This handler runs
    // under the default context menu policy; with Qt::CustomContextMenu Qt emits QWidget's signal
    // instead.
    emit customContextMenuRequested(event->globalPos(), event->modifiers());
    QTreeView::contextMenuEvent(event);
}

bool CTreeViewFiles::event(QEvent *event)
{
    // Accepting the override makes Qt deliver the key as an ordinary press instead of triggering a
    // shortcut. keyPressEvent uses the same test, so a key claimed here is also handled there.
    if (event->type() == QEvent::ShortcutOverride && isCopyOrPaste(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QTreeView::event(event);
}

void CTreeViewFiles::keyPressEvent(QKeyEvent *event)
{
    if (isCopyOrPaste(event)) {
        // Passes on the platform's standard sequence rather than the keys pressed, so Ctrl+Insert
        // arrives at the controller as Ctrl+C.
        const QKeySequence sequence(event->matches(QKeySequence::Copy) ? QKeySequence::Copy : QKeySequence::Paste);
        sFileModelController()->handleKeySequence(sequence);
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void CTreeViewFiles::dragEnterEvent(QDragEnterEvent *event)
{
    checkDrop(event);
    // The base class may change the action, so checkDrop's result is saved and put back
    // afterwards.
    const Qt::DropAction action = event->dropAction();
    QTreeView::dragEnterEvent(event);
    event->setDropAction(action);
    // Accepted even when the action is IgnoreAction: without an accepted enter Qt sends no drag
    // moves, and a later position may well allow the drop.
    event->accept();
}

void CTreeViewFiles::dragMoveEvent(QDragMoveEvent *event)
{
    const QModelIndex index = checkDrop(event);
    const Qt::DropAction action = event->dropAction();
    QTreeView::dragMoveEvent(event);
    event->setDropAction(action);
    m_DropIndicator = QRect();
    const int kind = index.isValid() ? index.data(CFileModel::ItemTypeRole).toInt() : 0;
    if (kind != 0) {
        // Looked up again because checkDrop returns a source index, while visualRect needs one of
        // the view's model. Column 0 makes the indicator start at the item's indentation.
        const QModelIndex viewIndex = indexAt(event->pos()).sibling(indexAt(event->pos()).row(), 0);
        const QRect row = visualRect(viewIndex);
        m_DropIndicator = QRect(QPoint(row.left() + 1, row.top()),
                                QPoint(viewport()->width() - viewport()->x() - 4, row.bottom()));
        // A drop on a file lands in the file's folder, so a line below the row replaces the frame.
        // For a row covering y 40 to 59 the line lies at y 60; its height of 1 tells paintEvent to
        // draw a line.
        if (kind == CFileModelItemBase::FILE_ITEM)
            m_DropIndicator = QRect(m_DropIndicator.left(), row.bottom() + 1, m_DropIndicator.width(), 1);
    }
    event->accept();
    viewport()->update();
}

void CTreeViewFiles::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_DropIndicator = QRect();
    QTreeView::dragLeaveEvent(event);
    event->accept();
}

void CTreeViewFiles::dropEvent(QDropEvent *event)
{
    m_DropIndicator = QRect();
    // Checked again for the drop itself, since the position and the modifiers are those of this
    // event. A refused drop never reaches the base class and so not the model.
    checkDrop(event);
    if (event->dropAction() == Qt::IgnoreAction)
        event->ignore();
    else
        QAbstractItemView::dropEvent(event);
    viewport()->update();
}

QRect CTreeViewFiles::freeArea() const
{
    QRect area = viewport()->rect();
    const QAbstractItemModel *rows = model();
    if (!rows)
        return area;
    // An empty model gives row -1 and an invalid index, which leaves the whole viewport free.
    QModelIndex last = rows->index(rows->rowCount(rootIndex()) - 1, 0, rootIndex());
    // Goes down through expanded last rows to the lowest one shown: if the last top-level folder
    // is open with three children, the walk moves on to its child 2.
    while (last.isValid() && isExpanded(last) && rows->rowCount(last) > 0)
        last = rows->index(rows->rowCount(last) - 1, 0, last);
    // With a viewport 300 high and a last row ending at y 119, the area starts at 120 and is 180
    // high. Rows reaching below the viewport give a negative height, which paintStatePicture turns
    // down.
    if (last.isValid())
        area.setTop(qMax(area.top(), visualRect(last).bottom() + 1));
    return area;
}

void CTreeViewFiles::paintStatePicture()
{
    if (m_StatePicture.isNull())
        return;
    const QRect free = freeArea();
    QSize size = m_StatePicture.size();
    if (size.width() > free.width() || size.height() > free.height())
        size.scale(free.size(), Qt::KeepAspectRatio);
    // The picture is only ever made smaller, and not below a third of its height: one 300 high is
    // drawn at 100 but not at 99.
    if (size.height() < m_StatePicture.height() / 3)
        return;
    QRect target(QPoint(), size);
    target.moveCenter(free.center());
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, m_StatePicture);
}

void CTreeViewFiles::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    // The picture keeps its place below the rows: the moved rows are not
    // simply shifted over it.
    if (!m_StatePicture.isNull())
        viewport()->update();
}

void CTreeViewFiles::paintEvent(QPaintEvent *event)
{
    // Drawn first, below the rows only: the rows are painted over the
    // background, never the picture over a row.
    paintStatePicture();
    QTreeView::paintEvent(event);
    if (m_DropIndicator.isNull())
        return;
    // Opened after the base class has painted, so the indicator lies over the rows. The painter
    // for the picture is closed by then, as a widget takes only one active painter at a time.
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::blue, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (m_DropIndicator.height() == 1)
        painter.drawLine(m_DropIndicator.topLeft(), m_DropIndicator.topRight());
    else
        painter.drawRoundedRect(m_DropIndicator, 6.0, 6.0);
    // Each indicator is painted once; the next drag move sets it again, so none stays behind when
    // the drag ends.
    m_DropIndicator = QRect();
}

// ---- the drop check --------------------------------------------------------------------------

QModelIndex CTreeViewFiles::checkDrop(QDropEvent *event)
{
    if (!viewport()->rect().contains(event->pos())) {
        event->setDropAction(Qt::IgnoreAction);
        return QModelIndex();
    }
    QModelIndex index = indexAt(event->pos());
    // The cast below needs an index of the source model, whose internal pointer is the item. If
    // the view shows a proxy model, setSortProxy has to be called with it first.
    if (m_Proxy)
        index = m_Proxy->mapToSource(index);
    auto *target = index.isValid() ? static_cast<CFileModelItemBase *>(index.internalPointer()) : nullptr;
    // The blank area below the rows has no item, so a drop there is refused.
    if (index.row() < 0 || index.column() < 0 || !model() || !target || !event->mimeData()) {
        event->setDropAction(Qt::IgnoreAction);
        return index;
    }
    const bool internal = event->mimeData()->hasFormat(QLatin1String(InternalFormat));
    event->setDropAction(internal ? internalDropAction(event, target) : outsideDropAction(event, target));
    return index;
}

Qt::DropAction CTreeViewFiles::internalDropAction(QDropEvent *event, CFileModelItemBase *target)
{
    // The file IDs live in the CFileMimeData object itself; data that carries the format name but
    // is of another class is refused.
    const auto *data = qobject_cast<const CFileMimeData *>(event->mimeData());
    if (!data || data->fileIDs().isEmpty())
        return Qt::IgnoreAction;
    // The first file stands for all when Spaces are compared, so the dragged files are taken to
    // come from one Space.
    const CDBFile first = CDBFile::getByID(data->fileIDs().constFirst());
    if (first.isNull())
        return Qt::IgnoreAction;
    const bool crossSpace = first.getSpaceID() != target->spaceID();
    const int kind = target->getType();
    if (crossSpace && kind == CFileModelItemBase::TRASH_ITEM)
        return Qt::IgnoreAction;
    // Paths are compared only within one Space, where equal paths mean the same folder.
    if (!crossSpace && (kind & (CFileModelItemBase::SPACE_ITEM | CFileModelItemBase::FOLDER_ITEM
                                | CFileModelItemBase::FILE_ITEM | CFileModelItemBase::TRASH_ITEM))
        && dropsFolderIntoItself(data->fileIDs(), target))
        return Qt::IgnoreAction;
    // A modifier only chooses between copy and move; the target is checked
    // for whichever action the drop takes, and a move never crosses Spaces.
    const bool modifierChoice =
        event->keyboardModifiers() != Qt::NoModifier && event->proposedAction() != Qt::LinkAction;
    if (crossSpace) {
        if (!canAddFiles(target))
            return Qt::IgnoreAction;
        return Qt::CopyAction;
    }
    // Within a Space a drop without a modifier is a move, even if the event proposes a copy. A
    // modifier that proposes a copy, commonly Ctrl, makes it one and is tested with canAddFiles
    // instead of canMoveInto.
    if (modifierChoice && event->proposedAction() == Qt::CopyAction)
        return canAddFiles(target) ? Qt::CopyAction : Qt::IgnoreAction;
    return canMoveInto(target) ? Qt::MoveAction : Qt::IgnoreAction;
}

Qt::DropAction CTreeViewFiles::outsideDropAction(QDropEvent *event, CFileModelItemBase *target)
{
    if (target->getType() == CFileModelItemBase::TRASH_ITEM || !canAddFiles(target))
        return Qt::IgnoreAction;
    // Files from outside are only ever copied. A held modifier, such as Shift for a move, refuses
    // the drop unless the proposed action is a link, which is taken as a copy.
    const bool plain = event->keyboardModifiers() == Qt::NoModifier || event->proposedAction() == Qt::LinkAction;
    return plain ? Qt::CopyAction : Qt::IgnoreAction;
}

bool CTreeViewFiles::dropsFolderIntoItself(const QList<quint32> &fileIDs, CFileModelItemBase *target)
{
    const QString targetFolder = targetFolderText(target);
    bool ok = false;
    // This query runs during drag moves as well as on the drop, so added work here slows the drag.
    CDBQuery query = CDBAPI().getFilesByIDs(fileIDs, CDBFileFlag().getSqlList(VisibleEntries));
    const QList<CDBFile> rows = CDBFile::listFromQuery(query, &ok);
    for (const CDBFile &row : rows) {
        const bool trashed = row.getFlags() & CDBFileFlag::Trashed;
        // Plain files cannot contain the target, and a folder is compared only with a target in
        // the same trashed state.
        if (trashed != target->isTrashed() || !(row.getFlags() & CDBFileFlag::Directory))
            continue;
        const QString directory = CPath(row.getPath() + row.getName()).toFolderText();
        // Dragging "/a/b/" onto "/a/b/" or "/a/b/c/" matches, onto "/a/" does not. Both texts need
        // the closing slash, or "/a/b" would also match "/a/bc".
        if (targetFolder.startsWith(directory))
            return true;
    }
    return false;
}
