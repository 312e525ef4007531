#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>

#include "gui/CNotificationWindow.h"

class CRotateImage;
class IBackgroundTaskStart;

// The program's tray icon: image and tool tip tell whether the registration
// server is reachable, whether synchronisation is on and whether files are
// in transfer; its menu holds the most used commands; a double click opens
// the main window. It keeps the file tree's sync-off background and the
// main window's state icon in step with the same state.
class CAnimatedTray : public QObject
{
    Q_OBJECT

public:
    // 0 until the first evaluation.
    enum State {
        TS_None = 0,
        TS_Online = 1,
        TS_OnlineTransfer = 2,
        TS_SyncOff = 3,
        TS_SyncOffTransfer = 4,
        TS_Unreachable = 5,
        TS_UnreachableTransfer = 6,
    };

    // The start-up object is the one of the process; without it an opening
    // from the tray only shows the window.
    explicit CAnimatedTray(IBackgroundTaskStart *startUp, QObject *parent = nullptr);
    ~CAnimatedTray() override;

    void updateTrayState(bool transfers);
    // A new menu without parent; the form actions come validated from the
    // main window.
    QMenu *buildTrayMenu();
    // The form actions of the menu validated again, before it shows.
    void validateMenuActions();

    static State stateFor(int regServerState, int syncState, bool transfers);
    static int iconNumber(State state);
    static QString toolTip(State state);

    int state() const { return m_State; }
    qint64 iconCacheKey() const { return m_TrayIcon->icon().cacheKey(); }
    QSystemTrayIcon *trayIcon() const { return m_TrayIcon; }
    QTimer *rotationTimer() const { return m_RotationTimer; }
    CRotateImage *rotateImage() const { return m_RotateImage.get(); }
    CNotificationWindow *notificationWindow() { return &m_NotificationWindow; }
    QMenu *contextMenu() const { return m_ContextMenu; }
    // Times the icon was shown by an evaluation.
    int showCount() const { return m_ShowCount; }

    // The end of the program: hidden, still, disconnected.
    void shutDown();

signals:
    void doShowMainWindow();

public slots:
    void onShowMainWindow();
    void onNetworkStateChanged();
    void onHistoryEventCountChanged(int upload, int download);
    void onIconActivated(QSystemTrayIcon::ActivationReason reason);
    void onTriggerRotation();
    void onUnityGetVisibleIconsFinished(int code, QProcess::ExitStatus status);

private:
    IBackgroundTaskStart *m_StartUp;
    int m_State = TS_None;
    QSystemTrayIcon *m_TrayIcon;
    QTimer *m_RotationTimer;
    std::unique_ptr<CRotateImage> m_RotateImage;
    CNotificationWindow m_NotificationWindow;
    QPointer<QMenu> m_ContextMenu;
    int m_ShowCount = 0;
};
