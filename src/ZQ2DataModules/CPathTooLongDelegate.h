#pragma once

#include <QStyledItemDelegate>

#include "kernel/CKernel.h"

// The item delegate of the file tree; it draws as the styled delegate does.
class CPathTooLongDelegate : public QStyledItemDelegate, public CGuiKernel
{
    Q_OBJECT

public:
    explicit CPathTooLongDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
