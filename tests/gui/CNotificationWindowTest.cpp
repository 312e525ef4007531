/*
 * Publishes events to the notification centre, moves the manual clock on until they are due, and
 * checks what the pop-up makes of them. The fixture lives for the whole class, while each test
 * gets a new window and should find no notifications of the test before. Most tests publish, fetch
 * and then show, in that order, because the rows come from the fetch. Fades and the hide timer
 * take real time, so their results are awaited with the QTRY macros, and the context menu is
 * answered through the modal seam instead of being opened.
 */
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include "../core/CMemberTestSupport.h"
#include "../support/CGuiTest.h"
#include "core/CNotificationCenter.h"
#include "core/CNotificationEvent.h"
#include "core/CTaskManager.h"
#include "gui/CElidedLabel.h"
#include "gui/CGuiHelper.h"
#include "gui/CModalSeam.h"
#include "gui/CNotificationWidgetItem.h"
#include "gui/CNotificationWidgetItemContainer.h"
#include "gui/CNotificationWindow.h"
#include "kernel/CSettings.h"

// The notification pop-up over the real notification centre (on the
// member fixture's manual clock): its two lists, closing rows and the
// pop-up, its corner, its fades and hide timer, and the row times.
class CNotificationWindowTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;
    // Replaced before each test by init(), and declared after the fixture so that it is destroyed
    // before it.
    std::unique_ptr<CNotificationWindow> m_Window;

    CNotificationWindow *window() { return m_Window.get(); }
    int rows(CNotificationWindow::ItemFrame frame) { return window()->container(frame)->items().size(); }
    // One conflict and one member notification, published by the centre.
    void publishTwo(const QString &file = QStringLiteral("a.txt"))
    {
        CNotificationEvent conflict(CNotificationEvent::NET_NameConflict);
        conflict.setSpaceName(QStringLiteral("Team"));
        conflict.setFilePath(file);
        sNotificationCenter()->addEvent(conflict);
        CNotificationEvent joined(CNotificationEvent::NET_UserJoined);
        joined.setSpaceName(QStringLiteral("Team"));
        joined.setUserName(QStringLiteral("bob"));
        sNotificationCenter()->addEvent(joined);
        // Goes one second past the batch limit, so that both events are due and a test can fetch
        // them straight away.
        m_World.m_Clock.advance(CNotificationCenter::BatchLimitMs + 1000);
    }
    // QVERIFY returns from this helper only: a failure is recorded, but the calling test runs on.
    static void setSetting(int id, int value) { QVERIFY(sSettings()->setSetting(id, value)); }
    // Shown and faded in, on short timers.
    void showDisplayed()
    {
        // Only starts the fade-in. The wait below runs the event loop until the fade has ended.
        window()->onShow();
        QTRY_COMPARE(window()->displayState(), CNotificationWindow::Displayed);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_World.setUp());
        QVERIFY(sSettings()->setSetting(SettingID::ShowApplicationAlertOnNotification, false));
    }
    void cleanupTestCase()
    {
        // The window goes first, while the centre and the fixture it works on still exist.
        m_Window.reset();
        m_World.tearDown();
        sTaskManager()->stop();
    }
    void init()
    {
        // Starts the test without what the last one left behind. Exact counts, such as the 1 in
        // closingRows(), depend on that.
        m_World.takeNotificationTypes();
        // Defaults for every test. Some tests change them later, when the window already exists,
        // so the window has to take up a new value after its construction.
        setSetting(SettingID::NotificationDisplayDuration, 30);
        setSetting(SettingID::DefaultScreenForNotifications, 0);
        m_Window.reset(new CNotificationWindow);
        // Shortens the fade to 60 ms to keep the waits short; fadeStates() sets a longer one for
        // itself.
        window()->fadeTimeLine()->setDuration(60);
    }

    void emptyCentreShowsNothing()
    {
        // A fetch that finds nothing reports false and leaves both lists empty.
        QVERIFY(!window()->fetchNotifications());
        QCOMPARE(rows(CNotificationWindow::ConflictsAndErrors) + rows(CNotificationWindow::SentAndReceived), 0);
    }

    // The lists by category; texts are shown as written.
    void fetchSplitsByCategory()
    {
        // A file name that looks like markup. It must reach the label as plain text, or the tags
        // would vanish and the name would show in bold.
        publishTwo(QStringLiteral("<b>x</b>.txt"));
        QVERIFY(window()->fetchNotifications());
        QCOMPARE(rows(CNotificationWindow::ConflictsAndErrors), 1);
        QCOMPARE(rows(CNotificationWindow::SentAndReceived), 1);
        auto *row = qobject_cast<CNotificationWidgetItem *>(
            window()->container(CNotificationWindow::ConflictsAndErrors)->items().first());
        QCOMPARE(row->lblNotification->textFormat(), Qt::PlainText);
        // fullText() is compared because the label may shorten what it draws.
        QVERIFY(row->lblNotification->fullText().contains(QStringLiteral("<b>x</b>.txt")));
        // A second fetch replaces the rows.
        QVERIFY(window()->fetchNotifications());
        QCOMPARE(rows(CNotificationWindow::ConflictsAndErrors), 1);
    }

    // A closed row leaves the centre; the last row of a list hides its
    // section, the last of both closes the pop-up.
    void closingRows()
    {
        publishTwo();
        QVERIFY(window()->fetchNotifications());
        window()->onShowForced();
        auto *conflict = qobject_cast<CNotificationWidgetItem *>(
            window()->container(CNotificationWindow::ConflictsAndErrors)->items().first());
        // Cancelling a row takes its notification out of the centre as well, leaving 1 of the 2.
        // Its section is then empty and hides, while the other keeps the pop-up open.
        conflict->puBnCancel->click();
        QCOMPARE(sNotificationCenter()->getNotifications().size(), 1);
        QVERIFY(window()->frameConflictsAndErrors->isHidden());
        QVERIFY(!window()->frameSentAndReceived->isHidden());
        QVERIFY(window()->isVisible());
        auto *joined = qobject_cast<CNotificationWidgetItem *>(
            window()->container(CNotificationWindow::SentAndReceived)->items().first());
        joined->puBnCancel->click();
        // The pop-up need not close within the click itself, so the loop is run and the result
        // awaited.
        QCoreApplication::processEvents();
        QTRY_VERIFY(!window()->isVisible());
        QCOMPARE(window()->displayState(), CNotificationWindow::Hidden);
        QVERIFY(sNotificationCenter()->getNotifications().isEmpty());
    }

    void closingThePopUpKeepsTheNotifications()
    {
        publishTwo();
        // Nothing is fetched beforehand: this slot fills the lists and shows the pop-up by itself.
        window()->onNewNotifications();
        QVERIFY(window()->isVisible());
        window()->puBnCancel->click();
        QVERIFY(!window()->isVisible());
        QCOMPARE(window()->displayState(), CNotificationWindow::Hidden);
        QCOMPARE(sNotificationCenter()->getNotifications().size(), 2);
        // The two notifications are still in the centre and come up again. The rows are replaced,
        // not added to, so there are 2 and not 4.
        window()->onNewNotifications();
        QVERIFY(window()->isVisible());
        QCOMPARE(rows(CNotificationWindow::ConflictsAndErrors) + rows(CNotificationWindow::SentAndReceived), 2);
    }

    void displayPosition_data()
    {
        QTest::addColumn<int>("alignment");
        QTest::addColumn<int>("screen");
        QTest::newRow("top left") << 0 << 0;
        QTest::newRow("top right") << 1 << 0;
        QTest::newRow("bottom left") << 2 << 0;
        QTest::newRow("bottom right") << 3 << 0;
        // Corners run from 0 to 3. A larger number counts as bottom right, and a screen that does
        // not exist falls back to the primary one.
        QTest::newRow("out of range corner") << 7 << 0;
        QTest::newRow("screen beyond the last") << 0 << 99;
    }
    void displayPosition()
    {
        QFETCH(int, alignment);
        QFETCH(int, screen);
        setSetting(SettingID::DefaultScreenForNotifications, screen);
        const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect f = window()->frameGeometry();
        // QRect::right() and bottom() name the last pixel inside, hence the + 1. On a screen from
        // 0 to 1919 a window 300 wide starts at 1919 - 300 + 1 = 1620 and ends exactly at 1919.
        const QList<QPoint> expected = { a.topLeft(), QPoint(a.right() - f.width() + 1, a.top()),
                                         QPoint(a.left(), a.bottom() - f.height() + 1),
                                         QPoint(a.right() - f.width() + 1, a.bottom() - f.height() + 1) };
        // qMin() maps the out of range corner 7 to entry 3, the bottom right.
        QCOMPARE(window()->getDisplayPosition(alignment), expected.at(qMin(alignment, 3)));
    }

    // Hidden -> FadingIn -> Displayed -> FadingOut -> Hidden; a show during
    // the fade-out turns it back from where it is.
    void fadeStates()
    {
        // A short display time, so that the hide timer can end the test by itself.
        setSetting(SettingID::NotificationDisplayDuration, 1);
        publishTwo();
        QVERIFY(window()->fetchNotifications());
        // Long enough to catch the window in the middle of a fade; with the 60 ms from init() the
        // states between could be missed.
        window()->fadeTimeLine()->setDuration(400);
        window()->onShow();
        QCOMPARE(window()->displayState(), CNotificationWindow::FadingIn);
        QTRY_COMPARE(window()->displayState(), CNotificationWindow::Displayed);
        QCOMPARE(window()->windowOpacity(), 1.0);
        QVERIFY(window()->hideTimer()->isActive());
        window()->onHide();
        QCOMPARE(window()->displayState(), CNotificationWindow::FadingOut);
        // Waits until the fade-out has visibly begun, so that there is something to turn back.
        QTRY_VERIFY(window()->windowOpacity() < 0.95);
        const qreal during = window()->windowOpacity();
        window()->onShow();
        QCOMPARE(window()->displayState(), CNotificationWindow::FadingIn);
        // The fade-in goes on from the present opacity. If that was 0.9, anything below 0.7 fails,
        // as a restart from 0 would.
        QVERIFY(window()->windowOpacity() >= during - 0.2);
        QTRY_COMPARE(window()->displayState(), CNotificationWindow::Displayed);
        // The hide timer ends it.
        QTRY_COMPARE_WITH_TIMEOUT(window()->displayState(), CNotificationWindow::Hidden, 10000);
        QVERIFY(!window()->isVisible());
    }

    // A duration of 0 keeps it open; the pointer starts no timer either.
    void zeroDurationStaysOpen()
    {
        setSetting(SettingID::NotificationDisplayDuration, 0);
        publishTwo();
        QVERIFY(window()->fetchNotifications());
        showDisplayed();
        QVERIFY(!window()->hideTimer()->isActive());
        // The events are sent directly, so the test does not depend on where the real pointer is.
        // Leaving the window must not start a timer when the duration is 0.
        QEvent enter(QEvent::Enter);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(window(), &enter);
        QCoreApplication::sendEvent(window(), &leave);
        QVERIFY(!window()->hideTimer()->isActive());
    }

    void contextMenuHoldsTheHideTimer()
    {
        publishTwo();
        QVERIFY(window()->fetchNotifications());
        showDisplayed();
        // Starts as true, so the test also fails if the menu is never asked for.
        bool timerDuringMenu = true;
        QStringList actions;
        // Runs in place of the open menu. It refers to local variables of this test, so it must be
        // removed before the test returns; that is done ahead of the first check.
        CModalSeam::setMenuAnswerer([&](QMenu &menu) -> QAction * {
            for (QAction *action : menu.actions())
                actions << action->text();
            // Moving onto the menu makes the pointer leave the window, which would otherwise start
            // the hide timer.
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(window(), &leave);
            timerDuringMenu = window()->hideTimer()->isActive() || !window()->isContextMenuOpen();
            // No action is chosen, as when the menu is dismissed.
            return nullptr;
        });
        window()->onCustomContextMenuRequested(QPoint());
        CModalSeam::setMenuAnswerer({});
        QVERIFY(!timerDuringMenu);
        QCOMPARE(actions.first(), QStringLiteral("&Open Korvalink"));
        QCOMPARE(actions.last(), QStringLiteral("Close"));
        // Once the menu has closed, the timer runs again, so the pop-up does not stay open for
        // good.
        QVERIFY(window()->hideTimer()->isActive());
        QVERIFY(!window()->isContextMenuOpen());
    }

    void rowTimes_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("summary");
        QTest::addColumn<bool>("since");
        QTest::addColumn<bool>("dateShown");
        // The rows pin down when "since" appears: for a summary it is missing at 20 seconds and
        // there at two minutes, while a single notification of today goes without it at either
        // age. One from an earlier day has both "since" and the date.
        QTest::newRow("today, young") << qint64(20000) << false << false << false;
        QTest::newRow("single, two minutes") << qint64(120000) << false << false << false;
        QTest::newRow("summary, young") << qint64(20000) << true << false << false;
        QTest::newRow("summary, two minutes") << qint64(120000) << true << true << false;
        QTest::newRow("earlier day") << qint64(3 * 86400000LL) << false << true << true;
    }
    void rowTimes()
    {
        QFETCH(qint64, ageMs);
        QFETCH(bool, summary);
        QFETCH(bool, since);
        QFETCH(bool, dateShown);
        // Two minutes back stay on the same day.
        if (QDateTime::fromMSecsSinceEpoch(CClock::nowMSecsSinceEpoch()).time() < QTime(0, 10))
            m_World.m_Clock.advance(15 * 60000);
        // Just after midnight the clock has been moved on: 00:01 becomes 00:16, and two minutes
        // back is 00:14 of the same day.
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(CClock::nowMSecsSinceEpoch() - ageMs);
        // One entry per event type. The second entry, added under another type, is what makes the
        // row a summary.
        QMap<int, CNotificationCache> caches;
        CNotificationEvent event(CNotificationEvent::NET_UserJoined);
        caches.insert(CNotificationEvent::NET_UserJoined, CNotificationCache(10, true, false, event));
        if (summary)
            caches.insert(CNotificationEvent::NET_UserLeft, CNotificationCache(10, true, false, event));
        CNotificationWidgetItem row(nullptr, nullptr, CNotification(QStringLiteral("text"), time, caches));
        const QString timeText = CGuiHelper::formatTime(time.toLocalTime().time());
        QCOMPARE(row.lblTime->text(), since ? QStringLiteral("since %1").arg(timeText) : timeText);
        // The row is never shown, so isVisible() would be false in every case; isHidden() tells
        // whether the label was hidden on purpose.
        QCOMPARE(!row.lblDate->isHidden(), dateShown);
        if (dateShown)
            QCOMPARE(row.lblDate->text(), CGuiHelper::formatDate(time.toLocalTime().date()));
    }

    void screenshot()
    {
        publishTwo();
        QVERIFY(window()->fetchNotifications());
        window()->onShowForced();
        QCoreApplication::processEvents();
        const QImage image = GuiTest::keepScreenshot(window(), QStringLiteral("gui-notification-window"));
        // An image of a single colour would mean that nothing was drawn.
        QVERIFY(GuiTest::hasDifferentPixels(image));
    }
};

ZQ_GUI_TEST_MAIN(CNotificationWindowTest)
#include "CNotificationWindowTest.moc"
