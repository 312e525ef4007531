/*
 * Shows a form that adds or changes the access to a personal server and stores it only after that
 * server has answered an encrypted ping. exec() fills the form, and edits of the name, URL or
 * password run validateForm(), which decides whether the test button is enabled. The test takes a
 * snapshot of URL and name and posts the ping; requestFinished then leads through onTestFinished()
 * and evaluatePing() to addOrUpdateZQPS(), which stores that snapshot. m_TimerID is both the
 * progress timer and the mark of a running test: ending a test sets it to 0, and reports that
 * arrive afterwards are dropped. m_ServerID is 0 while an access is being added.
 */
#include "gui/dialogs/CDialogEditZQPSDepot.h"
#include "gui/dialogs/ServerAccessDialogSupport.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDomDocument>
#include <QRegExpValidator>
#include <QRegularExpression>
#include <QTimerEvent>

#include "core/CServer.h"
#include "core/CServerIterator.h"
#include "core/CServerUnlocker.h"
#include "core/CSpaceManager.h"
#include "cryptography/CSAESWrapper.h"
#include "gui/CFileNameValidator.h"
#include "gui/CModalSeam.h"
#include "gui/dialogs/CDialogLogin.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "threading/logging/CLogStream.h"
#include "transfer/ATransfer.h"
#include "transfer/CHttpProtocol.h"

namespace {

// Shared by the name field's validator and validateForm(), so that typing and checking judge a
// name by the same flags.
const int ZqpsNameCheckFlags = 0x01;
const int ZqpsProgressMSecs = 500;

// The access's URL for texts and log lines: never its password.
QString withoutCredentials(const CTransferUrl &url)
{
    return url.asString(ServerAccessDialogSupport::WithoutCredentials);
}

// The request time that an XML reply echoes; null when the reply is not
// such a document.
QString echoedRequestTime(const QByteArray &plain)
{
    QDomDocument document;
    // The size is tested first, so a reply above 65536 bytes is never handed to the XML parser. It
    // then counts as one without a request time.
    if (plain.size() > 64 * 1024 || !document.setContent(plain))
        return QString();
    // Only a direct child of the root element is looked at; the name of the root itself does not
    // matter.
    const QDomElement time = document.documentElement().firstChildElement(QStringLiteral("requesttime"));
    return time.isNull() ? QString() : time.text();
}

// "http://" and a host name: the port has a field of its own. A stored URL
// may show with a trailing "/".
bool isPersonalServerUrl(const QString &text)
{
    static const QRegularExpression url(QStringLiteral("^http://(\\w([.-]\\w)*)+/?$"),
                                        QRegularExpression::CaseInsensitiveOption
                                            | QRegularExpression::UseUnicodePropertiesOption);
    return url.match(text).hasMatch();
}

bool hasPort(const QString &text)
{
    static const QRegularExpression withPort(QStringLiteral("^http://[^/:]+:[0-9]*/?$"),
                                             QRegularExpression::CaseInsensitiveOption);
    return withPort.match(text).hasMatch();
}

} // namespace

CDialogEditZQPSDepot::CDialogEditZQPSDepot(QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
    , m_InfoPixmap(QStringLiteral(":/images/icons/images/information.png"))
    , m_ErrorPixmap(QStringLiteral(":/images/icons/images/error.png"))
    , m_OkPixmap(QStringLiteral(":/images/icons/images/ok.png"))
{
    ui.setupUi(this);
    createProtocol();
    bool connect_result = connect(ui.pshBtnNext, &QPushButton::clicked, this, &CDialogEditZQPSDepot::onTestPersonalServer);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.pshBtnClose, &QPushButton::clicked, this, &CDialogEditZQPSDepot::onAccept);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.pshBtnDecline, &QPushButton::clicked, this, &CDialogEditZQPSDepot::onAbort);
    ZQ_ASSERT(connect_result);
    // textEdited, unlike textChanged, is not emitted for setText(). setDefaultValues() and
    // setServerValues() can therefore fill the fields one after the other without validateForm()
    // judging a half-filled form.
    connect_result = connect(ui.lnEditZQPSUrl, &QLineEdit::textEdited, this, &CDialogEditZQPSDepot::onZqpsUrlChanged);
    ZQ_ASSERT(connect_result);
    connect_result
        = connect(ui.lnEditZQPSPassword, &QLineEdit::textEdited, this, &CDialogEditZQPSDepot::onZqpsPasswordChanged);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.lnEditZQPSDepotName, &QLineEdit::textEdited, this,
                             &CDialogEditZQPSDepot::onZqpsServerNameChanged);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.chkBoxShowPassword, &QCheckBox::stateChanged, this,
                             &CDialogEditZQPSDepot::onShowPasswordChanged);
    ZQ_ASSERT(connect_result);

    ui.lnEditZQPSDepotName->setValidator(new CFileNameValidator(true, ZqpsNameCheckFlags, this));
    // Stops the user from typing anything but digits; the range is checked by typedPort(). Text
    // set by setText() is not held back, which is how a stored access without a port can show "-1"
    // here.
    ui.lnEditZQPSPort->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("^[0-9]+")), this));
    ui.pshBtnDecline->show();
    ui.pshBtnDecline->setEnabled(true);
    ui.pshBtnNext->setDefault(true);
    ui.pshBtnNext->setAutoDefault(true);
    ui.lnEditZQPSDepotName->setFocus();
}

CDialogEditZQPSDepot::~CDialogEditZQPSDepot()
{
    // Deleting the protocol aborts a running request.
    if (m_TimerID > 0)
        killTimer(m_TimerID);
    // Zeroed before the protocol is deleted, so that a requestFinished sent during the deletion
    // returns at once from onTestFinished().
    m_TimerID = 0;
    m_Protocol.reset();
}

// Also used to get rid of a protocol whose request still runs. The assignment stores the new
// object before it deletes the old one, so a signal that the old one sends while dying already
// fails the sender() comparison in onTestFinished().
void CDialogEditZQPSDepot::createProtocol()
{
    m_Protocol = std::make_unique<CHttpProtocol>();
    const bool connect_result = connect(m_Protocol.get(), &CHttpProtocol::requestFinished, this,
                                        &CDialogEditZQPSDepot::onTestFinished);
    ZQ_ASSERT(connect_result);
}

QString CDialogEditZQPSDepot::getServerName() const
{
    return ui.lnEditZQPSDepotName->text();
}

// To be called between two uses of the same dialog: exec() does not reset m_Saved, and a value
// left at true would make closeEvent() report Accepted for an access that was not stored. The
// fields keep their texts until the next exec() fills them.
void CDialogEditZQPSDepot::clearState()
{
    m_ServerID = 0;
    m_Saved = false;
    abortTest();
    ui.lnEditZQPSDepotName->setFocus();
}

int CDialogEditZQPSDepot::exec(const QSharedPointer<CServer> &server)
{
    // Must be set before resetForm(), because enableInputs() reads it to decide whether the name
    // may be edited.
    m_ServerID = server ? server->getID() : 0;
    resetForm();
    if (server) {
        // The unlocker's life ends with this block, before the modal loop starts, so the server is
        // not held locked while the user types. validateForm() fetches it again by its ID when it
        // needs it.
        CServerUnlocker unlocker(server);
        setServerValues(server);
    } else {
        setDefaultValues();
    }
    return CModalSeam::exec(*this);
}

void CDialogEditZQPSDepot::setDefaultValues()
{
    ui.lblEditZQPSDepotHeadline->setText(tr("Add Personal Server"));
    ui.lblEditZQPSDepotText->setText(tr("Enter the access parameters of your Korvalink Personal Server."));
    ui.lblSubline->setText(tr("My Personal Server"));
    ui.lnEditZQPSDepotName->setText(tr("My Personal Server"));
    // The prefix alone is no valid URL: a test started before a host name is added ends with the
    // invalid URL message.
    ui.lnEditZQPSUrl->setText(QStringLiteral("http://"));
    ui.lnEditZQPSPort->setText(QStringLiteral("37655"));
    ui.lnEditZQPSPassword->clear();
    ui.chkBoxMakeDefault->setChecked(true);
}

void CDialogEditZQPSDepot::setServerValues(const QSharedPointer<CServer> &server)
{
    ui.lblEditZQPSDepotHeadline->setText(tr("Edit Personal Server"));
    ui.lblEditZQPSDepotText->setText(tr("Update the access parameters of your Korvalink Personal Server."));
    ui.pshBtnNext->setEnabled(true);
    ui.pshBtnNext->show();
    ui.pshBtnClose->hide();
    ui.pshBtnClose->setEnabled(false);
    const CTransferUrl url = server->getServerURL();
    ui.lblSubline->setText(server->getServerName());
    ui.lnEditZQPSDepotName->setText(server->getServerName());
    // Password and port are left out because they have fields of their own, and
    // isPersonalServerUrl() would refuse a URL that contains a port.
    ui.lnEditZQPSUrl->setText(
        url.asString(CTransferUrl::eAllParts & ~(CTransferUrl::ePassword | CTransferUrl::ePort), false));
    ui.lnEditZQPSPort->setText(QString::number(url.getPort()));
    ui.lnEditZQPSPassword->setText(url.getPassword());
    ui.chkBoxMakeDefault->setChecked(server->isDefaultServer());
}

void CDialogEditZQPSDepot::resetForm()
{
    abortTest();
    enableInputs(true);
    ui.pshBtnNext->setEnabled(true);
    ui.pshBtnNext->show();
    ui.pshBtnClose->hide();
    ui.pshBtnClose->setEnabled(false);
    ui.frameInfo->hide();
    ui.lblInfoIcon->setPixmap(m_InfoPixmap);
    ui.lblInfo->clear();
    ui.lblInfoProgress->clear();
    ui.lblInfoProgress->hide();
    ui.lblSubline->clear();
    ui.chkBoxMakeDefault->setChecked(true);
    ui.chkBoxShowPassword->setChecked(false);
    ui.lnEditZQPSPassword->setEchoMode(QLineEdit::Password);
}

void CDialogEditZQPSDepot::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    activateWindow();
    ui.lnEditZQPSDepotName->selectAll();
    ui.lnEditZQPSDepotName->setFocus();
}

void CDialogEditZQPSDepot::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui.retranslateUi(this);
    QDialog::changeEvent(event);
}

void CDialogEditZQPSDepot::enableInputs(bool enable)
{
    // The name can be typed only while an access is being added. For an existing one it stays
    // locked even when the other inputs are enabled again after a failed or aborted test.
    ui.lnEditZQPSDepotName->setEnabled(enable && m_ServerID == 0);
    ui.lnEditZQPSUrl->setEnabled(enable);
    ui.lnEditZQPSPort->setEnabled(enable);
    ui.lnEditZQPSPassword->setEnabled(enable);
    ui.chkBoxMakeDefault->setEnabled(enable);
}

void CDialogEditZQPSDepot::onZqpsUrlChanged(const QString &)
{
    ui.pshBtnNext->setEnabled(validateForm());
}

void CDialogEditZQPSDepot::onZqpsPasswordChanged(const QString &)
{
    ui.pshBtnNext->setEnabled(validateForm());
}

void CDialogEditZQPSDepot::onZqpsServerNameChanged(const QString &text)
{
    ui.lblSubline->setText(text);
    ui.pshBtnNext->setEnabled(validateForm());
}

void CDialogEditZQPSDepot::onShowPasswordChanged(int state)
{
    ui.lnEditZQPSPassword->setEchoMode(state == Qt::Checked ? QLineEdit::Normal : QLineEdit::Password);
}

QString CDialogEditZQPSDepot::markInputProblems()
{
    const QString text = ui.lnEditZQPSUrl->text();
    QString urlProblem;
    if (!text.isEmpty() && !isPersonalServerUrl(text))
        urlProblem = hasPort(text) ? tr("Enter the port in the Port field.") : tr("The server URL is invalid.");
    const bool portRefused = typedPort() < 0;
    markField(urlProblem, ui.lnEditZQPSUrl);
    markField(portRefused ? tr("The port must be a number from 1 to 65535.") : QString(), ui.lnEditZQPSPort);
    const QString problem
        = !urlProblem.isEmpty() ? urlProblem : portRefused ? tr("The server URL is invalid.") : QString();
    // The disabled test button says why.
    ui.pshBtnNext->setToolTip(problem);
    return problem;
}

// Returns the port, 0 when none is given, or -1 when the text cannot be used. "37655" gives 37655,
// an empty field gives 0 and "70000" gives -1, as does a number too large for toUInt(). Callers
// must tell 0 from -1: the first leaves the port out of the URL, the second makes the URL invalid.
int CDialogEditZQPSDepot::typedPort() const
{
    const QString text = ui.lnEditZQPSPort->text().trimmed();
    // -1 is what the field shows for a stored access without a port.
    if (text.isEmpty() || text == QLatin1String("-1"))
        return 0;
    bool ok = false;
    const uint port = text.toUInt(&ok);
    return ok && port <= 65535 ? int(port) : -1;
}

// Returns whether the test button may be enabled, and hides or shows the message frame on the way.
// Missing input returns false without a message, since the user may still be typing; other
// problems are explained. An edited access must also differ from the stored one, or there is
// nothing to test.
bool CDialogEditZQPSDepot::validateForm()
{
    ui.frameInfo->hide();
    const QString problem = markInputProblems();
    const QString name = ui.lnEditZQPSDepotName->text();
    if (name.isEmpty() || !CFileNameValidator::isAcceptable(name, ZqpsNameCheckFlags, CPath()))
        return false;
    if (ui.lnEditZQPSPassword->text().isEmpty() || ui.lnEditZQPSUrl->text().isEmpty())
        return false;
    if (!problem.isEmpty()) {
        ServerAccessDialogSupport::showInputProblem(ui.frameInfo, ui.lblInfoIcon, m_ErrorPixmap, ui.lblInfo, problem);
        return false;
    }
    if (m_ServerID == 0) {
        if (!ServerAccessDialogSupport::isServerNameUsed(name, m_ServerID))
            return true;
        // showTestError() enables the test button, but the calling slot then sets it from the
        // false returned here, so the button ends up disabled.
        showTestError(tr("A server with this name already exists."));
        return false;
    }
    // The access may have been deleted elsewhere while the dialog was open, so the result has to
    // be checked for null before use.
    const QSharedPointer<CServer> server = spaceManager()->getServer(m_ServerID, __FILE__, __LINE__);
    if (!server) {
        showTestError(tr("The server access information has been deleted."));
        return false;
    }
    // Releases the server on each of the returns below.
    CServerUnlocker unlocker(server);
    if (name != server->getServerName()) {
        if (!ServerAccessDialogSupport::isServerNameUsed(name, m_ServerID))
            return true;
        showTestError(tr("A server with this name already exists."));
        return false;
    }
    return getServerUrl().asString() != server->getServerURL().asString();
}

CTransferUrl CDialogEditZQPSDepot::getServerUrl() const
{
    QString text = ui.lnEditZQPSUrl->text();
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    QUrl url(text, QUrl::StrictMode);
    if (url.scheme().isEmpty())
        url = QUrl(QStringLiteral("http://") + text, QUrl::StrictMode);
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        return CTransferUrl(QUrl(QStringLiteral("invalid:")));
    url.setScheme(QStringLiteral("zqp"));
    const int port = typedPort();
    if (port < 0 || !isPersonalServerUrl(ui.lnEditZQPSUrl->text()))
        return CTransferUrl(QUrl(QStringLiteral("invalid:")));
    if (port > 0)
        url.setPort(port);
    // DecodedMode takes the password literally. A typed "50%25" stays these five characters
    // instead of being read as an escaped "50%".
    url.setPassword(ui.lnEditZQPSPassword->text(), QUrl::DecodedMode);
    return CTransferUrl(url);
}

// Used for bad input as well as for failed tests. stopProgress() sets m_TimerID to 0, which also
// ends the test: a requestFinished that comes later is ignored.
void CDialogEditZQPSDepot::showTestError(const QString &text)
{
    enableInputs(true);
    ui.frameInfo->show();
    ui.lblInfo->setText(text);
    ui.lblInfoIcon->setPixmap(m_ErrorPixmap);
    stopProgress();
    ui.pshBtnNext->setEnabled(true);
    ui.pshBtnNext->show();
}

// Also marks a test as running, since onTestFinished() and onAbort() take a positive m_TimerID for
// that. An earlier timer is stopped first, because its ID would be lost and it could no longer be
// killed.
void CDialogEditZQPSDepot::startProgress()
{
    stopProgress();
    m_TimerID = startTimer(ZqpsProgressMSecs);
}

void CDialogEditZQPSDepot::stopProgress()
{
    if (m_TimerID > 0)
        killTimer(m_TimerID);
    m_TimerID = 0;
    ui.lblInfoProgress->clear();
    ui.lblInfoProgress->hide();
}

void CDialogEditZQPSDepot::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_TimerID) {
        QDialog::timerEvent(event);
        return;
    }
    ServerAccessDialogSupport::growProgressDots(ui.lblInfoProgress);
}

void CDialogEditZQPSDepot::onTestPersonalServer()
{
    // Called for the marks on the fields; whether the test may start is judged below from the URL
    // itself.
    markInputProblems();
    const CTransferUrl url = getServerUrl();
    const QString path = url.getUrl().path();
    if (!url.isValid() || url.getType() != CTransferUrl::eZQP || url.getHost().isEmpty()
        || !(path.isEmpty() || path == QLatin1String("/"))) {
        showTestError(tr("The server URL is invalid."));
        return;
    }
    const QString sameServer = ServerAccessDialogSupport::sameServerName(url, m_ServerID);
    if (!sameServer.isEmpty()) {
        // Comes before the message box, so the form already shows the error and is ready for
        // changes when the box is closed.
        showTestError(tr("Duplicate Personal Server access parameters."));
        CModalSeam::showMessageBox(QMessageBox::Critical, this, tr("Duplicate Personal Server Access"),
                                   tr("The access parameters: %1, reference the same Personal Server.").arg(sameServer),
                                   QMessageBox::Ok);
        return;
    }

    // Removes the list of possible reasons that an earlier failure may have left as a tooltip.
    ui.frameInfo->setToolTip(QString());
    ui.lblInfoIcon->setPixmap(m_InfoPixmap);
    ui.lblInfo->setText(tr("Testing Personal Server..."));
    ui.frameInfo->show();
    // Has to come before the ping is sent: onTestFinished() drops a reply while m_TimerID is not
    // positive.
    startProgress();
    // A text returned here means that the ping was not sent. The server's answer arrives later
    // through requestFinished.
    const QString failure = sendPing(url);
    if (!failure.isEmpty()) {
        showTestError(failure);
        return;
    }
    // From here on the test relies on this snapshot and not on the fields: evaluatePing() decrypts
    // with its password, and addOrUpdateZQPS() stores its URL and name.
    m_TestedUrl = url;
    m_TestedName = ui.lnEditZQPSDepotName->text();
    enableInputs(false);
}

QString CDialogEditZQPSDepot::sendPing(const CTransferUrl &url)
{
    ZQ_LOG << "CDialogEditZQPSDepot::onTestPersonalServer" << withoutCredentials(url);
    // Kept so that evaluatePing() can compare it, as exact text, with the time echoed in the
    // reply. The milliseconds tell apart tests that are started within the same second.
    m_RequestTime = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    QByteArray body;
    if (!CSAESWrapper::encryptWithPassword(url.getPassword(), pingDocument(m_RequestTime), body))
        return tr("Encryption Error: failed to encrypt request for the ZQPS server.");
    CTransferUrl target = url;
    target.setCookie();
    if (m_Protocol->isRunning())
        createProtocol();
    // The password serves only as the key for the body. It is taken out of the copy given to
    // post(), while the caller's URL keeps it for the snapshot.
    target.setPassword(QString());
    m_Protocol->post(body, target);
    return QString();
}

QByteArray CDialogEditZQPSDepot::pingDocument(const QString &requestTime)
{
    // The time consists of digits, hyphens, colons, a dot and a space, so it needs no XML escaping
    // and loses nothing in Latin-1.
    return "<?xml version='1.0' encoding='utf-8'?><korvalink><version>1000</version><command>ping</command>"
           "<requesttime>"
        + requestTime.toLatin1() + "</requesttime></korvalink>";
}

void CDialogEditZQPSDepot::onTestFinished(bool failed)
{
    // Two kinds of late report are dropped: one for a test that has already ended, and one from a
    // protocol that createProtocol() has since replaced.
    if (m_TimerID <= 0 || sender() != m_Protocol.get())
        return;
    bool generic = false;
    const QString failure = evaluatePing(failed, generic);
    if (failure.isEmpty()) {
        ui.lblInfo->setText(tr("Personal Server (ZQPS) test successful."));
        addOrUpdateZQPS(m_TestedUrl);
        return;
    }
    if (generic) {
        ui.frameInfo->setToolTip(tr("Possible reasons are no internet connection, the server is not reachable or "
                                    "your password is incorrect."));
    }
    showTestError(failure);
}

// Returns an empty text when the ping succeeded, otherwise the message to show. Causes are tried
// from the most specific to the least: host server status, its error code, the HTTP error text,
// then a general message. Only that last case sets generic, so the caller has to pass it in as
// false.
QString CDialogEditZQPSDepot::evaluatePing(bool failed, bool &generic)
{
    const QByteArray body = m_Protocol->getReplyData();
    const ATransfer result = ATransfer::parseHostServerReply(body, m_Protocol->getStatus(), QString(), false);
    if (!failed && !result.isError()) {
        // An empty body is a failure even without a reported error, as it holds nothing that could
        // be decrypted with the password.
        if (body.isEmpty())
            return tr("Server response is empty. Check ZQPS log file.");
        QByteArray plain;
        if (!CSAESWrapper::decryptWithPassword(m_TestedUrl.getPassword(), body, plain))
            return tr("Error: failed to decrypt request from the ZQPS server.");
        // A reply that echoes a request time must echo this request's: an
        // earlier reply played back proves nothing.
        const QString echoed = echoedRequestTime(plain);
        if (!echoed.isNull() && echoed != m_RequestTime)
            return tr("Error: failed to decrypt request from the ZQPS server.");
        return QString();
    }
    ZQ_LOG << "CDialogEditZQPSDepot::onTestFinished" << result.toDebug();
    if (result.getHostServerStatus() != 0)
        return ATransfer::getStatusText(result.getHostServerStatus());
    if (result.getHostServerErrorCode() != 0)
        return ATransfer::getErrorText(result.getHostServerErrorCode());
    if (!result.getHttpErrorText().isEmpty())
        return result.getHttpErrorText();
    generic = true;
    return m_ServerID != 0 ? tr("Error Updating Server") : tr("Error Adding Server");
}

void CDialogEditZQPSDepot::addOrUpdateZQPS(const CTransferUrl &url)
{
    const QString name = m_TestedName;
    ui.lnEditZQPSUrl->setText(
        url.asString(CTransferUrl::eAllParts & ~(CTransferUrl::ePassword | CTransferUrl::ePort), false));
    ui.frameInfo->show();
    ui.lblInfoIcon->setPixmap(m_InfoPixmap);
    enableInputs(false);
    ui.pshBtnNext->setEnabled(false);
    // The test ends here, before the access is stored. From now on the Cancel button closes the
    // dialog instead of reporting an aborted test.
    stopProgress();

    // Read before storing, so that the messages below tell adding from updating by the ID as it
    // was when the test ended.
    const bool update = m_ServerID != 0;
    if (!ServerAccessDialogSupport::storeServer(m_ServerID, name, url, CServer::MaxLogPageSize)) {
        showTestError(update ? tr("Error: unable to update Personal Server.")
                             : tr("Error: unable to add Personal Server."));
        // showTestError() has enabled the button again, so the user can repeat the test straight
        // from the keyboard.
        ui.pshBtnNext->setFocus();
        return;
    }
    ui.lblInfoIcon->setPixmap(m_OkPixmap);
    ui.lblInfo->setText(update ? tr("Personal Server successfully updated.")
                               : tr("Personal Server successfully added."));
    ServerAccessDialogSupport::showStoredState(ui.chkBoxMakeDefault, ui.pshBtnNext, ui.pshBtnClose);
    // Set only after the store succeeded; closeEvent() relies on it for the dialog's result and
    // for applying the default choice.
    m_Saved = true;
}

// Runs when the dialog is left, not when the access is stored, so the box is read as it stands at
// that moment. A cleared box changes nothing: it does not take the default role away from a server
// that has it.
void CDialogEditZQPSDepot::applyMakeDefault()
{
    if (ui.chkBoxMakeDefault->isChecked())
        ServerAccessDialogSupport::makeDefaultServer(m_ServerID);
}

void CDialogEditZQPSDepot::onAccept()
{
    applyMakeDefault();
    accept();
}

// Ends the timer and the request but leaves texts and inputs alone; onAbort() and resetForm() put
// those right themselves. Without a running test it changes nothing, so callers need not check
// first.
void CDialogEditZQPSDepot::abortTest()
{
    if (m_TimerID > 0)
        killTimer(m_TimerID);
    m_TimerID = 0;
    // A protocol cannot start again until its aborted request has been
    // reported; a fresh one takes the next test, and the old one's report
    // reaches nobody.
    if (m_Protocol && m_Protocol->isRunning())
        createProtocol();
}

// The button has two roles. While a test runs, the first press ends the test and keeps the dialog
// open with the inputs usable again; without a test it closes the dialog through reject().
void CDialogEditZQPSDepot::onAbort()
{
    if (m_TimerID <= 0) {
        reject();
        return;
    }
    abortTest();
    enableInputs(true);
    ui.lblInfo->setText(tr("Error: aborted."));
    ui.lblInfoIcon->setPixmap(m_ErrorPixmap);
    ui.lblInfoProgress->clear();
    ui.lblInfoProgress->hide();
    ui.pshBtnNext->setEnabled(true);
    ui.pshBtnNext->show();
    ui.lnEditZQPSUrl->setFocus();
}

void CDialogEditZQPSDepot::reject()
{
    // Escape while a test runs ends the test as Cancel does.
    abortTest();
    QDialog::reject();
}

// QDialog's own handler would call reject() and so report Rejected even after the access was
// stored. The result is therefore set by hand, and the default choice is applied as in onAccept().
void CDialogEditZQPSDepot::closeEvent(QCloseEvent *event)
{
    abortTest();
    if (m_Saved)
        applyMakeDefault();
    setResult(m_Saved ? QDialog::Accepted : QDialog::Rejected);
    event->accept();
}
