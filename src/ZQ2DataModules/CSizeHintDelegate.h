#pragma once

#include <QItemDelegate>

class QListWidget;

// Sizes each row of a list to its row widget: the widget's height and the
// list's width (less a visible vertical scroll bar).
class CSizeHintDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    explicit CSizeHintDelegate(QListWidget *list);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    bool m_UseMinimumSizeHint = false;

private:
    QListWidget *m_List;
};
