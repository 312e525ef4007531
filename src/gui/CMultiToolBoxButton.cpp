/*
 * Draws one tab of the tool box through the current style. The button knows only its index and its
 * selected mark; the page count and the open state of its neighbours are asked from the box at
 * each paint, so the box must renumber its buttons whenever pages come or go.
 */
#include "gui/CMultiToolBoxButton.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolBox>

#include "gui/CMultiToolBox.h"

namespace {

const int s_MinimumHeight = 26;

} // namespace

CMultiToolBoxButton::CMultiToolBoxButton(CMultiToolBox *toolBox, QWidget *parent)
    : QAbstractButton(parent)
    , m_ToolBox(toolBox)
{
    setBackgroundRole(QPalette::Window);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setFocusPolicy(Qt::NoFocus);
}

void CMultiToolBoxButton::setSelected(bool selected)
{
    m_Selected = selected;
    update();
}

int CMultiToolBoxButton::smallIconSize() const
{
    return style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, m_ToolBox);
}

// With a 16 pixel icon and a text of 60 by 15, the width is 8 + 18 + 60 = 86; the heights 24 and
// 23 both fall below the minimum, so the result is 86 by 26.
QSize CMultiToolBoxButton::sizeHint() const
{
    QSize iconSize(8, 8);
    if (!icon().isNull()) {
        const int s = smallIconSize();
        iconSize += QSize(s + 2, s);
    }
    QSize textSize = fontMetrics().size(Qt::TextShowMnemonic, text()) + QSize(0, 8);
    // Qt 5 has no global strut any more (it was deprecated at 0 by default).
    return QSize(iconSize.width() + textSize.width(),
                 qMax(qMax(iconSize.height(), textSize.height()), s_MinimumHeight));
}

QSize CMultiToolBoxButton::minimumSizeHint() const
{
    if (icon().isNull())
        return QSize();
    const int s = smallIconSize();
    return QSize(s + 8, s + 8);
}

void CMultiToolBoxButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionToolBox option;
    option.initFrom(this);
    if (m_Selected)
        option.state |= QStyle::State_Selected;
    if (isDown())
        option.state |= QStyle::State_Sunken;
    option.text = text();
    option.icon = icon();

    const int count = m_ToolBox->count();
    // Tested first, because a single tab has index 0 and would also match the beginning.
    if (count == 1)
        option.position = QStyleOptionToolBox::OnlyOneTab;
    else if (m_Index == 0)
        option.position = QStyleOptionToolBox::Beginning;
    else if (m_Index == count - 1)
        option.position = QStyleOptionToolBox::End;
    else
        option.position = QStyleOptionToolBox::Middle;

    // The box answers false for -1 and for an index past the end, so the outer tabs need no check.
    // When both neighbours are open, the previous one wins.
    if (m_ToolBox->isIndexOpen(m_Index - 1))
        option.selectedPosition = QStyleOptionToolBox::PreviousIsSelected;
    else if (m_ToolBox->isIndexOpen(m_Index + 1))
        option.selectedPosition = QStyleOptionToolBox::NextIsSelected;
    else
        option.selectedPosition = QStyleOptionToolBox::NotAdjacent;

    style()->drawControl(QStyle::CE_ToolBoxTab, &option, &painter, m_ToolBox);
}
