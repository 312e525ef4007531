/*
 * Tests the general statement helpers of CDBAPI, the removal of a Space's rows, the event counts
 * of EventLevels and the statements for Spaces and servers. A typical slot creates its Spaces,
 * calls the API and then reads the tables with separate SQL, so that the API is not checked by its
 * own answers alone. The database and EventLevels live on from slot to slot, which is why slots
 * keep apart by Space or registration numbers of their own. Forced statement failures show that
 * changes made before the failing statement are taken back.
 */
#include <QtTest>

#include "CDBTestDatabase.h"
#include "CTestEnvironment.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBTransactionGuard.h"
#include "db/EventLevels.h"

// The statement frame (generic helpers, deleteSpaceRows), the queue counters
// and the Space and server statements.
class CDBAPITest : public QObject
{
    Q_OBJECT

private:
    CDBTestDatabase m_Database;
    // Feeds SPACE1, SPACE2 and so on to addSpace. The IDs must differ, because insertSpace reuses
    // the row of a global ID it already knows.
    quint32 m_NextGlobal = 1;

    // Creates a Space in phase 5 with url as its URL, values that deleteSpaceRows checks again.
    // Returns the row ID, or 0 if the insert failed; an empty globalID asks for a generated one.
    quint32 addSpace(quint32 registrationID = 1, const QByteArray &globalID = QByteArray())
    {
        CDBAPI api;
        quint32 id = 0;
        const QByteArray global = globalID.isEmpty() ? QByteArray("SPACE").append(QByteArray::number(m_NextGlobal++)) : globalID;
        const bool ok = api.insertSpace(id, registrationID, 5, 0, 1, QStringLiteral("Space"), QByteArray("url"), global,
                                        QStringLiteral("/home/u/Space"), QString(), 300, QByteArray("key"), 0, 10,
                                        QByteArray("DEPOT"), 100, QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC), 7);
        return ok ? id : 0;
    }

    // SQLite counts the rows changed on this connection since it was opened, including updates
    // that store an equal value. The difference between two readings therefore tells whether a
    // write took place at all.
    static qint64 totalChanges() { return dbtest::scalar(QStringLiteral("SELECT total_changes()")).toLongLong(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_Database.create());
        QCOMPARE(dbtest::scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    }

    void selectWhereLimits_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("limited");
        QTest::newRow("none -1") << -1 << 3 << false;
        QTest::newRow("none 0") << 0 << 3 << false;
        QTest::newRow("two") << 2 << 2 << true;
    }

    void selectWhereLimits()
    {
        QFETCH(int, limit);
        QFETCH(int, rows);
        QFETCH(bool, limited);
        CDBAPI api;
        // Gives each data row its own Space: limits -1, 0 and 2 become 9009, 9010 and 9012. The
        // database is shared, so the events of one run would otherwise be counted in the next.
        const quint32 space = 9000 + static_cast<quint32>(limit + 10);
        for (int i = 0; i < 3; ++i)
            QVERIFY(api.insertEventIn(space, QByteArray("e") + QByteArray::number(i)));
        CDBQuery query = api.selectWhere(QStringLiteral("tbl_eventin"), QStringLiteral("SpaceID"), space, limit);
        QVERIFY(query.isActive());
        QCOMPARE(query.rowCount(), rows);
        // The limit is a bound parameter, and with a limit of 0 or -1 the clause is left out.
        QCOMPARE(query.getStatement().contains(QLatin1String("LIMIT ?")), limited);
        QVERIFY(query.next());
        QCOMPARE(query.getByteArray(QStringLiteral("Event")), QByteArray("e0"));
    }

    void updateFieldWritesOnlyChanges()
    {
        CDBAPI api;
        const quint32 space = addSpace();
        QVERIFY(space != 0);
        // PreviousSpaceRoot starts NULL: the first write changes it.
        qint64 before = totalChanges();
        QVERIFY(api.setSpaceFieldString(space, QStringLiteral("PreviousSpaceRoot"), QStringLiteral("/old")));
        QCOMPARE(totalChanges() - before, qint64(1));
        before = totalChanges();
        // The stored value already equals the new one, so updateField succeeds without writing.
        QVERIFY(api.updateField(QStringLiteral("PreviousSpaceRoot"), space, QStringLiteral("tbl_space"),
                                QVariant(QStringLiteral("/old"))));
        QCOMPARE(totalChanges() - before, qint64(0));
        // A row that does not exist is no error, neither for this update nor for the delete after
        // it.
        QVERIFY(api.updateField(QStringLiteral("PreviousSpaceRoot"), 999999, QStringLiteral("tbl_space"),
                                QVariant(QStringLiteral("/x"))));
        QVERIFY(api.deleteWhere(QStringLiteral("tbl_eventin"), QStringLiteral("ID"), 999999));
    }

    void identifiersAreChecked()
    {
        CDBAPI api;
        // Table and column names cannot be bound as parameters, so a name that holds more than an
        // identifier has to be refused. Each of the three calls returns false and raises one
        // assertion, which the spy collects.
        CAssertSpy spy;
        QVERIFY(!api.deleteWhere(QStringLiteral("tbl_eventin; DROP TABLE tbl_file"), QStringLiteral("ID"), 1));
        QVERIFY(!api.setSpaceFieldInt(1, QStringLiteral("Mode = 0, Phase"), 1));
        QVERIFY(!api.setSpaceFieldBytes(1, QStringLiteral("URL--"), QByteArray("x")));
        QCOMPARE(spy.count(), 3);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_file")), 0);
    }

    void joinLists()
    {
        QCOMPARE(joinUIntList({}, QStringLiteral(", ")), QString());
        QCOMPARE(joinUInt64List({ 1, 22 }, QStringLiteral(", ")), QStringLiteral("1, 22"));
        QCOMPARE(joinUIntList({ 3, 1 }, QStringLiteral(",")), QStringLiteral("3,1"));
    }

    void deleteSpaceRows_data()
    {
        QTest::addColumn<bool>("keepSpace");
        QTest::newRow("remove") << false;
        QTest::newRow("keep") << true;
    }

    void deleteSpaceRows()
    {
        QFETCH(bool, keepSpace);
        CDBAPI api;
        const quint32 space = addSpace();
        const quint32 other = addSpace();
        // Of the three users, the first becomes the creator and the second the local user. These
        // two survive when the Space is kept, while the third goes in both modes.
        QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO tbl_user (UserSpaceID, AddressID) VALUES (%1, 1), (%1, 2), (%1, 3)").arg(space)));
        const quint32 creator = dbtest::scalar(QStringLiteral("SELECT MIN(ID) FROM tbl_user WHERE UserSpaceID = %1").arg(space)).toUInt();
        QVERIFY(api.setSpaceFieldInt(space, QStringLiteral("SpaceCreator"), creator));
        QVERIFY(api.setSpaceFieldInt(space, QStringLiteral("LocalUser"), creator + 1));
        // Device and meta rows point to a user, not to the Space, so they have to be found through
        // tbl_user before its rows are deleted. They go in both modes, even for the creator who
        // stays.
        QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO tbl_device (DeviceUserID, DeviceGlobalID) VALUES (%1, 'D')").arg(creator)));
        QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO tbl_usermeta (MetaUserID, UserMetaName) VALUES (%1, 'n')").arg(creator)));
        QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO tbl_spacemeta (SpaceID, SpaceMetaName) VALUES (%1, 'n')").arg(space)));
        for (quint32 id : { space, other }) {
            QVERIFY(api.insertEventIn(id, QByteArray("event")));
            QVERIFY(api.insertEventFs(id, QByteArray("event"), QByteArray("md5")));
            QVERIFY(api.insertTransferOut(id, DB_TRANSFEROUT_BLOB, QByteArray("m"), QByteArray("G"), nullptr, 1.0));
            QVERIFY(api.insertPackage(id, QByteArray("R") + QByteArray::number(id), 10, 6));
        }

        QVERIFY(api.deleteSpaceRows(space, keepSpace, true));

        for (const char *table : { "tbl_eventin", "tbl_eventfs", "tbl_transferout", "tbl_package" }) {
            QCOMPARE(CDBTestDatabase::count(QLatin1String(table), QStringLiteral("SpaceID = %1").arg(space)), 0);
            QVERIFY2(CDBTestDatabase::count(QLatin1String(table), QStringLiteral("SpaceID = %1").arg(other)) == 1, table);
        }
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_spacemeta")), 0);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_device")), 0);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_usermeta")), 0);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_user"), QStringLiteral("UserSpaceID = %1").arg(space)), keepSpace ? 2 : 0);
        const QString phase = QStringLiteral("SELECT Phase FROM tbl_space WHERE ID = %1").arg(space);
        // The Space row itself remains in both modes: removal sets phase 100, while keeping leaves
        // phase 5.
        QCOMPARE(dbtest::scalar(phase).toUInt(), keepSpace ? 5u : 100u);
        // The database is UTF-16: compare the stored bytes, not a cast.
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_space"),
                                        QStringLiteral("ID = %1 AND %2").arg(space).arg(keepSpace ? QStringLiteral("URL = X'75726C'") : QStringLiteral("URL = '-' AND SpaceKey = '-'"))),
                 1);
        // The deletion leaves the Space without a full set of counts, so isSpaceIdle answers false
        // and does not touch the stamp.
        qint32 stamp = 77;
        QVERIFY(!EventLevels::instance()->isSpaceIdle(space, &stamp));
        QCOMPARE(stamp, 77);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_space"), QStringLiteral("ID = %1").arg(space)), 1);
    }

    void deleteSpaceRowsIsAllOrNothing()
    {
        CDBAPI api;
        const quint32 space = addSpace();
        QVERIFY(api.insertEventIn(space, QByteArray("event")));
        QVERIFY(api.insertEventOut(space, QByteArray("event")));
        // The third statement fails: the deletes before it are undone.
        CDBConnection::current()->setFailureCountdown(3);
        QVERIFY(!api.deleteSpaceRows(space, false, true));
        CDBConnection::current()->setFailureCountdown(0);
        // Level 0 means that the failed call leaves no transaction open for the next statement.
        QCOMPARE(CDBConnection::current()->getTransactionLevel(), 0);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_eventin"), QStringLiteral("SpaceID = %1").arg(space)), 1);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_eventout"), QStringLiteral("SpaceID = %1").arg(space)), 1);
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT Phase FROM tbl_space WHERE ID = %1").arg(space)).toUInt(), 5u);
    }

    void nestedFailureEndsCallersTransaction()
    {
        CDBAPI api;
        const quint32 space = addSpace();
        CDBTransactionGuard guard;
        QVERIFY(guard.begin());
        QVERIFY(api.insertEventIn(space, QByteArray("mine")));
        CDBConnection::current()->setFailureCountdown(1);
        // The failure inside insertTransferIn also ends the transaction of the caller. The later
        // commit returns false and the event inserted before is gone, so a caller cannot skip over
        // a failed call and keep the rest.
        QVERIFY(!api.insertTransferIn(space, QByteArray("MSG"), QStringLiteral("1"), QStringLiteral("2")));
        CDBConnection::current()->setFailureCountdown(0);
        QVERIFY(!guard.commit());
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_eventin"), QStringLiteral("SpaceID = %1").arg(space)), 0);
    }

    void spaceIdleNeedsAllSevenCounts()
    {
        EventLevels *levels = EventLevels::instance();
        const quint32 space = 4242;
        qint32 stamp = -5;
        // For a Space without counts the answer is false and the stamp keeps its old value.
        QVERIFY(!levels->isSpaceIdle(space, &stamp));
        QCOMPARE(stamp, -5);

        // Raises the history ID so that it can be told from the 0 that a spent stamp returns.
        levels->updateLastHistoryID(levels->getLastHistoryID() + 10);
        const qint32 history = levels->getLastHistoryID();
        for (int index = 0; index < EventLevels::EL_Count; ++index) {
            // The check comes before setLevel, so in each round exactly index counts are set: in
            // the last round six of seven are known and the Space is still not idle. Round 0 is
            // exempt, as that case was tested above.
            QVERIFY2(!levels->isSpaceIdle(space, &stamp) || index == 0, "idle before every count was set");
            levels->setLevel(space, index, 0);
        }
        QVERIFY(levels->isSpaceIdle(space, &stamp));
        QCOMPARE(stamp, history);
        // The stamp is handed out once.
        QVERIFY(levels->isSpaceIdle(space, &stamp));
        QCOMPARE(stamp, 0);
        // 0 over 0 keeps the (spent) stamp; a raise takes the current id.
        levels->setLevel(space, EventLevels::EL_EventIn, 0);
        QVERIFY(levels->isSpaceIdle(space, &stamp));
        QCOMPARE(stamp, 0);
        // A count above 0 ends the idle state, but as all seven are known the stamp is still
        // handed out, here with the current history ID.
        levels->increaseLevel(space, EventLevels::EL_TransferOut);
        QVERIFY(!levels->isSpaceIdle(space, &stamp));
        QCOMPARE(stamp, history);
        QCOMPARE(levels->getLevel(space, EventLevels::EL_TransferOut), 1);
    }

    void insertSpaceNewAndExisting()
    {
        CDBAPI api;
        const QByteArray global("SPACE-DUP");
        quint32 first = 0;
        QVERIFY(api.insertSpace(first, 3, 2, 0, 1, QStringLiteral("A"), QByteArray("u1"), global, QStringLiteral("/a"),
                                QString(), 60, QByteArray("k1"), 0, 10, QByteArray(), 50,
                                QDateTime::fromMSecsSinceEpoch(5000, Qt::UTC), 9));
        const QString row = QStringLiteral("SELECT %1 FROM tbl_space WHERE ID = %2");
        QCOMPARE(dbtest::scalar(row.arg(QStringLiteral("LogPosition IS NULL")).arg(first)).toInt(), 0);
        QCOMPARE(dbtest::scalar(row.arg(QStringLiteral("LogPosition")).arg(first)).toString(), QString());
        QCOMPARE(dbtest::scalar(row.arg(QStringLiteral("PhaseChangeTime")).arg(first)).toDouble(), 5000.0);
        // Both fields are moved away from their starting values so that the reset by the second
        // insert becomes visible.
        QVERIFY(api.setSpaceFieldString(first, QStringLiteral("LogPosition"), QStringLiteral("77")));
        QVERIFY(api.setSpaceFieldInt(first, QStringLiteral("TransferEnabled"), 0));

        quint32 second = 0;
        QVERIFY(api.insertSpace(second, 4, 5, 0, 2, QStringLiteral("B"), QByteArray("u2"), global, QStringLiteral("/b"),
                                QString(), 70, QByteArray("k2"), 1, 11, QByteArray(), 60,
                                QDateTime::fromMSecsSinceEpoch(6000, Qt::UTC), 1));
        QCOMPARE(second, first);
        // Global IDs are stored as blobs, which SQLite never treats as equal to text, so the
        // condition spells SPACE-DUP in hex.
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_space"), QStringLiteral("GlobalID = X'53504143452D445550'")), 1);
        // Registration and server flags keep the values 3 and 9 of the first insert, although the
        // second passes 4 and 1. The name is replaced, and LogPosition and TransferEnabled are
        // reset.
        QCOMPARE(dbtest::scalar(row.arg(QStringLiteral("RegistrationID")).arg(first)).toUInt(), 3u);
        QCOMPARE(dbtest::scalar(row.arg(QStringLiteral("SpaceServerFlags")).arg(first)).toUInt(), 9u);
        QCOMPARE(dbtest::scalar(row.arg(QStringLiteral("OriginalName")).arg(first)).toString(), QStringLiteral("B"));
        QCOMPARE(dbtest::scalar(row.arg(QStringLiteral("LogPosition")).arg(first)).toString(), QString());
        QCOMPARE(dbtest::scalar(row.arg(QStringLiteral("TransferEnabled")).arg(first)).toUInt(), 1u);
        // This is the largest unsigned 32-bit value, too big for a signed int, so it is read as 64
        // bits.
        QCOMPARE(dbtest::scalar(row.arg(QStringLiteral("ArchiveVersionCount")).arg(first)).toLongLong(), 4294967295LL);
        QCOMPARE(dbtest::scalar(row.arg(QStringLiteral("RestoreID")).arg(first)).toUInt(), 1u);
    }

    void spacePhaseAndDeletedSpaces()
    {
        CDBAPI api;
        const quint32 live = addSpace(21, QByteArray("LIVE"));
        const quint32 gone = addSpace(21, QByteArray("GONE"));
        const quint32 flagged = addSpace(21, QByteArray("FLAGGED"));
        // The third argument is stored above the lower 16 bits: 1 * 65536 + 5 = 65541.
        QVERIFY(api.setSpacePhase(live, 5, 1));
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT Phase FROM tbl_space WHERE ID = %1").arg(live)).toUInt(), 65541u);
        QVERIFY(api.setSpacePhase(gone, 100, 0));
        QVERIFY(api.setSpacePhase(flagged, 100, 1));

        CDBQuery spaces = api.getSpacesByRegistration(21);
        QList<quint32> ids;
        while (spaces.next())
            ids.append(spaces.getUInt(QStringLiteral("ID")));
        // Phase 100 with a third argument of 1 is stored as 65636, which is not equal to 100, so
        // the flagged Space still belongs to the list.
        QCOMPARE(ids, (QList<quint32>{ live, flagged }));
        QVERIFY(api.spaceExists(QByteArray("LIVE"), 21));
        QVERIFY(!api.spaceExists(QByteArray("GONE"), 21));
        QVERIFY(!api.spaceExists(QByteArray("LIVE"), 22));

        // Without a registration number the Space is found by ID alone; with one, both have to
        // match.
        CDBQuery any = api.getSpace(live);
        QCOMPARE(any.rowCount(), 1);
        CDBQuery wrong = api.getSpace(live, 22);
        QCOMPARE(wrong.rowCount(), 0);

        // Only a row whose stored phase is exactly 100 goes.
        QVERIFY(api.deleteDeletedSpace(QByteArray("GONE"), 22));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_space"), QStringLiteral("ID = %1").arg(gone)), 1);
        // The call reports success even when no row matches. Only GONE is removed, since LIVE
        // holds 65541 and FLAGGED 65636.
        QVERIFY(api.deleteDeletedSpace(QByteArray("GONE"), 21));
        QVERIFY(api.deleteDeletedSpace(QByteArray("FLAGGED"), 21));
        QVERIFY(api.deleteDeletedSpace(QByteArray("LIVE"), 21));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_space"), QStringLiteral("ID IN (%1, %2, %3)").arg(live).arg(gone).arg(flagged)), 2);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_space"), QStringLiteral("ID = %1").arg(gone)), 0);
    }

    void spaceFieldsAndStatistics()
    {
        CDBAPI api;
        const quint32 space = addSpace();
        QVERIFY(api.setSpaceFieldBytes(space, QStringLiteral("URL"), QByteArray("new-url")));
        // The size is above 4294967295, so it would not fit into 32 bits.
        QVERIFY(api.setSpaceStatistics(space, 12, Q_UINT64_C(5000000000)));
        QVERIFY(api.setSpaceRestoreID(space, 7));
        QVERIFY(api.setSpaceFieldInt64(space, QStringLiteral("ScanInterval"), 600000));
        QVERIFY(api.setSpaceFieldDouble(space, QStringLiteral("CreationTime"), 123.5));
        CDBQuery row = api.getSpace(space);
        QVERIFY(row.next());
        QCOMPARE(row.getByteArray(QStringLiteral("URL")), QByteArray("new-url"));
        QCOMPARE(row.getUInt(QStringLiteral("FileCount")), 12u);
        QCOMPARE(row.getLongLong(QStringLiteral("FileSystemSize")), 5000000000LL);
        QCOMPARE(row.getLongLong(QStringLiteral("RestoreID")), 7LL);
        QCOMPARE(row.getLongLong(QStringLiteral("ScanInterval")), 600000LL);
        QCOMPARE(row.getDouble(QStringLiteral("CreationTime")), 123.5);

        // Unlike updateField, this setter writes an equal value too, so one change is counted.
        const qint64 before = totalChanges();
        QVERIFY(api.setSpaceFieldBytes(space, QStringLiteral("URL"), QByteArray("new-url")));
        QCOMPARE(totalChanges() - before, qint64(1));

        CDBQuery transferIn = api.getTransferInBySpace(space);
        QVERIFY(transferIn.isActive());
        QCOMPARE(EventLevels::instance()->getLevel(space, EventLevels::EL_TransferIn), 0);
    }

    void servers()
    {
        CDBAPI api;
        quint32 id = 0;
        // Registration 31 is used by no other slot, so the list below holds exactly one server.
        QVERIFY(api.insertServer(id, 31, QStringLiteral("Home"), QByteArray("SRV"), QStringLiteral("owner"),
                                 QByteArray("enc-url"), QDateTime::fromMSecsSinceEpoch(10, Qt::UTC), 2, QString(),
                                 QString(), 1, 64));
        QVERIFY(id != 0);
        QVERIFY(api.setServerFieldString(id, QStringLiteral("ServerName"), QStringLiteral("Office")));
        QVERIFY(api.setServerFieldBytes(id, QStringLiteral("ServerURL"), QByteArray("other")));
        CDBQuery servers = api.getServersByRegistration(31);
        QVERIFY(servers.next());
        QCOMPARE(servers.getString(QStringLiteral("ServerName")), QStringLiteral("Office"));
        QCOMPARE(servers.getByteArray(QStringLiteral("ServerURL")), QByteArray("other"));
        QVERIFY(!servers.next());
        CDBQuery own = api.getServer(id, 31);
        QVERIFY(own.next());
        // Another registration's row is not handed out.
        CDBQuery foreign = api.getServer(id, 32);
        QVERIFY(!foreign.next());
        QVERIFY(api.deleteServer(id));
        CDBQuery server = api.getServer(id, 31);
        QCOMPARE(server.rowCount(), 0);
    }
};

ZQ_TEST_MAIN(CDBAPITest)
#include "CDBAPITest.moc"
