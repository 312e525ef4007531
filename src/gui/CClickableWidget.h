#pragma once

#include <memory>

#include "gui/CClickable.h"

// A Qt widget class that signals clicks: it carries a CClickable on itself.
// A template has no meta-object: the concrete classes declare the signals
// clicked() and doubleClicked(), which the CClickable invokes by name.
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

private:
    std::unique_ptr<CClickable> m_Clickable;
};
