/*
 * Shows the link of a published file version in a read-only variant of the version comment dialog.
 * The caller runs execDialog, which fills the inherited form and keeps the link and file name for
 * the slots. The link can be copied at any time while the dialog is open; accepting it can also
 * open a prepared mail on the desktop.
 */
#include "gui/CDialogPublishVersionMail.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QUrl>

#include "ZQ2DataModules/CAppIcons.h"
#include "gui/CModalSeam.h"
#include "gui/PeerText.h"
#include "threading/logging/CLogStream.h"

namespace {

constexpr int PublishedIcon = 144;

} // namespace

CDialogPublishVersionMail::CDialogPublishVersionMail(QWidget *parent)
    : CDialogAddVersionComment(parent)
{
    uiDialogComment.lblMessageVersion->setPixmap(sAppIcons()->getPixmap(PublishedIcon));
    uiDialogComment.pshBtnCopyUrl->show();
    const bool connectionResult = connect(uiDialogComment.pshBtnCopyUrl, &QPushButton::clicked, this,
                                          &CDialogPublishVersionMail::onCopyLinkToClipboard);
    ZQ_ASSERT(connectionResult);
}

int CDialogPublishVersionMail::execDialog(QString spaceName, QString fileName, QString publishUrl, int maxLength)
{
    Form &ui = uiDialogComment;
    prepare(spaceName, maxLength);
    m_PublishUrl = publishUrl;
    m_FileName = fileName;
    appendText(publishUrl);
    // Only the label gets the display form; m_FileName keeps the name as passed for the mail text.
    ui.lblFileInfo->setText(PeerText::displayForm(fileName));
    ui.chkBoxSendMail->setText(tr("Send via Email"));
    ui.chkBoxSendMail->setChecked(false);
    ui.chkBoxSendMail->show();
    ui.pshBtnSend->show();
    ui.txtEditVersionMessage->setReadOnly(true);
    ui.lblMessageVersionText->setText(tr("Publish URL"));
    setWindowTitle(tr("Korvalink Publish Version"));
    ui.pshBtnSend->setText(tr("Publish"));
    ui.pshBtnSend->setEnabled(true);
    return CModalSeam::exec(*this);
}

void CDialogPublishVersionMail::onAccept()
{
    QString link = getComment();
    // A failed length check leaves the dialog open and prepares no mail.
    if (!checkTextLength(link))
        return;
    // Both values are inserted in one pass, so a file name containing "%2" is not replaced by the
    // link.
    if (uiDialogComment.chkBoxSendMail->isChecked())
        sendMail(tr("Korvalink Publish URL"), tr("File %1 published at %2").arg(m_FileName, link));
    accept();
}

void CDialogPublishVersionMail::onActivateSendMail(int)
{
    // Here the box only decides whether a mail is prepared.
}

void CDialogPublishVersionMail::onCopyLinkToClipboard()
{
    QGuiApplication::clipboard()->setText(m_PublishUrl, QClipboard::Clipboard);
}

QString CDialogPublishVersionMail::mailLink(const QString &subject, const QString &body)
{
    // The body is percent-encoded so that an "&" inside the published link does not end the body
    // field.
    return QStringLiteral("mailto:?subject=%1&body=%2")
        .arg(subject, QString::fromLatin1(QUrl::toPercentEncoding(body)));
}

void CDialogPublishVersionMail::sendMail(const QString &subject, const QString &body)
{
    // Only a mail link leaves for the desktop, never another scheme.
    const QUrl link(mailLink(subject, body));
    if (link.scheme() != QLatin1String("mailto")) {
        ZQ_WARNING << "not a mail link, not opened";
        return;
    }
    QDesktopServices::openUrl(link);
}
