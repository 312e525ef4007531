#pragma once

#include <QStandardItemModel>

// The entries of the versions combo box: "unlimited" or a count. The user
// role gives the count, -1 (as unsigned 32-bit: 4294967295) for unlimited.
class CVersionNumberModel : public QStandardItemModel
{
    Q_OBJECT

public:
    using QStandardItemModel::QStandardItemModel;

    // The one text of an unlimited count, the same in every language.
    static QString unlimitedText();

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};
