#include "gui/CController.h"

CController::CController(QObject *parent)
    : QObject(parent)
{
}

void CController::showSpaceWizard()
{
    ++m_ShowCount;
}
