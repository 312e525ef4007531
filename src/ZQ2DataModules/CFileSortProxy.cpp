/*
 * Sorts and filters the file tree between the model and its view. lessThan settles the order
 * between kinds of item itself and leaves two items of a like kind to the items' own lessThan.
 * filterAcceptsRow likewise asks the item whether it matches. Changing the text or the type
 * re-runs the filter before filterUpdated is emitted, so receivers already see the new rows.
 */
#include "ZQ2DataModules/CFileSortProxy.h"

#include "ZQ2DataModules/CFileModel.h"
#include "threading/logging/CLogStream.h"

CFileSortProxy::CFileSortProxy(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
    // The case and locale settings affect the base class comparison, which lessThan below uses
    // just as a fallback.
    setSortCaseSensitivity(Qt::CaseInsensitive);
    setSortLocaleAware(true);
}

void CFileSortProxy::setSourceModel(QAbstractItemModel *sourceModel)
{
    QSortFilterProxyModel::setSourceModel(sourceModel);
}

Qt::DropActions CFileSortProxy::supportedDragActions() const
{
    return sourceModel() ? sourceModel()->supportedDragActions() : QSortFilterProxyModel::supportedDragActions();
}

void CFileSortProxy::setFilterText(const QString &text)
{
    // Trimming makes a text of blanks count as no filter.
    m_FilterText = text.trimmed();
    invalidateFilter();
    emit filterUpdated();
}

void CFileSortProxy::setFilterType(int filterType)
{
    m_FilterType = filterType;
    invalidateFilter();
    emit filterUpdated();
}

bool CFileSortProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (left.column() != right.column()) {
        ZQ_ASSERT(left.column() == right.column());
        return false;
    }
    auto *model = dynamic_cast<CFileModel *>(sourceModel());
    if (!model) {
        ZQ_ASSERT(model);
        return QSortFilterProxyModel::lessThan(left, right);
    }
    const int leftType = left.data(CFileModel::ItemTypeRole).toInt();
    const int rightType = right.data(CFileModel::ItemTypeRole).toInt();
    const bool ascending = sortOrder() == Qt::AscendingOrder;
    const int fileLike = CFileModelItemBase::FILE_ITEM | CFileModelItemBase::TEMP_FILE_ITEM;
    const int nonFolder = fileLike | CFileModelItemBase::TRASH_ITEM;
    // For descending order Qt calls lessThan with the two sides swapped, so a fixed position needs
    // an answer that depends on the direction. Take a folder and a file: ascending, folder < file
    // is true and the folder comes first; descending, file < folder is true, which again puts the
    // folder first. The same reasoning keeps the Trash behind files and folders.
    if (leftType == CFileModelItemBase::FOLDER_ITEM && (rightType & nonFolder))
        return ascending;
    if ((leftType & nonFolder) && rightType == CFileModelItemBase::FOLDER_ITEM)
        return !ascending;
    if ((leftType & fileLike) && rightType == CFileModelItemBase::TRASH_ITEM)
        return ascending;
    if (leftType == CFileModelItemBase::TRASH_ITEM && (rightType & fileLike))
        return !ascending;
    // Mixed pairs with a folder or the Trash have been answered above. This matters because the
    // Trash item's lessThan asserts when the other item is of a different type.
    CFileModelItemBase *leftItem = model->getItem(left);
    CFileModelItemBase *rightItem = model->getItem(right);
    if (!leftItem || !rightItem) {
        ZQ_ASSERT(leftItem && rightItem);
        return QSortFilterProxyModel::lessThan(left, right);
    }
    return leftItem->lessThan(rightItem, left.column());
}

bool CFileSortProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (m_FilterText.isEmpty() && m_FilterType == CFileModelItemBase::FT_All)
        return true;
    auto *model = dynamic_cast<CFileModel *>(sourceModel());
    if (!model) {
        ZQ_ASSERT(model);
        return true;
    }
    // A rejected row hides its whole subtree, so a folder item has to match on behalf of the
    // entries below it. Rows without an item are kept.
    CFileModelItemBase *item = model->getItem(model->index(sourceRow, 0, sourceParent));
    return !item || item->matchesFilter(m_FilterType, m_FilterText);
}
