#pragma once

#include <QDialog>
#include <QString>

#include "gui/CMessageFrame.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// The small modal dialog in which the user types the name of a new folder or
// a new name for a file, a folder or a Space. It proposes a name that is
// free in the target folder, validates every keystroke, shows the reason of
// a refusal in its banner and enables its confirming button only for an
// acceptable name that differs from the one it was opened with.
class CDialogEditFileName : public QDialog, public CKernel
{
    Q_OBJECT

public:
    enum EditMode { eCreateFolder = 0, eRenameFolder = 1, eRenameFile = 2, eRenameSpace = 3 };
    Q_ENUM(EditMode)

    // The form DialogEditFileName.
    struct Form
    {
        QFrame *frameHeader = nullptr;
        QLabel *lblHeadlineText = nullptr;
        QLabel *lblIcon = nullptr;
        QFrame *frame = nullptr;
        QLineEdit *lnEditFileName = nullptr;
        QFrame *frameErrors = nullptr;
        QLabel *lblEditFileNameErrors = nullptr;
        QFrame *bottom = nullptr;
        QPushButton *pshButtonDecline = nullptr;
        QPushButton *pshButtonOk = nullptr;
    };

    explicit CDialogEditFileName(int mode, QWidget *parent = nullptr);

    // Proposes a free name, runs the dialog and returns its result (1
    // accepted, 0 rejected). An empty name creates "New Folder".
    virtual int execDialog(quint32 spaceID, const CPath &parentPath, const QString &name, bool inTrash,
                           bool modal = true);
    // The accepted name (the proposal after a rejected dialog).
    QString getName() const { return m_Name; }
    // The error banner; it fades, so its frame lags behind its state.
    const CMessageFrame &messageFrame() const { return m_MessageFrame; }

    Form ui;

public slots:
    void onAccept();
    void validateInput(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setupForm();
    void retranslateForm();
    void applyMode();
    void makeUniqueName();
    void showMessage(const QString &message);

    CMessageFrame m_MessageFrame;
    QString m_OriginalName;
    QString m_Name;
    int m_Mode;
};
