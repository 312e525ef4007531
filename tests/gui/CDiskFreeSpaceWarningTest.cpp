#include <QTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include "../core/CFakeCoreServices.h"
#include "../support/CGuiTest.h"
#include "CNoDiskFreeSpacePage.h"
#include "gui/dialogs/CAdminPanel.h"
#include "app/CMainController.h"
#include "app/GuiGlobal.h"
#include "core/CAppDataManager.h"
#include "core/CDiskFreeSpaceCheck.h"
#include "core/CGlobal.h"
#include "core/CNotificationCenter.h"
#include "gui/CDiskFreeSpaceWarning.h"
#include "gui/CMainFormBase.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "misc/CGuiHelper.h"
#include "misc/CManualClock.h"

using D = CDiskFreeSpaceCheck;

// The low-disk-space page with the real disk-space check on injected
// figures, the real notification center and a manual clock. Volumes: the
// data folder's, and two Space volumes (/dev/shm and /proc), each with a
// file-system id of its own.
class CDiskFreeSpaceWarningTest : public QObject
{
    Q_OBJECT

    CManualClock m_Clock;
    CFakeSpaces m_Spaces;
    QMap<quint32, QPair<qint64, qint64>> m_Figures; // serial -> capacity, available
    QWidget *m_Page = nullptr;

    static CFSVolumeInfo dataVolume() { return sAppDataManager()->getDataVolumeInfo(); }
    static CFSVolumeInfo shmVolume() { return CFSVolumeInfo(CPath(QStringLiteral("/dev/shm"))); }
    static CFSVolumeInfo procVolume() { return CFSVolumeInfo(CPath(QStringLiteral("/proc"))); }

    void setLow(const CFSVolumeInfo &volume, qint64 capacity = 500 * D::GiB, qint64 available = 300 * D::MiB)
    {
        m_Figures.insert(volume.getSerialNumber(), qMakePair(capacity, available));
    }
    void spaceOn(quint32 id, const CFSVolumeInfo &volume) { m_Spaces.add(id, QStringLiteral("S"))->m_Volume = volume; }

    // One run of the check, delivered to the main window as in the program.
    void runCheck()
    {
        sDiskFreeSpaceCheck()->check(nullptr);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
    }
    // The notification types posted since the last call; closing the batch
    // moves the clock on by the center's batch limit.
    QList<int> posted()
    {
        m_Clock.advance(CNotificationCenter::BatchLimitMs + 1000);
        QList<int> types;
        for (const CNotification &notification : sNotificationCenter()->getNotifications()) {
            types.append(notification.getCaches().keys());
            sNotificationCenter()->removeNotification(notification);
        }
        return types;
    }
    template <typename T> T *pageWidget(const char *name) { return m_Page->findChild<T *>(QLatin1String(name)); }
    QString naviText() { return pageWidget<QLabel>("lblNoDiskFreeSpaceNaviInfo")->text(); }
    bool pageOnStack() const
    {
        return sMainFormBase()->viewStack().contains(CDiskFreeSpaceWarning::ViewId);
    }

private slots:
    void initTestCase()
    {
        // The window's first use starts the Space registry, which installs
        // itself as the Spaces' source: the double goes in after it.
        m_Page = sMainFormBase()->findChild<QWidget *>(QStringLiteral("widgetNoDiskFreeSpace"));
        CClock::install(&m_Clock);
        ICoreSpaces::install(&m_Spaces);
        sDiskFreeSpaceCheck()->setVolumeReader([this](CFSVolumeInfo &info, qint64 *capacity, qint64 *available) {
            const QPair<qint64, qint64> figures =
                m_Figures.value(info.getSerialNumber(), qMakePair(1000 * D::GiB, 900 * D::GiB));
            *capacity = figures.first;
            *available = figures.second;
            return true;
        });
        QVERIFY(dataVolume().isValid());
        QVERIFY(shmVolume().isValid() && procVolume().isValid());
        QVERIFY(shmVolume().getSerialNumber() != dataVolume().getSerialNumber());
        QVERIFY(procVolume().getSerialNumber() != dataVolume().getSerialNumber());
        QVERIFY(procVolume().getSerialNumber() != shmVolume().getSerialNumber());
        QVERIFY(m_Page);
    }
    void init()
    {
        m_Figures.clear();
        m_Spaces.m_Spaces.clear();
        sMainFormBase()->clearViewStack();
        sMainFormBase()->pushView(0);
        runCheck(); // an empty list resets the warning
        posted();
    }
    void cleanupTestCase()
    {
        ICoreSpaces::install(nullptr);
        CClock::install(nullptr);
    }

    // The first low volume is notified at once and shown; the same volumes
    // bring reminders only after the interval; a new one is notified at once
    // and shows the first warning again; an empty list removes the page.
    void lowVolumeLifeCycle()
    {
        spaceOn(1, shmVolume());
        setLow(shmVolume());
        runCheck();
        QCOMPARE(posted(), QList<int>({ CNotificationEvent::NET_RunningOutOfDiskFreeSpace }));
        QCOMPARE(sMainFormBase()->viewStack(), QList<int>({ 0, 10 }));
        QCOMPARE(naviText(), QStringLiteral("(1/1)"));
        QVERIFY(!pageWidget<QPushButton>("pshBtnNoDiskFreeSpacePrevious")->isEnabled());
        QVERIFY(!pageWidget<QPushButton>("pshBtnNoDiskFreeSpaceNext")->isEnabled());
        QVERIFY(!pageWidget<QPushButton>("pshBtnNoDiskFreeSpaceOpenSettings")->isVisibleTo(m_Page));

        // posted() moved the clock on by one batch limit; at exactly the
        // interval nothing is due yet.
        m_Clock.advance(CDiskFreeSpaceWarning::ReminderMs - CNotificationCenter::BatchLimitMs - 1000);
        runCheck();
        QCOMPARE(posted(), QList<int>());
        runCheck();
        QCOMPARE(posted(), QList<int>({ CNotificationEvent::NET_RunningOutOfDiskFreeSpace }));
        QCOMPARE(sMainFormBase()->viewStack(), QList<int>({ 0, 10 }));

        spaceOn(2, procVolume());
        setLow(procVolume());
        runCheck();
        QCOMPARE(posted(), QList<int>({ CNotificationEvent::NET_RunningOutOfDiskFreeSpace }));
        QCOMPARE(naviText(), QStringLiteral("(1/2)"));
        QVERIFY(pageWidget<QPushButton>("pshBtnNoDiskFreeSpaceNext")->isEnabled());
        pageWidget<QPushButton>("pshBtnNoDiskFreeSpaceNext")->click();
        pageWidget<QPushButton>("pshBtnNoDiskFreeSpaceNext")->click();
        QCOMPARE(naviText(), QStringLiteral("(2/2)"));
        QVERIFY(pageWidget<QPushButton>("pshBtnNoDiskFreeSpacePrevious")->isEnabled());

        m_Figures.clear();
        runCheck();
        QCOMPARE(sMainFormBase()->viewStack(), QList<int>({ 0 }));
        // The reminder time went with the list: the next low volume is
        // notified at once.
        setLow(shmVolume());
        runCheck();
        QCOMPARE(posted(), QList<int>({ CNotificationEvent::NET_RunningOutOfDiskFreeSpace }));
    }

    // A closed page stays closed for the same volumes while reminders go
    // on; a new volume brings it back.
    void closedPageComesBackForNewVolume()
    {
        spaceOn(1, shmVolume());
        spaceOn(2, procVolume());
        setLow(shmVolume());
        runCheck();
        posted();
        pageWidget<QToolButton>("tBtnNoDiskFreeSpaceClose")->click();
        QCOMPARE(sMainFormBase()->viewStack(), QList<int>({ 0 }));
        m_Clock.advance(CDiskFreeSpaceWarning::ReminderMs);
        runCheck();
        QCOMPARE(posted(), QList<int>({ CNotificationEvent::NET_RunningOutOfDiskFreeSpace }));
        QVERIFY(!pageOnStack());
        setLow(procVolume());
        runCheck();
        QVERIFY(pageOnStack());
    }

    // A full data volume: notification 71, the data-location text and the
    // settings button, which asks the controller for the settings panel;
    // its reminder comes after 600 s.
    void fullDataVolume()
    {
        setLow(dataVolume(), 500 * D::GiB, 50 * D::MiB);
        runCheck();
        QVERIFY(sAppDataManager()->isDataVolumeFull());
        QCOMPARE(posted(), QList<int>({ CNotificationEvent::NET_NotEnoughDiskFreeSpace }));
        QVERIFY(pageWidget<QLabel>("lblNoDiskFreeSpaceAdditionalInfo")->isVisibleTo(m_Page));
        QVERIFY(pageWidget<QLabel>("lblNoDiskFreeSpaceAdditionalInfo")->text().contains(QLatin1String("Data Location")));
        auto *settings = pageWidget<QPushButton>("pshBtnNoDiskFreeSpaceOpenSettings");
        QVERIFY(settings->isVisibleTo(m_Page));
        // The settings panel runs modally: it is closed as soon as it shows.
        bool panelShown = false;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&panelShown] {
            CAdminPanel *panel = sMainController()->adminPanel();
            if (panel && panel->isVisible()) {
                panelShown = true;
                panel->reject();
            }
        });
        closer.start(10);
        settings->click();
        QVERIFY(panelShown);
        m_Clock.advance(CDiskFreeSpaceWarning::FullReminderMs);
        runCheck();
        QCOMPARE(posted(), QList<int>({ CNotificationEvent::NET_NotEnoughDiskFreeSpace }));
        m_Figures.clear();
        runCheck();
        QVERIFY(!sAppDataManager()->isDataVolumeFull());
    }

    // One hundredth free: the figures with two decimals and the bar at 990.
    void figuresAndUsageBar()
    {
        const qint64 capacity = 40000 * D::MiB;
        spaceOn(1, shmVolume());
        setLow(shmVolume(), capacity, capacity / 100);
        runCheck();
        QCOMPARE(pageWidget<QLabel>("lblNoDiskFreeSpacePathInfo")->text(), QStringLiteral("/dev/shm"));
        QCOMPARE(pageWidget<QLabel>("lblNoDiskFreeSpaceCapacityInfo")->text(), CGuiHelper::sizeToString(capacity, 2));
        QCOMPARE(pageWidget<QLabel>("lblNoDiskFreeSpaceUsedInfo")->text(),
                 CGuiHelper::sizeToString(capacity - capacity / 100, 2));
        QCOMPARE(pageWidget<QLabel>("lblNoDiskFreeSpaceFreeInfo")->text(), CGuiHelper::sizeToString(capacity / 100, 2));
        QVERIFY(QRegularExpression(QStringLiteral("^39.06 GB$"))
                    .match(pageWidget<QLabel>("lblNoDiskFreeSpaceCapacityInfo")->text())
                    .hasMatch());
        auto *bar = pageWidget<QProgressBar>("prgBarNoDiskFreeSpace");
        QCOMPARE(bar->maximum(), 1000);
        QCOMPARE(bar->value(), 990);
    }

    // An index outside the list is asserted and closes the page.
    void indexOutsideListClosesPage()
    {
        CDiskFreeSpaceWarning warning(sMainFormBase()->getUi(), nullptr);
        CAssertSpy spy;
        QVERIFY(!warning.fillWarningPage());
        QVERIFY(spy.contains(QStringLiteral("(m_CurrentIndex < m_Warnings.size())")));
        warning.setCurrentIndex(5);
        QCOMPARE(warning.currentIndex(), -1);
    }
};

ZQ_GUI_TEST_MAIN(CDiskFreeSpaceWarningTest)
#include "CDiskFreeSpaceWarningTest.moc"
