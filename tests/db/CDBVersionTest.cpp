/*
 * Tests the version row as a value, with its validity rules, text form and copying, and the
 * loaders that read versions back by id, global id, resource id or file. One database is created
 * for the run and not emptied between tests. Tests that need rows therefore make their own file
 * with addFile() and hang versions on it with addVersion(), so that the lists of one file hold
 * just the rows of that test.
 */
#include <QtTest>

#include "CDBTestDatabase.h"
#include "CTestEnvironment.h"
#include "db/CDBAPI.h"
#include "db/CDBFile.h"
#include "db/CDBFileFlag.h"
#include "db/CDBVersion.h"
#include "db/CDBVersionFlag.h"

namespace {

// Builds the value in memory without inserting it. Tests then change the fields they care about.
CDBVersion validVersion()
{
    CDBVersion version;
    version.setSpaceID(2);
    version.setFileID(3);
    version.setCreatorID(4);
    version.setGlobalID(QByteArray("VGID"));
    return version;
}

} // namespace

// The version row value and its loaders.
class CDBVersionTest : public QObject
{
    Q_OBJECT

private:
    CDBTestDatabase m_Database;
    // Shared by files and versions and raised before each use, so names and global ids do not
    // repeat: a first file "f1" is followed by a version "V2".
    int m_Global = 0;

    // Gives the ID of the new row, or 0 if the insert failed. The global id is taken from the
    // name, so one counter value keeps both unique.
    quint32 addFile(quint32 currentVersion = 0)
    {
        CDBFile file;
        file.setSpaceID(5);
        file.setCreatorID(1);
        file.setFlags(CDBFileFlag::Visible);
        file.setPath(QStringLiteral("/"));
        file.setName(QStringLiteral("f") + QString::number(++m_Global));
        file.setGlobalID(file.getName().toLatin1());
        file.setCurrentVersionID(currentVersion);
        if (!file.insert())
            return 0;
        return file.getID();
    }

    // Replaces the space, file and global id of validVersion() so that the row belongs to the
    // given file. A number of 0 makes an unnumbered version.
    CDBVersion addVersion(quint32 file, quint32 number, quint32 flags = 0)
    {
        CDBVersion version = validVersion();
        version.setSpaceID(5);
        version.setFileID(file);
        version.setVersionNo(number);
        version.setFlags(flags);
        version.setGlobalID(QByteArray("V") + QByteArray::number(++m_Global));
        // Gives the version the ID that callers read from the returned value.
        version.insert();
        return version;
    }

    // Keeps the order of the list, because the loader tests compare order as well as content.
    static QList<quint32> ids(const QList<CDBVersion> &versions)
    {
        QList<quint32> list;
        for (const CDBVersion &version : versions)
            list.append(version.getID());
        return list;
    }

private slots:
    void initTestCase() { QVERIFY(m_Database.create()); }

    // Deleter and delete time have to be both set or both unset: 6 with 9.0 is valid, 6 with 0.0
    // is not. A missing global id makes the row invalid, a file ID of 0 does not.
    void validity_data()
    {
        QTest::addColumn<quint32>("deleter");
        QTest::addColumn<double>("deleteTime");
        QTest::addColumn<quint32>("fileID");
        QTest::addColumn<QByteArray>("globalID");
        QTest::addColumn<bool>("valid");
        QTest::newRow("not deleted") << 0u << 0.0 << 3u << QByteArray("G") << true;
        QTest::newRow("deleted") << 6u << 9.0 << 3u << QByteArray("G") << true;
        QTest::newRow("deleter without time") << 6u << 0.0 << 3u << QByteArray("G") << false;
        QTest::newRow("time without deleter") << 0u << 9.0 << 3u << QByteArray("G") << false;
        QTest::newRow("no file") << 0u << 0.0 << 0u << QByteArray("G") << true;
        QTest::newRow("no global id") << 0u << 0.0 << 3u << QByteArray() << false;
    }

    void validity()
    {
        QFETCH(quint32, deleter);
        QFETCH(double, deleteTime);
        QFETCH(quint32, fileID);
        QFETCH(QByteArray, globalID);
        QFETCH(bool, valid);
        // Starts from an inserted row, so that the four fields set below decide the outcome.
        CDBVersion version = addVersion(addFile(), 1);
        QVERIFY(version.getID() != 0);
        version.setDeleterID(deleter);
        version.setDeleteTime(deleteTime);
        version.setFileID(fileID);
        version.setGlobalID(globalID);
        // Cleared after the insert and the setters, so that a line found below comes from
        // isValid() itself.
        m_Database.log().clear();
        QCOMPARE(version.isValid(), valid);
        // isValid() logs under its own name when it returns false and stays silent when it returns
        // true.
        QCOMPARE(m_Database.log().contains(QStringLiteral("CDBVersion::isValid")), !valid);
        // Comes after the log check, since an invalid version logs too and would spoil the check
        // for the valid rows.
        QVERIFY(!CDBVersion().isValid());
        QVERIFY(CDBVersion::makeNull().isNull());
    }

    void flagsTimesAndText()
    {
        CDBVersion version = validVersion();
        QVERIFY(version.setFlag(CDBVersionFlag::Deleted | CDBVersionFlag::Conflicted, true));
        QVERIFY(version.isDeleted());
        // The Deleted flag alone brings no delete time; the two are stored apart.
        QVERIFY(version.getDeleteTime().isNull());
        QVERIFY(version.getArchiveTime().isNull());
        // Binary ids are printed as hex, even where a byte is a printable letter: 0a 61 becomes
        // "0a61".
        version.setFingerprint(QByteArray("\x0a\x61", 2));
        version.setResourceID(QByteArray("\xff", 1));
        const QString text = version.toString();
        // Null times print as nothing, which leaves two blanks between "DT:" and "AT:".
        QVERIFY2(text.contains(QLatin1String(" DT:  AT:  S: 0 ")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String(" FP: 0a61 ")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String(" RID: ff GID: VGID")), qPrintable(text));
        QCOMPARE(CDBVersion::makeNull().toString(), QStringLiteral("empty CDBVersion"));

        // Taken before the size changes, so it must keep the old size of 0: a setter must not
        // write through to copies.
        const CDBVersion copy = version;
        version.setSize(42);
        QCOMPARE(copy.getSize(), qint64(0));
    }

    void deleteInfoOfAReadRow()
    {
        const quint32 file = addFile();
        CDBVersion version = addVersion(file, 1);
        CDBAPI api;
        // The odd 99 milliseconds also show that the stored time is not rounded to seconds.
        QVERIFY(api.markVersionDeleted(version.getID(), CDBVersionFlag::Deleted, 8, QDateTime::fromMSecsSinceEpoch(99, Qt::UTC)));
        bool ok = false;
        const CDBVersion read = CDBVersion::getByID(version.getID(), &ok);
        QVERIFY(ok);
        // Loading a row does not bring its delete info along. getDeleteTime() below fetches it on
        // first use, even on a const version, so the order of these three checks matters.
        QVERIFY(!read.hasDeleteInfo());
        QCOMPARE(read.getDeleteTime(), QDateTime::fromMSecsSinceEpoch(99, Qt::UTC));
        QVERIFY(read.hasDeleteInfo());
        QCOMPARE(CDBVersion::getByGlobalID(version.getGlobalID(), &ok).getID(), version.getID());
    }

    // Rows written before ids were canonical may hold a peer's id in lower
    // case: the canonical id finds them, by global id and by resource id.
    void aRowInLowerCaseIsFoundByItsCanonicalId()
    {
        const quint32 file = addFile();
        CDBVersion version = validVersion();
        version.setSpaceID(5);
        version.setFileID(file);
        version.setGlobalID("peerversion000000000000000000001");
        version.setResourceID("peerpackage000000000000000000001");
        QVERIFY(version.insert());
        bool ok = false;
        // Differs from the stored id in letter case alone.
        QCOMPARE(CDBVersion::getByGlobalID("PEERVERSION000000000000000000001", &ok).getID(), version.getID());
        QVERIFY(ok);
        QCOMPARE(CDBAPI().getVersionIDsByResourceID("PEERPACKAGE000000000000000000001"), QList<quint32>{ version.getID() });
    }

    // A version with a stored number keeps it; one stored as 0 gets the number before it plus one,
    // going by ascending ID. Stored 1, 0, 2, 0 therefore read as 1, 2, 2, 3, so two versions of a
    // file can share a number.
    void mapByFile()
    {
        const quint32 file = addFile();
        const quint32 v1 = addVersion(file, 1).getID();
        const quint32 v2 = addVersion(file, 0).getID();
        const quint32 v3 = addVersion(file, 2).getID();
        const quint32 v4 = addVersion(file, 0).getID();
        bool ok = false;
        const QMap<quint32, quint32> numbers = CDBVersion::mapByFile(file, &ok);
        QVERIFY(ok);
        QCOMPARE(numbers.value(v1), 1u);
        QCOMPARE(numbers.value(v2), 2u);
        QCOMPARE(numbers.value(v3), 2u);
        QCOMPARE(numbers.value(v4), 3u);
        // mapByFile() works the numbers out without storing them, so v2 and v4 are still
        // unnumbered here.
        QCOMPARE(ids(CDBVersion::listUnnumberedOfFile(file, &ok)), (QList<quint32>{ v2, v4 }));
    }

    void listsOfFile()
    {
        const quint32 file = addFile();
        const quint32 a = addVersion(file, 1, CDBVersionFlag::Conflicted).getID();
        const quint32 b = addVersion(file, 2).getID();
        const quint32 c = addVersion(file, 3, CDBVersionFlag::Conflicted).getID();
        bool ok = false;
        // Conflicts come newest first and leave out b, which has no such flag; listByFile() below
        // gives the opposite order.
        QCOMPARE(ids(CDBVersion::listConflictsOfFile(file, &ok)), (QList<quint32>{ c, a }));
        QCOMPARE(ids(CDBVersion::listByFile(file, 0, &ok)), (QList<quint32>{ a, b, c }));
        QVERIFY(ok);
    }

    void currentOfFile()
    {
        CDBAPI api;
        const quint32 file = addFile();
        const quint32 older = addVersion(file, 1).getID();
        const quint32 newest = addVersion(file, 2, CDBVersionFlag::Deleted).getID();
        bool ok = false;
        // The file names no current version yet, so the loader falls back to a version that is not
        // deleted and passes over the newer, deleted one.
        QCOMPARE(CDBVersion::getCurrentOfFile(file, &ok).getID(), older);
        QVERIFY(ok);
        QVERIFY(api.setFileCurrentVersionID(file, newest));
        // A current version set on the file wins, even though it is flagged as deleted.
        QCOMPARE(CDBVersion::getCurrentOfFile(file, &ok).getID(), newest);

        // No version that is not deleted: no current version.
        const quint32 empty = addFile();
        addVersion(empty, 1, CDBVersionFlag::Deleted);
        // Finding no version is a regular answer, not an error: the result is null while ok stays
        // true.
        const CDBVersion none = CDBVersion::getCurrentOfFile(empty, &ok);
        QVERIFY(none.isNull());
        QVERIFY(ok);

        CAssertSpy spy;
        // A file that does not exist also gives a null version, but it trips an assertion, which
        // sets it apart from a file without a current version.
        QVERIFY(CDBVersion::getCurrentOfFile(999999, &ok).isNull());
        QVERIFY(spy.contains(QStringLiteral("(ok && file.isValid())")));
    }
};

ZQ_TEST_MAIN(CDBVersionTest)
#include "CDBVersionTest.moc"
