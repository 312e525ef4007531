#pragma once

#include <QList>
#include <QWidget>

#include "core/CNotification.h"

// The tray's notification pop-up. Its lists, fades and menu come with the
// notification window's own work; here it takes the centre's notifications
// and shows itself when there are any.
class CNotificationWindow : public QWidget
{
    Q_OBJECT

public:
    explicit CNotificationWindow(QWidget *parent = nullptr);

    // Takes the current notifications of the centre; true when there is one.
    bool fetchNotifications();
    const QList<CNotification> &notifications() const { return m_Notifications; }

public slots:
    void onShow();

signals:
    void doShowMainWindow();
    void doAlertMainWindow();

private:
    QList<CNotification> m_Notifications;
};
