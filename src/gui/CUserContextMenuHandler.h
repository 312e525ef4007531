#pragma once

#include <QObject>

#include "ZQ2DataModules/CSpaceIDAndUserID.h"
#include "kernel/CKernel.h"

class QAction;

// Carries out the entries of the member context menu (the member tree of the
// Space information pane and the address book): another role, the member's
// address-book entry, a new invitation, removal from the Space, hiding the
// entry. The menu offers only what the local user may do; each slot checks
// the right again before it acts, and a refused or impossible action is
// logged and does nothing. Owned by the context menus.
class CUserContextMenuHandler : public QObject, public CGeneral
{
    Q_OBJECT

public:
    // Rights bits the actions need in the member's Space.
    static const quint32 InviteRight = 0x2;
    static const quint32 RemoveRight = 0x4;
    static const quint32 ChangeRightsRight = 0x8;

    explicit CUserContextMenuHandler(QObject *parent = nullptr);

    // The rights a role action of the "Change Rights" menu gives, kept in
    // the action's data.
    static void setRoleRights(QAction *action, quint32 rights);
    static bool roleRights(const QAction *action, quint32 &rights);

    // The member selected in the view on top: the Space pane's member tree
    // in the Spaces view, the address book in the members view; null in
    // every other view.
    CSpaceIDAndUserID getSelectedMember() const;
    // Only in the members view, never for the own entry or one that still
    // shares a Space with the local user.
    bool canHideUser() const;

public slots:
    void onChangeRights(QAction *action);
    void onShowUserDetails();
    void onReinviteUser();
    void onKickUser();
    void onHideUser();

private:
    CSpaceIDAndUserID selectedMemberOrAssert() const;
    bool holdsRight(const CSpaceIDAndUserID &member, quint32 right, const char *action) const;
    bool isLocalMember(const CSpaceIDAndUserID &member) const;
};
