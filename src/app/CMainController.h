#pragma once

#include <QObject>

// The controller of the main window and the tray; its duties come with the
// start-up and quit paths.
class CMainController : public QObject
{
    Q_OBJECT

public:
    explicit CMainController(QObject *parent = nullptr);

    // Settings panel block (the least the low-disk-space page needs until
    // the settings panel lands).
signals:
    // Asked to open the settings panel.
    void doAdminPanelShow();

public slots:
    void onAdminPanelShow();
};
