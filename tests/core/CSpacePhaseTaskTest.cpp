/*
 * Runs the Space manager's phase task by hand and checks what a pass does to a Space's row and to
 * the folders on disk. A typical test builds folders below the fixture's path, inserts a row in
 * the phase under test, loads the rows, runs a pass and reads the outcome back from the row, the
 * file system and the recorded messages. Rows are edited with plain SQL, so loadSpaces has to come
 * after the last edit and before the pass. The fixture is renewed around each test, while the
 * stopped task manager and the settings file last for the whole run.
 */
#include <QtTest>

#include "CApacheDavServer.h"
#include "CLifeCycleTestSupport.h"
#include "CTestEnvironment.h"
#include "core/CTaskManager.h"
#include "core/CSpacePhaseTask.h"
#include "core/CTaskInfo.h"
#include "IniFile/CIniFileSettings.h"
#include "transfer/CHostSpaceServerDeletion.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CServerTrustStore.h"

class CSpacePhaseTaskTest : public QObject
{
    Q_OBJECT

    CLifeCycleFixture f;
    // A member, so the folder lives as long as the test object and the settings file opened once
    // in initTestCase stays usable in later tests.
    QTemporaryDir m_SettingsDir;

    // One pass; the delay of the next one.
    qint64 runPass()
    {
        // Goes through the task's steps directly instead of leaving them to the stopped manager.
        // The next run is read before the second unschedule, while the plan made by the pass still
        // stands.
        CSpacePhaseTask *task = sSpaceManager()->getSpacePhaseTask();
        task->unschedule();
        task->start();
        task->performTask();
        const CTaskInfo next = task->getNextInfo();
        task->unschedule();
        task->finish();
        // The planned time is absolute, in milliseconds since the epoch, so the current time is
        // taken off to get a delay. Tests that compare the delay exactly rely on the clock reading
        // the same here as when the pass made its plan.
        return next.getExecTime() - CClock::nowMSecsSinceEpoch();
    }

    // Returns the ID of a new row whose root is the fixture's path for the relative name. The path
    // goes into the SQL text as it is, so it must hold no single quote, and no place marker such
    // as %1 either, since the second arg call would fill that one instead of the ID.
    quint32 spaceWithRoot(int phase, const QString &relativeRoot)
    {
        const quint32 id = f.insertSpace(phase);
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET SpaceRoot = '%1' WHERE ID = %2").arg(f.path(relativeRoot)).arg(id));
        return id;
    }

    // Gives the whole stored value; a test that cares for the low part masks it itself.
    static quint32 phaseOf(quint32 id) { return spaceColumn(id, QStringLiteral("Phase")).toUInt(); }

private slots:
    // Tasks run only when a test runs them.
    void initTestCase()
    {
        sTaskManager()->stop();
        // The trust store keeps the accepted plain-http servers there.
        QVERIFY(m_SettingsDir.isValid());
        sSettings()->getSettingsFile()->open(CPath(m_SettingsDir.filePath(QStringLiteral("korvalink.settings"))));
    }
    // QtTest runs this before each data row too, so the rows of a table start from a fresh
    // fixture. If it fails, the test function is not run.
    void init() { QVERIFY(f.setUpLifeCycle()); }
    void cleanup() { f.tearDownLifeCycle(); }

    // No Space is inserted here, so the pass finds no work and plans the idle delay.
    void passOverNoSpacesWaitsFiveMinutes()
    {
        CMemberFixture::loadSpaces();
        QCOMPARE(runPass(), CSpacePhaseTask::IdleDelayMSecs);
    }

    void settledPhasesAreLeftAlone_data()
    {
        // The phases go in as int, a type QTest::addColumn accepts without a meta-type
        // declaration.
        QTest::addColumn<int>("phase");
        QTest::newRow("joining") << int(CSpace::P_JOINING);
        QTest::newRow("recovering") << int(CSpace::P_RECOVERING);
        QTest::newRow("active") << int(CSpace::P_ACTIVE);
        QTest::newRow("archived") << int(CSpace::P_ARCHIVED);
    }

    // Three signs together show that the pass did nothing: the idle delay, the unchanged phase and
    // the folder still in place.
    void settledPhasesAreLeftAlone()
    {
        QFETCH(int, phase);
        QVERIFY(QDir().mkpath(f.path(QStringLiteral("spaces/Team"))));
        const quint32 id = spaceWithRoot(phase, QStringLiteral("spaces/Team"));
        CMemberFixture::loadSpaces();
        QCOMPARE(runPass(), CSpacePhaseTask::IdleDelayMSecs);
        QCOMPARE(phaseOf(id), quint32(phase));
        QVERIFY(QFileInfo(f.path(QStringLiteral("spaces/Team"))).isDir());
    }

    // The folder is not made beforehand, so finding it afterwards shows that the pass created it.
    void joinedSpaceIsPrepared()
    {
        const quint32 id = spaceWithRoot(CSpace::P_INIT_JOIN, QStringLiteral("spaces/Team"));
        CMemberFixture::loadSpaces();
        runPass();
        QCOMPARE(phaseOf(id), quint32(CSpace::P_JOINING));
        QVERIFY(QFileInfo(f.path(QStringLiteral("spaces/Team"))).isDir());
        // The root of a Space has its own row named '/'. The exact count also catches a second
        // insert.
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_file"), QStringLiteral("SpaceID = %1 AND Name = '/'").arg(id)), 1);
    }

    // Foo_backup is taken already, so Foo has to become Foo_backup_2, with a.txt inside it. The
    // new place is stored as PreviousSpaceRoot, and the BackupSpaceRoot set before the pass has to
    // survive.
    void recoverWithBackupMovesTheFolderAside()
    {
        QVERIFY(f.touch(f.path(QStringLiteral("spaces/Foo/a.txt"))));
        QVERIFY(QDir().mkpath(f.path(QStringLiteral("spaces/Foo_backup"))));
        const quint32 id = spaceWithRoot(CSpace::P_RECOVER_BACKUPFS, QStringLiteral("spaces/Foo"));
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET BackupSpaceRoot = '/earlier' WHERE ID = %1").arg(id));
        CMemberFixture::loadSpaces();
        runPass();
        QVERIFY(QFileInfo(f.path(QStringLiteral("spaces/Foo_backup_2/a.txt"))).isFile());
        QCOMPARE(spaceColumn(id, QStringLiteral("PreviousSpaceRoot")).toString(), f.path(QStringLiteral("spaces/Foo_backup_2")));
        QCOMPARE(spaceColumn(id, QStringLiteral("BackupSpaceRoot")).toString(), QStringLiteral("/earlier"));
        // Compares the low 16 bits alone, so bits above them do not matter here: 0x10005 and 0x5
        // would count as the same phase.
        QCOMPARE(phaseOf(id) & 0xFFFF, quint32(CSpace::P_INIT_RECOVER));
    }

    // Archiving moves nothing: the file stays where it was, and the unchanged root is entered as
    // PreviousSpaceRoot.
    void leftArchiveKeepsTheFolder()
    {
        QVERIFY(f.touch(f.path(QStringLiteral("spaces/Team/a.txt"))));
        const quint32 id = spaceWithRoot(CSpace::P_USER_LEFT_ARCHIVE, QStringLiteral("spaces/Team"));
        CMemberFixture::loadSpaces();
        runPass();
        QCOMPARE(phaseOf(id), quint32(CSpace::P_ARCHIVED));
        QVERIFY(QFileInfo(f.path(QStringLiteral("spaces/Team/a.txt"))).isFile());
        QCOMPARE(spaceColumn(id, QStringLiteral("PreviousSpaceRoot")).toString(), f.path(QStringLiteral("spaces/Team")));
    }

    // A kick keeps what was never synchronised: the folder moves aside.
    void kickMovesTheFolderAsideAndRemovesTheSpace()
    {
        // With no Team_backup present the plain suffix is free, so no number is added.
        QVERIFY(f.touch(f.path(QStringLiteral("spaces/Team/unsynced.txt"))));
        const quint32 id = spaceWithRoot(CSpace::P_KICKED_DELETE_DELINFS, QStringLiteral("spaces/Team"));
        CMemberFixture::loadSpaces();
        runPass();
        QCOMPARE(phaseOf(id), quint32(CSpace::P_DELETED));
        QVERIFY(QFileInfo(f.path(QStringLiteral("spaces/Team_backup/unsynced.txt"))).isFile());
        // The row is still there to read P_DELETED from, but the manager no longer lists the
        // Space.
        QVERIFY(sSpaceManager()->getSpaceIDs().isEmpty());
    }

    // The Space's folder holds a link to a folder outside it. Deletion must remove the link
    // itself; a recursion that went through it would take precious.txt along.
    void deletedFolderUnlinksLinksWithoutFollowing()
    {
        QVERIFY(f.touch(f.path(QStringLiteral("outside/precious.txt"))));
        QVERIFY(f.touch(f.path(QStringLiteral("spaces/Team/a.txt"))));
        QVERIFY(QFile::link(f.path(QStringLiteral("outside")), f.path(QStringLiteral("spaces/Team/link"))));
        const quint32 id = spaceWithRoot(CSpace::P_USER_LEFT_DELETE_DELINFS, QStringLiteral("spaces/Team"));
        CMemberFixture::loadSpaces();
        runPass();
        QCOMPARE(phaseOf(id), quint32(CSpace::P_DELETED));
        QVERIFY(!QFileInfo::exists(f.path(QStringLiteral("spaces/Team"))));
        QVERIFY(QFileInfo(f.path(QStringLiteral("outside/precious.txt"))).isFile());
    }

    // A closing Space removes its own folder only: a row naming the Spaces
    // folder, another live Space's root (however spelt) or a folder around
    // one keeps the folder, and the Space still closes.
    void deletionKeepsFoldersThatAreNotTheSpacesOwn_data()
    {
        // The root is relative to the fixture's path, and removed tells whether spaces/Mine is
        // gone afterwards. An empty root gives the folder that holds the Spaces folder.
        QTest::addColumn<QString>("root");
        QTest::addColumn<bool>("removed");
        QTest::newRow("own folder") << QStringLiteral("spaces/Mine") << true;
        QTest::newRow("the Spaces folder") << QStringLiteral("spaces") << false;
        QTest::newRow("above the Spaces folder") << QString() << false;
        QTest::newRow("another Space's root") << QStringLiteral("spaces/Other") << false;
        // Differs from a live root in letter case alone, so a comparison of the exact text would
        // miss the match.
        QTest::newRow("other letter case") << QStringLiteral("spaces/OTHER") << false;
        QTest::newRow("above another Space") << QStringLiteral("spaces/Deep") << false;
        QTest::newRow("inside another Space") << QStringLiteral("spaces/Other/sub") << false;
        QTest::newRow("a link to another Space") << QStringLiteral("spaces/Link") << false;
        // Taken as text this begins like the closing Space's own folder, but once resolved it is
        // spaces/Other, the root of a live Space.
        QTest::newRow("dot dot") << QStringLiteral("spaces/Mine/../Other") << false;
    }

    void deletionKeepsFoldersThatAreNotTheSpacesOwn()
    {
        QFETCH(QString, root);
        QFETCH(bool, removed);
        QVERIFY(f.touch(f.path(QStringLiteral("spaces/Mine/mine.txt"))));
        QVERIFY(f.touch(f.path(QStringLiteral("spaces/Other/keep.txt"))));
        QVERIFY(f.touch(f.path(QStringLiteral("spaces/Other/sub/keep.txt"))));
        QVERIFY(f.touch(f.path(QStringLiteral("spaces/Deep/Below/keep.txt"))));
        QVERIFY(QFile::link(f.path(QStringLiteral("spaces/Other")), f.path(QStringLiteral("spaces/Link"))));
        // Two live Spaces own Other and Deep/Below. Deep itself is the root of neither, yet
        // removing it would remove Deep/Below with it.
        spaceWithRoot(CSpace::P_ACTIVE, QStringLiteral("spaces/Other"));
        spaceWithRoot(CSpace::P_ACTIVE, QStringLiteral("spaces/Deep/Below"));
        const quint32 id = spaceWithRoot(CSpace::P_USER_LEFT_DELETE_DELINFS, root);
        CMemberFixture::loadSpaces();
        runPass();
        QCOMPARE(phaseOf(id), quint32(CSpace::P_DELETED));
        // For the own folder Mine is gone and removed is true, so both sides are true. In the
        // other rows Mine has to be left standing, so both are false.
        QCOMPARE(!QFileInfo::exists(f.path(QStringLiteral("spaces/Mine"))), removed);
        QVERIFY(QFileInfo(f.path(QStringLiteral("spaces/Other/keep.txt"))).isFile());
        QVERIFY(QFileInfo(f.path(QStringLiteral("spaces/Other/sub/keep.txt"))).isFile());
        QVERIFY(QFileInfo(f.path(QStringLiteral("spaces/Deep/Below/keep.txt"))).isFile());
    }

    // The real root lies in elsewhere, and spaces/Team merely holds target.lnk pointing to it. The
    // pass has to remove that small folder as a whole and leave the real one, which an archived
    // Space keeps.
    void rootOutsideTheSpacesFolderLosesItsShortcut()
    {
        QVERIFY(QDir().mkpath(f.path(QStringLiteral("elsewhere/Team"))));
        QVERIFY(QDir().mkpath(f.path(QStringLiteral("spaces/Team"))));
        QVERIFY(QFile::link(f.path(QStringLiteral("elsewhere/Team")), f.path(QStringLiteral("spaces/Team/target.lnk"))));
        spaceWithRoot(CSpace::P_USER_LEFT_ARCHIVE, QStringLiteral("elsewhere/Team"));
        CMemberFixture::loadSpaces();
        runPass();
        QVERIFY(!QFileInfo::exists(f.path(QStringLiteral("spaces/Team"))));
        QVERIFY(QFileInfo(f.path(QStringLiteral("elsewhere/Team"))).isDir());
    }

    // A server deletion split over two passes. The first deletes on the server but fails on the
    // message to bob, so the Space keeps its phase and the retry delay comes back. The second has
    // to go on with the members.
    void serverDeletionResumesAtTheMembers()
    {
        QVERIFY(QDir().mkpath(f.path(QStringLiteral("spaces/Team"))));
        const quint32 id = spaceWithRoot(CSpace::P_DELETE_SERVER, QStringLiteral("spaces/Team"));
        CMemberFixture::member(id, CMemberFixture::address(QStringLiteral("bob")), CSpaceUser::U_ACTIVE, 1);
        CMemberFixture::member(id, CMemberFixture::address(QStringLiteral("carol")), CSpaceUser::U_ACTIVE, 1);
        CMemberFixture::loadSpaces();
        f.m_Recorder.m_FailDeletedFor = QStringList { QStringLiteral("bob") };
        QCOMPARE(runPass(), CSpacePhaseTask::RetryDelayMSecs);
        QCOMPARE(f.m_Deletion.m_Deleted.size(), 1);
        QCOMPARE(phaseOf(id), quint32(CSpace::P_DELETE_SERVER));
        // Just a lower bound, so the test does not depend on how far the first pass got through
        // the members.
        const int firstMessages = f.m_Recorder.m_Messages.size();
        QVERIFY(firstMessages >= 1);

        f.m_Recorder.m_FailDeletedFor.clear();
        // The messages are emptied but m_Deleted is not, so the size of 1 below shows that the
        // second pass did not delete on the server again, while the message counts belong to that
        // pass alone.
        f.m_Recorder.m_Messages.clear();
        runPass();
        QCOMPARE(f.m_Deletion.m_Deleted.size(), 1);
        QCOMPARE(f.m_Recorder.m_Messages.filter(QStringLiteral("deleted ")).size(), 3);
        QCOMPARE(f.m_Recorder.m_Messages.filter(QStringLiteral("kick ")).size(), 1);
        QCOMPARE(phaseOf(id), quint32(CSpace::P_DELETED));
    }

    // With the transfer layer's deletion the Space goes on its own server: a
    // WebDAV Space's folder is removed there with what it holds.
    void davSpaceIsDeletedOnItsServer()
    {
        CApacheDavServer dav;
        if (!dav.isInstalled())
            QSKIP("apache2 is not installed: scripts/deps.sh installs it");
        QVERIFY2(dav.start(), qPrintable(dav.errorText()));
        // Has to come before the first request, as the test server speaks plain http.
        CServerTrustStore::acceptPlainHttp(QUrl(dav.baseUrl()));
        // Turns the scheme into dav on a copy, because replace changes the string in place. It
        // changes every occurrence, so the rest of the share's address must not contain http.
        const CTransferUrl server(QString(dav.shareUrl()).replace(QStringLiteral("http"), QStringLiteral("dav")));
        CTransferUrl spaceUrl;
        {
            // The block destroys the creator before the pass runs, so that the deletion cannot
            // lean on its state. What is left of it is spaceUrl, filled by createSpace.
            CHostTransfer creator;
            QVERIFY2(creator.createSpace(0, server, 0, QString(), QStringLiteral("Team"), 0, QString(), QString(),
                                         QString(), QString(), 0, spaceUrl),
                     qPrintable(f.m_Database.log().lines().join(QLatin1Char('\n'))));
        }
        QVERIFY(dav.seed(QStringLiteral("Team/blob"), "content"));
        // A neighbour on the same share, to show that the deletion stops at the Space's own
        // folder.
        QVERIFY(dav.seed(QStringLiteral("Other/blob"), "stays"));

        QVERIFY(QDir().mkpath(f.path(QStringLiteral("spaces/Team"))));
        const quint32 id = spaceWithRoot(CSpace::P_DELETE_SERVER, QStringLiteral("spaces/Team"));
        // The URL column holds encrypted bytes, so the address is encrypted for alice and written
        // as an SQL blob literal in hex digits.
        const QByteArray url = encryptFor(QStringLiteral("alice"), spaceUrl.asString().toUtf8());
        QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_space SET URL = X'%1' WHERE ID = %2")
                                 .arg(QString::fromLatin1(url.toHex()))
                                 .arg(id)));
        CMemberFixture::loadSpaces();
        // Static, so that the installed pointer stays valid after the test has returned.
        static CHostSpaceServerDeletion hostDeletion;
        ISpaceServerDeletion::install(&hostDeletion);
        f.m_Recorder.m_Messages.clear();
        runPass();
        QCOMPARE(phaseOf(id), quint32(CSpace::P_DELETED));
        QVERIFY(!QFileInfo::exists(dav.shareFolder() + QStringLiteral("/Team")));
        QVERIFY(QFileInfo(dav.shareFolder() + QStringLiteral("/Other/blob")).isFile());
        QCOMPARE(f.m_Recorder.m_Messages.filter(QStringLiteral("kick ")).size(), 1);
    }

    // With no deletion installed the Space is not deleted on its server and
    // stays in its phase for a later pass.
    void noServerDeletionKeepsThePhase()
    {
        QVERIFY(QDir().mkpath(f.path(QStringLiteral("spaces/Team"))));
        const quint32 id = spaceWithRoot(CSpace::P_DELETE_SERVER, QStringLiteral("spaces/Team"));
        CMemberFixture::loadSpaces();
        ISpaceServerDeletion::install(nullptr);
        f.m_Recorder.m_Messages.clear();
        QCOMPARE(runPass(), CSpacePhaseTask::RetryDelayMSecs);
        QCOMPARE(phaseOf(id), quint32(CSpace::P_DELETE_SERVER));
        // A kick must not go out while the Space still exists on its server.
        QVERIFY(f.m_Recorder.m_Messages.filter(QStringLiteral("kick ")).isEmpty());
    }

    // The row names spaces/OLD while the folder on disk is spaces/old. The pass has to go on to
    // the same phase as in unpurgeWaitsForTheOwnDevice, where the test sets no backup at all.
    void unpurgeWithBackupInAnotherCaseCountsAsNone()
    {
        QVERIFY(QDir().mkpath(f.path(QStringLiteral("spaces/Team"))));
        QVERIFY(QDir().mkpath(f.path(QStringLiteral("spaces/old"))));
        const quint32 id = spaceWithRoot(CSpace::P_UNPURGE_SPACE_IN_FS, QStringLiteral("spaces/Team"));
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET BackupSpaceRoot = '%1' WHERE ID = %2")
                         .arg(f.path(QStringLiteral("spaces/OLD")))
                         .arg(id));
        CMemberFixture::loadSpaces();
        runPass();
        QCOMPARE(phaseOf(id), quint32(CSpace::P_UNPURGING_SPACE_IN_FS));
    }

    // The own join sets the phase in the synchronizer's transaction: a pass
    // that meets the Space before it knows its own device again waits.
    void unpurgeWaitsForTheOwnDevice()
    {
        QVERIFY(QDir().mkpath(f.path(QStringLiteral("spaces/Team"))));
        const quint32 id = spaceWithRoot(CSpace::P_UNPURGE_SPACE_IN_FS, QStringLiteral("spaces/Team"));
        // Kept so that the second half can put the device back after the row was set to 0.
        const quint32 device = spaceColumn(id, QStringLiteral("LocalDevice")).toUInt();
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET LocalDevice = 0 WHERE ID = %1").arg(id));
        CMemberFixture::loadSpaces();
        // Made after the load, so it counts the asserts of the pass. There must be none, because
        // meeting a Space without its device is a normal state and no programming error.
        CAssertSpy asserts;
        // Ten seconds of room either way, so the check tells a retry from other delays without
        // depending on the exact clock reading.
        QVERIFY(qAbs(runPass() - CSpacePhaseTask::RetryDelayMSecs) < 10000);
        QVERIFY2(asserts.count() == 0, qPrintable(asserts.expressions().join(QLatin1Char('\n'))));
        QCOMPARE(phaseOf(id), quint32(CSpace::P_UNPURGE_SPACE_IN_FS));

        dbtest::exec(QStringLiteral("UPDATE tbl_space SET LocalDevice = %1 WHERE ID = %2").arg(device).arg(id));
        CMemberFixture::loadSpaces();
        runPass();
        QCOMPARE(phaseOf(id), quint32(CSpace::P_UNPURGING_SPACE_IN_FS));
    }
};

ZQ_TEST_MAIN(CSpacePhaseTaskTest)
#include "CSpacePhaseTaskTest.moc"
