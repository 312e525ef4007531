#include "gui/CNotificationWindow.h"

#include "core/CNotificationCenter.h"

CNotificationWindow::CNotificationWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("CNotificationWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
}

bool CNotificationWindow::fetchNotifications()
{
    m_Notifications = sNotificationCenter()->getNotifications();
    return !m_Notifications.isEmpty();
}

void CNotificationWindow::onShow()
{
    show();
}
