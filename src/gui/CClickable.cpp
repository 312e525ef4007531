/*
 * Watches its parent through an event filter and swallows the three mouse events it turns into
 * signals.
 */
#include "gui/CClickable.h"

#include <QEvent>
#include <QMetaObject>

#include "threading/logging/CLogStream.h"

CClickable::CClickable(QObject *parent)
    : QObject(parent)
{
    ZQ_ASSERT(parent);
    if (parent)
        parent->installEventFilter(this);
}

CClickable::~CClickable() = default;

bool CClickable::eventFilter(QObject *watched, QEvent *event)
{
    ZQ_ASSERT(watched);
    if (!watched)
        return true;
    if (watched != parent())
        return QObject::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_Pressed = true;
        return true;
    case QEvent::MouseButtonRelease:
        // In a double click Qt sends press, release, double click, release; the last release finds
        // m_Pressed false, so doClicked() is emitted once and not twice.
        if (m_Pressed) {
            m_Pressed = false;
            emit doClicked();
        }
        return true;
    case QEvent::MouseButtonDblClick:
        emit doDoubleClicked();
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}
