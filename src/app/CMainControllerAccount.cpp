// The main controller's invitation check, the web pages it opens in the
// browser, its reactions to account events and the support entries.

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QTimerEvent>
#include <QUrl>
#include <QUrlQuery>

#include "RegServerCom/CRegServer.h"
#include "app/CMainController.h"
#include "app/GuiGlobal.h"
#include "core/CGlobal.h"
#include "core/CNotificationCenter.h"
#include "core/CNotificationEvent.h"
#include "core/CSpace.h"
#include "core/CSpaceHandle.h"
#include "core/CSpaceManager.h"
#include "cryptography/CCryptoSecrets.h"
#include "cryptography/CHash.h"
#include "gui/CDialogSendLogFiles.h"
#include "gui/CMacStyleSheetProgressBar.h"
#include "gui/CMainFormBase.h"
#include "gui/CModalSeam.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "gui/dialogs/CDialogProxyCredentials.h"
#include "kernel/CSettings.h"
#include "kernel/CTranslations.h"
#include "kernel/SettingData.h"
#include "threading/logging/CLogStream.h"

namespace {
// Runs the manual invitation check around a single timer, and answers account, Space and support
// signals with message boxes, notifications, dialogs or a browser page. The timer id doubles as
// the state of the check, 0 meaning that none runs, and a progress value goes with it. A check
// starts by asking the registration server's poller for an early poll. It ends on a result signal,
// on the user's request or when the progress runs out, and each of these ways clears both values.
constexpr int InvitationCheckStep = 5;
// With a step of 5 the bar moves from 5 to 95 in 19 ticks, and the 20th tick finds 95 and ends the
// check. At the default period of 1000 ms a check without an answer lasts about 20 seconds.
constexpr int InvitationCheckLastProgress = 95;

QString currentLanguage()
{
    return CTranslations::instance()->getLanguage();
}
} // namespace

// ---- Invitation check

void CMainController::onCheckForInvitations()
{
    CMainFormBase *window = sMainFormBase();
    // A second request during a running check is dropped, so there is one timer at most and the
    // progress does not jump back.
    if (window->isCheckingInvitations() || m_InvitationCheckTimer)
        return;
    if (sSettings()->getInt(SettingID::Online) == 0)
        return;
    // Value and bar go back to 0 before the page is shown, so it does not open with the state of
    // an earlier check.
    m_InvitationCheckProgress = 0;
    window->getUi()->prgBarInvitationProggress->setValue(0);
    window->onViewTabChanged(CMainFormBase::MV_InvitationProgress);
    m_InvitationCheckTimer = startTimer(m_InvitationCheckPeriod);
    CRegServerPollerTask &poller = sRegServer()->pollerTask();
    // The poller is told that the user asked before the poll is scheduled, so the mark is in place
    // when the poll runs.
    poller.markUserRequestedCheck();
    poller.scheduleAsap(0, false);
}

void CMainController::timerEvent(QTimerEvent *event)
{
    // While no check runs the stored id is 0, which the second test rules out as a match.
    if (event->timerId() != m_InvitationCheckTimer || !m_InvitationCheckTimer)
        return;
    const int before = m_InvitationCheckProgress;
    m_InvitationCheckProgress += InvitationCheckStep;
    // The test uses the value from before the step, so 95 stays visible for one full period before
    // the check gives up. The bar is never set to 100.
    if (before == InvitationCheckLastProgress) {
        stopInvitationCheck();
        m_InvitationCheckProgress = 0;
        return;
    }
    sMainFormBase()->getUi()->prgBarInvitationProggress->setValue(m_InvitationCheckProgress);
}

// Ends the check and shows the invitation view. The view is shown even when no timer runs, so
// callers that must not switch the user's page have to test the timer first, as
// onSystemNoNewMessagesOnServer does.
void CMainController::stopInvitationCheck()
{
    if (m_InvitationCheckTimer) {
        killTimer(m_InvitationCheckTimer);
        m_InvitationCheckTimer = 0;
        m_InvitationCheckProgress = 0;
    }
    sMainFormBase()->showInvitationView();
}

void CMainController::onSystemNoNewMessagesOnServer()
{
    // The signal can also arrive when the user has asked for nothing; without a running check it
    // must not change the view.
    if (!m_InvitationCheckTimer)
        return;
    stopInvitationCheck();
}

void CMainController::onGotInvitation(bool newInvitation)
{
    // The count is refreshed in both cases, but only a new invitation ends the check. With false a
    // running check goes on until its timeout.
    sMainFormBase()->setNewInvitationCount(sRegServer()->getInvitationCount());
    if (newInvitation)
        stopInvitationCheck();
}

void CMainController::onGotInvitation()
{
    onGotInvitation(true);
}

// Unlike stopInvitationCheck, this closes the page the user is on instead of leading to the
// invitation view.
void CMainController::onStopCheckInvitations()
{
    if (m_InvitationCheckTimer) {
        killTimer(m_InvitationCheckTimer);
        m_InvitationCheckTimer = 0;
    }
    m_InvitationCheckProgress = 0;
    CMainFormBase *window = sMainFormBase();
    window->closeView(window->currentViewID());
}

// ---- Web pages

void CMainController::openWebPage(const QString &page)
{
    // Without a redirector address there is nothing to open, and the user's click leaves only a
    // warning in the log.
    const CTransferUrl redirector = sRegServer()->getRedirectorUrl();
    if (redirector.isEmpty()) {
        ZQ_WARNING << "No redirector URL configured; the page" << page << "is not opened";
        return;
    }
    // Without user name and password: the address ends up in the browser's
    // history.
    QUrl url(redirector.asString(CTransferUrl::eHost | CTransferUrl::ePort | CTransferUrl::eScheme
                                     | CTransferUrl::ePath,
                                 false));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("lang"), currentLanguage());
    query.addQueryItem(QStringLiteral("distr"), sRegServer()->getDistributor());
    query.addQueryItem(QStringLiteral("page"), page);
    url.setQuery(query);
    QDesktopServices::openUrl(url);
}

void CMainController::onShowWebForum()
{
    openWebPage(QStringLiteral("forum"));
}

void CMainController::onShowTutorials()
{
    openWebPage(QStringLiteral("tutorials"));
}

void CMainController::onShowFAQ()
{
    openWebPage(QStringLiteral("faq"));
}

// Builds the address from its arguments alone, without touching settings or the login. The check
// covers the plain user name, while the query carries it in Base64, so the receiver has to decode
// the user before it can compute the same value.
QUrl CMainController::storageOrderUrl(const CTransferUrl &spaceUrl, const QString &user, const QString &language,
                                      const QString &distributor, const QString &salt)
{
    const QString host = spaceUrl.getHost();
    const QString spaceID = spaceUrl.getUserName();
    // The three-argument form of arg fills all places in one pass, so a "%2" inside a name is not
    // replaced again. For "s1", "h" and "u" the hashed text is "s1hu" followed by the salt, and
    // the result is 32 hex digits.
    const QByteArray check =
        CHash::md5(QStringLiteral("%1%2%3").arg(spaceID, host, user).toUtf8() + salt.toUtf8()).toHex();
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    url.setPath(QStringLiteral("/upgrade/%1/order.html").arg(language));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("spaceid"), spaceID);
    query.addQueryItem(QStringLiteral("host"), host);
    // Base64 can contain '+', which QUrlQuery leaves as it is and many servers read as a space.
    // The user "a>>" becomes "YT4+" and has to leave as "YT4%2B", hence the replacement below.
    query.addQueryItem(QStringLiteral("user"), QString::fromLatin1(user.toUtf8().toBase64()));
    query.addQueryItem(QStringLiteral("distr"), distributor);
    query.addQueryItem(QStringLiteral("check"), QString::fromLatin1(check));
    // Base64 and the check hold '+', '/' and '=': encode them in the query.
    url.setQuery(query.query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QLatin1String("%2B")),
                 QUrl::StrictMode);
    return url;
}

// Leads the user to more storage: a Space of type eZQP gets a message about the server's
// configuration file, any other type gets the order page in the browser. A Space that is not found
// ends the call quietly.
void CMainController::openStorageOrderPage(quint32 spaceID, const QString &linkText)
{
    Q_UNUSED(linkText);
    CTransferUrl spaceUrl;
    QString name;
    QString statisticsServer;
    {
        // The block limits the life of the handle. What is needed is copied out, so the handle is
        // gone before a message box can stay open for any length of time.
        const CSpaceHandle space(sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__));
        if (!space)
            return;
        spaceUrl = space->getSpaceURL();
        name = space->getName();
        statisticsServer = space->getStatisticsServerName();
    }
    if (spaceUrl.getType() == CTransferUrl::eZQP) {
        // The names come from the Space and its server: escaped in the rich text.
        QMessageBox box(QMessageBox::Warning, tr("Storage limit reached"),
                        tr("The storage for Space <b>%1</b> on your Korvalink Personal Server is running out of "
                           "space. Please increase the storage allocation size in the Korvalink Personal Server "
                           "configuration file for the server <b>%2</b>.",
                           "SPACEFOLDER")
                            .arg(name.toHtmlEscaped(), statisticsServer.toHtmlEscaped()),
                        QMessageBox::Ok, sMainFormBase());
        // Set explicitly because the text contains markup; the box does not have to guess the
        // format.
        box.setTextFormat(Qt::RichText);
        CModalSeam::exec(box);
        return;
    }
    QDesktopServices::openUrl(storageOrderUrl(spaceUrl, sCurrentLogin()->getUserName(), currentLanguage(),
                                              sRegServer()->getDistributor(), CCryptoSecrets::orderPageSalt()));
}

// ---- Account and Space events

void CMainController::onUserDeactivated()
{
    if (m_DeactivationShown)
        return;
    // Set before the box opens, so a repeated signal does not open a second one. The flag stays
    // set after the box is closed, until onUserReactivated clears it.
    m_DeactivationShown = true;
    sMainFormBase()->updateCurrentView();
    CModalSeam::showMessageBox(QMessageBox::Critical, nullptr, tr("User Deactivated"),
                               tr("Your user account has been deactivated on the Registration Server. Please "
                                  "contact the administrator for further information."),
                               QMessageBox::Ok);
}

void CMainController::onUserReactivated()
{
    if (m_ReactivationShowing)
        return;
    m_ReactivationShowing = true;
    sMainFormBase()->updateCurrentView();
    CModalSeam::showMessageBox(QMessageBox::Information, nullptr, tr("User Reactivated"),
                               tr("Your user account has been reactivated on the Registration Server."),
                               QMessageBox::Ok);
    // This flag only covers the time the box is open, so a later reactivation is shown again.
    // Clearing the other flag lets the next deactivation be reported.
    m_ReactivationShowing = false;
    m_DeactivationShown = false;
}

void CMainController::onRegEmailChanged(QString newEmail)
{
    sMainFormBase()->onRefreshWindowTitle();
    CNotificationEvent event(CNotificationEvent::NET_RegEmailChanged);
    event.setDetail(newEmail);
    sNotificationCenter()->addEvent(event);
}

void CMainController::onSpaceTrafficOrUsageNearMaximum(quint32 spaceID, quint64 trafficLimit, quint64 trafficUsed,
                                                       quint64 depotLimit, quint64 depotUsed)
{
    quint32 localUser = 0;
    quint32 owner = 0;
    // Only the owner of the Space sees the limit page. If either id cannot be found, the user is
    // treated as not being the owner and nothing is shown.
    if (!sSpaceManager()->getLocalUserID(spaceID, localUser) || !sSpaceManager()->getSpaceOwnerID(spaceID, owner)
        || localUser != owner)
        return;
    sMainFormBase()->showSpaceLimitReached(spaceID, trafficLimit, trafficUsed, depotLimit, depotUsed);
}

// ---- Support

void CMainController::onSendCrashReports()
{
    const int answer = CModalSeam::showMessageBox(
        QMessageBox::Question, sMainFormBase(), tr("Crash Report Found"),
        tr("The application seems to have crashed or was terminated in an unusual way.\nYou can help improve the "
           "stability of the product by providing the crash report along with the log files.\nWould you like to "
           "provide us with this information?"),
        QMessageBox::Yes | QMessageBox::No);
    // Any answer other than Yes ends here without sending anything.
    if (answer == QMessageBox::Yes)
        onSendLogFiles();
}

void CMainController::onSendLogFiles()
{
    CDialogSendLogFiles dialog(sMainFormBase());
    dialog.execDialog();
}

void CMainController::onProxyAuthenticationRequired(QNetworkProxy proxy, QString realm)
{
    requestProxyAuthentication(sMainFormBase(), proxy, realm);
}

// Starts the program named in the settings, without arguments and in its own folder. It is started
// detached, so it keeps running when the client quits. A path that is not an executable file is
// only logged.
void CMainController::onVisselSupport()
{
    const QString program = sSettings()->getRemoteSupportToolPath().toString();
    const QFileInfo info(program);
    if (!info.isFile() || !info.isExecutable()) {
        ZQ_WARNING << "The remote-support program is missing:" << program;
        return;
    }
    if (!QProcess::startDetached(program, {}, info.absolutePath()))
        ZQ_WARNING << "Could not start the remote-support program" << program;
}
