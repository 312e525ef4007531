#pragma once

#include <QWidget>

#include "core/CNotification.h"

class CClickableFrame;
class CElidedLabel;
class CNotificationWidgetItemContainer;
class QFrame;
class QLabel;
class QPushButton;

// One row of the notification pop-up: the time (and the date of an older
// day), the text as plain text and a close button that removes the
// notification from the centre.
class CNotificationWidgetItem : public QWidget
{
    Q_OBJECT

public:
    CNotificationWidgetItem(QWidget *parent, CNotificationWidgetItemContainer *container,
                            const CNotification &notification);

    const CNotification &notification() const { return m_Notification; }

    CClickableFrame *frameNotification = nullptr;
    QLabel *lblTime = nullptr;
    QLabel *lblDate = nullptr;
    CElidedLabel *lblNotification = nullptr;
    QPushButton *puBnCancel = nullptr;
    QFrame *line = nullptr;

public slots:
    void onClose();
    void onDoubleClick();

private:
    void setupUi();

    CNotificationWidgetItemContainer *m_Container;
    CNotification m_Notification;
};
