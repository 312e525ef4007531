#pragma once

#include <QDialog>

#include "kernel/CKernel.h"

class CDialogUpdate;
class CRotateImage;
class QFrame;
class QLabel;

// The about dialog: the program's version, the distributor of the login,
// and a manual update check whose outcome shows in a strip at the top.
class CDialogInfo : public QDialog, public CKernel
{
    Q_OBJECT

public:
    static constexpr qint64 CheckDelayMs = 3000;

    // The form aboutInfo.
    struct Form
    {
        QFrame *frameInfo = nullptr;
        QLabel *lblTopIcon = nullptr;
        QFrame *Update = nullptr;
        QLabel *lblUpdateIcon = nullptr;
        QLabel *lblUpdateInfo = nullptr;
        QFrame *frameVersion = nullptr;
        QLabel *lblVersion = nullptr;
        QLabel *lblVersionText = nullptr;
        QLabel *lblDistributorHeadline = nullptr;
        QLabel *lblDistributorText = nullptr;
        QFrame *Footer = nullptr;
        QLabel *lblCopyrightText = nullptr;
    };

    CDialogInfo(CDialogUpdate *updateDialog, QWidget *parent = nullptr);
    ~CDialogInfo() override;

    CRotateImage *rotateImage() const { return m_RotateImage; }

    Form ui;

protected slots:
    void onUpdateRequestFinished(const QString &message);

protected:
    void changeEvent(QEvent *event) override;

private:
    void setupForm();
    void retranslateForm();
    static void scheduleCheck(CDialogUpdate *updateDialog);

    CRotateImage *m_RotateImage = nullptr;
};
