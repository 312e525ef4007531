#pragma once

#include <QNetworkProxy>
#include <QObject>
#include <QPointer>

class CAdminPanel;

// The controller of the main window and the tray; its duties come with the
// start-up and quit paths.
class CMainController : public QObject
{
    Q_OBJECT

public:
    explicit CMainController(QObject *parent = nullptr);
    ~CMainController() override;

    // The settings panel once it was opened, else null.
    CAdminPanel *adminPanel() const;

public slots:
    // Opens the settings panel, created with the main window as its parent
    // on first use and kept.
    void onAdminPanelShow();
    // A proxy asks for credentials (from the signal hub).
    void onProxyAuthenticationRequired(QNetworkProxy proxy, QString realm);

private:
    QPointer<CAdminPanel> m_AdminPanel;
};
