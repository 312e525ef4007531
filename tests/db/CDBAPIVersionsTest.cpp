/*
 * Runs the version and package statements of CDBAPI against one test database and reads the rows
 * back to check them. initTestCase creates the database once and the slots share it, so rows left
 * by one slot are still there for the next. Slots run in declaration order, and some rely on what
 * earlier ones left or clear a table first. The helpers insert files and versions with unique
 * global ids and turn query results into lists that can be compared in order.
 */
#include <QtTest>

#include "CDBTestDatabase.h"
#include "CTestEnvironment.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBFileFlag.h"
#include "db/CDBVersionFlag.h"

// Version statements and the version-cache package statements.
class CDBAPIVersionsTest : public QObject
{
    Q_OBJECT

private:
    static constexpr quint32 Space = 3;
    CDBTestDatabase m_Database;
    // Shared by addFile() and addVersion() and only ever incremented, so no global id repeats
    // within a run: a first file gets F1, a version after it V2.
    int m_Global = 0;

    // Hands back the id that insertFile writes through its pointer; each call makes a new file,
    // which keeps a slot's per-file queries apart from rows of other slots.
    quint32 addFile()
    {
        CDBAPI api;
        quint32 id = 0;
        const QByteArray global = QByteArray("F") + QByteArray::number(++m_Global);
        api.insertFile(Space, 1, 0, 0, QStringLiteral("/"), QString::fromLatin1(global), global, 0,
                       CDBFileFlag::Visible, 0, 0, &id, 1.0, 0.0);
        return id;
    }

    // The defaults give a version with no resource and no flags. A number of 0 makes an unnumbered
    // version, which getUnnumberedVersions() finds and getSurplusVersions() leaves out.
    quint32 addVersion(quint32 file, quint32 number, const QByteArray &resource = QByteArray(), quint32 flags = 0)
    {
        CDBAPI api;
        quint32 id = 0;
        const QByteArray global = QByteArray("V") + QByteArray::number(++m_Global);
        api.insertVersion(Space, file, 0, 0, 1, 10, number, flags, QByteArray("fp"), global, resource, &id, 2.0, 0.0);
        return id;
    }

    // Reads from the query's current position to its end and keeps the row order, so a comparison
    // checks sorting as well as content. No rows give an empty list.
    static QList<quint32> ids(CDBQuery query, const QString &column = QStringLiteral("ID"))
    {
        QList<quint32> list;
        while (query.next())
            list.append(query.getUInt(column));
        return list;
    }

    static QList<QByteArray> resources(CDBQuery query)
    {
        QList<QByteArray> list;
        while (query.next())
            list.append(query.getByteArray(QStringLiteral("ResourceID")));
        return list;
    }

    // Returns -1.0 when the package has no row, a value that no time set in these tests can equal.
    static double accessTime(const QByteArray &resource)
    {
        CDBAPI api;
        CDBQuery package = api.getPackage(resource);
        return package.next() ? package.getDouble(QStringLiteral("AccessTime")) : -1.0;
    }

private slots:
    void initTestCase() { QVERIFY(m_Database.create()); }

    void insertAndRead()
    {
        CDBAPI api;
        const quint32 file = addFile();
        quint32 id = 0;
        QVERIFY(api.insertVersion(Space, file, 0, 0, 1, 5, 1, 0, QByteArray(), QByteArray("VG"), QByteArray(), &id, 3.0, 0.0));
        QVERIFY(id != 0);
        // An empty fingerprint must be stored as an empty blob and not as NULL: in SQL a
        // comparison of NULL with X'' is not true, so the count would drop to 0.
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_version"),
                                        QStringLiteral("ID = %1 AND Fingerprint = X'' AND DeleterID = 0 AND DeleteTime = 0").arg(id)),
                 1);
        CDBQuery byGlobal = api.getVersionByGlobalID(QByteArray("VG"));
        QCOMPARE(ids(byGlobal), QList<quint32>{ id });
        QCOMPARE(ids(api.getVersion(id)), QList<quint32>{ id });
        // An id without a row, here 99999, is passed over and does not make the call fail.
        QCOMPARE(ids(api.getVersionsByIDs({ id, 99999 })), QList<quint32>{ id });
        // An empty id list still has to give an active query, so callers need no special case for
        // it.
        QVERIFY(api.getVersionsByIDs({}).isActive());

        QVERIFY(api.updateVersionSizeAndFingerprint(QByteArray("new"), id, 77));
        QVERIFY(api.setVersionNo(id, 4));
        // Two flags are set here so that the later markVersionDeleted() call can show that it
        // replaces the flags: the row ends with 1, not with both bits.
        QVERIFY(api.setVersionFlags(id, CDBVersionFlag::Deleted | CDBVersionFlag::Conflicted));
        QVERIFY(api.setVersionCreateTime(id, QDateTime::fromMSecsSinceEpoch(9, Qt::UTC)));
        QVERIFY(api.markVersionDeleted(id, CDBVersionFlag::Deleted, 6, QDateTime::fromMSecsSinceEpoch(11, Qt::UTC)));
        // Marking an id that has no row still returns true, so success does not prove that a row
        // was changed.
        QVERIFY(api.markVersionDeleted(123456, 1, 1, QDateTime()));
        // One read after all the updates also shows that no later statement undid a column written
        // by an earlier one.
        CDBQuery row = api.getVersion(id);
        QVERIFY(row.next());
        QCOMPARE(row.getLongLong(QStringLiteral("Size")), 77LL);
        QCOMPARE(row.getByteArray(QStringLiteral("Fingerprint")), QByteArray("new"));
        QCOMPARE(row.getUInt(QStringLiteral("VersionNo")), 4u);
        QCOMPARE(row.getUInt(QStringLiteral("Flags")), 1u);
        QCOMPARE(row.getUInt(QStringLiteral("DeleterID")), 6u);
        QCOMPARE(row.getDouble(QStringLiteral("DeleteTime")), 11.0);
        QCOMPARE(row.getDouble(QStringLiteral("CreateTime")), 9.0);

        QVERIFY(api.deleteVersionsOfFile(file));
        QCOMPARE(api.getVersion(id).rowCount(), 0);
    }

    // The three versions get the numbers 1, 0 and 2 in that order. Ascending order gives a, b, c,
    // so sorting follows insertion; sorting by number would put b first.
    void versionsOfFile()
    {
        CDBAPI api;
        const quint32 file = addFile();
        const quint32 a = addVersion(file, 1);
        const quint32 b = addVersion(file, 0, QByteArray(), CDBVersionFlag::Deleted);
        const quint32 c = addVersion(file, 2, QByteArray(), CDBVersionFlag::Conflicted);
        QCOMPARE(ids(api.getVersionsOfFile(file, QString(), true)), (QList<quint32>{ a, b, c }));
        QCOMPARE(ids(api.getVersionsOfFile(file, QString(), false)), (QList<quint32>{ c, b, a }));
        // The flag list for 1 leaves out b, which is deleted, and keeps the conflicted c.
        QCOMPARE(ids(api.getVersionsOfFile(file, CDBVersionFlag().getSqlList(1), true)), (QList<quint32>{ a, c }));
        QCOMPARE(ids(api.getUnnumberedVersions(file)), QList<quint32>{ b });
    }

    void surplusVersions_data()
    {
        QTest::addColumn<quint32>("keep");
        QTest::addColumn<int>("count");
        // Ten numbered versions exist, so keeping 3 leaves 10 - 3 = 7 surplus ones.
        QTest::newRow("keep 3") << 3u << 7;
        QTest::newRow("keep 10") << 10u << 0;
        // Keeping more than exist must give none; an unsigned 10 - 12 would wrap to a huge count.
        QTest::newRow("keep 12") << 12u << 0;
    }

    void surplusVersions()
    {
        QFETCH(quint32, keep);
        QFETCH(int, count);
        CDBAPI api;
        const quint32 file = addFile();
        QList<quint32> versions;
        for (quint32 number = 1; number <= 10; ++number)
            versions.append(addVersion(file, number));
        // The unnumbered version must neither be listed nor use up a place: if it counted, keeping
        // 3 of 11 would give 8 surplus versions instead of 7.
        addVersion(file, 0);
        QVERIFY(api.setFileCurrentVersionID(file, versions.last()));
        // The surplus is the oldest part, oldest first. For keep 3 that is versions 1 to 7, while
        // 8, 9 and the current version 10 stay.
        QCOMPARE(ids(api.getSurplusVersions(file, keep, CDBVersionFlag().getSqlList(0))), versions.mid(0, count));
    }

    void uncachedResources()
    {
        CDBAPI api;
        // The resource query covers a whole space, so versions left by earlier slots would
        // otherwise be able to show up in its result.
        QVERIFY(dbtest::exec(QStringLiteral("DELETE FROM tbl_version")));
        const quint32 first = addFile();
        const quint32 second = addFile();
        // SHARED belongs to versions of two files and has no package row. GONE has a package of
        // status 8 and CACHED one of status 6, so the first two count as uncached and the last
        // does not.
        addVersion(first, 1, QByteArray("SHARED"));
        const quint32 current = addVersion(second, 3, QByteArray("SHARED"));
        addVersion(first, 2, QByteArray("GONE"));
        addVersion(first, 3, QByteArray("CACHED"));
        QVERIFY(api.setFileCurrentVersionID(second, current));
        QVERIFY(api.insertPackage(Space, QByteArray("GONE"), 10, 8));
        QVERIFY(api.insertPackage(Space, QByteArray("CACHED"), 10, 6));

        CDBQuery all = api.getUncachedResources(QString(), Space, 0, CDBVersionFlag().getSqlList(4), 0);
        QCOMPARE(resources(all), (QList<QByteArray>{ "SHARED", "GONE" }));
        // The last argument limits the rows: 0 returned both resources above, 1 returns just the
        // first.
        CDBQuery shared = api.getUncachedResources(QString(), Space, 0, QString(), 1);
        QVERIFY(shared.next());
        // The two SHARED versions are merged into one row with the highest file id and the highest
        // version number, 3 out of 1 and 3.
        QCOMPARE(shared.getUInt(QStringLiteral("MaxFID")), second);
        QCOMPARE(shared.getUInt(QStringLiteral("MaxVNo")), 3u);
        QVERIFY(!shared.next());
        QCOMPARE(resources(api.getUncachedResources(CDBFileFlag().getSqlList(7), Space, 1, QString(), 0)),
                 QList<QByteArray>{});

        QCOMPARE(api.getVersionIDsByResourceID(QByteArray("SHARED")).size(), 2);
        QVERIFY(api.getVersionIDsByResourceID(QByteArray("UNKNOWN")).isEmpty());
        CDBQuery joined = api.getVersionsAndFilesByResourceID(QByteArray("SHARED"));
        QCOMPARE(joined.rowCount(), 2);
        QVERIFY(joined.next());
        QVERIFY(joined.value(QStringLiteral("vFlags")).isValid());
        QCOMPARE(api.getVersionsByResourceID(QByteArray("SHARED")).rowCount(), 2);
        // Both SHARED versions were inserted with flags 0, so the flag list for 2 matches neither.
        QCOMPARE(api.getVersionsByResourceIDAndFlags(QByteArray("SHARED"), CDBVersionFlag().getSqlList(2)).rowCount(), 0);
    }

    // Archiving works through the resource id and touches one bit: clearing it turns 5 into 1,
    // setting it turns 1 back into 5, and the deleted bit survives both.
    void archivedFlag()
    {
        CDBAPI api;
        const quint32 file = addFile();
        const quint32 id = addVersion(file, 1, QByteArray("ARCH"), CDBVersionFlag::Deleted | CDBVersionFlag::Archived);
        const double before = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(api.setVersionsArchived(QByteArray("ARCH"), false));
        CDBQuery row = api.getVersion(id);
        QVERIFY(row.next());
        QCOMPARE(row.getUInt(QStringLiteral("Flags")), 0x1u);
        // ArchiveTime is also written when the flag is cleared, so it records the last change and
        // not just the moment of archiving.
        QVERIFY(row.getDouble(QStringLiteral("ArchiveTime")) >= before);
        QVERIFY(api.setVersionsArchived(QByteArray("ARCH"), true));
        CDBQuery again = api.getVersion(id);
        QVERIFY(again.next());
        QCOMPARE(again.getUInt(QStringLiteral("Flags")), 0x5u);
    }

    void insertPackage()
    {
        CDBAPI api;
        QVERIFY(api.insertPackage(Space, QByteArray("PKG"), 100, 6));
        CDBQuery row = api.getPackage(QByteArray("PKG"));
        QVERIFY(row.next());
        // A new row gets the same time in both columns, so a package counts as accessed when it is
        // inserted.
        QCOMPARE(row.getDouble(QStringLiteral("StatusUpdateTime")), row.getDouble(QStringLiteral("AccessTime")));
        {
            CAssertSpy spy;
            // Status 4 is refused for a new package with an assertion and leaves no row, as the
            // row count below confirms.
            QVERIFY(!api.insertPackage(Space, QByteArray("BAD"), 1, 4));
            QVERIFY(spy.contains(QStringLiteral("ok")));
        }
        QCOMPARE(api.getPackage(QByteArray("BAD")).rowCount(), 0);

        // A second row for the blob is refused and the first stays as it was.
        QVERIFY(!api.insertPackage(Space + 1, QByteArray("PKG"), 5, 5));
        // The refused insert used another space, so the resource id alone has to be unique. Size
        // 100 and the first space show that nothing was overwritten.
        CDBQuery kept = api.getPackage(QByteArray("PKG"));
        QVERIFY(kept.next());
        QCOMPARE(kept.getLongLong(QStringLiteral("Size")), 100LL);
        QCOMPARE(kept.getUInt(QStringLiteral("SpaceID")), Space);
        // The refusal must not leave a transaction open, or later statements would run inside it.
        QCOMPARE(CDBConnection::current()->getTransactionLevel(), 0);
    }

    void touchPackage()
    {
        CDBAPI api;
        QVERIFY(api.insertPackage(Space, QByteArray("TOUCH"), 1, 6));
        const double now = QDateTime::currentMSecsSinceEpoch();
        // Size = 1 picks out the TOUCH row, since the packages stored by earlier slots have other
        // sizes. The 'f' format writes all digits of the time; the default would shorten it to an
        // exponent form and lose the milliseconds.
        QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_package SET AccessTime = %1 WHERE Size = 1").arg(now - 30000, 0, 'f', 0)));
        QVERIFY(api.touchPackage(QByteArray("TOUCH")));
        // An access time 30 seconds old is left alone although the call succeeds, while one 120
        // seconds old is renewed below. Frequent touches therefore do not each cost a write.
        QCOMPARE(accessTime(QByteArray("TOUCH")), now - 30000);
        QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_package SET AccessTime = %1 WHERE Size = 1").arg(now - 120000, 0, 'f', 0)));
        QVERIFY(api.touchPackage(QByteArray("TOUCH")));
        QVERIFY(accessTime(QByteArray("TOUCH")) >= now);
    }

    void updatePackages()
    {
        CDBAPI api;
        QVERIFY(api.insertPackage(Space, QByteArray("UPD"), 0, 5));
        int changed = -1;
        QVERIFY(api.updatePackage(6, QByteArray("UPD"), 50, &changed));
        QCOMPARE(changed, 1);
        {
            CAssertSpy spy;
            // Size 0 with this status raises the assertion, yet the update still returns true. The
            // count pointer may be left out.
            QVERIFY(api.updatePackage(6, QByteArray("UPD"), 0));
            QVERIFY(spy.contains(QStringLiteral("((status == CVersionCache::S_DOWNLOADED) && (size > 0))")));
        }
        QVERIFY(api.updatePackageStatus(QByteArray("UPD"), 4, &changed));
        // A missing row makes updatePackageStatus() return false, whereas deletePackage() below
        // returns true for one; both report 0 changed rows.
        QVERIFY(!api.updatePackageStatus(QByteArray("NOROW"), 4, &changed));
        QCOMPARE(changed, 0);
        int deleted = -1;
        QVERIFY(api.deletePackage(QByteArray("NOROW"), &deleted));
        QCOMPARE(deleted, 0);
        QVERIFY(api.deletePackage(QByteArray("UPD"), &deleted));
        QCOMPARE(deleted, 1);
    }

    void cleanupAndTotals()
    {
        CDBAPI api;
        const quint32 space = 40;
        // Every package stored so far lies in this space, so the totals below start from an empty
        // table.
        QVERIFY(api.deletePackagesOfSpace(Space));
        qint64 total = -1;
        QVERIFY(api.getTotalPackageSize(&total));
        // With no rows the sum must come out as 0; the start value of -1 shows that it was really
        // written.
        QCOMPARE(total, qint64(0));
        QVERIFY(api.insertPackage(space, QByteArray("S8"), 1000, 8));
        QVERIFY(api.getTotalPackageSize(&total));
        // A package of status 8 does not count towards the total, whatever its size.
        QCOMPARE(total, qint64(0));

        // Status and times written directly: one package per status 1..8.
        for (int status = 1; status <= 8; ++status)
            QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO tbl_package (SpaceID, ResourceID, Status, StatusUpdateTime, "
                                                "AccessTime, Size) VALUES (%1, X'%2', %3, %4, %5, 1)")
                                     .arg(space)
                                     .arg(status, 2, 16, QLatin1Char('0'))
                                     .arg(status)
                                     .arg(status == 7 ? 10 : 1000)
                                     .arg(100 - status)));
        // Of the eight rows just written, only status 7 has a status time before 500, namely 10;
        // the others have 1000. Access times are 100 minus the status, so a higher status means an
        // older access.
        const QDateTime statusLimit = QDateTime::fromMSecsSinceEpoch(500, Qt::UTC);
        CDBQuery candidates = api.getPackagesForCleanup(4, statusLimit, QDateTime(), 1000);
        // Status 7 qualifies through its old status time, 1 to 4 despite their recent one. The
        // order is oldest access first: 93, 96, 97, 98, 99.
        QCOMPARE(ids(candidates, QStringLiteral("Status")), (QList<quint32>{ 7, 4, 3, 2, 1 }));
        CDBQuery recent = api.getPackagesForCleanup(4, statusLimit, QDateTime::fromMSecsSinceEpoch(96, Qt::UTC), 1000);
        // The access limit is exclusive: 96 drops status 7 (93) and also status 4 (exactly 96). A
        // null time, as above, sets no limit.
        QCOMPARE(ids(recent, QStringLiteral("Status")), (QList<quint32>{ 3, 2, 1 }));
        CDBQuery limited = api.getPackagesForCleanup(4, statusLimit, QDateTime(), 2);
        QCOMPARE(limited.rowCount(), 2);
        QVERIFY(api.getTotalPackageSize(&total));
        // Eight rows of size 1 were added, and the one of status 8 is left out, as is the earlier
        // package of size 1000.
        QCOMPARE(total, qint64(7));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
ZQ_TEST_MAIN(CDBAPIVersionsTest)
#include "CDBAPIVersionsTest.moc"
