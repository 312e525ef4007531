#pragma once

#include <QObject>

// The controller of the main window and the tray; its duties come with the
// start-up and quit paths.
class CMainController : public QObject
{
    Q_OBJECT

public:
    explicit CMainController(QObject *parent = nullptr);
};
