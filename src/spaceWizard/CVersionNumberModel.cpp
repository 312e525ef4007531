/*
 * Turns an entry's text into its count when the user role is asked for; other roles pass through.
 */
#include "spaceWizard/CVersionNumberModel.h"

QString CVersionNumberModel::unlimitedText()
{
    return QStringLiteral("unlimited");
}

QVariant CVersionNumberModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (role != Qt::UserRole)
        return QStandardItemModel::data(index, role);
    const QString text = QStandardItemModel::data(index, Qt::DisplayRole).toString();
    if (text == unlimitedText())
        return QVariant(quint32(-1));
    // Text that is no plain number gives 0.
    return QVariant(text.toInt());
}
