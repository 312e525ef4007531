#pragma once

#include <QDialog>
#include <QModelIndex>
#include <QUrl>
#include <functional>

#include "RegServerCom/CInviteMember.h"
#include "core/CUserAddress.h"
#include "kernel/CKernel.h"

class CInviteListItem;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTreeView;
class QWebView;

// The invitation of users, or of the user's own further devices, into one
// Space: typed names and e-mail addresses or address-book entries become
// invitee rows that look the person up at the registration server; "Invite
// Users" queues one invitation per invitee with the message, the optional
// password and each row's role. One dialog per use, GUI thread only.
class MemberInviteWizard : public QDialog, public CGuiKernel
{
    Q_OBJECT

public:
    // The form DialogInvite.
    struct Form
    {
        QFrame *wizardFrameTop = nullptr;
        QLabel *lblTopIcon = nullptr;
        QLabel *lblTitle = nullptr;
        QSplitter *InviteSplitter = nullptr;
        QFrame *frameInvite = nullptr;
        QLabel *lblSpace = nullptr;
        QComboBox *cbxSpace = nullptr;
        QLabel *lblInviteUserEmail = nullptr;
        QLineEdit *lnEdtFind = nullptr;
        QPushButton *pshBtnAdd = nullptr;
        QListWidget *tblWidgetUsersInvite = nullptr;
        QLabel *lblInviteMessage = nullptr;
        QPlainTextEdit *txtEditNote = nullptr;
        QLabel *lblInfoUnencrypted = nullptr;
        QFrame *framePassword = nullptr;
        QCheckBox *checkBoxPassword = nullptr;
        QLineEdit *lnEditPassword = nullptr;
        QLabel *lblLock = nullptr;
        QCheckBox *checkBoxPasswordShow = nullptr;
        QLabel *lblStoreForwardNote = nullptr;
        QFrame *frameInviteList = nullptr;
        QTreeView *treeViewMemberWizardSideWindow = nullptr;
        QFrame *wizardFrameAdvertisement = nullptr;
        QWebView *webViewAdvertisement = nullptr;
        QFrame *wizardFrameBottomBar = nullptr;
        QPushButton *pshBtnDecline = nullptr;
        QPushButton *pshBtnNext = nullptr;
    };

    explicit MemberInviteWizard(QWidget *parent = nullptr);
    ~MemberInviteWizard() override;

    // Settles the Space (0: the only one, or the user's choice) and runs the
    // dialog; returns at once when the choice of a Space is cancelled.
    void startForSpace(quint32 spaceID);
    void setSpace(quint32 spaceID);
    quint32 spaceID() const { return m_SpaceID; }

    // The new row, or null when it was refused as a duplicate.
    CInviteListItem *addInviteItem(const QString &text, const CUserAddress &address, bool lookup);
    void removeInviteItem(CInviteListItem *row);
    bool isUserListed(const QString &userRegName, const CInviteListItem *leftOut) const;
    bool canInvite() const;
    void resetCompleter();
    QList<CInviteListItem *> rows() const;

    // Where lookups go (the registration client by default); tests record
    // them and answer through the signal hub. An empty function restores
    // the default.
    using LookupRequester = std::function<void(const QString &phrase)>;
    static void setLookupRequester(LookupRequester requester);

    Form ui;

public slots:
    void onWebAdPageLoaded(bool ok);
    void onWebAdLinkClicked(const QUrl &url);
    void onInviteUsersButtonClicked();
    void onTreeViewDoubleClick(const QModelIndex &selected);
    void onInviteUserSearchDone(const QString &search_string, const QString &error_message,
                                const CInviteMemberList &list);
    void onAddUser(const QModelIndex &selected);
    void onAddUser();
    void onPasswordBoxToggled(bool on);
    void onShowPasswordToggled(bool on);
    void onPasswordTextChanged();
    void onTreeViewUserSelected(const QModelIndex &index);
    void onLineEditChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setupForm();
    void connectForm();
    void loadBanner();
    void updateInviteButton();
    void updateStoreForwardNote();
    // Queues one invitation per distinct invitee; the invitees whose job
    // could not be stored stay listed (their names are returned).
    QStringList queueInvitations();

    quint32 m_SpaceID = 0;
    QString m_Password;
    QString m_Message;
    bool m_DoubleClicked = false;
};
