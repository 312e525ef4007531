/*
 * Runs each change along one path: local checks first, then a question to the user, a progress
 * text, and a call to regServer() whose result code becomes true or false. A declined question
 * ends it with false and no text. The two password methods share checkNewPassword() and
 * confirmPasswordChange(); they differ in how the old password is proved.
 */
#include "gui/ChangeRegEmail.h"

#include <QMessageBox>

#include "RegServerCom/CRegServer.h"
#include "app/GuiGlobal.h"
#include "core/CUserAddress.h"
#include "gui/CMainFormBase.h"
#include "gui/CModalSeam.h"
#include "gui/dialogs/CDialogLogin.h"

namespace {
// A shorter text is refused before the pattern is tried: 5 characters fail at once, 6 go on to
// isEmailPattern().
constexpr int MinEmailLength = 6;

// The questions belong to the main window, wherever the change started.
QWidget *boxParent()
{
    // Null without a main window, which leaves the box with no parent.
    return hasMainFormBase() ? sMainFormBase() : nullptr;
}

// An answer other than Ok counts as a refusal.
bool confirmed(const QString &title, const QString &text)
{
    return CModalSeam::showMessageBox(QMessageBox::Warning, boxParent(), title, text,
                                      QMessageBox::Ok | QMessageBox::Cancel)
        == QMessageBox::Ok;
}
} // namespace

ChangeRegEmail::ChangeRegEmail(QObject *parent)
    : QObject(parent)
{
}

ChangeRegEmail::~ChangeRegEmail() = default;

bool ChangeRegEmail::changeEmail(const QString &newEmail)
{
    if (newEmail.size() < MinEmailLength || !isEmailPattern(newEmail)) {
        showError(tr("Email address is invalid."));
        return false;
    }
    if (!confirmed(tr("Change Registration Email"), tr("Note! You are about to change your registration email address.")))
        return false;
    showMessage(tr("Changing registration email..."));
    QString error;
    const int result = regServer()->changeRegistrationEmail(newEmail, regServer()->getUserName(), error);
    switch (result) {
    case -8:
        showError(tr("Email is already in use."));
        return false;
    case CRegServer::EmailChanged:
        showMessage(tr("Registration email updated."));
        return true;
    case CRegServer::EmailChangePending:
        showMessage(tr("A verification email has been set to: %1").arg(newEmail));
        CModalSeam::showMessageBox(QMessageBox::Information, boxParent(), tr("Change Registration Email"),
                                 tr("To verify your new email address, a confirmation email has been sent to %1. Your "
                                    "registration email will be updated on the server as soon as you click on the "
                                    "link in the confirmation email.")
                                     .arg(newEmail),
                                 QMessageBox::Ok);
        return true;
    // Codes without a text of their own show what the server call put into error.
    default:
        showError(error);
        return false;
    }
}

bool ChangeRegEmail::checkNewPassword(const QString &newPassword, const QString &repeat)
{
    QString error;
    // The second check runs only after the first has passed, so error holds the text of the first
    // failure.
    if (!validatePassword(newPassword, true, error) || !validatePasswordVerification(repeat, newPassword, error)) {
        showError(error);
        return false;
    }
    return true;
}

bool ChangeRegEmail::confirmPasswordChange()
{
    return confirmed(tr("Change Password"),
                     tr("Note! You are about to change your password. Other Korvalink installations you "
                        "have will be disabled until you enter the new password."));
}

bool ChangeRegEmail::changePassword(const QString &currentPassword, const QString &newPassword, const QString &repeat)
{
    // The typed password is compared as a hash with the one regServer() gives, so a wrong one is
    // reported before the question and before the call that changes it.
    if (CRegServer::getPasswordMD5(currentPassword) != regServer()->getMD5PassWd()) {
        showError(tr("Password is incorrect."));
        return false;
    }
    if (!checkNewPassword(newPassword, repeat) || !confirmPasswordChange())
        return false;
    showMessage(tr("Changing password..."));
    QString error;
    if (regServer()->changePassword(newPassword, error) != 0) {
        showError(error);
        return false;
    }
    showMessage(tr("Your password has been changed."));
    return true;
}

bool ChangeRegEmail::changePasswordByLogin(const QString &temporaryPassword, const QString &newPassword,
                                           const QString &repeat)
{
    if (!checkNewPassword(newPassword, repeat) || !confirmPasswordChange())
        return false;
    showMessage(tr("Changing password..."));
    QString url;
    QString error;
    // Unlike in changePassword(), the old password isn't compared beforehand; a wrong temporary
    // one shows up as a login result other than 0.
    if (regServer()->login(regServer()->getUserName(), newPassword, temporaryPassword, url, error, nullptr) != 0) {
        showError(error);
        return false;
    }
    showMessage(tr("Your password has been changed."));
    return true;
}
