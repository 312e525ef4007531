#pragma once

#include "gui/ChangeRegEmail.h"

class CAdminPanel;

// The settings panel's registration page as the reporter of e-mail and
// password changes: its message area shows them.
class AdminRegChanges : public ChangeRegEmail
{
    Q_OBJECT

public:
    explicit AdminRegChanges(CAdminPanel *panel);

protected:
    void showMessage(const QString &text) override;
    void showError(const QString &text) override;

private:
    CAdminPanel *m_Panel;
};
