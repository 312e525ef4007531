/*
 * Asks for proxy credentials at most one prompt at a time and remembers cancelled prompts for a
 * day. A request passes the thread check, the open flag and the list of refusals before the dialog
 * appears. Both the flag and the list are plain statics without a lock, which is why access is
 * kept to the GUI thread.
 */
#include "gui/dialogs/CDialogProxyCredentials.h"

#include <QApplication>
#include <QDateTime>
#include <QThread>

#include "app/GuiGlobal.h"
#include "gui/CMainFormBase.h"
#include "gui/dialogs/CDialogEditProxySettings.h"
#include "misc/CClock.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CProxyCredentials.h"
#include "ui_DialogProxyCredentials.h"

namespace {

struct ProxyAuthRefusal
{
    QString host;
    quint16 port = 0;
    QDateTime time; // UTC
};

// GUI thread only.
QList<ProxyAuthRefusal> s_ProxyAuthRefusals;
// Needed because exec() runs its own event loop, in which further proxy requests can arrive while
// the prompt is open.
bool s_ProxyAuthDialogOpen = false;

bool assertGuiThread()
{
    const bool guiThread = qApp && qApp->thread() == QThread::currentThread();
    if (!guiThread)
        zqPrintAssert("qApp && qApp->thread() == QThread::currentThread()", __FILE__, __LINE__);
    return guiThread;
}

QDateTime nowUtc()
{
    return QDateTime::fromMSecsSinceEpoch(CClock::nowMSecsSinceEpoch(), Qt::UTC);
}

// Refusals are appended as they happen, so the oldest stands first and the loop can stop at the
// first one still in force. One from Monday 10:00 still counts at exactly 10:00 on Tuesday and
// expires just after.
void dropExpiredRefusals(const QDateTime &now)
{
    while (!s_ProxyAuthRefusals.isEmpty() && s_ProxyAuthRefusals.first().time.addDays(1) < now)
        s_ProxyAuthRefusals.removeFirst();
}

// Compares host and port only, so a different realm or proxy type at the same place counts as
// refused too.
bool isRefused(const QNetworkProxy &proxy)
{
    for (const ProxyAuthRefusal &refusal : qAsConst(s_ProxyAuthRefusals)) {
        if (refusal.host == proxy.hostName() && refusal.port == proxy.port())
            return true;
    }
    return false;
}

} // namespace

void requestProxyAuthentication(QWidget *parent, const QNetworkProxy &proxy, const QString &realm)
{
    // Widgets live on the GUI thread only: a request from elsewhere is
    // dropped, the proxy asks again on the next request.
    if (!assertGuiThread() || s_ProxyAuthDialogOpen)
        return;
    s_ProxyAuthDialogOpen = true;
    dropExpiredRefusals(nowUtc());
    if (isRefused(proxy)) {
        // Each way out after the flag was set must reset it, or no prompt would appear again.
        s_ProxyAuthDialogOpen = false;
        return;
    }
    if (hasMainFormBase())
        sMainFormBase()->onAlertMainWindow();
    int result = QDialog::Rejected;
    {
        // The inner block destroys the dialog before the refusal is recorded and the flag is
        // released.
        CDialogProxyCredentials dialog(parent, proxy, realm);
        result = dialog.exec();
    }
    // Closing the prompt with Escape counts as a refusal as well, since it also yields Rejected.
    if (result == QDialog::Rejected && hasMainFormBase())
        s_ProxyAuthRefusals.append({ proxy.hostName(), proxy.port(), nowUtc() });
    s_ProxyAuthDialogOpen = false;
}

void clearProxyAuthenticationAnswers()
{
    if (assertGuiThread())
        s_ProxyAuthRefusals.clear();
}

CDialogProxyCredentials::CDialogProxyCredentials(QWidget *parent, const QNetworkProxy &proxy, const QString &realm)
    : QDialog(parent)
    , m_Proxy(proxy)
    , ui(std::make_unique<Ui::DialogProxyCredentials>())
{
    ui->setupUi(this);
    bool connect_result = connect(ui->dbbSubNavi, &QDialogButtonBox::accepted, this, &CDialogProxyCredentials::onAccept);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui->dbbSubNavi, &QDialogButtonBox::rejected, this, &CDialogProxyCredentials::onReject);
    ZQ_ASSERT(connect_result);

    const QAuthenticator stored = CProxyCredentials::getAuthenticator(m_Proxy);
    ui->lnEditUsername->setText(stored.user());
    ui->lnEditPassword->setText(stored.password());
    // Port 0 or 65535 is left out and the host stands alone. Otherwise the port replaces %1 first
    // and the host %2 after it, so a percent sign in the host is not taken for a placeholder; port
    // 8080 on "proxy" gives "proxy:8080".
    if (m_Proxy.port() != 0 && m_Proxy.port() != 65535)
        ui->lblHttpProxy->setText(QStringLiteral("%2:%1").arg(m_Proxy.port()).arg(m_Proxy.hostName()));
    else
        ui->lblHttpProxy->setText(m_Proxy.hostName());
    ui->lblNotificationInfo->setText(ui->lblNotificationInfo->text().arg(realm));
}

CDialogProxyCredentials::~CDialogProxyCredentials() = default;

void CDialogProxyCredentials::onAccept()
{
    // Stored before the test is repeated, so that the credentials are in place when it runs.
    CProxyCredentials::setCredentials(m_Proxy, ui->lnEditUsername->text(), ui->lnEditPassword->text());
    CDialogEditProxySettings *proxyDialog = CDialogEditProxySettings::m_Instance;
    if (proxyDialog && proxyDialog->m_TestFailed)
        proxyDialog->onCheckProxySettings();
    accept();
}

void CDialogProxyCredentials::onReject()
{
    reject();
}
