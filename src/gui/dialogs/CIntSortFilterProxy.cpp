/*
 * Replaces the base model's sort comparison by a numeric one and keeps the rows sorted while the
 * source model changes.
 */
#include "gui/dialogs/CIntSortFilterProxy.h"

#include "threading/logging/CLogStream.h"

CIntSortFilterProxy::CIntSortFilterProxy(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
    setSortLocaleAware(true);
}

CIntSortFilterProxy::~CIntSortFilterProxy() = default;

bool CIntSortFilterProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (left.column() != right.column()) {
        zqPrintAssert("left.column() == right.column()", __FILE__, __LINE__);
        return false;
    }
    // toUInt also gives 0 for "-3" and "4294967296", which do not fit.
    return left.data(Qt::DisplayRole).toString().toUInt() < right.data(Qt::DisplayRole).toString().toUInt();
}
