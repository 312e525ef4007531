/*
 * Checks an action at the moment its shortcut arrives and swallows the event when the context
 * menu's validation leaves the action disabled.
 */
#include "gui/CActionEventFilter.h"

#include <QAction>
#include <QEvent>

#include "gui/CContextMenu.h"
#include "threading/logging/CLogStream.h"

CActionEventFilter::CActionEventFilter(CContextMenu *contextMenu, QObject *parent)
    : QObject(parent)
    , m_ContextMenu(contextMenu)
{
}

bool CActionEventFilter::eventFilter(QObject *object, QEvent *event)
{
    if (!m_ContextMenu) {
        ZQ_ASSERT(m_ContextMenu);
        return false;
    }
    if (event->type() != QEvent::Shortcut)
        return false;
    auto *action = qobject_cast<QAction *>(object);
    if (!action) {
        ZQ_ASSERT(action);
        return false;
    }
    m_ContextMenu->validateSingleAction(action);
    const bool valid = action->isEnabled();
    // The verdict must be read before this line. Qt delivers no shortcut to a disabled action, so
    // one left disabled would not reach this filter again.
    action->setEnabled(true);
    return !valid;
}
