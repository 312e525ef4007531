/*
 * Tests the folder listing, the change watches and the wake-up handle of CPlatformWatch on a real
 * temporary folder. Each test gets a new folder from init(), and cleanup() drops it along with any
 * injected error, so a failed test can't disturb the next one. The watch test follows an event the
 * whole way: an instance is added to a poll under a key, wait() returns that key, read() fills a
 * buffer and decode() turns the bytes into events. Failures are checked by the return value and
 * then by the error that CPlatformError kept.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>

#include "CTestEnvironment.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformWatch.h"

class CPlatformWatchTest : public QObject
{
    Q_OBJECT

    QScopedPointer<QTemporaryDir> m_Folder;

    QString path(const QString &relative) const { return m_Folder->filePath(relative); }

private slots:
    void init()
    {
        // The build tree's disk file system, as the watcher meets it.
        m_Folder.reset(new QTemporaryDir(QDir::currentPath() + QStringLiteral("/platformwatch-XXXXXX")));
        QVERIFY(m_Folder->isValid());
    }

    void cleanup()
    {
        CPlatformError::clearInjected();
        m_Folder.reset();
    }

    void listsFoldersOnly()
    {
        // The backslash is an ordinary character in this folder name, so the listing must return
        // it as one name and not split it.
        QVERIFY(QDir().mkpath(path("top/a\\b")));
        QVERIFY(QDir().mkpath(path("top/plain")));
        QVERIFY(QDir().mkpath(path("elsewhere")));
        QVERIFY(QFile::link(path("elsewhere"), path("top/link")));
        QFile file(path("top/file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QStringList names;
        QVERIFY(CPlatformWatch::listFolders(path("top"), names));
        names.sort();
        QCOMPARE(names, QStringList({ "a\\b", "plain" }));
        // Neither a link nor a missing folder is listed.
        QVERIFY(!CPlatformWatch::listFolders(path("top/link"), names));
        QVERIFY(!CPlatformWatch::listFolders(path("missing"), names));
        QCOMPARE(CPlatformError::last(), ENOENT);
    }

    void watchesReportWhatChanged()
    {
        QVERIFY(QDir().mkpath(path("watched")));
        QVERIFY(QDir().mkpath(path("elsewhere")));
        QVERIFY(QFile::link(path("elsewhere"), path("link")));
        const int instance = CPlatformWatch::createInstance();
        QVERIFY(instance >= 0);
        const int poll = CPlatformWatch::createPoll();
        QVERIFY(poll >= 0);
        // 42 is the key under which the poll knows this instance; wait() has to hand it back in
        // keys[0].
        QVERIFY(CPlatformWatch::addToPoll(poll, instance, 42));
        const int watch = CPlatformWatch::watchFolder(instance, path("watched"));
        QVERIFY(watch >= 0);
        // Never through a link, folders only.
        QCOMPARE(CPlatformWatch::watchFolder(instance, path("link")), -1);
        QCOMPARE(CPlatformError::last(), ENOTDIR);

        QVERIFY(QDir().mkdir(path("watched/sub")));
        QVERIFY(QFile::rename(path("watched/sub"), path("watched/moved")));
        quint64 keys[4] = {};
        // Both changes were made before the wait, yet one key is expected: wait() counts the
        // handles that are ready, not their events.
        QCOMPARE(CPlatformWatch::wait(poll, keys, 4, 10000), 1);
        QCOMPARE(keys[0], quint64(42));
        char buffer[4096];
        const int bytes = CPlatformWatch::read(instance, buffer, sizeof(buffer));
        QVERIFY(bytes > 0);
        const QVector<CPlatformWatch::Event> events = CPlatformWatch::decode(buffer, bytes);
        // Creating the folder gives one event and the rename gives two. The two halves of the
        // rename carry the same cookie, which is how they can be paired.
        QCOMPARE(events.size(), 3);
        QCOMPARE(events.at(0).flags, quint32(CPlatformWatch::Created | CPlatformWatch::IsFolder));
        QCOMPARE(events.at(0).name, QStringLiteral("sub"));
        QCOMPARE(events.at(1).flags, quint32(CPlatformWatch::MovedFrom | CPlatformWatch::IsFolder));
        QCOMPARE(events.at(2).flags, quint32(CPlatformWatch::MovedTo | CPlatformWatch::IsFolder));
        QCOMPARE(events.at(1).cookie, events.at(2).cookie);
        QCOMPARE(events.at(2).watch, watch);
        // A block cut inside its last event gives the events before it.
        QCOMPARE(CPlatformWatch::decode(buffer, bytes - 1).size(), 2);
        // Nothing more to read: no wait, no failure.
        QCOMPARE(CPlatformWatch::read(instance, buffer, sizeof(buffer)), 0);

        // The kernel's overflow, as a test injects it.
        CPlatformError::inject(CPlatformError::WatchOverflow, EOVERFLOW);
        QVERIFY(QDir().mkdir(path("watched/again")));
        const int overflow = CPlatformWatch::read(instance, buffer, sizeof(buffer));
        // value(0) gives a default event when nothing was decoded, so an empty read shows up as a
        // failed comparison and not as an access out of range.
        QCOMPARE(CPlatformWatch::decode(buffer, overflow).value(0).flags, quint32(CPlatformWatch::Overflow));
        CPlatformError::inject(CPlatformError::WatchFolder, ENOSPC);
        QCOMPARE(CPlatformWatch::watchFolder(instance, path("watched/again")), -1);
        QCOMPARE(CPlatformError::last(), ENOSPC);

        QVERIFY(CPlatformWatch::close(instance));
        QVERIFY(CPlatformWatch::close(poll));
    }

    void theWakeUpEndsAWait()
    {
        const int poll = CPlatformWatch::createPoll();
        const int wakeUp = CPlatformWatch::createWakeUp();
        QVERIFY(poll >= 0 && wakeUp >= 0);
        QVERIFY(CPlatformWatch::addToPoll(poll, wakeUp, 0));
        // The keys start at 7, so a 0 found later must have been written by wait().
        quint64 keys[2] = { 7, 7 };
        QCOMPARE(CPlatformWatch::wait(poll, keys, 2, 0), 0);
        QVERIFY(CPlatformWatch::raiseWakeUp(wakeUp));
        QVERIFY(CPlatformWatch::raiseWakeUp(wakeUp));
        // The wake-up was raised before this wait began and must still end it.
        QCOMPARE(CPlatformWatch::wait(poll, keys, 2, -1), 1);
        QCOMPARE(keys[0], quint64(0));
        // One clear undoes both raises: the next wait finds nothing ready.
        QVERIFY(CPlatformWatch::clearWakeUp(wakeUp));
        QCOMPARE(CPlatformWatch::wait(poll, keys, 2, 0), 0);
        QVERIFY(CPlatformWatch::clearWakeUp(wakeUp));
        QVERIFY(CPlatformWatch::close(wakeUp));
        QVERIFY(CPlatformWatch::close(poll));
    }
};

ZQ_TEST_MAIN(CPlatformWatchTest)
#include "CPlatformWatchTest.moc"
