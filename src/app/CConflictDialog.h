#pragma once

#include <QDialog>
#include <QString>

#include "kernel/CKernel.h"
#include "misc/CPath.h"

class QCheckBox;
class QCommandLinkButton;
class QFrame;
class QLabel;
class QPushButton;

// The question an import asks when a file meets an existing, different file
// of the same name at its target: import it as a new version, keep both
// (the imported file under a free name), skip it, or stop the import; the
// answer may apply to every later conflict of the import. It only reports
// a result code; the import acts on it.
class CConflictDialog : public QDialog, public CGuiKernel
{
    Q_OBJECT

public:
    enum Result { R_Cancel = 3, R_Skip = 4, R_NewVersion = 5, R_NewFile = 6 };

    // The form DialogCopyError.
    struct Form
    {
        QFrame *frameHeader = nullptr;
        QLabel *lblCopyFilesIcon = nullptr;
        QLabel *lblCopyFilesText = nullptr;
        QLabel *lblCopyFilesTextSub = nullptr;
        QFrame *ContentBackground = nullptr;
        QLabel *lblReplaceText = nullptr;
        QLabel *lblCopyFilesTextSubHeader = nullptr;
        QCommandLinkButton *cobnNewVersion = nullptr;
        QLabel *lblNewVersionText = nullptr;
        QLabel *lblNewVersionTextSub = nullptr;
        QCommandLinkButton *cobnNewFile = nullptr;
        QFrame *bottom = nullptr;
        QCheckBox *chkBoxForAll = nullptr;
        QPushButton *pshBtnDecline = nullptr;
        QPushButton *pshBtnSkip = nullptr;
    };

    explicit CConflictDialog(QWidget *parent = nullptr);

    // Shows the file being imported and the existing one and computes the
    // keep-both name.
    void setFiles(const QString &sourcePath, const QString &targetPath, quint32 spaceID);
    // Runs the question (offering "Apply to all conflicts" when asked to);
    // its result code.
    int ask(bool showApplyToAll);
    QString getNewName() const { return m_NewName; }

    Form ui;

public slots:
    void onCreateNewVersion();
    void onCreateNewFile();
    void onCancel();
    void onSkip();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setupForm();
    void showFile(QCommandLinkButton *button, const QString &path);

    QString m_NewName;
};
