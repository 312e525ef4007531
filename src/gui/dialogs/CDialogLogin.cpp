/*
 * Runs the login against the registration server as one modal dialog with stacked pages for login,
 * registration, activation, new password and user profile. runLogin fills the name fields, picks
 * the first page from the login state and starts the modal loop. doLogin validates the input,
 * sends the request and hands a success to checkActivation, which ends in showProfileIfRequired or
 * leads to a page with a message. A page is disabled before its request and enabled afterwards;
 * for the activation page this also stops and starts the check timer. The free functions at the
 * top validate input and mark fields.
 */
#include "gui/dialogs/CDialogLogin.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QEvent>
#include <QLineEdit>
#include <QUrl>

#include "IniFile/CIniFileSettings.h"
#include "RegServerCom/CRegServer.h"
#include "app/GuiGlobal.h"
#include "core/CSwitchBoard.h"
#include "core/CUserAddress.h"
#include "core/CUserManager.h"
#include "db/CDBAPI.h"
#include "gui/CMainFormBase.h"
#include "gui/CModalSeam.h"
#include "gui/dialogs/CDialogEditProxySettings.h"
#include "gui/dialogs/CDialogProxyCredentials.h"
#include "gui/dialogs/CEditUserName.h"
#include "gui/dialogs/LoginDialogSupport.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "threading/logging/CLogStream.h"

using namespace LoginDialogSupport;

namespace {

// The two name minimums are chosen in checkUserName: this one applies when a CEditUserName is
// passed, the larger one when none is.
constexpr int MinLoginNameLength = 2;
constexpr int MinRegistrationNameLength = 5;
constexpr int MinStrictPasswordLength = 8;
// A lower bound only: a longer temporary password passes the local check, and the server decides.
constexpr int TemporaryPasswordLength = 8;
constexpr int MinEmailLength = 6;

const char *const ErrorStyle
    = "border: 1px solid red; background-color: rgb(255, 204, 204); selection-background-color: darkgray;";

// The check result decides, not the text: on success markField gets an empty message, which is its
// signal to remove the mark.
void markWith(bool passed, const QString &error, QWidget *field)
{
    markField(passed ? QString() : error, field);
}

} // namespace

// A null field selects the registration rules: the name must also pass CRegServer::checkUserName
// and have at least 5 characters. With a field, 2 are enough, so "abc" can be used to log in but
// not to register. The error text is meant to be read only after a false result.
bool checkUserName(const CEditUserName *field, const QString &name, QString &error)
{
    if (name.isEmpty()) {
        error = field && field->isPicking() ? text("Please select a user name.") : text("Please enter a user name.");
        return false;
    }
    if (!field && !CRegServer::checkUserName(name, error))
        return false;
    const int minimum = field ? MinLoginNameLength : MinRegistrationNameLength;
    if (name.size() < minimum) {
        error = text("User name must be at least %1 characters long.").arg(minimum);
        return false;
    }
    return true;
}

// Strict is meant for a newly chosen password, non-strict for an existing one, where any non-empty
// text passes. The value 1 can't fail after the empty test, so the length message appears only in
// strict mode and can name 8 in every case: "1234567" fails strict with 7 characters and passes
// otherwise.
bool validatePassword(const QString &password, bool strict, QString &error)
{
    if (password.isEmpty()) {
        error = text("Please enter a password.");
        return false;
    }
    if (password.size() < (strict ? MinStrictPasswordLength : 1)) {
        error = text("Password must be at least %1 characters long.").arg(MinStrictPasswordLength);
        return false;
    }
    return true;
}

bool validatePasswordVerification(const QString &repeat, const QString &password, QString &error)
{
    if (repeat.isEmpty()) {
        error = text("Please verify the password.");
        return false;
    }
    // An exact comparison: upper and lower case and surrounding spaces count.
    if (repeat != password) {
        error = text("The verification password does not match the new password.");
        return false;
    }
    return true;
}

bool checkTemporaryPassword(const QString &temporary, QString &error)
{
    if (temporary.isEmpty()) {
        error = text("Please enter the temporary password you received via email.");
        return false;
    }
    if (temporary.size() < TemporaryPasswordLength) {
        error = text("Temporary password is incorrect.");
        return false;
    }
    return true;
}

bool checkEmail(const QString &email, QString &error)
{
    if (email.isEmpty()) {
        error = text("An email address is required.");
        return false;
    }
    if (email.size() < MinEmailLength || !isEmailPattern(email)) {
        error = text("Email address is invalid.");
        return false;
    }
    return true;
}

bool checkFullName(const QString &name, QString &error)
{
    // Trimming serves the test alone: a name of blanks is refused, but the caller's text isn't
    // changed.
    if (name.trimmed().isEmpty()) {
        error = text("A user name is required.");
        return false;
    }
    return true;
}

// Shows or removes the error look of a field. An empty message resets both style sheet and tool
// tip, so any other style sheet set on the field itself is lost too.
void markField(const QString &message, QWidget *field)
{
    if (message.isEmpty()) {
        field->setStyleSheet(QString());
        field->setToolTip(QString());
        return;
    }
    field->setStyleSheet(QString::fromLatin1(ErrorStyle));
    QString tip = message;
    // One closing full stop is cut for the tool tip: "Email address is invalid." becomes "Email
    // address is invalid".
    if (tip.endsWith(QLatin1Char('.')))
        tip.chop(1);
    field->setToolTip(tip);
}

// Removes the mark only from an empty field, so a page doesn't open with untouched fields in red,
// while a mark on text the user typed stays.
void clearFieldMark(QLineEdit *field)
{
    if (field->text().isEmpty())
        markField(QString(), field);
}

// userName is passed on as it is, so null here also means the registration rules of checkUserName.
void markUserName(const QString &name, QLineEdit *field, const CEditUserName *userName)
{
    QString error;
    markWith(checkUserName(userName, name, error), error, field);
}

void markEmail(const QString &email, QWidget *field)
{
    QString error;
    markWith(checkEmail(email, error), error, field);
}

void markTemporaryPassword(const QString &temporary, QWidget *field)
{
    QString error;
    markWith(checkTemporaryPassword(temporary, error), error, field);
}

void markFullName(QWidget *field, const QString &name)
{
    QString error;
    markWith(checkFullName(name, error), error, field);
}

void markPassword(QLineEdit *passwordField, const QString &password, bool strict, QLineEdit *repeatField)
{
    QString error;
    markWith(validatePassword(password, strict, error), error, passwordField);
    // The match depends on both fields, so a changed password re-tests the repetition. An empty
    // repetition is left alone, or it would turn red before the user gets to it.
    if (repeatField && !repeatField->text().isEmpty())
        markPasswordVerify(repeatField, repeatField->text(), passwordField);
}

void markPasswordVerify(QLineEdit *repeatField, const QString &repeat, QLineEdit *passwordField)
{
    QString error;
    markWith(validatePasswordVerification(repeat, passwordField->text(), error), error, repeatField);
}

// Hands an address to the desktop only if it is http or https, because doLogin passes on what the
// server returned and another scheme could start some other program. An empty address is normal,
// as most callers needn't test for it, and is dropped without a warning.
void openWebAddress(const QString &address)
{
    if (address.isEmpty())
        return;
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        QDesktopServices::openUrl(url);
        return;
    }
    // Query and user info are cut from the log line, since they may carry credentials.
    ZQ_WARNING << "web address not opened:" << url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}

// The login dialog ---------------------------------------------------------

namespace {

QString pageTitle(int page)
{
    switch (page) {
    case CDialogLogin::LP_LOGIN:
        return text("Korvalink Login");
    case CDialogLogin::LP_REGISTRATION:
        return text("Korvalink Registration");
    case CDialogLogin::LP_ACTIVATION:
        return text("Account Activation");
    case CDialogLogin::LP_NEW_PASSWORD:
        return text("Login and Set Password");
    default:
        return text("User Profile");
    }
}

} // namespace

CDialogLogin::CDialogLogin(QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    // Kept as a member because doLogin and checkActivation use it later to decide whether the
    // register buttons reappear. Either the setting or a valid registration address is enough.
    m_RegistrationPossible = settings()->getBool(SettingID::EnableRegistration)
        || regServer()->getRegistrationUrl().isValid();
    uiDialogLogin.setupUi(this);
    uiDialogLogin.stackedLoginPages->setCurrentIndex(LP_LOGIN);
    uiDialogLogin.pickOrEdit->setCurrentIndex(0);
    uiDialogLogin.pickOrEditNewPass->setCurrentIndex(1);
    if (!m_RegistrationPossible) {
        uiDialogLogin.pBtnRegisterNow->hide();
        uiDialogLogin.pBtnNewPassRegisterNow->hide();
    }
    // The button needs a way to get a new password: the built-in one allowed by the setting, or a
    // web address.
    if (!settings()->getBool(SettingID::EnableLostPassword) && !regServer()->getLostPasswordUrl().isValid())
        uiDialogLogin.pBtnPassLost->hide();

    // Both name fields get the address of the same counter, which fillKnownUsers updates later, so
    // the member must live as long as they do.
    m_EditUserNameLogin = new CEditUserName(uiDialogLogin.pickOrEdit, uiDialogLogin.lnEditUsername,
                                            uiDialogLogin.cbxPickUsername, uiDialogLogin.tbtnPickUser,
                                            &m_KnownUserCount, this);
    m_EditUserNameNewPass = new CEditUserName(uiDialogLogin.pickOrEditNewPass, uiDialogLogin.lnEditNewPassUsername,
                                              uiDialogLogin.cbxPickNewPassUsername, uiDialogLogin.tbtnNewPassPickUser,
                                              &m_KnownUserCount, this);
    // The controls are connected before runLogin fills the fields, so those setText calls already
    // reach the change slots.
    connectControls();

    m_LoginMessage.init(uiDialogLogin.lblLoginMessageText, uiDialogLogin.frameLoginError,
                        uiDialogLogin.frameLoginErrorBk, uiDialogLogin.lblLoginErrorText,
                        uiDialogLogin.lblLoginErrorIcon);
    m_RegMessage.init(uiDialogLogin.lblRegMessageText, uiDialogLogin.frameRegError, uiDialogLogin.frameRegErrorBk,
                      uiDialogLogin.lblRegErrorText, uiDialogLogin.lblRegErrorIcon);
    m_ActMessage.init(uiDialogLogin.lblActMessageText, uiDialogLogin.frameActError, uiDialogLogin.frameActErrorBk,
                      uiDialogLogin.lblActErrorText, uiDialogLogin.lblActErrorIcon);
    m_NewPassMessage.init(uiDialogLogin.lblNewPassMessageText, uiDialogLogin.frameNewPassError,
                          uiDialogLogin.frameNewPassErrorBk, uiDialogLogin.lblNewPassErrorText,
                          uiDialogLogin.lblNewPassErrorIcon);
    m_UserMessage.init(uiDialogLogin.lblUserMessageText, uiDialogLogin.frameUserError, uiDialogLogin.frameUserErrorBk,
                       uiDialogLogin.lblUserErrorText, uiDialogLogin.lblUserErrorIcon);

    m_LanguageSelection = new CLanguageSelection(this);
    for (QComboBox *box : { uiDialogLogin.cmbBoxLanguageLogin, uiDialogLogin.cmbBoxLanguageRegistration,
                            uiDialogLogin.cmbBoxLanguageActivation, uiDialogLogin.cmbBoxLanguageNewPassword,
                            uiDialogLogin.cmbBoxLanguageUserDetails })
        m_LanguageSelection->setComboBox(box);

    // Queued, so the slot runs from the event loop and not inside the code that emits the signal.
    // The arguments are copied for this, and the slot takes them by value.
    const bool connect_result = connect(sSwitchBoard(), &CSwitchBoard::doProxyAuthenticationRequired, this,
                                        &CDialogLogin::onProxyAuthenticationRequired, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
}

CDialogLogin::~CDialogLogin()
{
    m_ActivationTimer.stop();
}

// Connects the controls through tables of widget and slot, so that each connection gets the same
// assertion. A new button or text field needs just one more entry.
void CDialogLogin::connectControls()
{
    const Ui::DialogLogin &ui = uiDialogLogin;
    bool connect_result = connect(this, &QDialog::finished, this, &CDialogLogin::onFinished);
    ZQ_ASSERT(connect_result);
    struct ButtonSlot
    {
        QAbstractButton *button;
        void (CDialogLogin::*slot)();
    };
    // The setup proxy buttons of three pages share one slot, as do the two register buttons.
    const ButtonSlot buttons[] = {
        { ui.pBtnLogin, &CDialogLogin::onLogin },
        { ui.pBtnPassLost, &CDialogLogin::onGetTemp },
        { ui.pBtnSetupProxy, &CDialogLogin::onSetupProxy },
        { ui.pBtnRegSetupProxy, &CDialogLogin::onSetupProxy },
        { ui.pBtnNewPassSetupProxy, &CDialogLogin::onSetupProxy },
        { ui.pBtnRegisterNow, &CDialogLogin::onRegisterNow },
        { ui.pBtnNewPassRegisterNow, &CDialogLogin::onRegisterNow },
        { ui.pBtnRegister, &CDialogLogin::onRegistration },
        { ui.pBtnRegBack, &CDialogLogin::onRegistrationBack },
        { ui.pBtnActivationClicked, &CDialogLogin::onActivationClicked },
        { ui.pBtnActivationBack, &CDialogLogin::onActivationBack },
        { ui.pBtnResendEmail, &CDialogLogin::onResendEmail },
        { ui.pBtnNewPassLogin, &CDialogLogin::onNewPassLogin },
        { ui.pBtnNewPassResend, &CDialogLogin::onNewPassGetTemp },
        { ui.pBtnNewPassBack, &CDialogLogin::onNewPassBack },
        { ui.pBtnUserCont, &CDialogLogin::onUserCont },
    };
    for (const ButtonSlot &entry : buttons) {
        connect_result = connect(entry.button, &QAbstractButton::clicked, this, entry.slot);
        ZQ_ASSERT(connect_result);
    }
    struct TextSlot
    {
        QLineEdit *edit;
        void (CDialogLogin::*slot)(const QString &);
    };
    // textChanged is also emitted for setText from code, so filling a field runs the same checks
    // and marks as typing.
    const TextSlot texts[] = {
        { ui.lnEditUsername, &CDialogLogin::onLoginNameChanged },
        { ui.lnEditPassword, &CDialogLogin::onLoginPasswordChanged },
        { ui.lnEditRegUserName, &CDialogLogin::onRegNameChanged },
        { ui.lnEditRegEmail, &CDialogLogin::onRegEmailChanged },
        { ui.lnEditRegPassword, &CDialogLogin::onRegPasswordChanged },
        { ui.lnEditRegPasswordVerify, &CDialogLogin::onRegPasswordVerifyChanged },
        { ui.lnEditNewPassUsername, &CDialogLogin::onNewPassNameChanged },
        { ui.lnEditPasswordSent, &CDialogLogin::onPasswordSentChanged },
        { ui.lnEditNewPassword, &CDialogLogin::onNewPasswordChanged },
        { ui.lnEditNewPasswordVerify, &CDialogLogin::onNewPasswordVerifyChanged },
        { ui.lnEditFullName, &CDialogLogin::onUserNameChanged },
        { ui.lnEditUserEmail, &CDialogLogin::onUserEmailChanged },
        { ui.lnEditUserTelephone, &CDialogLogin::onUserTelephoneChanged },
        { ui.lnEditUserMobil, &CDialogLogin::onUserMobileChanged },
    };
    for (const TextSlot &entry : texts) {
        connect_result = connect(entry.edit, &QLineEdit::textChanged, this, entry.slot);
        ZQ_ASSERT(connect_result);
    }
    // activated reports only choices made by the user, so index changes from code don't reach the
    // picker slots.
    connect_result = connect(ui.cbxPickUsername, QOverload<int>::of(&QComboBox::activated), this,
                             &CDialogLogin::onUserPickerChanged);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.cbxPickNewPassUsername, QOverload<int>::of(&QComboBox::activated), this,
                             &CDialogLogin::onNewPassPickerChanged);
    ZQ_ASSERT(connect_result);
    connect_result = connect(&m_ActivationTimer, &QTimer::timeout, this, &CDialogLogin::onActivationCheck);
    ZQ_ASSERT(connect_result);
    // pressed opens the menu while the button is still held down; the context menu request leads
    // to the same slot.
    connect_result = connect(ui.tbtnPickUser, &QToolButton::pressed, this, &CDialogLogin::onPickUserButtonLoginClicked);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.tbtnPickUser, &QWidget::customContextMenuRequested, this,
                             &CDialogLogin::onPickUserButtonLoginClicked);
    ZQ_ASSERT(connect_result);
    connect_result
        = connect(ui.tbtnNewPassPickUser, &QToolButton::pressed, this, &CDialogLogin::onPickUserButtonNewPassClicked);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.tbtnNewPassPickUser, &QWidget::customContextMenuRequested, this,
                             &CDialogLogin::onPickUserButtonNewPassClicked);
    ZQ_ASSERT(connect_result);
}

// Lets a slot leave early when it is called on the wrong page. File and line in the report are
// those of this helper, so the assertion text is what tells the callers apart.
bool CDialogLogin::isOnPage(int page, const char *assertion) const
{
    if (uiDialogLogin.stackedLoginPages->currentIndex() == page)
        return true;
    zqPrintAssert(assertion, __FILE__, __LINE__);
    return false;
}

// Changes only the page and its titles. Message, enabled state and focus are left to the show and
// set functions of the page.
void CDialogLogin::setPage(int page)
{
    setWindowTitle(pageTitle(page));
    uiDialogLogin.lblTitle->setText(pageTitle(page));
    uiDialogLogin.stackedLoginPages->setCurrentIndex(page);
}

void CDialogLogin::changeEvent(QEvent *event)
{
    const bool languageChange = event->type() == QEvent::LanguageChange;
    if (languageChange)
        uiDialogLogin.retranslateUi(this);
    // The texts are replaced before the base class sees the event, and the language boxes are
    // refreshed last.
    QDialog::changeEvent(event);
    if (languageChange && m_LanguageSelection)
        m_LanguageSelection->refresh();
}

// Entry points -------------------------------------------------------------

bool CDialogLogin::isLoginRequired()
{
    // More than a query: if the state is logged in or disabled, the call below either accepts the
    // dialog or switches it to the profile page. True then means that the profile still has to be
    // entered.
    const int state = regServer()->getLoginState();
    if (state != eUserDisabled && state != eLoggedIn)
        return true;
    return showProfileIfRequired() != Accepted;
}

// Prepares the pages, picks the first one and runs the dialog. It returns true without showing
// anything if the device turns out to be activated and no profile is needed, because
// checkActivation or showProfileIfRequired has then accepted the dialog before the modal loop.
bool CDialogLogin::runLogin()
{
    const bool defaultToLogin = regServer()->getLoginFlag(CRegServer::LF_DefaultToLogin);
    const QString loginName = regServer()->getLoginName();
    m_EditUserNameLogin->setUserName(loginName);
    m_EditUserNameNewPass->setUserName(loginName);
    uiDialogLogin.lnEditRegUserName->setText(loginName);
    uiDialogLogin.lnEditRegEmail->setText(regServer()->getCurrentUserEmail());
    // Must follow the lines above: with exactly one known registration it overwrites the names and
    // the email set there.
    fillKnownUsers();

    switch (regServer()->getLoginState()) {
    case eNoLogin:
        // Registration comes first only with the setting on. If just a registration web address
        // exists, m_RegistrationPossible is true, but the login page opens and its button leads to
        // the address.
        if (!defaultToLogin && settings()->getBool(SettingID::EnableRegistration))
            showRegistrationPage(false, QString());
        else
            showLoginPage(false, QString());
        break;
    case eNotActivated: {
        const int backPage = defaultToLogin ? LP_LOGIN : LP_REGISTRATION;
        // The result is either a page number or Accepted. For any page the function goes on to the
        // modal loop with that page already set up.
        if (showActivationPage(backPage, true) == Accepted) {
            ZQ_ASSERT(!m_ActivationTimer.isActive());
            return true;
        }
        break;
    }
    // No message is needed here, since showLoginPage supplies its own for this state.
    case ePasswordWrong:
        showLoginPage(false, QString());
        break;
    default:
        if (showProfileIfRequired() == Accepted) {
            ZQ_ASSERT(!m_ActivationTimer.isActive());
            return true;
        }
        break;
    }
    // Only a frame without an error text is emptied, so a message put there by the page chosen
    // above survives.
    if (m_LoginMessage.errorText().isEmpty())
        m_LoginMessage.showMessage(true, QString(), true);
    if (m_RegMessage.errorText().isEmpty())
        m_RegMessage.showMessage(true, QString(), true);
    m_LanguageSelection->refresh();
    const int result = CModalSeam::exec(*this);
    // Closing the dialog emits finished, and onFinished has stopped the timer by now.
    ZQ_ASSERT(!m_ActivationTimer.isActive());
    return result == QDialog::Accepted;
}

// Pages --------------------------------------------------------------------

void CDialogLogin::showLoginPage(bool inErrorFrame, const QString &message)
{
    setPage(LP_LOGIN);
    QString shown = message;
    // In this state the caller's message is replaced, so the user learns why the name is locked
    // whichever path led here.
    if (regServer()->getLoginState() == ePasswordWrong) {
        inErrorFrame = true;
        shown = text("Your password is incorrect or has changed on the server. Please enter the correct password.");
    }
    m_LoginMessage.showMessage(inErrorFrame, shown, false);
    // A picked or read-only name can't be typed, so the cursor goes straight to the password.
    QWidget *focus = m_EditUserNameLogin->isPicking() || uiDialogLogin.lnEditUsername->isReadOnly()
        ? static_cast<QWidget *>(uiDialogLogin.lnEditPassword)
        : uiDialogLogin.lnEditUsername;
    setLoginPageEnabled(true, focus, true);
}

void CDialogLogin::showRegistrationPage(bool inErrorFrame, const QString &message)
{
    setPage(LP_REGISTRATION);
    m_RegMessage.showMessage(inErrorFrame, message, false);
    setRegistrationPageEnabled(true, uiDialogLogin.lnEditRegUserName, true);
}

// With check set, the server is asked at once, and the result may already be another page or
// Accepted. checkActivation itself passes false, because it has just asked and enables the page on
// its own.
int CDialogLogin::showActivationPage(int backPage, bool check)
{
    setPage(LP_ACTIVATION);
    m_ActMessage.showMessage(false, QString(), false);
    const QString email = regServer()->getCurrentUserEmail();
    // The address is placed inside markup, so it is escaped; a character such as < would otherwise
    // be read as part of a tag.
    QString info = email.isEmpty()
        ? text("An Activation email has been sent to your registered email address. ")
        : text("An Activation email has been sent to <b>%1</b>. ").arg(email.toHtmlEscaped());
    info += text("Please click on the Activation Link in the email, and then press the button below.");
    uiDialogLogin.lblActivationInfo->setText(info);
    return check ? checkActivation(false, backPage) : LP_ACTIVATION;
}

void CDialogLogin::showUserProfilePage(const QString &message)
{
    setPage(LP_USER_DETAILS);
    const CUserProfile profile = settings()->getSettingsFile()->getUserProfile();
    // The profile's own email comes first; the address known to the registration server fills in
    // only if the profile has none.
    uiDialogLogin.lnEditUserEmail->setText(profile.getEmail().isEmpty() ? regServer()->getCurrentUserEmail()
                                                                        : profile.getEmail());
    uiDialogLogin.lnEditFullName->setText(profile.getName());
    uiDialogLogin.lnEditUserTelephone->setText(profile.getPhone());
    uiDialogLogin.lnEditUserMobil->setText(profile.getMobile());
    m_UserMessage.showMessage(false, message, false);
    // Set after the fields are filled, so it has the last word: without a stored name the button
    // starts disabled.
    uiDialogLogin.pBtnUserCont->setEnabled(!profile.getName().isEmpty());
}

// Called with false before a request, to keep the user from sending a second one, and with true
// afterwards. clearMarks stays false after a failed attempt, so the marks doLogin has just set
// remain.
void CDialogLogin::setLoginPageEnabled(bool enabled, QWidget *focus, bool clearMarks)
{
    Ui::DialogLogin &ui = uiDialogLogin;
    ui.lnEditUsername->setEnabled(enabled);
    ui.cbxPickUsername->setEnabled(enabled);
    // A pick menu makes sense only from two known users on.
    ui.tbtnPickUser->setVisible(enabled && m_KnownUserCount >= 2);
    for (QWidget *widget : std::initializer_list<QWidget *> { ui.lnEditPassword, ui.pBtnPassLost, ui.pBtnSetupProxy,
                                                              ui.pBtnRegisterNow, ui.pBtnLogin })
        widget->setEnabled(enabled);
    for (QPushButton *button : { ui.pBtnPassLost, ui.pBtnSetupProxy, ui.pBtnRegisterNow })
        makeDefault(button, false);
    makeDefault(ui.pBtnLogin, true);
    if (clearMarks) {
        clearFieldMark(ui.lnEditUsername);
        clearFieldMark(ui.lnEditPassword);
    }
    if (!enabled)
        return;
    // Must come after the general enabling above, which it partly takes back. While the password
    // is known to be wrong, the user may correct only the password, not switch to another name or
    // register.
    if (regServer()->getLoginState() == ePasswordWrong) {
        ui.pBtnRegisterNow->setEnabled(false);
        ui.lnEditUsername->setEnabled(false);
        ui.cbxPickUsername->setEnabled(false);
        ui.tbtnPickUser->hide();
    }
    focusField(focus ? focus : ui.pBtnLogin);
}

void CDialogLogin::setRegistrationPageEnabled(bool enabled, QLineEdit *focus, bool clearMarks)
{
    Ui::DialogLogin &ui = uiDialogLogin;
    for (QWidget *widget : std::initializer_list<QWidget *> { ui.lnEditRegUserName, ui.lnEditRegEmail,
                                                              ui.lnEditRegPassword, ui.lnEditRegPasswordVerify,
                                                              ui.pBtnRegister, ui.pBtnRegBack, ui.pBtnRegSetupProxy })
        widget->setEnabled(enabled);
    if (clearMarks) {
        for (QLineEdit *edit : { ui.lnEditRegUserName, ui.lnEditRegEmail, ui.lnEditRegPassword, ui.lnEditRegPasswordVerify })
            clearFieldMark(edit);
    }
    if (!enabled)
        return;
    // The cast is needed because QLineEdit and QPushButton pointers have no common type for the
    // conditional operator.
    focusField(focus ? static_cast<QWidget *>(focus) : ui.pBtnRegister);
    makeDefault(ui.pBtnRegister, true);
}

// Disabling also stops the timer, so no timed check starts while a request is running; enabling
// starts it again. The back page is stored for later use and sets the button text; for a page
// other than login or registration the old text stays.
void CDialogLogin::setActivationPageEnabled(int backPage, bool enabled)
{
    Ui::DialogLogin &ui = uiDialogLogin;
    for (QWidget *widget : std::initializer_list<QWidget *> { ui.pBtnActivationClicked, ui.pBtnActivationBack,
                                                              ui.pBtnResendEmail })
        widget->setEnabled(enabled);
    if (!enabled) {
        m_ActivationTimer.stop();
        return;
    }
    ui.pBtnActivationClicked->setFocus();
    makeDefault(ui.pBtnActivationClicked, true);
    if (backPage == LP_LOGIN)
        ui.pBtnActivationBack->setText(text("<< Login"));
    else if (backPage == LP_REGISTRATION)
        ui.pBtnActivationBack->setText(text("<< Registration"));
    m_ActivationBackPage = backPage;
    // A running timer isn't restarted, or repeated enabling would keep pushing the next check
    // back.
    if (!m_ActivationTimer.isActive())
        m_ActivationTimer.start(ActivationCheckMSecs);
}

// The page has two stages. Until a temporary password was sent, only the name and the button that
// requests one can be used; afterwards all fields can, and login becomes the default button. A
// wrong password state locks the name in both stages.
void CDialogLogin::setNewPasswordPageEnabled(bool enabled, bool temporaryPasswordSent, QWidget *selectField,
                                             bool clearMarks)
{
    Ui::DialogLogin &ui = uiDialogLogin;
    ui.lnEditNewPassUsername->setEnabled(enabled);
    ui.cbxPickNewPassUsername->setEnabled(enabled);
    ui.tbtnNewPassPickUser->setVisible(enabled && m_KnownUserCount >= 2);
    for (QWidget *widget : std::initializer_list<QWidget *> {
             ui.lnEditPasswordSent, ui.lnEditNewPassword, ui.lnEditNewPasswordVerify, ui.pBtnNewPassResend,
             ui.pBtnNewPassLogin, ui.pBtnNewPassBack, ui.pBtnNewPassSetupProxy, ui.pBtnNewPassRegisterNow })
        widget->setEnabled(enabled);
    if (clearMarks) {
        for (QLineEdit *edit : { ui.lnEditNewPassUsername, ui.lnEditPasswordSent, ui.lnEditNewPassword,
                                 ui.lnEditNewPasswordVerify })
            clearFieldMark(edit);
    }
    if (!enabled)
        return;
    const bool passwordWrong = regServer()->getLoginState() == ePasswordWrong;
    if (passwordWrong) {
        ui.pBtnNewPassRegisterNow->setEnabled(false);
        ui.lnEditNewPassUsername->setEnabled(false);
        ui.cbxPickNewPassUsername->setEnabled(false);
        ui.tbtnNewPassPickUser->hide();
    }
    if (temporaryPasswordSent) {
        focusField(selectField ? selectField : ui.lnEditPasswordSent);
        makeDefault(ui.pBtnNewPassLogin, true);
    } else {
        // The loop above has enabled these together with the rest, so they are switched off again
        // for the first stage.
        for (QWidget *widget : std::initializer_list<QWidget *> { ui.lnEditPasswordSent, ui.lnEditNewPassword,
                                                                  ui.lnEditNewPasswordVerify, ui.pBtnNewPassLogin })
            widget->setEnabled(false);
        // The name is locked in this state, so the focus goes to the button that requests the
        // password.
        if (passwordWrong)
            ui.pBtnNewPassResend->setFocus();
        else
            focusField(userNameWidget(m_EditUserNameNewPass));
        makeDefault(ui.pBtnNewPassResend, true);
    }
    // The main window is activated first and the dialog second, so the dialog ends up as the
    // active window. The login can also run without a main window, hence the test.
    if (hasMainFormBase()) {
        QApplication::setActiveWindow(sMainFormBase());
        QApplication::setActiveWindow(this);
    }
}

// Requests -----------------------------------------------------------------

bool CDialogLogin::connectRegServer(CLoginMessageFrame &frame, const QString &userName)
{
    // A reachable server is remembered for all pages, so the online test isn't repeated before
    // each request. A failure isn't remembered, and the next attempt tests again.
    if (m_RegServerChecked)
        return true;
    frame.showMessage(false, text("Connecting to Korvalink Registration Server..."), false);
    if (!regServer()->isRegServerOnline(userName)) {
        frame.showMessage(true,
                          text("Connection to Registration Server failed. Please check your internet connection and "
                               "proxy settings."),
                          false);
        return false;
    }
    m_RegServerChecked = true;
    return true;
}

// Returns true if the status was a lost connection and the message is already shown; otherwise the
// caller has to show its own. Clearing the flag makes the next request test the connection again.
bool CDialogLogin::reportNoConnection(int status, CLoginMessageFrame &frame)
{
    if (status != ICoreRegServer::NoConnection)
        return false;
    m_RegServerChecked = false;
    frame.showMessage(true,
                      text("Connection to Registration Server failed. Please check your internet connection and proxy "
                           "settings."),
                      false);
    return true;
}

// Ends the wrong password state when the name is missing or the server doesn't know it. The flag
// is cleared before the data is saved and the registration server object started, so both work
// with the new value.
void CDialogLogin::releaseWrongPassword()
{
    if (!regServer()->getLoginFlag(CRegServer::LF_PasswordWrong))
        return;
    regServer()->setPasswordWrong(false);
    regServer()->saveRegistrationData();
    regServer()->start();
}

void CDialogLogin::onLogin()
{
    if (!isOnPage(LP_LOGIN, "uiDialogLogin.stackedLoginPages->currentIndex() == LP_LOGIN"))
        return;
    setLoginPageEnabled(false, nullptr, false);
    const QString name = m_EditUserNameLogin->getUserName();
    const QString password = uiDialogLogin.lnEditPassword->text();
    // The same name and password as in a login that ended on the activation page aren't sent
    // again. A user who goes back from there and presses login once more gets just a new
    // activation check. The test for an empty name keeps the initial state from matching.
    if (!m_LastLoginName.isEmpty() && m_LastLoginName == name && m_LastLoginPassword == password) {
        showActivationPage(LP_LOGIN, true);
        return;
    }
    // Any other input forgets the old pair first, so a failed login leaves nothing to match.
    m_LastLoginName.clear();
    m_LastLoginPassword.clear();
    if (doLogin(LP_LOGIN) == LP_ACTIVATION) {
        m_LastLoginName = name;
        m_LastLoginPassword = password;
    }
}

// Logs in from either the login or the new password page, chosen by currentPage. It returns the
// page that is shown at the end, or Accepted when the dialog is done. On failure the page is
// enabled again with the focus on the field to correct.
int CDialogLogin::doLogin(int currentPage)
{
    Ui::DialogLogin &ui = uiDialogLogin;
    const bool newPasswordPage = currentPage == LP_NEW_PASSWORD;
    if (newPasswordPage)
        setNewPasswordPageEnabled(false, false, nullptr, false);
    else
        setLoginPageEnabled(false, nullptr, false);
    CEditUserName *field = newPasswordPage ? m_EditUserNameNewPass : m_EditUserNameLogin;
    QLineEdit *passwordField = newPasswordPage ? ui.lnEditNewPassword : ui.lnEditPassword;
    CLoginMessageFrame &frame = newPasswordPage ? m_NewPassMessage : m_LoginMessage;

    const QString name = field->getUserName();
    const QString password = passwordField->text();
    const QString temporary = newPasswordPage ? ui.lnEditPasswordSent->text() : QString();

    // All fields are marked first, so every problem is visible; the chain below then picks the
    // first one for the message and the focus.
    markUserName(name, field->edit(), field);
    if (newPasswordPage)
        markTemporaryPassword(temporary, ui.lnEditPasswordSent);
    markPassword(passwordField, password, newPasswordPage);
    if (newPasswordPage)
        markPasswordVerify(ui.lnEditNewPasswordVerify, ui.lnEditNewPasswordVerify->text(), passwordField);

    QWidget *focus = nullptr;
    QString error;
    bool checked = true;
    if (!checkUserName(field, name, error)) {
        // Without a name there is no user left whose password could be wrong, so that state is
        // dropped and the name fields needn't stay locked.
        releaseWrongPassword();
        focus = userNameWidget(field);
        checked = false;
    } else if (newPasswordPage && !checkTemporaryPassword(temporary, error)) {
        focus = ui.lnEditPasswordSent;
        checked = false;
    } else if (!validatePassword(password, newPasswordPage, error)) {
        focus = passwordField;
        checked = false;
    } else if (newPasswordPage && !validatePasswordVerification(ui.lnEditNewPasswordVerify->text(), password, error)) {
        focus = ui.lnEditNewPasswordVerify;
        checked = false;
    }
    // If the input is fine but the server can't be reached, connectRegServer has already shown the
    // reason, and only the enabling at the end remains.
    if (!checked) {
        frame.showMessage(true, error, false);
    } else if (connectRegServer(frame, name)) {
        frame.showMessage(false, text("Login in progress..."), false);
        QString url;
        QString message;
        QStringList users;
        const int status = regServer()->login(name, password, temporary, url, message, &users);
        switch (status) {
        // A device already registered counts as success. Returning here skips the enabling below,
        // since checkActivation moves on to another page or accepts the dialog.
        case eSuccess:
        case eDeviceExists:
            frame.showMessage(true, text("Login successful."), true);
            return checkActivation(false, LP_LOGIN);
        case eDeviceNotFound:
        case eDeviceRemoved:
            if (regServer()->getLoginFlag(CRegServer::LF_PasswordWrong))
                zqPrintAssert("regServer()->isPasswordWrong() == false", __FILE__, __LINE__);
            m_EditUserNameLogin->enableEditing();
            m_EditUserNameNewPass->enableEditing();
            frame.showMessage(true, message, false);
            focus = userNameWidget(field);
            break;
        // The name typed was an email shared by several users. Both name fields get the list, so
        // the choice is there on either page.
        case eSeveralUsers:
            m_EditUserNameLogin->setUserList(name, users);
            m_EditUserNameNewPass->setUserList(name, users);
            m_EditUserNameLogin->enableEditing();
            m_EditUserNameNewPass->enableEditing();
            frame.showMessage(true,
                              text("A number of users are registered with the given email. Please select the correct "
                                   "user."),
                              true);
            focus = userNameWidget(field);
            break;
        case eWrongPassword:
            frame.showMessage(true,
                              newPasswordPage ? text("The temporary password you entered is incorrect.")
                                              : text("Incorrect password."),
                              false);
            focus = newPasswordPage ? static_cast<QWidget *>(ui.lnEditPasswordSent) : passwordField;
            break;
        case eUnknownUser:
            // Registering is the way out for an unknown user, so the name is released and the
            // register buttons are offered again where registration is possible.
            releaseWrongPassword();
            frame.showMessage(true, text("User \"%1\" is unknown.").arg(name), false);
            m_EditUserNameLogin->enableEditing();
            m_EditUserNameNewPass->enableEditing();
            ui.pBtnRegisterNow->setVisible(m_RegistrationPossible);
            ui.pBtnNewPassRegisterNow->setVisible(m_RegistrationPossible);
            focus = userNameWidget(field);
            break;
        default:
            // A lost connection has its own text; for other codes the message from the server is
            // shown.
            if (!reportNoConnection(status, frame))
                frame.showMessage(true, message, false);
            break;
        }
        // Reached for every failed login, with or without an address.
        openWebAddress(url);
    }
    // clearMarks is false, to keep the marks set above. On the new password page the temporary
    // password counts as sent, so its fields stay usable for another try.
    if (newPasswordPage)
        setNewPasswordPageEnabled(true, true, focus, false);
    else
        setLoginPageEnabled(true, focus, false);
    return currentPage;
}

// Activation and new password have frames of their own here; for other pages the login frame is
// used.
CLoginMessageFrame &CDialogLogin::currentFrame()
{
    switch (uiDialogLogin.stackedLoginPages->currentIndex()) {
    case LP_ACTIVATION:
        return m_ActMessage;
    case LP_NEW_PASSWORD:
        return m_NewPassMessage;
    default:
        return m_LoginMessage;
    }
}

// Asks the server for the activation status and moves the dialog accordingly. It returns the page
// shown at the end, or Accepted. showNotActivated decides whether a pending activation is reported
// or passed over in silence, which suits checks the user didn't ask for.
int CDialogLogin::checkActivation(bool showNotActivated, int backPage)
{
    const bool onActivationPage = uiDialogLogin.stackedLoginPages->currentIndex() == LP_ACTIVATION;
    if (onActivationPage)
        setActivationPageEnabled(backPage, false);
    // Taken before any page change: the messages go to the page where the check began, even if
    // another one is shown afterwards.
    CLoginMessageFrame &frame = currentFrame();
    frame.showMessage(false, text("Checking activation status..."), false);
    QString message;
    int status = regServer()->checkIfRegistrationActivated(message);

    // Keeps waiting: moves to the activation page if needed, and enabling it starts the timer for
    // the next check.
    auto pending = [&] {
        if (uiDialogLogin.stackedLoginPages->currentIndex() != LP_ACTIVATION)
            showActivationPage(backPage, false);
        setActivationPageEnabled(backPage, true);
        return int(LP_ACTIVATION);
    };
    // Goes back to where the user came from, with the server's message in the error frame; any
    // back page other than login means registration.
    auto backWithMessage = [&] {
        if (regServer()->getLoginFlag(CRegServer::LF_PasswordWrong))
            zqPrintAssert("regServer()->isPasswordWrong() == false", __FILE__, __LINE__);
        if (backPage == LP_LOGIN) {
            showLoginPage(true, message);
            return int(LP_LOGIN);
        }
        showRegistrationPage(true, message);
        return int(LP_REGISTRATION);
    };

    // A status outside this list, such as a lost connection, says nothing about the activation, so
    // the login state decides. If that state is not activated, the message is shown and the timer
    // tries again; if it is none of the four named below, the status is turned into success and
    // handled by the second switch.
    if (status != eSuccess && status != eNotActivatedYet && status != eWrongPassword && status != eUnknownUser
        && status != eDeviceNotFound && status != eDeviceRemoved) {
        switch (regServer()->getLoginState()) {
        case eNoLogin:
            return backWithMessage();
        case eNotActivated:
            frame.showMessage(true, message, false);
            return pending();
        case ePasswordWrong:
            showLoginPage(true, message);
            return LP_LOGIN;
        case eUserDisabled:
            zqPrintAssert("false", __FILE__, __LINE__);
            return showProfileIfRequired();
        default:
            status = eSuccess;
            break;
        }
    }
    switch (status) {
    case eSuccess:
        frame.showMessage(true, text("Your installation has been successfully activated."), true);
        return showProfileIfRequired();
    case eNotActivatedYet:
        if (showNotActivated)
            frame.showMessage(true, text("Your installation has not been activated."), false);
        else
            frame.showMessage(false, QString(), false);
        return pending();
    case eWrongPassword:
        showLoginPage(true, message);
        return LP_LOGIN;
    case eUnknownUser:
        // The account is unknown to the server, so the names can be edited again and the pick and
        // register buttons return before the user is sent back.
        uiDialogLogin.lnEditUsername->setReadOnly(false);
        uiDialogLogin.lnEditNewPassUsername->setReadOnly(false);
        uiDialogLogin.tbtnPickUser->setVisible(m_KnownUserCount >= 2);
        uiDialogLogin.tbtnNewPassPickUser->setVisible(m_KnownUserCount >= 2);
        uiDialogLogin.pBtnRegisterNow->setVisible(m_RegistrationPossible);
        uiDialogLogin.pBtnNewPassRegisterNow->setVisible(m_RegistrationPossible);
        return backWithMessage();
    default:
        return backWithMessage();
    }
}

// The last step of each successful path. The profile page appears only if the setting demands a
// profile and its name is empty; otherwise the dialog is accepted, which ends the modal loop if it
// is running. Callers return the result unchanged.
int CDialogLogin::showProfileIfRequired()
{
    if (settings()->getBool(SettingID::RequireProfile)
        && settings()->getSettingsFile()->getUserProfile().getName().isEmpty()) {
        showUserProfilePage(text("Please enter your user profile"));
        return LP_USER_DETAILS;
    }
    accept();
    return Accepted;
}

// Fills the pick menu from the registrations in the database and counts them. The menu is cleared
// first, so a second runLogin doesn't list users twice. If the query fails, the count is 0 and the
// names set by runLogin stay.
void CDialogLogin::fillKnownUsers()
{
    CDBAPI api;
    CDBQuery query = api.getRegistrations();
    if (!query.isActive())
        zqPrintAssert("query.isActive()", __FILE__, __LINE__);
    QStringList values;
    QStringList emails;
    m_UserMenu.clear();
    while (query.isActive() && query.next()) {
        const QString regName = query.value(QStringLiteral("UserRegName")).toString();
        const QString email = query.value(QStringLiteral("RegEmail")).toString();
        // A placeholder name is of no use for a login, so the email takes its place. The menu
        // shows the display name, while this value travels in the action's data for openPickMenu.
        const QString value = isPlaceholderRegName(regName) ? email : regName;
        QAction *action = m_UserMenu.addAction(userManager()->getDisplayName(regName, email));
        action->setData(value);
        values << value;
        emails << email;
    }
    m_KnownUserCount = values.size();
    uiDialogLogin.tbtnPickUser->setVisible(m_KnownUserCount >= 2);
    uiDialogLogin.tbtnNewPassPickUser->setVisible(m_KnownUserCount >= 2);
    // A single known user needs no choice and goes into the fields directly; with two or more, the
    // pick buttons are visible instead.
    if (m_KnownUserCount == 1) {
        m_EditUserNameLogin->setUserName(values.first());
        m_EditUserNameNewPass->setUserName(values.first());
        uiDialogLogin.lnEditRegUserName->setText(values.first());
        uiDialogLogin.lnEditRegEmail->setText(emails.first());
    }
}

// Makes login the default button once both inputs pass the login rules, so Enter submits them. The
// error text is dropped, because the calling slots already mark the fields, and a failed check
// takes nothing back.
void CDialogLogin::updateLoginDefault()
{
    QString error;
    if (checkUserName(m_EditUserNameLogin, m_EditUserNameLogin->getUserName(), error)
        && validatePassword(uiDialogLogin.lnEditPassword->text(), false, error))
        makeDefault(uiDialogLogin.pBtnLogin, true);
}

void CDialogLogin::openPickMenu(QLineEdit *lineEdit)
{
    ZQ_ASSERT(lineEdit);
    if (!lineEdit)
        return;
    // exec blocks until the menu closes and returns null if nothing was chosen, which leaves the
    // field as it was. A choice sets the text and so runs the change slot of that field.
    QAction *chosen = m_UserMenu.exec(QCursor::pos());
    if (chosen)
        lineEdit->setText(chosen->data().toString());
}

// Login page ---------------------------------------------------------------

void CDialogLogin::onLoginNameChanged(const QString &name)
{
    markUserName(name, uiDialogLogin.lnEditUsername, m_EditUserNameLogin);
    updateLoginDefault();
}

void CDialogLogin::onLoginPasswordChanged(const QString &password)
{
    markPassword(uiDialogLogin.lnEditPassword, password, false);
    updateLoginDefault();
}

void CDialogLogin::onUserPickerChanged(int index)
{
    // The last entry stands for typing a name: with 4 entries, index 3 takes over the text of the
    // line edit and moves the cursor there. After any choice the name is copied to the new
    // password page, so both pages agree.
    if (index == uiDialogLogin.cbxPickUsername->count() - 1) {
        m_EditUserNameLogin->setUserName(uiDialogLogin.lnEditUsername->text());
        focusField(uiDialogLogin.lnEditUsername);
    }
    m_EditUserNameLogin->copyTo(*m_EditUserNameNewPass);
    updateLoginDefault();
}

void CDialogLogin::onPickUserButtonLoginClicked()
{
    openPickMenu(uiDialogLogin.lnEditUsername);
}

void CDialogLogin::onPickUserButtonNewPassClicked()
{
    openPickMenu(uiDialogLogin.lnEditNewPassUsername);
}

void CDialogLogin::onRegisterNow()
{
    const int page = uiDialogLogin.stackedLoginPages->currentIndex();
    if (page != LP_LOGIN && page != LP_NEW_PASSWORD) {
        zqPrintAssert("uiDialogLogin.stackedLoginPages->currentIndex() == LP_LOGIN || "
                      "uiDialogLogin.stackedLoginPages->currentIndex() == LP_NEW_PASSWORD",
                      __FILE__, __LINE__);
        return;
    }
    // A valid web address takes precedence: registration then happens in the browser and the
    // dialog stays on its page.
    const CTransferUrl url = regServer()->getRegistrationUrl();
    if (url.isValid()) {
        openWebAddress(url.getUrl().toString());
        return;
    }
    showRegistrationPage(false, QString());
}

void CDialogLogin::onSetupProxy()
{
    CDialogEditProxySettings dialog(this);
    dialog.loadSettings();
    // The proxy settings are loaded anew only after the dialog was accepted; a cancelled one
    // changes nothing here.
    if (dialog.exec() == QDialog::Accepted)
        loadProxySettings();
}

void CDialogLogin::onProxyAuthenticationRequired(QNetworkProxy proxy, QString realm)
{
    requestProxyAuthentication(this, proxy, realm);
}

// Runs for accept, reject and close alike. Without it a timed check could still switch pages or
// accept a dialog that is already closed.
void CDialogLogin::onFinished(int)
{
    m_ActivationTimer.stop();
}
