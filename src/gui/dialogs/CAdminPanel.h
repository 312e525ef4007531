#pragma once

#include <QButtonGroup>
#include <QDialog>
#include <QSharedPointer>
#include <QString>
#include <functional>

#include "gui/CLanguageSelection.h"
#include "gui/dialogs/CDialogEditProxySettings.h"
#include "gui/dialogs/CDialogEditWebDavDepot.h"
#include "gui/dialogs/CDialogEditZQPSDepot.h"
#include "kernel/CKernel.h"
#include "ui_frmAdminPanel.h"

class CServer;
class QListWidgetItem;
class QTreeWidgetItem;

// The settings panel: eight pages behind a row of navigation buttons. It has
// no OK or Cancel: every control writes its setting as soon as it changes.
// Closing it writes the automatic backup a backup page action left pending.
// The main controller creates it once and shows it modally on every opening.
class CAdminPanel : public QDialog, public CGeneral
{
    Q_OBJECT

public:
    // Page indexes of the page stack, in the order of the navigation buttons.
    enum Page {
        eGeneralPage = 0,
        eRegistrationPage = 1,
        eSpacePage = 2,
        eBackupPage = 3,
        eServerPage = 4,
        eProxyPage = 5,
        ePermissionsPage = 6,
        eNotificationsPage = 7,
    };

    explicit CAdminPanel(QWidget *parent = nullptr);
    ~CAdminPanel() override;

    // Refreshes the volatile parts of the pages and runs the panel modally.
    int showPanel();
    // The registration page's message area; an empty text hides it.
    void showRegistrationMessage(const QString &text, bool isError);

    bool isBackupPending() const { return m_BackupPending; }
    void setBackupPending(bool pending) { m_BackupPending = pending; }
    CDialogEditProxySettings *proxyDialog() { return &m_ProxyDialog; }

    static QString proxyTypeText(int type);

public:
    // Reads the pages' settings again (the main controller, when the panel
    // opens another time).
    void loadSettings();
    // Servers page: the mouse buttons held at the moment of a click
    // (QGuiApplication::mouseButtons unless a test sets its own; an empty
    // function restores it).
    static void setMouseButtonsSource(std::function<Qt::MouseButtons()> source);

public slots:
    void onItemSelectionChanged();

protected:
    void changeEvent(QEvent *event) override;

protected slots:
    void onAdminSettingsClicked();
    void onAdminRegistrationClicked();
    void onAdminSpaceSettingsClicked();
    void onAdminBackupClicked();
    void onAdminDepotsClicked();
    void onAdminProxyClicked();
    void onAdminPermissionsClicked();
    void onAdminNotificationSettingsClicked();
    void onChangeDefaultSpacePath();
    void onChangeNetworkSlots();
    void onChangeNetworkBandwith();
    void onSafeRole();
    void onDeleteRole();
    void onNewRole();
    void onItemChanged(QListWidgetItem *item);
    void onAutoStartStateChanged(int state);
    void onDisableScanOnStartupToggled(bool checked);
    void onNotificationsEventsChanged();
    void onShowApplicationAlertOnNotificationToggled(bool checked);
    void onClose();
    void onEditWebDavDepot();
    void onEditZQPSDepot();
    void onCreateWebDavDepot();
    void onCreateZQPSDepot();
    void onImportServer();
    void onExportServer();
    void onCurrentIndexChangedSelectedDepot(int index);
    void onStateChangedDefaultDepot(bool state);
    void onBackupSpaceFiles(bool backup);
    void onChangeBackupLocation();
    void onDeleteDepot();
    void onChangeArchiveSize(int index);
    void onCleanupArchiveCache();
    void onImportBackup();
    void onChangeDataPath();
    void onProxySettingsChanged();
    void onAutoStartDelayChanged();
    void onHashCompareFilesChanged(int id);
    void onNotificationDisplayPositionChanged(int id);
    void onBackupNow();
    void onBackupLocationChanged(const QString &text);
    void onNotificationsDisplayDurationChanged(int index);
    void onNotificationsMaxNotificationsChanged(int index);
    void onNotificationsScreenChanged(int index);
    void onNotificationsReminderIntervalChanged(int index);

private slots:
    void onEmailFieldChanged();
    void onChangeEmail();
    void onPasswordFieldChanged();
    void onChangePassword();
    void onGetTemporaryPassword();

private:
    void connectControls();
    void connectNotificationControls();
    void fillRoleList();
    void removeUnsavedRoles();
    void showPage(Page page);

    // Permissions page.
    void resetRightsTree();
    void showRoleRights(const QString &name);
    uint getCheckedRights() const;
    QTreeWidgetItem *rightsItem(uint bit) const;

    // The operations of the other pages, filled by their own code.
    void fillCacheSizes();
    // Servers page: refills the list and shows the named server (else the
    // default server, else the first).
    void fillServerList(const QString &name = QString());
    void showHostServerDetails(const QSharedPointer<CServer> &server);
    void showWebDavServerDetails(const QSharedPointer<CServer> &server);
    void showPersonalServerDetails(const QSharedPointer<CServer> &server);
    void showNoServer();
    QString currentServerName() const;
    void fillConflictNotificationChoices();
    void fillDisplayDurations();
    void fillMaxNotifications();
    void fillScreens();
    void fillReminderIntervals();
    void loadNotificationSettings();
    void loadRegistrationPage();
    void resetPasswordFields();

    // General page.
    void showDataLocation();
    // The data-location question loop for a candidate; true when the
    // candidate was stored in new-data-path.
    bool recordNewDataPath(const QString &path);
    // Asks until the volume of the path has room for the version packages;
    // false when the user cancelled.
    bool confirmFreeSpace(const QString &path);
    // Space and backup pages: a folder chooser (folders only, links kept);
    // empty when cancelled.
    CPath chooseFolder(const QString &caption, const QString &folder);
    // The new default Spaces folder for a chosen parent; empty when the user
    // declined or the folder cannot be made (then reported).
    CPath confirmSpacesFolder(const CPath &chosen);
    // Notifications page: a value list with the stored value, sorted, in
    // the box (signals blocked); texts for values the box names itself.
    void fillValueBox(QComboBox *box, QList<int> values, int current, const std::function<QString(int)> &text);
    void storeBoxValue(QComboBox *box, int index, int settingID);

    Ui::frmAdminPanel ui;
    CDialogEditWebDavDepot *m_WebDavDialog = nullptr;
    CDialogEditZQPSDepot *m_PersonalServerDialog = nullptr;
    QString m_SelectedServerName;
    bool m_BackupPending = false;
    QString m_NewEntryText;
    CDialogEditProxySettings m_ProxyDialog;
    QButtonGroup m_HashCompareGroup;
    QButtonGroup m_NotificationPositionGroup;
    CLanguageSelection m_LanguageSelection;
    bool m_TemporaryPassword = false;
};
