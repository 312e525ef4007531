#pragma once

#include <QSortFilterProxyModel>

// Sorts its rows by the display text read as an unsigned number, so that
// "10" comes after "7"; texts that are no number count as 0.
class CIntSortFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit CIntSortFilterProxy(QObject *parent = nullptr);
    ~CIntSortFilterProxy() override;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};
