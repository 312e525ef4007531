/*
 * Turns the low volumes found by the disk space check into a page of the main window and into user
 * notifications. refresh() drives it: updateWarnings takes over the current list and tells whether
 * a volume is new, notifyUser posts at once or as a reminder, and the page opens only for a new
 * volume. Paging works on the stored list and m_CurrentIndex, which showWarning keeps in range
 * before it fills the page. If the form lacks a widget, the notifications go on without the page.
 */
#include "gui/CDiskFreeSpaceWarning.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include "app/CMainController.h"
#include "app/GuiGlobal.h"
#include "core/CAppDataManager.h"
#include "core/CDiskFreeSpaceCheck.h"
#include "core/CGlobal.h"
#include "core/CNotificationCenter.h"
#include "core/CNotificationEvent.h"
#include "gui/CGuiHelper.h"
#include "gui/CMainFormBase.h"
#include "gui/CMacStyleSheetProgressBar.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "misc/CClock.h"
#include "misc/CGuiHelper.h"
#include "threading/logging/CLogStream.h"

// One missing widget makes the whole page count as absent, so a single test lets the other methods
// use every pointer.
bool CDiskFreeSpaceWarning::Page::isComplete() const
{
    return frameNoDiskFreeSpaceHeaderNavi && lblNoDiskFreeSpaceNaviInfo && pshBtnNoDiskFreeSpacePrevious
        && pshBtnNoDiskFreeSpaceNext && tBtnNoDiskFreeSpaceClose && lblNoDiskFreeSpaceInfo
        && lblNoDiskFreeSpaceAdditionalInfo && pshBtnNoDiskFreeSpaceOpenSettings && lblNoDiskFreeSpacePathInfo
        && lblNoDiskFreeSpaceCapacityInfo && lblNoDiskFreeSpaceUsedInfo && lblNoDiskFreeSpaceFreeInfo
        && prgBarNoDiskFreeSpace;
}

CDiskFreeSpaceWarning::CDiskFreeSpaceWarning(Ui_frmKorvalinkMain *form, QObject *parent)
    : QObject(parent)
{
// Copies the form's pointer of the same name. A null form gives null pointers and so ends in the
// incomplete case below.
#define ZQ_PAGE_WIDGET(type, name) m_Ui.name = form ? form->name : nullptr
    ZQ_PAGE_WIDGET(QFrame, frameNoDiskFreeSpaceHeaderNavi);
    ZQ_PAGE_WIDGET(QLabel, lblNoDiskFreeSpaceNaviInfo);
    ZQ_PAGE_WIDGET(QPushButton, pshBtnNoDiskFreeSpacePrevious);
    ZQ_PAGE_WIDGET(QPushButton, pshBtnNoDiskFreeSpaceNext);
    ZQ_PAGE_WIDGET(QAbstractButton, tBtnNoDiskFreeSpaceClose);
    ZQ_PAGE_WIDGET(QLabel, lblNoDiskFreeSpaceInfo);
    ZQ_PAGE_WIDGET(QLabel, lblNoDiskFreeSpaceAdditionalInfo);
    ZQ_PAGE_WIDGET(QPushButton, pshBtnNoDiskFreeSpaceOpenSettings);
    ZQ_PAGE_WIDGET(QLabel, lblNoDiskFreeSpacePathInfo);
    ZQ_PAGE_WIDGET(QLabel, lblNoDiskFreeSpaceCapacityInfo);
    ZQ_PAGE_WIDGET(QLabel, lblNoDiskFreeSpaceUsedInfo);
    ZQ_PAGE_WIDGET(QLabel, lblNoDiskFreeSpaceFreeInfo);
    ZQ_PAGE_WIDGET(QProgressBar, prgBarNoDiskFreeSpace);
#undef ZQ_PAGE_WIDGET
    if (!m_Ui.isComplete()) {
        // Without its page the warning still notifies the user.
        ZQ_WARNING << "the low-disk-space page is missing from the main window's form";
        // Drops the widgets that were found as well, so nothing works on half a page and
        // isComplete() stays false.
        m_Ui = Page();
        return;
    }
    bool connect_result = connect(m_Ui.tBtnNoDiskFreeSpaceClose, &QAbstractButton::clicked, this,
                                  &CDiskFreeSpaceWarning::onClose);
    ZQ_ASSERT(connect_result);
    connect_result = connect(m_Ui.pshBtnNoDiskFreeSpacePrevious, &QPushButton::clicked, this,
                             &CDiskFreeSpaceWarning::onPrevious);
    ZQ_ASSERT(connect_result);
    connect_result = connect(m_Ui.pshBtnNoDiskFreeSpaceNext, &QPushButton::clicked, this,
                             &CDiskFreeSpaceWarning::onNext);
    ZQ_ASSERT(connect_result);
    connect_result = connect(m_Ui.pshBtnNoDiskFreeSpaceOpenSettings, &QPushButton::clicked, sMainController(),
                             &CMainController::onAdminPanelShow);
    ZQ_ASSERT(connect_result);
    // Only reached with a complete page, because retranslate uses the labels without testing them.
    retranslate();
}

void CDiskFreeSpaceWarning::retranslate()
{
    // "OTHER" is the disambiguation that is part of the translation's key; changing it loses the
    // translated text.
    m_Ui.lblNoDiskFreeSpaceInfo->setText(tr("You are running low on disk space on this drive. Please check if you can "
                                            "free space on this drive by deleting old or unnecessary files.",
                                            "OTHER"));
    m_Ui.lblNoDiskFreeSpaceAdditionalInfo->setText(
        tr("The volume contains the Korvalink Data Location including the Cache. You can change the Korvalink Data "
           "Location to a different volume or clean up the cache in the Korvalink settings."));
}

// updateWarnings has to run first, since notifyUser reads the list it stores. With no new volume
// only a reminder may follow and the page is left alone, so a page the user closed does not come
// back for the same volumes.
void CDiskFreeSpaceWarning::refresh()
{
    if (!updateWarnings()) {
        notifyUser(false);
        return;
    }
    notifyUser(true);
    if (!m_Ui.isComplete())
        return;
    CMainFormBase *window = sMainFormBase();
    // The view may still be open from an earlier warning; it is then only refilled, starting again
    // at the first volume.
    if (!window->viewStack().contains(ViewId)) {
        window->pushView(ViewId);
        window->updateCurrentView();
    }
    showWarning(0);
}

// Returns true only if the list holds a volume that was not in the previous one. Example: after A
// and B, a list of A alone gives false; when B returns later, the result is true again, because B
// had been dropped from the stored list.
bool CDiskFreeSpaceWarning::updateWarnings()
{
    const QList<CFSVolumeInfo> list = sDiskFreeSpaceCheck()->getWarnings();
    if (list.isEmpty()) {
        // The last low volume has recovered: the reminder time and the index are reset and the
        // page closes. With nothing stored before, there is nothing to undo.
        if (!m_Warnings.isEmpty()) {
            m_LastNotification = -1;
            m_Warnings.clear();
            m_CurrentIndex = 0;
            onClose();
        }
        return false;
    }
    if (m_Warnings.isEmpty()) {
        m_Warnings = list;
        return true;
    }
    bool changed = false;
    for (const CFSVolumeInfo &info : list) {
        if (!containsVolume(info)) {
            changed = true;
            break;
        }
    }
    // Must follow the loop, which compares with the old list. It is stored even without a new
    // volume, so that figures stay current and recovered volumes drop out.
    m_Warnings = list;
    return changed;
}

// Volumes are matched by serial number alone, so one whose free space has changed still counts as
// known. An invalid entry matches nothing.
bool CDiskFreeSpaceWarning::containsVolume(const CFSVolumeInfo &info) const
{
    if (!info.isValid()) {
        ZQ_ASSERT(info.isValid());
        return false;
    }
    for (const CFSVolumeInfo &known : m_Warnings) {
        if (known.getSerialNumber() == info.getSerialNumber())
            return true;
    }
    return false;
}

void CDiskFreeSpaceWarning::notifyUser(bool changed)
{
    // The data volume decides the kind of message and the interval, even if the list names other
    // volumes.
    const bool full = sAppDataManager()->isDataVolumeFull();
    const int type = full ? CNotificationEvent::NET_NotEnoughDiskFreeSpace
                          : CNotificationEvent::NET_RunningOutOfDiskFreeSpace;
    if (!changed) {
        if (m_Warnings.isEmpty())
            return;
        const qint64 interval = full ? FullReminderMs : ReminderMs;
        // Without an earlier post it notifies at once. For a full data volume the interval is
        // 600,000 ms: after a post at 1,000,000 a refresh at 1,600,000 stays silent and one at
        // 1,600,001 posts. The monotonic clock keeps changes of the system time out of this.
        if (m_LastNotification >= 0 && CClock::current()->monotonicMSecs() - m_LastNotification <= interval)
            return;
    }
    post(type);
}

void CDiskFreeSpaceWarning::post(int type)
{
    sNotificationCenter()->addEvent(CNotificationEvent(CNotificationEvent::NotificationEventType(type)));
    // Both kinds share this time. If a low-space message is 12 minutes old when the data volume
    // becomes full, the 10-minute interval has passed and the next refresh posts.
    m_LastNotification = CClock::current()->monotonicMSecs();
}

// Serves the close button, a recovered list and a page that could not be filled. The stored
// volumes are kept, so closing by hand does not make them new again.
void CDiskFreeSpaceWarning::onClose()
{
    m_CurrentIndex = 0;
    if (!hasMainFormBase())
        return;
    CMainFormBase *window = sMainFormBase();
    if (window->viewStack().contains(ViewId))
        window->closeView(ViewId);
}

// A negative index keeps the current one, which is why onPrevious on the first page stays there.
// Others are clamped: with three volumes, 5 becomes 2. An empty list gives -1.
void CDiskFreeSpaceWarning::setCurrentIndex(int index)
{
    if (index < 0)
        index = m_CurrentIndex;
    if (m_Warnings.isEmpty())
        m_CurrentIndex = -1;
    else
        m_CurrentIndex = qBound(0, index, m_Warnings.size() - 1);
}

void CDiskFreeSpaceWarning::showWarning(int index)
{
    setCurrentIndex(index);
    if (!m_Ui.isComplete())
        return;
    m_Ui.frameNoDiskFreeSpaceHeaderNavi->setVisible(!m_Warnings.isEmpty());
    m_Ui.pshBtnNoDiskFreeSpaceNext->setEnabled(m_CurrentIndex < m_Warnings.size() - 1);
    m_Ui.pshBtnNoDiskFreeSpacePrevious->setEnabled(m_CurrentIndex > 0);
    // The index counts from 0 and the text from 1: index 1 of three volumes reads "(2/3)".
    m_Ui.lblNoDiskFreeSpaceNaviInfo->setText(QStringLiteral("(%1/%2)").arg(m_CurrentIndex + 1).arg(m_Warnings.size()));
    // With an empty list the index is -1, the fill fails and the view closes.
    if (!fillWarningPage())
        onClose();
}

void CDiskFreeSpaceWarning::onPrevious()
{
    showWarning(m_CurrentIndex - 1);
}

void CDiskFreeSpaceWarning::onNext()
{
    showWarning(m_CurrentIndex + 1);
}

// Expects a complete page, which showWarning has tested. The index checks must come before at(),
// which requires a valid index.
bool CDiskFreeSpaceWarning::fillWarningPage()
{
    if (m_CurrentIndex < 0) {
        ZQ_ASSERT((m_CurrentIndex >= 0));
        return false;
    }
    if (m_CurrentIndex >= m_Warnings.size()) {
        ZQ_ASSERT((m_CurrentIndex < m_Warnings.size()));
        return false;
    }
    const CFSVolumeInfo curr = m_Warnings.at(m_CurrentIndex);
    const CFSVolumeInfo appDataVol = sAppDataManager()->getDataVolumeInfo();
    if (!curr.isValid()) {
        ZQ_ASSERT(curr.isValid());
        return false;
    }
    if (!appDataVol.isValid()) {
        ZQ_ASSERT(appDataVol.isValid());
        return false;
    }
    // The hint about the data location and the settings button only help on the volume that holds
    // the application data, so they are hidden for others.
    const bool isDataVolume = curr.getSerialNumber() == appDataVol.getSerialNumber();
    m_Ui.lblNoDiskFreeSpaceAdditionalInfo->setVisible(isDataVolume);
    m_Ui.pshBtnNoDiskFreeSpaceOpenSettings->setVisible(isDataVolume);
    m_Ui.lblNoDiskFreeSpacePathInfo->setText(QDir::toNativeSeparators(curr.getRootPath().toString()));

    // The figures the check judged the volume by.
    qint64 total = curr.getTotalSize();
    qint64 free = curr.getFreeSize();
    // May replace the volume's own figures, which were set beforehand as start values.
    sDiskFreeSpaceCheck()->getWarningFigures(curr.getSerialNumber(), &total, &free);
    m_Ui.lblNoDiskFreeSpaceCapacityInfo->setText(CGuiHelper::sizeToString(total, 2));
    m_Ui.lblNoDiskFreeSpaceUsedInfo->setText(CGuiHelper::sizeToString(total - free, 2));
    m_Ui.lblNoDiskFreeSpaceFreeInfo->setText(CGuiHelper::sizeToString(free, 2));
    // Clamped before the conversion to unsigned: with a total of 100 and 120 free, the used size
    // is -20, which would otherwise wrap to a huge number; the bar gets 0.
    CGuiHelper::setUsageBar(quint64(qMax<qint64>(0, total - free)), quint64(qMax<qint64>(0, total)), 2,
                            m_Ui.prgBarNoDiskFreeSpace);
    return true;
}
