/*
 * Passes painter, option and index on unchanged, so the look comes from the model's roles and the
 * style.
 */
#include "ZQ2DataModules/CPathTooLongDelegate.h"

CPathTooLongDelegate::CPathTooLongDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void CPathTooLongDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
}
