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

bool CClickable::invokeOnParent(const char *method)
{
    const bool ok = QMetaObject::invokeMethod(parent(), method, Qt::QueuedConnection);
    ZQ_ASSERT(ok);
    return ok;
}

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
        // A failed invocation keeps the press for the next release.
        if (m_Pressed && invokeOnParent("clicked"))
            m_Pressed = false;
        return true;
    case QEvent::MouseButtonDblClick:
        invokeOnParent("doubleClicked");
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}
