#pragma once

#include <QListWidgetItem>
#include <QWidget>

#include "RegServerCom/CInviteMember.h"
#include "core/CUserAddress.h"
#include "kernel/CKernel.h"

class CElidedLabel;
class CRotateImage;
class MemberInviteWizard;
class QComboBox;
class QFrame;
class QLabel;
class QToolButton;

// One invitee of the member invitation: what the user typed or picked,
// resolved into an address-book entry, the state of its lookup at the
// registration server with the users found, and the role the invitee will
// get. The object is both the list item and that item's widget. GUI thread
// only.
class CInviteListItem : public QWidget, public QListWidgetItem, public CGuiKernel
{
    Q_OBJECT

public:
    // The form InviteLineWidget.
    struct Form
    {
        QFrame *frameSpace = nullptr;
        QLabel *lblUserIcon = nullptr;
        CElidedLabel *lblUserName = nullptr;
        QComboBox *cbxSelectUser = nullptr;
        QLabel *lblLookupStatus = nullptr;
        QComboBox *cbxUserRights = nullptr;
        QToolButton *btnDeleteInvite = nullptr;
    };

    CInviteListItem(MemberInviteWizard *model, quint32 spaceID, const QString &text, const CUserAddress &address);
    ~CInviteListItem() override;

    QString getUserRegName() const { return m_Address.getUserRegName(); }
    QString getRegEmail() const { return m_Address.getRegEmail(); }
    QString getRegServerName() const { return m_Address.getRegServerName(); }
    // The e-mail of an invitee without registration name, else empty.
    QString getInviteEmail() const { return m_Address.getEmailIfNoName(); }
    QString getSearchText() const { return m_SearchText; }
    CInviteMemberList getFoundUsers() const { return m_FoundUsers; }
    // The mask of the role shown; 0 for a name the rights map does not know.
    quint32 getRights() const;
    bool isSearching() const;
    // A name the registration server has not confirmed: still being looked
    // up, looked up without finding anyone, or its lookup failed.
    bool isUnconfirmedName() const;
    // Why the lookup failed; empty while it has not.
    QString getLookupError() const { return m_ErrorText; }

    // Takes a lookup result: the users found for the search text.
    void takeFoundUsers(const CInviteMemberList &users);
    void updateLookupState();
    void selectUserChanged();
    void setSearchError(const QString &errorText);
    void selectRights(quint32 rights);

    Form ui;

public slots:
    void onDeleteButtonClicked();
    void onUserSelectionChanged(int index);

private:
    void setupForm();
    void resolveAddress(const QString &text);
    void showAddress();
    void fillRights();
    bool readOwnRights(quint32 &rights) const;

    MemberInviteWizard *m_Model;
    quint32 m_SpaceID;
    CUserAddress m_Address;
    QString m_SearchText;
    CInviteMemberList m_FoundUsers;
    QString m_ErrorText;
    CRotateImage *m_BusyImage = nullptr;
};
