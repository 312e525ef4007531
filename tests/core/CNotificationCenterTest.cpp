/*
 * Checks how a notification center turns added events into a display list, signals and digest
 * emails, with all timing taken from a clock that the tests move by hand. The clock and a
 * recording mail server are installed once for the run, before any center exists, and init() then
 * gives each test a new center and the same starting settings. The tests add events through add(),
 * which moves the clock on by one second, and call check() where elapsed time should take effect.
 * Signals may come from a task thread, so their counts are awaited; cleanupTestCase() takes things
 * down in the reverse direction.
 */
#include <QSignalSpy>
#include <QtTest>

#include "CFakeCoreServices.h"
#include "CTestEnvironment.h"
#include "core/CGlobal.h"
#include "core/CNotificationCenter.h"
#include "core/CTaskManager.h"
#include "kernel/CSettings.h"
#include "misc/CManualClock.h"

using E = CNotificationEvent;

class CNotificationCenterTest : public QObject
{
    Q_OBJECT

private:
    // Runs on through all tests and is not set back, so tests may rely on time differences but not
    // on absolute times.
    CManualClock m_Clock;
    // Keeps the texts it was given for the whole run: digest() expects exactly one after its first
    // check, so an earlier test that sent mail would upset its counts.
    CFakeRegServer m_RegServer;
    std::unique_ptr<CNotificationCenter> m_Center;

    // Moves the clock after the event is in, so successive events lie 1 s apart and the newest is
    // already 1 s old on return. The time sums in the tests below include this second.
    void add(E::NotificationEventType type, const QString &path)
    {
        E event(type);
        event.setFilePath(path);
        event.setSpaceName(QStringLiteral("S"));
        m_Center->addEvent(event);
        m_Clock.advance(1000);
    }
    // Keeps the order of the center, so a comparison with the result also checks that the newest
    // comes first.
    QStringList texts()
    {
        QStringList list;
        for (const CNotification &n : m_Center->getNotifications())
            list << n.getText();
        return list;
    }
    // Both values are masks: 0 admits nothing, and a type can be admitted for display and for
    // email independently.
    static void setCategories(int display, int email)
    {
        sSettings()->setSetting(SettingID::DisplayNotificationCategories, display);
        sSettings()->setSetting(SettingID::EmailNotificationCategories, email);
    }

private slots:
    void initTestCase()
    {
        CClock::install(&m_Clock);
        ICoreRegServer::install(&m_RegServer);
    }

    void init()
    {
        // The rows of aggregation() are built around this limit of 4: three events fit, five do
        // not.
        sSettings()->setSetting(SettingID::NotificationCount, 4);
        // With 0 no reminder adds signals to the counts; reminder() sets its own interval on the
        // running center.
        sSettings()->setSetting(SettingID::NotificationReminderInterval, 0);
        setCategories(15, 0);
        m_Center.reset(new CNotificationCenter);
    }

    void aggregation_data()
    {
        QTest::addColumn<int>("names");
        QTest::addColumn<int>("versions");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("three single") << 3 << 0
                                      << QStringList { "Name conflict with 'f2' in Space 'S'.", "Name conflict with 'f1' in Space 'S'.",
                                                       "Name conflict with 'f0' in Space 'S'." };
        // Five events exceed the limit of 4, so they shrink to one line for their type.
        QTest::newRow("five summarised") << 5 << 0 << QStringList { "5 name conflict(s) between file(s)/folder(s)." };
        // Neither type exceeds 4 alone, but 3 + 2 = 5 does, and then both types are summarised,
        // not just the larger one.
        QTest::newRow("three and two") << 3 << 2
                                       << QStringList { "2 version conflict(s).", "3 name conflict(s) between file(s)/folder(s)." };
    }
    void aggregation()
    {
        QFETCH(int, names);
        QFETCH(int, versions);
        QFETCH(QStringList, expected);
        // Name conflicts go in first, so version conflicts are the newer ones and lead the
        // expected list.
        for (int i = 0; i < names; ++i)
            add(E::NET_NameConflict, QStringLiteral("f%1").arg(i));
        for (int i = 0; i < versions; ++i)
            add(E::NET_VersionConflict, QStringLiteral("v%1").arg(i));
        QCOMPARE(texts(), expected);
    }

    // A repeated conflict on the same path replaces the held one instead of adding to it, so it
    // neither grows the list nor becomes a summary.
    void sameConflictHeldOnce()
    {
        add(E::NET_NameConflict, QStringLiteral("f"));
        add(E::NET_NameConflict, QStringLiteral("f"));
        const QList<CNotification> list = m_Center->getNotifications();
        QCOMPARE(list.size(), 1);
        QVERIFY(!list.first().isSummary());
        // If the first event is at 0 s, the second is at 1 s and the clock now stands at 2 s. 2 s
        // - 1 s = 1 s, so the entry kept has the time of the second event.
        QCOMPARE(list.first().getTimeStamp(), m_Clock.currentDateTime().addMSecs(-1000));
    }

    void masksDropEvents()
    {
        setCategories(0, 0);
        add(E::NET_NameConflict, QStringLiteral("f"));
        QVERIFY(m_Center->getNotifications().isEmpty());
        // Email mask 1 is the one under which digest() mails a name conflict; being admitted for
        // email must not bring the event into the display list.
        setCategories(0, 1);
        add(E::NET_NameConflict, QStringLiteral("f"));
        QVERIFY(m_Center->getNotifications().isEmpty());
    }

    // A limit below 1 still holds the newest event; removing more than is
    // counted leaves 0, never a wrapped count.
    void cacheLimits()
    {
        E a(E::NET_NameConflict), b(E::NET_NameConflict);
        b.setFilePath(QStringLiteral("b"));
        CNotificationCache cache(0, true, false, a);
        // The cache was built with a already counted, so the total becomes 2 although only b is
        // still held.
        cache.addEvent(b);
        QCOMPARE(cache.getEvents(), QList<E> { b });
        QCOMPARE(cache.getTotalCount(), quint32(2));
        // Has to exist before the call below, which removes 5 from a total of 2 and so fails an
        // assertion on purpose.
        CAssertSpy spy;
        cache.removeEvents({ b }, 5);
        QVERIFY(spy.contains(QStringLiteral("m_TotalCount >= count")));
        QCOMPARE(cache.getTotalCount(), quint32(0));
    }

    // A batch closes in one of two ways: no new event for 10 s, or 120 s since its first event.
    void batchesCloseByTime()
    {
        QSignalSpy spy(m_Center.get(), &CNotificationCenter::newNotifications);
        add(E::NET_NameConflict, QStringLiteral("a"));
        m_Center->check();
        QTRY_COMPARE(spy.count(), 0);
        m_Clock.advance(9000); // 10 s after the event
        m_Center->check();
        QTRY_COMPARE(spy.count(), 1);

        // One event every 5 s: published once 120 s after the first.
        spy.clear();
        // Events come at 0, 5, ... 145 s and checks at 5, 10, ... 150 s, so the 10 s of quiet
        // never occur and only the 120 s limit can close the batch. The events from then on start
        // a second batch, about 30 s old at the end, which must stay open: hence one signal, not
        // two.
        for (int i = 0; i < 30; ++i) {
            add(E::NET_VersionConflict, QStringLiteral("v%1").arg(i));
            m_Clock.advance(4000);
            m_Center->check();
        }
        QTRY_COMPARE(spy.count(), 1);
    }

    void eventAfterQuietPeriodPublishesAtOnce()
    {
        QSignalSpy spy(m_Center.get(), &CNotificationCenter::newNotifications);
        add(E::NET_NameConflict, QStringLiteral("a"));
        // With the second from add(), b arrives 12 s after a, past the 10 s of quiet. The test
        // makes no check() call, as the signal must not depend on one.
        m_Clock.advance(11000);
        add(E::NET_NameConflict, QStringLiteral("b"));
        QTRY_COMPARE(spy.count(), 1);
    }

    // The center's own check task may flush on a task thread when the clock
    // moves; its signal then follows the release of the mutex, so counts are
    // awaited rather than read at once.
    void reminder()
    {
        sSettings()->setSetting(SettingID::NotificationReminderInterval, 5);
        QSignalSpy spy(m_Center.get(), &CNotificationCenter::newNotifications);
        add(E::NET_NameConflict, QStringLiteral("a"));
        m_Clock.advance(10000);
        m_Center->check();
        // The first signal is awaited before the clock moves again, so that the reminder is
        // counted as a separate one.
        QTRY_COMPARE(spy.count(), 1);
        // The interval of 5 is in minutes: 5 * 60000 ms is exactly when the reminder falls due.
        m_Clock.advance(5 * 60000);
        m_Center->check();
        QTRY_COMPARE(spy.count(), 2);
    }

    void removingASummary()
    {
        for (int i = 0; i < 5; ++i)
            add(E::NET_NameConflict, QStringLiteral("f%1").arg(i));
        const QList<CNotification> list = m_Center->getNotifications();
        QCOMPARE(list.size(), 1);
        QSignalSpy spy(m_Center.get(), &CNotificationCenter::newNotifications);
        // The summary stands for five events, and removing it must remove them all; otherwise the
        // remaining ones would show up again as single entries. Removal itself announces nothing.
        m_Center->removeNotification(list.first());
        QTRY_COMPARE(spy.count(), 0);
        QVERIFY(m_Center->getNotifications().isEmpty());
    }

    // The digest goes out after ten minutes; a failed send keeps the text and
    // no event is ever written into two digests.
    void digest()
    {
        setCategories(15, 1);
        // The server records a text even when it reports failure, so the failed digest can still
        // be inspected below.
        m_RegServer.m_SendResult = false;
        add(E::NET_NameConflict, QStringLiteral("a"));
        add(E::NET_VersionConflict, QStringLiteral("b"));
        m_Clock.advance(600000);
        m_Center->check();
        QCOMPARE(m_RegServer.sent().size(), 1);
        const QString first = m_RegServer.sent().first();
        QVERIFY(first.contains(QStringLiteral("1 name conflict(s)")));
        QVERIFY(first.contains(QStringLiteral("\n") + QString(40, QLatin1Char('_')) + QStringLiteral("\n\n")));
        QVERIFY(first.contains(QStringLiteral("Details (last events):\n - ")));
        QCOMPARE(first.count(QStringLiteral("Name conflict with 'a'")), 1);
        QCOMPARE(m_RegServer.m_Subject, QStringLiteral("Korvalink Notification"));
        QCOMPARE(m_RegServer.m_Receivers, QStringList { "alice" });

        m_RegServer.m_SendResult = true;
        add(E::NET_NameConflict, QStringLiteral("c"));
        m_Clock.advance(600000);
        m_Center->check();
        QCOMPARE(m_RegServer.sent().size(), 2);
        const QString second = m_RegServer.sent().last();
        QVERIFY(second.contains(QStringLiteral("Name conflict with 'c'")));
        // The first digest already contained a, and its failed sending does not cause a to be
        // written again.
        QVERIFY(!second.contains(QStringLiteral("Name conflict with 'a'")));
    }

    // The center goes first, while the clock and server it uses are still installed, then the
    // tasks are stopped. Only then are the two pointers cleared, before the members they refer to
    // are destroyed.
    void cleanupTestCase()
    {
        m_Center.reset();
        sTaskManager()->stop();
        ICoreRegServer::install(nullptr);
        CClock::install(nullptr);
    }
};

ZQ_TEST_MAIN(CNotificationCenterTest)
#include "CNotificationCenterTest.moc"
