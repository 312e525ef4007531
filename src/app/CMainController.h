#pragma once

#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include "gui/CController.h"
#include "transfer/CTransferUrl.h"

class CAdminPanel;
class CAnimatedTray;
class CDialogDeleteSpace;
class CDialogUpdate;

// The GUI application controller: it owns the tray icon, the update dialog,
// the settings panel and the Space wizard's controller; it carries the
// signal hub's account and Space signals to the user, asks before Space
// operations and ends every quit path. One object, made by sMainController
// on the GUI thread; init runs once right after.
class CMainController : public QObject
{
    Q_OBJECT

public:
    explicit CMainController(QObject *parent = nullptr);
    ~CMainController() override;

    void init();
    // The end of every quit path: the tray goes, the event loop ends on its
    // next turn.
    void quitApplication();
    void showInfoDialog();

    // Whether an operation that needs the network may go ahead, offering to
    // switch the client (and the Space; 0 for none) online.
    virtual bool checkSpaceOnline(quint32 spaceID);
    virtual void archiveSpaces(const QList<quint32> &spaceIDs);
    virtual void removeSpacesWithoutLeaving(const QList<quint32> &spaceIDs, bool warnOthers);
    virtual void deleteSpaces(const QList<quint32> &spaceIDs);
    void localUserDeletesSpace(const QList<quint32> &spaceIDs, bool serverDeleteAllowed);
    bool confirmLastAdministrator(const QList<quint32> &spaceIDs, const QString &text);
    void spaceDeletedOnServer(quint32 spaceID, bool accepted, bool deleteFolder);
    void openStorageOrderPage(quint32 spaceID, const QString &linkText);

    // The manual invitation check (CMainControllerAccount.cpp): shows the
    // pending invitations or the no-invitations page and ends the check.
    void stopInvitationCheck();
    bool isInvitationCheckRunning() const { return m_InvitationCheckTimer != 0; }
    int invitationCheckProgress() const { return m_InvitationCheckProgress; }
    // The tick of the check's progress bar; tests shorten it.
    void setInvitationCheckPeriod(int milliseconds) { m_InvitationCheckPeriod = milliseconds; }
    // The order page of a hosting Space: spaceid is the user name of the
    // Space URL, user the registered user name (Base64), check the MD5 (hex)
    // of spaceid, host, user and the salt.
    static QUrl storageOrderUrl(const CTransferUrl &spaceUrl, const QString &user, const QString &language,
                                const QString &distributor, const QString &salt);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // The redirector's page with the language and distributor code.
    void openWebPage(const QString &page);

    int m_InvitationCheckPeriod = 1000;

public:
    CAnimatedTray *getTray() const { return m_Tray; }
    // The settings panel once it was opened, else null.
    CAdminPanel *adminPanel() const;
    CController *getWizardController() const { return m_WizardController; }
    CDialogUpdate *getUpdateDialog() const { return m_UpdateDialog; }

public slots:
    // Opens the settings panel, created with the main window as its parent
    // on first use and kept.
    void onAdminPanelShow();
    void onShowSpaceWizard();
    void onCheckForInvitations();
    void onVisselSupport();
    void onShowNotifications();
    // The buttons of the invitation-check page.
    void onStopCheckInvitations();
    void onGotInvitation();
    // Queued by the start-up when crash dumps were found.
    void onSendCrashReports();

protected slots:
    void onRegistrationStatusChanged();
    void onSpaceDeletedOnServer(quint32 space_id);
    void onSystemNoNewMessagesOnServer();
    void onGotInvitation(bool newInvitation);
    void onRegEmailChanged(QString newEmail);
    void onShowWebForum();
    void onShowTutorials();
    void onShowFAQ();
    void onSendLogFiles();
    void onSpaceTrafficOrUsageNearMaximum(quint32 spaceID, quint64 trafficLimit, quint64 trafficUsed,
                                          quint64 depotLimit, quint64 depotUsed);
    void onUserDeactivated();
    void onUserReactivated();
    void onSpacesNotFound();
    void onProxyAuthenticationRequired(QNetworkProxy proxy, QString realm);

private:
    // The names of the Spaces in order, after the online check when asked;
    // false when a check refused or a Space is gone.
    bool collectNames(const QList<quint32> &spaceIDs, bool checkOnline, QStringList &names);
    // Runs the dialog with its folder box (and the server box when asked);
    // whether it was accepted.
    bool runDeleteDialog(CDialogDeleteSpace &dialog, bool withServerBox, bool serverBoxEnabled);
    bool setPhase(quint32 spaceID, int phase, const char *failureText, bool skipDeleted);
    void addNotification(int type, const QString &spaceName);

    QPointer<CController> m_WizardController;
    bool m_DeactivationShown = false;
    bool m_ReactivationShowing = false;
    int m_InvitationCheckTimer = 0;
    QPointer<CAdminPanel> m_AdminPanel;
    CAnimatedTray *m_Tray = nullptr;
    int m_InvitationCheckProgress = 0;
    bool m_ReloginRunning = false;
    CDialogUpdate *m_UpdateDialog = nullptr;
};
