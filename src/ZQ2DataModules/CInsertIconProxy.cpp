/*
 * Narrows the address book's model to its member rows and supplies their icons. The rows
 * themselves come from the source model, but both the filter and the decoration ask the
 * CAddressBookModel for the row's widget, so source row numbers must match what rowWidget expects.
 * Everything else passes through to the base proxy.
 */
#include "ZQ2DataModules/CInsertIconProxy.h"

#include "ZQ2DataModules/CAddressBookItemWidget.h"
#include "ZQ2DataModules/CAddressBookModel.h"
#include "ZQ2DataModules/CAppIcons.h"
#include "threading/logging/CLogStream.h"

CInsertIconProxy::CInsertIconProxy(CAddressBookModel *list)
    : QSortFilterProxyModel(list)
    , m_Model(list)
{
    // m_Model is already set by the initialiser list, which filterAcceptsRow relies on once a
    // source model is attached.
    setSourceModel(list->model());
    setSortCaseSensitivity(Qt::CaseInsensitive);
}

bool CInsertIconProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    Q_UNUSED(sourceParent)
    const CAddressBookItemWidget *row = m_Model->rowWidget(sourceRow);
    // A source row without a widget is left out.
    return row && row->isMemberRow();
}

QVariant CInsertIconProxy::data(const QModelIndex &index, int role) const
{
    if (index.isValid() && index.column() == 0 && role == Qt::DecorationRole) {
        // rowWidget counts source rows, and filtering or sorting shifts the proxy's own.
        const QModelIndex sorceIndex = mapToSource(index);
        ZQ_ASSERT(!index.isValid() || sorceIndex.isValid());
        ZQ_ASSERT(sorceIndex.model() == m_Model->model());
        const CAddressBookItemWidget *row = m_Model->rowWidget(sorceIndex.row());
        if (!row)
            return QVariant();
        int iconNumber = 0;
        // Only the icon number is wanted; the other outputs are passed as null.
        row->getDisplayData(nullptr, &iconNumber, nullptr, nullptr);
        return sAppIcons()->getIcon(iconNumber);
    }
    return QSortFilterProxyModel::data(index, role);
}

QVariant CInsertIconProxy::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return tr("Users");
    return QSortFilterProxyModel::headerData(section, orientation, role);
}
