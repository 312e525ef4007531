/*
 * Turns input on these pages into calls to the registration server or the settings file, and moves
 * the dialog between pages by the outcome. Fields are checked locally first. The page is disabled
 * while its registration, resend or password request runs, then either another page is shown or
 * the page is enabled again with a message. The m_LastReg and m_LastLogin fields remember input
 * that led to the activation page, and m_ActivationBackPage says where that page's Back button
 * leads. The user name travels between the login and new-password pages through two CEditUserName
 * objects, copied one to the other.
 */
#include "gui/dialogs/CDialogLogin.h"

#include "IniFile/CIniFileSettings.h"
#include "RegServerCom/CRegServer.h"
#include "gui/dialogs/LoginDialogSupport.h"
#include "kernel/CSettings.h"
#include "threading/logging/CLogStream.h"

// The registration, activation, new-password and user-details pages of the
// login dialog.

using namespace LoginDialogSupport;

// Registration page --------------------------------------------------------

void CDialogLogin::onRegistration()
{
    if (!isOnPage(LP_REGISTRATION, "uiDialogLogin.stackedLoginPages->currentIndex() == LP_REGISTRATION"))
        return;
    const QString name = uiDialogLogin.lnEditRegUserName->text().trimmed();
    const QString email = uiDialogLogin.lnEditRegEmail->text().trimmed();
    const QString password = uiDialogLogin.lnEditRegPassword->text();
    const QString repeat = uiDialogLogin.lnEditRegPasswordVerify->text();
    // The same input has already led to the activation page, for example when the user went back
    // from there and clicked again without a change. Registering once more would send the name a
    // second time, so the activation page is shown directly. An empty m_LastRegName means that
    // nothing is remembered.
    if (!m_LastRegName.isEmpty() && m_LastRegName == name && m_LastRegEmail == email && m_LastRegPassword == password
        && m_LastRegPassword == repeat) {
        showActivationPage(LP_REGISTRATION, true);
        return;
    }
    // Cleared before the attempt, so that a failed one leaves nothing behind that a later click
    // could take for a finished registration.
    m_LastRegName.clear();
    m_LastRegEmail.clear();
    m_LastRegPassword.clear();
    // The result is the page the attempt ended on; input is remembered only if that is the
    // activation page.
    if (doRegistration() == LP_ACTIVATION) {
        m_LastRegName = name;
        m_LastRegEmail = email;
        m_LastRegPassword = password;
    }
}

// Checks the four fields, registers the user and returns the page on which the attempt ended. Each
// failure leads to the end of the method, where the page is enabled again; success returns early
// from inside the switch with whatever showActivationPage reports.
int CDialogLogin::doRegistration()
{
    Ui::DialogLogin &ui = uiDialogLogin;
    setRegistrationPageEnabled(false, nullptr, false);
    m_RegMessage.showMessage(false, QString(), false);
    const QString name = ui.lnEditRegUserName->text().trimmed();
    const QString email = ui.lnEditRegEmail->text().trimmed();
    const QString password = ui.lnEditRegPassword->text();
    const QString repeat = ui.lnEditRegPasswordVerify->text();

    // All four fields are marked here, whereas the chain of checks below stops at the first
    // failure. With a bad e-mail and a bad password, both fields get their marking, but the
    // message and the focus concern the e-mail alone.
    markUserName(name, ui.lnEditRegUserName, nullptr);
    markEmail(email, ui.lnEditRegEmail);
    markPassword(ui.lnEditRegPassword, password, true);
    markPasswordVerify(ui.lnEditRegPasswordVerify, repeat, ui.lnEditRegPassword);

    QLineEdit *focus = nullptr;
    QString error;
    // The first argument is null because this page has no CEditUserName, just a plain line edit.
    if (!checkUserName(nullptr, name, error))
        focus = ui.lnEditRegUserName;
    else if (!checkEmail(email, error))
        focus = ui.lnEditRegEmail;
    else if (!validatePassword(password, true, error))
        focus = ui.lnEditRegPassword;
    else if (!validatePasswordVerification(repeat, password, error))
        focus = ui.lnEditRegPasswordVerify;
    // A non-null focus doubles as the sign that a check failed. If the connection cannot be made,
    // neither branch runs and the page is enabled again without a field to focus.
    if (focus) {
        m_RegMessage.showMessage(true, error, false);
    } else if (connectRegServer(m_RegMessage, name)) {
        m_RegMessage.showMessage(false, text("Registration in progress..."), false);
        QString url;
        QString message;
        const int status = regServer()->registerUser(name, password, email, QString(), url, message);
        switch (status) {
        case eSuccess: {
            // The activation page comes up before the web address is opened, and its result is
            // kept because the caller decides by it whether to remember the input.
            const int result = showActivationPage(LP_REGISTRATION, true);
            openWebAddress(url);
            return result;
        }
        case eEmailRegistered:
            m_RegMessage.showMessage(true, message, false);
            focus = ui.lnEditRegEmail;
            break;
        case eUserExists:
            m_RegMessage.showMessage(true, text("User \"%1\" already exists.").arg(name), false);
            focus = ui.lnEditRegUserName;
            break;
        default:
            // The server's own message is shown only if reportNoConnection has not dealt with the
            // status.
            if (!reportNoConnection(status, m_RegMessage))
                m_RegMessage.showMessage(true, message, false);
            break;
        }
        // Reached by the failure cases only, since success has already opened its address and
        // returned.
        openWebAddress(url);
    }
    setRegistrationPageEnabled(true, focus, false);
    return LP_REGISTRATION;
}

void CDialogLogin::onRegistrationBack()
{
    if (!isOnPage(LP_REGISTRATION, "uiDialogLogin.stackedLoginPages->currentIndex() == LP_REGISTRATION"))
        return;
    showLoginPage(false, QString());
}

void CDialogLogin::onRegNameChanged(const QString &name)
{
    markUserName(name, uiDialogLogin.lnEditRegUserName, nullptr);
}

void CDialogLogin::onRegEmailChanged(const QString &email)
{
    markEmail(email, uiDialogLogin.lnEditRegEmail);
}

void CDialogLogin::onRegPasswordChanged(const QString &password)
{
    // The repeat field is passed along because a change of the password also changes whether the
    // repetition matches.
    markPassword(uiDialogLogin.lnEditRegPassword, password, true, uiDialogLogin.lnEditRegPasswordVerify);
}

void CDialogLogin::onRegPasswordVerifyChanged(const QString &repeat)
{
    markPasswordVerify(uiDialogLogin.lnEditRegPasswordVerify, repeat, uiDialogLogin.lnEditRegPassword);
}

// Activation page ----------------------------------------------------------

void CDialogLogin::onActivationClicked()
{
    if (!isOnPage(LP_ACTIVATION, "uiDialogLogin.stackedLoginPages->currentIndex() == LP_ACTIVATION"))
        return;
    // A click and the periodic check share checkActivation; the first argument tells them apart,
    // true for the click.
    checkActivation(true, m_ActivationBackPage);
}

void CDialogLogin::onActivationCheck()
{
    // Unlike the click slots, this one also has to stop the timer when another page is on show, or
    // the assertion would be printed again at each further tick.
    if (uiDialogLogin.stackedLoginPages->currentIndex() != LP_ACTIVATION) {
        zqPrintAssert("uiDialogLogin.stackedLoginPages->currentIndex() == LP_ACTIVATION", __FILE__, __LINE__);
        m_ActivationTimer.stop();
        return;
    }
    checkActivation(false, m_ActivationBackPage);
}

void CDialogLogin::onResendEmail()
{
    if (!isOnPage(LP_ACTIVATION, "uiDialogLogin.stackedLoginPages->currentIndex() == LP_ACTIVATION"))
        return;
    setActivationPageEnabled(m_ActivationBackPage, false);
    m_ActMessage.showMessage(false, text("Requesting Activation email..."), false);
    // Filled by the request and read only on failure, where it is turned into the message text.
    int status = 0;
    if (regServer()->requestActivationEmail(&status)) {
        // If no address is known, the message falls back to a wording without one. The address is
        // escaped because the other message is rich text, in which characters such as < or & would
        // be read as markup.
        const QString email = regServer()->getCurrentUserEmail();
        if (email.isEmpty())
            m_ActMessage.showMessage(true, text("An new Activation email has been sent to your registered email address."),
                                     true);
        else
            m_ActMessage.showRichMessage(text("An new Activation email has been sent to <b>%1</b>.").arg(email.toHtmlEscaped()),
                                         true);
    } else {
        m_ActMessage.showMessage(true, CRegServer::statusText(status, regServer()->getLoginName(), QString()), false);
    }
    setActivationPageEnabled(m_ActivationBackPage, true);
}

void CDialogLogin::onActivationBack()
{
    if (!isOnPage(LP_ACTIVATION, "uiDialogLogin.stackedLoginPages->currentIndex() == LP_ACTIVATION"))
        return;
    // Stopped before the page changes, so that no check fires while another page is on show.
    m_ActivationTimer.stop();
    if (m_ActivationBackPage == LP_LOGIN)
        showLoginPage(false, QString());
    else if (m_ActivationBackPage == LP_REGISTRATION)
        showRegistrationPage(false, QString());
}

// New-password page --------------------------------------------------------

void CDialogLogin::onGetTemp()
{
    if (!isOnPage(LP_LOGIN, "uiDialogLogin.stackedLoginPages->currentIndex() == LP_LOGIN"))
        return;
    // A valid address from the server takes precedence: the password is then reset on the web and
    // the dialog stays on the login page. Otherwise the dialog's own page takes over the name and
    // password typed so far.
    const CTransferUrl url = regServer()->getLostPasswordUrl();
    if (url.isValid()) {
        openWebAddress(url.getUrl().toString());
        return;
    }
    showNewPasswordPage(*m_EditUserNameLogin, uiDialogLogin.lnEditPassword->text());
}

// Opens the page with the name field copied from the source, including its picker state, and with
// the given password proposed as the new one. If a name is already there, the temporary password
// is requested at once; an empty name, which a picker without a chosen user also yields, just
// leaves the page ready for input.
void CDialogLogin::showNewPasswordPage(CEditUserName &source, const QString &password)
{
    setPage(LP_NEW_PASSWORD);
    source.copyTo(*m_EditUserNameNewPass);
    m_NewPassMessage.showMessage(false, QString(), false);
    uiDialogLogin.lnEditPasswordSent->clear();
    uiDialogLogin.lnEditNewPassword->setText(password);
    uiDialogLogin.lnEditNewPasswordVerify->clear();
    if (!source.getUserName().isEmpty())
        sendTemporaryPasswordRequest(true);
    else
        setNewPasswordPageEnabled(true, false, nullptr, true);
}

void CDialogLogin::onNewPassGetTemp()
{
    if (!isOnPage(LP_NEW_PASSWORD, "uiDialogLogin.stackedLoginPages->currentIndex() == LP_NEW_PASSWORD"))
        return;
    sendTemporaryPasswordRequest(false);
}

// Serves both the automatic request on opening the page and the button on it. The argument is
// handed on unchanged to setNewPasswordPageEnabled at the end: true on opening, false for the
// button.
void CDialogLogin::sendTemporaryPasswordRequest(bool clearMarks)
{
    setNewPasswordPageEnabled(false, false, nullptr, false);
    const QString name = m_EditUserNameNewPass->getUserName();
    markUserName(name, uiDialogLogin.lnEditNewPassUsername, m_EditUserNameNewPass);
    m_NewPassMessage.showMessage(false, QString(), false);
    bool sent = false;
    QString error;
    // The order matters: no connection is attempted with a name that fails the check, and error is
    // not shown as a message here.
    if (checkUserName(m_EditUserNameNewPass, name, error) && connectRegServer(m_NewPassMessage, name)) {
        m_NewPassMessage.showMessage(false, text("Sending request for temporary password..."), false);
        QString url;
        QString message;
        QStringList users;
        const int status = regServer()->requestTemporaryPassword(name, url, message, &users);
        switch (status) {
        case eSuccess:
            m_NewPassMessage.showMessage(true,
                                         text("A temporary password has been sent to your registered email address. "
                                              "Enter the temporary password in the field above, and then specify a "
                                              "new password."),
                                         true);
            sent = true;
            break;
        case eSeveralUsers:
            // The typed name was an e-mail address shared by several users. Both fields get the
            // same list because copyTo transfers only the picker's index, which would point to a
            // different entry if the lists differed.
            m_EditUserNameLogin->setUserList(name, users);
            m_EditUserNameNewPass->setUserList(name, users);
            m_EditUserNameLogin->enableEditing();
            m_EditUserNameNewPass->enableEditing();
            m_NewPassMessage.showMessage(
                true, text("A number of users are registered with the given email. Please select the correct user."),
                true);
            break;
        case eUnknownUser:
            m_NewPassMessage.showMessage(true, text("User \"%1\" is unknown.").arg(name), false);
            break;
        default:
            if (!reportNoConnection(status, m_NewPassMessage))
                m_NewPassMessage.showMessage(true, message, false);
            break;
        }
        if (!sent)
            openWebAddress(url);
    }
    setNewPasswordPageEnabled(true, sent, nullptr, clearMarks);
}

// Logs in by way of the login page's fields: the name and new password are copied there before
// doLogin runs, which is told only the page it was started from.
void CDialogLogin::onNewPassLogin()
{
    if (!isOnPage(LP_NEW_PASSWORD, "uiDialogLogin.stackedLoginPages->currentIndex() == LP_NEW_PASSWORD"))
        return;
    const QString name = m_EditUserNameNewPass->getUserName();
    const QString newPassword = uiDialogLogin.lnEditNewPassword->text();
    m_EditUserNameNewPass->copyTo(*m_EditUserNameLogin);
    uiDialogLogin.lnEditPassword->setText(newPassword);
    // Forgotten first, so that the pair is remembered only if this very attempt ends on the
    // activation page.
    m_LastLoginName.clear();
    m_LastLoginPassword.clear();
    if (doLogin(LP_NEW_PASSWORD) == LP_ACTIVATION) {
        m_LastLoginName = name;
        m_LastLoginPassword = newPassword;
    }
}

void CDialogLogin::onNewPassBack()
{
    if (!isOnPage(LP_NEW_PASSWORD, "uiDialogLogin.stackedLoginPages->currentIndex() == LP_NEW_PASSWORD"))
        return;
    // What was entered here is carried back, so the login page shows the same name and the new
    // password.
    m_EditUserNameNewPass->copyTo(*m_EditUserNameLogin);
    uiDialogLogin.lnEditPassword->setText(uiDialogLogin.lnEditNewPassword->text());
    showLoginPage(false, QString());
}

void CDialogLogin::onNewPassNameChanged(const QString &name)
{
    markUserName(name, uiDialogLogin.lnEditNewPassUsername, m_EditUserNameNewPass);
}

void CDialogLogin::onNewPassPickerChanged(int index)
{
    // The last entry offers typing instead of picking. With two users the picker holds four
    // entries, so index 3 switches to the line edit. Its text is set to itself, as only the page
    // switch in setUserName is wanted.
    if (index == uiDialogLogin.cbxPickNewPassUsername->count() - 1) {
        m_EditUserNameNewPass->setUserName(uiDialogLogin.lnEditNewPassUsername->text());
        focusField(uiDialogLogin.lnEditNewPassUsername);
    }
    // Done for every choice, so that the login page follows the picker at once.
    m_EditUserNameNewPass->copyTo(*m_EditUserNameLogin);
}

void CDialogLogin::onPasswordSentChanged(const QString &temporary)
{
    markTemporaryPassword(temporary, uiDialogLogin.lnEditPasswordSent);
}

void CDialogLogin::onNewPasswordChanged(const QString &password)
{
    markPassword(uiDialogLogin.lnEditNewPassword, password, true, uiDialogLogin.lnEditNewPasswordVerify);
}

void CDialogLogin::onNewPasswordVerifyChanged(const QString &repeat)
{
    markPasswordVerify(uiDialogLogin.lnEditNewPasswordVerify, repeat, uiDialogLogin.lnEditNewPassword);
}

// User details page --------------------------------------------------------

void CDialogLogin::onUserCont()
{
    const QString name = uiDialogLogin.lnEditFullName->text().trimmed();
    const QString email = uiDialogLogin.lnEditUserEmail->text().trimmed();
    const QString phone = uiDialogLogin.lnEditUserTelephone->text().trimmed();
    const QString mobile = uiDialogLogin.lnEditUserMobil->text().trimmed();
    markFullName(uiDialogLogin.lnEditFullName, name);
    markEmail(email, uiDialogLogin.lnEditUserEmail);
    QString error;
    // The name is checked first, so its error wins if both are wrong. Nothing is stored until both
    // checks pass.
    if (!checkFullName(name, error) || !checkEmail(email, error)) {
        m_UserMessage.showMessage(true, error, false);
        return;
    }
    m_UserMessage.showMessage(false, text("Saving profile information..."), false);
    CIniFileSettings *file = settings()->getSettingsFile();
    // The stored profile is read and changed rather than built anew, so that values this page does
    // not offer are kept.
    CUserProfile profile = file->getUserProfile();
    profile.setName(name);
    profile.setEmail(email);
    profile.setPhone(phone);
    profile.setMobile(mobile);
    file->setUserProfile(profile);
    accept();
}

void CDialogLogin::onUserNameChanged(const QString &name)
{
    markFullName(uiDialogLogin.lnEditFullName, name.trimmed());
    updateProfileContinue();
}

void CDialogLogin::onUserEmailChanged(const QString &email)
{
    markEmail(email.trimmed(), uiDialogLogin.lnEditUserEmail);
    updateProfileContinue();
}

// Enables the button by the same two checks on trimmed text that onUserCont applies. The error
// text is dropped, so no message appears while the user is still typing.
void CDialogLogin::updateProfileContinue()
{
    const QString name = uiDialogLogin.lnEditFullName->text().trimmed();
    const QString email = uiDialogLogin.lnEditUserEmail->text().trimmed();
    markFullName(uiDialogLogin.lnEditFullName, name);
    markEmail(email, uiDialogLogin.lnEditUserEmail);
    QString error;
    uiDialogLogin.pBtnUserCont->setEnabled(checkFullName(name, error) && checkEmail(email, error));
}

// Phone and mobile are free texts.
void CDialogLogin::onUserTelephoneChanged(const QString &)
{
}

void CDialogLogin::onUserMobileChanged(const QString &)
{
}
