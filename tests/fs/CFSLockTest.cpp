/*
 * Checks which locks CFSLock objects on the same path keep out, how a lock is given up, and what
 * canLockExclusive() finds without keeping a lock. The folder and its file are made once in
 * initTestCase() and shared by the tests, so a lock left behind would disturb the next one; the
 * CFSLock objects are local and release in their destructors. init() clears just the log, so that
 * counted lines belong to the running test.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "CFsTestFiles.h"
#include "CRecordingLog.h"
#include "fs/CFSLock.h"
#include "fs/CFSLockGuard.h"
#include "CTestEnvironment.h"

using namespace FsTest;

class CFSLockTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_Dir;
    CRecordingLog m_Log;
    CPath m_File;

private slots:
    void initTestCase()
    {
        m_Log.start();
        m_File = CPath(m_Dir.filePath(QStringLiteral("locked.txt")));
        QVERIFY(writeFile(m_File.toString()));
    }

    void init()
    {
        m_Log.clear();
    }

    void secondLockOnOneObjectAsserts_data()
    {
        QTest::addColumn<bool>("exclusive");
        QTest::newRow("lockExclusive") << true;
        QTest::newRow("lockForWrite") << false;
    }

    void secondLockOnOneObjectAsserts()
    {
        QFETCH(bool, exclusive);
        CFSLock lock(m_File);
        // The rows differ only in the kind of lock held first; the rest must come out the same for
        // both.
        QVERIFY(exclusive ? lock.lockExclusive() : lock.lockForWrite());
        {
            // The spy ends with this block, because the refusal further down is expected as a
            // logged line and not as an assertion.
            CAssertSpy spy;
            QVERIFY(!lock.lockExclusive());
            QVERIFY(!lock.lockForWrite());
            QCOMPARE(spy.count(), 2);
            QVERIFY(spy.contains(QStringLiteral("(m_Handle == INVALID_HANDLE_VALUE)")));
        }
        // The first handle is still held: another object is kept out.
        QVERIFY(lock.isLocked());
        CFSLock other(m_File);
        QVERIFY(!other.lockExclusive());
        QCOMPARE(m_Log.count(QStringLiteral("[Critical] CFSLockPrivate::lockExclusive")), 1);
        QVERIFY(lock.unlock());
        // A second unlock() has nothing to release and reports that with false.
        QVERIFY(!lock.unlock());
        // Succeeds only because the first object let go. The destructor of other then frees the
        // file for the next row.
        QVERIFY(other.lockExclusive());
    }

    void writeLockLetsOthersShare()
    {
        CFSLock first(m_File);
        CFSLock second(m_File);
        QVERIFY(first.lockForWrite());
        QVERIFY(second.lockForWrite());
        // A third object is needed, since asking first or second again would assert instead of
        // testing the sharing.
        CFSLock third(m_File);
        QVERIFY(!third.lockExclusive());
    }

    void destructorAndGuardRelease()
    {
        {
            CFSLock lock(m_File);
            QVERIFY(lock.lockExclusive());
        }
        CFSLock lock(m_File);
        {
            CFSLockGuard guard(&lock);
            // The guard did not take the lock itself, or this call would assert. It releases
            // whatever the object holds when the block ends.
            QVERIFY(lock.lockExclusive());
        }
        QVERIFY(!lock.isLocked());
        // A guard without a lock is allowed; its destructor has to cope with null.
        CFSLockGuard nullGuard(nullptr);
        QVERIFY(lock.canLockExclusive());
    }

    void canLockExclusive()
    {
        CFSLock lock(m_File);
        QVERIFY(lock.canLockExclusive());
        // The probe must give back what it took.
        QVERIFY(!lock.isLocked());

        {
            // The holder goes out of scope before the child starts, so the later refusal can come
            // only from the child.
            CFSLock holder(m_File);
            QVERIFY(holder.lockForWrite());
            QVERIFY(!lock.canLockExclusive());
        }
        {
            // Another program merely holding the file open keeps it too.
            CChildHolder child(m_File.toString());
            // Waits until the shell has opened the file; a probe made earlier could still find it
            // free.
            QVERIFY(child.isReady());
            QVERIFY(!lock.canLockExclusive());
            QVERIFY(!lock.isLocked());
            // Two probes were refused so far, yet just one line of this kind is expected.
            QCOMPARE(m_Log.count(QStringLiteral("CFSLockPrivate::canLockExclusive")), 1);
            QVERIFY(m_Log.contains(m_File.toString()));
        }
        // The child was killed and waited for in its destructor, so its descriptor is closed by
        // now.
        QVERIFY(lock.canLockExclusive());
    }

    void missingAndEmptyPaths()
    {
        CFSLock missing(CPath(m_Dir.filePath(QStringLiteral("missing"))));
        // Locking does not create the file.
        QVERIFY(!missing.lockForWrite());
        QCOMPARE(m_Log.count(QStringLiteral("[Critical] CFSLockPrivate::lockForWrite")), 1);
        QVERIFY(!missing.canLockExclusive());

        CFSLock empty;
        CAssertSpy spy;
        QVERIFY(!empty.lockExclusive());
        QVERIFY(spy.contains(QStringLiteral("!fileName.isEmpty()")));
    }

    void foldersCanBeLocked()
    {
        CFSLock folder{CPath(m_Dir.path())};
        QVERIFY(folder.lockExclusive());
        CFSLock other{CPath(m_Dir.path())};
        // An exclusive lock also keeps out a write lock, the reverse of the case in
        // writeLockLetsOthersShare().
        QVERIFY(!other.lockForWrite());
    }
};

ZQ_TEST_MAIN(CFSLockTest)
#include "CFSLockTest.moc"
