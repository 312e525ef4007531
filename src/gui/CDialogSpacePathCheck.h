#pragma once

#include <QDialog>
#include <QList>

#include "kernel/CKernel.h"
#include "misc/CPath.h"

class CElidedLabel;
class QFrame;
class QLabel;
class QPushButton;

// The "Space Not Found" dialog: walks through Spaces whose folder has gone,
// one at a time, and lets the user point each at its folder's new place,
// skip it, or leave it in archive mode. Closing the window marks the
// current and the remaining Spaces as not found.
class CDialogSpacePathCheck : public QDialog, public CKernel
{
    Q_OBJECT

public:
    // The form CCopyDialogSpaceErrorClass.
    struct Form
    {
        QFrame *frameHeader = nullptr;
        QLabel *lblSpaceErrorText = nullptr;
        QLabel *lblSpaceError = nullptr;
        QLabel *lblLinkSpace = nullptr;
        CElidedLabel *lblLinkSpaceText = nullptr;
        QLabel *lblLinkSpaceOld = nullptr;
        CElidedLabel *lblLinkSpaceOldText = nullptr;
        QPushButton *pshBtnLeaveSpace = nullptr;
        QPushButton *pshBtnLinkSpace = nullptr;
        QFrame *frameFooter = nullptr;
        QPushButton *pshBtnDecline = nullptr;
    };

    explicit CDialogSpacePathCheck(const QList<quint32> &spaceIDs, QWidget *parent = nullptr);

    // Runs the dialog over the list; returns when it is hidden or closed.
    void checkNextSpace();
    // Stores the chosen folder as the shown Space's root and moves on.
    void updateSpacePath();

    quint32 getCurrentSpaceID() const { return m_SpaceID; }

    Form ui;

protected slots:
    void onSkipSpace();
    void onChoosePath();
    void onLeaveSpace();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setupForm();
    void retranslateForm();
    void showSpace(quint32 spaceID);
    void nextSpace();
    bool isPathValid(const CPath &path);
    void markSpacePathNotFound(quint32 spaceID);

    QList<quint32> m_SpaceIDs;
    quint32 m_SpaceID = 0;
    CPath m_NewPath;
};
