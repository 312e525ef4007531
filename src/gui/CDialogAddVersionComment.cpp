#include "gui/CDialogAddVersionComment.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CDialogAddVersionComment::CDialogAddVersionComment(QWidget *parent)
    : QDialog(parent)
{
    auto *layout = new QVBoxLayout(this);
    lblFileInfo = new QLabel(this);
    lblFileInfo->setObjectName(QStringLiteral("lblFileInfo"));
    lblFileInfo->setTextFormat(Qt::PlainText);
    txtEditVersionMessage = new QPlainTextEdit(this);
    txtEditVersionMessage->setObjectName(QStringLiteral("txtEditVersionMessage"));
    chkBoxSendMail = new QCheckBox(tr("Send Email to Members"), this);
    chkBoxSendMail->setObjectName(QStringLiteral("chkBoxSendMail"));
    pshBtnSend = new QPushButton(tr("Send"), this);
    pshBtnSend->setObjectName(QStringLiteral("pshBtnSend"));
    pshBtnDecline = new QPushButton(tr("Cancel"), this);
    pshBtnDecline->setObjectName(QStringLiteral("pshBtnDecline"));
    for (QWidget *widget : {static_cast<QWidget *>(lblFileInfo), static_cast<QWidget *>(txtEditVersionMessage),
                            static_cast<QWidget *>(chkBoxSendMail), static_cast<QWidget *>(pshBtnSend),
                            static_cast<QWidget *>(pshBtnDecline)})
        layout->addWidget(widget);
    connect(pshBtnSend, &QPushButton::clicked, this, &CDialogAddVersionComment::onAccept);
    connect(pshBtnDecline, &QPushButton::clicked, this, &QDialog::reject);
}

int CDialogAddVersionComment::execDialog(quint32 spaceID, const QString &spaceName, QString fileName,
                                         QStringList *recipients, int maxLength)
{
    Q_UNUSED(spaceID)
    Q_UNUSED(spaceName)
    Q_UNUSED(maxLength)
    lblFileInfo->setText(fileName);
    txtEditVersionMessage->clear();
    chkBoxSendMail->setChecked(false);
    const int result = exec();
    // The members are mailed only when asked for.
    if (recipients && (result != Accepted || !chkBoxSendMail->isChecked()))
        recipients->clear();
    return result;
}

QString CDialogAddVersionComment::getComment() const
{
    return txtEditVersionMessage->toPlainText();
}

void CDialogAddVersionComment::onAccept()
{
    accept();
}
