/*
 * Checks how CDBAPI stores invitations, address book entries, members, devices and meta values in
 * a database created once for the run. A typical test writes through the API, looks at the
 * returned bool and the id passed out by reference, and then reads the row back with plain SQL, so
 * that a wrong write is not hidden by a matching read. Rows are not cleared between tests, so the
 * tests stay apart by using registration, Space and user numbers of their own. Faults are injected
 * on the current connection, which the API calls share, and have to be switched off before the
 * checks that follow.
 */
#include <QtTest>

#include "CDBTestDatabase.h"
#include "CTestEnvironment.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBGlobal.h"

// Invitations, the address book, members, devices and meta values.
class CDBAPIMembersTest : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so rows left by one slot are visible to the next. A new
    // test needs numbers not used yet; registrations 1 to 5, Spaces 40 to 42, 50, 60 and 70, and
    // meta user 80 are taken.
    CDBTestDatabase m_Database;

    // Returns the raw QVariant rather than a string, because several tests must tell NULL from an
    // empty string. Table and column are pasted into the SQL as they are, so only literal names
    // belong here.
    static QVariant column(const QString &table, const QString &column, quint32 id)
    {
        return dbtest::scalar(QStringLiteral("SELECT %1 FROM %2 WHERE ID = %3").arg(column, table).arg(id));
    }

    // Builds a UTC time from epoch milliseconds. The time columns hold the same number, so
    // at(5000) is expected back as 5000.0.
    static QDateTime at(qint64 msecs) { return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC); }

private slots:
    // A failure here makes Qt Test skip the test functions, so none of them runs without a
    // database.
    void initTestCase() { QVERIFY(m_Database.create()); }

    // An invitation is replaced by passing the old row's id as first argument; 0 means there is
    // nothing to replace. Delete and insert have to succeed or fail together, which the two
    // injected faults check one after the other.
    void invitationReplacesItsPredecessor()
    {
        CDBAPI api;
        quint32 first = 0;
        QVERIFY(api.insertInvitation(0, 1, 500, QStringLiteral("document one"), first));
        QVERIFY(first > 0);

        quint32 second = 0;
        QVERIFY(api.insertInvitation(first, 1, 501, QStringLiteral("document two"), second));
        // The old row is gone by now, yet the new id must still be higher: ids of deleted
        // invitations are not handed out again.
        QVERIFY(second > first);
        CDBQuery query = api.getInvitations(1);
        QVERIFY(query.next());
        QCOMPARE(query.getUInt(QStringLiteral("ID")), second);
        QCOMPARE(query.getString(QStringLiteral("MessageText")), QStringLiteral("document two"));
        QVERIFY(!query.next());

        // A failing delete keeps the old row and adds none.
        quint32 third = 77;
        // The countdown names the statement that fails, counted from here: 1 hits the delete, 2
        // further down hits the insert. Setting it to 0 ends the injection.
        CDBConnection::current()->setFailureCountdown(1);
        QVERIFY(!api.insertInvitation(second, 1, 502, QStringLiteral("document three"), third));
        CDBConnection::current()->setFailureCountdown(0);
        // It started at 77, so the 0 shows that a failed call resets the id instead of leaving the
        // caller's old value.
        QCOMPARE(third, 0u);
        // A failing insert brings the deleted row back.
        m_Database.log().clear();
        CDBConnection::current()->setFailureCountdown(2);
        QVERIFY(!api.insertInvitation(second, 1, 502, QStringLiteral("document three"), third));
        CDBConnection::current()->setFailureCountdown(0);
        // The invitation document never reaches the log.
        QVERIFY(m_Database.log().contains(QStringLiteral("execute failed:")));
        // The check before this one proves that the failure was logged at all; with an empty log
        // this one would pass without meaning anything.
        QVERIFY(!m_Database.log().contains(QStringLiteral("document three")));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_invitation")), 1);
        // 501 belongs to the second invitation, so the surviving row is the old one and not a
        // half-written third with 502.
        QCOMPARE(column(QStringLiteral("tbl_invitation"), QStringLiteral("ServerMessageID"), second).toInt(), 501);

        QVERIFY(api.deleteInvitation(second));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_invitation")), 0);
    }

    // Empty user names and e-mail addresses are stored as NULL, while an empty server name stays
    // an empty string. The NULL is what lets several nameless entries exist side by side in one
    // registration.
    void addressBook()
    {
        CDBAPI api;
        quint32 id = 0;
        QVERIFY(api.insertAddress(2, QString(""), QString(""), QString(""), 3, id));
        QVERIFY(column(QStringLiteral("tbl_addressbook"), QStringLiteral("UserRegName"), id).isNull());
        QVERIFY(column(QStringLiteral("tbl_addressbook"), QStringLiteral("RegEmail"), id).isNull());
        const QVariant server = column(QStringLiteral("tbl_addressbook"), QStringLiteral("RegServerName"), id);
        QVERIFY(!server.isNull());
        QCOMPARE(server.toString(), QString(""));

        // Entries without a user name do not collide; named ones do.
        quint32 second = 0;
        QVERIFY(api.insertAddress(2, QString(), QStringLiteral("rs"), QString(), 0, second));
        quint32 named = 0;
        QVERIFY(api.insertAddress(2, QStringLiteral("anna"), QStringLiteral("rs"), QStringLiteral("a@x"), 0, named));
        quint32 again = 99;
        // The server differs from that of the first "anna" and the call is still refused, so the
        // server name does not make an entry distinct.
        QVERIFY(!api.insertAddress(2, QStringLiteral("anna"), QStringLiteral("other"), QString(), 0, again));
        QCOMPARE(again, 0u);
        // The three rows are the two nameless ones and "anna"; the refused call added nothing.
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_addressbook"), QStringLiteral("RegistrationID = 2")), 3);

        // Without flags AddressFlags stays; with flags it is set too.
        QVERIFY(api.updateAddress(id, QStringLiteral("bert"), QStringLiteral("rs2"), QStringLiteral("b@x")));
        // 3 is the value given at the insert, so an update without the flags pointer left it
        // alone.
        QCOMPARE(column(QStringLiteral("tbl_addressbook"), QStringLiteral("AddressFlags"), id).toInt(), 3);
        QCOMPARE(column(QStringLiteral("tbl_addressbook"), QStringLiteral("UserRegName"), id).toString(),
                 QStringLiteral("bert"));
        const int flags = 9;
        // Passing the address of flags turns on the flags write. The empty e-mail replaces "b@x"
        // with NULL, the same conversion as on insert.
        QVERIFY(api.updateAddress(id, QStringLiteral("bert"), QStringLiteral("rs2"), QString(""), &flags));
        QCOMPARE(column(QStringLiteral("tbl_addressbook"), QStringLiteral("AddressFlags"), id).toInt(), 9);
        QVERIFY(column(QStringLiteral("tbl_addressbook"), QStringLiteral("RegEmail"), id).isNull());
        QVERIFY(api.setAddressFlags(id, 4));
        QCOMPARE(column(QStringLiteral("tbl_addressbook"), QStringLiteral("AddressFlags"), id).toInt(), 4);

        CDBQuery book = api.getAddressBook(2);
        QCOMPARE(book.rowCount(), 3);
    }

    // Maps each member status to the column that receives its time. Status 3 is left out because
    // it has no such column; statusWithoutTimeColumnFails covers it.
    void statusTimeColumns_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("timeColumn");
        QTest::newRow("active") << 0 << "JoinTime";
        QTest::newRow("invited not registered") << 1 << "InviteTime";
        QTest::newRow("invited") << 2 << "InviteTime";
        QTest::newRow("inactive") << 4 << "LeaveTime";
        QTest::newRow("kicked") << 5 << "KickTime";
        QTest::newRow("not in space") << 6 << "JoinTime";
    }

    void statusTimeColumns()
    {
        QFETCH(int, status);
        QFETCH(QString, timeColumn);
        CDBAPI api;
        quint32 address = 0;
        // The status is part of the name because the data rows share registration 3, where a
        // repeated name would be refused.
        QVERIFY(api.insertAddress(3, QStringLiteral("user%1").arg(status), QStringLiteral("rs"), QString(), 0, address));
        quint32 member = 0;
        // Inserted with status 0 at time 1000, so JoinTime is already filled. Only the later 5000
        // and 6000 prove that the status calls wrote the column themselves.
        QVERIFY(api.insertUser(0, 40, address, at(1000), 7, member));
        QVERIFY(member > 0);

        QVERIFY(api.setUserStatus(status, member, at(5000)));
        QCOMPARE(column(QStringLiteral("tbl_user"), QStringLiteral("UserStatus"), member).toInt(), status);
        QCOMPARE(column(QStringLiteral("tbl_user"), timeColumn, member).toDouble(), 5000.0);
        QCOMPARE(column(QStringLiteral("tbl_user"), QStringLiteral("LastActiveTime"), member).toDouble(), 5000.0);

        // Setting the same status again must still move the time on, from 5000 to 6000, and the
        // rights go from 7 to 15 in the same call.
        QVERIFY(api.setUserStatusAndRights(status, member, at(6000), 15));
        QCOMPARE(column(QStringLiteral("tbl_user"), timeColumn, member).toDouble(), 6000.0);
        QCOMPARE(column(QStringLiteral("tbl_user"), QStringLiteral("UserRights"), member).toInt(), 15);
    }

    // A status without a time column yields the name "UnknownState", and the calls that would have
    // to write such a time fail without changing anything.
    void statusWithoutTimeColumnFails()
    {
        CDBAPI api;
        QCOMPARE(CDBAPI::userStatusTimeColumn(3), QStringLiteral("UnknownState"));
        QCOMPARE(CDBAPI::deviceStatusTimeColumn(2), QStringLiteral("UnknownState"));
        quint32 address = 0;
        QVERIFY(api.insertAddress(4, QStringLiteral("carl"), QStringLiteral("rs"), QString(), 0, address));
        quint32 member = 0;
        // Starts with status 2, so finding 2 again after both refused calls shows that neither
        // wrote the status before failing.
        QVERIFY(api.insertUser(2, 41, address, at(1000), 1, member));
        QVERIFY(!api.setUserStatus(3, member, at(2000)));
        QVERIFY(!api.setUserStatusAndRights(3, member, at(2000), 0));
        QCOMPARE(column(QStringLiteral("tbl_user"), QStringLiteral("UserStatus"), member).toInt(), 2);
        quint32 other = 5;
        QVERIFY(!api.insertUser(3, 42, address, at(1000), 1, other));
        QCOMPARE(other, 0u);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_user"), QStringLiteral("UserSpaceID = 42")), 0);
    }

    void members()
    {
        CDBAPI api;
        quint32 address = 0;
        QVERIFY(api.insertAddress(5, QStringLiteral("dora"), QStringLiteral("rs"), QStringLiteral("d@x"), 0, address));
        quint32 member = 0;
        QVERIFY(api.insertUser(2, 50, address, at(3000), 3, member));
        // The status given at the insert picks the time column too: 2 puts 3000 into InviteTime
        // and leaves JoinTime NULL, which the join time checks below rely on.
        QCOMPARE(column(QStringLiteral("tbl_user"), QStringLiteral("InviteTime"), member).toDouble(), 3000.0);

        // A second member row for the same Space and address is refused.
        quint32 again = 99;
        QVERIFY(!api.insertUser(0, 50, address, at(4000), 3, again));
        QCOMPARE(again, 0u);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_user"), QStringLiteral("UserSpaceID = 50")), 1);

        // The id is that of the member row, while name and e-mail come from the address book entry
        // it points to.
        CDBQuery users = api.getSpaceUsers(50);
        QVERIFY(users.next());
        QCOMPARE(users.getUInt(QStringLiteral("ID")), member);
        QCOMPARE(users.getString(QStringLiteral("UserRegName")), QStringLiteral("dora"));
        QCOMPARE(users.getString(QStringLiteral("RegEmail")), QStringLiteral("d@x"));
        QVERIFY(!users.next());

        QVERIFY(api.setUserField(member, QStringLiteral("UserRights"), 31));
        QCOMPARE(column(QStringLiteral("tbl_user"), QStringLiteral("UserRights"), member).toInt(), 31);
        {
            // setUserField takes the column name from its caller and accepts plain identifiers
            // only; the blanks and dashes in this one trip the assertion, and the call returns
            // false. The block limits the spy to this one call.
            CAssertSpy spy;
            QVERIFY(!api.setUserField(member, QStringLiteral("UserRights = 0 --"), 1));
            QVERIFY(spy.contains(QStringLiteral("isIdentifier(column)")));
        }

        // No join time yet: false and a null time.
        QDateTime joined = at(1);
        QVERIFY(!api.getUserJoinTime(member, joined));
        QVERIFY(joined.isNull());
        QVERIFY(api.setUserStatus(0, member, at(8000)));
        QVERIFY(api.getUserJoinTime(member, joined));
        QCOMPARE(joined, at(8000));
        QVERIFY(!api.getUserJoinTime(999999, joined));
    }

    // Devices follow the same pattern with a status set of their own: 0 writes JoinTime, 4
    // LeaveTime and 5 KickTime, while 1 has no column and is refused.
    void devices()
    {
        CDBAPI api;
        quint32 device = 0;
        QVERIFY(api.insertDevice(60, QStringLiteral("DEV1"), 0, 12, at(1000), 2, QStringLiteral("laptop"),
                                 QStringLiteral("pc"), device));
        QCOMPARE(column(QStringLiteral("tbl_device"), QStringLiteral("JoinTime"), device).toDouble(), 1000.0);
        QCOMPARE(column(QStringLiteral("tbl_device"), QStringLiteral("DeviceCatagory"), device).toInt(), 2);
        QVERIFY(api.setDeviceStatus(5, device, at(2000)));
        QCOMPARE(column(QStringLiteral("tbl_device"), QStringLiteral("KickTime"), device).toDouble(), 2000.0);
        QCOMPARE(column(QStringLiteral("tbl_device"), QStringLiteral("LastActiveTime"), device).toDouble(), 2000.0);
        QVERIFY(!api.setDeviceStatus(1, device, at(3000)));

        quint32 again = 99;
        // Same Space and same "DEV1" as before; the different fourth argument, 13 instead of 12,
        // does not make it a new device.
        QVERIFY(!api.insertDevice(60, QStringLiteral("DEV1"), 0, 13, at(1000), 2, QString(), QString(), again));
        QCOMPARE(again, 0u);

        // Category 0 is asserted against and stored all the same.
        quint32 second = 0;
        {
            CAssertSpy spy;
            QVERIFY(api.insertDevice(60, QStringLiteral("DEV2"), 4, 14, at(1000), 0, QString(), QString(), second));
            QVERIFY(spy.contains(QStringLiteral("catagory != 0")));
        }
        QCOMPARE(column(QStringLiteral("tbl_device"), QStringLiteral("LeaveTime"), second).toDouble(), 1000.0);
        CDBQuery query = api.getDevices(60);
        QCOMPARE(query.rowCount(), 2);
    }

    // Setting a name again overwrites its row instead of adding one. An empty value and a null
    // value mean different things, so callers must not swap QString("") and QString().
    void spaceMetaUpserts()
    {
        CDBAPI api;
        const QString condition = QStringLiteral("SpaceID = 70 AND SpaceMetaName = 'color'");
        QVERIFY(api.setSpaceMeta(70, QStringLiteral("color"), QStringLiteral("red")));
        QVERIFY(api.setSpaceMeta(70, QStringLiteral("color"), QStringLiteral("blue")));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_spacemeta"), condition), 1);
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT SpaceMetaValue FROM tbl_spacemeta WHERE %1").arg(condition)).toString(),
                 QStringLiteral("blue"));

        // An empty but non-null string is a real value: the row stays and holds an empty string,
        // not NULL.
        QVERIFY(api.setSpaceMeta(70, QStringLiteral("color"), QString("")));
        const QVariant empty = dbtest::scalar(QStringLiteral("SELECT SpaceMetaValue FROM tbl_spacemeta WHERE %1").arg(condition));
        QVERIFY(!empty.isNull());
        QCOMPARE(empty.toString(), QString(""));

        QVERIFY(api.setSpaceMeta(70, QStringLiteral("size"), QStringLiteral("1")));
        // A null string removes the row. "size" was added just before to show that only the named
        // entry goes.
        QVERIFY(api.setSpaceMeta(70, QStringLiteral("color"), QString()));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_spacemeta"), condition), 0);
        CDBQuery meta = api.getSpaceMeta(70);
        QVERIFY(meta.next());
        QCOMPARE(meta.getString(QStringLiteral("SpaceMetaName")), QStringLiteral("size"));
        QVERIFY(!meta.next());
        QVERIFY(api.deleteSpaceMeta(70, QStringLiteral("size")));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_spacemeta"), QStringLiteral("SpaceID = 70")), 0);
    }

    // Unlike Space meta, which is addressed by Space and name, a user meta row is updated and
    // deleted by the id that its insert returned.
    void userMeta()
    {
        CDBAPI api;
        quint32 id = 0;
        QVERIFY(api.insertUserMeta(80, QStringLiteral("avatar"), QStringLiteral("a.png"), id));
        QVERIFY(api.updateUserMeta(id, QStringLiteral("b.png")));
        CDBQuery meta = api.getUserMeta(80);
        QVERIFY(meta.next());
        QCOMPARE(meta.getString(QStringLiteral("UserMetaValue")), QStringLiteral("b.png"));
        QVERIFY(api.deleteUserMeta(id));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_usermeta"), QStringLiteral("MetaUserID = 80")), 0);
    }
};

// The moc output has to be included after this line because the Q_OBJECT class is defined in a
// source file and not in a header.
ZQ_TEST_MAIN(CDBAPIMembersTest)
#include "CDBAPIMembersTest.moc"
