/*
 * Asks the update service for an XML answer about newer clients and offers the release it names in
 * a modal dialog. A check runs from onUpdateAvailableChanged through requestNewUpdateXML and
 * onRequestFinished to updateAvailable, which ends in showUpdate or reportNoUpdate. The steps
 * share m_CheckMode, which is read when the reply arrives and not when the request was sent, so a
 * mode changed in between decides what becomes of the reply. Manual checks report their outcome
 * through doRequestFinished, while Quiet drops a successful reply unread. An expired client is
 * checked even with updates switched off, and rejecting the dialog then quits the program.
 */
#include "gui/CDialogUpdate.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

#include "RegServerCom/CRegServer.h"
#include "app/GuiGlobal.h"
#include "core/CGlobal.h"
#include "core/CSwitchBoard.h"
#include "gui/CMainFormBase.h"
#include "gui/CModalSeam.h"
#include "gui/FormBuilder.h"
#include "gui/GuiResources.h"
#include "kernel/CSettings.h"
#include "kernel/CTranslations.h"
#include "kernel/SettingData.h"
#include "misc/CXMLReader.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CTransferUrl.h"
#include "transfer/CWebDAV2.h"

namespace {

// Looks texts up in the context "CUpdateDialogClass". A plain tr() would search the context of
// CDialogUpdate and miss these translations.
QString updateFormText(const char *text)
{
    return QCoreApplication::translate("CUpdateDialogClass", text);
}

// The release text: Base64 of Latin-1 HTML, read up to its first zero byte.
QString decodeReleaseText(const QString &text)
{
    // Example: "PGI+AHg=" decodes to "<b>", a zero byte and "x", and the result is "<b>". Without
    // a zero byte indexOf gives -1 and the whole text is kept.
    QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromLatin1(bytes);
}

} // namespace

// setupForm must come first, because the connections need the widgets it creates. Each result is
// taken outside ZQ_ASSERT, so making the connection does not depend on the macro evaluating its
// argument.
CDialogUpdate::CDialogUpdate(QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    setupForm();
    bool connect_result = connect(ui.pshBtnUpdate, &QPushButton::clicked, this, &CDialogUpdate::onAcceptClick);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.pshBtnDecline, &QPushButton::clicked, this, &CDialogUpdate::onDeclineClick);
    ZQ_ASSERT(connect_result);
    // Escape, the window's close button and the decline button all end in rejected, so this one
    // connection covers each way of turning the update down.
    connect_result = connect(this, &QDialog::rejected, this, &CDialogUpdate::onRejectedClick);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.chkBoxDoNoShowAgain, &QCheckBox::clicked, this, &CDialogUpdate::onDontShowAgainClick);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.webViewUpdate, &QWebView::linkClicked, this, &CDialogUpdate::onLinkClicked);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.webViewUpdate, &QWebView::loadFinished, this, &CDialogUpdate::onPageLoaded);
    ZQ_ASSERT(connect_result);
    connect_result = connect(sSwitchBoard(), &CSwitchBoard::doUpdateAvailableChanged, this,
                             &CDialogUpdate::onUpdateAvailableChanged);
    ZQ_ASSERT(connect_result);
}

CDialogUpdate::~CDialogUpdate()
{
    // The request is created without a parent, so nothing else deletes it. It is still null when
    // no check was started, and deleting null does nothing.
    delete m_Request;
}

void CDialogUpdate::setupForm()
{
    initGuiResources();
    // The style sheet below selects the dialog by this name; changing only one of the two loses
    // the white background.
    setObjectName(QStringLiteral("CUpdateDialogClass"));
    resize(413, 450);
    setMinimumSize(413, 450);
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/images/logo/korvalink_icon.png")));
    setStyleSheet(QStringLiteral("#CUpdateDialogClass{background-color: white;}"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ui.frameHeader = FormBuilder::dialogHeader(this, "frameHeader", ui.lblTextUpdateKorvalink, "lblTextUpdateKorvalink",
                                               ui.lblUpdateKorvalink, "lblUpdateKorvalink",
                                               QStringLiteral(":/images/icons/images/update.png"));
    layout->addWidget(ui.frameHeader);

    ui.webViewUpdate = new QWebView(this);
    ui.webViewUpdate->setObjectName(QStringLiteral("webViewUpdate"));
    // Downloaded release text: no scripts, no plugins, no reach from local
    // content to the network; links go to the browser.
    QWebSettings *settings = ui.webViewUpdate->settings();
    settings->setAttribute(QWebSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebSettings::PluginsEnabled, false);
    settings->setAttribute(QWebSettings::JavaEnabled, false);
    settings->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebSettings::LocalContentCanAccessFileUrls, false);
    // Makes the page emit linkClicked instead of following a link itself, so that onLinkClicked
    // decides what is opened.
    ui.webViewUpdate->page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    ui.webViewUpdate->setUrl(QUrl(QStringLiteral("about:blank")));
    layout->addWidget(ui.webViewUpdate, 1);

    ui.frameFooter = new QFrame(this);
    ui.frameFooter->setObjectName(QStringLiteral("frameFooter"));
    ui.frameFooter->setFixedHeight(50);
    auto *footer = new QHBoxLayout(ui.frameFooter);
    ui.chkBoxDoNoShowAgain = new QCheckBox(ui.frameFooter);
    ui.chkBoxDoNoShowAgain->setObjectName(QStringLiteral("chkBoxDoNoShowAgain"));
    ui.pshBtnDecline = new QPushButton(ui.frameFooter);
    ui.pshBtnDecline->setObjectName(QStringLiteral("pshBtnDecline"));
    ui.pshBtnDecline->setFixedHeight(23);
    // Dialog buttons are auto-default unless told otherwise. With this off, Enter still triggers
    // "Update" while the decline button has the focus.
    ui.pshBtnDecline->setAutoDefault(false);
    ui.pshBtnUpdate = new QPushButton(ui.frameFooter);
    ui.pshBtnUpdate->setObjectName(QStringLiteral("pshBtnUpdate"));
    ui.pshBtnUpdate->setFixedHeight(23);
    ui.pshBtnUpdate->setDefault(true);
    ui.pshBtnUpdate->setAutoDefault(true);
    footer->addWidget(ui.chkBoxDoNoShowAgain);
    footer->addStretch(1);
    footer->addWidget(ui.pshBtnDecline);
    footer->addWidget(ui.pshBtnUpdate);
    layout->addWidget(ui.frameFooter);

    // Each call continues from the widget that ended the one before, so the order of these three
    // calls matters.
    setTabOrder(ui.webViewUpdate, ui.chkBoxDoNoShowAgain);
    setTabOrder(ui.chkBoxDoNoShowAgain, ui.pshBtnDecline);
    setTabOrder(ui.pshBtnDecline, ui.pshBtnUpdate);
    retranslateForm();
}

// Runs at the end of setupForm and again on a language change, so it needs every widget it names
// to exist. The decline text depends on the expiry, which is why showUpdate sets that text once
// more before the dialog opens.
void CDialogUpdate::retranslateForm()
{
    setWindowTitle(updateFormText("Update Available"));
    ui.lblTextUpdateKorvalink->setText(updateFormText("A new Korvalink version is available."));
    ui.chkBoxDoNoShowAgain->setText(updateFormText("Don't show again"));
    ui.pshBtnDecline->setText(isClientVersionExpired() ? tr("Quit Korvalink") : updateFormText("Cancel"));
    ui.pshBtnUpdate->setText(updateFormText("Update"));
}

// The request object stays alive between checks, so a non-null pointer alone does not mean that a
// check is under way.
bool CDialogUpdate::isChecking() const
{
    return m_Request && m_Request->isRunning();
}

bool CDialogUpdate::isClientVersionExpired()
{
    return sRegServer()->isClientVersionExpired();
}

QString CDialogUpdate::distributor()
{
    return sRegServer()->getDistributor();
}

CClientVersion CDialogUpdate::ignoredVersion()
{
    return CClientVersion::fromString(sSettings()->getString(SettingID::IgnoreVersion));
}

bool CDialogUpdate::openWebUrl(const QUrl &url)
{
    // An empty or relative address has an empty scheme and is refused like any other that is not
    // http or https.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        ZQ_WARNING << "not opened: only web addresses are handed to the browser, scheme" << url.scheme();
        return false;
    }
    return QDesktopServices::openUrl(url);
}

void CDialogUpdate::onCheckForUpdates()
{
    // Set before the check starts, because the later steps read the mode to decide whether the
    // user gets an answer. It also lifts an earlier Quiet, which would drop the reply.
    m_CheckMode = CM_Manual;
    onUpdateAvailableChanged();
}

void CDialogUpdate::onUpdateAvailableChanged()
{
    // An expired client asks even when the user has switched update checks off.
    if (sSettings()->getBool(SettingID::CheckForUpdates) || isClientVersionExpired()) {
        requestNewUpdateXML();
        return;
    }
    // Quiet also makes updateAvailable drop the reply of a request that is still running. The
    // message goes out for automatic checks too.
    m_CheckMode = CM_Quiet;
    ZQ_INFO << "Update globally disabled";
    emit doRequestFinished(tr("Update Disabled"));
}

void CDialogUpdate::requestNewUpdateXML()
{
    ZQ_TRACE << "requesting the update information";
    // Created at the first check and reused afterwards. The connection belongs inside this block:
    // repeated for each check, it would call onRequestFinished several times for one reply.
    if (!m_Request) {
        m_Request = new CWebDAV2;
        const bool connect_result = connect(m_Request, &CHttpProtocol::requestFinished, this,
                                            &CDialogUpdate::onRequestFinished);
        ZQ_ASSERT(connect_result);
    }
    // An abort ends a request only later: a check still running answers
    // this request too (its result is reported by the current mode).
    if (m_Request->isRunning()) {
        ZQ_TRACE << "an update check is already running";
        return;
    }
    // Before a login the client knows no distributor to ask for.
    if (distributor().isEmpty()) {
        ZQ_WARNING << "no distributor known: the update check is skipped";
        if (m_CheckMode == CM_Manual)
            emit doRequestFinished(tr("Failed to Check for updates"));
        return;
    }
    const CTransferUrl url = CTransferUrl::getUpdateCheckUrl(CClientVersion().toShortString(),
                                                             CTranslations::instance()->getLanguage(),
                                                             CSettings::getWindowsVersion(), distributor());
    m_Request->download(url, CHTTPImpl::CDownloadRange());
}

void CDialogUpdate::onRequestFinished(bool error)
{
    if (!error) {
        updateAvailable(m_Request->getReplyData());
        return;
    }
    // A failed automatic check stays silent and leaves the mode as it was.
    if (m_CheckMode != CM_Manual)
        return;
    // A "not found" answer counts as "no newer version" and not as a failure.
    if (m_Request->getStatus().networkError == QNetworkReply::ContentNotFoundError) {
        reportNoUpdate();
    } else {
        m_CheckMode = CM_Automatic;
        emit doRequestFinished(tr("Failed to Check for updates"));
    }
    m_CheckMode = CM_Automatic;
}

// Filters the reply by mode before parsing it. Quiet drops everything, Automatic needs an
// announcement that still stands when the reply arrives, and Manual passes both tests.
void CDialogUpdate::updateAvailable(const QByteArray &reply)
{
    if (m_CheckMode == CM_Quiet)
        return;
    if (m_CheckMode == CM_Automatic && sRegServer()->getUpdateAvailable() == 0)
        return;
    if (reply.isEmpty()) {
        reportNoUpdate();
        return;
    }
    CXMLReader reader;
    if (!reader.loadInXMLByString(QString::fromLatin1(reply))) {
        // The reader has logged where the text broke; the reply itself is
        // the service's and stays out of the log.
        ZQ_CRITICAL << "cannot read updateXML of" << reply.size() << "bytes";
        reportNoUpdate();
        return;
    }
    // These members are overwritten before the tests below, so updateHtml() can return the text of
    // a release that was never shown.
    m_NewVersion = CClientVersion::fromString(reader.getValue(QStringLiteral("number")));
    m_UpdateUrlText = reader.getValue(QStringLiteral("url"));
    const QString update = reader.getValue(QStringLiteral("update"));
    m_UpdateHtml = decodeReleaseText(reader.getValue(QStringLiteral("text")));

    const CClientVersion ignored = ignoredVersion();
    // The stored version silences itself and older ones: with 3.1 ignored, an offered 3.1 is
    // skipped and 3.2 goes on. A manual check or an expired client bypasses this.
    if (!isClientVersionExpired() && m_CheckMode != CM_Manual && ignored >= m_NewVersion) {
        ZQ_INFO << "update is disabled" << ignored.toString() << m_NewVersion.toString();
        reportNoUpdate();
        return;
    }
    // The offered version must be above a default-constructed CClientVersion, the same value whose
    // short form the request sent. An equal version is no update.
    if (update == QLatin1String("no") || !(m_NewVersion > CClientVersion())) {
        reportNoUpdate();
        return;
    }
    // Each "----" in the address is a placeholder: with the distributor "abc", "get/----/setup"
    // becomes "get/abc/setup".
    m_UpdateUrlText.replace(QStringLiteral("----"), distributor());
    // Sent before the modal run in showUpdate, so listeners learn that the check is over before
    // the dialog opens.
    emit doRequestFinished(QString());
    showUpdate(m_NewVersion, m_UpdateHtml, m_UpdateUrlText);
}

// A manual check falls back to Automatic and gets its message, unless the dialog is already open.
// Any other check turns Quiet, so later announcements are dropped until the user checks by hand or
// clears the "Don't show again" box.
void CDialogUpdate::reportNoUpdate()
{
    if (m_CheckMode == CM_Manual) {
        m_CheckMode = CM_Automatic;
        if (!isVisible())
            emit doRequestFinished(tr("No updates available"));
        return;
    }
    m_CheckMode = CM_Quiet;
}

void CDialogUpdate::showUpdate(const CClientVersion &version, const QString &html, const QString &urlText)
{
    // An open dialog keeps its page, version and address; a second reply must not swap the
    // download target under the user.
    if (isVisible())
        return;
    ui.webViewUpdate->setHtml(html, QUrl());
    m_ShownVersion = version;
    if (isClientVersionExpired()) {
        // setChecked does not emit clicked, so onDontShowAgainClick does not run here and the
        // stored version stays untouched.
        ui.chkBoxDoNoShowAgain->setChecked(false);
        ui.chkBoxDoNoShowAgain->setEnabled(false);
        ui.pshBtnDecline->setText(tr("Quit Korvalink"));
    } else {
        const CClientVersion ignored = ignoredVersion();
        ui.chkBoxDoNoShowAgain->setEnabled(true);
        ui.pshBtnDecline->setText(tr("Cancel"));
        // A stored version with build 0 counts as none. Otherwise the box shows whether this
        // release is already ignored, which can be the case after a manual check.
        ui.chkBoxDoNoShowAgain->setChecked(ignored.getBuild() != 0 && ignored >= version);
    }
    m_UpdateUrl = QUrl(urlText);
    // Must precede the modal run: replies that arrive while the dialog is open are then dropped.
    m_CheckMode = CM_Quiet;
    CModalSeam::exec(*this);
}

void CDialogUpdate::onAcceptClick()
{
    openWebUrl(m_UpdateUrl);
    // hide() emits no rejected, so accepting does not pass through onRejectedClick and an expired
    // client is not quit here.
    hide();
}

void CDialogUpdate::onDeclineClick()
{
    // Declining silences automatic offers, even if clearing the box had just set Automatic.
    // reject() then leads to onRejectedClick.
    m_CheckMode = CM_Quiet;
    reject();
}

void CDialogUpdate::onRejectedClick()
{
    if (isClientVersionExpired())
        sMainFormBase()->onExitClicked();
}

// Ticking stores the shown version, so automatic checks skip it until a higher one is offered.
// Clearing stores the default-constructed version instead and lets automatic checks speak again.
// The setting is written at the click, whichever button closes the dialog.
void CDialogUpdate::onDontShowAgainClick(bool check)
{
    m_CheckMode = check ? CM_Quiet : CM_Automatic;
    const CClientVersion stored = check ? m_ShownVersion : CClientVersion();
    sSettings()->setSetting(SettingID::IgnoreVersion, stored.toShortString());
}

// Sets the link policy again after every load, failed ones included, so that clicks keep reaching
// onLinkClicked.
void CDialogUpdate::onPageLoaded(bool ok)
{
    Q_UNUSED(ok)
    ui.webViewUpdate->page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
}

void CDialogUpdate::onLinkClicked(const QUrl &url)
{
    // Links in the downloaded text pass the same scheme test as the "Update" button.
    openWebUrl(url);
}

void CDialogUpdate::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateForm();
    QDialog::changeEvent(event);
}
