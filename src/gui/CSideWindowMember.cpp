/*
 * Shows a member of a Space, or a user's address outside a Space, and edits the profile, role and
 * registration email. refresh is the way in: it stores the IDs, clears the old state, lets
 * showMember or showAddress load the data, and has setEditMode write it to the widgets through
 * showProfile. The same button starts editing and saves, told apart by m_Editing. A successful
 * save goes back through refresh; a failed one returns to edit mode with the input kept.
 */
#include "gui/CSideWindowMember.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QThread>
#include <QTreeWidget>

#include "IniFile/CIniFileSettings.h"
#include "RegServerCom/CRegServer.h"
#include "ZQ2DataModules/CAppIcons.h"
#include "app/GuiGlobal.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceHandle.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CSwitchBoard.h"
#include "core/CUserAddress.h"
#include "core/CUserDevice.h"
#include "core/CUserManager.h"
#include "gui/CElidedLabel.h"
#include "gui/CElidedLineEdit.h"
#include "gui/CLinkableLineEdit.h"
#include "gui/CMainFormBase.h"
#include "gui/MainChangedEmail.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "gui/PeerText.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "threading/logging/CLogStream.h"

namespace {
// Icons of the icon provider.
const int IconDeviceDefault = 25;
const int IconDeviceSelf = 26;
const int IconMobileDefault = 27;
const int IconMobileSelf = 28;
const int IconMinus = 178;
const int IconPlus = 180;

void assertMemberConnected(bool connect_result)
{
    ZQ_ASSERT(connect_result);
}

// Re-applies the widget's own style sheet, so that selectors on the
// read-only state take effect.
void restyle(QWidget *widget)
{
    widget->setStyleSheet(widget->styleSheet());
}
} // namespace

CSideWindowMember::CSideWindowMember()
{
    Ui::frmKorvalinkMain *form = ui();
    assertMemberConnected(connect(form->pbEditSave, &QPushButton::clicked, this, &CSideWindowMember::onEditSaveClicked));
    assertMemberConnected(connect(form->pbCancel, &QPushButton::clicked, this, &CSideWindowMember::onCancelClicked));
    assertMemberConnected(connect(form->tbShowMisc, &QPushButton::clicked, this, &CSideWindowMember::onShowMisc));
    const CTransferUrl changeEmailUrl = regServer()->getChangeEmailUrl();
    // The link already set in the form stays when the server gives no valid one.
    if (changeEmailUrl.isValid() && changeEmailUrl != form->lbEditRegEmail->m_Url)
        form->lbEditRegEmail->m_Url = changeEmailUrl;
    // Zero IDs bring up the empty page, so the state and the widgets are settled before the hub's
    // signals are connected.
    refresh(0, 0, 0, false);
    CSwitchBoard *hub = sSwitchBoard();
    assertMemberConnected(connect(hub, &CSwitchBoard::doRegistrationChanged, this, &CSideWindowMember::onRegistrationChanged));
    assertMemberConnected(connect(hub, &CSwitchBoard::doRegEmailChanged, this, &CSideWindowMember::onRegistrationChanged));
}

Ui::frmKorvalinkMain *CSideWindowMember::ui()
{
    return sMainFormBase()->getUi();
}

// An ID of 0 means none. Address and Space together show a member, an address alone shows that
// address, and anything else gives the empty page: (7, 3, 12, true) shows user 12 in Space 3, (7,
// 0, 0, false) shows address 7. The state is cleared first, so nothing of the previous user
// remains; unsaved input is lost as well.
void CSideWindowMember::refresh(quint32 addressID, quint32 spaceID, quint32 userID, bool fillDevices)
{
    ++m_RefreshCount;
    m_AddressID = addressID;
    m_SpaceID = spaceID;
    m_UserID = userID;
    m_Header.clear();
    m_RegEmail.clear();
    m_RoleName.clear();
    m_Profile = CUserProfile();
    m_Editing = false;
    m_MayChangeRights = false;
    m_IsSelf = false;

    Ui::frmKorvalinkMain *form = ui();
    form->cbPermissions->clear();
    quint32 localRights = 0;
    // Without a Space the rights are not asked for and the role list stays empty.
    const bool knowsRights = spaceID != 0 && spaceManager()->getLocalUserRights(spaceID, localRights);
    if (knowsRights)
        form->cbPermissions->addItems(CRightMap::instance()->getRoleNamesWithin(localRights));

    if (addressID != 0 && spaceID != 0) {
        showMember(localRights, fillDevices);
    } else if (addressID != 0) {
        showAddress();
    } else {
        form->stkwDevices->setCurrentWidget(form->pageUserPage2);
        form->framePermissions->hide();
        form->frameRegEmail->hide();
        form->widgetButtons->hide();
    }

    // Undoes what editing and saving did to the buttons: the "Save" caption, the disabled state
    // and the visible Cancel.
    form->pbEditSave->show();
    form->pbEditSave->setEnabled(true);
    form->pbEditSave->setText(tr("Edit"));
    form->pbCancel->hide();
    form->teEditMisc->setVisible(form->tbShowMisc->isChecked());
    // Has to come last, because it copies the data loaded above into the fields.
    setEditMode(false, false);
}

// Relies on the IDs and cleared members that refresh has just set. If the Space or the member is
// gone, the page falls back to the empty form and the header and profile stay empty.
void CSideWindowMember::showMember(quint32 localRights, bool fillDevices)
{
    Ui::frmKorvalinkMain *form = ui();
    form->lblProfile->setText(tr("Profile"));
    form->stkwDevices->setCurrentWidget(form->pageDevices);
    form->framePermissions->show();
    form->frameRegEmail->hide();

    // member is a plain pointer obtained through this handle, so it is used only while the handle
    // is in scope.
    const CSpaceHandle space(spaceManager()->getSpace(m_SpaceID, 1, __FILE__, __LINE__));
    const CSpaceUser *member = space ? space->getUser(m_UserID) : nullptr;
    if (!member) {
        form->stkwDevices->setCurrentWidget(form->pageUserPage2);
        form->framePermissions->hide();
        form->frameRegEmail->hide();
        form->widgetButtons->hide();
        return;
    }
    m_Header = tr("%1 in %2").arg(member->getDisplayName(*space.data()), space->getName());
    m_RoleName = CRightMap::instance()->getRoleName(member->getUserRights());
    m_Profile = member->getUserProfile();
    form->widgetButtons->show();
    m_IsSelf = userManager()->getAddress(m_AddressID).isLocalUser();
    // localRights is still 0 when refresh got no rights, so unknown rights count as no permission.
    m_MayChangeRights = (localRights & ChangeRightsRight) != 0;
    // Without the flag the list keeps its rows, as after a save or cancel for the same member. The
    // parameter hides the method's name, hence "this".
    if (fillDevices)
        this->fillDevices(*member);
}

// Lists only devices with status 0 and category 1 or 2. The icon depends on the category and on
// m_IsSelf, which must be set before: category 2 of the local user gets IconMobileSelf.
void CSideWindowMember::fillDevices(const CSpaceUser &member)
{
    QTreeWidget *list = ui()->trViewDeviceList;
    list->clear();
    const QMap<quint32, CUserDevice *> devices = member.getDevices();
    for (const CUserDevice *device : devices) {
        const int category = device->getDeviceCatagory();
        if (device->getDeviceStatus() != 0 || (category != 1 && category != 2))
            continue;
        const int icon = category == 1 ? (m_IsSelf ? IconDeviceSelf : IconDeviceDefault)
                                       : (m_IsSelf ? IconMobileSelf : IconMobileDefault);
        // Created with the list as parent, which appends the row and owns it.
        auto *row = new QTreeWidgetItem(list);
        row->setText(0, PeerText::displayForm(device->getDeviceName()));
        row->setIcon(0, sAppIcons()->getIcon(icon));
        row->setText(1, PeerText::displayForm(device->getDeviceType()));
    }
}

// Only the local user's address can be edited: its profile comes from the settings file and the
// buttons are shown. For another address the buttons are hidden and m_IsSelf stays false, as
// refresh left it.
void CSideWindowMember::showAddress()
{
    Ui::frmKorvalinkMain *form = ui();
    form->stkwDevices->setCurrentWidget(form->pageUserPage2);
    form->framePermissions->hide();
    const CUserAddress address = userManager()->getAddress(m_AddressID);
    m_Header = address.getDisplayName();
    if (address.isLocalUser()) {
        form->lblProfile->setText(tr("Default Profile"));
        form->frameRegEmail->show();
        form->widgetButtons->show();
        m_RegEmail = sCurrentLogin()->getCurrentUserEmail();
        m_Profile = settings()->getSettingsFile()->getUserProfile();
        m_IsSelf = true;
    } else {
        form->lblProfile->setText(tr("Aggregated Profile"));
        form->frameRegEmail->hide();
        form->widgetButtons->hide();
        m_Profile = userManager()->getUserProfile(m_AddressID);
    }
}

void CSideWindowMember::showProfile()
{
    Ui::frmKorvalinkMain *form = ui();
    form->lblUserSubline->setText(m_Header);
    form->lblPermissions->setText(m_RoleName);
    // The list may lack the member's present role. With two entries and a third role, the role is
    // appended and selected at index 2. A save without a new choice then returns the same name,
    // and saveMember leaves the rights alone.
    int role = form->cbPermissions->findText(m_RoleName, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (role < 0) {
        form->cbPermissions->addItem(m_RoleName);
        role = form->cbPermissions->count() - 1;
    }
    form->cbPermissions->setCurrentIndex(role);
    // Another member's texts are drawn in their display form; only the
    // user's own can be edited, and are shown as they are.
    form->lbEditRegEmail->setText(m_IsSelf ? m_RegEmail : PeerText::displayForm(m_RegEmail));
    form->lnEditName->setText(m_Profile.getName());
    form->lnEditEmail->setText(m_Profile.getEmail());
    form->lnEditTele->setText(m_Profile.getPhone());
    form->lnEditMobile->setText(m_Profile.getMobile());
    form->teEditMisc->setPlainText(m_IsSelf ? m_Profile.getNotes() : PeerText::linesForm(m_Profile.getNotes()));
}

// Switches the widgets between viewing and editing. With keepValues the fields keep their text;
// without it showProfile writes the loaded data over them.
void CSideWindowMember::setEditMode(bool editable, bool keepValues)
{
    Ui::frmKorvalinkMain *form = ui();
    // Needs both edit mode and the setting that permits changing the email.
    form->lbEditRegEmail->setReadOnly(!(editable && settings()->getBool(SettingID::EnableChangeEmail)));
    form->cbPermissions->setVisible(editable);
    form->lblPermissions->setVisible(!editable);
    // While another member is being edited the profile fields are disabled, which leaves only the
    // role to change; when viewing they are enabled for everyone.
    const bool profileEnabled = !editable || m_IsSelf;
    for (CElidedLineEdit *field : { form->lnEditName, form->lnEditEmail, form->lnEditTele, form->lnEditMobile }) {
        field->setReadOnly(!editable);
        // Must follow setReadOnly, since the style depends on that state.
        restyle(field);
        field->setEnabled(profileEnabled);
    }
    form->teEditMisc->setReadOnly(!editable);
    restyle(form->teEditMisc);
    form->teEditMisc->setEnabled(profileEnabled);
    form->cbPermissions->setEnabled(m_MayChangeRights);
    if (!keepValues)
        showProfile();
}

// keepValues is false when editing begins from the loaded data, and true after a failed save, so
// that the user can correct the input. Both buttons are enabled again because saving disabled
// them.
void CSideWindowMember::enterEditMode(bool keepValues)
{
    Ui::frmKorvalinkMain *form = ui();
    m_Editing = true;
    form->pbEditSave->setText(tr("Save"));
    form->pbEditSave->setEnabled(true);
    form->pbCancel->show();
    form->pbCancel->setEnabled(true);
    setEditMode(true, keepValues);
}

// Notes are taken as plain text, the form in which showProfile puts them in.
CUserProfile CSideWindowMember::profileInput() const
{
    Ui::frmKorvalinkMain *form = ui();
    return CUserProfile(form->lnEditName->text(), form->lnEditEmail->text(), form->lnEditTele->text(),
                        form->lnEditMobile->text(), form->teEditMisc->toPlainText());
}

// The first click only opens the fields; the next one reads them, locks the page and saves.
void CSideWindowMember::onEditSaveClicked()
{
    ZQ_ASSERT(qApp && qApp->thread() == QThread::currentThread());
    if (!m_Editing) {
        enterEditMode(false);
        return;
    }
    Ui::frmKorvalinkMain *form = ui();
    const QString newEmail = form->lbEditRegEmail->text();
    const QString newRole = form->cbPermissions->currentText();
    const CUserProfile newProfile = profileInput();

    // The label replaces the role list during the save, and with keepValues set nothing else would
    // update it.
    form->lblPermissions->setText(newRole);
    // With both buttons disabled, no further click can start a second save or a cancel while this
    // one runs.
    form->pbEditSave->setEnabled(false);
    form->pbCancel->setEnabled(false);
    setEditMode(false, true);

    // A Space ID means that a member was edited; without one it is the local user's own default
    // profile.
    const bool saved = m_SpaceID != 0 ? saveMember(newRole, newProfile) : saveOwnProfile(newEmail, newProfile);
    if (saved)
        refresh(m_AddressID, m_SpaceID, m_UserID, false);
    else
        enterEditMode(true);
}

// Every requested change is tried; the save fails when any of them failed.
bool CSideWindowMember::saveMember(const QString &newRole, const CUserProfile &newProfile)
{
    bool saved = true;
    // An unchanged role is not sent. If the role succeeds but the profile fails, m_RoleName keeps
    // the old role, so the next attempt sends the role again.
    if (newRole != m_RoleName && !changeRights(newRole)) {
        ui()->lblUserSubline->setText(tr("Unable to change user rights."));
        saved = false;
    }
    // When both changes fail, this message replaces the one about the rights.
    if (newProfile != m_Profile && !userManager()->setUserProfile(m_SpaceID, m_UserID, newProfile)) {
        ui()->lblUserSubline->setText(tr("Unable to save user profile."));
        saved = false;
    }
    return saved;
}

// The local user's own role is refused even when the right to change rights is there.
bool CSideWindowMember::changeRights(const QString &newRole)
{
    if (!m_MayChangeRights || m_IsSelf) {
        ZQ_WARNING << "Role change refused: the local user may not change the rights of member" << m_UserID
                   << "in Space" << m_SpaceID;
        return false;
    }
    return userManager()->setUserRights(m_SpaceID, m_UserID, CRightMap::instance()->getRights(newRole));
}

// The email goes first: if changing it fails, the profile is not written and the save counts as
// failed. The comparison uses the login's present address, not the one loaded into m_RegEmail.
bool CSideWindowMember::saveOwnProfile(const QString &newEmail, const CUserProfile &newProfile)
{
    if (newEmail != sCurrentLogin()->getCurrentUserEmail() && !changeRegistrationEmail(newEmail))
        return false;
    if (newProfile != m_Profile) {
        ui()->lblUserSubline->setText(tr("Saving profile...."));
        settings()->getSettingsFile()->setUserProfile(newProfile);
    }
    return true;
}

bool CSideWindowMember::changeRegistrationEmail(const QString &newEmail)
{
    MainChangedEmail change;
    return change.changeEmail(newEmail);
}

void CSideWindowMember::onCancelClicked()
{
    // Loading the stored data again drops the input and ends edit mode.
    refresh(m_AddressID, m_SpaceID, m_UserID, false);
}

// refresh reads the same checked state, so the notes stay open or closed when another user is
// shown.
void CSideWindowMember::onShowMisc()
{
    Ui::frmKorvalinkMain *form = ui();
    const bool shown = form->tbShowMisc->isChecked();
    form->tbShowMisc->setIcon(sAppIcons()->getIcon(shown ? IconMinus : IconPlus));
    form->teEditMisc->setVisible(shown);
}

void CSideWindowMember::onRegistrationChanged()
{
    // Only an address page is loaded again, since a member's page does not show the registration
    // email. During editing the signal is ignored, because refresh would discard the input.
    if (!m_Editing && m_AddressID != 0 && m_SpaceID == 0)
        refresh(m_AddressID, 0, m_UserID, false);
}
