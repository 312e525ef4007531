#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include "kernel/CKernel.h"

class CElidedLabel;
class QCheckBox;
class QFrame;
class QGridLayout;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTextEdit;

// The user writes a comment on the current version of a file and may send
// it by e-mail to chosen members of the file's Space. The base of the Space
// message and the publish-link dialogs, which share its form.
class CDialogAddVersionComment : public QDialog, public CKernel
{
    Q_OBJECT

public:
    // The form CDialogVersionMessage.
    struct Form
    {
        QFrame *frameHeader = nullptr;
        QLabel *lblMessageVersionText = nullptr;
        QLabel *lblMessageVersion = nullptr;
        QGridLayout *LayoutVersionMessageContent = nullptr;
        QLabel *lblSpaceName = nullptr;
        CElidedLabel *lblSpaceNameInfo = nullptr;
        QLabel *lblFile = nullptr;
        QLabel *lblFileInfo = nullptr;
        QTextEdit *txtEditVersionMessage = nullptr;
        QLabel *lblInfoUnencrypted = nullptr;
        QCheckBox *chkBoxSendMail = nullptr;
        QPushButton *pshBtnCopyUrl = nullptr;
        QListWidget *lstWidgetUsers = nullptr;
        QFrame *LayoutFooter = nullptr;
        QPushButton *pshBtnDecline = nullptr;
        QPushButton *pshBtnOpen = nullptr;
        QPushButton *pshBtnSend = nullptr;
    };

    explicit CDialogAddVersionComment(QWidget *parent = nullptr);

    // Offers the members named by the registration names in recipients and
    // returns there the ticked ones when the dialog was accepted with
    // "Send Email to Members" ticked. A positive maxLength replaces the limit
    // of 240 characters. The result of exec (1 accepted, 0 rejected).
    virtual int execDialog(quint32 spaceID, const QString &spaceName, QString fileName, QStringList *recipients,
                           int maxLength);

    QString getComment() const;

    Form uiDialogComment;

public slots:
    virtual void onAccept();
    virtual void onActivateSendMail(int state);
    virtual void appendText(QString text);
    virtual void clearDialog();
    void userItemClicked(QListWidgetItem *item);
    void validateInput();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

    // False for an empty text; true within the limit; a longer text asks
    // whether to truncate it (then true, with the text truncated).
    bool checkTextLength(QString &text);
    void prepare(const QString &spaceName, int maxLength);
    void fillUserList(const QStringList &recipients);
    // The registration names of the ticked members (rows below "All").
    QStringList tickedMembers() const;
    void retranslateForm();

    int m_MaxTextLength = 240;
    QString m_SpaceName;
    Qt::CheckState m_AllCheckState = Qt::Checked;
    quint32 m_SpaceID = 0;

private:
    void setupForm();
};
