#pragma once

#include <QDialog>

#include "kernel/CKernel.h"

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

// The choice of the Space into which members are to be invited, offered
// when the member invitation starts without one. Only Spaces whose members
// the user may invite are listed; the caller reads the chosen id after an
// accepted run.
class CDialogMembersInvite : public QDialog, public CKernel
{
    Q_OBJECT

public:
    // The form DialogMembersInvite.
    struct Form
    {
        QFrame *frameHeader = nullptr;
        QLabel *lblMembersInviteIcon = nullptr;
        QLabel *lblMembersInviteHeadline = nullptr;
        QComboBox *comboBox = nullptr;
        QFrame *frameFooter = nullptr;
        QPushButton *pshBtnCancel = nullptr;
        QPushButton *pshBtnNext = nullptr;
    };

    explicit CDialogMembersInvite(QWidget *parent = nullptr);

    Form ui;
    // The chosen Space; read only after an accepted run.
    quint32 m_SpaceID = 0;

public slots:
    void onNextClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setupForm();
    void fillSpaces();
};
