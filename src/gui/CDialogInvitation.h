#pragma once

#include <QFrame>
#include <QList>
#include <QPlainTextEdit>
#include <QSharedPointer>

#include "core/CCreateNewSpace.h"
#include "core/CUserProfile.h"
#include "gui/CMessageFrame.h"
#include "misc/CPath.h"

class CElidedLabel;
class CInvitation;
class CSideWindowInvitationsList;
class CSpace;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// A read-only text box of a fixed, small height.
class CPlainTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    using QPlainTextEdit::QPlainTextEdit;
    QSize sizeHint() const override;
};

// The invitation page of the main window (views 7 and 8): the received
// invitations, or the Spaces chosen for restoring or recovering, one entry
// at a time. The user picks the Space folder, the join mode, a folder whose
// files are reused and, for protected invitations, the password; then
// accepts or declines. Every text of an invitation comes from another user
// and is shown as plain text. GUI thread only.
class CDialogInvitation : public QFrame
{
    Q_OBJECT
    friend class CDialogInvitationTest;
    friend class CInvitationScreenshotTest;

public:
    enum Mode { eNoInvitations = 0, eInvitations = 1, eRecoverRestore = 2 };
    // The names the main window uses.
    enum { M_None = eNoInvitations, M_Invitations = eInvitations, M_Restore = eRecoverRestore };

    explicit CDialogInvitation(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CDialogInvitation() override;

    // Creates the side pane of the main window once; the main window calls it
    // after its form exists. Without it the page works alone.
    void createInvitationsList();
    CSideWindowInvitationsList *invitationsList() const { return m_InvitationsList; }

    void setInvitations(const QList<qint32> &spaceIDs);
    const QList<qint32> &invitations() const { return m_SpaceList; }
    void setMode(int mode);
    int mode() const { return m_Mode; }

    // Tests only: the wait between a successful accept and the next entry.
    void setNextEntryDelay(int milliseconds) { m_NextEntryDelay = milliseconds; }
    int nextEntryDelay() const { return m_NextEntryDelay; }
    // The banner's text; empty while it is hidden.
    QString messageText() const;

public slots:
    void onEnterSpace();
    void onRejectSpace();
    void onPrevious();
    void onNext();
    void onClose();
    void onJoinModeActivated(int index);
    void onAdvancedBackupPathActivated(int index);
    void onChkBoxBackupSpaceFolder(bool checked);
    void onShowPasswordToggled(bool on);
    void onPasswordChanged(const QString &password);
    void onSpaceNameChanged(const QString &spaceName);
    bool onExitInputField();
    void onChangeSpacePath();
    void onChangeSpecifiedBackupPath();
    void onSelectSpace(qint32 index);
    void onSelectSpace() { onSelectSpace(-1); }
    void onAdvancedClicked();
    void onGotNewInvitation(bool newInvitation);

protected:
    void changeEvent(QEvent *event) override;

private:
    void setupForm();
    void retranslateForm();
    void connectForm();

    int getEntryCount() const;
    int currentIndex() const;
    void setCurrentIndex(int index);
    QSharedPointer<CInvitation> getCurrentInvitation() const;
    QSharedPointer<CSpace> getCurrentSpace() const;
    quint32 getCurrentInvitationID() const;
    quint32 getCurrentSpaceID() const;
    void fillFormByCurrentInvitation();
    void fillFormByCurrentSpace();
    void fillForm(const QString &from, const QString &spaceOriginalName, const QString &spaceName, const CPath &folder,
                  const QDateTime &date, qint64 size, qint64 fileCount, const QString &text, int joinModeItem);
    void showMessage(const QString &text, int kind);
    void removeCurrentEntry(bool accepted, quint32 id);
    void setActionsEnabled(bool enabled);
    void fillSidePane();
    void selectSidePaneRow(int index);
    CUserProfile memberProfile() const;

    // Options and validation.
    CPath spaceFolder() const;
    void fillJoinModes();
    void retranslateJoinModes();
    void fillBackupPathOptions();
    void refreshBackupPathOptions();
    CPath proposeBackupPath() const;
    void setAdvancedPath(const CPath &path);
    bool checkDiskFreeSpace(QString &message);
    CSpaceEntryOptions getJoinParameters() const;
    bool checkInvitationPassword();
    bool acceptPlainHttp(const CInvitation &invitation);
    static int comboIndexOfData(QComboBox *combo, int data);

    bool m_BackupQuestionAsked = false;
    QString m_SpaceName;
    CPath m_ParentPath;
    int m_CurrentSpaceIndex = 0;
    QList<qint32> m_SpaceList;
    int m_CurrentInvitationIndex = 0;
    CMessageFrame m_MessageFrame;
    int m_Mode = eNoInvitations;
    int m_NextEntryDelay = 3000;
    CPath m_AdvancedPath;
    // The kind of the entry last accepted in mode eRecoverRestore.
    bool m_RestoringEntry = false;
    // Owned; null until createInvitationsList.
    CSideWindowInvitationsList *m_InvitationsList = nullptr;

    // The form.
    QLabel *lblInvitationInfoText = nullptr;
    QFrame *frameInvitationHeaderNavi = nullptr;
    QLabel *lblInvitationInfo = nullptr;
    QPushButton *pshBtnInvitationPrevious = nullptr;
    QPushButton *pshBtnInvitationNext = nullptr;
    QToolButton *tBtnInvitationClose = nullptr;
    QLabel *lblInvitationSpaceName = nullptr;
    QLineEdit *ledInvitationSpaceName = nullptr;
    QLabel *lblInvitationFrom = nullptr;
    QLabel *lblInvitationFromInfo = nullptr;
    QLabel *lblInvitationDate = nullptr;
    QLabel *lblInvitationDateInfo = nullptr;
    QLabel *lblSpaceName = nullptr;
    CElidedLabel *lblSpaceNameInfo = nullptr;
    QLabel *lblInvitationSpaceSize = nullptr;
    QLabel *lblInvitationSpaceSizeInfo = nullptr;
    QLabel *lblInvitationPath = nullptr;
    CElidedLabel *lblPathInfo = nullptr;
    QPushButton *pshBtnSpacePath = nullptr;
    CPlainTextEdit *txtBrowserInvitationText = nullptr;
    QFrame *framePassword = nullptr;
    QLineEdit *lnEditPassword = nullptr;
    QCheckBox *checkBxShowPassword = nullptr;
    QLabel *lblJoinMode = nullptr;
    QComboBox *cmbBoxJoinMode = nullptr;
    QCheckBox *chkBoxBackupSpaceFolder = nullptr;
    QPushButton *psbnAdvanced = nullptr;
    QFrame *frameAdvanced = nullptr;
    QLabel *lblPathOption = nullptr;
    QComboBox *cbbxAdvancedBackupPath = nullptr;
    QLabel *lblAdvancedPathInfo = nullptr;
    CElidedLabel *lblAdvandcedPath = nullptr;
    QPushButton *pshBtnAdvancedPath = nullptr;
    QPushButton *pshBtnInvitationDecline = nullptr;
    QPushButton *pshBtnInvitationAccept = nullptr;
    QFrame *frameErrors = nullptr;
    QLabel *lblInvitationErrors = nullptr;
};
