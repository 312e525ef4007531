#pragma once

#include <QPoint>
#include <QTimeLine>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "core/CNotification.h"

class CNotificationWidgetItemContainer;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The tray's notification pop-up: the centre's notifications in the lists
// "Conflicts and Errors" and "Sent and Received", in the configured corner
// of the configured screen. It fades in, stays for the configured time and
// fades out; it never takes the focus.
class CNotificationWindow : public QWidget
{
    Q_OBJECT

public:
    enum Alignment { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3, Default = BottomRight };
    Q_ENUM(Alignment)
    enum DisplayState { Hidden = 0, FadingIn = 1, FadingOut = 2, Displayed = 3 };
    Q_ENUM(DisplayState)
    enum ItemFrame { ConflictsAndErrors = 0, SentAndReceived = 1 };
    Q_ENUM(ItemFrame)

    explicit CNotificationWindow(QWidget *parent = nullptr);
    ~CNotificationWindow() override;

    // Fills both lists from the centre; false when it has none.
    bool fetchNotifications();
    // The top-left point of the frame in the corner of the configured screen.
    QPoint getDisplayPosition(int alignment) const;

    DisplayState displayState() const { return m_DisplayState; }
    CNotificationWidgetItemContainer *container(ItemFrame frame) const;
    QTimer *hideTimer() { return &m_HideTimer; }
    QTimeLine *fadeTimeLine() { return &m_FadeTimeLine; }
    bool isContextMenuOpen() const { return m_ContextMenuOpen; }

    QFrame *frameHeader = nullptr;
    QLabel *lblIcon = nullptr;
    QLabel *lblNotificationHeadline = nullptr;
    QPushButton *puBnCancel = nullptr;
    QFrame *frameConflictsAndErrors = nullptr;
    QFrame *frameConflictsAndErrorsHeader = nullptr;
    QLabel *lblNotificationConflictsErrorsHeaderHeadline = nullptr;
    QFrame *frameConflictsAndErrorsItems = nullptr;
    QFrame *frameSentAndReceived = nullptr;
    QFrame *frameSentAndReceivedHeader = nullptr;
    QLabel *lblNotificationSentReceivedHeadline = nullptr;
    QFrame *frameSentAndReceivedItems = nullptr;

public slots:
    void onNewNotifications();
    void onSetOpacity(qreal opacity);
    void onAnimationFinished();
    void onShow();
    void onShowForced();
    void onHide();
    void onClose();
    void onCustomContextMenuRequested(const QPoint &position);

signals:
    void doShowMainWindow();
    void doAlertMainWindow();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setupUi();
    void retranslateUi();
    QFrame *makeSection(const char *name, QFrame *&header, QLabel *&headline, const char *headlineName,
                        QFrame *&items, const char *itemsName);
    void fadeIn();
    void fadeOut();
    void restartHideTimer();
    void setPointerOver(bool over);
    int configuredAlignment() const;

    QTimer m_HideTimer;
    QTimeLine m_FadeTimeLine;
    DisplayState m_DisplayState = Hidden;
    bool m_ContextMenuOpen = false;
    std::unique_ptr<CNotificationWidgetItemContainer> m_ConflictsAndErrors;
    std::unique_ptr<CNotificationWidgetItemContainer> m_SentAndReceived;
};
