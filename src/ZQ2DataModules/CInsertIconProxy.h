#pragma once

#include <QSortFilterProxyModel>

class CAddressBookModel;

// The member rows of the address book with their icons, under the header
// "Users" (the model of the member invitation's name completer).
class CInsertIconProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit CInsertIconProxy(CAddressBookModel *list);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    CAddressBookModel *m_Model;
};
