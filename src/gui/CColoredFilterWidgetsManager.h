#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

// Colours a view's search widgets while any of its filters is active: each
// filter owns a bit of the mask; the widgets' property "filteractive" is true
// while the mask is not 0, and their style sheets are applied again so that
// [filteractive="true"] rules take effect. Copyable, so that the main window
// keeps one per view by value; a copy has the same parent, mask and widgets.
class CColoredFilterWidgetsManager : public QObject
{
    Q_OBJECT

public:
    explicit CColoredFilterWidgetsManager(QObject *parent = nullptr);
    CColoredFilterWidgetsManager(const CColoredFilterWidgetsManager &other);
    CColoredFilterWidgetsManager &operator=(const CColoredFilterWidgetsManager &other);
    ~CColoredFilterWidgetsManager() override;

    // A null widget or one already registered is ignored.
    void addWidget(QWidget *widget);
    void setFilterActive(int filterBits, bool active);

    int activeFilters() const { return m_ActiveFilters; }
    QList<QWidget *> widgets() const;

signals:
    void filterActive(bool active);

private:
    int m_ActiveFilters = 0;
    QList<QPointer<QWidget>> m_Widgets;
};
