#pragma once

#include "gui/CDialogAddVersionComment.h"

// Shows the public address of a published version before it is published.
// (A small form until the full dialog takes its place.)
class CDialogPublishVersionMail : public CDialogAddVersionComment
{
    Q_OBJECT

public:
    explicit CDialogPublishVersionMail(QWidget *parent);

    int execDialog(QString spaceName, QString fileName, QString publishUrl, int maxLength);
    QString publishUrl() const { return m_PublishUrl; }

private:
    QString m_PublishUrl;
    QString m_FileName;
};
