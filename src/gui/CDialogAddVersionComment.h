#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// A comment on a version, optionally mailed to chosen members. (A small
// form until the full dialog takes its place.)
class CDialogAddVersionComment : public QDialog
{
    Q_OBJECT

public:
    explicit CDialogAddVersionComment(QWidget *parent);

    int execDialog(quint32 spaceID, const QString &spaceName, QString fileName, QStringList *recipients,
                   int maxLength);
    QString getComment() const;

protected slots:
    void onAccept();

protected:
    QLabel *lblFileInfo = nullptr;
    QPlainTextEdit *txtEditVersionMessage = nullptr;
    QCheckBox *chkBoxSendMail = nullptr;
    QPushButton *pshBtnSend = nullptr;
    QPushButton *pshBtnDecline = nullptr;
};
