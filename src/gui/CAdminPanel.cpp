/*
 * Builds the settings dialog, counts its loads and brings it to the front on request.
 */
#include "gui/CAdminPanel.h"

CAdminPanel::CAdminPanel(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CAdminPanel"));
    loadSettings();
}

void CAdminPanel::loadSettings()
{
    ++m_LoadCount;
}

void CAdminPanel::showFirstPage()
{
    show();
    raise();
    activateWindow();
}
