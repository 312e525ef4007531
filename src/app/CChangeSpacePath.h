#pragma once

#include <QDialog>

#include "kernel/CKernel.h"
#include "misc/CPath.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;

// The confirmation the settings panel shows after the user picked a new
// default folder for Spaces: the folder that will be used, and whether a
// Spaces subfolder is made inside the picked one. It changes nothing
// itself; the caller reads its result and its check box.
class CChangeSpacePath : public QDialog, public CKernel
{
    Q_OBJECT

public:
    // The form DialogSpacePathChange.
    struct Form
    {
        QFrame *frameHeader = nullptr;
        QLabel *lblCopyFilesIcon = nullptr;
        QLabel *lblSpacePathText = nullptr;
        QLabel *lblChangedPath = nullptr;
        QLabel *lblChangePathInfo = nullptr;
        QCheckBox *chkBoxCreateSpaceFolder = nullptr;
        QFrame *bottom = nullptr;
        QPushButton *pshButtonCancel = nullptr;
        QPushButton *pshButtonAccept = nullptr;
    };

    explicit CChangeSpacePath(QWidget *parent = nullptr);

    // The picked folder; the label shows it with the Spaces subfolder while
    // the box is checked.
    void setPath(const CPath &folder);

    Form ui;

public slots:
    void changePathText();

private:
    void setupForm();

    CPath m_Path;
};
