/*
 * Lets the user add or edit access to a WebDAV server and stores it only after the server has
 * passed a test. onTestWebDAVServer checks the form, asks for the consents it needs and remembers
 * the access under test; then the root directory is created by an asynchronous request, the
 * compatibility tests run, and storeAccess saves the result. m_TimerID marks the root directory
 * step and m_TestManager the test step, and the slots use them with sender() to ignore reports of
 * an ended run. m_ServerID is 0 while a new server is entered, which decides which inputs are open
 * and which checks apply. Every way out goes through abortTest or follows a finished run.
 */
#include "gui/dialogs/CDialogEditWebDavDepot.h"
#include "gui/dialogs/ServerAccessDialogSupport.h"

#include <QCloseEvent>
#include <QNetworkAccessManager>
#include <QRegExpValidator>
#include <QRegularExpression>
#include <QTimerEvent>

#include "RegServerCom/CRegServer.h"
#include "core/CServer.h"
#include "core/CServerIterator.h"
#include "core/CServerUnlocker.h"
#include "core/CSpaceManager.h"
#include "gui/CFileNameValidator.h"
#include "gui/CModalSeam.h"
#include "gui/dialogs/CDialogLogin.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CServerTrustStore.h"
#include "transfer/CWebDAV2.h"
#include "transfer/CWebDAVCompatibilityTestManager.h"

namespace {

// The input validator and validateForm share these flags, so a name that can be typed and a name
// that is accepted follow the same rule.
const int NameCheckFlags = 0x01;
const int ProgressMSecs = 500;
// Positions of the entries in the object depth box. setServerValues maps a stored page size to
// them and getObjectDepth maps them back, so a changed order in the form needs a change here.
const int DefaultDepthIndex = 0;
const int Depth999Index = 1;
const int Depth500Index = 2;
using ServerAccessDialogSupport::WithoutCredentials;

// Placeholders under the reserved ".invalid" domain: they match no real
// host until the list is configured.
QList<CDialogEditWebDavDepot::ProviderRule> &rules()
{
    // One list for all dialogs, built at first use and replaced as a whole by setProviderRules.
    // The order matters, since applyProviderRules acts on the first rule that applies.
    static QList<CDialogEditWebDavDepot::ProviderRule> list {
        { QStringLiteral("https-refused.provider.invalid"), QStringLiteral("Provider A"),
          CDialogEditWebDavDepot::ProviderRule::eRefusedOverHttps },
        { QStringLiteral("refused.provider.invalid"), QStringLiteral("Provider B"),
          CDialogEditWebDavDepot::ProviderRule::eRefused },
        { QStringLiteral("file-limit.provider.invalid"), QStringLiteral("Provider C"),
          CDialogEditWebDavDepot::ProviderRule::eFileLimit },
    };
    return list;
}

QString rootCharactersProblem()
{
    return CDialogEditWebDavDepot::tr(
        "The root directory is one folder name of letters, digits, blanks and the signs - . ~ @ +.");
}

QRegExpValidator *caseInsensitiveValidator(const QString &pattern, QObject *parent)
{
    QRegExp expression(pattern, Qt::CaseSensitive);
    expression.setCaseSensitivity(Qt::CaseInsensitive);
    return new QRegExpValidator(expression, parent);
}

// An http or https address of a server folder: the user name and password
// have fields of their own.
bool isWebDavUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty() && url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

// The root directory is one folder below the URL: a plain name, never one
// that names the URL's folder itself or its parent, and never a sign that
// ends a URL's path ("#", "?") or starts an escape ("%").
QString rootDirectoryProblem(const QString &root)
{
    // An empty name is not reported as a problem, so a field still to be filled shows no error;
    // validateForm refuses it on its own.
    if (root.isEmpty())
        return QString();
    if (root.trimmed().isEmpty() || root == QLatin1String(".") || root == QLatin1String(".."))
        return CDialogEditWebDavDepot::tr("The root directory must be a folder name, not \"%1\".").arg(root);
    // With Unicode properties \w covers letters beyond ASCII, so "Bücher" passes, while "a/b",
    // "a#b" and "50%" do not. The expression is static and so compiled only once.
    static const QRegularExpression name(QStringLiteral("^(\\w|[\\-.~@ \\+])+$"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    if (!name.match(root).hasMatch())
        return rootCharactersProblem();
    return QString();
}

// Compares the decoded path, so a blank that the URL holds as %20 still matches. The root "My
// Files" below /dav must give a path that ends in "/My Files/"; the leading slash keeps "Old My
// Files" from matching.
bool keepsRootAsLastFolder(const QUrl &url, const QString &root)
{
    return url.isValid() && !url.hasQuery() && !url.hasFragment()
        && url.path(QUrl::FullyDecoded).endsWith(QLatin1Char('/') + root + QLatin1Char('/'));
}

// "AB:CD:..." of the certificate's SHA-256 fingerprint.
QString fingerprintText(const QSslCertificate &certificate)
{
    // SHA-256 gives 32 bytes, so 64 hex digits, which the loop cuts into 32 pairs.
    const QByteArray hex = certificate.digest(QCryptographicHash::Sha256).toHex().toUpper();
    QStringList pairs;
    for (int i = 0; i < hex.size(); i += 2)
        pairs << QString::fromLatin1(hex.mid(i, 2));
    return pairs.join(QLatin1Char(':'));
}

} // namespace

CDialogEditWebDavDepot::CDialogEditWebDavDepot(QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
    , m_InfoPixmap(QStringLiteral(":/images/icons/images/information.png"))
    , m_ErrorPixmap(QStringLiteral(":/images/icons/images/error.png"))
    , m_OkPixmap(QStringLiteral(":/images/icons/images/ok.png"))
{
    ui.setupUi(this);
    bool connect_result
        = connect(ui.pshBtnNext, &QPushButton::clicked, this, &CDialogEditWebDavDepot::onTestWebDAVServer);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.pshBtnClose, &QPushButton::clicked, this, &CDialogEditWebDavDepot::onAccept);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.pshBtnDecline, &QPushButton::clicked, this, &CDialogEditWebDavDepot::onAbort);
    ZQ_ASSERT(connect_result);
    // The inputs report through textEdited, which setText does not emit. Filling the form
    // therefore runs no validation, and resetForm has to set the state of the buttons itself.
    connect_result
        = connect(ui.lnEditWebDavUrl, &QLineEdit::textEdited, this, &CDialogEditWebDavDepot::onWebDAVUrlChanged);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.lnEditWebDavUserName, &QLineEdit::textEdited, this,
                             &CDialogEditWebDavDepot::onWebDAVUserChanged);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.lnEditWebDavPassword, &QLineEdit::textEdited, this,
                             &CDialogEditWebDavDepot::onWebDAVPasswordChanged);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.lnEditWebDavDepotName, &QLineEdit::textEdited, this,
                             &CDialogEditWebDavDepot::onWebDAVServerNameChanged);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.lnEditWebDavStartDir, &QLineEdit::textEdited, this,
                             &CDialogEditWebDavDepot::onWedDAVRootDirChanged);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.chkBoxShowPassword, &QCheckBox::stateChanged, this,
                             &CDialogEditWebDavDepot::onShowPasswordChanged);
    ZQ_ASSERT(connect_result);

    ui.lnEditWebDavDepotName->setValidator(new CFileNameValidator(true, NameCheckFlags, this));
    // No colon is possible anywhere and no blank at either end; blanks inside are allowed. The
    // colon is what separates name and password in HTTP Basic authentication.
    ui.lnEditWebDavUserName->setValidator(caseInsensitiveValidator(QStringLiteral("^([^:\\s])([^:]+)([^:\\s])$"), this));
    ui.lnEditWebDavPassword->setValidator(caseInsensitiveValidator(QStringLiteral("^([^@])+$"), this));

    ui.pshBtnDecline->show();
    ui.pshBtnDecline->setEnabled(true);
    ui.pshBtnNext->setDefault(true);
    ui.pshBtnNext->setAutoDefault(true);
    // From here on m_WebDAV is never null until the destructor, which the request and certificate
    // steps rely on when they use it unchecked.
    createWebDAV();
    ui.lnEditWebDavDepotName->setFocus();
}

CDialogEditWebDavDepot::~CDialogEditWebDavDepot()
{
    // Runs in the destructor's body because it still uses the form's widgets. It may put a fresh,
    // idle client in place, which the next line destroys.
    abortTest();
    m_WebDAV.reset();
}

// Replaces the client with a new one instead of reusing it after an abort. A late report of the
// old one then fails the sender() check in onRequestFinished, even if it had still arrived.
void CDialogEditWebDavDepot::createWebDAV()
{
    if (m_WebDAV) {
        // The old client's report of its aborted request reaches nobody.
        disconnect(m_WebDAV.get(), nullptr, this, nullptr);
        m_WebDAV->abort();
        // The old client may be the one whose signal is being handled, so it is handed to the
        // event loop and not deleted at once.
        m_WebDAV.release()->deleteLater();
    }
    m_WebDAV = std::make_unique<CWebDAV2>();
    const bool connect_result
        = connect(m_WebDAV.get(), &CWebDAV2::requestFinished, this, &CDialogEditWebDavDepot::onRequestFinished);
    ZQ_ASSERT(connect_result);
}

QList<CDialogEditWebDavDepot::ProviderRule> CDialogEditWebDavDepot::providerRules()
{
    // Returns a copy; changing it has no effect until it is given to setProviderRules.
    return rules();
}

void CDialogEditWebDavDepot::setProviderRules(const QList<ProviderRule> &list)
{
    rules() = list;
}

QString CDialogEditWebDavDepot::getServerName() const
{
    return ui.lnEditWebDavDepotName->text();
}

void CDialogEditWebDavDepot::clearState()
{
    abortTest();
    // closeEvent takes its result from this mark and would otherwise report an earlier success as
    // the outcome of this use.
    m_Saved = false;
    ui.lnEditWebDavDepotName->setFocus();
}

bool CDialogEditWebDavDepot::isTestRunning() const
{
    // The two steps follow each other: the timer covers the root directory request, then
    // startTests creates the manager. The manager remains until onTestFinished or an abort drops
    // it.
    return m_TimerID > 0 || m_TestManager;
}

int CDialogEditWebDavDepot::exec(const QSharedPointer<CServer> &server)
{
    // Has to be set before resetForm, because enableInputs reads it to decide whether name and
    // root directory can be edited.
    m_ServerID = server ? server->getID() : 0;
    resetForm();
    if (server) {
        // The server is needed only to fill the form, and the unlocker's scope ends before the
        // modal loop starts. validateForm fetches the server again by its ID.
        CServerUnlocker unlocker(server);
        setServerValues(server);
    } else {
        setDefaultValues();
    }
    return CModalSeam::exec(*this);
}

void CDialogEditWebDavDepot::resetForm()
{
    // Comes first, so that a report of an earlier run cannot write into the form being reset.
    abortTest();
    enableInputs(true);
    ui.pshBtnNext->setEnabled(true);
    ui.pshBtnNext->show();
    // Close takes the place of Next only after the access has been stored, see storeAccess.
    ui.pshBtnClose->hide();
    ui.pshBtnClose->setEnabled(false);
    ui.frameInfo->hide();
    ui.frameInfo->setToolTip(QString());
    ui.lblInfoIcon->setPixmap(m_InfoPixmap);
    ui.lblInfo->clear();
    stopProgress();
    ui.lblSubline->clear();
    ui.chkBoxMakeDefault->setChecked(true);
    ui.chkBoxShowPassword->setChecked(false);
    // Set directly as well, since the check box sends a signal only when its state changes.
    ui.lnEditWebDavPassword->setEchoMode(QLineEdit::Password);
}

void CDialogEditWebDavDepot::setDefaultValues()
{
    ui.lblEditWebDavDepotHeadline->setText(tr("Add WebDAV Server"));
    ui.lblEditWebDavDepotText->setText(tr("Enter the access parameters of your WebDAV Server."));
    ui.grpBoxAdvancedOptions->setEnabled(true);
    ui.lblSubline->setText(tr("My WebDAV Server"));
    ui.lnEditWebDavDepotName->setText(tr("My WebDAV Server"));
    // Only the start of an address. Next is enabled all the same, because no validation has run
    // yet; pressing it now shows the invalid URL message.
    ui.lnEditWebDavUrl->setText(QStringLiteral("https://"));
    ui.lnEditWebDavUserName->clear();
    ui.lnEditWebDavPassword->clear();
    ui.lnEditWebDavStartDir->setText(CSettings::getDefaultWebDavFolderName());
    ui.cmbBoxObjectDepth->setCurrentIndex(DefaultDepthIndex);
    ui.chkBoxAuthentification->setChecked(true);
    enableInputs(true);
}

void CDialogEditWebDavDepot::setServerValues(const QSharedPointer<CServer> &server)
{
    ui.lblEditWebDavDepotHeadline->setText(tr("Edit WebDAV Server"));
    ui.lblEditWebDavDepotText->setText(tr("Update the access parameters of your WebDAV Server."));
    // The root directory and the object depth belong to the advanced options, which are closed for
    // a stored server.
    ui.grpBoxAdvancedOptions->setEnabled(false);
    ui.pshBtnNext->setEnabled(true);
    ui.pshBtnNext->show();
    ui.pshBtnClose->hide();
    ui.pshBtnClose->setEnabled(false);
    const CTransferUrl url = server->getServerURL();
    CTransferUrl base = url;
    // Splits the stored address the way getServerUrl joins it: the path /dav/Team/ puts /dav/ into
    // the URL field and "Team" into the root directory field.
    base.setPath(url.getPath().parent());
    ui.lblSubline->setText(server->getServerName());
    ui.lnEditWebDavDepotName->setText(server->getServerName());
    // The credentials stay out of this field because isWebDavUrl refuses an address with user
    // info; they go into their own fields below.
    ui.lnEditWebDavUrl->setText(base.asString(WithoutCredentials, false));
    ui.lnEditWebDavUserName->setText(url.getUserName());
    ui.lnEditWebDavPassword->setText(url.getPassword());
    ui.lnEditWebDavStartDir->setText(url.getPath().last());
    // Stored 999 and 1000 (older records) both mean the "999" entry.
    switch (server->getLogPageSize()) {
    case 2000:
        ui.cmbBoxObjectDepth->setCurrentIndex(DefaultDepthIndex);
        break;
    case 999:
    // getObjectDepth returns 999 for this entry, so validateForm sees a stored 1000 as a change
    // and allows it to be saved again.
    case 1000:
        ui.cmbBoxObjectDepth->setCurrentIndex(Depth999Index);
        break;
    case 500:
        ui.cmbBoxObjectDepth->setCurrentIndex(Depth500Index);
        break;
    default:
        break;
    }
    enableInputs(true);
}

void CDialogEditWebDavDepot::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    activateWindow();
    ui.lnEditWebDavDepotName->selectAll();
    ui.lnEditWebDavDepotName->setFocus();
}

void CDialogEditWebDavDepot::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui.retranslateUi(this);
    QDialog::changeEvent(event);
}

void CDialogEditWebDavDepot::enableInputs(bool enable)
{
    // The inputs of the advanced group open only for a new server and only while the group is
    // checked.
    const bool advanced = enable && m_ServerID == 0 && ui.grpBoxAdvancedOptions->isChecked();
    ui.lnEditWebDavDepotName->setEnabled(enable && m_ServerID == 0);
    ui.lnEditWebDavUrl->setEnabled(enable);
    ui.lnEditWebDavUserName->setEnabled(enable);
    ui.lnEditWebDavPassword->setEnabled(enable);
    ui.lnEditWebDavStartDir->setEnabled(enable && m_ServerID == 0);
    ui.chkBoxAuthentification->setEnabled(advanced);
    ui.cmbBoxObjectDepth->setEnabled(advanced);
    ui.chkBoxMakeDefault->setEnabled(enable);
}

void CDialogEditWebDavDepot::updateNextButton()
{
    // validateForm may call showTestError, which enables Next; setting the button from the result
    // afterwards is what disables it again.
    ui.pshBtnNext->setEnabled(validateForm());
}

void CDialogEditWebDavDepot::onWebDAVUrlChanged(const QString &)
{
    updateNextButton();
}

void CDialogEditWebDavDepot::onWebDAVUserChanged(const QString &)
{
    updateNextButton();
}

void CDialogEditWebDavDepot::onWebDAVPasswordChanged(const QString &)
{
    updateNextButton();
}

void CDialogEditWebDavDepot::onWebDAVServerNameChanged(const QString &text)
{
    ui.lblSubline->setText(text);
    updateNextButton();
}

void CDialogEditWebDavDepot::onWedDAVRootDirChanged(const QString &)
{
    updateNextButton();
}

void CDialogEditWebDavDepot::onShowPasswordChanged(int state)
{
    ui.lnEditWebDavPassword->setEchoMode(state == Qt::Checked ? QLineEdit::Normal : QLineEdit::Password);
}

// Marks the URL and the root directory and returns the text to show, empty when both are fine.
// Empty fields count as fine here. Both validateForm and onTestWebDAVServer call it, so typing and
// pressing Next judge these fields alike.
QString CDialogEditWebDavDepot::markInputProblems()
{
    const QString url = ui.lnEditWebDavUrl->text();
    // An empty URL is left unmarked; validateForm keeps Next disabled for it without a message.
    const QString urlProblem
        = url.isEmpty() || isWebDavUrl(url) ? QString() : tr("The server URL is invalid.");
    const QString root = ui.lnEditWebDavStartDir->text();
    QString rootProblem = rootDirectoryProblem(root);
    // The address the run will use must name the root as its last folder,
    // or PROPFIND and MKCOL would reach another one.
    if (rootProblem.isEmpty() && urlProblem.isEmpty() && !url.isEmpty() && !root.isEmpty()
        && !keepsRootAsLastFolder(getServerUrl().getUrl(), root))
        rootProblem = rootCharactersProblem();
    markField(urlProblem, ui.lnEditWebDavUrl);
    markField(rootProblem, ui.lnEditWebDavStartDir);
    // With two problems the URL's is the one shown, though both fields are marked.
    const QString problem = urlProblem.isEmpty() ? rootProblem : urlProblem;
    // The disabled OK button says why.
    ui.pshBtnNext->setToolTip(problem);
    return problem;
}

// Tells whether Next may be pressed. Missing entries return false silently, while wrong ones also
// show a message in the info frame. For a stored server it is also false as long as nothing
// differs from what is stored.
bool CDialogEditWebDavDepot::validateForm()
{
    ui.frameInfo->hide();
    // Runs before the early returns below, so the marks and the tool tip are up to date even while
    // the name is still empty.
    const QString problem = markInputProblems();
    const QString name = ui.lnEditWebDavDepotName->text();
    if (name.isEmpty() || !CFileNameValidator::isAcceptable(name, NameCheckFlags, CPath()))
        return false;
    // A password needs a user name; a user name without a password, or neither, is allowed.
    if (!ui.lnEditWebDavPassword->text().isEmpty() && ui.lnEditWebDavUserName->text().isEmpty())
        return false;
    if (ui.lnEditWebDavUrl->text().isEmpty() || ui.lnEditWebDavStartDir->text().isEmpty())
        return false;
    if (!problem.isEmpty()) {
        ServerAccessDialogSupport::showInputProblem(ui.frameInfo, ui.lblInfoIcon, m_ErrorPixmap, ui.lblInfo, problem);
        return false;
    }
    // Only a new server's name is compared with the others, as the name of a stored one cannot be
    // edited.
    if (m_ServerID == 0) {
        if (!ServerAccessDialogSupport::isServerNameUsed(name, m_ServerID))
            return true;
        showTestError(tr("A server with this name already exists."));
        return false;
    }
    // Fetched anew on each check, since the server may have been deleted while the dialog was
    // open.
    const QSharedPointer<CServer> server = spaceManager()->getServer(m_ServerID, __FILE__, __LINE__);
    if (!server) {
        showTestError(tr("The server access information has been deleted."));
        return false;
    }
    CServerUnlocker unlocker(server);
    // Nothing to save if address and depth are both unchanged. A depth changed from 2000 to 999
    // alone is enough to enable Next.
    return getServerUrl().asString() != server->getServerURL().asString()
        || server->getLogPageSize() != getObjectDepth();
}

// Builds the address to use from the form's fields. A URL that ends in /dav and the root "Team"
// give the path /dav/Team/, and http and https become dav and davs. It does not check the result;
// the callers do.
CTransferUrl CDialogEditWebDavDepot::getServerUrl() const
{
    QString text = ui.lnEditWebDavUrl->text();
    // Without the slash the root would be glued to the last folder, as in /davTeam/.
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    const QString root = ui.lnEditWebDavStartDir->text();
    if (!root.isEmpty())
        text += root + QLatin1Char('/');
    QUrl url(text, QUrl::StrictMode);
    // An address typed without a scheme is taken as https, not as plain http.
    if (url.scheme().isEmpty())
        url = QUrl(QStringLiteral("https://") + text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http"))
        url.setScheme(QStringLiteral("dav"));
    else if (scheme == QLatin1String("https"))
        url.setScheme(QStringLiteral("davs"));
    // Decoded mode takes the text literally: a "%41" typed in the name or password stays these
    // three characters and does not become "A".
    url.setUserName(ui.lnEditWebDavUserName->text(), QUrl::DecodedMode);
    url.setPassword(ui.lnEditWebDavPassword->text(), QUrl::DecodedMode);
    return CTransferUrl(url);
}

int CDialogEditWebDavDepot::getObjectDepth() const
{
    switch (ui.cmbBoxObjectDepth->currentIndex()) {
    case Depth999Index:
        return 999;
    case Depth500Index:
        return 500;
    // Also covers a box without a selection, whose index is -1.
    default:
        return CServer::MaxLogPageSize;
    }
}

// Ends the current step with a message and opens the form for another try. Because it stops the
// timer, a report of the directory request that comes later is ignored. It does not drop the test
// manager, so a failed test still runs to its finished signal.
void CDialogEditWebDavDepot::showTestError(const QString &text)
{
    enableInputs(true);
    ui.frameInfo->show();
    ui.lblInfo->setText(text);
    ui.lblInfoIcon->setPixmap(m_ErrorPixmap);
    stopProgress();
    ui.pshBtnNext->setEnabled(true);
    ui.pshBtnNext->show();
}

void CDialogEditWebDavDepot::stopProgress()
{
    if (m_TimerID > 0)
        killTimer(m_TimerID);
    // Zero means that no root directory step is running; onRequestFinished, isTestRunning and the
    // queued request all test for it.
    m_TimerID = 0;
    ui.lblInfoProgress->clear();
    ui.lblInfoProgress->hide();
}

void CDialogEditWebDavDepot::timerEvent(QTimerEvent *event)
{
    // Timers that this dialog did not start for its progress dots belong to the base class.
    if (event->timerId() != m_TimerID) {
        QDialog::timerEvent(event);
        return;
    }
    ServerAccessDialogSupport::growProgressDots(ui.lblInfoProgress);
}

// Starts a run. The checks go from the form itself to the questions for the user, and each one
// that fails returns before anything has been sent to the server. Only then is the access
// remembered and the first request started; the rest follows in onRequestFinished.
void CDialogEditWebDavDepot::onTestWebDAVServer()
{
    const QString problem = markInputProblems();
    // A bad root directory always leaves problem non-empty, so there is a text to show; if the URL
    // is wrong too, it is the URL's.
    if (!rootDirectoryProblem(ui.lnEditWebDavStartDir->text()).isEmpty()) {
        showTestError(problem);
        return;
    }
    const CTransferUrl url = getServerUrl();
    // Checked again because Next can be pressed on a freshly filled form, before any edit has run
    // validateForm.
    if (!problem.isEmpty() || !url.isValid() || url.getType() != CTransferUrl::eDAV || url.getHost().isEmpty()) {
        showTestError(tr("The server URL is invalid."));
        return;
    }
    // Two entries must not point at the same server, even under different names; a non-empty
    // result names the other entry.
    const QString sameServer = ServerAccessDialogSupport::sameServerName(url, m_ServerID);
    if (!sameServer.isEmpty()) {
        showTestError(tr("Duplicate WebDAV Server Name"));
        CModalSeam::showMessageBox(QMessageBox::Critical, this, tr("Duplicate WebDAV Server Name"),
                                   tr("The access parameters: %1, reference the same WebDAV Server.").arg(sameServer),
                                   QMessageBox::Ok);
        return;
    }
    if (!applyProviderRules(url))
        return;
    if (!allowPlainHttp(url)) {
        showTestError(tr("Not tested: the password would have been sent unencrypted."));
        return;
    }

    // The access under test: the object depth may have changed above.
    m_TestedUrl = getServerUrl();
    // storeAccess saves these copies and not the fields, so what is stored is exactly what was
    // tested, even if the fields change meanwhile.
    m_TestedName = ui.lnEditWebDavDepotName->text();
    m_TestedDepth = getObjectDepth();
    ui.frameInfo->setToolTip(QString());
    ui.lblInfoIcon->setPixmap(m_InfoPixmap);
    // The network layer answers a server with the credentials it last saw
    // accepted there: the run must prove this access's own.
    CHTTPImpl::networkAccessManager()->clearAccessCache();
    createRootDirectory(m_TestedUrl);
}

// Applies the first matching provider rule and returns false when the run must not start. A
// refusal shows an error; a file limit asks the user and may lower the object depth in the form.
bool CDialogEditWebDavDepot::applyProviderRules(const CTransferUrl &url)
{
    // Without the user info a pattern cannot match inside a user name or password.
    const QString text = url.getUrl().toString(QUrl::RemoveUserInfo);
    const bool https = url.getScheme() == QLatin1String("https");
    for (const ProviderRule &rule : qAsConst(rules())) {
        if (rule.pattern.isEmpty() || !text.contains(rule.pattern, Qt::CaseSensitive))
            continue;
        // Over plain http this rule does not apply, and the search goes on with the next one.
        if (rule.kind == ProviderRule::eRefusedOverHttps && !https)
            continue;
        if (rule.kind == ProviderRule::eFileLimit) {
            const int button = CModalSeam::showMessageBox(
                QMessageBox::Warning, this, tr("1000 File Limit"),
                tr("Note: ") + rule.displayName + QLatin1Char(' ')
                    + tr("only supports 1000 files per directory. Spaces will be limited to 1000 files and versions "
                         "in total!",
                         "SPACEFOLDER"),
                QMessageBox::Ok | QMessageBox::Cancel);
            if (button != QMessageBox::Ok)
                return false;
            // Only the default depth of 2000 is above the limit and is lowered to 999; a chosen
            // 999 or 500 stays. The caller reads the depth after this call for that reason.
            if (ui.cmbBoxObjectDepth->currentIndex() == DefaultDepthIndex)
                ui.cmbBoxObjectDepth->setCurrentIndex(Depth999Index);
            return true;
        }
        showTestError(rule.displayName + QLatin1Char(' ')
                      + (rule.kind == ProviderRule::eRefusedOverHttps ? QStringLiteral("(via https) is not yet supported.")
                                                                      : QStringLiteral("WebDAV is not yet supported.")));
        ui.lnEditWebDavUrl->selectAll();
        ui.lnEditWebDavUrl->setFocus();
        return false;
    }
    return true;
}

// Asks before credentials go out over plain http. No question is needed for https, without a user
// name, or when the store already holds the consent for this address.
bool CDialogEditWebDavDepot::allowPlainHttp(const CTransferUrl &url)
{
    const QUrl target = url.getUrl();
    if (target.scheme() != QLatin1String("http") || url.getUserName().isEmpty()
        || CServerTrustStore::isPlainHttpAccepted(target))
        return true;
    // No is the default button, so pressing Enter does not send the password.
    const int button = CModalSeam::showMessageBox(
        QMessageBox::Question, this, tr("Unencrypted Connection"),
        tr("%1 is reached over plain http: the WebDAV user name and password travel unencrypted and can be read on "
           "the way to the server.\nDo you wish to send them to this server?")
            .arg(CServerTrustStore::origin(target)),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (button != QMessageBox::Yes)
        return false;
    // Recorded only after a Yes; after a No the next run asks again.
    CServerTrustStore::acceptPlainHttp(target);
    return true;
}

// Starts the first network step and returns at once; the answer arrives in onRequestFinished. It
// is also called from there to repeat the request after the user has trusted a certificate.
void CDialogEditWebDavDepot::createRootDirectory(const CTransferUrl &url)
{
    ui.frameInfo->show();
    ui.lblInfoIcon->setPixmap(m_InfoPixmap);
    // The inputs stay closed during the run, until showTestError, onAbort or a reset opens them.
    enableInputs(false);
    ui.pshBtnNext->setEnabled(false);
    ui.lblInfo->setText(m_ServerID != 0 ? tr("Checking root directory on WebDAV Server...")
                                        : tr("Creating root directory on WebDAV Server..."));
    stopProgress();
    // The timer does more than drive the dots: its ID is the mark of this step, so it has to run
    // before the request is queued.
    m_TimerID = startTimer(ProgressMSecs);
    // The user info is removed so that the password does not get into the log.
    ZQ_LOG << "CDialogEditWebDavDepot::createRootDirectory" << url.getUrl().toString(QUrl::RemoveUserInfo);
    // From the event loop: this may run from within the client's own report.
    const int timerID = m_TimerID;
    // With an abort before the event loop gets here, m_TimerID is 0 and no longer equals the
    // captured ID, so nothing is sent. With this as context, Qt also drops the call if the dialog
    // is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, url, timerID] {
            if (m_TimerID == timerID && timerID > 0)
                m_WebDAV->createDirectory(url);
        },
        Qt::QueuedConnection);
}

// Offers to trust the certificate that made the request fail. True means that it is now trusted
// and the request is worth repeating; false leaves the failure as it is.
bool CDialogEditWebDavDepot::trustRefusedCertificate(const CTransferUrl &url)
{
    const QSslCertificate certificate = m_WebDAV->getRefusedCertificate();
    // Without a refused certificate the request failed for some other reason, and the caller
    // reports that error.
    if (certificate.isNull() || url.getScheme() != QLatin1String("https"))
        return false;
    // 443 applies when the address names no port. The trust is stored for host and port together,
    // so another port of the same host is not covered.
    const quint16 port = quint16(url.getPort(443));
    const int button = CModalSeam::showMessageBox(
        QMessageBox::Warning, this, tr("Untrusted Certificate"),
        tr("The certificate of %1, port %2, is not trusted:\n%3\n\nSHA-256 fingerprint:\n%4\n\n"
           "Trust this certificate for this server only if the fingerprint is the one your server administrator "
           "gave you. Do you wish to trust it?")
            .arg(url.getHost())
            .arg(port)
            .arg(m_WebDAV->getRefusedCertificateErrors().join(QLatin1Char('\n')), fingerprintText(certificate)),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (button != QMessageBox::Yes)
        return false;
    CServerTrustStore::trustCertificate(url.getHost(), port, certificate);
    return true;
}

void CDialogEditWebDavDepot::onRequestFinished(bool error)
{
    // The first test drops reports of a replaced client, the second those that come after the step
    // was ended by an error or an abort.
    if (sender() != m_WebDAV.get() || m_TimerID <= 0)
        return;
    // Taken before the certificate question and a possible new request, so the message below
    // describes the request that failed.
    const CHTTPImpl::CStatus status = m_WebDAV->getStatus();
    ZQ_LOG << "CDialogEditWebDavDepot::onRequestFinished" << status;
    stopProgress();
    if (error) {
        // If the repeated request is refused for a certificate again, this question comes again;
        // the user's No ends the loop with the error.
        if (trustRefusedCertificate(m_TestedUrl)) {
            createRootDirectory(m_TestedUrl);
            return;
        }
        showTestError(tr("Failed to create Depot: %1").arg(status.errorText));
        return;
    }
    startTests();
}

// Second step, entered once the root directory request has succeeded. The manager reports back by
// signals: progress for each test, doTestFailed on a failure and doTestFinished at the end.
void CDialogEditWebDavDepot::startTests()
{
    if (!m_TestManager) {
        m_TestManager = new CWebDAVCompatibilityTestManager(regServer()->getDeviceName());
        bool connect_result = connect(m_TestManager, &CWebDAVCompatibilityTestManager::doTestFinished, this,
                                      &CDialogEditWebDavDepot::onTestFinished);
        ZQ_ASSERT(connect_result);
        connect_result = connect(m_TestManager, &CWebDAVCompatibilityTestManager::doTestFailed, this,
                                 &CDialogEditWebDavDepot::onTestFailed);
        ZQ_ASSERT(connect_result);
        connect_result = connect(m_TestManager, &CWebDAVCompatibilityTestManager::progress, this,
                                 &CDialogEditWebDavDepot::onProgress);
        ZQ_ASSERT(connect_result);
    }
    // Cleared before the start, since a failure from an earlier run would keep onTestFinished from
    // storing this one.
    m_TestFailed = false;
    ui.frameInfo->show();
    stopProgress();
    ui.lblInfo->setText(tr("Testing WebDAV Server ..."));
    ui.pshBtnNext->setEnabled(false);
    m_TestManager->onStartTests(QList<QUrl> { m_TestedUrl.getUrl() });
}

void CDialogEditWebDavDepot::onProgress(int current, const QString &)
{
    // sender() is null when the slot is called directly. It would then equal a null m_TestManager,
    // so the second condition is needed too.
    if (sender() != m_TestManager || !m_TestManager)
        return;
    ui.frameInfo->show();
    ui.lblInfoProgress->clear();
    ui.lblInfoProgress->hide();
    ui.lblInfo->setText(tr("Test %1 of %2 ...").arg(current).arg(m_TestManager->getMaximum()));
}

void CDialogEditWebDavDepot::onTestFailed(const QString &host)
{
    if (sender() != m_TestManager || !m_TestManager)
        return;
    ZQ_LOG << "CDialogEditWebDavDepot::onTestFailed" << host;
    // Only noted here. The manager stays until doTestFinished arrives, where this flag keeps the
    // access from being stored.
    m_TestFailed = true;
    ui.frameInfo->setToolTip(tr("Possible reasons for failure: no internet connection, the server is not reachable "
                                "or you have the wrong username/password."));
    showTestError(tr("Could not test %1.").arg(host));
}

void CDialogEditWebDavDepot::onTestFinished()
{
    if (sender() != m_TestManager || !m_TestManager)
        return;
    // The run is over either way, so the manager goes before the result is looked at; the next run
    // gets a new one.
    dropTestManager();
    ui.pshBtnNext->setEnabled(true);
    // showTestError has already put the failure into the form, which stays open for a correction.
    if (m_TestFailed)
        return;
    ui.lblInfo->setText(tr("WebDAV Server test successful."));
    storeAccess();
}

void CDialogEditWebDavDepot::storeAccess()
{
    ui.lblInfoProgress->clear();
    ui.lblInfoProgress->hide();
    // Read before the store call and used for the messages after it, so they tell whether this was
    // an update or an addition.
    const bool update = m_ServerID != 0;
    if (!ServerAccessDialogSupport::storeServer(m_ServerID, m_TestedName, m_TestedUrl, m_TestedDepth)) {
        showTestError(update ? tr("Error: unable to update WebDAV Server.") : tr("Error: unable to add WebDAV Server."));
        ui.pshBtnNext->setFocus();
        return;
    }
    ui.lblInfoIcon->setPixmap(m_OkPixmap);
    ui.lblInfo->setText(update ? tr("WebDAV Server successfully updated.") : tr("WebDAV Server successfully added."));
    ServerAccessDialogSupport::showStoredState(ui.chkBoxMakeDefault, ui.pshBtnNext, ui.pshBtnClose);
    // Set only after a successful store. From now on closing the window counts as accepting, see
    // closeEvent.
    m_Saved = true;
}

// Called only on leaving the dialog, not when storing, so the user can still change the check box
// after the success message.
void CDialogEditWebDavDepot::applyMakeDefault()
{
    if (ui.chkBoxMakeDefault->isChecked())
        ServerAccessDialogSupport::makeDefaultServer(m_ServerID);
}

void CDialogEditWebDavDepot::onAccept()
{
    applyMakeDefault();
    accept();
}

void CDialogEditWebDavDepot::dropTestManager()
{
    if (!m_TestManager)
        return;
    // Called from within the manager's own signal: it goes once that ends.
    disconnect(m_TestManager, nullptr, this, nullptr);
    // Comes after the disconnect, so signals sent by the abort do not reach the slots of this
    // dialog.
    m_TestManager->onAbort();
    m_TestManager->deleteLater();
    m_TestManager = nullptr;
}

// Ends whichever step is running and does no harm when none is, so the ways out and the resets can
// call it unconditionally. It leaves the messages and the input state to the caller.
void CDialogEditWebDavDepot::abortTest()
{
    // Has to be read before stopProgress, which sets the ID to 0.
    const bool requestRuns = m_TimerID > 0;
    stopProgress();
    dropTestManager();
    // The timer also covers a request that is queued but not yet sent, for which isRunning alone
    // would not be enough.
    if (requestRuns || (m_WebDAV && m_WebDAV->isRunning()))
        createWebDAV();
}

// Cancel during the root directory step only stops that step and leaves the form open with a
// message. At any other time, the compatibility tests included, it closes the dialog.
void CDialogEditWebDavDepot::onAbort()
{
    // Remembered first, because abortTest clears the timer ID that tells the two cases apart.
    const bool rootStep = m_TimerID > 0;
    abortTest();
    if (!rootStep)
        reject();
    enableInputs(true);
    ui.frameInfo->show();
    ui.lblInfo->setText(tr("Error: aborted."));
    ui.lblInfoIcon->setPixmap(m_ErrorPixmap);
    ui.pshBtnNext->setEnabled(true);
    ui.pshBtnNext->show();
    ui.lnEditWebDavUrl->setFocus();
}

// Also reached from onAbort, where the test has already been ended and the second abortTest finds
// nothing left to stop.
void CDialogEditWebDavDepot::reject()
{
    // Escape while a test runs ends the test as Cancel does.
    abortTest();
    QDialog::reject();
}

void CDialogEditWebDavDepot::closeEvent(QCloseEvent *event)
{
    abortTest();
    // Once the access is stored, closing the window does the same as the Close button and honours
    // the check box.
    if (m_Saved)
        applyMakeDefault();
    // The base class handler is not called, so the result is set here; the caller of exec then
    // sees Accepted for a stored access.
    setResult(m_Saved ? QDialog::Accepted : QDialog::Rejected);
    event->accept();
}
