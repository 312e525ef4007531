#include "app/CMainController.h"

CMainController::CMainController(QObject *parent)
    : QObject(parent)
{
}

// Settings panel block.
void CMainController::onAdminPanelShow()
{
    emit doAdminPanelShow();
}
