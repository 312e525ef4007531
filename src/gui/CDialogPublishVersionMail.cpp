#include "gui/CDialogPublishVersionMail.h"

#include <QLabel>

CDialogPublishVersionMail::CDialogPublishVersionMail(QWidget *parent)
    : CDialogAddVersionComment(parent)
{
}

int CDialogPublishVersionMail::execDialog(QString spaceName, QString fileName, QString publishUrl, int maxLength)
{
    Q_UNUSED(spaceName)
    Q_UNUSED(maxLength)
    m_PublishUrl = publishUrl;
    m_FileName = fileName;
    lblFileInfo->setText(fileName);
    return exec();
}
