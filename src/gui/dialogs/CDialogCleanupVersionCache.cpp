/*
 * Starts a clean-up of the version cache on request and shows how far it has come, with the
 * figures taken from the archive manager. Switchboard signals update the bar and the current size,
 * while a timer adds the running points and detects the end by comparing what was freed with what
 * was to be freed. m_TimerID is also the mark of a running clean-up: it is set in onStart() and
 * returns to 0 at the end or in leave(). The constructor only wires the form; initDialog() fills
 * in the figures and must run before a start.
 */
#include "gui/dialogs/CDialogCleanupVersionCache.h"

#include <QCloseEvent>
#include <QDir>
#include <QTimerEvent>
#include <cmath>

#include "ZQ2DataModules/CAppIcons.h"
#include "core/CGlobal.h"
#include "core/CSwitchBoard.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "misc/CGuiHelper.h"
#include "sync/CArchiveManager.h"
#include "threading/logging/CLogStream.h"

namespace {

const int PointsTimerMs = 500;
const int MaxPointsLength = 20;

} // namespace

CDialogCleanupVersionCache::CDialogCleanupVersionCache(QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    ui.setupUi(this);
    bool connect_result = connect(ui.pshBtnStart, &QPushButton::clicked, this, &CDialogCleanupVersionCache::onStart);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.pshBtnClose, &QPushButton::clicked, this, &CDialogCleanupVersionCache::onClose);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.pshBtnCancel, &QPushButton::clicked, this, &CDialogCleanupVersionCache::onAbort);
    ZQ_ASSERT(connect_result);

    ui.lnEditArchivePathInfo->clear();
    ui.lnEditArchiveSizeInfo->clear();
    ui.lnEditActualArchiveSizeInfo->clear();
    ui.tBtnChangeArchivePath->hide();
    ui.tBtnChangeArchivePath->setEnabled(false);
    ui.pshBtnStart->show();
    ui.pshBtnStart->setEnabled(true);
    ui.pshBtnClose->hide();
    ui.pshBtnClose->setEnabled(false);
    ui.pshBtnCancel->show();
    ui.pshBtnCancel->setEnabled(true);
    ui.pshBtnStart->setDefault(true);
    ui.pshBtnStart->setAutoDefault(true);
    setTabOrder(ui.tBtnChangeArchivePath, ui.pshBtnStart);
    setTabOrder(ui.pshBtnStart, ui.pshBtnCancel);
    setTabOrder(ui.pshBtnCancel, ui.pshBtnClose);
    ui.pshBtnStart->setFocus();

    // Connected from construction on, so size and Start button follow the cache even before a
    // clean-up is started.
    connect_result = connect(CSwitchBoard::instance(), &CSwitchBoard::doVersionCacheCleanupProgress, this,
                             &CDialogCleanupVersionCache::onCleanupProgress);
    ZQ_ASSERT(connect_result);
    connect_result = connect(CSwitchBoard::instance(), &CSwitchBoard::doJunkInCacheChanged, this,
                             &CDialogCleanupVersionCache::onJunkInCacheChanged);
    ZQ_ASSERT(connect_result);
}

// Junk counts as part of the cache until it is removed: a size of 1000 with 300 junk, 100 of it
// removed, gives 1200.
qint64 CDialogCleanupVersionCache::currentSize()
{
    CArchiveManager *manager = sArchiveManager();
    const qint64 size = manager->getCacheSize();
    // Any negative size becomes exactly -1, the one value sizeToText() treats as unknown.
    if (size < 0)
        return -1;
    return size + manager->getJunkAmount() - manager->getJunkRemoved();
}

// Covers ordinary clean-up and junk alike, as amountToFree() does, so the two sums can be compared
// to find the end.
qint64 CDialogCleanupVersionCache::freedSoFar()
{
    CArchiveManager *manager = sArchiveManager();
    return manager->getCleanupFreed() + manager->getJunkRemoved();
}

qint64 CDialogCleanupVersionCache::amountToFree()
{
    CArchiveManager *manager = sArchiveManager();
    return manager->getCleanupAmount() + manager->getJunkAmount();
}

qint64 CDialogCleanupVersionCache::targetSize()
{
    return sSettings()->getInt(SettingID::VersionCacheSize);
}

QString CDialogCleanupVersionCache::sizeToText(qint64 size, bool measuring)
{
    if (size == -1)
        return measuring ? tr("Calculating...") : tr("Unlimited");
    return CGuiHelper::sizeToString(size, 1);
}

void CDialogCleanupVersionCache::initDialog()
{
    // The id is dropped without killing a timer, so this must not be called while a clean-up is
    // being followed.
    m_TimerID = 0;
    ui.frameArchivePrgBar->show();
    ui.frameInfo->hide();
    ui.lblInfo->clear();
    ui.lblInfoIcon->setPixmap(sAppIcons()->getPixmap(127));
    ui.lblInfoProgress->clear();
    ui.lblInfoProgress->hide();
    ui.prgrBarArchivePathChange->reset();
    ui.prgrBarArchivePathChange->setRange(0, 100);
    ui.pshBtnCancel->setEnabled(true);
    ui.pshBtnCancel->show();
    ui.pshBtnClose->setEnabled(false);
    ui.pshBtnClose->hide();
    ui.tBtnChangeArchivePath->setEnabled(false);
    ui.tBtnChangeArchivePath->hide();
    setWindowTitle(tr("Cleanup Version Cache"));
    ui.lblChangeArchivePathHeadline->setText(tr("Cleanup Version Cache"));

    const qint64 target = targetSize();
    const qint64 current = currentSize();
    ui.pshBtnStart->show();
    // The unknown size (-1) is never greater than a limit of 0 or more.
    ui.pshBtnStart->setEnabled(current > target && current >= 0);
    ui.lnEditArchivePathInfo->setText(QDir::toNativeSeparators(sArchiveManager()->getArchivePath().toString()));
    ui.lnEditArchiveSizeInfo->setText(sizeToText(target, false));
    ui.lnEditActualArchiveSizeInfo->setText(sizeToText(current, true));
    ui.txtBrowserArchiveInfo->setPlainText(tr("Reduce the size of version cache to the specified size. Depending on "
                                              "the size of the version cache, this operation could take a while."));
}

void CDialogCleanupVersionCache::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    ui.pshBtnStart->activateWindow();
    ui.pshBtnStart->setFocus();
    // Read again at each showing, as the archive path may differ from the one initDialog() found.
    ui.lnEditArchivePathInfo->setText(QDir::toNativeSeparators(sArchiveManager()->getArchivePath().toString()));
}

void CDialogCleanupVersionCache::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui.retranslateUi(this);
    QDialog::changeEvent(event);
}

void CDialogCleanupVersionCache::onStart()
{
    // Start gives way to Close, which stays disabled until timerEvent() sees the end.
    ui.pshBtnStart->hide();
    ui.pshBtnStart->setEnabled(false);
    ui.pshBtnClose->show();
    ui.pshBtnClose->setEnabled(false);
    ui.lblInfo->setText(tr("Cleaning Version Cache..."));
    qint64 freed = 0;
    qint64 amount = 0;
    // Fills in both figures, which give the bar its first position before any progress signal
    // arrives.
    sArchiveManager()->startCleanup(true, &freed, &amount);
    ui.frameInfo->show();
    ui.lblInfoProgress->clear();
    ui.lblInfoProgress->show();
    onCleanupProgress(freed, amount);
    // From here on m_TimerID is non-zero and onJunkInCacheChanged() leaves Start alone.
    m_TimerID = startTimer(PointsTimerMs);
}

// Rounds to the nearest percent: 2 of 3 gives 66.67 + 0.5, floored to 67. The result is then held
// within 0 to 100, since more may be freed than was announced.
void CDialogCleanupVersionCache::onCleanupProgress(qint64 freed_so_far, qint64 amount_to_free)
{
    // Nothing to free counts as done.
    const int percent = amount_to_free <= 0
        ? 100
        : int(std::floor(double(freed_so_far) * 100.0 / double(amount_to_free) + 0.5));
    ui.prgrBarArchivePathChange->setValue(qBound(0, percent, 100));
    ui.lnEditActualArchiveSizeInfo->setText(sizeToText(currentSize(), true));
}

void CDialogCleanupVersionCache::onJunkInCacheChanged()
{
    const qint64 current = currentSize();
    ui.lnEditActualArchiveSizeInfo->setText(sizeToText(current, true));
    if (m_TimerID != 0)
        return; // the clean-up runs: Start stays hidden
    // Start is offered if something is left to free, even with the size within the limit, or if a
    // known size exceeds the limit.
    const bool outstanding = amountToFree() > freedSoFar();
    ui.pshBtnStart->setEnabled(outstanding || (current > targetSize() && current >= 0));
}

void CDialogCleanupVersionCache::timerEvent(QTimerEvent *event)
{
    // Ticks of other timers are passed over, as is a late one after m_TimerID was reset.
    if (event->timerId() != m_TimerID || m_TimerID == 0)
        return;
    ui.lblInfoProgress->show();
    const QString points = ui.lblInfoProgress->text();
    // The length is tested before a point is added, so the row grows to 21 points and then
    // restarts with one.
    ui.lblInfoProgress->setText(points.size() > MaxPointsLength ? QStringLiteral(".") : points + QLatin1Char('.'));
    // The end is noticed only here, on a tick. With nothing to free, 0 < 0 is false and the first
    // tick already reports it as done.
    if (freedSoFar() < amountToFree())
        return;
    ui.lblInfo->setText(tr("Cleanup Done"));
    ui.lblInfoProgress->clear();
    ui.lblInfoProgress->hide();
    ui.pshBtnClose->setEnabled(true);
    ui.pshBtnClose->setDefault(true);
    ui.pshBtnClose->setAutoDefault(true);
    killTimer(m_TimerID);
    // Resetting the id lets leave() skip the timer that was just killed.
    m_TimerID = 0;
}

// Shared by Close, Cancel and the window's close button. It may run when no clean-up was started,
// and resetting the id makes a second call harmless to the timer.
void CDialogCleanupVersionCache::leave()
{
    sArchiveManager()->stopUserCleanup();
    if (m_TimerID != 0) {
        killTimer(m_TimerID);
        m_TimerID = 0;
    }
}

void CDialogCleanupVersionCache::onClose()
{
    leave();
    accept();
}

void CDialogCleanupVersionCache::onAbort()
{
    leave();
    // Cancel accepts just as Close does, so the opener gets the same result from both.
    accept();
}

void CDialogCleanupVersionCache::closeEvent(QCloseEvent *event)
{
    leave();
    // The base handler, which would reject, is not called, so the result is set by hand to match
    // the buttons.
    setResult(QDialog::Accepted);
    event->accept();
}
