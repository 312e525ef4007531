#pragma once

#include <QDialog>
#include <QList>

#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "kernel/CKernel.h"

class QFrame;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// Lets the user choose which of the conflicted versions of a file becomes
// its current version. The choice becomes a set-current-version event in a
// new event group, shown in the main window's list of operations in
// progress.
class CDialogSolveConflict : public QDialog, public CKernel
{
    Q_OBJECT

public:
    // The form DialogResolveConflict.
    struct Form
    {
        QFrame *frameHeader = nullptr;
        QLabel *lablConflictText = nullptr;
        QLabel *lablFileName = nullptr;
        QLabel *lablIcon = nullptr;
        QFrame *frameContent = nullptr;
        QTreeWidget *trwtConflictedVersions = nullptr;
        QWidget *WidgetFooter = nullptr;
        QPushButton *pubnAccept = nullptr;
        QPushButton *pubnCancel = nullptr;
    };

    // Creates, fills and (when filling succeeded) runs the dialog; the
    // versions in the caller's order, newest first.
    static void solveConflict(const QList<CDBVersion> &versions, const CDBFile &file, QWidget *parent);

    CDialogSolveConflict(const QList<CDBVersion> &versions, const CDBFile &file, QWidget *parent = nullptr);

    // Fills the list; false for a file that is no valid file or a failed
    // database read (logged).
    bool fill();

    Form ui;

protected slots:
    void onReject();
    void onAccept();
    void onCurrentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);

protected:
    void changeEvent(QEvent *event) override;

private:
    enum { ColumnCount = 5 };

    void setupForm();
    // The name of the device that made the version, from its member's
    // device list; empty when the device is unknown.
    QString creatorDeviceName(const CDBVersion &version) const;
    void retranslateForm();
    bool isSolvableFile() const;

    QList<CDBVersion> m_Versions;
    CDBFile m_File;
};
