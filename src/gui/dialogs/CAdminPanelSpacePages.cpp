// The settings panel's Space page (default Spaces folder) and Backup page
// (backup folder, backup now, import from backups).
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include "app/CChangeSpacePath.h"
#include "core/CBackup.h"
#include "core/CPathValidator.h"
#include "gui/CModalSeam.h"
#include "gui/dialogs/CAdminPanel.h"
#include "gui/dialogs/CDialogImportBackups.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "system/CFolderDecorationWin.h"
#include "threading/logging/CLogStream.h"

// Cancelling the picker gives an empty CPath, so callers test isEmpty() to learn that nothing was
// chosen.
CPath CAdminPanel::chooseFolder(const QString &caption, const QString &folder)
{
    const QString chosen = CModalSeam::getExistingDirectory(this, caption, folder);
    return chosen.isEmpty() ? CPath() : CPath::fromNativePath(chosen);
}

// Cancelling, a failed validation, an unchanged folder and a declined confirmation each return
// before the setting is written, so the stored path changes only at the very end.
void CAdminPanel::onChangeDefaultSpacePath()
{
    const CPath current = settings()->getSpacesPath();
    // The edit is put back to the stored path first, so an early return leaves it in step with the
    // setting.
    ui.lnEditSpacePath->setText(QDir::toNativeSeparators(current.toString()));
    const CPath chosen
        = chooseFolder(tr("Please select a directory for new Spaces.", "SPACEFOLDER"), current.toString());
    if (chosen.isEmpty())
        return;
    // Validation comes before the comparison with the current folder, so picking the same folder
    // again still reports that it has become unusable.
    CPathValidator validator(chosen);
    if (!validator.validateParentPath()) {
        CModalSeam::showMessageBox(QMessageBox::Warning, this, tr("Error"), validator.getErrorMessage(),
                                   QMessageBox::Ok);
        return;
    }
    if (chosen == current)
        return;
    const CPath spacesFolder = confirmSpacesFolder(chosen);
    if (spacesFolder.isEmpty())
        return;
    ui.lnEditSpacePath->setText(QDir::toNativeSeparators(spacesFolder.toString()));
    // The setting gets a slash appended and the edit does not: D:/Work/Spaces is shown,
    // D:/Work/Spaces/ is stored.
    settings()->setSetting(SettingID::SpacesPath, spacesFolder.toString() + QLatin1Char('/'));
}

// Returns the folder to store: the chosen one, its subfolder, or an empty path after a cancel or a
// failed creation.
CPath CAdminPanel::confirmSpacesFolder(const CPath &chosen)
{
    const QString spacesName = tr("Spaces", "SPACEFOLDER");
    // Case-sensitive test against the translated name. With the English name D:/Spaces turns the
    // offer off, so no Spaces/Spaces arises, while D:/Work leaves it on.
    const bool offerSubFolder = !chosen.toString().endsWith(spacesName);
    CChangeSpacePath dialog(this);
    dialog.ui.chkBoxCreateSpaceFolder->setEnabled(offerSubFolder);
    dialog.ui.chkBoxCreateSpaceFolder->setChecked(offerSubFolder);
    dialog.setPath(chosen);
    if (CModalSeam::exec(dialog) != QDialog::Accepted)
        return CPath();
    if (!dialog.ui.chkBoxCreateSpaceFolder->isChecked())
        return chosen;

    const CPath folder = chosen.childPath(spacesName);
    // An existing folder is taken as it is. If a plain file has the name, isDir() is false and
    // mkpath() fails, which leads to the message.
    if (!QFileInfo(folder.toString()).isDir() && !QDir().mkpath(folder.toString())) {
        ZQ_ERROR << "cannot create the Spaces folder" << folder.toString();
        CModalSeam::showMessageBox(QMessageBox::Critical, this, tr("Error"),
                                   tr("The folder %1 could not be created.", "SPACEFOLDER")
                                       .arg(QDir::toNativeSeparators(folder.toString())),
                                   QMessageBox::Ok);
        return CPath();
    }
    CFolderDecorationWin decoration;
    // Decoration is cosmetic: a failure is logged and the folder is still returned.
    if (!decoration.setDecoration(folder, CFolderDecorationWin::SpacesFolder))
        ZQ_CRITICAL << "failed to decorate default space path" << folder.toString();
    return folder;
}

void CAdminPanel::onChangeBackupLocation()
{
    const CPath current = settings()->getPath(SettingID::BackupPath);
    const CPath chosen = chooseFolder(
        tr("Please choose a backup location for server and Space access information.", "SPACEFOLDER"),
        current.toString());
    if (!chosen.isEmpty()) {
        // Any confirmed choice marks a backup as pending, even the folder already in use; only a
        // different one rewrites the settings below.
        m_BackupPending = true;
        if (!(chosen == current)) {
            ui.lnEditDepotFilesPath->setText(QDir::toNativeSeparators(chosen.toString()));
            settings()->setSetting(SettingID::BackupPath, chosen.toString() + QLatin1Char('/'));
            // A new location also switches backups on; setting and check box change together so
            // that they agree.
            settings()->setSetting(SettingID::PerformBackup, true);
            ui.checkBoxDoBackup->setChecked(true);
        }
    }
    // Reached after a cancel too, as the button follows the stored path and not the choice just
    // made.
    ui.pshBtnBackupNow->setEnabled(!settings()->getPath(SettingID::BackupPath).isEmpty());
}

void CAdminPanel::onBackupNow()
{
    CBackup backup;
    if (backup.backupSpacesAndServers(false)) {
        m_BackupPending = false;
        return;
    }
    // The folder check only selects the hint: a missing folder points to the path, an existing one
    // suggests another try.
    const bool folderExists = QFileInfo(settings()->getPath(SettingID::BackupPath).toString()).isDir();
    CModalSeam::showMessageBox(QMessageBox::Critical, this, tr("Error creating backup"),
                               folderExists ? tr("Please try again") : tr("Please check the specified backup path"),
                               QMessageBox::Ok);
    m_BackupPending = true;
}

void CAdminPanel::onImportBackup()
{
    const QStringList files = CModalSeam::getOpenFileNames(
        this, tr("Please select one or more Backup files to be imported."),
        settings()->getPath(SettingID::BackupPath).toString(), tr("Korvalink Backup (*.zqbk)"));
    if (files.isEmpty())
        return;
    {
        // The inner scope destroys the import dialog before the server list is filled again.
        CDialogImportBackups dialog(this);
        dialog.exec(CPath::fromNativePathList(files));
    }
    // Imported servers appear in the list; the one shown stays shown.
    fillServerList(m_SelectedServerName);
}
