/*
 * Drives a delay registry directly, without events or the synchroniser. A lookup such as
 * getGlobalIDGroup() or getPathGroup() yields a group and may correct the path key; the add calls
 * then count a reference on the group and on its key, and the deref calls take them back. Signal
 * spies on the manager show when a key gets its first reference, changes its reason or directory
 * flag, or loses its last reference. The lookup by global ID has to come before the one by path,
 * since it decides which key is used.
 */
#include <QSignalSpy>
#include <QtTest>

#include "CSyncTestFixture.h"
#include "CTestEnvironment.h"
#include "sync/CDelayedEventManager.h"
#include "sync/CDelayedEventManagerPrivate.h"

namespace {

using Registry = CDelayedEventManagerPrivate;
using PathKey = Registry::PathKey;

Registry::DelayInfo info(const QString &reason, bool isDirectory = false)
{
    Registry::DelayInfo result;
    result.reason = reason;
    result.isDirectory = isDirectory;
    return result;
}

const QByteArray File = "FILEGLOBALID";
const PathKey KeyA(QStringLiteral("/d/"), QStringLiteral("a.txt"), false);
const PathKey KeyB(QStringLiteral("/d/"), QStringLiteral("b.txt"), false);

} // namespace

// The delay registry: groups, references on path keys and the signals the
// GUI learns the delayed entries from.
class CDelayedEventManagerPrivateTest : public QObject
{
    Q_OBJECT

    CSyncTestFixture f;
    QScopedPointer<CDelayedEventManager> m_Manager;
    // A registry of the test's own, built on the manager under test and the fixture's Space, so
    // that its groups can be changed and read directly. Its signals are emitted by m_Manager,
    // where the spies listen.
    QScopedPointer<Registry> d;
    QScopedPointer<QSignalSpy> m_Delayed;
    QScopedPointer<QSignalSpy> m_Undelayed;

    // What add() registers for a create-file event of the file at the key.
    void registerCreate(const QByteArray &fileGlobalID, PathKey &key, const QByteArray &versionGlobalID)
    {
        // The order matters: this lookup replaces the key by the one already recorded for the
        // file, and the path lookup must use the corrected key. For the second event KeyB turns
        // into KeyA here, so no group is made for KeyB.
        const Registry::GlobalIDGroup group = d->getGlobalIDGroup(key, fileGlobalID);
        const Registry::PathGroup pathGroup = d->getPathGroup(key);
        QVERIFY(d->addGlobalIDGroups({ { fileGlobalID, group } }, { { versionGlobalID, fileGlobalID } },
                                     info(QStringLiteral("Unable to create file/version"))));
        QVERIFY(d->addPathGroups({ { key, pathGroup } }, info(QStringLiteral("Unable to create file/version"))));
    }

    // Joins the arguments 1, path, and 2, name, and marks an entry in the trash by argument 4.
    // Argument 0 is the Space, 3 the directory flag and 5 the delay type.
    static QString keyOf(const QList<QVariant> &signal)
    {
        return signal.at(1).toString() + signal.at(2).toString() + (signal.at(4).toBool() ? "@trash" : "");
    }

private slots:
    void init()
    {
        QVERIFY(f.init());
        m_Manager.reset(new CDelayedEventManager(f.m_Space.data()));
        d.reset(new Registry(m_Manager.data(), f.m_Space.data()));
        m_Delayed.reset(new QSignalSpy(m_Manager.data(), &CDelayedEventManager::fileDelayed));
        m_Undelayed.reset(new QSignalSpy(m_Manager.data(), &CDelayedEventManager::fileUndelayed));
    }
    void cleanup()
    {
        // The registry emits on the manager while it is destroyed, so it has to go first, and the
        // Space both were built with goes last in f.cleanup().
        m_Delayed.reset();
        m_Undelayed.reset();
        d.reset();
        m_Manager.reset();
        f.cleanup();
    }

    void twoCreateEventsOfOneFileShareTheirGroupsAndKey()
    {
        PathKey first = KeyA;
        registerCreate(File, first, "V1");
        PathKey key = KeyB; // a later event names another key: the recorded one wins
        registerCreate(File, key, "V2");
        QCOMPARE(key, KeyA);
        QCOMPARE(d->globalIDGroup(File).count, 2);
        QCOMPARE(d->pathGroup(KeyA).count, 2);
        // Each of the two events refers to the key twice, once through the global ID group and
        // once through the path group: 2 * 2 = 4.
        QCOMPARE(d->delayInfo(KeyA).count, 4);
        QCOMPARE(d->getFileGlobalID("V2"), File);
        QCOMPARE(m_Delayed->count(), 1);
        const QList<QVariant> delayed = m_Delayed->first();
        QCOMPARE(delayed.at(0).toUInt(), f.m_SpaceID);
        QCOMPARE(keyOf(delayed), QStringLiteral("/d/a.txt"));
        QCOMPARE(delayed.at(3).toBool(), false);
        QCOMPARE(delayed.at(5).value<ZQ::FileDelayType>(), ZQ::FDT_RemoteEvent);

        // The IDs are read while the groups exist, since the second release removes both. The
        // first release brings the key from 4 references to 2 and stays silent; the second brings
        // it to 0 and emits one signal.
        const QList<int> groups { d->globalIDGroup(File).groupID, d->pathGroup(KeyA).groupID };
        QVERIFY(d->derefDelayGroups(groups));
        QCOMPARE(m_Undelayed->count(), 0);
        QVERIFY(d->derefDelayGroups(groups));
        QCOMPARE(m_Undelayed->count(), 1);
        QCOMPARE(m_Undelayed->first().at(5).value<ZQ::FileDelayType>(), ZQ::FDT_RemoteEvent);
        QVERIFY(d->isEmpty());
        QVERIFY(d->getFileGlobalID("V1").isEmpty());
    }

    void anotherReasonOrDirectoryFlagIsShownAgain()
    {
        QVERIFY(d->delayPath(KeyA, info(QStringLiteral("Unable to move file"))));
        QVERIFY(d->delayPath(KeyA, info(QStringLiteral("Unable to move file"))));
        QCOMPARE(m_Delayed->count(), 1);
        // The reason changes first, then only the directory flag. Together with the first delay
        // that makes three signals for four references; the repeated identical call added a
        // reference but no signal.
        QVERIFY(d->delayPath(KeyA, info(QStringLiteral("Unable to create directory"))));
        QVERIFY(d->delayPath(KeyA, info(QStringLiteral("Unable to create directory"), true)));
        QCOMPARE(m_Delayed->count(), 3);
        QCOMPARE(m_Delayed->last().at(3).toBool(), true);
        QCOMPARE(d->delayInfo(KeyA).count, 4);
        // A refreshed info that changes nothing is not shown again.
        QVERIFY(d->updateDelayInfo(KeyA, info(QStringLiteral("Unable to create directory"), true)));
        QCOMPARE(m_Delayed->count(), 3);
    }

    void movingAGroupCarriesItsReferences_data()
    {
        QTest::addColumn<bool>("oldKeyHasOtherReference");
        QTest::addColumn<bool>("newKeyDelayedAlike");
        QTest::newRow("old key left alone") << false << false;
        QTest::newRow("old key still referenced") << true << false;
        QTest::newRow("new key already delayed alike") << false << true;
    }
    // A group with two references moves from KeyA to KeyB and takes both along. KeyA is undelayed
    // only if nothing else refers to it, and KeyB is announced only if it was not already shown
    // with the same reason and flag.
    void movingAGroupCarriesItsReferences()
    {
        QFETCH(bool, oldKeyHasOtherReference);
        QFETCH(bool, newKeyDelayedAlike);
        const Registry::DelayInfo moveInfo = info(QStringLiteral("Unable to move file"));
        PathKey key = KeyA;
        const Registry::GlobalIDGroup group = d->getGlobalIDGroup(key, File);
        // Added twice from one lookup, as two events of the same file would do, so two references
        // have to move.
        QVERIFY(d->addGlobalIDGroup(File, group, moveInfo));
        QVERIFY(d->addGlobalIDGroup(File, group, moveInfo));
        if (oldKeyHasOtherReference)
            QVERIFY(d->addPathGroup(KeyA, d->getPathGroup(KeyA), moveInfo));
        if (newKeyDelayedAlike)
            QVERIFY(d->addPathGroup(KeyB, d->getPathGroup(KeyB), moveInfo));
        // Only the signals of the move itself are to be counted below.
        m_Delayed->clear();

        QVERIFY(d->updateGlobalIDGroupPath(File, KeyB, moveInfo));
        QCOMPARE(d->globalIDGroup(File).pathKey, KeyB);
        QCOMPARE(d->delayInfo(KeyB).count, newKeyDelayedAlike ? 3 : 2);
        QCOMPARE(m_Undelayed->count(), oldKeyHasOtherReference ? 0 : 1);
        QCOMPARE(d->delayInfo(KeyA).count, oldKeyHasOtherReference ? 1 : 0);
        QCOMPARE(m_Delayed->count(), newKeyDelayedAlike ? 0 : 1);

        // Both events are released at the new key.
        m_Undelayed->clear();
        QVERIFY(d->derefGlobalIDGroup(File));
        QVERIFY(d->derefGlobalIDGroup(File));
        // With its own reference KeyB went from 1 to 3 and is back at 1 after both releases, so it
        // stays delayed. Without one it drops from 2 to 0 and is undelayed once.
        QCOMPARE(m_Undelayed->count(), newKeyDelayedAlike ? 0 : 1);
        QCOMPARE(d->delayInfo(KeyB).count, newKeyDelayedAlike ? 1 : 0);
        QVERIFY(!d->hasGlobalIDGroup(File));
    }

    void unknownGroupIDsAreAssertedButDoNotFailTheRelease()
    {
        PathKey key = KeyA;
        registerCreate(File, key, "V1");
        CAssertSpy asserts;
        // The unknown ID stands first, so a release that stopped at it would leave the file's
        // group behind and fail the last check.
        QVERIFY(d->derefDelayGroups({ 999, d->globalIDGroup(File).groupID }));
        QCOMPARE(asserts.expressions(), QStringList { QStringLiteral("false") });
        QVERIFY(!d->hasGlobalIDGroup(File));
    }

    void refusalsAreAssertions()
    {
        CAssertSpy asserts;
        // A default key is invalid and refused by both lookups. The calls after it each break
        // another condition: an empty global ID, a key that is not delayed and a key without a
        // path group.
        PathKey empty;
        QVERIFY(!d->getGlobalIDGroup(empty, File).isValid());
        QVERIFY(!d->getPathGroup(empty).isValid());
        QVERIFY(!d->addGlobalIDGroup(QByteArray(), Registry::GlobalIDGroup(), info(QString())));
        QVERIFY(!d->undelayPath(KeyA));
        QVERIFY(!d->derefPathGroup(KeyA));
        QVERIFY(asserts.contains(QStringLiteral("pathKey.isValid()")));
        QVERIFY(asserts.contains(QStringLiteral("!globalID.isEmpty()")));
        QVERIFY(asserts.contains(QStringLiteral("m_DelayInfos.contains(pathKey)")));
        QVERIFY(asserts.contains(QStringLiteral("m_PathGroups.contains(pathKey)")));
        // A refused lookup uses up no group id.
        QCOMPARE(d->getPathGroup(KeyA).groupID, 1);
    }

    void clearStartsTheGroupIDsAgain()
    {
        PathKey key = KeyA;
        registerCreate(File, key, "V1");
        // KeyA's groups have already used up IDs, so KeyB gets a higher one; after clear() the
        // same lookup yields 1. Clearing emits no undelay signal for the keys it drops.
        QVERIFY(d->getPathGroup(KeyB).groupID > 1);
        d->clear();
        QVERIFY(d->isEmpty());
        QCOMPARE(d->getPathGroup(KeyB).groupID, 1);
        QCOMPARE(m_Undelayed->count(), 0);
    }

    void destroyingTheRegistryUndelaysEverything()
    {
        // Nothing was delayed here, and the signal for the whole Space still comes exactly once.
        // The reset in cleanup() then finds the pointer already empty.
        QSignalSpy all(m_Manager.data(), &CDelayedEventManager::fileAllUndelayed);
        d.reset();
        QCOMPARE(all.count(), 1);
        QCOMPARE(all.first().at(0).toUInt(), f.m_SpaceID);
        QCOMPARE(all.first().at(1).value<ZQ::FileDelayType>(), ZQ::FDT_RemoteEvent);
    }
};

ZQ_TEST_MAIN(CDelayedEventManagerPrivateTest)
#include "CDelayedEventManagerPrivateTest.moc"
