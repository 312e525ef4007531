#include <QtTest>

#include "system/platform/CPlatformEntryIdentity.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformFileSystem.h"

#include <cerrno>

class CPlatformEntryIdentityTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

    QString path(const QString &name) const { return m_Dir.filePath(name); }

    static CPlatformFileSystem::EntryState stateOf(const QString &path)
    {
        CPlatformFileSystem::EntryState state;
        CPlatformFileSystem::entryState(path, &state);
        return state;
    }

    static QByteArray generationOf(const QString &path, const CPlatformFileSystem::EntryState &state)
    {
        return CPlatformEntryIdentity::generationOf(path, state.device, state.inode);
    }

private slots:
    void cleanup()
    {
        CPlatformEntryIdentity::setTestNoGenerations(false);
        QDir(m_Dir.path()).removeRecursively();
        QDir().mkpath(m_Dir.path());
    }

    // A renamed folder keeps its generation; a folder made after a removed
    // one, given its inode, has another.
    void tellsAReusedInodeApart()
    {
        QVERIFY(QDir().mkdir(path("old")));
        const CPlatformFileSystem::EntryState old = stateOf(path("old"));
        const QByteArray before = generationOf(path("old"), old);
        QVERIFY(!before.isEmpty());
        QVERIFY(QDir().rename(path("old"), path("renamed")));
        QCOMPARE(generationOf(path("renamed"), old), before);

        QVERIFY(QDir().rmdir(path("renamed")));
        QVERIFY(QDir().mkdir(path("fresh")));
        const CPlatformFileSystem::EntryState fresh = stateOf(path("fresh"));
        if (fresh.inode != old.inode)
            QSKIP("the file system gave the new folder another inode");
        const QByteArray after = generationOf(path("fresh"), fresh);
        QVERIFY(!after.isEmpty());
        QVERIFY(after != before);
    }

    // Nothing is told for an entry that is not the one named by device and
    // inode (swapped since), for a link (never followed), for a missing path,
    // or where the file system gives no generation.
    void unknownRatherThanWrong()
    {
        QVERIFY(QDir().mkdir(path("a")));
        QVERIFY(QDir().mkdir(path("b")));
        const CPlatformFileSystem::EntryState a = stateOf(path("a"));
        QVERIFY(generationOf(path("b"), a).isEmpty());
        QCOMPARE(CPlatformError::last(), ESTALE);
        QVERIFY(QFile::link(path("a"), path("link")));
        QVERIFY(generationOf(path("link"), a).isEmpty());
        QVERIFY(generationOf(path("missing"), a).isEmpty());
        QCOMPARE(CPlatformError::last(), ENOENT);
        CPlatformEntryIdentity::setTestNoGenerations(true);
        QVERIFY(generationOf(path("a"), a).isEmpty());
    }
};

QTEST_GUILESS_MAIN(CPlatformEntryIdentityTest)
#include "CPlatformEntryIdentityTest.moc"
