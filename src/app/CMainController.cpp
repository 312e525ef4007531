#include "app/CMainController.h"

CMainController::CMainController(QObject *parent)
    : QObject(parent)
{
}
