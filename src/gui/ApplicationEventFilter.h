#pragma once

#include <QObject>

// Installed on the application: the message-box poller runs in foreground
// mode while the application is active. An activation while the pointer is
// over the notification pop-up does not count.
class ApplicationEventFilter : public QObject
{
    Q_OBJECT

public:
    explicit ApplicationEventFilter(QObject *parent = nullptr);

    bool eventFilter(QObject *object, QEvent *event) override;
};
