#pragma once

#include <QDialog>
#include <QMenu>
#include <QNetworkProxy>
#include <QString>
#include <QTimer>

#include "gui/CLanguageSelection.h"
#include "gui/dialogs/CEditUserName.h"
#include "gui/dialogs/CLoginMessageFrame.h"
#include "kernel/CKernel.h"
#include "ui_DialogLogin.h"

class QLineEdit;
class QWidget;

// The checks of what the user types into the login dialog's pages. Each
// returns true when the value passes, else false with the reason in error
// (left untouched on success). Texts in the context "CDialogLogin".

// With a field: the login pages (2 characters at least); without one: the
// registration page (the user-name rules, then 5 characters at least).
bool checkUserName(const CEditUserName *field, const QString &name, QString &error);
// strict: at least 8 characters, else at least one.
bool validatePassword(const QString &password, bool strict, QString &error);
bool validatePasswordVerification(const QString &repeat, const QString &password, QString &error);
bool checkTemporaryPassword(const QString &temporary, QString &error);
bool checkEmail(const QString &email, QString &error);
bool checkFullName(const QString &name, QString &error);

// A failed check shows on its field: red style and the message as tool tip;
// an empty message makes the field plain again.
void markField(const QString &message, QWidget *field);
// Plain again only while the field is empty.
void clearFieldMark(QLineEdit *field);
void markUserName(const QString &name, QLineEdit *field, const CEditUserName *userName);
void markEmail(const QString &email, QWidget *field);
void markTemporaryPassword(const QString &temporary, QWidget *field);
void markFullName(QWidget *field, const QString &name);
// The repeat field (when given and not empty) follows a changed password.
void markPassword(QLineEdit *passwordField, const QString &password, bool strict, QLineEdit *repeatField = nullptr);
void markPasswordVerify(QLineEdit *repeatField, const QString &repeat, QLineEdit *passwordField);

// The dialog through which the user logs in to the registration server,
// registers an account, waits for its activation, sets a new password with a
// temporary one and enters the user profile when the installation requires
// one. Every request is synchronous: a page disables its controls first.
class CDialogLogin : public QDialog, public CGuiKernel
{
    Q_OBJECT

public:
    // Pages of the stacked widget.
    enum Page { LP_LOGIN = 0, LP_REGISTRATION = 1, LP_ACTIVATION = 2, LP_NEW_PASSWORD = 3, LP_USER_DETAILS = 4 };
    // Where a flow ended: a page index, or Accepted.
    enum { Accepted = -1 };
    static constexpr int ActivationCheckMSecs = 60000;

    explicit CDialogLogin(QWidget *parent = nullptr);
    ~CDialogLogin() override;

    bool isLoginRequired();
    bool runLogin();
    bool isActivationTimerActive() const { return m_ActivationTimer.isActive(); }

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void onFinished(int result);
    void onLogin();
    void onGetTemp();
    void onSetupProxy();
    void onRegisterNow();
    void onLoginNameChanged(const QString &text);
    void onLoginPasswordChanged(const QString &text);
    void onUserPickerChanged(int index);
    void onRegistration();
    void onRegistrationBack();
    void onRegNameChanged(const QString &text);
    void onRegEmailChanged(const QString &text);
    void onRegPasswordChanged(const QString &text);
    void onRegPasswordVerifyChanged(const QString &text);
    void onActivationClicked();
    void onActivationBack();
    void onResendEmail();
    void onActivationCheck();
    void onNewPassLogin();
    void onNewPassGetTemp();
    void onNewPassBack();
    void onNewPassNameChanged(const QString &text);
    void onNewPassPickerChanged(int index);
    void onPasswordSentChanged(const QString &text);
    void onNewPasswordChanged(const QString &text);
    void onNewPasswordVerifyChanged(const QString &text);
    void onUserCont();
    void onUserNameChanged(const QString &text);
    void onUserEmailChanged(const QString &text);
    void onUserTelephoneChanged(const QString &text);
    void onUserMobileChanged(const QString &text);
    void onPickUserButtonLoginClicked();
    void onPickUserButtonNewPassClicked();
    void onProxyAuthenticationRequired(QNetworkProxy proxy, QString realm);

private:
    // A page's slot acts only on its page; elsewhere it logs the assertion.
    bool isOnPage(int page, const char *assertion) const;
    void setPage(int page);
    void connectControls();

    void showLoginPage(bool inErrorFrame, const QString &message);
    void showRegistrationPage(bool inErrorFrame, const QString &message);
    int showActivationPage(int backPage, bool check);
    void showUserProfilePage(const QString &message);
    void showNewPasswordPage(CEditUserName &source, const QString &password);
    void setLoginPageEnabled(bool enabled, QWidget *focus, bool clearMarks);
    void setRegistrationPageEnabled(bool enabled, QLineEdit *focus, bool clearMarks);
    void setActivationPageEnabled(int backPage, bool enabled);
    void setNewPasswordPageEnabled(bool enabled, bool temporaryPasswordSent, QWidget *selectField, bool clearMarks);

    bool connectRegServer(CLoginMessageFrame &frame, const QString &userName);
    // A request that got no answer: the connection message, and the next
    // request checks the connection again. False for any other status.
    bool reportNoConnection(int status, CLoginMessageFrame &frame);
    int doLogin(int currentPage);
    int doRegistration();
    int checkActivation(bool showNotActivated, int backPage);
    int showProfileIfRequired();
    void sendTemporaryPasswordRequest(bool clearMarks);
    void fillKnownUsers();
    void updateLoginDefault();
    void updateProfileContinue();
    void openPickMenu(QLineEdit *lineEdit);
    // After a status that made the login editable again.
    void releaseWrongPassword();
    CLoginMessageFrame &currentFrame();

    Ui::DialogLogin uiDialogLogin;
    bool m_RegServerChecked = false;
    QString m_LastLoginName;
    QString m_LastLoginPassword;
    QString m_LastRegName;
    QString m_LastRegEmail;
    QString m_LastRegPassword;
    bool m_RegistrationPossible = false;
    int m_ActivationBackPage = LP_LOGIN;
    QTimer m_ActivationTimer;
    int m_KnownUserCount = 0;
    CEditUserName *m_EditUserNameLogin = nullptr;
    CEditUserName *m_EditUserNameNewPass = nullptr;
    CLoginMessageFrame m_LoginMessage;
    CLoginMessageFrame m_RegMessage;
    CLoginMessageFrame m_ActMessage;
    CLoginMessageFrame m_NewPassMessage;
    CLoginMessageFrame m_UserMessage;
    CLanguageSelection *m_LanguageSelection = nullptr;
    QMenu m_UserMenu;
};

// Opens a web address from a server answer or the registration data in the
// desktop's browser, but only an http or https one; others are logged.
void openWebAddress(const QString &address);
