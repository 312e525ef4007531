#include "gui/CDialogAddSpaceComment.h"

#include <QCheckBox>
#include <QLabel>
#include <QTextEdit>

#include "gui/CModalSeam.h"

CDialogAddSpaceComment::CDialogAddSpaceComment(QWidget *parent)
    : CDialogAddVersionComment(parent)
{
}

int CDialogAddSpaceComment::execDialog(quint32 spaceID, const QString &spaceName, QStringList *recipients,
                                       int maxLength)
{
    Form &ui = uiDialogComment;
    m_SpaceID = spaceID;
    prepare(spaceName, maxLength);
    ui.txtEditVersionMessage->setReadOnly(false);
    ui.lblFile->hide();
    ui.lblFileInfo->hide();
    ui.lblMessageVersionText->setText(tr("Send Email"));
    setWindowTitle(tr("Korvalink Send Email"));
    // Ticked, which shows the member list, and hidden: the message always
    // goes to the ticked members.
    ui.chkBoxSendMail->setChecked(true);
    ui.chkBoxSendMail->hide();
    ui.txtEditVersionMessage->setPlainText(tr("Notification for Space: %1", "SPACEFOLDER").arg(spaceName));
    fillUserList(recipients ? *recipients : QStringList());
    update();

    const int result = CModalSeam::exec(*this);
    if (recipients) {
        recipients->clear();
        if (result == QDialog::Accepted && ui.chkBoxSendMail->isChecked())
            *recipients = tickedMembers();
    }
    return result;
}
