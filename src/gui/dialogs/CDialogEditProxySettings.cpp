/*
 * Edits the proxy settings and stores them once a test request through the chosen proxy has
 * succeeded; choosing no proxy is stored without a test. loadSettings() fills the form from the
 * settings file, readForm() turns the form back into a record, and OK starts the test in
 * onCheckProxySettings(). The reply reaches onPingFinished(), which either stores and closes or
 * shows the reason. m_TestRunning decides whether a reply still counts, and abortTest() clears it
 * on cancel, on hiding and before a new test. The time line only moves the progress bar; running
 * out does not fail the test.
 */
#include "gui/dialogs/CDialogEditProxySettings.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QHideEvent>
#include <QShowEvent>
#include <QPushButton>
#include <atomic>

#include "RegServerCom/CRegServer.h"
#include "gui/CURLValidator.h"
#include "gui/dialogs/CDialogProxyCredentials.h"
#include "kernel/CSettings.h"
#include "threading/logging/CLogStream.h"
#include "transfer/ATransfer.h"
#include "transfer/CAutoConfigProxyFactory.h"
#include "transfer/CHttpProtocol.h"
#include "transfer/CNetworkSettings.h"

namespace {

// Read once when a test starts, so a change takes effect with the next test.
std::atomic<int> s_TimeLineMSecs { CDialogEditProxySettings::DefaultTimeLineMSecs };

// Button ids in the option group. QButtonGroup answers -1 when nothing is checked, so positive ids
// keep that case apart; it falls into the default branches below.
enum OptionId { eNoProxy = 1, eAutomaticProxy = 2, eManualProxy = 3, eAutomaticProxyURI = 4 };

} // namespace

// The dialog shown last. Each shown dialog keeps the one before it in m_PreviousInstance and puts
// it back when it is hidden or destroyed.
CDialogEditProxySettings *CDialogEditProxySettings::m_Instance = nullptr;

// More than a read: each call also re-initialises the shared CNetworkSettings, so opening the
// dialog does so too.
CProxySettings loadProxySettings()
{
    const CProxySettings settings = sSettings()->getSettingsFile()->getProxySettings();
    CNetworkSettings::instance()->reinit();
    return settings;
}

void CDialogEditProxySettings::setTimeLineDuration(int msecs)
{
    // Zero and negative values fall back to the default, because QTimeLine needs a duration above
    // 0.
    s_TimeLineMSecs.store(msecs > 0 ? msecs : DefaultTimeLineMSecs);
}

CDialogEditProxySettings::CDialogEditProxySettings(QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    ui.setupUi(this);
    // The message frame works on these two form widgets, so it needs setupUi() to have created
    // them.
    m_MessageFrame.setWidgets(ui.frameErrorsProxy, ui.lblErrorsText);

    ui.stackedWidget->hide();
    ui.rdBtnAutomaticProxy->setChecked(true);
    ui.rdBtnNoProxy->setChecked(false);
    ui.rdBtnManualProxy->setChecked(false);
    ui.rdBtnAutomaticProxyURI->setChecked(false);
    m_OptionGroup.addButton(ui.rdBtnNoProxy, eNoProxy);
    m_OptionGroup.addButton(ui.rdBtnAutomaticProxy, eAutomaticProxy);
    m_OptionGroup.addButton(ui.rdBtnManualProxy, eManualProxy);
    m_OptionGroup.addButton(ui.rdBtnAutomaticProxyURI, eAutomaticProxyURI);
    m_OptionGroup.setExclusive(true);

    // The dialog is the validator's parent and deletes it; the line edit does not own it.
    ui.lnEditHttpProxy->setValidator(new CURLValidator(this));
    onValidateForm();

    createProtocol();
    bool result = connect(&m_OptionGroup, &QButtonGroup::idClicked, this, &CDialogEditProxySettings::onOptionClicked);
    ZQ_ASSERT(result);
    result = connect(ui.dbbSubNavi, &QDialogButtonBox::accepted, this, &CDialogEditProxySettings::onOkayClicked);
    ZQ_ASSERT(result);
    result = connect(ui.dbbSubNavi, &QDialogButtonBox::rejected, this, &CDialogEditProxySettings::onCancelClicked);
    ZQ_ASSERT(result);
    // textEdited fires for typing but not for setText(), so fillForm() has to call
    // onValidateForm() itself.
    for (QLineEdit *edit : { ui.lnEditHttpProxy, ui.lnEditUsername, ui.lnEditPassword }) {
        result = connect(edit, &QLineEdit::textEdited, this, &CDialogEditProxySettings::onValidateForm);
        ZQ_ASSERT(result);
    }
    result = connect(ui.spinBPortHttp, QOverload<int>::of(&QSpinBox::valueChanged), this,
                     &CDialogEditProxySettings::onValidateForm);
    ZQ_ASSERT(result);
    result = connect(ui.chkBoxShowPassword, &QCheckBox::stateChanged, this,
                     &CDialogEditProxySettings::onPasswordEchoChanged);
    ZQ_ASSERT(result);
    result = connect(&m_TimeLine, &QTimeLine::frameChanged, ui.progressBar, &QProgressBar::setValue);
    ZQ_ASSERT(result);

    m_TimeLine.setUpdateInterval(80);
    // Frame numbers go straight to the bar's setValue(), so the frame range must equal the bar's
    // range.
    m_TimeLine.setFrameRange(ui.progressBar->minimum(), ui.progressBar->maximum());
    m_TimeLine.setEasingCurve(QEasingCurve::Linear);

    loadSettings();
}

CDialogEditProxySettings::~CDialogEditProxySettings()
{
    // Applies when the dialog is destroyed while still registered; after a normal hide hideEvent()
    // has already cleared m_IsInstance.
    if (m_IsInstance && m_Instance == this)
        m_Instance = m_PreviousInstance;
    abortTest();
}

// Assigning a new protocol destroys the old one and its connection with it, so a late reply to an
// aborted request cannot reach onPingFinished(). The signal must be connected anew each time.
void CDialogEditProxySettings::createProtocol()
{
    m_Protocol = std::make_unique<CHttpProtocol>();
    const bool result = connect(m_Protocol.get(), &CHttpProtocol::requestFinished, this,
                                &CDialogEditProxySettings::onPingFinished);
    ZQ_ASSERT(result);
}

int CDialogEditProxySettings::exec()
{
    // Loads again at each run, so a dialog used a second time drops unsaved edits and starts from
    // the stored values.
    loadSettings();
    return QDialog::exec();
}

void CDialogEditProxySettings::reject()
{
    abortTest();
    QDialog::reject();
}

void CDialogEditProxySettings::showEvent(QShowEvent *event)
{
    // Spontaneous events come from the window system, for example on restoring a minimised window.
    // Only a real show registers the dialog, and m_IsInstance prevents a second entry.
    if (!event->spontaneous() && !m_IsInstance) {
        m_PreviousInstance = m_Instance;
        m_Instance = this;
        m_IsInstance = true;
    }
    QDialog::showEvent(event);
}

void CDialogEditProxySettings::hideEvent(QHideEvent *event)
{
    // Minimising is spontaneous and passes by here, so it neither unregisters the dialog nor ends
    // a running test.
    if (!event->spontaneous() && m_IsInstance) {
        if (m_Instance == this)
            m_Instance = m_PreviousInstance;
        m_PreviousInstance = nullptr;
        m_IsInstance = false;
        // Leaving the dialog ends its test.
        abortTest();
    }
    QDialog::hideEvent(event);
}

void CDialogEditProxySettings::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui.retranslateUi(this);
    QDialog::changeEvent(event);
}

void CDialogEditProxySettings::loadSettings()
{
    ui.stackedWidget->setCurrentIndex(0);
    ui.stackedWidget->hide();
    ui.chkBoxShowPassword->setChecked(false);
    // Set explicitly because stateChanged, which normally sets the echo mode, is silent if the box
    // was already unchecked.
    ui.lnEditPassword->setEchoMode(QLineEdit::Password);
    fillForm(loadProxySettings());
    onValidateForm();
    showMessage(QString());
}

void CDialogEditProxySettings::enableManualInputs(bool enable)
{
    for (QWidget *widget : std::initializer_list<QWidget *> { ui.lnEditHttpProxy, ui.spinBPortHttp, ui.lnEditUsername,
                                                              ui.lnEditPassword, ui.chkBoxShowPassword })
        widget->setEnabled(enable);
}

// Puts a stored record into the form and enables only the inputs that belong to its type.
void CDialogEditProxySettings::fillForm(const CProxySettings &settings)
{
    ui.lnEditHttpProxy->setText(settings.proxy.hostName());
    // Port 0 means that none is stored, and 8080 is offered instead; a stored 3128 is shown
    // unchanged.
    ui.spinBPortHttp->setValue(settings.proxy.port() == 0 ? 8080 : settings.proxy.port());
    ui.lnEditUsername->setText(settings.proxy.user());
    ui.lnEditPassword->setText(settings.proxy.password());
    ui.lnEditAutomaticProxyURI->setText(settings.pacFile);

    QAbstractButton *choice = nullptr;
    bool manual = false;
    bool script = false;
    switch (settings.type) {
    case QNetworkProxy::DefaultProxy:
        choice = ui.rdBtnAutomaticProxy;
        break;
    case QNetworkProxy::NoProxy:
        choice = ui.rdBtnNoProxy;
        break;
    case QNetworkProxy::HttpProxy:
        choice = ui.rdBtnManualProxy;
        manual = true;
        break;
    case CProxySettings::PacScript:
        choice = ui.rdBtnAutomaticProxyURI;
        script = true;
        break;
    default:
        // Not written by this program: the user chooses anew.
        ZQ_WARNING << "unknown proxy type" << settings.type;
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // lifted for a moment. Afterwards checkedId() is -1 and readForm() returns false, so OK
        // starts nothing until an option is picked.
        m_OptionGroup.setExclusive(false);
        for (QAbstractButton *button : m_OptionGroup.buttons())
            button->setChecked(false);
        m_OptionGroup.setExclusive(true);
        return;
    }
    // Checking a button in code does not emit idClicked, so the inputs are enabled here and not
    // through onOptionClicked().
    choice->setChecked(true);
    enableManualInputs(manual);
    ui.lnEditAutomaticProxyURI->setEnabled(script);
    onValidateForm();
}

// Returns false only when no option is checked; the record is partly filled by then and must not
// be used.
bool CDialogEditProxySettings::readForm(CProxySettings &settings) const
{
    // Stored as the proxy is reached: no blanks around, no IPv6 brackets.
    const QString typed = ui.lnEditHttpProxy->text().trimmed();
    // Text from which hostName() gets no host is kept as typed.
    const QString host = CURLValidator::hostName(typed).isEmpty() ? typed : CURLValidator::hostName(typed);
    // Host, port and login go into the record whatever the option, under the type NoProxy until a
    // case below changes it. An empty host forces port 0, which fillForm() would show as 8080
    // again.
    settings.proxy = QNetworkProxy(QNetworkProxy::NoProxy, host, host.isEmpty() ? 0 : quint16(ui.spinBPortHttp->value()),
                                   ui.lnEditUsername->text(), ui.lnEditPassword->text());
    settings.pacFile = ui.lnEditAutomaticProxyURI->text();
    switch (m_OptionGroup.checkedId()) {
    case eNoProxy:
        settings.type = QNetworkProxy::NoProxy;
        return true;
    case eAutomaticProxy:
        // The typed host and login are replaced by the system proxy found at this moment.
        settings.proxy = CNetworkSettings::instance()->findSystemProxy();
        settings.type = QNetworkProxy::DefaultProxy;
        return true;
    case eManualProxy:
        // Both types must be set: the one inside the proxy object and the one of the record, which
        // fillForm() switches on.
        settings.proxy.setType(QNetworkProxy::HttpProxy);
        settings.type = QNetworkProxy::HttpProxy;
        return true;
    case eAutomaticProxyURI:
        settings.type = CProxySettings::PacScript;
        return true;
    default:
        return false;
    }
}

// Enables the inputs of the clicked option and locks the others; what was typed stays in the
// locked fields.
void CDialogEditProxySettings::onOptionClicked(int id)
{
    switch (id) {
    case eManualProxy:
        enableManualInputs(true);
        ui.lnEditAutomaticProxyURI->setEnabled(false);
        break;
    case eAutomaticProxyURI:
        enableManualInputs(false);
        ui.lnEditAutomaticProxyURI->setEnabled(true);
        break;
    case eNoProxy:
    case eAutomaticProxy:
        enableManualInputs(false);
        ui.lnEditAutomaticProxyURI->setEnabled(false);
        break;
    default:
        break;
    }
    onValidateForm();
}

// Checks just the inputs of the chosen option and marks the rest valid, so no red field is left
// over after switching options. OK follows the outcome.
void CDialogEditProxySettings::onValidateForm()
{
    bool ok = true;
    const QList<QWidget *> manualInputs { ui.lnEditHttpProxy, ui.spinBPortHttp, ui.lnEditUsername, ui.lnEditPassword };
    switch (m_OptionGroup.checkedId()) {
    case eManualProxy:
        ok = markInputValid(ui.lnEditHttpProxy->hasAcceptableInput(), ui.lnEditHttpProxy);
        // markInputValid() stands before && ok on purpose: the other way round, a bad host would
        // end the evaluation and leave a bad port unmarked.
        ok = markInputValid(ui.spinBPortHttp->hasAcceptableInput(), ui.spinBPortHttp) && ok;
        ok = markInputValid(ui.lnEditUsername->hasAcceptableInput(), ui.lnEditUsername) && ok;
        ok = markInputValid(ui.lnEditPassword->hasAcceptableInput(), ui.lnEditPassword) && ok;
        markInputValid(true, ui.lnEditAutomaticProxyURI);
        break;
    case eAutomaticProxyURI:
        for (QWidget *widget : manualInputs)
            markInputValid(true, widget);
        ok = markInputValid(ui.lnEditAutomaticProxyURI->hasAcceptableInput(), ui.lnEditAutomaticProxyURI);
        break;
    default:
        for (QWidget *widget : manualInputs)
            markInputValid(true, widget);
        markInputValid(true, ui.lnEditAutomaticProxyURI);
        break;
    }
    setOkButton(ok);
}

void CDialogEditProxySettings::setOkButton(bool enabled)
{
    QPushButton *okButton = ui.dbbSubNavi->button(QDialogButtonBox::Ok);
    ZQ_ASSERT(okButton);
    if (!okButton)
        return;
    // OK is the default button only while it is enabled.
    okButton->setDefault(enabled);
    okButton->setEnabled(enabled);
}

// Hands its argument back so that a check and its colouring fit in one expression. The valid
// colour comes from the application palette, not the widget's own, which may still be red.
bool CDialogEditProxySettings::markInputValid(bool valid, QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, valid ? QApplication::palette().color(QPalette::Base) : QColor(255, 130, 130));
    widget->setPalette(palette);
    return valid;
}

void CDialogEditProxySettings::onPasswordEchoChanged(int state)
{
    ui.lnEditPassword->setEchoMode(state == Qt::Checked ? QLineEdit::Normal : QLineEdit::Password);
    onValidateForm();
}

// Replaces the progress page by the message page and enables OK again, so a failed test can be
// repeated. An empty text is used to reset the page.
void CDialogEditProxySettings::showMessage(const QString &text)
{
    ui.stackedWidget->setCurrentWidget(ui.pageError);
    ui.stackedWidget->show();
    m_MessageFrame.setMessage(text);
    ui.dbbSubNavi->setEnabled(true);
    setOkButton(true);
}

void CDialogEditProxySettings::onOkayClicked()
{
    onCheckProxySettings();
}

void CDialogEditProxySettings::onCheckProxySettings()
{
    CProxySettings settings;
    if (!readForm(settings))
        return;
    // An earlier test is dropped first, which may put a fresh protocol into m_Protocol for the use
    // below.
    abortTest();

    CTransferUrl url = sRegServer()->getPingUrl();
    // Without a proxy there is nothing to test, so the record is stored at once.
    if (settings.type == QNetworkProxy::NoProxy) {
        storeAndAccept();
        return;
    }
    if (settings.type == CProxySettings::PacScript) {
        // Without this a script changed since the last test could be answered from the cache.
        CNetworkSettings::instance()->clearPacFileCache();
        // The unique_ptr takes over the factory and deletes it on every return path.
        std::unique_ptr<CAutoConfigProxyFactory> factory(
            CNetworkSettings::instance()->getProxyFactoryForPacfile(settings.pacFile));
        if (!factory) {
            showMessage(tr("Unable to read proxy configuration"));
            return;
        }
        // The proxies returned are not needed; the query runs the script for the ping address so
        // that hasError() can tell whether it works.
        factory->queryProxy(QNetworkProxyQuery(url.getUrl(), QNetworkProxyQuery::UrlRequest));
        if (factory->hasError()) {
            showMessage(tr("Failes to request proxy for host '%1'").arg(url.getHost()));
            return;
        }
    }

    ui.stackedWidget->setCurrentWidget(ui.pageProgress);
    ui.stackedWidget->show();
    m_TimeLine.setDuration(s_TimeLineMSecs.load());
    m_TimeLine.start();
    if (QPushButton *okButton = ui.dbbSubNavi->button(QDialogButtonBox::Ok))
        okButton->setEnabled(false);

    // The settings under test go to this protocol alone; nothing is written to the settings file
    // yet.
    m_Protocol->setProxySettings(settings);
    url.setCookie(QString());
    // Set before the request starts, so that a reply cannot find the flag still false and be
    // dropped.
    m_TestRunning = true;
    m_TestFailed = false;
    m_Protocol->download(url);
    clearProxyAuthenticationAnswers();
}

void CDialogEditProxySettings::onPingFinished(bool error)
{
    // A reply that comes after abortTest() is ignored, so a cancelled test can neither store
    // settings nor show an error.
    if (!m_TestRunning)
        return;
    m_TestRunning = false;
    const ATransfer result
        = ATransfer::parseHostServerReply(m_Protocol->getReplyData(), m_Protocol->getStatus(), QString(), false);
    // Both checks are needed: the request itself can succeed while the body is not the expected
    // answer, for example a login page.
    if (!error && !result.isError()) {
        storeAndAccept();
        return;
    }
    m_TestFailed = true;
    ZQ_LOG << "proxy test failed" << result.toDebug();
    m_TimeLine.stop();

    if (result.getProtocolError() == ATransfer::eProtocolUnexpectedHTMLPage) {
        showMessage(tr("Korvalink has been redirected to an unknown website"));
        const CTransferUrl pingUrl = sRegServer()->getPingUrl();
        // Opening the same address in the browser lets the user see the page that answered in
        // place of the server.
        QDesktopServices::openUrl(QUrl(pingUrl.asString(CTransferUrl::eScheme | CTransferUrl::eHost | CTransferUrl::ePort
                                                            | CTransferUrl::ePath | CTransferUrl::eQuery,
                                                        false)));
        return;
    }
    // The first reason found wins: server status, then server error code, then HTTP text. With
    // status 0 and code 0, an HTTP text such as "Proxy Authentication Required" is shown.
    QString reason = tr("Unknown Error");
    if (result.getHostServerStatus() != 0)
        reason = ATransfer::getStatusText(result.getHostServerStatus());
    else if (result.getHostServerErrorCode() != 0)
        reason = ATransfer::getErrorText(result.getHostServerErrorCode());
    else if (!result.getHttpErrorText().isEmpty())
        reason = result.getHttpErrorText();
    showMessage(tr("Error: %1").arg(reason));
}

void CDialogEditProxySettings::storeAndAccept()
{
    CProxySettings record;
    if (!readForm(record))
        return;
    settings()->getSettingsFile()->setProxySettings(record);
    // Must follow the write, so that the shared network settings are set up again with the new
    // record in the file.
    CNetworkSettings::instance()->reinit();
    showMessage(QString());
    m_TimeLine.stop();
    ui.stackedWidget->hide();
    m_MessageFrame.clearMessage();
    accept();
}

void CDialogEditProxySettings::onCancelClicked()
{
    // While the progress runs, Cancel only stops the test and returns to the form; otherwise it
    // closes the dialog.
    if (m_TimeLine.state() == QTimeLine::Running) {
        abortTest();
        showMessage(QString());
        return;
    }
    reject();
}

// May be called at any time, also with no test running; then it just clears the flag and stops an
// idle time line.
void CDialogEditProxySettings::abortTest()
{
    // Cleared first, so that anything reported while the old protocol is being replaced is
    // ignored.
    m_TestRunning = false;
    m_TimeLine.stop();
    // A protocol cannot start again until its aborted request has been
    // reported; a fresh one takes the next test at once.
    if (m_Protocol && m_Protocol->isRunning())
        createProtocol();
}
