/*
 * Turns the application's activation events into the inactive flag of the poller task. It only
 * watches: the filter returns false on every path, so no event is held back.
 */
#include "gui/ApplicationEventFilter.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QApplicationStateChangeEvent>

#include "RegServerCom/CRegServer.h"
#include "app/GuiGlobal.h"
#include "core/CGlobal.h"
#include "gui/CMainFormBase.h"

ApplicationEventFilter::ApplicationEventFilter(QObject *parent)
    : QObject(parent)
{
}

bool ApplicationEventFilter::eventFilter(QObject *object, QEvent *event)
{
    // Widgets receive copies of some of these; the application's own count.
    if (object != qApp)
        return false;
    // Stays false for a deactivation and for every application state other than ApplicationActive.
    bool active = false;
    switch (event->type()) {
    case QEvent::ApplicationActivate:
        active = true;
        break;
    case QEvent::ApplicationDeactivate:
        break;
    case QEvent::ApplicationStateChange:
        active = static_cast<QApplicationStateChangeEvent *>(event)->applicationState() == Qt::ApplicationActive;
        break;
    default:
        return false;
    }
    // Leaving here keeps the poller's present mode. A deactivation is not subject to this test and
    // always gets through.
    if (active && hasMainFormBase() && sMainFormBase()->isPointerOverNotification())
        return false;
    sRegServer()->pollerTask().setApplicationInactive(!active);
    return false;
}
