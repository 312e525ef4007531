/*
 * Resolves what was typed or picked into an address, follows its lookup and offers the rights the
 * invitee can get. The constructor builds the form, sets m_Address and m_SearchText and starts the
 * busy animation when there is something to look up. The answer arrives through takeFoundUsers or
 * setSearchError. Both stop the animation, call updateLookupState, which may replace m_Address,
 * and then selectUserChanged, which sets icon and rights for the address now held. The running
 * animation is itself the mark of a pending lookup.
 */
#include "spaceWizard/CInviteListItem.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QTextDocument>
#include <QTimeLine>
#include <QToolButton>

#include "ZQ2DataModules/CAppIcons.h"
#include "app/GuiGlobal.h"
#include "core/CRightMap.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CUserManager.h"
#include "core/ICoreRegServer.h"
#include "gui/CElidedLabel.h"
#include "gui/CRotateImage.h"
#include "kernel/CSettings.h"
#include "spaceWizard/MemberInviteWizard.h"
#include "threading/logging/CLogStream.h"

namespace {

// Pictures of the application icon set.
enum RowIcon {
    BusyIcon = 121,
    OkIcon = 133,
    RegisteredUserIcon = 276,
    NotFoundIcon = 277,
    EmailUserIcon = 278,
    SelfIcon = 282,
    EmailIncompleteIcon = 293,
    LookupFailedIcon = 309,
};

CUserAddress addressOf(const CInviteMember &user)
{
    CUserAddress address;
    // ID 0 marks an address that does not come from the address book; resolveAddress tests for the
    // same value.
    address.setValues(0, user.getRegName(), user.getRegServerName(), user.getEmail(), int(user.getAddressFlags()));
    return address;
}

QPixmap picture(int number)
{
    return sAppIcons()->getPixmap(number);
}

} // namespace

CInviteListItem::CInviteListItem(MemberInviteWizard *model, quint32 spaceID, const QString &text,
                                 const CUserAddress &address)
    : QWidget(model ? model->ui.tblWidgetUsersInvite : nullptr)
    , QListWidgetItem(nullptr, QListWidgetItem::Type)
    , m_Model(model)
    , m_SpaceID(spaceID)
    , m_Address(address)
{
    // The steps build on each other: the animation needs the label from setupForm, its start
    // depends on the m_SearchText set by resolveAddress, and updateLookupState asks whether it
    // runs. selectUserChanged follows fillRights because it may replace the role preselected
    // there.
    setupForm();
    m_BusyImage = new CRotateImage(ui.lblLookupStatus, picture(BusyIcon), CRotateImage::LinearCurve, 3000);
    resolveAddress(text.trimmed());
    fillRights();
    if (!m_SearchText.isEmpty())
        m_BusyImage->start();
    updateLookupState();
    selectUserChanged();

    auto *remove = new QAction(ui.btnDeleteInvite);
    ui.btnDeleteInvite->setDefaultAction(remove);
    ui.btnDeleteInvite->setToolTip(QStringLiteral("Remove User"));
    bool connect_result =
        connect(remove, &QAction::triggered, this, &CInviteListItem::onDeleteButtonClicked);
    ZQ_ASSERT(connect_result);
    // activated is emitted for a choice by the user, not for changes made by code, so refilling
    // the box in updateLookupState does not come back as a selection.
    connect_result = connect(ui.cbxSelectUser, QOverload<int>::of(&QComboBox::activated), this,
                             &CInviteListItem::onUserSelectionChanged);
    ZQ_ASSERT(connect_result);
}

CInviteListItem::~CInviteListItem()
{
    // Deleted here while the label it was given still exists; child widgets go later, in the
    // QWidget destructor.
    m_BusyImage->stop();
    delete m_BusyImage;
}

void CInviteListItem::setupForm()
{
    setObjectName(QStringLiteral("InviteLineWidget"));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    ui.frameSpace = new QFrame(this);
    ui.frameSpace->setObjectName(QStringLiteral("frameSpace"));
    ui.frameSpace->setAttribute(Qt::WA_Hover);
    ui.frameSpace->setFixedHeight(24);
    ui.frameSpace->setStyleSheet(
        QStringLiteral("#frameSpace{background-color: white;} #frameSpace:hover{background-color: #E6EEF8;}"));
    outer->addWidget(ui.frameSpace);

    auto *row = new QHBoxLayout(ui.frameSpace);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(4);
    ui.lblUserIcon = new QLabel(ui.frameSpace);
    ui.lblUserIcon->setObjectName(QStringLiteral("lblUserIcon"));
    ui.lblUserIcon->setFixedSize(20, 20);
    ui.lblUserIcon->setScaledContents(true);
    ui.lblUserIcon->setPixmap(QPixmap(QStringLiteral(":/users/icons/users/default.png")));
    ui.lblUserName = new CElidedLabel(ui.frameSpace);
    ui.lblUserName->setObjectName(QStringLiteral("lblUserName"));
    ui.lblUserName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui.cbxSelectUser = new QComboBox(ui.frameSpace);
    ui.cbxSelectUser->setObjectName(QStringLiteral("cbxSelectUser"));
    ui.lblLookupStatus = new QLabel(ui.frameSpace);
    ui.lblLookupStatus->setObjectName(QStringLiteral("lblLookupStatus"));
    ui.lblLookupStatus->setFixedSize(20, 20);
    ui.lblLookupStatus->setScaledContents(true);
    ui.lblLookupStatus->setPixmap(picture(BusyIcon));
    ui.cbxUserRights = new QComboBox(ui.frameSpace);
    ui.cbxUserRights->setObjectName(QStringLiteral("cbxUserRights"));
    ui.btnDeleteInvite = new QToolButton(ui.frameSpace);
    ui.btnDeleteInvite->setObjectName(QStringLiteral("btnDeleteInvite"));
    ui.btnDeleteInvite->setFixedSize(20, 20);
    ui.btnDeleteInvite->setStyleSheet(
        QStringLiteral("#btnDeleteInvite{border: none; image: url(:/folders/icons/folders/trash.png);}"));
    // updateLookupState shows either lblUserName or cbxSelectUser, so their equal stretch of 2
    // keeps the row's proportions when one replaces the other.
    row->addWidget(ui.lblUserIcon, 0);
    row->addWidget(ui.lblUserName, 2);
    row->addWidget(ui.cbxSelectUser, 2);
    row->addWidget(ui.lblLookupStatus, 0);
    row->addWidget(ui.cbxUserRights, 1);
    row->addWidget(ui.btnDeleteInvite, 0);
    setTabOrder(ui.cbxSelectUser, ui.cbxUserRights);
    setTabOrder(ui.cbxUserRights, ui.btnDeleteInvite);
}

// A known name with an e-mail needs no lookup; an e-mail may name an entry
// of a user invited by e-mail before (looked up by that placeholder name);
// anything else is looked up as typed.
void CInviteListItem::resolveAddress(const QString &text)
{
    // Empty text keeps the address given to the constructor. Otherwise m_Address becomes the entry
    // found or a new one holding just the typed name or e-mail. A known name without an e-mail is
    // still looked up, as is an e-mail whose entry has a real registration name.
    QString search = text;
    if (!text.isEmpty()) {
        const CUserAddress byName = sUserManager()->findAddressByName(text);
        if (byName.getID() != 0) {
            m_Address = byName;
            if (!byName.getRegEmail().isEmpty())
                search.clear();
        } else if (isEmailPattern(text)) {
            const CUserAddress byEmail = sUserManager()->findAddressByEmail(text);
            if (byEmail.getID() != 0) {
                m_Address = byEmail;
                if (isPlaceholderRegName(byEmail.getUserRegName()))
                    search = byEmail.getUserRegName();
            } else {
                m_Address = CUserAddress();
                m_Address.setValues(0, QString(), QString(), text);
            }
        } else {
            m_Address = CUserAddress();
            m_Address.setValues(0, text, QString(), QString());
        }
    }
    showAddress();
    // An empty search means that no text was given or that a known user with an e-mail was named.
    // An address without a registration name is then looked up by its e-mail; one with a name is
    // taken as it is, without a lookup.
    if (!search.isEmpty())
        m_SearchText = search;
    else if (m_Address.getUserRegName().isEmpty())
        m_SearchText = m_Address.getRegEmail();
    else
        m_SearchText.clear();
}

void CInviteListItem::showAddress()
{
    const QString text = m_Address.getDisplayNameAndEmail();
    ui.lblUserName->setText(text);
    // Names and e-mails come from other users: a tool tip reads markup.
    ui.lblUserName->setToolTip(Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
}

bool CInviteListItem::readOwnRights(quint32 &rights) const
{
    rights = 0;
    return sSpaceManager()->getLocalUserRights(m_SpaceID, rights);
}

// The roles the inviter may hand out; the default invitation rights when
// they lie within the inviter's own, else the inviter's own.
void CInviteListItem::fillRights()
{
    ui.cbxUserRights->clear();
    const quint32 defaultRights = quint32(sSettings()->getInt(SettingID::DefaultInvitationRights));
    quint32 ownRights = 0;
    if (readOwnRights(ownRights))
        ui.cbxUserRights->addItems(CRightMap::instance()->getRoleNamesWithin(ownRights));
    // Decided before selectRights, which may add an entry of its own: when no roles are offered
    // the box stays hidden but still has an entry for getRights to read.
    ui.cbxUserRights->setVisible(ui.cbxUserRights->count() > 0);
    // The OR leaves ownRights unchanged just when the default adds no bit. With own rights 0x7 a
    // default of 0x3 is taken, while 0xB gives 0xF and falls back to 0x7.
    selectRights((defaultRights | ownRights) == ownRights ? defaultRights : ownRights);
}

quint32 CInviteListItem::getRights() const
{
    return CRightMap::instance()->getRights(ui.cbxUserRights->currentText());
}

bool CInviteListItem::isSearching() const
{
    return m_BusyImage->timeLine()->state() == QTimeLine::Running;
}

bool CInviteListItem::isUnconfirmedName() const
{
    // An invitee without a name has none to confirm, and an empty search text means the address
    // was accepted without a lookup. A failed lookup counts as unconfirmed because setSearchError
    // empties m_FoundUsers.
    if (m_Address.getUserRegName().isEmpty() || m_SearchText.isEmpty())
        return false;
    return isSearching() || m_FoundUsers.isEmpty();
}

void CInviteListItem::takeFoundUsers(const CInviteMemberList &users)
{
    // Must come first: while the animation runs, updateLookupState shows the row as searching and
    // ignores the users found.
    m_BusyImage->stop();
    m_FoundUsers = users;
    updateLookupState();
    selectUserChanged();
}

void CInviteListItem::updateLookupState()
{
    int icon = OkIcon;
    QString toolTip;
    ui.cbxSelectUser->setEnabled(true);
    ui.cbxSelectUser->clear();
    if (isSearching()) {
        ui.cbxSelectUser->addItem(tr("Searching..."));
        ui.cbxSelectUser->setEnabled(false);
        icon = BusyIcon;
        toolTip = tr("Searching for matching users...");
    } else if (m_SearchText.isEmpty()) {
        ui.cbxSelectUser->addItem(m_Address.getDisplayNameAndEmail());
        toolTip = tr("Invite User from Member list");
    } else if (m_FoundUsers.isEmpty()) {
        if (!m_ErrorText.isEmpty()) {
            icon = LookupFailedIcon;
            toolTip = Qt::convertFromPlainText(m_ErrorText, Qt::WhiteSpaceNormal);
            // The row itself says it, not only its tool tip.
            const QString text = tr("%1 - lookup failed: %2").arg(m_Address.getDisplayNameAndEmail(), m_ErrorText);
            // No entry was added to the box, so the label stays visible to carry this text. A
            // later showAddress replaces it.
            ui.lblUserName->setText(text);
            ui.lblUserName->setToolTip(Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
        } else {
            if (m_Address.getUserRegName().isEmpty()) {
                icon = EmailIncompleteIcon;
                ui.cbxSelectUser->addItem(tr("Invite via Email"));
            } else {
                icon = NotFoundIcon;
            }
            toolTip = tr("No matching Registered Users found");
        }
    } else {
        int registered = 0;
        // One entry per user, in list order; onUserSelectionChanged uses the box index directly as
        // an index into m_FoundUsers. Users without a registration name are listed but not
        // counted, so two named users and one without give three entries and a count of 2.
        for (const CInviteMember &user : qAsConst(m_FoundUsers)) {
            ui.cbxSelectUser->addItem(addressOf(user).getDisplayNameAndEmail());
            if (!user.getRegName().isEmpty())
                ++registered;
        }
        if (registered == 0) {
            icon = EmailIncompleteIcon;
            toolTip = tr("No matching Registered Users found");
        } else if (registered == 1) {
            toolTip = tr("A matching Registered User was found");
        } else {
            toolTip = tr("A number of matching Registered Users found");
        }
        // The first item added to a cleared combo box becomes its current one, so taking the first
        // user keeps m_Address and the box in agreement.
        m_Address = addressOf(m_FoundUsers.first());
        showAddress();
    }
    // The box is shown when there is something to choose; a single result or a status text leaves
    // the label in its place.
    const bool choice = ui.cbxSelectUser->count() >= 2;
    ui.cbxSelectUser->setVisible(choice);
    ui.lblUserName->setVisible(!choice);
    ui.lblLookupStatus->setPixmap(picture(icon));
    ui.lblLookupStatus->setToolTip(toolTip);
}

void CInviteListItem::onUserSelectionChanged(int index)
{
    // Without found users the box can hold a status text such as "Searching...", which stands for
    // no user.
    if (m_FoundUsers.isEmpty() || index < 0 || index >= m_FoundUsers.size())
        return;
    m_Address = addressOf(m_FoundUsers.at(index));
    // updateLookupState is left out here: it would refill the box and set m_Address back to the
    // first user.
    showAddress();
    selectUserChanged();
}

void CInviteListItem::setSearchError(const QString &errorText)
{
    m_BusyImage->stop();
    m_FoundUsers.clear();
    // One closing full stop is cut because the text is set into a longer message: "Timed out."
    // becomes "Timed out". An empty text would make updateLookupState report an ordinary search
    // without a match.
    m_ErrorText = errorText.endsWith(QLatin1Char('.')) ? errorText.left(errorText.size() - 1) : errorText;
    updateLookupState();
    selectUserChanged();
}

void CInviteListItem::selectUserChanged()
{
    if (!m_Model) {
        ZQ_ASSERT(m_Model);
        return;
    }
    // Each call starts from an editable box, so a lock set for the user selected before does not
    // carry over.
    ui.cbxUserRights->setEnabled(true);
    ui.cbxUserRights->setToolTip(tr("Select Rights for the user joining this Space", "SPACEFOLDER"));
    quint32 ownRights = 0;
    if (!readOwnRights(ownRights)) {
        ZQ_CRITICAL << "CInviteListItem::selectUserChanged" << "Failed to get own user rights" << m_SpaceID;
        // The failed call had access to the variable, so it is set to 0 again. Without
        // eChangeMemberRights in it, the role of an existing member is then locked.
        ownRights = 0;
    }
    const QString regName = m_Address.getUserRegName();
    const bool self = !regName.isEmpty() && regName == sCurrentLogin()->getUserName();
    bool existingMember = false;
    if (self) {
        selectRights(ownRights);
        ui.cbxUserRights->setEnabled(false);
        ui.cbxUserRights->setToolTip(tr("Your Rights are not editable"));
    } else if (!regName.isEmpty()) {
        quint32 userID = 0;
        if (sUserManager()->getUserID(m_SpaceID, regName, userID) && userID != 0) {
            // Kicked is the fallback, so a status that cannot be read never makes the user count
            // as an existing member.
            CSpaceUser::UStatus status = CSpaceUser::U_KICKED;
            if (!sUserManager()->getUserStatus(m_SpaceID, userID, status)) {
                ZQ_CRITICAL << "CInviteListItem::selectUserChanged" << "failed to get user state" << m_SpaceID
                            << userID;
                status = CSpaceUser::U_KICKED;
            }
            existingMember = status == CSpaceUser::U_ACTIVE;
            quint32 memberRights = 0;
            if (existingMember && sUserManager()->getUserRights(m_SpaceID, userID, memberRights)) {
                // An active member is shown with the rights already held, in place of the role
                // preselected for a new invitee.
                selectRights(memberRights);
                if (!(ownRights & CRightMap::eChangeMemberRights)) {
                    ui.cbxUserRights->setEnabled(false);
                    ui.cbxUserRights->setToolTip(
                        tr("You cannot change the Rights of an existing user in this Space", "SPACEFOLDER"));
                } else if ((memberRights & 0x7FF) == 0x7FF) {
                    // All eleven low bits must be set, and higher ones do not matter: 0xFFF locks
                    // the box, 0x7FE does not. The lock holds even for an inviter who may change
                    // member rights.
                    ui.cbxUserRights->setEnabled(false);
                    ui.cbxUserRights->setToolTip(tr("The Rights of the Adminstrator cannot be changed"));
                } else {
                    ui.cbxUserRights->setToolTip(
                        tr("Select Rights for the user already in this Space", "SPACEFOLDER"));
                }
            }
        }
    }
    int icon = RegisteredUserIcon;
    QString toolTip;
    if (self) {
        icon = SelfIcon;
        toolTip = tr("Invite all my Devices");
    } else if (regName.isEmpty()) {
        icon = EmailUserIcon;
        toolTip = tr("Invite unknown User via Email");
    } else {
        toolTip = existingMember ? tr("Invite registered User again") : tr("Invite registered User");
    }
    ui.lblUserIcon->setPixmap(picture(icon));
    ui.lblUserIcon->setToolTip(toolTip);
}

void CInviteListItem::selectRights(quint32 rights)
{
    const QString name = CRightMap::instance()->getRoleName(rights);
    int index = ui.cbxUserRights->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        // The box offers just the roles within the inviter's own rights, so a member's role beyond
        // them is missing and is added to be shown.
        ui.cbxUserRights->addItem(name);
        index = ui.cbxUserRights->count() - 1;
    }
    ui.cbxUserRights->setCurrentIndex(index);
}

void CInviteListItem::onDeleteButtonClicked()
{
    if (!m_Model) {
        ZQ_ASSERT(m_Model);
        return;
    }
    // Kept as the last statement: the model is handed this row for removal, so no member is used
    // afterwards.
    m_Model->removeInviteItem(this);
}
