#pragma once

#include <QSortFilterProxyModel>

#include "kernel/CKernel.h"

// Sorts each folder of the file tree with folders first and the Trash last
// in either direction, and filters the tree by a text and a filter type
// (CFileModelItemBase::FilterType); the items decide what matches.
class CFileSortProxy : public QSortFilterProxyModel, public CGuiKernel
{
    Q_OBJECT

public:
    explicit CFileSortProxy(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *sourceModel) override;
    Qt::DropActions supportedDragActions() const override;
    void setFilterText(const QString &text);
    void setFilterType(int filterType);
    QString filterText() const { return m_FilterText; }
    int filterType() const { return m_FilterType; }

signals:
    void filterUpdated();

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_FilterText;
    int m_FilterType = 0;
};
