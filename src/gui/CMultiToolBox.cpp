/*
 * Stacks pages in one column inside a scroll area, each a tab button above a frame that holds the
 * caller's widget. Whether a page is open is not stored apart: the frame's hidden flag is the
 * truth, and setOpen keeps the button's mark in step with it. After pages are added, removed,
 * opened or closed, updateTabs must run, because the buttons carry their own index and a colour
 * that depends on the page above. Clicks and destroyed widgets are matched to their page by
 * pointer, since indexes shift.
 */
#include "gui/CMultiToolBox.h"

#include <QEvent>
#include <QFrame>
#include <QLayout>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "gui/CMultiToolBoxButton.h"
#include "threading/logging/CLogStream.h"

CMultiToolBox::CMultiToolBox(QWidget *parent)
    : QScrollArea(parent)
    , m_Contents(new QWidget(this))
{
    setWidgetResizable(true);
    setBackgroundRole(QPalette::Button);
    m_Contents->setObjectName(QStringLiteral("multiToolBoxContents"));
    setWidget(m_Contents);
    relayout();
}

CMultiToolBox::~CMultiToolBox()
{
    // The pages' widgets die with the contents; their destroyed() signals
    // must not reach a half-destroyed tool box.
    for (const Page &page : qAsConst(m_Pages))
        disconnect(page.widget, nullptr, this, nullptr);
}

void CMultiToolBox::addItem(QWidget *widget, const QString &text)
{
    addItem(widget, QIcon(), text);
}

// The widget is reparented into the new frame and from then on dies with the box. A null widget is
// ignored.
void CMultiToolBox::addItem(QWidget *widget, const QIcon &icon, const QString &text)
{
    if (!widget)
        return;
    connect(widget, &QObject::destroyed, this, &CMultiToolBox::_q_widgetDestroyed);

    auto *button = new CMultiToolBoxButton(this, m_Contents);
    button->setObjectName(QStringLiteral("qt_toolbox_toolboxbutton"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(sizePolicy().hasHeightForWidth());
    button->setSizePolicy(policy);
    connect(button, &QAbstractButton::clicked, this, &CMultiToolBox::_q_buttonClicked);

    auto *frame = new QFrame(m_Contents);
    frame->setFrameStyle(QFrame::NoFrame);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    widget->setParent(frame);
    frameLayout->addWidget(widget);
    // Overwrites the margins of the widget's own layout, so that its content sits flush under the
    // tab.
    if (widget->layout())
        widget->layout()->setContentsMargins(0, 0, 0, 0);
    // Without an explicit hide the child frame would count as not hidden, and the page would start
    // open.
    frame->hide();

    button->setText(text);
    button->setIcon(icon);
    m_Pages.append({ button, frame, widget });
    relayout();
    button->show();
    updateTabs();
    itemInserted(-1);
}

void CMultiToolBox::setItemText(int index, const QString &text)
{
    if (validIndex(index))
        m_Pages.at(index).button->setText(text);
}

int CMultiToolBox::indexOf(QWidget *widget) const
{
    for (int i = 0; i < m_Pages.size(); ++i) {
        if (m_Pages.at(i).widget == widget)
            return i;
    }
    return -1;
}

// Asks isHidden rather than !isVisible: an open page stays open while the whole box or its window
// is hidden.
bool CMultiToolBox::isIndexOpen(int index) const
{
    return validIndex(index) && !m_Pages.at(index).frame->isHidden();
}

CMultiToolBoxButton *CMultiToolBox::button(int index) const
{
    return validIndex(index) ? m_Pages.at(index).button : nullptr;
}

// Needs a valid index, which the callers check. Updating the tabs and emitting the signal are left
// to them.
void CMultiToolBox::setOpen(int index, bool open)
{
    const Page &page = m_Pages.at(index);
    page.button->setSelected(open);
    page.frame->setVisible(open);
}

void CMultiToolBox::toggleIndex(int index)
{
    if (!validIndex(index))
        return;
    setOpen(index, !isIndexOpen(index));
    updateTabs();
    // Emitted last, so that a slot sees the new state and the finished tabs.
    emit currentChanged(index);
}

// Unlike toggleIndex this emits no currentChanged, and closing a closed page is harmless.
void CMultiToolBox::closeIndex(int index)
{
    if (!validIndex(index))
        return;
    if (isIndexOpen(index))
        setOpen(index, false);
    updateTabs();
}

void CMultiToolBox::setIndexVisible(int index, bool visible)
{
    if (!validIndex(index))
        return;
    // Closed first, or the page would stay on screen without a tab to close it. Showing the tab
    // again leaves the page closed.
    if (!visible)
        closeIndex(index);
    m_Pages.at(index).button->setVisible(visible);
}

void CMultiToolBox::toggleWidget(QWidget *widget)
{
    const int index = indexOf(widget);
    if (index < 0) {
        ZQ_WARNING << "CMultiToolBox::toggleWidget: widget not contained in tool box";
        return;
    }
    toggleIndex(index);
}

void CMultiToolBox::_q_buttonClicked()
{
    for (const Page &page : qAsConst(m_Pages)) {
        if (page.button == sender()) {
            // The loop ends right after this call, as a slot on currentChanged may change the page
            // list.
            toggleIndex(indexOf(page.widget));
            return;
        }
    }
}

// The widget is already in its QObject destructor here, so its pointer is only compared, not used.
void CMultiToolBox::_q_widgetDestroyed(QObject *object)
{
    for (int i = 0; i < m_Pages.size(); ++i) {
        if (m_Pages.at(i).widget != object)
            continue;
        // Taken out of the list before updateTabs runs, which reads the widgets of open pages.
        const Page page = m_Pages.takeAt(i);
        m_Layout->removeWidget(page.button);
        m_Layout->removeWidget(page.frame);
        // The frame still lists the dying widget as its child; deleting the frame now would delete
        // that widget a second time.
        page.frame->deleteLater();
        delete page.button;
        updateTabs();
        itemRemoved(i);
        if (m_Pages.isEmpty())
            emit currentChanged(-1);
        return;
    }
}

void CMultiToolBox::relayout()
{
    // A widget holds one layout at a time, so the old one goes first; deleting a layout leaves its
    // widgets alive. On the first call the pointer is null and nothing happens.
    delete m_Layout;
    m_Layout = new QVBoxLayout(m_Contents);
    m_Layout->setContentsMargins(0, 0, 0, 0);
    m_Layout->setSpacing(0);
    for (const Page &page : qAsConst(m_Pages)) {
        m_Layout->addWidget(page.button);
        m_Layout->addWidget(page.frame);
    }
    m_Layout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // Only the spacer has a stretch factor, so it takes the spare height and the tabs stay packed
    // at the top.
    m_Layout->setStretch(m_Layout->count() - 1, 5);
}

// Numbers the buttons and colours each by the page before it. With page 0 open and pages 1 and 2
// closed, button 1 takes the colour of page 0 and button 2 the window colour. The first button has
// no page before it, so the look-up at i - 1 stays in range.
void CMultiToolBox::updateTabs()
{
    bool previousOpen = false;
    for (int i = 0; i < m_Pages.size(); ++i) {
        CMultiToolBoxButton *button = m_Pages.at(i).button;
        button->setIndex(i);
        if (previousOpen) {
            // The tab under an open page takes that page's background.
            QWidget *widget = m_Pages.at(i - 1).widget;
            QPalette palette = button->palette();
            palette.setColor(button->backgroundRole(), widget->palette().color(widget->backgroundRole()));
            button->setPalette(palette);
            button->update();
        } else {
            // Back to the window colour, also from a colour taken before.
            if (button->testAttribute(Qt::WA_SetPalette))
                button->setPalette(QPalette());
            if (button->backgroundRole() != QPalette::Window)
                button->setBackgroundRole(QPalette::Window);
            button->update();
        }
        previousOpen = isIndexOpen(i);
    }
}

void CMultiToolBox::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::StyleChange)
        updateTabs();
    QScrollArea::changeEvent(event);
}

// Empty hooks for subclasses, called once the list and the tabs are up to date.
void CMultiToolBox::itemInserted(int)
{
}

void CMultiToolBox::itemRemoved(int)
{
}
