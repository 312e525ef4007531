#pragma once

#include <functional>
#include <memory>

#include "app/CStartUp.h"

class ApplicationEventFilter;
class CMainController;
class CSingleInstance;
class CZQ2SplashScreen;

// The GUI form of the start-up: the splash screen with the progress texts,
// message boxes for errors (only log lines at autostart), the tray test, the
// login, the data models and the main window, and the single-instance
// messages.
class CGuiStartUp : public CStartUp
{
    Q_OBJECT

public:
    // Tests answer the tray test through this seam.
    using TrayProbe = std::function<bool()>;
    static void setTrayProbe(TrayProbe probe);

    CGuiStartUp();
    ~CGuiStartUp() override;

    bool start(bool autostart);
    bool checkLogin();
    bool checkAutoStart();
    bool initApplication();
    void showSplashScreen();
    void closeSplashScreen();

    void showStartupMessage(const QString &message) override;
    void showErrorMessage(const QString &title, const QString &text) override;
    bool moveDataDir() override;
    // The user chooses the repair in the repair dialog.
    bool repairSpaces(const QList<quint32> &spaceIDs) override;

    // Crash dumps found by the log go to the controller's question, once
    // the event loop runs; whether it was queued.
    static bool handOffCrashReports(bool dumpsFound, CMainController *controller);

    // After a successful start, before the event loop: the application's
    // event filter, the window brought to the front by every later start,
    // and a closed window only hides. False without a main window.
    bool prepareEventLoop(CSingleInstance &instance);

    static bool initMainWindow();
    static bool initDataModels();

public slots:
    void onTermination();
    void onMessageReceived(const QString &message);
    void onStartBackgroundTasks();

private:
    bool trayAvailable() const;
    bool waitForTray();
    bool distributorVerified();

    std::unique_ptr<CZQ2SplashScreen> m_SplashScreen;
    std::unique_ptr<ApplicationEventFilter> m_EventFilter;
    bool m_QuitRequested = false;
};
