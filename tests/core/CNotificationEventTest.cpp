/*
 * Checks the event value type on its own: when two events are equal, which sentence each type
 * yields, how types fall into groups and categories, and what unknown values give. Slots ending in
 * _data supply rows to the slot of the same name, which fills an event through its setters and
 * compares the whole sentence. The tests need no center, database or order among themselves; they
 * share only the sequence numbering, which advances as events are built.
 */
#include <QtTest>

#include "CTestEnvironment.h"
#include "core/CNotificationEvent.h"
#include "misc/CClock.h"

using E = CNotificationEvent;

class CNotificationEventTest : public QObject
{
    Q_OBJECT

private slots:
    // Two events of the same type differ because each new one takes the next sequence number,
    // while a copy keeps the number of its source.
    void equalityFollowsSequenceNumber()
    {
        E a(E::NET_NameConflict), b(E::NET_NameConflict);
        QVERIFY(a != b);
        // Holds only while nothing else builds an event between a and b.
        QCOMPARE(b.getSequenceNumber(), a.getSequenceNumber() + 1);
        E copy = a;
        // The mailed flag and the time are left out of the comparison, so an event can still be
        // found in a list after it was mailed or given another time.
        copy.setMailed(true);
        copy.setTimeStamp(copy.getTimeStamp().addDays(-1));
        QVERIFY(copy == a);
        // The number alone does not decide: the copy still has the number of a, yet another detail
        // makes it unequal.
        copy.setDetail(QStringLiteral("x"));
        QVERIFY(copy != a);
    }

    void singleTexts_data()
    {
        // The type travels as int, so the test casts it back before building the event.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("name conflict") << int(E::NET_NameConflict) << "Name conflict with 'f.txt' in Space 'S'.";
        QTest::newRow("invalid path") << int(E::NET_InvalidPathName) << "Pathname invalid or too long in Space 'S': 'f.txt'.";
        QTest::newRow("invitation failed") << int(E::NET_InvitationFailed) << "Invitation to Space 'S' for 'U' failed. D";
        QTest::newRow("server access received") << int(E::NET_ServerAccessReceived) << "You have received access to a new server: 'D' from 'U'.";
        QTest::newRow("user joined") << int(E::NET_UserJoined) << "'U' joined Space 'S'.";
        QTest::newRow("new version") << int(E::NET_NewVersionReceived) << "New version from 'U' received in Space 'S': 'f.txt'.";
        // This text uses none of the four fields, although the test fills them all.
        QTest::newRow("disk") << int(E::NET_NotEnoughDiskFreeSpace) << "Not enough disk free space on Korvalink data volume";
        QTest::newRow("mail") << int(E::NET_NotificationEMailTooMany) << "Notification email could not be sent to 'D', your daily email quota has been exceeded.";
    }
    void singleTexts()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        E event(static_cast<E::NotificationEventType>(type));
        // Every field gets its own value in every row, so a sentence that picks the wrong field,
        // or the right ones in the wrong order, fails the comparison.
        event.setSpaceName(QStringLiteral("S"));
        event.setFilePath(QStringLiteral("f.txt"));
        event.setUserName(QStringLiteral("U"));
        event.setDetail(QStringLiteral("D"));
        // The argument false leaves out the time prefix, so the expected text does not depend on
        // when the test runs.
        QCOMPARE(event.getText(false), text);
    }

    // Names come from other members and servers: a "%1" in them is text.
    void outsideTextIsNeverAPlaceholder_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("space");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("text");
        // If the values were put in by one arg() call after another, the "%2" inside the path
        // could be taken for the marker of the next value, and "Finance" would land in the file
        // name.
        QTest::newRow("file holds %2") << int(E::NET_NameConflict) << "Finance" << "/Docs/budget %2 final.xlsx" << ""
                                       << "" << "Name conflict with '/Docs/budget %2 final.xlsx' in Space 'Finance'.";
        QTest::newRow("space holds %1") << int(E::NET_InvalidPathName) << "S %1" << "f %2" << "" << ""
                                        << "Pathname invalid or too long in Space 'S %1': 'f %2'.";
        // Each value looks like the marker of another field, so any second pass over text already
        // filled in would swap or repeat them.
        QTest::newRow("three fields") << int(E::NET_NewVersionReceived) << "%3" << "%1" << "%2" << ""
                                      << "New version from '%2' received in Space '%3': '%1'.";
        // A doubled percent sign must come out doubled: the values are not read as a format in
        // which "%%" means "%".
        QTest::newRow("detail holds %%") << int(E::NET_InvitationFailed) << "%%" << "" << "%1%2" << "100%% %3"
                                         << "Invitation to Space '%%' for '%1%2' failed. 100%% %3";
        QTest::newRow("one field") << int(E::NET_ServerAccessSent) << "" << "" << "%1 %2 %3" << ""
                                   << "New server access parameters sent to '%1 %2 %3'.";
    }
    void outsideTextIsNeverAPlaceholder()
    {
        QFETCH(int, type);
        QFETCH(QString, space);
        QFETCH(QString, file);
        QFETCH(QString, user);
        QFETCH(QString, detail);
        QFETCH(QString, text);
        E event(static_cast<E::NotificationEventType>(type));
        event.setSpaceName(space);
        event.setFilePath(file);
        event.setUserName(user);
        event.setDetail(detail);
        QCOMPARE(event.getText(false), text);
    }

    // Covers the prefix that getText(true) puts before the sentence. The names are left unset, so
    // the sentence shows empty quotes.
    void timePrefix()
    {
        E today(E::NET_UserLeft);
        const QString text = today.getText(true);
        // The leading blank in the expected ending shows that something separates the prefix from
        // the sentence.
        QVERIFY(text.endsWith(QStringLiteral(" '' left Space ''.")));
        QVERIFY(!text.contains(QLatin1Char('/')) || text.indexOf(QLatin1Char(' ')) > 0);
        E earlier(E::NET_UserLeft);
        // Three days back is another day at whatever hour the test runs, so the prefix needs a
        // date as well. Only the lengths are compared, which keeps the test independent of the
        // date format.
        earlier.setTimeStamp(CClock::currentDateTime().addDays(-3));
        QVERIFY(earlier.getText(true).size() > text.size()); // date and time
    }

    void summaryTexts()
    {
        QCOMPARE(E::getTypeText(E::NET_VersionConflict, 1), QStringLiteral("1 version conflict(s)."));
        QCOMPARE(E::getTypeText(E::NET_VersionConflict, 3), QStringLiteral("3 version conflict(s)."));
        // Some types describe a single fact and ignore the count: 5 gives the same sentence as 1
        // would.
        QCOMPARE(E::getTypeText(E::NET_RegEmailChanged, 5), QStringLiteral("Your registration email has been changed."));
        // The blank at the end belongs to the group text and is compared too.
        QCOMPARE(E::getGroupText(E::NEG_ServerAccess, 2),
                 QStringLiteral("2 issues/events concerning your server access occured. "));
        // The comments category has no wording of its own: it must follow the text of the comment
        // type for one as well as for several.
        for (int n : { 1, 2, 7 })
            QCOMPARE(E::getCategoryText(E::NC_Comments, n), E::getTypeText(E::NET_CommentReceived, n));
        // One sentence covers both types of this category, 300 and 301, so the count is their sum
        // and not split by type.
        QCOMPARE(E::getCategoryText(E::NC_FilesAndVersions, 4), QStringLiteral("4 new file(s)/version(s) received."));
    }

    void classification()
    {
        QCOMPARE(E::getCategory(E::NET_CommentReceived), E::NC_Comments);
        QCOMPARE(E::getCategory(E::NET_Undefined), E::NC_None);
        // A number that is no known type falls into no category, the same as the undefined type.
        QCOMPARE(E::getCategory(12345), E::NC_None);
        // The literal numbers pin the values of the types as well as the grouping: renumbering a
        // type or moving it to another group fails here.
        QCOMPARE(E::getGroupTypes(E::NEG_Errors), (QSet<int>{ 50, 51, 52, 70, 71, 80, 91, 104, 105, 106 }));
        QCOMPARE(E::getCategoryTypes(E::NC_FilesAndVersions), (QSet<int>{ 300, 301 }));
        QCOMPARE(E::getCategoryTypes(E::NC_InvitationsAndMembers).size(), 17);
    }

    // Values without a text or a type set yield an empty result and one failed assertion each, so
    // four calls make a count of exactly 4.
    void unknownValuesAssert()
    {
        // Must be alive before the first call, since it catches the assertions that the calls
        // below fail on purpose.
        CAssertSpy spy;
        QVERIFY(E::getTypeText(E::NET_Undefined, 1).isEmpty());
        // The value for all categories together is not a category with a sentence of its own.
        QVERIFY(E::getCategoryText(E::NC_All, 1).isEmpty());
        QVERIFY(E::getGroupTypes(99).isEmpty());
        // Even with the time prefix asked for, the result is entirely empty: no prefix may stand
        // without a sentence.
        QVERIFY(E(E::NET_Undefined).getText(true).isEmpty());
        QCOMPARE(spy.count(), 4);
        QVERIFY(spy.contains(QStringLiteral("!res.isEmpty()")));
    }
};

ZQ_TEST_MAIN(CNotificationEventTest)
#include "CNotificationEventTest.moc"
