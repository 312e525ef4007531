/*
 * Builds and fills one address book row, which holds a frame for a member and a frame for a Space
 * and shows just one of them, chosen by whether the Space id is 0. The constructor lays out both
 * frames, then updateContent fills the fitting one and setSelected hides the other. Names and
 * icons are not cached as members: getDisplayData fetches them from the user manager and the
 * Spaces at each update, and operator< does the same for its sort keys. Expanding is left to the
 * list, which adds and removes the Space rows and tells this row its new state.
 */
#include "ZQ2DataModules/CAddressBookItemWidget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSharedPointer>
#include <QVBoxLayout>

#include "ZQ2DataModules/CAddressBookModel.h"
#include "ZQ2DataModules/CAppIcons.h"
#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "core/CSpaceHandle.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CUserManager.h"
#include "core/ICoreRegServer.h"
#include "gui/FormBuilder.h"
#include "threading/logging/CLogStream.h"
#include "gui/PeerText.h"

using namespace FormBuilder;

namespace {

const int IconDefault = 276;
const int IconEmailInvited = 278;
const int IconInvited = 279;
const int IconSelf = 282;

bool isGone(CSpaceUser::UStatus status)
{
    return status == CSpaceUser::U_INACTIVE || status == CSpaceUser::U_KICKED || status == CSpaceUser::U_NOT_IN_SPACE;
}

QString spaceName(quint32 spaceID)
{
    // A Space that cannot be found gives an empty name, which sorts ahead of the named ones.
    const QSharedPointer<CSpace> space = sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
    return space ? space->getName() : QString();
}

} // namespace

CAddressBookItemWidget::CAddressBookItemWidget(quint32 addressID, quint32 spaceID, quint32 userID,
                                               CAddressBookModel *list)
    : QWidget(list)
    , QListWidgetItem()
    , m_Ui(new Form)
    , m_List(list)
    , m_AddressID(addressID)
    , m_SpaceID(spaceID)
    , m_UserID(userID)
{
    setObjectName(QStringLiteral("CAddressBookItemWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(552, 50);
    setAutoFillBackground(false);
    setStyleSheet(sheet({ QStringLiteral("Global") }));
    QVBoxLayout *verticalLayout = vbox(this, "verticalLayout");

    m_Ui->frameMember = make<QFrame>(this, "frameMember");
    m_Ui->frameMember->setFrameShape(QFrame::StyledPanel);
    m_Ui->frameMember->setFrameShadow(QFrame::Raised);
    m_Ui->frameMember->setMinimumSize(0, 25);
    // 16777215 is Qt's upper limit for a widget size, so the width stays free while minimum and
    // maximum together hold the height at 25.
    m_Ui->frameMember->setMaximumSize(16777215, 25);
    m_Ui->frameMember->setStyleSheet(sheet({ QStringLiteral("GradientMemberViewBackground") }));
    QHBoxLayout *horizontalLayout_5 = hbox(m_Ui->frameMember, "horizontalLayout_5");
    m_Ui->pbShowSpaces = make<QPushButton>(m_Ui->frameMember, "pbShowSpaces");
    m_Ui->pbShowSpaces->setCheckable(true);
    m_Ui->pbShowSpaces->setChecked(false);
    m_Ui->pbShowSpaces->setFlat(false);
    m_Ui->pbShowSpaces->setMinimumWidth(45);
    m_Ui->pbShowSpaces->setMaximumWidth(45);
    m_Ui->pbShowSpaces->setStyleSheet(sheet({ QStringLiteral("UserModuleButton") }));
    horizontalLayout_5->addWidget(m_Ui->pbShowSpaces);
    m_Ui->lblUserIcon = make<QLabel>(m_Ui->frameMember, "lblUserIcon");
    setFixed(m_Ui->lblUserIcon, 16, 16);
    m_Ui->lblUserIcon->setScaledContents(true);
    m_Ui->lblUserIcon->setStyleSheet(sheet({ QStringLiteral("Default") }));
    m_Ui->lblUserIcon->setPixmap(QPixmap(QStringLiteral(":/users/icons/users/default.png")));
    horizontalLayout_5->addWidget(m_Ui->lblUserIcon);
    horizontalLayout_5->addItem(fixedSpacer(10, 17));
    m_Ui->lblUserName = make<QLabel>(m_Ui->frameMember, "lblUserName");
    // Names come from peers: never rich text.
    setPeerText(m_Ui->lblUserName, true);
    m_Ui->lblUserName->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    horizontalLayout_5->addWidget(m_Ui->lblUserName);
    horizontalLayout_5->addItem(hStretch());
    verticalLayout->addWidget(m_Ui->frameMember);

    m_Ui->frameSpace = make<QWidget>(this, "frameSpace");
    m_Ui->frameSpace->setMinimumSize(0, 25);
    m_Ui->frameSpace->setMaximumSize(16777215, 25);
    m_Ui->frameSpace->setAutoFillBackground(false);
    m_Ui->frameSpace->setAttribute(Qt::WA_StyledBackground, true);
    m_Ui->frameSpace->setStyleSheet(sheet({ QStringLiteral("MemberViewSpaceBackground") }));
    QHBoxLayout *horizontalLayout_4 = hbox(m_Ui->frameSpace, "horizontalLayout_4", 70, 0, 20, 0, 5);
    m_Ui->lblSpaceIcon = make<QLabel>(m_Ui->frameSpace, "lblSpaceIcon");
    setFixed(m_Ui->lblSpaceIcon, 16, 16);
    m_Ui->lblSpaceIcon->setScaledContents(true);
    m_Ui->lblSpaceIcon->setStyleSheet(sheet({ QStringLiteral("Default") }));
    m_Ui->lblSpaceIcon->setPixmap(QPixmap(QStringLiteral(":/spaces/icons/spaces/space.png")));
    horizontalLayout_4->addWidget(m_Ui->lblSpaceIcon);
    m_Ui->lblSpaceName = make<QLabel>(m_Ui->frameSpace, "lblSpaceName");
    setPeerText(m_Ui->lblSpaceName, true);
    m_Ui->lblSpaceName->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    horizontalLayout_4->addWidget(m_Ui->lblSpaceName);
    verticalLayout->addWidget(m_Ui->frameSpace);

    updateContent();
    // This first call also hides the frame that does not fit the kind of row; until here neither
    // of the two has been hidden.
    setSelected(false);
    m_Expanded = false;
    m_Ui->pbShowSpaces->setChecked(false);
    // Only member rows can be expanded. In a Space row the button sits in the hidden frame and
    // stays unconnected.
    if (isMemberRow()) {
        const bool connect_result = connect(m_Ui->pbShowSpaces, &QPushButton::clicked, this,
                                            &CAddressBookItemWidget::onShowSpaceClicked);
        ZQ_ASSERT(connect_result);
    }
}

CAddressBookItemWidget::~CAddressBookItemWidget()
{
    // The form holds plain pointers, so this frees the struct alone and not the widgets it points
    // to.
    delete m_Ui;
}

QString CAddressBookItemWidget::localUserName()
{
    // Empty while there is no current registration server. Both callers test for that before
    // comparing, so an empty name never counts as the local user.
    const ICoreRegServer *login = ICoreRegServer::current();
    return login ? login->getUserName() : QString();
}

QString CAddressBookItemWidget::displayName() const
{
    return sUserManager()->getAddress(m_AddressID).getDisplayName();
}

int CAddressBookItemWidget::memberIconNumber(quint32 addressID)
{
    const CUserAddress address = sUserManager()->getAddress(addressID);
    // The order of the tests matters: an address without a registered name is settled first, then
    // the local user, and only for the others are the memberships in the Spaces looked at.
    if (address.getUserRegName().isEmpty())
        return IconEmailInvited;
    const QString self = localUserName();
    if (!self.isEmpty() && address.getUserRegName() == self)
        return IconSelf;
    QSet<int> icons;
    for (quint32 spaceID : sSpaceManager()->getSpaceIDs()) {
        const CSpaceHandle space(sSpaceManager()->getSpace(spaceID, 1, __FILE__, __LINE__));
        if (!space)
            continue;
        // The member pointer is used only while the handle of its Space is in scope.
        const CSpaceUser *member = space->getUserByAddressID(addressID);
        if (!member || isGone(member->getUserStatus()))
            continue;
        switch (member->getUserStatus()) {
        case CSpaceUser::U_INVITED_NOT_REGISTERED:
            icons.insert(IconEmailInvited);
            break;
        case CSpaceUser::U_INVITED:
            icons.insert(IconInvited);
            break;
        default:
            icons.insert(IconDefault);
            break;
        }
    }
    // The set keeps one entry per distinct icon, so a special icon is shown only when all Spaces
    // agree. Invited in two Spaces gives one entry and the invited icon; invited in one and active
    // in another gives two entries and the default icon, as does an address that is in no Space.
    return icons.size() == 1 ? *icons.constBegin() : IconDefault;
}

void CAddressBookItemWidget::getDisplayData(QString *memberName, int *memberIcon, QString *spaceNameOut,
                                            int *spaceIcon) const
{
    if (memberName)
        *memberName = displayName();
    if (memberIcon)
        *memberIcon = memberIconNumber(m_AddressID);
    // On a member row the Space outputs are left untouched, so a caller has to preset them.
    if ((spaceNameOut || spaceIcon) && !isMemberRow()) {
        const QSharedPointer<CSpace> space = sSpaceManager()->getSpace(m_SpaceID, 0, __FILE__, __LINE__);
        if (spaceNameOut)
            *spaceNameOut = space ? space->getName() : QString();
        if (spaceIcon) {
            // Without the Space the icon stays at I_OK and the name is empty.
            int code = 0;
            CSpace::Icon icon = CSpace::I_OK;
            if (space)
                space->getStatus(code, icon);
            *spaceIcon = icon;
        }
    }
}

void CAddressBookItemWidget::updateContent()
{
    if (isMemberRow()) {
        QString name;
        int icon = IconDefault;
        getDisplayData(&name, &icon, nullptr, nullptr);
        // Members' names come from peers.
        m_Ui->lblUserName->setText(PeerText::displayForm(name));
        m_Ui->lblUserIcon->setPixmap(sAppIcons()->getPixmap(icon));
        setText(PeerText::displayForm(name));
        // The roles let users of the list find the address and the unaltered name, while the item
        // text holds the display form.
        setData(Qt::UserRole, m_AddressID);
        setData(NameRole, name);
    } else {
        QString name;
        int icon = CSpace::I_OK;
        getDisplayData(nullptr, nullptr, &name, &icon);
        m_Ui->lblSpaceName->setText(PeerText::displayForm(name));
        m_Ui->lblSpaceIcon->setPixmap(sAppIcons()->getSpacePixmap(CSpace::Icon(icon)));
        // A Space row carries no text, address or name in its item data, so a lookup in that data
        // meets a person once, at the member row.
        setText(QString());
        setData(Qt::UserRole, 0);
        setData(NameRole, QString());
    }
}

void CAddressBookItemWidget::setSelected(bool selected)
{
    m_Selected = selected;
    QWidget *shown = isMemberRow() ? static_cast<QWidget *>(m_Ui->frameMember) : m_Ui->frameSpace;
    QWidget *hidden = isMemberRow() ? m_Ui->frameSpace : static_cast<QWidget *>(m_Ui->frameMember);
    hidden->hide();
    shown->show();
    shown->setProperty("selected", selected);
    // Changing a dynamic property does not restyle a widget by itself; setting the same style
    // sheet again makes Qt evaluate the rules anew with the new value of "selected".
    shown->setStyleSheet(shown->styleSheet());
}

void CAddressBookItemWidget::setExpanded(bool expanded)
{
    m_Expanded = expanded;
    // Keeps the button in line with the state after a click has toggled it. setChecked() does not
    // emit clicked(), so this cannot start another toggle.
    m_Ui->pbShowSpaces->setChecked(expanded);
}

bool CAddressBookItemWidget::operator<(const QListWidgetItem &other) const
{
    const CAddressBookItemWidget *b = dynamic_cast<const CAddressBookItemWidget *>(&other);
    if (!b)
        return QListWidgetItem::operator<(other);
    // Within one address the member row comes first and its Spaces follow by name, ignoring case.
    // CAddressBookModel::toggleSpaces relies on this when it collapses a member by removing the
    // rows directly below.
    if (m_AddressID == b->m_AddressID) {
        if (isMemberRow() != b->isMemberRow())
            return isMemberRow();
        return spaceName(m_SpaceID).compare(spaceName(b->m_SpaceID), Qt::CaseInsensitive) < 0;
    }
    const QString self = localUserName();
    const QString a = displayName();
    const QString other_ = b->displayName();
    // The local user's rows lead the list whatever the alphabet says: with local user mia, the
    // names Adam, mia, Zoe are ordered mia, Adam, Zoe.
    const bool aSelf = !self.isEmpty() && a == self;
    const bool bSelf = !self.isEmpty() && other_ == self;
    if (aSelf != bSelf)
        return aSelf;
    const int order = a.compare(other_, Qt::CaseInsensitive);
    // Equal names: by address, so that one person's rows stay together.
    return order != 0 ? order < 0 : m_AddressID < b->m_AddressID;
}

void CAddressBookItemWidget::onShowSpaceClicked()
{
    // The click passes no row along; the list works out which one is meant from the mouse
    // position.
    m_List->toggleSpacesAtCursor();
}
