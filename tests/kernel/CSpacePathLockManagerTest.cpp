/*
 * Checks how paths are locked for named holders, shared with mode 0 or exclusive with mode 1,
 * under a key made of a number, a path and a flag. Apart from the last test, which compares two
 * results of the accessor, the tests work on managers of their own and so do not depend on one
 * another. They lock with lockPaths, read the state back through lockCount and lockOf, and release
 * by holder name. One call also records the ancestors of the path as shared, so the expected
 * counts are numbers of keys, not of calls.
 */
#include <QtTest>

#include "CTestEnvironment.h"
#include "core/CGlobal.h"
#include "kernel/CSpacePathLockManager.h"

// Qt Test runs the private slots as tests; a slot ending in _data supplies the rows for the test
// with the same name before the suffix, so the two must be renamed together.
class CSpacePathLockManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void sharedThenExclusive();
    void ancestorsLockedShared();
    void ancestorConflict_data();
    void ancestorConflict();
    void sameHolderTwice();
    void keysApart_data();
    void keysApart();
    void unlockKeepsOthers();
    void bareRootNotRecorded();
    void emptyIdentifierAsserts();
    void accessorGivesOneObject();
};

void CSpacePathLockManagerTest::sharedThenExclusive()
{
    CSpacePathLockManager locks;
    QVERIFY(locks.lockPaths(1, CPath("a/b"), false, 0, "one"));
    QVERIFY(locks.lockPaths(1, CPath("a/b"), false, 0, "two"));
    QVERIFY(!locks.lockPaths(1, CPath("a/b"), false, 1, "three"));
    locks.unlockPaths("three");
    locks.unlockPaths("one");
    // "two" still holds a/b shared, so the release of "one" alone does not make room for an
    // exclusive lock.
    QVERIFY(!locks.lockPaths(1, CPath("a/b"), false, 1, "three"));
    locks.unlockPaths("three");
    locks.unlockPaths("two");
    // Zero also means that the shared entry on the ancestor a went away with its last holder.
    QCOMPARE(locks.lockCount(), 0);
    QVERIFY(locks.lockPaths(1, CPath("a/b"), false, 1, "three"));
    QCOMPARE(locks.lockOf({ 1, CPath("a/b"), false }).first, 1);
}

void CSpacePathLockManagerTest::ancestorsLockedShared()
{
    CSpacePathLockManager locks;
    QVERIFY(locks.lockPaths(7, CPath("a/b/c"), false, 1, "h"));
    // The one call gives three keys: a/b/c in mode 1, then a/b and a in mode 0.
    QCOMPARE(locks.lockCount(), 3);
    QCOMPARE(locks.lockOf({ 7, CPath("a/b/c"), false }).first, 1);
    QCOMPARE(locks.lockOf({ 7, CPath("a/b"), false }).first, 0);
    QCOMPARE(locks.lockOf({ 7, CPath("a"), false }).first, 0);
    // The Space as a whole is a key of its own, not an ancestor.
    QVERIFY(locks.lockOf({ 7, CPath(), false }).second.isEmpty());
    // Siblings share the ancestors.
    QVERIFY(locks.lockPaths(7, CPath("a/b/d"), false, 1, "other"));

    // A second manager keeps this count apart from the four keys held above: a/b/c, a/b/d, a/b and
    // a.
    CSpacePathLockManager whole;
    QVERIFY(whole.lockPaths(7, CPath(), false, 1, "h"));
    QCOMPARE(whole.lockCount(), 1);
}

void CSpacePathLockManagerTest::ancestorConflict_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<int>("firstMode");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("secondMode");
    QTest::addColumn<bool>("granted");
    QTest::addColumn<int>("keysAfter");

    // a/b would have to be locked shared: refused; a/b/c taken before stays.
    QTest::newRow("exclusive parent") << "a/b" << 1 << "a/b/c" << 1 << false << 3;
    // The first call records a/b and a; the second adds a/b/c and joins the other two as a further
    // shared holder, which makes three keys.
    QTest::newRow("shared parent") << "a/b" << 0 << "a/b/c" << 1 << true << 3;
    // Locking a/b/c has already put a shared lock on a/b, so another holder cannot take a/b
    // exclusively. The three keys are those of the first call.
    QTest::newRow("exclusive child") << "a/b/c" << 1 << "a/b" << 1 << false << 3;
    QTest::newRow("shared child") << "a/b/c" << 0 << "a/b" << 0 << true << 3;
}

void CSpacePathLockManagerTest::ancestorConflict()
{
    QFETCH(QString, first);
    QFETCH(int, firstMode);
    QFETCH(QString, second);
    QFETCH(int, secondMode);
    QFETCH(bool, granted);
    QFETCH(int, keysAfter);

    CSpacePathLockManager locks;
    QVERIFY(locks.lockPaths(1, CPath(first), false, firstMode, "first"));
    QCOMPARE(locks.lockPaths(1, CPath(second), false, secondMode, "second"), granted);
    QCOMPARE(locks.lockCount(), keysAfter);
    // Keys are taken from the path upwards, so a/b/c is recorded before the conflict at a/b is
    // met, and a refusal does not roll it back.
    if (!granted && second == QLatin1String("a/b/c"))
        QVERIFY(locks.lockOf({ 1, CPath("a/b/c"), false }).second.contains("second"));
    // The release is needed even after a refusal: without it a/b/c would stay recorded and the
    // count below would be 1.
    locks.unlockPaths("second");
    locks.unlockPaths("first");
    QCOMPARE(locks.lockCount(), 0);
}

void CSpacePathLockManagerTest::sameHolderTwice()
{
    CSpacePathLockManager locks;
    QVERIFY(locks.lockPaths(1, CPath("x/y"), false, 1, "h"));
    QVERIFY(locks.lockPaths(1, CPath("x/y"), false, 1, "h"));
    QCOMPARE(locks.lockCount(), 2);
    QCOMPARE(locks.lockOf({ 1, CPath("x/y"), false }).second.size(), 1);
    // The holder itself is refused the other mode on the same key.
    QVERIFY(!locks.lockPaths(1, CPath("x/y"), false, 0, "h"));
    // A holder of an exclusive lock cannot lock below it either.
    QVERIFY(!locks.lockPaths(1, CPath("x/y/z"), false, 1, "h"));
}

void CSpacePathLockManagerTest::keysApart_data()
{
    QTest::addColumn<quint32>("space");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<bool>("granted");

    // The u suffix matters: the column is quint32, and Qt Test rejects row data of another type
    // such as int.
    QTest::newRow("same key") << 1u << "a/b" << false << false;
    QTest::newRow("other space") << 2u << "a/b" << false << true;
    QTest::newRow("other flag") << 1u << "a/b" << true << true;
    QTest::newRow("other case") << 1u << "a/B" << false << true;
    // CPath makes a\b and a/b the same key, so this row conflicts just like the first one.
    QTest::newRow("other separator") << 1u << "a\\b" << false << false;
}

void CSpacePathLockManagerTest::keysApart()
{
    QFETCH(quint32, space);
    QFETCH(QString, path);
    QFETCH(bool, flag);
    QFETCH(bool, granted);

    CSpacePathLockManager locks;
    QVERIFY(locks.lockPaths(1, CPath("a/b"), false, 1, "first"));
    QCOMPARE(locks.lockPaths(space, CPath(path), flag, 1, "second"), granted);
}

void CSpacePathLockManagerTest::unlockKeepsOthers()
{
    CSpacePathLockManager locks;
    QVERIFY(locks.lockPaths(1, CPath("a/b"), false, 0, "one"));
    QVERIFY(locks.lockPaths(1, CPath("a/c"), false, 1, "two"));
    // Releasing a name that holds nothing changes nothing: a/b, a/c and a are still there.
    locks.unlockPaths("nobody");
    QCOMPARE(locks.lockCount(), 3);
    locks.unlockPaths("two");
    QCOMPARE(locks.lockCount(), 2);
    // Both holders shared the ancestor a. Releasing "two" drops a/c but takes only its own name
    // off a.
    const CSpacePathLockManager::LockPair parent = locks.lockOf({ 1, CPath("a"), false });
    QCOMPARE(parent.first, 0);
    QCOMPARE(parent.second, QSet<QByteArray>({ "one" }));
}

void CSpacePathLockManagerTest::bareRootNotRecorded()
{
    CSpacePathLockManager locks;
    // Two exclusive locks on the root are both granted, because with no entry recorded there is
    // nothing to conflict with.
    QVERIFY(locks.lockPaths(1, CPath("/"), false, 1, "one"));
    QVERIFY(locks.lockPaths(1, CPath("/"), false, 1, "two"));
    // Absolute paths stop at the root, which is never recorded.
    QVERIFY(locks.lockPaths(1, CPath("/data/x"), false, 1, "one"));
    // The two keys are /data/x and /data.
    QCOMPARE(locks.lockCount(), 2);
}

void CSpacePathLockManagerTest::emptyIdentifierAsserts()
{
    CSpacePathLockManager locks;
    // The spy has to exist before the calls whose failed assertions it collects. Execution goes on
    // after them, and the lock is still granted.
    CAssertSpy spy;
    QVERIFY(locks.lockPaths(1, CPath("a"), false, 0, QByteArray()));
    locks.unlockPaths(QByteArray());
    QVERIFY(spy.contains("!identifier.isEmpty()"));

    // A mode outside 0 and 1 is recorded without a conflict test.
    QVERIFY(locks.lockPaths(3, CPath("q"), false, 0, "h"));
    // The same holder moves from mode 0 to 2: the stored mode is overwritten, and the assertion
    // checked below fires because "h" is already among the holders.
    QVERIFY(locks.lockPaths(3, CPath("q"), false, 2, "h"));
    QCOMPARE(locks.lockOf({ 3, CPath("q"), false }).first, 2);
    QVERIFY(spy.contains("!lockPair.second.contains(identifier)"));
}

void CSpacePathLockManagerTest::accessorGivesOneObject()
{
    CSpacePathLockManager *manager = sSpacePathLockManager();
    QVERIFY(manager);
    QCOMPARE(sSpacePathLockManager(), manager);
}

// The class with Q_OBJECT is defined in this .cpp file, so its moc output is included below, after
// the definition it refers to.
ZQ_TEST_MAIN(CSpacePathLockManagerTest)
#include "CSpacePathLockManagerTest.moc"
