#pragma once

#include "gui/CDialogAddVersionComment.h"

// Shows the public link under which a version is about to be published,
// lets the user copy it and optionally mail it, and confirms the
// publication.
class CDialogPublishVersionMail : public CDialogAddVersionComment
{
    Q_OBJECT

public:
    explicit CDialogPublishVersionMail(QWidget *parent = nullptr);

    using CDialogAddVersionComment::execDialog;
    virtual int execDialog(QString spaceName, QString fileName, QString publishUrl, int maxLength);

    // The mail link of a subject and a body: the body percent-encoded as
    // UTF-8, the subject as it stands.
    static QString mailLink(const QString &subject, const QString &body);

public slots:
    void onAccept() override;
    void onActivateSendMail(int state) override;
    void onCopyLinkToClipboard();

private:
    void sendMail(const QString &subject, const QString &body);

    QString m_PublishUrl;
    QString m_FileName;
};
