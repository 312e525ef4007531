/*
 * Runs a modal dialog of stacked pages whose controls act as they are used, on the settings, the
 * role map or the registration server, with no final OK step. The constructor loads the stored
 * values and connects the handlers; showPanel() then resets what an earlier opening left behind
 * and blocks until the dialog closes, and onClose() drops unsaved roles and writes a pending
 * backup. On the permissions page the selected role fills the rights tree, and the tree is read
 * back only when a role is saved. On the registration page m_TemporaryPassword decides how the
 * first password field looks and which change call is used.
 */
#include "gui/dialogs/CAdminPanel.h"

#include <QEvent>
#include <QIntValidator>
#include <QListWidgetItem>
#include <QPushButton>
#include <QTreeWidgetItem>

#include "ZQ2DataModules/CAppIcons.h"
#include "RegServerCom/CRegServer.h"
#include "core/CBackup.h"
#include "core/CRightMap.h"
#include "core/CSpaceManager.h"
#include "gui/StyleSheetSections.h"
#include "gui/dialogs/AdminRegChanges.h"
#include "gui/dialogs/CDialogLogin.h"
#include "gui/dialogs/CIntSortFilterProxy.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "threading/logging/CLogStream.h"

namespace {

// Where each right sits in the rights tree: top item, child, bit.
struct RightsItem
{
    int top;
    int child;
    uint bit;
};

// Rights are found by position, so moving an item in the form's tree without changing its row here
// ticks the wrong right. For example, 0x80 is child 1 of top item 2. A bit without a row, such as
// 0x10, is not shown and is missing from the mask getCheckedRights() builds.
const RightsItem RightsItems[] = {
    { 0, 0, 0x1 },  { 0, 1, 0x2 },  { 0, 2, 0x4 },   { 0, 3, 0x8 },   { 1, 0, 0x20 },
    { 2, 0, 0x40 }, { 2, 1, 0x80 }, { 2, 2, 0x400 }, { 2, 3, 0x200 },
};

const uint ChangeRightsBit = CRightMap::eChangeMemberRights;

// True for a role the map knows but does not list as custom. A row that was never saved is unknown
// to the map, so it does not count as built in and may be deleted.
bool isBuiltInRole(const QString &name)
{
    CRightMap *map = CRightMap::instance();
    return map->contains(name) && !map->getCustomRoles().contains(name);
}

// The page buttons show the icons of the numbered table (theme icons where
// the desktop has them), not the pictures the form names.
void setPageIcons(Ui::frmAdminPanel &form)
{
    const QPair<QAbstractButton *, int> pages[] = {
        { form.tBtnGerneralSettings, 265 }, { form.tBtnRegistration, 262 }, { form.tBtnSpaceSettings, 253 },
        { form.tBtnBackup, 254 },           { form.tBtnDepots, 264 },       { form.tBtnProxy, 261 },
        { form.tBtnPermissions, 263 },      { form.tBtnNotifications, 267 },
    };
    for (const auto &page : pages)
        page.first->setIcon(sAppIcons()->getIcon(page.second));
}

} // namespace

// The order matters: setupUi() creates the widgets used by the rest, and loadSettings() and the
// first list fills run before connectControls(), so that handlers do not take the loading of
// values for changes by the user.
CAdminPanel::CAdminPanel(QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
    , m_ProxyDialog(this)
    , m_HashCompareGroup(this)
    , m_NotificationPositionGroup(this)
    , m_LanguageSelection(this)
{
    ui.setupUi(this);
    setPageIcons(ui);
    ui.frameRegistrationError->setStyleSheet(StyleSheetSections::styleSheet({ QStringLiteral("ErrorsFrameBackground") }));
    ui.lnEditDepotFilesPath->setStyleSheet(
        StyleSheetSections::styleSheet({ QStringLiteral("AdminPanelHighlightedLineEdit") }));
    ui.frameNotificationsImage->setStyleSheet(StyleSheetSections::styleSheet({ QStringLiteral("NotificationsImage") }));

    ui.grpBoxInternetConnection->hide();
    m_NewEntryText = tr("New Entry");

    if (settings()->isPortableInstallation()) {
        ui.checkBoxAutoStart->setEnabled(false);
        ui.checkBoxAutoStart->setChecked(false);
    }
    // Text that is not a number converts to 0, so it hides the button as well.
    if (settings()->setting(SettingID::EnableWebdav).toInt() == 0)
        ui.pshBtnCreateWebDav->hide();
    if (settings()->setting(SettingID::EnableZqps).toInt() == 0)
        ui.pshBtnCreateZQPS->hide();

    ui.trWidgetPermissions->header()->hide();
    fillRoleList();

    // A combo box takes a validator only while it is editable; typed delays are then limited to 1
    // to 60.
    ui.cbbxAutoStartDelay->setValidator(new QIntValidator(1, 60, this));
    auto *delayProxy = new CIntSortFilterProxy(ui.cbbxAutoStartDelay);
    QAbstractItemModel *delayModel = ui.cbbxAutoStartDelay->model();
    delayProxy->setSourceModel(delayModel);
    // setModel() deletes the old model if the combo box is its parent. Handing the model to the
    // proxy first keeps the source alive, and it is then deleted together with the proxy.
    delayModel->setParent(delayProxy);
    ui.cbbxAutoStartDelay->setModel(delayProxy);

    resetRightsTree();
    loadSettings();
    // Both tests count: a disabled box, as on a portable installation, keeps the delay frame
    // disabled even when the box is ticked.
    ui.framAutoStartDelay->setEnabled(ui.checkBoxAutoStart->isEnabled() && ui.checkBoxAutoStart->isChecked());
    fillServerList();
    ui.framCacheSettings->show();
    ui.pshBtnCleanUpArchiveCache->setEnabled(true);
    fillCacheSizes();

    connectControls();
    // Every button of the panel starts an action of its own: Return in a
    // field must not press one of them.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        // Push buttons in a dialog are auto-default unless told otherwise, and an auto-default
        // button can become the default one as focus moves. Clearing only the default flag would
        // let Return press it again.
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    // The ids carry the meaning: onHashCompareFilesChanged() stores id != 0, so 0 must stay the
    // button for no comparison.
    m_HashCompareGroup.addButton(ui.rabnNoHashCompareFiles, 0);
    m_HashCompareGroup.addButton(ui.rabnHashCompareFiles, 1);
    m_HashCompareGroup.setExclusive(true);
    if (settings()->setting(SettingID::HashCompareFiles).toInt() == 0)
        ui.rabnNoHashCompareFiles->setChecked(true);
    else
        ui.rabnHashCompareFiles->setChecked(true);
    // idClicked is emitted for clicks by the user and not for setChecked(), so ticking the stored
    // choice writes nothing back.
    const bool connect_result
        = connect(&m_HashCompareGroup, &QButtonGroup::idClicked, this, &CAdminPanel::onHashCompareFilesChanged);
    ZQ_ASSERT(connect_result);

    ui.tBtnRegistration->setVisible(settings()->setting(SettingID::EnableSetPassword).toInt() != 0);
    ui.stackedWidget->setCurrentIndex(eGeneralPage);
    loadRegistrationPage();
    ui.frameMapDrive->hide();
    ui.tBtnGerneralSettings->setChecked(true);
    m_LanguageSelection.setComboBox(ui.cmbBoxLanguage);

    // The lists are filled first, so that their entries exist when loadNotificationSettings()
    // runs, and the handlers are connected last, because currentIndexChanged is also emitted for
    // changes made by code.
    fillConflictNotificationChoices();
    fillDisplayDurations();
    fillMaxNotifications();
    fillScreens();
    fillReminderIntervals();
    loadNotificationSettings();
    connectNotificationControls();
}

// Deleting a null pointer does nothing, so neither dialog needs a test. This runs before the base
// class destructor deletes the remaining children, so a dialog that is also a child of the panel
// is not deleted twice.
CAdminPanel::~CAdminPanel()
{
    delete m_WebDavDialog;
    delete m_PersonalServerDialog;
}

// Connects the controls outside the notification page. It must run once per panel: a second run
// would add every connection again, and each click would then call its handler twice.
void CAdminPanel::connectControls()
{
    struct ButtonSlot
    {
        QAbstractButton *button;
        // The slots in these tables take no argument, so the checked flag that clicked passes is
        // dropped. Handlers that need the new value are connected one by one below.
        void (CAdminPanel::*slot)();
    };
    const ButtonSlot buttons[] = {
        { ui.tBtnGerneralSettings, &CAdminPanel::onAdminSettingsClicked },
        { ui.tBtnRegistration, &CAdminPanel::onAdminRegistrationClicked },
        { ui.tBtnSpaceSettings, &CAdminPanel::onAdminSpaceSettingsClicked },
        { ui.tBtnBackup, &CAdminPanel::onAdminBackupClicked },
        { ui.tBtnDepots, &CAdminPanel::onAdminDepotsClicked },
        { ui.tBtnProxy, &CAdminPanel::onAdminProxyClicked },
        { ui.tBtnPermissions, &CAdminPanel::onAdminPermissionsClicked },
        { ui.tBtnNotifications, &CAdminPanel::onAdminNotificationSettingsClicked },
    };
    bool connect_result = true;
    for (const ButtonSlot &entry : buttons) {
        // connect() is called outside ZQ_ASSERT, so the connection does not depend on whether the
        // macro evaluates its argument.
        connect_result = connect(entry.button, &QAbstractButton::clicked, this, entry.slot);
        ZQ_ASSERT(connect_result);
    }
    connect_result = connect(ui.cmbBoxDepot, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                             &CAdminPanel::onCurrentIndexChangedSelectedDepot);
    ZQ_ASSERT(connect_result);
    const ButtonSlot serverButtons[] = {
        { ui.pshBtnEditWebDavDepot, &CAdminPanel::onEditWebDavDepot },
        { ui.pshBtnEditZQPSDepot, &CAdminPanel::onEditZQPSDepot },
        { ui.pshBtnCreateWebDav, &CAdminPanel::onCreateWebDavDepot },
        { ui.pshBtnImportDepot, &CAdminPanel::onImportServer },
        { ui.pshBtnExportServer, &CAdminPanel::onExportServer },
        { ui.pshBtnCreateZQPS, &CAdminPanel::onCreateZQPSDepot },
    };
    for (const ButtonSlot &entry : serverButtons) {
        connect_result = connect(entry.button, &QAbstractButton::clicked, this, entry.slot);
        ZQ_ASSERT(connect_result);
    }
    // clicked is emitted only for the user's own action, so code can set this box to match the
    // selected server without calling the handler.
    connect_result = connect(ui.chkBoxDefaultDepot, &QAbstractButton::clicked, this, &CAdminPanel::onStateChangedDefaultDepot);
    ZQ_ASSERT(connect_result);
    // The three delete buttons share one handler, which gets no argument telling it which of them
    // was pressed.
    const ButtonSlot tail[] = {
        { ui.pshBtnDeleteHttpKey, &CAdminPanel::onDeleteDepot },
        { ui.pshBtnDeleteZqpsKey, &CAdminPanel::onDeleteDepot },
        { ui.pshBtnDeleteWebDavKey, &CAdminPanel::onDeleteDepot },
    };
    for (const ButtonSlot &entry : tail) {
        connect_result = connect(entry.button, &QAbstractButton::clicked, this, entry.slot);
        ZQ_ASSERT(connect_result);
    }
    // finished is emitted whether the dialog is accepted, rejected or closed by its window, so
    // onClose() runs in each case.
    connect_result = connect(this, &QDialog::finished, this, &CAdminPanel::onClose);
    ZQ_ASSERT(connect_result);
    const ButtonSlot roleButtons[] = {
        { ui.pshBtnRoleSafe, &CAdminPanel::onSafeRole },
        { ui.pshBtnRoleDelete, &CAdminPanel::onDeleteRole },
        { ui.pshBtnRoleNew, &CAdminPanel::onNewRole },
    };
    for (const ButtonSlot &entry : roleButtons) {
        connect_result = connect(entry.button, &QAbstractButton::clicked, this, entry.slot);
        ZQ_ASSERT(connect_result);
    }
    connect_result = connect(ui.lstWidgetRoles, &QListWidget::itemChanged, this, &CAdminPanel::onItemChanged);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.lstWidgetRoles, &QListWidget::itemSelectionChanged, this, &CAdminPanel::onItemSelectionChanged);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.checkBoxAutoStart, &QCheckBox::stateChanged, this, &CAdminPanel::onAutoStartStateChanged);
    ZQ_ASSERT(connect_result);
    connect_result
        = connect(ui.ckbxDisableScanOnStartup, &QCheckBox::toggled, this, &CAdminPanel::onDisableScanOnStartupToggled);
    ZQ_ASSERT(connect_result);
    // exec() itself is the slot, so the click blocks until the proxy dialog closes. The page is
    // refreshed only on accepted; after a cancel it keeps the values it shows.
    connect_result = connect(ui.pshBtnProxyEdit, &QPushButton::clicked, &m_ProxyDialog, &CDialogEditProxySettings::exec);
    ZQ_ASSERT(connect_result);
    connect_result = connect(&m_ProxyDialog, &QDialog::accepted, this, &CAdminPanel::onProxySettingsChanged);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.pshBtnChangeSpacePath, &QPushButton::clicked, this, &CAdminPanel::onChangeDefaultSpacePath);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.pshBtnChangeDataLocationPath, &QPushButton::clicked, this, &CAdminPanel::onChangeDataPath);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.cmbBoxInternetConnections, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                             &CAdminPanel::onChangeNetworkSlots);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.cmbBoxPackageSize, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                             &CAdminPanel::onChangeNetworkBandwith);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.checkBoxDoBackup, &QCheckBox::toggled, this, &CAdminPanel::onBackupSpaceFiles);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.pshBtnChangeDepotPath, &QPushButton::clicked, this, &CAdminPanel::onChangeBackupLocation);
    ZQ_ASSERT(connect_result);
    // activated reports a choice made by the user, unlike currentIndexChanged, so selecting an
    // entry from code does not call onChangeArchiveSize().
    connect_result = connect(ui.cmbBoxArchiveSize, QOverload<int>::of(&QComboBox::activated), this,
                             &CAdminPanel::onChangeArchiveSize);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.pshBtnCleanUpArchiveCache, &QPushButton::clicked, this, &CAdminPanel::onCleanupArchiveCache);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.pshBtnImportPSS, &QPushButton::clicked, this, &CAdminPanel::onImportBackup);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.cbbxAutoStartDelay, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                             &CAdminPanel::onAutoStartDelayChanged);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.pshBtnBackupNow, &QPushButton::clicked, this, &CAdminPanel::onBackupNow);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.lnEditDepotFilesPath, &QLineEdit::textChanged, this, &CAdminPanel::onBackupLocationChanged);
    ZQ_ASSERT(connect_result);
    // textEdited is emitted for typing but not for setText() or clear(), so loadRegistrationPage()
    // and resetPasswordFields() can change the fields without calling these handlers. They must
    // set the state of the buttons themselves where it matters.
    connect_result = connect(ui.lblRegistrationEmail, &QLineEdit::textEdited, this, &CAdminPanel::onEmailFieldChanged);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.pshBtnChangeEmail, &QPushButton::clicked, this, &CAdminPanel::onChangeEmail);
    ZQ_ASSERT(connect_result);
    for (QLineEdit *edit : { ui.lnEditCurrentPassword, ui.lnEditNewPassword, ui.lnEditRepeatPassword }) {
        connect_result = connect(edit, &QLineEdit::textEdited, this, &CAdminPanel::onPasswordFieldChanged);
        ZQ_ASSERT(connect_result);
    }
    connect_result = connect(ui.pshBtnChangePassword, &QPushButton::clicked, this, &CAdminPanel::onChangePassword);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.pshBtnPasswordForgotten, &QPushButton::clicked, this, &CAdminPanel::onGetTemporaryPassword);
    ZQ_ASSERT(connect_result);
}

// Kept apart from connectControls() because the constructor fills and loads the notification page
// between the two calls. The four group boxes and the conflict choice share one handler; the other
// lists have one each.
void CAdminPanel::connectNotificationControls()
{
    bool connect_result = true;
    for (QGroupBox *box : { ui.grbxNotificationsConflicts, ui.grbxNotificationsInvitations, ui.grbxNotificationsFiles,
                            ui.grbxNotificationsComments }) {
        connect_result = connect(box, &QGroupBox::toggled, this, &CAdminPanel::onNotificationsEventsChanged);
        ZQ_ASSERT(connect_result);
    }
    connect_result = connect(ui.ccbxNotificationsConflicts, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                             &CAdminPanel::onNotificationsEventsChanged);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.ccbxNotificationsApplicationAlert, &QCheckBox::toggled, this,
                             &CAdminPanel::onShowApplicationAlertOnNotificationToggled);
    ZQ_ASSERT(connect_result);
    connect_result = connect(&m_NotificationPositionGroup, &QButtonGroup::idClicked, this,
                             &CAdminPanel::onNotificationDisplayPositionChanged);
    ZQ_ASSERT(connect_result);
    struct ComboSlot
    {
        QComboBox *box;
        void (CAdminPanel::*slot)(int);
    };
    const ComboSlot combos[] = {
        { ui.ccbxNotificationsDisplayDuration, &CAdminPanel::onNotificationsDisplayDurationChanged },
        { ui.ccbxNotificationsMaxNotifications, &CAdminPanel::onNotificationsMaxNotificationsChanged },
        { ui.ccbxNotificationsScreen, &CAdminPanel::onNotificationsScreenChanged },
        { ui.ccbxNotificationsReminderInterval, &CAdminPanel::onNotificationsReminderIntervalChanged },
    };
    // These slots receive the new index, which is -1 when a list becomes empty.
    for (const ComboSlot &entry : combos) {
        connect_result = connect(entry.box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, entry.slot);
        ZQ_ASSERT(connect_result);
    }
}

// Opens the panel modally and returns the result of exec() once it is closed. The same object can
// be opened again, so the state of the last opening is reset first: the first role is selected,
// and the message and the passwords are cleared.
int CAdminPanel::showPanel()
{
    fillServerList(m_SelectedServerName);
    m_LanguageSelection.refresh();
    if (ui.lstWidgetRoles->count() > 0)
        ui.lstWidgetRoles->setCurrentRow(0);
    // setCurrentRow() emits no selection change if that row is already selected, so the buttons
    // and the tree are brought up to date by hand. With an empty list the call returns at once.
    onItemSelectionChanged();
    for (QWidget *widget : std::initializer_list<QWidget *> { ui.pshBtnDeleteHttpKey, ui.pshBtnImportDepot,
                                                              ui.pshBtnEditWebDavDepot, ui.pshBtnEditZQPSDepot })
        widget->setVisible(true);
    showRegistrationMessage(QString(), false);
    // This must come before resetPasswordFields(), which picks the label and the echo mode from
    // the flag.
    m_TemporaryPassword = false;
    resetPasswordFields();
    fillScreens();
    return exec();
}

// Shows one message at a time in the registration page's frame. An empty text hides the frame,
// which is how callers clear an old message.
void CAdminPanel::showRegistrationMessage(const QString &text, bool isError)
{
    ui.frameRegistrationError->setProperty("info", !isError);
    // A changed property alone does not restyle a widget. Setting the same style sheet again makes
    // Qt evaluate its rules anew, including those that depend on "info".
    ui.frameRegistrationError->setStyleSheet(ui.frameRegistrationError->styleSheet());
    if (text.isEmpty()) {
        ui.frameRegistrationError->hide();
        return;
    }
    ui.frameRegistrationError->show();
    ui.lblRegistrationError->setText(text);
    ui.lblRegistrationErrorIcon->setPixmap(sAppIcons()->getPixmap(isError ? 126 : 127));
}

// retranslateUi() renews only the texts that come from the form. Texts and list entries produced
// in code have to be built again afterwards, or they would stay in the previous language.
void CAdminPanel::changeEvent(QEvent *event)
{
    const bool languageChange = event->type() == QEvent::LanguageChange;
    if (languageChange)
        ui.retranslateUi(this);
    QDialog::changeEvent(event);
    if (!languageChange)
        return;
    m_NewEntryText = tr("New Entry");
    m_LanguageSelection.refresh();
    fillCacheSizes();
    fillDisplayDurations();
    fillScreens();
    fillReminderIntervals();
}

// Navigation -----------------------------------------------------------------

void CAdminPanel::showPage(Page page)
{
    // The enum value is used directly as the page index, so the order of Page must follow the
    // order of the pages in the form.
    ui.stackedWidget->setCurrentIndex(page);
}

void CAdminPanel::onAdminSettingsClicked()
{
    showPage(eGeneralPage);
}

void CAdminPanel::onAdminRegistrationClicked()
{
    // Loading on each visit throws away an address or passwords typed earlier but not submitted,
    // and hides the last message.
    loadRegistrationPage();
    showPage(eRegistrationPage);
}

void CAdminPanel::onAdminSpaceSettingsClicked()
{
    showPage(eSpacePage);
}

void CAdminPanel::onAdminBackupClicked()
{
    showPage(eBackupPage);
    loadSettings();
}

void CAdminPanel::onAdminDepotsClicked()
{
    showPage(eServerPage);
}

void CAdminPanel::onAdminProxyClicked()
{
    showPage(eProxyPage);
}

void CAdminPanel::onAdminPermissionsClicked()
{
    showPage(ePermissionsPage);
}

void CAdminPanel::onAdminNotificationSettingsClicked()
{
    fillScreens();
    showPage(eNotificationsPage);
}

// Closing --------------------------------------------------------------------

void CAdminPanel::onClose()
{
    removeUnsavedRoles();
    // Due once: a backup written here clears it, a failed one is tried
    // again at the next closing.
    if (m_BackupPending && settings()->getBool(SettingID::PerformBackup)) {
        // With PerformBackup off the pending mark is left set, so switching the setting on later
        // lets the next closing write the backup.
        CBackup backup;
        m_BackupPending = !backup.backupSpacesAndServers(false);
    }
}

// Settings whose whole handling is one write ---------------------------------

void CAdminPanel::onDisableScanOnStartupToggled(bool checked)
{
    // The box is worded as a negative and the setting as a positive: ticking it stores false.
    settings()->setSetting(SettingID::ScanEnabled, !checked);
    sSpaceManager()->notifyAllSpacesModified();
}

void CAdminPanel::onBackupSpaceFiles(bool backup)
{
    settings()->setSetting(SettingID::PerformBackup, backup);
}

void CAdminPanel::onHashCompareFilesChanged(int id)
{
    settings()->setSetting(SettingID::HashCompareFiles, id != 0);
}

void CAdminPanel::onShowApplicationAlertOnNotificationToggled(bool checked)
{
    settings()->setSetting(SettingID::ShowApplicationAlertOnNotification, checked);
}

void CAdminPanel::onNotificationDisplayPositionChanged(int id)
{
    // The button id is the stored value. Giving the position buttons other ids would make existing
    // settings mean another position.
    settings()->setSetting(SettingID::NotificationDisplayPosition, qint64(id));
}

// Highlights the field while the path is empty. The style sheet is set again for the same reason
// as in showRegistrationMessage(); the path itself is not stored here.
void CAdminPanel::onBackupLocationChanged(const QString &text)
{
    ui.lnEditDepotFilesPath->setProperty("highlight", text.isEmpty());
    ui.lnEditDepotFilesPath->setStyleSheet(ui.lnEditDepotFilesPath->styleSheet());
}

// Proxy page -----------------------------------------------------------------

QString CAdminPanel::proxyTypeText(int type)
{
    // The type is a plain int because CProxySettings adds PacScript to the values of
    // QNetworkProxy. A type without a case, such as QNetworkProxy::Socks5Proxy, ends as "Unknown
    // Proxy".
    switch (type) {
    case QNetworkProxy::DefaultProxy:
        return tr("Automatic Proxy");
    case QNetworkProxy::NoProxy:
        return tr("No Proxy");
    case QNetworkProxy::HttpProxy:
        return tr("Manual Proxy");
    case CProxySettings::PacScript:
        return tr("Automatic Proxy Configuration");
    default:
        return tr("Unknown Proxy");
    }
}

// Fills the page from the stored settings and not from the dialog's fields, so it shows what was
// really saved. Port 0 means that none is set and is shown as empty text.
void CAdminPanel::onProxySettingsChanged()
{
    const CProxySettings stored = loadProxySettings();
    ui.lblProxyInfo->setText(proxyTypeText(stored.type));
    ui.lblProxyHttpInfo->setText(stored.proxy.hostName());
    ui.lblProxyPortHttpInfo->setText(stored.proxy.port() == 0 ? QString() : QString::number(stored.proxy.port()));
    ui.lblProxyUsernameInfo->setText(stored.proxy.user());
    ui.lnEditProxyPasswordInfo->setText(stored.proxy.password());
    ui.lblProxyConfigURIInfo->setText(stored.pacFile);

    // The automatic proxy counts as a proxy here, so its host and login fields are enabled like
    // those of a manual one. With no proxy or a script they are greyed out, and the script address
    // is enabled for a script only.
    const bool proxy = stored.type == QNetworkProxy::DefaultProxy || stored.type == QNetworkProxy::HttpProxy;
    for (QWidget *widget : std::initializer_list<QWidget *> { ui.lblProxyHttp, ui.lblProxyHttpInfo, ui.lblProxyPortHttp,
                                                              ui.lblProxyPortHttpInfo, ui.lblProxyUsername,
                                                              ui.lblProxyUsernameInfo, ui.lblProxyPassword,
                                                              ui.lnEditProxyPasswordInfo })
        widget->setEnabled(proxy);
    const bool script = stored.type == CProxySettings::PacScript;
    ui.lblProxyConfigURI->setEnabled(script);
    ui.lblProxyConfigURIInfo->setEnabled(script);
}

// The connection group stays hidden: its choices change nothing.
void CAdminPanel::onChangeNetworkSlots()
{
}

void CAdminPanel::onChangeNetworkBandwith()
{
}

// Permissions page -----------------------------------------------------------

void CAdminPanel::fillRoleList()
{
    ui.lstWidgetRoles->clear();
    ui.lstWidgetRoles->addItems(CRightMap::instance()->getRoleNames(false));
}

// A row is unsaved if the map does not know its name. Rows are visited from the last to the first,
// because removing one moves those after it up and a forward loop would skip a row. takeItem()
// passes ownership to the caller, hence the delete.
void CAdminPanel::removeUnsavedRoles()
{
    CRightMap *map = CRightMap::instance();
    for (int row = ui.lstWidgetRoles->count() - 1; row >= 0; --row) {
        if (!map->contains(ui.lstWidgetRoles->item(row)->text()))
            delete ui.lstWidgetRoles->takeItem(row);
    }
    // Ends the edit mode that onNewRole() may have switched on.
    ui.lstWidgetRoles->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// Returns null for a bit without a row in RightsItems. The callers use the result without a test,
// so ChangeRightsBit must keep its row there.
QTreeWidgetItem *CAdminPanel::rightsItem(uint bit) const
{
    for (const RightsItem &entry : RightsItems) {
        if (entry.bit == bit)
            return ui.trWidgetPermissions->topLevelItem(entry.top)->child(entry.child);
    }
    return nullptr;
}

// Setting a check state is also what gives a tree item its check box, so this pass makes sure that
// each right has one, besides unticking it.
void CAdminPanel::resetRightsTree()
{
    ui.trWidgetPermissions->setRootIsDecorated(false);
    for (int top = 0; top < ui.trWidgetPermissions->topLevelItemCount(); ++top) {
        QTreeWidgetItem *item = ui.trWidgetPermissions->topLevelItem(top);
        for (int child = 0; child < item->childCount(); ++child)
            item->child(child)->setCheckState(0, Qt::Unchecked);
        item->setExpanded(true);
    }
}

// Only a role not yet saved can be edited or saved: for a name in the map the tree and the save
// button are disabled. Deleting is open to custom and unsaved roles. Without a current item the
// controls stay as they were.
void CAdminPanel::onItemSelectionChanged()
{
    QListWidgetItem *item = ui.lstWidgetRoles->currentItem();
    if (!item)
        return;
    const QString name = item->text();
    const bool exists = CRightMap::instance()->contains(name);
    ui.pshBtnRoleDelete->setEnabled(!isBuiltInRole(name));
    ui.pshBtnRoleSafe->setEnabled(!exists);
    ui.trWidgetPermissions->setEnabled(!exists);
    showRoleRights(name);
}

void CAdminPanel::showRoleRights(const QString &name)
{
    const uint mask = CRightMap::instance()->getRights(name);
    // The comparison with the whole mask matters: a test for non-zero would already pass with a
    // single right. The right to change rights is shown as ticked only for a role that holds all
    // of them, and its item is disabled for the others.
    const bool allRights = (mask & CRightMap::eAllRights) == CRightMap::eAllRights;
    for (const RightsItem &entry : RightsItems) {
        QTreeWidgetItem *item = ui.trWidgetPermissions->topLevelItem(entry.top)->child(entry.child);
        bool checked = (mask & entry.bit) != 0;
        if (entry.bit == ChangeRightsBit)
            checked = checked && allRights;
        item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    }
    rightsItem(ChangeRightsBit)->setDisabled(!allRights);
}

// The reverse of showRoleRights(): combines the bits of the ticked items. With child 0 of top item
// 0 and child 0 of top item 1 ticked, the result is 0x1 | 0x20 = 0x21.
uint CAdminPanel::getCheckedRights() const
{
    uint mask = 0;
    for (const RightsItem &entry : RightsItems) {
        if (ui.trWidgetPermissions->topLevelItem(entry.top)->child(entry.child)->checkState(0) == Qt::Checked)
            mask |= entry.bit;
    }
    return mask;
}

void CAdminPanel::onNewRole()
{
    rightsItem(ChangeRightsBit)->setDisabled(true);
    auto *item = new QListWidgetItem(m_NewEntryText);
    // Items made by addItems() are not editable by default, so only this row can be renamed when
    // the triggers are switched on. The flags are set before the item joins the list, so
    // itemChanged is not emitted for them.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
    ui.lstWidgetRoles->addItem(item);
    item->setSelected(true);
    ui.lstWidgetRoles->setFocus();
    ui.lstWidgetRoles->setCurrentItem(item);
    // Switched on only after the row is current: AllEditTriggers includes the change of the
    // current item, which would otherwise open the editor during the selection above.
    ui.lstWidgetRoles->setEditTriggers(QAbstractItemView::AllEditTriggers);
    ui.trWidgetPermissions->setEnabled(true);
}

// Runs when a typed name is committed. It stops further editing and judges the row by its new
// name: if a role of that name exists, saving is disabled and its rights are shown.
void CAdminPanel::onItemChanged(QListWidgetItem *)
{
    ui.lstWidgetRoles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    onItemSelectionChanged();
}

void CAdminPanel::onSafeRole()
{
    QListWidgetItem *item = ui.lstWidgetRoles->currentItem();
    const QString name = item ? item->text() : QString();
    const uint mask = getCheckedRights();
    // The placeholder and an empty name are not stored. Such a row stays unknown to the map, so
    // removeUnsavedRoles() takes it out when the panel closes.
    if (name != m_NewEntryText && !name.isEmpty())
        CRightMap::instance()->setCustomRole(name, mask);
    ui.trWidgetPermissions->setEnabled(false);
    ui.pshBtnRoleSafe->setEnabled(false);
}

// A custom role leaves both the map and the list, an unsaved one only the list, as the map never
// held it. A built-in role matches neither case and stays.
void CAdminPanel::onDeleteRole()
{
    const QList<QListWidgetItem *> selected = ui.lstWidgetRoles->selectedItems();
    if (selected.isEmpty())
        return;
    const QString name = selected.first()->text();
    CRightMap *map = CRightMap::instance();
    bool removed = false;
    if (map->getCustomRoles().contains(name)) {
        map->removeCustomRole(name);
        removed = true;
    } else if (!map->contains(name)) {
        removed = true;
    }
    if (removed)
        delete ui.lstWidgetRoles->takeItem(ui.lstWidgetRoles->currentRow());
}

// Registration page ----------------------------------------------------------

void CAdminPanel::loadRegistrationPage()
{
    ui.lblAccountInfo->setText(sRegServer()->getDisplayName());
    ui.lblRegistrationEmail->setText(sRegServer()->getCurrentUserEmail());
    ui.lblRegistrationEmail->setReadOnly(!settings()->getBool(SettingID::EnableChangeEmail));
    ui.pshBtnChangeEmail->setEnabled(false);
    resetPasswordFields();
    // Clearing the fields does not emit textEdited, so onPasswordFieldChanged() is not called and
    // the button has to be disabled here.
    ui.pshBtnChangePassword->setEnabled(false);
    showRegistrationMessage(QString(), false);
}

// Reads m_TemporaryPassword, so callers must set the flag first. The fields are emptied before the
// echo mode changes; otherwise a current password already typed would become readable when the
// mode switches to Normal.
void CAdminPanel::resetPasswordFields()
{
    ui.lnEditCurrentPassword->clear();
    ui.lnEditNewPassword->clear();
    ui.lnEditRepeatPassword->clear();
    if (m_TemporaryPassword) {
        ui.lblOldPasswordHeadline->setText(tr("Temporary Password:"));
        ui.lnEditCurrentPassword->setEchoMode(QLineEdit::Normal);
    } else {
        ui.lblOldPasswordHeadline->setText(tr("Current Password:"));
        ui.lnEditCurrentPassword->setEchoMode(QLineEdit::Password);
    }
}

void CAdminPanel::onEmailFieldChanged()
{
    // Typing the current address back in disables the button again.
    ui.pshBtnChangeEmail->setEnabled(ui.lblRegistrationEmail->text() != sRegServer()->getCurrentUserEmail());
}

void CAdminPanel::onChangeEmail()
{
    const QString email = ui.lblRegistrationEmail->text();
    if (email == sRegServer()->getCurrentUserEmail())
        return;
    // The reporter lives for this one call and sends its messages to the panel's registration
    // frame.
    AdminRegChanges changes(this);
    changes.changeEmail(email);
}

// Tests only that nothing is empty. Whether the two new passwords match is not compared here;
// onChangePassword() passes both on.
void CAdminPanel::onPasswordFieldChanged()
{
    ui.pshBtnChangePassword->setEnabled(!ui.lnEditCurrentPassword->text().isEmpty()
                                        && !ui.lnEditNewPassword->text().isEmpty()
                                        && !ui.lnEditRepeatPassword->text().isEmpty());
}

void CAdminPanel::onChangePassword()
{
    AdminRegChanges changes(this);
    const QString first = ui.lnEditCurrentPassword->text();
    const QString newPassword = ui.lnEditNewPassword->text();
    const QString repeat = ui.lnEditRepeatPassword->text();
    // In temporary mode the first field holds the temporary password, and the change goes through
    // a login with it. Only success ends the mode, so after a failure the user can try again with
    // the same label and readable field.
    if (m_TemporaryPassword) {
        if (changes.changePasswordByLogin(first, newPassword, repeat))
            m_TemporaryPassword = false;
    } else {
        changes.changePassword(first, newPassword, repeat);
    }
    // Comes last, because the label and echo mode depend on whether the change above ended the
    // temporary mode.
    resetPasswordFields();
}

void CAdminPanel::onGetTemporaryPassword()
{
    const QString userName = sRegServer()->getUserName();
    QString url;
    QString error;
    // A result of 0 means that the password was sent. For -2 the panel builds its own text about
    // the unknown user, and for other values it shows the error text filled in by the call.
    const int result = sRegServer()->requestTemporaryPassword(userName, url, error, nullptr);
    if (result == 0) {
        showRegistrationMessage(tr("A temporary password has been sent to your registered email address. Enter the "
                                   "temporary password in the field above, and then specify a new password."),
                                false);
        // The flag is set before the reset, which then relabels the first field for the temporary
        // password and makes it readable.
        m_TemporaryPassword = true;
        resetPasswordFields();
        return;
    }
    showRegistrationMessage(result == -2 ? tr("User \"%1\" is unknown.").arg(userName) : error, true);
    openWebAddress(url);
}
