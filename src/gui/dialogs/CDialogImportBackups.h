#pragma once

#include <QDialog>
#include <QDomElement>
#include <QList>
#include <QMap>

#include "core/CBackup.h"
#include "core/CSpaceAccessData.h"
#include "gui/CMessageFrame.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"
#include "ui_DialogImportBackups.h"

class QTableWidgetItem;

// Takes servers, the address book and chosen Spaces back from backup files.
// Spaces that exist on this device are listed but cannot be chosen. Built
// for one run: one import per dialog.
class CDialogImportBackups : public QDialog, public CGeneral
{
    Q_OBJECT

public:
    explicit CDialogImportBackups(QWidget *parent = nullptr);

    using QDialog::exec;

    Ui::DialogImportBackups uiDialogImportBackups;

public slots:
    // Reads the files in their order (a later file's Space record wins)
    // and runs the dialog.
    int exec(const CPathList &fileNames);
    void onImport();
    void setImportButtonState();
    void onSpaceItemClicked(QTableWidgetItem *item);

private:
    // Reads one file; a plain (unencrypted) file only after the user agreed.
    bool readFile(const CPath &file, QString *errorText);
    QList<CSpaceAccessData> getSelectedSpaces() const;
    void fillSpacesTable();
    void showResult(const QString &text, bool success);

    CMessageFrame m_MessageFrame;
    CBackup m_Backup;
    QList<QDomElement> m_Servers;
    QMap<QString, CSpaceAccessData> m_SpacesData;
    QList<QDomElement> m_Users;
    Qt::CheckState m_AllState = Qt::Checked;
};
