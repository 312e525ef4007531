/*
 * Follows a data-folder job running in the background, either a move to a new path or the clean-up
 * after an earlier move, and shows how it ended. The constructor picks the mode from the stored
 * new path, setFuture() hands over the job, and progress arrives as signals from the application
 * data manager. Until finished() has set m_Finished, closing, rejecting and Cancel only ask the
 * job to abort and the dialog stays open. A non-empty job result is an error text; an empty one is
 * checked against the settings before success is shown.
 */
#include "gui/dialogs/CDialogChangeArchivePath.h"

#include <QCloseEvent>
#include <QDir>

#include "ZQ2DataModules/CAppIcons.h"
#include "core/CAppDataManager.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "threading/logging/CLogStream.h"

namespace {

// A lone slash counts as unset too: it is what an empty path becomes once a slash is appended.
bool isSetPath(const QString &path)
{
    return !path.isEmpty() && path != QLatin1String("/");
}

} // namespace

CDialogChangeArchivePath::CDialogChangeArchivePath()
    : QDialog(nullptr, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
    , m_Watcher(new QFutureWatcher<QString>())
{
    CSettings *settings = sSettings();
    const CPath dataPath = settings->getPath(SettingID::DataPath);
    // Kept as a member because jobSucceeded() and finished() later compare the data path in the
    // settings with it.
    m_NewPath = settings->getPath(SettingID::NewDataPath);
    ui.setupUi(this);

    m_CleanupMode = !isSetPath(m_NewPath.toString());
    if (m_CleanupMode) {
        // The clean-up works on the location left by an earlier move.
        ui.txtBrowserArchiveInfo->setPlainText(
            tr("Cleaning up directory '%1', this operation can take a while")
                .arg(QDir::toNativeSeparators(settings->getPath(SettingID::CleanupDataPath).toString())));
    } else {
        ui.txtBrowserArchiveInfo->setPlainText(tr("Moving the data from '%1' to '%2', this operation can take a while")
                                                   .arg(QDir::toNativeSeparators(dataPath.toString()),
                                                        QDir::toNativeSeparators(m_NewPath.toString())));
    }

    // Nothing is chosen or started here, so those controls go. finished() shows frameInfo again
    // for the outcome.
    for (QWidget *widget : std::initializer_list<QWidget *> {
             ui.lblArchivePath, ui.lnEditArchivePathInfo, ui.tBtnChangeArchivePath, ui.lblArchiveSize,
             ui.lnEditArchiveSizeInfo, ui.lblActualArchiveSize, ui.lnEditActualArchiveSizeInfo, ui.frameInfo,
             ui.pshBtnStart, ui.lblInfo })
        widget->hide();
    ui.prgrBarArchivePathChange->setValue(0);
    ui.pshBtnClose->setEnabled(false);
    ui.lblInfoProgress->setTextFormat(Qt::PlainText);

    // Queued, so finished() runs from the event loop and not inside the watcher's signal.
    bool connect_result = connect(m_Watcher, &QFutureWatcher<QString>::finished, this,
                                  &CDialogChangeArchivePath::finished, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
    connect_result = connect(sAppDataManager(), &CAppDataManager::moveProgress, this,
                             &CDialogChangeArchivePath::onMoveProgress);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.pshBtnClose, &QPushButton::clicked, this, &QDialog::accept);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.pshBtnCancel, &QPushButton::clicked, this, &CDialogChangeArchivePath::onCancelClicked);
    ZQ_ASSERT(connect_result);

    setWindowTitle(tr("Moving Korvalink Data"));
    ui.lblChangeArchivePathHeadline->setText(tr("Moving Korvalink Data"));
}

CDialogChangeArchivePath::~CDialogChangeArchivePath()
{
    // The watcher has no parent and must be deleted here. Deleting it does not cancel the job.
    delete m_Watcher;
}

void CDialogChangeArchivePath::setFuture(const QFuture<QString> &future)
{
    // The constructor has already connected finished(), so a job that ended before this call is
    // reported as well.
    m_Watcher->setFuture(future);
}

// Escape arrives here; during the job it counts as Cancel.
void CDialogChangeArchivePath::reject()
{
    if (m_Finished) {
        QDialog::reject();
        return;
    }
    onCancelClicked();
}

void CDialogChangeArchivePath::closeEvent(QCloseEvent *event)
{
    if (m_Finished) {
        QDialog::closeEvent(event);
        return;
    }
    // Ignoring the event keeps the window open until the job has reported its end.
    event->ignore();
    onCancelClicked();
}

void CDialogChangeArchivePath::onCancelClicked()
{
    if (m_Finished)
        return;
    // Remembered for jobSucceeded(): abort() is only a request, and the job may still complete.
    m_Cancelled = true;
    sAppDataManager()->abort();
}

void CDialogChangeArchivePath::onMoveProgress(int current, int maximum)
{
    ui.prgrBarArchivePathChange->setMaximum(maximum);
    ui.prgrBarArchivePathChange->setValue(current);
}

// Settles what an empty result means. A clean-up succeeded if it was not cancelled, or if its path
// is no longer set despite the cancel. A move succeeded if the data path now equals the new path,
// so a Cancel that came too late still counts as success.
bool CDialogChangeArchivePath::jobSucceeded() const
{
    CSettings *settings = sSettings();
    if (m_CleanupMode)
        return !m_Cancelled || !isSetPath(settings->getPath(SettingID::CleanupDataPath).toString());
    return settings->getPath(SettingID::DataPath) == m_NewPath;
}

void CDialogChangeArchivePath::finished()
{
    if (m_Finished)
        return;
    m_Finished = true;
    ui.pshBtnClose->setEnabled(true);
    ui.pshBtnClose->setAutoDefault(true);
    ui.pshBtnClose->setDefault(true);
    ui.pshBtnCancel->setEnabled(false);

    // A future can finish without a result, and result() must not be called then.
    QString result = m_Watcher->future().resultCount() > 0 ? m_Watcher->result() : QString();
    if (result.isEmpty() && !jobSucceeded())
        result = tr("The move was cancelled.");
    ui.frameInfo->show();
    if (!result.isEmpty()) {
        ZQ_WARNING << "data move ended with:" << result;
        ui.lblInfoIcon->setPixmap(sAppIcons()->getPixmap(126));
        // A failed clean-up after the switch leaves the new path in use.
        const bool switched = !m_CleanupMode && sSettings()->getPath(SettingID::DataPath) == m_NewPath;
        ui.lblInfoProgress->setText(
            switched ? tr("The data has been moved to the new path, but an error occured: %1").arg(result)
                     : tr("An error occured: %1\nKorvalink will start with the old path now.").arg(result));
        return;
    }
    // Value 1 of 1 fills the bar, whatever the last progress report was.
    ui.prgrBarArchivePathChange->setMaximum(1);
    ui.prgrBarArchivePathChange->setValue(1);
    ui.lblInfoIcon->setPixmap(sAppIcons()->getPixmap(133));
    ui.lblInfoProgress->setText(tr("Data path has been moved successfully."));
}
