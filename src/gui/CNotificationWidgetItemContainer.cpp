/*
 * Keeps the row list, the vertical layout and the visibility of the section in step: the first row
 * added shows the section, removing the last one hides it, and the item frame is resized after
 * each change. A row taken out is hidden at once but deleted later, so it may ask for its own
 * removal.
 */
#include "gui/CNotificationWidgetItemContainer.h"

#include <QFrame>
#include <QVBoxLayout>

#include "gui/CGuiHelper.h"
#include "threading/logging/CLogStream.h"

CNotificationWidgetItemContainer::CNotificationWidgetItemContainer(QFrame *widget, QFrame *itemFrame)
    : m_Widget(widget)
    , m_ItemFrame(itemFrame)
{
    if (m_Widget)
        m_Widget->hide();
}

CNotificationWidgetItemContainer::~CNotificationWidgetItemContainer()
{
    // Rows removed earlier have left the list and await their deferred deletion, so none is
    // deleted twice.
    qDeleteAll(m_Items);
}

QVBoxLayout *CNotificationWidgetItemContainer::getLayout() const
{
    return m_ItemFrame ? qobject_cast<QVBoxLayout *>(m_ItemFrame->layout()) : nullptr;
}

void CNotificationWidgetItemContainer::addItem(QWidget *itm)
{
    if (!itm) {
        ZQ_ASSERT(itm);
        return;
    }
    // A row listed twice would be deleted twice by the destructor.
    if (m_Items.contains(itm))
        return;
    QVBoxLayout *layout = getLayout();
    if (!m_Widget || !m_ItemFrame || !layout) {
        ZQ_ASSERT(m_Widget);
        ZQ_ASSERT(m_ItemFrame);
        ZQ_ASSERT(layout);
        return;
    }
    // Ownership passes here; a row turned away above stays with its caller.
    m_Items.append(itm);
    layout->addWidget(itm);
    m_Widget->show();
    resize();
}

void CNotificationWidgetItemContainer::removeItem(QWidget *item)
{
    if (!m_Items.contains(item))
        return;
    item->hide();
    m_Items.removeOne(item);
    if (QVBoxLayout *layout = getLayout())
        layout->removeWidget(item);
    item->deleteLater();
    if (m_Items.isEmpty() && m_Widget)
        m_Widget->hide();
    resize();
}

void CNotificationWidgetItemContainer::clear()
{
    QVBoxLayout *layout = getLayout();
    for (QWidget *item : qAsConst(m_Items)) {
        item->hide();
        if (layout)
            layout->removeWidget(item);
        item->deleteLater();
    }
    m_Items.clear();
    if (m_Widget)
        m_Widget->hide();
    resize();
}

void CNotificationWidgetItemContainer::resize()
{
    if (!m_ItemFrame)
        return;
    m_ItemFrame->updateGeometry();
    CGuiHelper::adjustSizeUpwards(m_ItemFrame);
}
