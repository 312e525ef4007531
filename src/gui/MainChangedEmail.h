#pragma once

#include "gui/ChangeRegEmail.h"

// The account changes started from the member pane: progress, success and
// errors alike show in the pane's headline.
class MainChangedEmail : public ChangeRegEmail
{
    Q_OBJECT

public:
    using ChangeRegEmail::ChangeRegEmail;

protected:
    void showMessage(const QString &text) override;
    void showError(const QString &text) override;
};
