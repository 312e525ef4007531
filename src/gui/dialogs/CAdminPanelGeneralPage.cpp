// The settings panel's General page (autostart, version cache, data
// location) and the loader that copies the stored settings into the pages.
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <algorithm>

#include "core/CAppDataManager.h"
#include "core/CGlobal.h"
#include "core/CPathValidator.h"
#include "db/CDBAPI.h"
#include "fs/CFSVolumeInfo.h"
#include "gui/CModalSeam.h"
#include "gui/dialogs/CAdminPanel.h"
#include "gui/dialogs/CDialogCleanupVersionCache.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "misc/CGuiHelper.h"
#include "sync/CArchiveManager.h"
#include "system/CAutoStart.h"
#include "threading/logging/CLogStream.h"

namespace {

// Room kept on a new data volume beyond the stored version packages.
const qint64 DataMoveReserveBytes = 314572800;

// The name the installer gave the autostart entry; start-up looks for it too.
QString autoStartName()
{
    // CAutoStart finds, adds and removes the entry by this text, and loadSettings and
    // onAutoStartStateChanged both take it from here, so they refer to the same entry.
    return QCoreApplication::translate("BitRock_translation", "Launch Korvalink", "finalPage.launchApp");
}

// An empty path and a lone slash both mean that no move is recorded. recordNewDataPath ends its
// value with a slash, so an empty path would be stored as just that slash.
bool isMovePending(const QString &newDataPath)
{
    return !newDataPath.isEmpty() && newDataPath != QLatin1String("/");
}

} // namespace

// Signals are not blocked here, so a control that is already connected runs its slot while it is
// being loaded.
void CAdminPanel::loadSettings()
{
    CSettings *settings = this->settings();
    QString name = autoStartName();
    ui.checkBoxAutoStart->setChecked(CAutoStart::isActive(name));
    // The box states the opposite of the setting: ScanEnabled true leaves it unchecked.
    ui.ckbxDisableScanOnStartup->setChecked(!settings->getBool(SettingID::ScanEnabled));
    showDataLocation();
    ui.lnEditSpacePath->setText(QDir::toNativeSeparators(settings->getSpacesPath().toString()));

    // The entry is matched by its text. A stored number without an entry gives -1, which leaves
    // the box without a selection, and the setting keeps its value.
    ui.cmbBoxInternetConnections->setCurrentIndex(
        ui.cmbBoxInternetConnections->findText(QString::number(settings->getInt(SettingID::InternetConnections))));
    // The setting counts in single units and the entries in thousands: a stored 512000 looks for
    // "512 KB".
    ui.cmbBoxPackageSize->setCurrentIndex(
        ui.cmbBoxPackageSize->findText(QStringLiteral("%1 KB").arg(settings->getInt(SettingID::BlockSize) / 1000)));
    onProxySettingsChanged();

    const QString backupPath = settings->getPath(SettingID::BackupPath).toString();
    ui.lnEditDepotFilesPath->setText(QDir::toNativeSeparators(backupPath));
    // Also when the text did not change (no signal) or nothing is connected yet.
    onBackupLocationChanged(ui.lnEditDepotFilesPath->text());
    // No automatic backup without a folder for it.
    ui.checkBoxDoBackup->setChecked(settings->getBool(SettingID::PerformBackup) && !backupPath.isEmpty());
    // The corrected state is written back, so PerformBackup stored as true with no backup folder
    // becomes false in the settings too. This has to follow the line that sets the box.
    settings->setSetting(SettingID::PerformBackup, ui.checkBoxDoBackup->isChecked());
    ui.pshBtnBackupNow->setEnabled(!backupPath.isEmpty());
    // The Backup page shows the state as stored: a backup left pending
    // before is forgotten.
    m_BackupPending = false;

    const QString delay = QString::number(settings->getInt(SettingID::AutostartDelay));
    int index = ui.cbbxAutoStartDelay->findText(delay, Qt::MatchContains);
    // A stored delay without an entry is added, so that the box can still show it.
    if (index < 0) {
        ui.cbbxAutoStartDelay->addItem(delay);
        ui.cbbxAutoStartDelay->model()->sort(0);
        // Sorting may have moved the new entry, so its row is looked up again.
        index = ui.cbbxAutoStartDelay->findText(delay, Qt::MatchContains);
    }
    ui.cbbxAutoStartDelay->setCurrentIndex(index);
}

// Offers the archive manager's sizes together with the stored one, so the current limit can be
// shown even when it is not among the choices. The size itself travels as item data; the text is
// for display.
void CAdminPanel::fillCacheSizes()
{
    const qint64 current = settings()->getInt(SettingID::VersionCacheSize);
    QList<qint64> sizes = CArchiveManager::getCacheSizeChoices();
    sizes << current;
    std::sort(sizes.begin(), sizes.end());
    // std::unique drops equal neighbours only, so the list has to be sorted first. Choices 100 and
    // 200 with 200 stored give 100, 200, 200 and then 100, 200.
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    // Clearing and filling move the current index. Unblocked, that could reach onChangeArchiveSize
    // and store a limit the user did not pick.
    const QSignalBlocker blocker(ui.cmbBoxArchiveSize);
    ui.cmbBoxArchiveSize->clear();
    for (qint64 size : qAsConst(sizes)) {
        const QString text = size == -1 ? tr("Unlimited") : CGuiHelper::sizeToString(size, 1);
        ui.cmbBoxArchiveSize->addItem(text, size);
    }
    ui.cmbBoxArchiveSize->setCurrentIndex(ui.cmbBoxArchiveSize->findData(current));
}

// Shows the folder in use and, while NewDataPath records a move, the folder it leads to. Both come
// from the settings, so a call after a cancelled or refused choice restores the true state.
void CAdminPanel::showDataLocation()
{
    ui.lnEditDataLocationPath->setText(QDir::toNativeSeparators(settings()->getDataPath().toString()));
    const QString newPath = settings()->getPath(SettingID::NewDataPath).toString();
    const bool pending = isMovePending(newPath);
    for (QWidget *widget :
         std::initializer_list<QWidget *> { ui.lnEditDataLocationChangePath, ui.lblDataLocationAdditive,
                                            ui.lblDataLocationIcon })
        widget->setVisible(pending);
    ui.lnEditDataLocationChangePath->setText(QDir::toNativeSeparators(newPath));
}

// Only the autostart entry changes here, no setting: loadSettings reads the state back from
// CAutoStart. The delay is of use only with autostart on, so its frame follows the box.
void CAdminPanel::onAutoStartStateChanged(int state)
{
    ui.framAutoStartDelay->setEnabled(state != 0);
    QString name = autoStartName();
    if (state != 0)
        CAutoStart::add(name);
    else
        CAutoStart::remove(name);
}

void CAdminPanel::onAutoStartDelayChanged()
{
    ui.cbbxAutoStartDelay->model()->sort(0);
    bool ok = false;
    // The minutes come from the entry's text. Text that is not a decimal integer leaves the stored
    // delay as it was.
    const int minutes = ui.cbbxAutoStartDelay->currentText().toInt(&ok, 10);
    ZQ_ASSERT(ok);
    if (ok)
        settings()->setSetting(SettingID::AutostartDelay, minutes);
}

void CAdminPanel::onChangeArchiveSize(int index)
{
    // Stored before the archive manager is told, so the new limit is in the settings when
    // cacheLimitChanged runs.
    settings()->setSetting(SettingID::VersionCacheSize, ui.cmbBoxArchiveSize->itemData(index).toLongLong());
    // A smaller limit starts shrinking the cache in the background.
    sArchiveManager()->cacheLimitChanged();
}

// The junk search lasts as long as the dialog is open. The dialog is set up before the search
// starts and deleted only after it was stopped, so it exists during the whole search.
void CAdminPanel::onCleanupArchiveCache()
{
    auto *dialog = new CDialogCleanupVersionCache(this);
    dialog->initDialog();
    CArchiveManager *manager = sArchiveManager();
    manager->startJunkSearch();
    CModalSeam::exec(*dialog);
    manager->stopJunkSearch();
    delete dialog;
}

void CAdminPanel::onChangeDataPath()
{
    const QString chosen = CModalSeam::getExistingDirectory(this, tr("Choose new Cache Path"), QDir::homePath());
    // The canonical path has its links resolved, and it is empty when the folder does not exist;
    // then nothing is recorded.
    QString path = chosen.isEmpty() ? QString() : QFileInfo(chosen).canonicalFilePath();
    if (!path.isEmpty()) {
        const QString dataFolderName = tr("Korvalink Data");
        const CPath folder(path);
        // The data gets a folder of its own inside the chosen one: D:/Store becomes
        // D:/Store/Korvalink Data. The home path and a folder that already has this name are taken
        // as they are, so choosing the data folder does not nest another one in it.
        if (!(folder == settings()->getHomePath()) && folder.getName() != dataFolderName)
            path = folder.childPath(dataFolderName).toString();
        recordNewDataPath(path);
    }
    showDataLocation();
}

// Runs the check until it gives a final answer. A break leaves the switch and reaches the store
// below it, a continue checks the path again, and a return false leaves NewDataPath untouched.
bool CAdminPanel::recordNewDataPath(const QString &path)
{
    const QString chooseOther = tr("Please choose a different path");
    bool overwrite = false;
    for (;;) {
        switch (sAppDataManager()->checkNewDataPath(CPath(path), overwrite)) {
        case CAppDataManager::PC_VALID:
            break;
        case CAppDataManager::PC_UNCHANGED:
            return false;
        case CAppDataManager::PC_CLEANUP_PENDING:
            CModalSeam::showMessageBox(QMessageBox::Critical, this, tr("Error"), chooseOther, QMessageBox::Ok);
            return false;
        case CAppDataManager::PC_NESTED:
            CModalSeam::showMessageBox(QMessageBox::Critical, this, tr("Invalid Path"), chooseOther, QMessageBox::Ok);
            return false;
        case CAppDataManager::PC_NOT_EMPTY: {
            QMessageBox question(QMessageBox::Question, tr("Path Already Exists"),
                                 tr("This path already exists. Do you want overwrite it?"),
                                 QMessageBox::Yes | QMessageBox::Cancel, this);
            // Only the label changes; the button is still found as Yes below.
            question.button(QMessageBox::Yes)->setText(tr("Overwrite"));
            question.setDefaultButton(QMessageBox::Yes);
            CModalSeam::exec(question);
            if (question.clickedButton() != question.button(QMessageBox::Yes))
                return false;
            // The consent lasts for the remaining rounds. The path is checked again with it, so
            // the other answers, such as too little space, can still turn it down.
            overwrite = true;
            continue;
        }
        case CAppDataManager::PC_HOLDS_DATA:
            CModalSeam::showMessageBox(QMessageBox::Critical, this, tr("Path Already Exists"), chooseOther,
                                       QMessageBox::Ok);
            return false;
        case CAppDataManager::PC_INVALID: {
            // The check gives no reason, so the validator looks for one. The tests stop at the
            // first that fails, and the message shown is the one the validator holds at that
            // point.
            CPathValidator validator{ CPath(path) };
            if (validator.checkPathLength() && validator.checkExistingSpaces(0, 15) && validator.checkVolume())
                continue; // the folder changed meanwhile: check again
            CModalSeam::showMessageBox(QMessageBox::Critical, this, tr("Error"),
                                       tr("%1\nPlease choose a different path").arg(validator.getErrorMessage()),
                                       QMessageBox::Ok);
            return false;
        }
        case CAppDataManager::PC_NO_SPACE:
            if (!confirmFreeSpace(path))
                return false;
            // Reached when confirmFreeSpace returned true, so the path is stored as for a valid
            // one.
            break;
        default:
            continue;
        }
        // On Windows backslashes become slashes, and a closing slash is added: D:\Store\Korvalink
        // Data is stored as D:/Store/Korvalink Data/.
        settings()->setSetting(SettingID::NewDataPath, QDir::fromNativeSeparators(path) + QLatin1Char('/'));
        return true;
    }
}

bool CAdminPanel::confirmFreeSpace(const QString &path)
{
    CFSVolumeInfo volume{ CPath(path) };
    // The query is the last test of the condition below, so it is skipped for a volume that cannot
    // be measured. Past that condition it has succeeded, and this holds the total.
    qint64 packages = 0;
    CDBAPI api;
    // Nothing to measure against: the move itself checks again.
    if (!volume.isValid() || volume.getTotalSize() <= 0 || !api.getTotalPackageSize(&packages))
        return true;
    // Packages of 1000000000 bytes need 1314572800 bytes free. Without any packages the reserve
    // alone is required.
    const qint64 required = packages + DataMoveReserveBytes;
    // Exactly the required size is enough. When the volume has room at the start, no question
    // appears.
    while (volume.getFreeSize() < required) {
        const int answer = CModalSeam::showMessageBox(
            QMessageBox::Question, this, tr("Not enough free disk space", "OTHER"),
            tr("There is not enough free disk space on %1.\n\nDelete one or more files to free disk space, and then "
               "try again.\n\nAvailable: %2\nRequired: %3",
               "OTHER")
                .arg(QDir::toNativeSeparators(volume.getRootPath().toString()), CGuiHelper::sizeToString(volume.getFreeSize(), 3),
                     CGuiHelper::sizeToString(required, 3)),
            QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry);
        if (answer != QMessageBox::Retry)
            return false;
        // Measures the volume again, so that space freed while the question was open counts in the
        // next comparison.
        volume.refresh();
    }
    return true;
}
