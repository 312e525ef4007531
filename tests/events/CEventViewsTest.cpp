/*
 * Checks the typed views that a CEvent carries as members, such as createFileVersionEvent,
 * together with its header. A table pairs each view with the type numbers it accepts, and further
 * tests write through a view and read through the event's keys, or the other way round, to show
 * that both work on the same values. Some events also go through toBinary and fromBinary. The
 * header tests depend on the registered creator source, which initTestCase sets and a single test
 * replaces for a moment.
 */
#include <QtTest>
#include <functional>

#include "CEventTestSupport.h"
#include "CLogCapture.h"
#include "CTestEnvironment.h"
#include "events/EventMetaTypes.h"

namespace {

using Accepts = std::function<bool(const CEvent &, const CEvent *)>;

// One row of the table: the view's name for failure messages, a call of its accepts, and the types
// for which that call must return true.
struct ViewTypes
{
    const char *name;
    // The first event only supplies the view, the second is the record being judged. It is a
    // pointer so that null can be passed too.
    Accepts accepts;
    QList<quint32> types;
};

// The types are variadic because a view may have several, as in ZQ_VIEW(createFileVersionEvent, 6,
// 7). The member name serves both as the text and as the member that the lambda calls.
#define ZQ_VIEW(member, ...) \
    ViewTypes { #member, [](const CEvent &e, const CEvent *r) { return e.member.accepts(r); }, { __VA_ARGS__ } }

// Between them the rows cover 1 to 17 and 10001 to 10012, each number once. A new event type has
// to be added here and to the candidates of the test below.
QList<ViewTypes> allViews()
{
    return {
        ZQ_VIEW(joinSpaceEvent, 1),
        ZQ_VIEW(leaveSpaceEvent, 2),
        ZQ_VIEW(kickUserEvent, 3),
        ZQ_VIEW(inviteUserEvent, 4),
        ZQ_VIEW(setUserDataEvent, 5),
        ZQ_VIEW(createFileVersionEvent, 6, 7),
        ZQ_VIEW(moveFileEvent, 8),
        ZQ_VIEW(deleteFileVersionEvent, 9),
        ZQ_VIEW(setCurrentFileVersionEvent, 10),
        ZQ_VIEW(setFileDataEvent, 11),
        ZQ_VIEW(setVersionDataEvent, 12),
        ZQ_VIEW(setPublishDataEvent, 16),
        ZQ_VIEW(setCommentDataEvent, 17),
        ZQ_VIEW(purgeFileEvent, 10001),
        ZQ_VIEW(unPurgeFileVersionEvent, 10003),
        ZQ_VIEW(createDirectoryEvent, 13),
        ZQ_VIEW(moveDirectoryEvent, 14),
        ZQ_VIEW(deleteDirectoryEvent, 15),
        ZQ_VIEW(purgeDirectoryEvent, 10002),
        ZQ_VIEW(unPurgeDirectoryEvent, 10004, 10005, 10006),
        ZQ_VIEW(importFileVersionEvent, 10007),
        ZQ_VIEW(exportFileVersionEvent, 10008),
        ZQ_VIEW(fsFileCreatedEvent, 10009),
        ZQ_VIEW(fsFileModifiedEvent, 10010),
        ZQ_VIEW(fsFileMovedEvent, 10011),
        ZQ_VIEW(fsFileDeletedEvent, 10012),
    };
}

} // namespace

class CEventViewsTest : public QObject
{
    Q_OBJECT

private:
    // Answers for space 1 with "dev1" and "Ann". The tests share it, so the spaces it has recorded
    // add up from one test to the next.
    CRecordingCreatorSource m_Creator;

private slots:
    void initTestCase()
    {
        registerEventMetaTypes();
        setEventCreatorSource(&m_Creator);
    }
    void cleanupTestCase() { setEventCreatorSource(nullptr); }

    // Each view accepts exactly its types: no other global, local, marker or
    // internal type, and no null record.
    void everyViewAcceptsExactlyItsTypes()
    {
        // These belong to no view. 0, 18, 10000 and 10013 lie directly beside the two accepted
        // ranges and catch a bound that is off by one.
        QList<quint32> candidates = { 0, 18, 10000, 10013, 64535, 64536, 64537, 64538, 64539, 64540 };
        for (quint32 type = 1; type <= 17; ++type)
            candidates << type;
        for (quint32 type = 10001; type <= 10012; ++type)
            candidates << type;
        // The host keeps one type while the record changes, so a view that judged its own event
        // instead of the record would fail.
        const CEvent host(CEvent::ET_JoinSpace);
        const QList<ViewTypes> views = allViews();
        // Guards the table itself: a row lost by mistake would otherwise just mean fewer checks.
        QCOMPARE(views.size(), 26);
        for (const ViewTypes &view : views) {
            QVERIFY2(!view.accepts(host, nullptr), view.name);
            for (quint32 type : candidates) {
                const CEvent record{ CEvent::EventType(type) };
                // Compares in both directions, so accepting too much fails as well as accepting
                // too little. For type 7 only createFileVersionEvent may return true.
                QVERIFY2(view.accepts(host, &record) == view.types.contains(type),
                         qPrintable(QStringLiteral("%1 with type %2").arg(QLatin1String(view.name)).arg(type)));
            }
        }
    }

    // A view works on an event it is bound to, so a copied event needs views bound to itself. If
    // the binding were copied along, setVersionNo(2) on the copy would change the original's 1.
    void copiesHaveTheirOwnViews()
    {
        CEvent original = fixtureEvent(CEvent::ET_CreateFileVersion);
        original.createFileVersionEvent.setVersionNo(1);
        CEvent copy(original);
        copy.createFileVersionEvent.setVersionNo(2);
        QCOMPARE(original.createFileVersionEvent.getVersionNo(), 1u);
        QCOMPARE(copy.createFileVersionEvent.getVersionNo(), 2u);

        // Starts with another type on purpose: assignment has to take over type and values but
        // leave the views bound to the target.
        CEvent assigned(CEvent::ET_LeaveSpace);
        assigned = original;
        assigned.createFileVersionEvent.setFileSize(9);
        // The size was never set on the original, and a missing number reads as 0.
        QCOMPARE(original.createFileVersionEvent.getFileSize(), quint64(0));
        QCOMPARE(assigned.createFileVersionEvent.getFileSize(), quint64(9));
        QCOMPARE(assigned.getEventType(), CEvent::ET_CreateFileVersion);
        assigned.header.setTimeStamp(QDateTime::fromMSecsSinceEpoch(5, Qt::UTC));
        QCOMPARE(original.header.getTimeStamp().toMSecsSinceEpoch(), qint64(1000));
    }

    // Only one of the two is stored. The name wins when both are given, and the email is used when
    // the name is empty.
    void setUserStoresNameOrEmail()
    {
        CEvent byEmail(CEvent::ET_SetUserData);
        byEmail.setUserDataEvent.setUser(QString(), QStringLiteral("a@b"));
        QVERIFY(!byEmail.contains(CEvent::AK_UserName));
        QCOMPARE(byEmail.setUserDataEvent.getRegistrationEmail(), QStringLiteral("a@b"));

        CEvent byName(CEvent::ET_SetUserData);
        byName.setUserDataEvent.setUser(QStringLiteral("ann"), QStringLiteral("a@b"));
        QVERIFY(!byName.contains(CEvent::AK_RegistrationEmail));
        QCOMPARE(byName.setUserDataEvent.getUserName(), QStringLiteral("ann"));
    }

    // The same setter name acts differently in the two views: setUserDataEvent also sets the
    // AK_HasUserRights flag, while joinSpaceEvent stores the rights alone.
    void userRights()
    {
        CEvent data(CEvent::ET_SetUserData);
        data.setUserDataEvent.setUserRights(0x541);
        QVERIFY(data.getBool(CEvent::AK_HasUserRights));
        QCOMPARE(data.getUInt(CEvent::AK_UserRights), 0x541u);

        CEvent join(CEvent::ET_JoinSpace);
        join.joinSpaceEvent.setUserRights(0x541);
        QVERIFY(!join.contains(CEvent::AK_HasUserRights));
        QCOMPARE(join.getUInt(CEvent::AK_UserRights), 0x541u);
    }

    void listAndMetaDataAccessorsSurviveTheBinaryForm()
    {
        CEvent event = fixtureEvent(CEvent::ET_SetCurrentFileVersion);
        // 70000 does not fit into 16 bits, so a list written with too narrow numbers would come
        // back changed.
        event.setCurrentFileVersionEvent.setConflictedVersionNos({ 3, 70000 });
        event.setByteArrayList(CEvent::AK_ConflictedVersionGlobalIDs, { "a", "b" });
        CEvent loaded;
        QVERIFY(loaded.fromBinary(event.toBinary()));
        QCOMPARE(loaded.setCurrentFileVersionEvent.getConflictedVersionNos(), QList<uint>({ 3, 70000 }));
        QCOMPARE(loaded.setCurrentFileVersionEvent.getConflictedVersionGlobalIDs(), QList<QByteArray>({ "a", "b" }));

        CEvent comment = fixtureEvent(CEvent::ET_SetCommentData);
        comment.setStringList(CEvent::AK_EmailUsers, { QStringLiteral("x@y") });
        comment.setCommentDataEvent.setCommented(true);
        CEvent user = fixtureEvent(CEvent::ET_SetUserData);
        user.setMetaData(CEvent::AK_UserMetaData, CMetaData(QStringLiteral("phone"), QStringLiteral("123")));
        // The same object is loaded again, so fromBinary also has to work on an event that already
        // holds another record.
        QVERIFY(loaded.fromBinary(comment.toBinary()));
        QCOMPARE(loaded.setCommentDataEvent.getEmailUsers(), QStringList({ QStringLiteral("x@y") }));
        QVERIFY(loaded.setCommentDataEvent.isCommented());
        QVERIFY(loaded.fromBinary(user.toBinary()));
        QCOMPARE(loaded.setUserDataEvent.getUserMetaData().getName(), QStringLiteral("phone"));
        QCOMPARE(loaded.setUserDataEvent.getUserMetaData().getValue().toString(), QStringLiteral("123"));
    }

    void setCreatorAsksTheSource()
    {
        // Earlier tests may have asked the source as well, and the check below expects exactly one
        // question, for space 1.
        m_Creator.m_AskedSpaces.clear();
        const QDateTime before = QDateTime::currentDateTimeUtc();
        CEvent event(CEvent::ET_PurgeFile);
        event.header.setCreator(1);
        QCOMPARE(m_Creator.m_AskedSpaces, QList<quint32>({ 1 }));
        QCOMPARE(event.header.getUserGlobalID(), QByteArray("dev1"));
        QCOMPARE(event.header.getUserName(), QStringLiteral("Ann"));
        // setCreator also stamps the event with the current time, in UTC. The comparison leaves
        // one millisecond of room.
        QVERIFY(event.header.getTimeStamp() >= before.addMSecs(-1));
        QCOMPARE(event.header.getTimeStamp().timeSpec(), Qt::UTC);
    }

    // The source knows space 1 only, so for 42 it returns an empty ID and sets ok to false. The
    // failed assertion is recorded by the spy, the creator stays empty, and toBinary gives no
    // bytes for such an event.
    void setCreatorOfAnUnknownSpace()
    {
        CLogCapture log;
        CAssertSpy spy;
        CEvent event(CEvent::ET_PurgeFile);
        event.header.setCreator(42);
        QVERIFY(spy.contains(QStringLiteral("ok")));
        QVERIFY(event.header.getUserGlobalID().isEmpty());
        QVERIFY(event.header.getUserName().isEmpty());
        QVERIFY(event.toBinary().isEmpty());
    }

    void origins_data()
    {
        // The creator column is the device that made the event. The local device stays "dev1", so
        // only the "dev2" row is a log event of somebody else.
        QTest::addColumn<uint>("origin");
        QTest::addColumn<QString>("creator");
        QTest::addColumn<bool>("gui");
        QTest::addColumn<bool>("guiOrApi");
        QTest::addColumn<bool>("log");
        QTest::addColumn<bool>("ownLog");
        QTest::newRow("own log event") << uint(CEvent::EO_Log) << "dev1" << false << false << true << true;
        QTest::newRow("other member's") << uint(CEvent::EO_Log) << "dev2" << false << false << true << false;
        QTest::newRow("gui from this device") << uint(CEvent::EO_Gui) << "dev1" << true << true << false << false;
        QTest::newRow("api") << uint(CEvent::EO_Api) << "dev1" << false << true << false << false;
        QTest::newRow("internal") << uint(CEvent::EO_Internal) << "dev1" << false << false << false << false;
    }

    void origins()
    {
        QFETCH(uint, origin);
        QFETCH(QString, creator);
        QFETCH(bool, gui);
        QFETCH(bool, guiOrApi);
        QFETCH(bool, log);
        QFETCH(bool, ownLog);
        CRecordingCreatorSource source;
        source.m_DeviceID = creator;
        CEvent event(CEvent::ET_MoveFile);
        {
            // The block ends the scope before the checks. The event keeps the creator it got from
            // the row's source, while isOwnLogEvent runs with m_Creator registered again.
            CCreatorSourceScope scope(&source);
            event.header.setCreator(1);
        }
        event.setUInt(CEvent::AK_EventOrigin, origin);
        QCOMPARE(event.header.isGuiEvent(), gui);
        QCOMPARE(event.header.isFromGuiOrApi(), guiOrApi);
        QCOMPARE(event.header.isFromLog(), log);
        QCOMPARE(event.header.isOwnLogEvent(1), ownLog);
        // m_Creator has no device for space 2, so no event counts as own there, whatever its
        // origin.
        QVERIFY(!event.header.isOwnLogEvent(2));
    }

    void localTimeStampIsStoredAsTheSameInstant()
    {
        // 02:30 at two hours ahead is 00:30 UTC. With a fixed offset the time exists even though
        // some zones skip that hour on this day.
        const QDateTime local = QDateTime(QDate(2024, 3, 31), QTime(2, 30), Qt::OffsetFromUTC, 7200);
        CEvent event = fixtureEvent(CEvent::ET_LeaveSpace);
        event.leaveSpaceEvent.getTimeStamp();
        // Set through the view of another type on purpose: the time stamp belongs to the header,
        // which the views share, so the type does not matter.
        event.joinSpaceEvent.setTimeStamp(local);
        CEvent loaded;
        QVERIFY(loaded.fromBinary(event.toBinary()));
        QCOMPARE(loaded.header.getTimeStamp().toMSecsSinceEpoch(), local.toMSecsSinceEpoch());
        QCOMPARE(loaded.header.getTimeStamp().timeSpec(), Qt::UTC);
    }

    // The header's setters and the event's keys reach the same values, in both directions. A group
    // ID that was never set reads as empty.
    void headerBookkeepingNumbers()
    {
        CEvent event(CEvent::ET_CreateFileVersion);
        event.header.setHistoryID(5);
        event.header.setFileID(6);
        event.header.setVersionID(7);
        event.setByteArray(CEvent::AK_LogPosition, QByteArray("12L"));
        QCOMPARE(event.getUInt(CEvent::AK_HistoryID), 5u);
        QCOMPARE(event.getUInt(CEvent::AK_FileID), 6u);
        QCOMPARE(event.getUInt(CEvent::AK_VersionID), 7u);
        QCOMPARE(event.header.getLogPosition(), QByteArray("12L"));
        QCOMPARE(event.header.getEventGroupGlobalID(), QByteArray(""));
    }

    // A view without an event ignores writes and answers reads with empty values: after
    // setFileSize(4) the size is still 0. The misuse is reported by an assertion, so the spy has
    // to exist before the first call.
    void unboundViewReadsEmptyValues()
    {
        CLogCapture log;
        CAssertSpy spy;
        CCreateFileVersionEvent view(nullptr);
        view.setFileSize(4);
        QCOMPARE(view.getFileSize(), quint64(0));
        QVERIFY(view.getFilePath().isEmpty());
        QVERIFY(!view.isTargetTrashed());
        QVERIFY(!view.getFileCreateTime().isValid());
        QVERIFY(spy.contains(QStringLiteral("c")));
    }
};

ZQ_TEST_MAIN(CEventViewsTest)
#include "CEventViewsTest.moc"
