#pragma once

#include <QObject>
#include <QString>

#include "core/CUserProfile.h"
#include "kernel/CKernel.h"

namespace Ui {
class frmKorvalinkMain;
}

// The members page beside the address book: one entry in detail. The local
// user's own entry shows the profile of the settings file and the
// registration e-mail, another person's entry the profile merged over every
// shared Space, a member of one Space its role, profile and devices there.
// "Edit" turns the page into a form; "Save" stores what changed (the own
// profile and registration e-mail, another member's role), and a failed
// change keeps the form with the input and the message. The widgets are the
// main window's; the address-book model owns the one pane.
class CSideWindowMember : public QObject, public CGeneral, public CGuiKernel
{
    Q_OBJECT

public:
    // The rights bit needed to give a member another role.
    static const quint32 ChangeRightsRight = 0x8;

    CSideWindowMember();

    // Shows the address's entry, as member of the Space when spaceID is not
    // 0. Ids 0 clear the page. Drops an edit without asking.
    void refresh(quint32 addressID, quint32 spaceID, quint32 userID, bool fillDevices);

    quint32 addressID() const { return m_AddressID; }
    quint32 spaceID() const { return m_SpaceID; }
    quint32 userID() const { return m_UserID; }
    int refreshCount() const { return m_RefreshCount; }
    bool isEditing() const { return m_Editing; }

public slots:
    void onEditSaveClicked();
    void onCancelClicked();
    void onShowMisc();
    void onRegistrationChanged();

private:
    static Ui::frmKorvalinkMain *ui();
    void showMember(quint32 localRights, bool fillDevices);
    void showAddress();
    void fillDevices(const class CSpaceUser &member);
    void showProfile();
    void setEditMode(bool editable, bool keepValues);
    void enterEditMode(bool keepValues);
    CUserProfile profileInput() const;
    bool saveMember(const QString &newRole, const CUserProfile &newProfile);
    bool saveOwnProfile(const QString &newEmail, const CUserProfile &newProfile);
    bool changeRights(const QString &newRole);
    bool changeRegistrationEmail(const QString &newEmail);

    quint32 m_AddressID = 0;
    quint32 m_SpaceID = 0;
    quint32 m_UserID = 0;
    QString m_Header;
    QString m_RegEmail;
    QString m_RoleName;
    CUserProfile m_Profile;
    bool m_Editing = false;
    bool m_MayChangeRights = false;
    bool m_IsSelf = false;
    int m_RefreshCount = 0;
};
