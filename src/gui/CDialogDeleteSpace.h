#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;

// The confirmation the main controller asks before it deletes, archives or
// removes Spaces. The caller fills it (setContent), shows the options that
// apply to its action, runs it and reads the options afterwards. Ticking
// "Delete Space on Server" asks once more.
class CDialogDeleteSpace : public QDialog
{
    Q_OBJECT

public:
    // The form DialogDelete.
    struct Form
    {
        QFrame *HeaderFrame = nullptr;
        QLabel *lblTextDeleteSpace = nullptr;
        QLabel *lblDeleteSpace = nullptr;
        QCheckBox *chkBoxDeleteSpaceObservation = nullptr;
        QCheckBox *chkBoxDeleteSpaceFromArchiv = nullptr;
        QCheckBox *chkBoxDeleteSpaceFromServer = nullptr;
        QListWidget *liWtSpaces = nullptr;
        QFrame *FooterLayout = nullptr;
        QPushButton *pshButtonCancel = nullptr;
        QPushButton *pshButtonDeleteSpace = nullptr;
    };

    explicit CDialogDeleteSpace(QWidget *parent = nullptr);

    // Title, question and button text; the names listed (sorted) when there
    // are two or more.
    void setContent(const QString &title, const QString &question, const QString &buttonText,
                    const QStringList &names);

    Form ui;

protected slots:
    void onChkBoxDeleteSpaceFromServerClicked(bool checked);

protected:
    void changeEvent(QEvent *event) override;

private:
    void setupForm();
    void retranslateForm();
};
