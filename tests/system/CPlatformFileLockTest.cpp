/*
 * Checks locking, probing and opening of files against real files, links, FIFOs, sockets and child
 * processes. A call that fails gives InvalidHandle or false and leaves its reason in
 * CPlatformError::last(), which is read before another platform call can replace it. The lock
 * tests take a lock, probe through its handle while other openers come and go, and then release
 * it. The opening tests run CPlatformFile and CPlatformFileLock on the same path, because both
 * must refuse what is not a regular file reached without links.
 */
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>

#include "CFsTestFiles.h"
#include "CTestEnvironment.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformFile.h"
#include "system/platform/CPlatformFileLock.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace FsTest;


class CPlatformFileLockTest : public QObject
{
    Q_OBJECT

private:
    // One directory serves the whole run, and init() writes the same file again before each test.
    // A lock left on it could therefore disturb the next test, so each test releases what it
    // takes.
    QTemporaryDir m_Dir;
    QString m_File;

private slots:
    void init()
    {
        m_File = m_Dir.filePath(QStringLiteral("locked.txt"));
        QVERIFY(writeFile(m_File));
    }

    // An injected probe error would otherwise answer for the real probe in the tests that follow.
    void cleanup()
    {
        CPlatformError::clearInjected();
    }

    void lockCombinations_data()
    {
        QTest::addColumn<bool>("firstExclusive");
        QTest::addColumn<bool>("secondExclusive");
        QTest::addColumn<bool>("secondGranted");
        // Only two shared locks go together. An exclusive lock on either side refuses the second
        // one.
        QTest::newRow("shared, shared") << false << false << true;
        QTest::newRow("shared, exclusive") << false << true << false;
        QTest::newRow("exclusive, shared") << true << false << false;
        QTest::newRow("exclusive, exclusive") << true << true << false;
    }

    void lockCombinations()
    {
        QFETCH(bool, firstExclusive);
        QFETCH(bool, secondExclusive);
        QFETCH(bool, secondGranted);
        const int first = CPlatformFileLock::lock(m_File, firstExclusive);
        QVERIFY(first != CPlatformFileLock::InvalidHandle);
        // Both locks are asked for by the same process, so the conflict is between two handles,
        // not between two processes. The call does not wait for the first lock: a refusal comes
        // back at once as EWOULDBLOCK.
        const int second = CPlatformFileLock::lock(m_File, secondExclusive);
        QCOMPARE(second != CPlatformFileLock::InvalidHandle, secondGranted);
        if (secondGranted)
            QVERIFY(CPlatformFileLock::unlock(second));
        else
            QCOMPARE(CPlatformError::last(), EWOULDBLOCK);
        QVERIFY(CPlatformFileLock::unlock(first));

        // Released: the lock is there for the taking again.
        const int again = CPlatformFileLock::lock(m_File, true);
        QVERIFY(again != CPlatformFileLock::InvalidHandle);
        QVERIFY(CPlatformFileLock::unlock(again));
    }

    void lockFailures()
    {
        // Locking does not create the file: a missing path stays missing and gives ENOENT.
        QCOMPARE(CPlatformFileLock::lock(m_Dir.filePath(QStringLiteral("missing")), true),
                 CPlatformFileLock::InvalidHandle);
        QCOMPARE(CPlatformError::last(), ENOENT);
        QVERIFY(!CPlatformFileLock::unlock(CPlatformFileLock::InvalidHandle));
        QCOMPARE(CPlatformError::last(), EBADF);

        // Folders can be locked as well.
        const int folder = CPlatformFileLock::lock(m_Dir.path(), true);
        QVERIFY(folder != CPlatformFileLock::InvalidHandle);
        // The probe rests on a lease, which Linux grants on regular files only. For a folder the
        // answer must be Unknown, since NotOpenElsewhere would claim something nobody checked.
        QCOMPARE(CPlatformFileLock::probeOpenElsewhere(folder), CPlatformFileLock::Unknown);
        QVERIFY(CPlatformFileLock::unlock(folder));
    }

    void probeSeesOtherOpeners()
    {
        const int handle = CPlatformFileLock::lock(m_File, true);
        QVERIFY(handle != CPlatformFileLock::InvalidHandle);
        // The handle's own descriptor does not count as another opener, or this answer could never
        // come.
        QCOMPARE(CPlatformFileLock::probeOpenElsewhere(handle), CPlatformFileLock::NotOpenElsewhere);
        {
            // Another descriptor of this very process counts too.
            QFile reader(m_File);
            QVERIFY(reader.open(QIODevice::ReadOnly));
            QCOMPARE(CPlatformFileLock::probeOpenElsewhere(handle), CPlatformFileLock::IsOpenElsewhere);
        }
        {
            CChildHolder child(m_File);
            // The child has to hold the file before the probe runs. Without this check a slow
            // start would look like a file nobody has open.
            QVERIFY(child.isReady());
            QCOMPARE(CPlatformFileLock::probeOpenElsewhere(handle), CPlatformFileLock::IsOpenElsewhere);
        }
        // Both openers are gone with their scopes, so the answer goes back. It also shows that the
        // earlier probes left nothing behind that counts as an opener.
        QCOMPARE(CPlatformFileLock::probeOpenElsewhere(handle), CPlatformFileLock::NotOpenElsewhere);
        QVERIFY(CPlatformFileLock::unlock(handle));
    }

    // Unlike probeOpenElsewhere(), this probe lets readers pass: only a descriptor open for
    // writing changes the answer, whether a child or this process holds it.
    void probeSeesOnlyWriters()
    {
        const int handle = CPlatformFileLock::lock(m_File, false);
        QVERIFY(handle != CPlatformFileLock::InvalidHandle);
        QCOMPARE(CPlatformFileLock::probeOpenForWritingElsewhere(handle), CPlatformFileLock::NotOpenElsewhere);
        {
            CChildHolder reader(m_File);
            QVERIFY(reader.isReady());
            QCOMPARE(CPlatformFileLock::probeOpenForWritingElsewhere(handle), CPlatformFileLock::NotOpenElsewhere);
        }
        {
            CChildHolder writer(m_File, true);
            QVERIFY(writer.isReady());
            QCOMPARE(CPlatformFileLock::probeOpenForWritingElsewhere(handle), CPlatformFileLock::IsOpenElsewhere);
        }
        {
            QFile writer(m_File);
            // WriteOnly alone would truncate the file. With Append the content stays, so only the
            // open mode sets this case apart from a reader.
            QVERIFY(writer.open(QIODevice::WriteOnly | QIODevice::Append));
            QCOMPARE(CPlatformFileLock::probeOpenForWritingElsewhere(handle), CPlatformFileLock::IsOpenElsewhere);
        }
        QCOMPARE(CPlatformFileLock::probeOpenForWritingElsewhere(handle), CPlatformFileLock::NotOpenElsewhere);
        QVERIFY(CPlatformFileLock::unlock(handle));
    }

    void lockIsNotInheritedByChildren()
    {
        const int handle = CPlatformFileLock::lock(m_File, true);
        QVERIFY(handle != CPlatformFileLock::InvalidHandle);
        // The child is given another file to hold, so it could have the locked one open only
        // through an inherited descriptor, and the probe would then say IsOpenElsewhere.
        const QString other = m_Dir.filePath(QStringLiteral("other"));
        QVERIFY(writeFile(other));
        // A child started while the lock is held does not share its descriptor.
        CChildHolder child(other);
        QVERIFY(child.isReady());
        QCOMPARE(CPlatformFileLock::probeOpenElsewhere(handle), CPlatformFileLock::NotOpenElsewhere);
        QVERIFY(CPlatformFileLock::unlock(handle));
    }

    // Whatever the path names, the open returns at once and only a regular
    // file gives a descriptor, which reads that file.
    // Below a root no link is followed at any step: a folder of the path or
    // the file itself swapped for a link to the same content is refused.
    void regularFileBelowARootFollowsNoLink_data()
    {
        // The entry to exchange, relative to the root. With "#file" at its end a regular file
        // takes the place, otherwise a link does, and an empty text changes nothing.
        QTest::addColumn<QString>("swapped");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("walk");
        QTest::addColumn<bool>("held");
        for (const bool held : { false, true }) {
            for (const bool walk : { false, true }) {
                // The same five cases run for each of the four ways, 20 rows in all, and this
                // suffix keeps their names apart.
                const QString how = QString::fromLatin1(walk ? " (folders walked)" : " (one call)")
                    + QString::fromLatin1(held ? " below a held root" : "");
                QTest::newRow(qPrintable(QStringLiteral("nothing") + how)) << "" << 0 << walk << held;
                QTest::newRow(qPrintable(QStringLiteral("the first folder") + how)) << "a" << ELOOP << walk << held;
                QTest::newRow(qPrintable(QStringLiteral("the second folder") + how)) << "a/b" << ELOOP << walk << held;
                QTest::newRow(qPrintable(QStringLiteral("the file") + how)) << "a/b/f.txt" << ELOOP << walk << held;
                // The path goes on below a/b, which is now a file, so the reason is ENOTDIR and
                // not the ELOOP of a link.
                QTest::newRow(qPrintable(QStringLiteral("a folder by a file") + how))
                    << "a/b#file" << ENOTDIR << walk << held;
            }
        }
    }

    void regularFileBelowARootFollowsNoLink()
    {
        QFETCH(QString, swapped);
        QFETCH(int, error);
        QFETCH(bool, walk);
        QFETCH(bool, held);
        CPlatformFile::setTestWalkBelow(walk);
        // The switch is static and would stay on for later tests. The guard resets it even when a
        // failing check returns early.
        const auto restore = qScopeGuard([] { CPlatformFile::setTestWalkBelow(false); });
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("root"));
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        // Both trees hold the same content, so a link that was followed would not show in what is
        // read. Only the refusal tells.
        for (const QString &base : { root, elsewhere }) {
            QVERIFY(QDir().mkpath(base + QStringLiteral("/a/b")));
            QVERIFY(writeFile(base + QStringLiteral("/a/b/f.txt"), "content"));
        }
        if (swapped.endsWith(QLatin1String("#file"))) {
            // Cuts off the five characters of "#file": "a/b#file" becomes "a/b".
            const QString place = root + QLatin1Char('/') + swapped.chopped(5);
            QVERIFY(QDir(place).removeRecursively());
            QVERIFY(writeFile(place, "a file"));
        } else if (!swapped.isEmpty()) {
            const QString place = root + QLatin1Char('/') + swapped;
            QVERIFY(QFileInfo(place).isDir() ? QDir(place).removeRecursively() : QFile::remove(place));
            // For "a/b" the link at root/a/b leads to elsewhere/a/b, where f.txt exists. An
            // ordinary open of the path would succeed, so an error can come only from the link
            // itself.
            QVERIFY(QFile::link(elsewhere + QLatin1Char('/') + swapped, place));
        }
        const QString path = root + QStringLiteral("/a/b/f.txt");
        // A held root is the caller's: no open below it closes it.
        const int rootHandle = held ? CPlatformFile::openFolder(root) : CPlatformFile::InvalidHandle;
        // One comparison for both cases: the handle must be valid when a held root is wanted and
        // invalid otherwise.
        QCOMPARE(rootHandle != CPlatformFile::InvalidHandle, held);
        const auto closeRoot = qScopeGuard([rootHandle] {
            if (rootHandle != CPlatformFile::InvalidHandle) {
                // F_GETFD succeeds only on an open descriptor. The guard runs on leaving the test,
                // after the opens that worked and those that were refused, so it catches either
                // kind closing the root.
                QVERIFY(::fcntl(rootHandle, F_GETFD) >= 0);
                CPlatformFile::close(rootHandle);
            }
        });
        const int handle = held ? CPlatformFile::openRegularFileBelow(rootHandle, root, path)
                                : CPlatformFile::openRegularFileBelow(root, path);
        if (error != 0) {
            QCOMPARE(handle, CPlatformFile::InvalidHandle);
            QCOMPARE(CPlatformError::last(), error);
            QVERIFY(CPlatformFile::isNotRegularFile(error));
            // Locking below a root must refuse the same path, or a caller could get through a lock
            // what a plain open denies.
            QCOMPARE(CPlatformFileLock::lockRegularFile(path, false, root), CPlatformFileLock::InvalidHandle);
            return;
        }
        QVERIFY(handle != CPlatformFile::InvalidHandle);
        QFile input;
        // The QFile takes over the descriptor and closes it, so the handle must not be closed here
        // again.
        QVERIFY(input.open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        QCOMPARE(input.readAll(), QByteArray("content"));
        // Nothing outside the root is opened through it.
        QCOMPARE(held ? CPlatformFile::openRegularFileBelow(rootHandle, root, elsewhere + QStringLiteral("/a/b/f.txt"))
                      : CPlatformFile::openRegularFileBelow(root, elsewhere + QStringLiteral("/a/b/f.txt")),
                 CPlatformFile::InvalidHandle);
        // The file outside exists and can be read, so EXDEV shows that it was refused for its
        // place and not for being missing.
        QCOMPARE(CPlatformError::last(), EXDEV);
    }

    void regularFileOnly_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("error");
        QTest::newRow("regular file") << "file" << 0;
        // Opening a FIFO for reading normally waits for a writer, and there is none here. That
        // this row ends at all shows that the open does not wait.
        QTest::newRow("FIFO") << "fifo" << EINVAL;
        QTest::newRow("socket") << "socket" << ENXIO;
        QTest::newRow("link to a file") << "link" << ELOOP;
        // The link is refused before its target matters, so it gives ELOOP and not the EINVAL of
        // the FIFO behind it.
        QTest::newRow("link to a FIFO") << "link to fifo" << ELOOP;
        QTest::newRow("folder") << "folder" << EISDIR;
        QTest::newRow("device") << "device" << EINVAL;
        QTest::newRow("missing") << "missing" << ENOENT;
    }

    void regularFileOnly()
    {
        QFETCH(QString, kind);
        QFETCH(int, error);
        QTemporaryDir dir;
        // Making a device node takes privileges, so an existing device is used. "device" and
        // "missing" have no branch below, as nothing needs to be made for them.
        const QString path =
            kind == QLatin1String("device") ? QStringLiteral("/dev/null") : dir.filePath(QStringLiteral("entry"));
        // Made for each kind because it has three uses: moved into place as the entry, as the
        // target of a link, and to replace the regular file at the end.
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        int socketHandle = -1;
        if (kind == QLatin1String("file"))
            QVERIFY(writeFile(path, "content"));
        else if (kind == QLatin1String("fifo"))
            QVERIFY(QFile::rename(fifo, path));
        else if (kind == QLatin1String("socket"))
            QVERIFY((socketHandle = bindSocket(path)) >= 0);
        else if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(m_File, path));
        else if (kind == QLatin1String("link to fifo"))
            QVERIFY(QFile::link(fifo, path));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(path));

        const int handle = CPlatformFileLock::lockRegularFile(path, false);
        // Closed before the checks, since a failing one returns and would leave the socket open.
        if (socketHandle >= 0)
            ::close(socketHandle);
        if (error != 0) {
            QCOMPARE(handle, CPlatformFileLock::InvalidHandle);
            QCOMPARE(CPlatformError::last(), error);
            // A missing file is the one error here that says nothing about the kind of entry, so
            // it must not be counted as "not a regular file".
            QCOMPARE(CPlatformFile::isNotRegularFile(error), kind != QLatin1String("missing"));
            QCOMPARE(CPlatformFile::openRegularFile(path), CPlatformFile::InvalidHandle);
            QCOMPARE(CPlatformError::last(), error);
            return;
        }
        QVERIFY(handle != CPlatformFileLock::InvalidHandle);
        // An exclusive lock is refused while the handle is held, so lockRegularFile() has really
        // taken its shared lock and not merely opened the file.
        QCOMPARE(CPlatformFileLock::lock(path, true), CPlatformFileLock::InvalidHandle);
        QCOMPARE(CPlatformError::last(), EWOULDBLOCK);
        // The path named anew changes nothing for the descriptor.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(fifo, path));
        QFile input;
        // The descriptor still belongs to the lock. If the QFile closed it, the unlock() at the
        // end would be given a dead handle.
        QVERIFY(input.open(handle, QIODevice::ReadOnly, QFileDevice::DontCloseHandle));
        QCOMPARE(input.readAll(), QByteArray("content"));
        input.close();
        QVERIFY(CPlatformFileLock::unlock(handle));
    }

    void injectedProbe()
    {
        const int handle = CPlatformFileLock::lock(m_File, true);
        // EAGAIN is how a refused lease shows, and it means that someone else has the file open.
        // Another error, such as EINVAL below, says nothing about openers and must give Unknown.
        CPlatformError::inject(CPlatformError::LeaseProbe, EAGAIN);
        QCOMPARE(CPlatformFileLock::probeOpenElsewhere(handle), CPlatformFileLock::IsOpenElsewhere);
        CPlatformError::inject(CPlatformError::LeaseProbe, EINVAL);
        QCOMPARE(CPlatformFileLock::probeOpenElsewhere(handle), CPlatformFileLock::Unknown);
        QVERIFY(CPlatformFileLock::unlock(handle));
    }
};

ZQ_TEST_MAIN(CPlatformFileLockTest)
#include "CPlatformFileLockTest.moc"
