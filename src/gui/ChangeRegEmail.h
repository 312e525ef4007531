#pragma once

#include <QObject>
#include <QString>

#include "kernel/CKernel.h"

// Checks and sends a change of the account's registration e-mail address or
// password, asking the user to confirm first. Every outcome is reported
// through showMessage (information) or showError; the owner shows them.
class ChangeRegEmail : public QObject, public CGuiKernel
{
    Q_OBJECT

public:
    explicit ChangeRegEmail(QObject *parent = nullptr);
    ~ChangeRegEmail() override;

    // True when the address was changed or waits for its confirmation.
    bool changeEmail(const QString &newEmail);
    bool changePassword(const QString &currentPassword, const QString &newPassword, const QString &repeat);
    // Sets the new password with a login under the temporary one.
    bool changePasswordByLogin(const QString &temporaryPassword, const QString &newPassword, const QString &repeat);

protected:
    virtual void showMessage(const QString &text) = 0;
    virtual void showError(const QString &text) = 0;

private:
    bool checkNewPassword(const QString &newPassword, const QString &repeat);
    bool confirmPasswordChange();
};
