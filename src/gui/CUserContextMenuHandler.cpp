/*
 * Turns menu entries into calls on the managers and the current login. The member slots read the
 * selection anew through selectedMemberOrAssert(), stop on a null pair and, where the action needs
 * a right, ask holdsRight() before going on. Hiding works on the address book's selected address
 * ID instead and repeats canHideUser(). Nothing about the member is kept between calls, so a slot
 * acts on what is selected when it runs, not on what was selected when the menu opened.
 */
#include "gui/CUserContextMenuHandler.h"

#include <QAction>
#include <QSharedPointer>
#include <QTreeWidget>

#include "RegServerCom/CInvitationMessage.h"
#include "ZQ2DataModules/CAddressBookModel.h"
#include "app/GuiGlobal.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceHandle.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CUserAddress.h"
#include "core/CUserManager.h"
#include "core/ICoreRegServer.h"
#include "gui/CMainFormBase.h"
#include "gui/CSideWindowSharedSpaceInfo.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "threading/logging/CLogStream.h"

CUserContextMenuHandler::CUserContextMenuHandler(QObject *parent)
    : QObject(parent)
{
}

CSpaceIDAndUserID CUserContextMenuHandler::getSelectedMember() const
{
    CMainFormBase *window = sMainFormBase();
    Ui::frmKorvalinkMain *form = window->getUi();
    switch (window->currentViewID()) {
    case CMainFormBase::MV_Spaces: {
        const QTreeWidgetItem *current = form->trViewSpaceUsers->currentItem();
        if (!current)
            return {};
        // The tree keeps the user ID in column 0 under Qt::UserRole; an item without a number
        // there gives 0.
        return { window->sharedSpaceInfo()->shownSpaceID(), current->data(0, Qt::UserRole).toUInt() };
    }
    case CMainFormBase::MV_Members:
        return form->listWidgetAddressBook->getSelectedSpaceIDAndUserID();
    default:
        return {};
    }
}

bool CUserContextMenuHandler::canHideUser() const
{
    CMainFormBase *window = sMainFormBase();
    const quint32 addressID = window->getUi()->listWidgetAddressBook->getSelectedAddressID();
    if (addressID == 0)
        return false;
    const CUserAddress address = userManager()->getAddress(addressID);
    const ICoreRegServer *login = sCurrentLogin();
    if (login && address.getUserRegName() == login->getUserName())
        return false;
    if (userManager()->isAddressInUse(addressID))
        return false;
    return window->currentViewID() == CMainFormBase::MV_Members;
}

// Gives the member slots their target. A missing selection is asserted, yet the null pair is still
// returned, so callers must test isNull() before they use the IDs.
CSpaceIDAndUserID CUserContextMenuHandler::selectedMemberOrAssert() const
{
    const CSpaceIDAndUserID spaceIDAndUserID = getSelectedMember();
    if (spaceIDAndUserID.isNull())
        ZQ_ASSERT(!spaceIDAndUserID.isNull());
    return spaceIDAndUserID;
}

bool CUserContextMenuHandler::holdsRight(const CSpaceIDAndUserID &member, quint32 right, const char *action) const
{
    quint32 rights = 0;
    // The bits of right must all be set: rights 0xA holds 0x8, because 0xA & 0x8 is 0x8, but not
    // 0x4, where the result is 0. A failed lookup counts as a missing right.
    if (spaceManager()->getLocalUserRights(member.m_SpaceID, rights) && (rights & right) == right)
        return true;
    ZQ_WARNING << "Member action refused, the local user lacks the right:" << action << member.m_SpaceID
               << member.m_UserID << rights;
    return false;
}

bool CUserContextMenuHandler::isLocalMember(const CSpaceIDAndUserID &member) const
{
    quint32 localUserID = 0;
    // When the local user ID can't be found the answer is false, the same as for another member.
    return spaceManager()->getLocalUserID(member.m_SpaceID, localUserID) && localUserID == member.m_UserID;
}

void CUserContextMenuHandler::setRoleRights(QAction *action, quint32 rights)
{
    // Stored as an unsigned number, the form roleRights() reads back with toUInt().
    action->setData(QVariant::fromValue(rights));
}

bool CUserContextMenuHandler::roleRights(const QAction *action, quint32 &rights)
{
    bool converted = false;
    // The flag tells a stored 0 from data that is missing or no number, since toUInt() gives 0 for
    // both.
    rights = action->data().toUInt(&converted);
    return converted;
}

void CUserContextMenuHandler::onChangeRights(QAction *action)
{
    if (!action) {
        ZQ_ASSERT(action);
        return;
    }
    const CSpaceIDAndUserID member = selectedMemberOrAssert();
    if (member.isNull() || !holdsRight(member, ChangeRightsRight, "change rights"))
        return;
    // Even a user who holds the right to change rights can't alter the own entry through this
    // slot.
    if (isLocalMember(member)) {
        ZQ_WARNING << "Member action refused, the own rights are not changed here:" << member.m_SpaceID;
        return;
    }
    quint32 mask = 0;
    if (!roleRights(action, mask))
        mask = 0;
    if (!userManager()->setUserRights(member.m_SpaceID, member.m_UserID, mask))
        ZQ_WARNING << "Rights change failed:" << member.m_SpaceID << member.m_UserID << mask;
}

void CUserContextMenuHandler::onShowUserDetails()
{
    const CSpaceIDAndUserID member = selectedMemberOrAssert();
    if (member.isNull())
        return;
    // Only the address ID leaves the block below: the user pointer comes from the space handle and
    // isn't used once that handle is gone.
    quint32 addressID = 0;
    {
        const CSpaceHandle space(spaceManager()->getSpace(member.m_SpaceID, 1, __FILE__, __LINE__));
        if (space.isNull()) {
            ZQ_ASSERT(!space.isNull());
            return;
        }
        const CSpaceUser *user = space->getUser(member.m_UserID);
        if (!user) {
            ZQ_ASSERT(user);
            return;
        }
        addressID = user->getAddressID();
    }
    CMainFormBase *window = sMainFormBase();
    // The members view is made current before the entry is scrolled to and selected, so the
    // selection shows in the view on top.
    window->clearViewStack();
    window->pushView(CMainFormBase::MV_Members);
    window->updateCurrentView();
    CAddressBookModel *addressBook = window->getUi()->listWidgetAddressBook;
    addressBook->scrollToAddress(addressID);
    addressBook->selectAddress(addressID);
}

void CUserContextMenuHandler::onReinviteUser()
{
    const CSpaceIDAndUserID member = selectedMemberOrAssert();
    if (member.isNull() || !holdsRight(member, InviteRight, "re-invite"))
        return;
    QSharedPointer<CInvitationMessage> invitation(new CInvitationMessage(0, member.m_SpaceID));
    {
        const CSpaceHandle space(spaceManager()->getSpace(member.m_SpaceID, 1, __FILE__, __LINE__));
        if (space.isNull()) {
            ZQ_ASSERT(!space.isNull());
            return;
        }
        const CSpaceUser *user = space->getUser(member.m_UserID);
        if (!user) {
            ZQ_ASSERT(user);
            return;
        }
        invitation->invPassword.clear();
        invitation->invOwnInvitation = false;
        invitation->invRegisteredDevices = true;
        invitation->invFutureDevices = false;
        invitation->invMessage.clear();
        // Address, names and rights are taken from the member's present record, so the new
        // invitation offers the same rights the member holds now.
        invitation->invUserEMail = user->getRegEmail();
        invitation->invUserName = user->getUserRegName();
        invitation->invRegServerName = user->getRegServerName();
        invitation->invUserRights = user->getUserRights();
    }
    if (!sCurrentLogin()->addInvitationJob(invitation))
        ZQ_WARNING << "Re-invitation not queued:" << member.m_SpaceID << member.m_UserID;
}

void CUserContextMenuHandler::onKickUser()
{
    const CSpaceIDAndUserID member = selectedMemberOrAssert();
    if (member.isNull() || !holdsRight(member, RemoveRight, "remove"))
        return;
    if (isLocalMember(member)) {
        ZQ_WARNING << "Member action refused, the local user is not removed here:" << member.m_SpaceID;
        return;
    }
    // Serves only as detail for the log line when the call fails.
    int memberStatus = 0;
    if (!sCurrentLogin()->sendKickUser(member.m_SpaceID, member.m_UserID, memberStatus, QString(), false))
        ZQ_WARNING << "Removing the member failed:" << member.m_SpaceID << member.m_UserID << memberStatus;
}

void CUserContextMenuHandler::onHideUser()
{
    const quint32 addressID = sMainFormBase()->getUi()->listWidgetAddressBook->getSelectedAddressID();
    if (addressID == 0) {
        ZQ_ASSERT(addressID);
        return;
    }
    // canHideUser() reads the selection itself; no event is processed in between, so it judges the
    // same address ID as the one read above.
    bool ok = canHideUser();
    if (!ok) {
        ZQ_ASSERT(ok);
        return;
    }
    ok = userManager()->setAddressFlags(addressID, CUserAddress::A_Invisible);
    ZQ_ASSERT(ok);
}
