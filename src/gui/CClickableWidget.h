#pragma once

#include <memory>

#include "gui/CClickable.h"

// A Qt widget class that signals clicks: it carries a CClickable on itself.
// A template has no meta-object: the concrete classes declare the signals
// clicked() and doubleClicked() and pass the CClickable's on to them with
// passClicks().
template <typename T>
class CClickableWidget : public T
{
public:
    explicit CClickableWidget(QWidget *parent = nullptr)
        : T(parent)
        , m_Clickable(new CClickable(this))
    {
    }

    ~CClickableWidget() override
    {
        // The filter goes before the widget it watches.
        m_Clickable.reset();
    }

protected:
    // Queued, as a click is told once the mouse event is done.
    template <typename Derived>
    void passClicks(Derived *self, void (Derived::*clicked)(), void (Derived::*doubleClicked)())
    {
        QObject::connect(m_Clickable.get(), &CClickable::doClicked, self, clicked, Qt::QueuedConnection);
        QObject::connect(m_Clickable.get(), &CClickable::doDoubleClicked, self, doubleClicked, Qt::QueuedConnection);
    }

private:
    std::unique_ptr<CClickable> m_Clickable;
};
