/*
 * Forwards both kinds of report to the panel's one message area, differing only in the error flag.
 */
#include "gui/dialogs/AdminRegChanges.h"

#include "gui/dialogs/CAdminPanel.h"

AdminRegChanges::AdminRegChanges(CAdminPanel *panel)
    : m_Panel(panel)
{
}

void AdminRegChanges::showMessage(const QString &text)
{
    m_Panel->showRegistrationMessage(text, false);
}

void AdminRegChanges::showError(const QString &text)
{
    m_Panel->showRegistrationMessage(text, true);
}
