/*
 * Keeps a bit mask of active filters and restyles the registered widgets whenever a bit is set or
 * cleared. Widgets are held weakly, and widgets() leaves out the destroyed ones.
 */
#include "gui/CColoredFilterWidgetsManager.h"

#include <QVariant>

CColoredFilterWidgetsManager::CColoredFilterWidgetsManager(QObject *parent)
    : QObject(parent)
{
}

// A QObject cannot be copied, so the base is built anew; connections made to the other object's
// filterActive() do not carry over.
CColoredFilterWidgetsManager::CColoredFilterWidgetsManager(const CColoredFilterWidgetsManager &other)
    : QObject(other.parent())
    , m_ActiveFilters(other.m_ActiveFilters)
    , m_Widgets(other.m_Widgets)
{
}

CColoredFilterWidgetsManager &CColoredFilterWidgetsManager::operator=(const CColoredFilterWidgetsManager &other)
{
    if (this != &other) {
        setParent(other.parent());
        m_ActiveFilters = other.m_ActiveFilters;
        m_Widgets = other.m_Widgets;
    }
    return *this;
}

CColoredFilterWidgetsManager::~CColoredFilterWidgetsManager() = default;

void CColoredFilterWidgetsManager::addWidget(QWidget *widget)
{
    if (!widget || widgets().contains(widget))
        return;
    m_Widgets.append(widget);
}

QList<QWidget *> CColoredFilterWidgetsManager::widgets() const
{
    QList<QWidget *> list;
    for (const QPointer<QWidget> &widget : m_Widgets) {
        if (widget)
            list.append(widget.data());
    }
    return list;
}

void CColoredFilterWidgetsManager::setFilterActive(int filterBits, bool active)
{
    // With mask 3, clearing bit 1 leaves 2, so the widgets stay coloured until bit 2 is cleared
    // too.
    if (active)
        m_ActiveFilters |= filterBits;
    else
        m_ActiveFilters &= ~filterBits;
    const bool anyActive = m_ActiveFilters != 0;
    for (QWidget *widget : widgets()) {
        widget->setProperty("filteractive", anyActive);
        widget->setStyleSheet(widget->styleSheet());
    }
    emit filterActive(anyActive);
}
