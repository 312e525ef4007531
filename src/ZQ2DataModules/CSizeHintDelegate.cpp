/*
 * Computes a row's size from the live widget and list geometry at each call, so a new width counts
 * only when the view asks again.
 */
#include "ZQ2DataModules/CSizeHintDelegate.h"

#include <QListWidget>
#include <QScrollBar>

CSizeHintDelegate::CSizeHintDelegate(QListWidget *list)
    : QItemDelegate(list) // owned by its list
    , m_List(list)
{
}

QSize CSizeHintDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(option)
    const QWidget *widget = m_List->indexWidget(index);
    // A row whose widget is not set yet gets an invalid size.
    if (!widget)
        return QSize();
    const QSize minimum = widget->minimumSizeHint();
    const int height = m_UseMinimumSizeHint && minimum.isValid() ? minimum.height() : widget->sizeHint().height();
    // A list 300 wide with a visible bar of 15 gives 285.
    int width = m_List->width();
    if (m_List->verticalScrollBar()->isVisible())
        width -= m_List->verticalScrollBar()->width();
    return QSize(width, height);
}
