/*
 * Checks which events the generator builds for a user's action and what becomes of them up to the
 * hand-over. A test starts in a fresh database with one Space and its root row, adds the rows it
 * needs, runs actions on a generator and reads the collected entries. The first entry for a Space
 * locks that Space for the generator's event group; commit() then passes the entries, Space by
 * Space, to the hand-over object, which here just records them. Refused actions add no entry and
 * show up as failed assertions or log lines. Locks and the hand-over pointer outlive a generator,
 * so they have to be given back after each test.
 */
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include "../core/CMemberTestSupport.h"
#include "CTestEnvironment.h"
#include "core/CRightMap.h"
#include "db/CDBFileFlag.h"
#include "db/CDBVersionFlag.h"
#include "db/HistoryKinds.h"
#include "sync/CArchiveManager.h"
#include "sync/CGenerateEvent.h"

namespace {

// Records what the generator hands to the GUI event managers, by Space.
class CRecordingHandOver : public CGenerateEvent::IHandOver
{
public:
    // Records the call even when it then refuses it, and answers with m_Accept for every Space
    // alike.
    bool addEvents(CSpace &space, const CGuiEventEntryList &entries) override
    {
        m_Added.append(qMakePair(space.getSpaceID(), entries));
        return m_Accept;
    }
    void abortEvents(CSpace &space, const CGuiEventEntryList &entries) override
    {
        m_Aborted.append(qMakePair(space.getSpaceID(), entries));
    }

    // One pair for each call, in the order of the calls, so the index tells which Space came
    // first.
    QList<QPair<quint32, CGuiEventEntryList>> m_Added;
    QList<QPair<quint32, CGuiEventEntryList>> m_Aborted;
    // Set to false to make a hand-over fail; init() brings it back to true.
    bool m_Accept = true;
};

// Releases the Space locks of its current group when it goes, so that a
// failed check leaves no lock behind for the next test.
class CReleasingGenerator : public CGenerateEvent
{
public:
    // Releases the group that is current at that moment. After a successful commit() the generator
    // already has a new group, so a test that commits must unlock the committed group itself.
    ~CReleasingGenerator() { sSpacePathLockManager()->unlockPaths(getEventGroupGlobalID()); }
};

// Dir and File are complete flag sets of a visible row. Trashed is a single flag, meant to be
// combined with one of them.
constexpr quint32 Dir = CDBFileFlag::Directory | CDBFileFlag::Visible;
constexpr quint32 File = CDBFileFlag::Visible;
constexpr quint32 Trashed = CDBFileFlag::Trashed;

// Keeps the order of the entries, so comparing the list checks the order of the events as well as
// their types.
QList<int> typesOf(const CGuiEventEntryList &entries)
{
    QList<int> types;
    for (const CGuiEventEntry &entry : entries)
        types.append(entry.event.getEventType());
    return types;
}

// An event without the key gives an empty string instead of being left out, so positions in the
// result match positions in the entries.
QStringList stringsOf(const CGuiEventEntryList &entries, CEvent::AttributeKey key)
{
    QStringList values;
    for (const CGuiEventEntry &entry : entries)
        values.append(entry.event.getString(key));
    return values;
}

} // namespace

// The events of the user's actions: stamping, the Space lock of a group, the
// hand-over, and what each action builds from the rows.
class CGenerateEventTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;
    // The generator class holds a pointer to this member, so it has to stay at its address for as
    // long as it is set.
    CRecordingHandOver m_HandOver;
    // The folder must outlive the archive manager, whose versionCache path lies in it: it is made
    // first and removed last.
    QScopedPointer<QTemporaryDir> m_Folder;
    // Needed by exportVersion(), whose target lies below this manager's path for restored
    // versions.
    QScopedPointer<CArchiveManager> m_Archive;
    quint32 m_SpaceID = 0;
    quint32 m_RootID = 0;
    // Shared by files and versions and not reset between tests, so that global IDs stay unique: a
    // file may get FILE7 and its version VERSION8.
    int m_Counter = 0;

    // Adds an active Space in which the local user has the given rights, then loads the Spaces
    // again so that the new one is known. It makes no root row; a test that needs one adds it with
    // row().
    quint32 space(quint32 rights = CRightMap::eAllRights)
    {
        const quint32 id = m_World.insertSpace(CSpace::P_ACTIVE, rights);
        CMemberFixture::loadSpaces();
        return id;
    }

    // Inserts a file or folder row and returns it with its ID, or a default row if the insert
    // failed. versionInFolder is the version whose copy lies in the local folder, 0 for none; the
    // number need not belong to a version row. A spaceID of 0 stands for the Space of the test.
    CDBFile row(const QString &path, const QString &name, quint32 flags, quint32 versionInFolder = 0,
                quint32 spaceID = 0)
    {
        CDBFile file;
        file.setSpaceID(spaceID ? spaceID : m_SpaceID);
        file.setPath(path);
        file.setName(name);
        file.setFlags(flags);
        file.setGlobalID(QByteArray("FILE") + QByteArray::number(++m_Counter));
        file.setCreateTime(1000.0);
        file.setCreatorID(1);
        file.setCurrentVersionIDInFS(versionInFolder);
        // A trashed row also gets a trasher and a trash time, so that it looks like one that a
        // move into the trash has left behind.
        if (flags & CDBFileFlag::Trashed) {
            file.setTrasherID(1);
            file.setTrashTime(3000.0);
        }
        return file.insert() ? file : CDBFile();
    }

    // Takes the Space and the file from the given row, so a version cannot end up in another Space
    // than its file. Versions made here differ just in their global ID, their flags and their
    // file; size, content and time are equal.
    CDBVersion version(const CDBFile &file, quint32 flags = 0)
    {
        CDBVersion version;
        version.setSpaceID(file.getSpaceID());
        version.setFileID(file.getID());
        version.setFlags(flags);
        version.setSize(10);
        version.setGlobalID(QByteArray("VERSION") + QByteArray::number(++m_Counter));
        version.setResourceID(QByteArray("RES").leftJustified(30, '0'));
        version.setFingerprint(QByteArray(16, 'f'));
        version.setCreateTime(2000.0);
        version.setCreatorID(1);
        return version.insert() ? version : CDBVersion();
    }

    // The key with an empty path stands for the Space as a whole, which is what the generator
    // locks; the second part of the answer holds the groups that have the lock.
    static bool isLocked(quint32 spaceID, const QByteArray &group)
    {
        return sSpacePathLockManager()->lockOf(CGenerateEvent::LockKey(spaceID, CPath(), false)).second.contains(group);
    }

private slots:
    void init()
    {
        QVERIFY(m_World.setUp());
        m_Folder.reset(new QTemporaryDir);
        m_Archive.reset(new CArchiveManager(CPath::fromLocalPath(m_Folder->filePath(QStringLiteral("versionCache")))));
        // Assigning a fresh object drops what the last test recorded and leaves the address as it
        // is.
        m_HandOver = CRecordingHandOver();
        CGenerateEvent::setHandOver(&m_HandOver);
        // Must come before the root row, because row() falls back to m_SpaceID when no Space is
        // given.
        m_SpaceID = space();
        // The root of a Space is a row of its own, with an empty path and the name "/".
        m_RootID = row(QString(), QStringLiteral("/"), Dir).getID();
    }

    void cleanup()
    {
        // Cleared first, so that the generator class no longer points to the recording object
        // while the rest is taken down. The archive manager goes before the folder it works in.
        CGenerateEvent::setHandOver(nullptr);
        m_Archive.reset();
        m_Folder.reset();
        m_World.tearDown();
    }

    // Runs first: the counter starts with the program.
    void addEventStampsLocksAndNumbersFromZero()
    {
        CReleasingGenerator generator;
        generator.createDirectory(m_RootID, QStringLiteral("new"), false);
        generator.createDirectory(m_RootID, QStringLiteral("second"), false);

        QCOMPARE(generator.getEntries().size(), 2);
        const CEvent &event = generator.getEntries().first().event;
        // Numbers are given out across the whole program and not for each generator, so 0 and 1
        // can be expected only as long as no other test has added an event before.
        QCOMPARE(event.getUInt(CEvent::AK_EventID), 0u);
        QCOMPARE(generator.getEntries().last().guiEventID(), 1u);
        QVERIFY(event.header.isGuiEvent());
        QCOMPARE(event.header.getEventGroupGlobalID(), generator.getEventGroupGlobalID());
        QCOMPARE(event.header.getUserGlobalID(), QByteArray("DEVICE-ALICE"));
        // createDirectory() is not told the Space; it follows from the row of the parent folder.
        QCOMPARE(generator.getEntries().first().spaceID, m_SpaceID);
        QVERIFY(isLocked(m_SpaceID, generator.getEventGroupGlobalID()));
    }

    void secondGroupOnALockedSpaceGetsNothing()
    {
        CReleasingGenerator first;
        CReleasingGenerator second;
        // The first generator now holds the Space for its group, so both actions of the second one
        // must fail.
        first.createDirectory(m_RootID, QStringLiteral("a"), false);
        second.createDirectory(m_RootID, QStringLiteral("b"), false);
        second.createDirectory(m_RootID, QStringLiteral("c"), false);

        QCOMPARE(first.getEntries().size(), 1);
        QVERIFY(second.getEntries().isEmpty());
        // Two refused actions leave one failure, because the failures are a set of lock keys and
        // both concern the same Space.
        QCOMPARE(second.getLockFailures(), QSet<CGenerateEvent::LockKey>{CGenerateEvent::LockKey(m_SpaceID, CPath(), false)});
        QVERIFY(!isLocked(m_SpaceID, second.getEventGroupGlobalID()));
        // Committing nothing does not call the hand-over, but it still clears the lock failures,
        // so the generator can be used again.
        QVERIFY(second.commit().isEmpty());
        QVERIFY(m_HandOver.m_Added.isEmpty());
        QVERIFY(second.getLockFailures().isEmpty());
    }

    void commitHandsOverEachSpaceInAscendingOrder()
    {
        const quint32 other = space();
        // The order checked below means something only if the second Space has the higher ID.
        QVERIFY(other > m_SpaceID);
        const quint32 otherRoot = row(QString(), QStringLiteral("/"), Dir, 0, other).getID();
        CReleasingGenerator generator;
        // The Space with the higher ID comes first and last on purpose, so that ascending order in
        // the result cannot stem from the order of the actions.
        generator.createDirectory(otherRoot, QStringLiteral("late"), false);
        generator.createDirectory(m_RootID, QStringLiteral("early"), false);
        generator.createDirectory(otherRoot, QStringLiteral("late2"), false);
        // Read before commit(), which gives the generator a new group; afterwards the old ID could
        // no longer be asked for.
        const QByteArray group = generator.getEventGroupGlobalID();
        // The generator's destructor unlocks just its current group, so this guard releases the
        // committed one, also when a check fails halfway.
        const auto release = qScopeGuard([&group] { sSpacePathLockManager()->unlockPaths(group); });
        QVERIFY(isLocked(m_SpaceID, group));
        QVERIFY(isLocked(other, group));

        const QMap<quint32, CGuiEventEntry> handedOver = generator.commit();

        QCOMPARE(m_HandOver.m_Added.size(), 2);
        QCOMPARE(m_HandOver.m_Added[0].first, m_SpaceID);
        QCOMPARE(stringsOf(m_HandOver.m_Added[0].second, CEvent::AK_FileName), QStringList{"early"});
        QCOMPARE(m_HandOver.m_Added[1].first, other);
        // Inside one Space the order of the actions is kept.
        QCOMPARE(stringsOf(m_HandOver.m_Added[1].second, CEvent::AK_FileName), (QStringList{"late", "late2"}));
        QCOMPARE(handedOver.size(), 3);
        for (auto it = handedOver.constBegin(); it != handedOver.constEnd(); ++it)
            QCOMPARE(it.value().guiEventID(), it.key());
        // The group stays locked until its events are processed; the
        // generator goes on with a new group.
        QVERIFY(isLocked(other, group));
        QVERIFY(generator.getEntries().isEmpty());
        QVERIFY(generator.getEventGroupGlobalID() != group);

        // The map lists the entries by event ID, that is late, early, late2, so they arrive mixed.
        // abort() has to sort them by Space again: one entry for the lower ID, then two for the
        // other.
        CGenerateEvent::abort(handedOver.values());
        QCOMPARE(m_HandOver.m_Aborted.size(), 2);
        QCOMPARE(m_HandOver.m_Aborted[0].first, m_SpaceID);
        QCOMPARE(m_HandOver.m_Aborted[1].second.size(), 2);
    }

    void spaceGoneBeforeCommitLosesItsEntries()
    {
        const quint32 gone = space();
        const quint32 goneRoot = row(QString(), QStringLiteral("/"), Dir, 0, gone).getID();
        CReleasingGenerator generator;
        generator.createDirectory(goneRoot, QStringLiteral("lost"), false);
        generator.createDirectory(m_RootID, QStringLiteral("kept"), false);
        // The row is deleted and the manager is told to forget the Space; otherwise it could still
        // answer from memory and commit() would find the Space.
        QVERIFY(dbtest::exec(QStringLiteral("DELETE FROM tbl_space WHERE ID = %1").arg(gone)));
        sSpaceManager()->forgetSpace(gone);

        const QByteArray group = generator.getEventGroupGlobalID();
        const QMap<quint32, CGuiEventEntry> handedOver = generator.commit();
        // Nobody processes the events in this test, so the lock of the committed group is released
        // by hand.
        sSpacePathLockManager()->unlockPaths(group);
        // The entry of the lost Space is dropped without holding up the other one, and the
        // hand-over is called once.
        QCOMPARE(handedOver.size(), 1);
        QCOMPARE(handedOver.first().event.getString(CEvent::AK_FileName), QStringLiteral("kept"));
        QCOMPARE(m_HandOver.m_Added.size(), 1);
    }

    void failedHandOverReleasesTheGroup()
    {
        // Refuses the hand-over, as if the event manager had not taken the entries.
        m_HandOver.m_Accept = false;
        CReleasingGenerator generator;
        generator.createDirectory(m_RootID, QStringLiteral("a"), false);
        const QByteArray group = generator.getEventGroupGlobalID();
        QVERIFY(generator.commit().isEmpty());
        // Nobody will process these events and so release the lock later, which is why commit()
        // has to do it; otherwise the Space would stay blocked for other groups.
        QVERIFY(!isLocked(m_SpaceID, group));
    }

    void createDirectory_data()
    {
        QTest::addColumn<bool>("inRoot");
        QTest::addColumn<quint32>("parentFlags");
        QTest::addColumn<bool>("inTrash");
        QTest::addColumn<bool>("trashed");
        QTest::addColumn<QString>("path");
        // The inTrash argument counts for the root alone, which is never trashed itself. Below it
        // the parent decides: a folder outside the trash gives an untrashed child even with the
        // argument true, and a trashed folder gives a trashed child with the argument false.
        QTest::newRow("root, in trash") << true << Dir << true << true << "/";
        QTest::newRow("root") << true << Dir << false << false << "/";
        QTest::newRow("folder, flag ignored") << false << Dir << true << false << "/parent/";
        QTest::newRow("trashed folder") << false << (Dir | Trashed) << false << true << "/parent/";
    }

    void createDirectory()
    {
        QFETCH(bool, inRoot);
        QFETCH(quint32, parentFlags);
        QFETCH(bool, inTrash);
        QFETCH(bool, trashed);
        QFETCH(QString, path);
        // In the root rows parentFlags has no effect, because the row made by init() is used.
        const quint32 parent = inRoot ? m_RootID : row(QStringLiteral("/"), QStringLiteral("parent"), parentFlags).getID();

        CReleasingGenerator generator;
        generator.createDirectory(parent, QStringLiteral("new"), inTrash);

        QCOMPARE(typesOf(generator.getEntries()), QList<int>{CEvent::ET_CreateDirectory});
        const CEvent &event = generator.getEntries().first().event;
        QCOMPARE(event.getString(CEvent::AK_FilePath), path);
        QCOMPARE(event.getString(CEvent::AK_FileName), QStringLiteral("new"));
        QCOMPARE(event.getUInt(CEvent::AK_FilePermissions), 0x7755u);
        QCOMPARE(event.getByteArray(CEvent::AK_FileCreatorID), QByteArray("DEVICE-ALICE"));
        QCOMPARE(event.getBool(CEvent::AK_TargetTrashed), trashed);
        // The trasher goes with the trashed flag; an untrashed folder has an empty one.
        QCOMPARE(event.getByteArray(CEvent::AK_FileTrasherID), trashed ? QByteArray("DEVICE-ALICE") : QByteArray());
        // Creating a folder names no history event, unlike the import of a file in importFile().
        QCOMPARE(generator.getEntries().first().historyEvent, int(History::H_E_UNKNOWN));
    }

    void createDirectoryRefusesBadParentsAndNames()
    {
        CAssertSpy asserts;
        CReleasingGenerator generator;
        // No row has this ID, so the parent check refuses it before the name matters.
        generator.createDirectory(9999, QStringLiteral("new"), false);
        // A name must be a single path component: ".." and "a/b" would both lead to a place other
        // than directly below the parent.
        generator.createDirectory(m_RootID, QStringLiteral(".."), false);
        generator.createDirectory(m_RootID, QStringLiteral("a/b"), false);
        generator.createDirectory(m_SpaceID, CPath::fromLocalPath(QStringLiteral("/")), false);
        QVERIFY(generator.getEntries().isEmpty());
        QVERIFY(asserts.contains(QStringLiteral("ok && targetParent.isValid()")));
        QVERIFY(asserts.contains(QStringLiteral("!path.getName().isEmpty()")));
        QCOMPARE(asserts.count(), 4);
    }

    void renamingAFolderMovesEverythingBelowIt()
    {
        const CDBFile docs = row(QStringLiteral("/"), QStringLiteral("docs"), Dir);
        // Inserted before its own folder, so that the order of the events cannot simply follow the
        // row IDs.
        row(QStringLiteral("/docs/sub/"), QStringLiteral("b.txt"), File);
        row(QStringLiteral("/docs/"), QStringLiteral("sub"), Dir);
        row(QStringLiteral("/docs/"), QStringLiteral("a.txt"), File);
        // Trashed entries stay behind when a folder outside the trash is renamed, so this row gets
        // no event.
        row(QStringLiteral("/docs/"), QStringLiteral("old.txt"), File | Trashed);
        // Shares the first letters with /docs/ but does not lie below it; a comparison without the
        // closing slash would take it along.
        row(QStringLiteral("/docsx/"), QStringLiteral("c.txt"), File);

        CReleasingGenerator generator;
        // A target of 0 leaves the folder where it is, so this is a plain rename.
        generator.move(docs.getID(), 0, QStringLiteral("papers"), CGenerateEvent::TM_Keep);

        const CGuiEventEntryList &entries = generator.getEntries();
        QCOMPARE(typesOf(entries),
                 (QList<int>{CEvent::ET_MoveDirectory, CEvent::ET_MoveFile, CEvent::ET_MoveDirectory, CEvent::ET_MoveFile}));
        QCOMPARE(entries[0].event.getString(CEvent::AK_FileNewName), QStringLiteral("papers"));
        // The folder itself gets a new name and no new path; the entries below it get a new path
        // and keep their names.
        QVERIFY(!entries[0].event.contains(CEvent::AK_FileNewPath));
        // Entries come after the folder that holds them: docs, then a.txt and sub, then b.txt,
        // whose path "/docs/sub/" becomes "/papers/sub/".
        QCOMPARE(stringsOf(entries, CEvent::AK_FileNewPath),
                 (QStringList{QString(), "/papers/", "/papers/", "/papers/sub/"}));
        QCOMPARE(entries[2].event.getString(CEvent::AK_FileName), QStringLiteral("sub"));
        QVERIFY(!entries[1].event.contains(CEvent::AK_FileNewName));
    }

    // Space-relative paths every member can hold: 157 characters for a
    // file, 144 for a folder (a 100-character root is the longest).
    void movesPastThePathBudgetAreRefusedWhole_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<QString>("childName");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<bool>("deep");
        QTest::addColumn<int>("trashMode");
        QTest::addColumn<int>("expectedEvents");
        const QString child(120, QLatin1Char('c'));
        // The child's new path has 1 + 20 + 1 + 120 = 142 characters and fits into 157. With 60
        // letters in the next row it has 182, and the folder, though short enough itself, must not
        // move either.
        QTest::newRow("rename within the budget") << "docs" << child << QString(20, 'n') << false
                                                  << int(CGenerateEvent::TM_Keep) << 2;
        QTest::newRow("rename carries the file past") << "docs" << child << QString(60, 'n') << false
                                                      << int(CGenerateEvent::TM_Keep) << 0;
        // The target is "/", 40 letters and "/more/", 47 characters in all; with "docs/" and the
        // 120 letters of the child this makes 172.
        QTest::newRow("move into a deep folder") << "docs" << child << QString() << true
                                                 << int(CGenerateEvent::TM_Keep) << 0;
        // Here the folder breaks its own limit, 151 against 144, while the child with 1 + 150 + 1
        // + 5 = 157 would still fit.
        QTest::newRow("the folder itself past") << "docs" << "f.txt" << QString(150, 'n') << false
                                                << int(CGenerateEvent::TM_Keep) << 0;
        // The same folder, child and target as in the row refused before, but a move into the
        // trash gets through.
        QTest::newRow("into the trash") << "docs" << child << QString() << true
                                        << int(CGenerateEvent::TM_ToTrash) << 2;
    }

    void movesPastThePathBudgetAreRefusedWhole()
    {
        QFETCH(QString, folderName);
        QFETCH(QString, childName);
        QFETCH(QString, newName);
        QFETCH(bool, deep);
        QFETCH(int, trashMode);
        QFETCH(int, expectedEvents);
        const CDBFile folder = row(QStringLiteral("/"), folderName, Dir);
        row(QLatin1Char('/') + folderName + QLatin1Char('/'), childName, File);
        // 0 keeps the folder in its parent, so a row that is not deep is a rename; an empty
        // newName in turn keeps the name.
        quint32 targetID = 0;
        if (deep) {
            const QString deepName(40, QLatin1Char('d'));
            row(QStringLiteral("/"), deepName, Dir);
            targetID = row(QLatin1Char('/') + deepName + QLatin1Char('/'), QStringLiteral("more"), Dir).getID();
        }

        CReleasingGenerator generator;
        generator.move(folder.getID(), targetID, newName, trashMode);

        // Either the folder and its child both get an event or neither does. A refusal is written
        // to the log, and a move that fits must not write that line.
        QCOMPARE(generator.getEntries().size(), expectedEvents);
        QCOMPARE(m_World.m_Database.log().contains(QStringLiteral("move refused")), expectedEvents == 0);
    }

    void restoringATrashedFolderTakesOnlyItsTrashedEntries()
    {
        const CDBFile bin = row(QStringLiteral("/"), QStringLiteral("bin"), Dir | Trashed);
        row(QStringLiteral("/bin/"), QStringLiteral("x.txt"), File | Trashed);
        // Not trashed although its folder is, so restoring the folder leaves it out.
        row(QStringLiteral("/bin/"), QStringLiteral("y.txt"), File);

        CReleasingGenerator generator;
        generator.move(bin.getID(), 0, QString(), CGenerateEvent::TM_FromTrash);

        const CGuiEventEntryList &entries = generator.getEntries();
        QCOMPARE(typesOf(entries), (QList<int>{CEvent::ET_MoveDirectory, CEvent::ET_MoveFile}));
        // The events say that the source was in the trash and the target is not, and they carry no
        // trasher any more.
        for (const CGuiEventEntry &entry : entries) {
            QVERIFY(entry.event.getBool(CEvent::AK_SourceTrashed));
            QVERIFY(!entry.event.getBool(CEvent::AK_TargetTrashed));
            QVERIFY(!entry.event.contains(CEvent::AK_FileTrasherID));
        }

        // Trashed on its own, a file lies in a folder outside the trash.
        row(QStringLiteral("/"), QStringLiteral("kept"), Dir);
        const CDBFile alone = row(QStringLiteral("/kept/"), QStringLiteral("t.txt"), File | Trashed);
        // The same generator goes on: its own group holds the Space lock, so a further action is
        // not refused. The third entry follows the two from above.
        generator.move(alone.getID(), 0, QString(), CGenerateEvent::TM_FromTrash);
        QCOMPARE(generator.getEntries().size(), 3);
        QCOMPARE(generator.getEntries().last().event.getByteArray(CEvent::AK_FileGlobalID), alone.getGlobalID());
    }

    void trashingAFileSetsTrasherAndTime()
    {
        // A file marked with a name conflict can go into the trash like any other.
        const CDBFile file = row(QStringLiteral("/"), QStringLiteral("f.txt"), File | CDBFileFlag::NameConflict);
        CReleasingGenerator generator;
        generator.move(file.getID(), 0, QString(), CGenerateEvent::TM_ToTrash);
        QCOMPARE(generator.getEntries().size(), 1);
        const CEvent &event = generator.getEntries().first().event;
        QVERIFY(event.getBool(CEvent::AK_TargetTrashed));
        QCOMPARE(event.getByteArray(CEvent::AK_FileTrasherID), QByteArray("DEVICE-ALICE"));
        // The row had no trash time before, so there is no fixed value to compare with; being
        // valid is enough.
        QVERIFY(event.getDateTime(CEvent::AK_FileTrashTime).isValid());
        QCOMPARE(event.getByteArray(CEvent::AK_FileGlobalID), file.getGlobalID());
    }

    void moveRefusesMissingParentsAndMovesIntoItself()
    {
        // No row exists for /gone/, so the parent of this file cannot be found, even though the
        // rename itself needs no other folder.
        const CDBFile orphan = row(QStringLiteral("/gone/"), QStringLiteral("f.txt"), File);
        const CDBFile docs = row(QStringLiteral("/"), QStringLiteral("docs"), Dir);
        const CDBFile inner = row(QStringLiteral("/docs/"), QStringLiteral("inner"), Dir);

        CAssertSpy asserts;
        CReleasingGenerator generator;
        generator.move(orphan.getID(), 0, QStringLiteral("g.txt"), CGenerateEvent::TM_Keep);
        QVERIFY(m_World.m_Database.log().contains(QStringLiteral("unable to get current parent of")));
        QVERIFY(asserts.contains(QStringLiteral("false")));
        // A folder cannot go below itself, neither into a folder further down nor directly into
        // itself, because its new path would then contain itself.
        generator.move(docs.getID(), inner.getID(), QString(), CGenerateEvent::TM_Keep);
        generator.move(docs.getID(), docs.getID(), QString(), CGenerateEvent::TM_Keep);
        generator.move(9999, m_RootID, QString(), CGenerateEvent::TM_Keep);
        generator.move(inner.getID(), 0, QStringLiteral("../up"), CGenerateEvent::TM_Keep);
        QVERIFY(asserts.contains(QStringLiteral("ok && source.isValid()")));
        QVERIFY(asserts.contains(QStringLiteral("oneComponent")));
        // One assertion for each of the five moves: each is refused once and goes no further.
        QCOMPARE(asserts.count(), 5);
        QVERIFY(generator.getEntries().isEmpty());
    }

    void importFile_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("exact name") << "Report.txt" << true;
        // On a file system that ignores letter case this path would open Report.txt, so a plain
        // check for existence would pass there. The import insists on the exact spelling.
        QTest::newRow("other letter case") << "report.txt" << false;
        QTest::newRow("folder") << "folder" << false;
    }

    void importFile()
    {
        QFETCH(QString, source);
        QFETCH(bool, accepted);
        // Opening the file for writing is what creates it; an empty file is enough, as the event
        // carries the path and not the content.
        QFile file(m_Folder->filePath(QStringLiteral("Report.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(QDir(m_Folder->path()).mkdir(QStringLiteral("folder")));

        CAssertSpy asserts;
        CReleasingGenerator generator;
        const CPath sourcePath = CPath::fromLocalPath(m_Folder->filePath(source));
        // No row exists for the folder /in/, and the import is accepted all the same.
        generator.importFile(m_SpaceID, CPath::fromLocalPath(QStringLiteral("/in/Report.txt")), sourcePath);

        QCOMPARE(generator.getEntries().size(), accepted ? 1 : 0);
        if (!accepted) {
            QVERIFY(asserts.contains(QStringLiteral("(info.exists(Qt::CaseSensitive) && !info.isDir())")));
            return;
        }
        const CGuiEventEntry &entry = generator.getEntries().first();
        QCOMPARE(entry.event.getEventType(), CEvent::ET_ImportFileVersion);
        QCOMPARE(entry.historyEvent, int(History::H_E_CREATE_FILE));
        // The event holds both ends: the full path of the source on disk, and the path and name
        // inside the Space.
        QCOMPARE(entry.event.getString(CEvent::AK_ImportPathAndName), sourcePath.toString());
        QCOMPARE(entry.event.getString(CEvent::AK_FilePath), QStringLiteral("/in/"));
        QCOMPARE(entry.event.getString(CEvent::AK_FileName), QStringLiteral("Report.txt"));
    }

    void exportVersion_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain name") << "report.txt" << true;
        // With the C++ escapes resolved the name is ..\..\x. It holds no forward slash, but where
        // the backslash separates folders it would lead out of the target folder.
        QTest::newRow("backslash") << "..\\..\\x" << false;
        QTest::newRow("dot dot") << ".." << false;
    }

    void exportVersion()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        // Names of other members reach the rows unchecked by this device.
        const CDBFile file = row(QStringLiteral("/"), QStringLiteral("placeholder"), File);
        // The row is inserted with a harmless name and renamed directly in the table, so that no
        // check on the way in can get between the test and exportVersion().
        QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_file SET Name = '%1' WHERE ID = %2").arg(name).arg(file.getID())));
        const CDBVersion stored = version(file);
        QVERIFY(stored.getID() != 0);

        CAssertSpy asserts;
        CReleasingGenerator generator;
        // Filled by the call; it has to stay empty on a refusal, so that the caller has no path to
        // go on with.
        CPath target;
        generator.exportVersion(stored.getID(), target);

        if (!accepted) {
            QVERIFY(target.isEmpty());
            QVERIFY(generator.getEntries().isEmpty());
            QVERIFY(asserts.contains(QStringLiteral("singleComponent")));
            return;
        }
        // The version ID is a folder of its own below the restored versions, which keeps exports
        // of files with the same name apart: version 7 goes to 7/report.txt.
        const CPath expected =
            m_Archive->getRestoredVersionsPath().childPath(QString::number(stored.getID())).childPath(name);
        QCOMPARE(target, expected);
        // The folder must exist as soon as the call returns; the file itself is left to the event.
        QVERIFY(QFileInfo(expected.getParent().toString()).isDir());
        QCOMPARE(typesOf(generator.getEntries()), QList<int>{CEvent::ET_ExportFileVersion});
        const CEvent &event = generator.getEntries().first().event;
        QCOMPARE(event.getString(CEvent::AK_ExportPathAndName), expected.toString());
        QCOMPARE(event.getByteArray(CEvent::AK_VersionGlobalID), stored.getGlobalID());
    }

    void actionsWithoutTheRightAddNothing_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("right");
        for (const char *action : {"createDirectory", "move", "importFile", "setCurrentVersion", "setComment"})
            QTest::newRow(action) << action << "eFileChange";
        for (const char *action : {"deleteVersion", "deleteFinally", "emptyTrash"})
            QTest::newRow(action) << action << "eFileDeleteFinally";
        QTest::newRow("publishVersion") << "publishVersion" << "eFilePublishVersion";
        // This action is content with either of two rights, as unpublishVersion() shows, so the
        // text looked for is one part of a longer condition, up to the parenthesis that closes it.
        QTest::newRow("unpublishVersion") << "unpublishVersion" << "eFileDeleteFinally)";
    }

    void actionsWithoutTheRightAddNothing()
    {
        QFETCH(QString, action);
        QFETCH(QString, right);
        // A second Space where the local user may only read. The one made by init() grants all
        // rights and would let the actions through.
        const quint32 readOnly = space(CRightMap::eRead);
        const CDBFile root = row(QString(), QStringLiteral("/"), Dir, 0, readOnly);
        // Trashed, so that deleteFinally() and emptyTrash() would have something to delete.
        // Nothing but the missing right is then left as a reason for the refusal.
        const CDBFile file = row(QStringLiteral("/"), QStringLiteral("f.txt"), File | Trashed, 0, readOnly);
        const CDBVersion stored = version(file);
        QFile source(m_Folder->filePath(QStringLiteral("in.txt")));
        QVERIFY(source.open(QIODevice::WriteOnly));

        CAssertSpy asserts;
        CReleasingGenerator generator;
        if (action == QLatin1String("createDirectory"))
            generator.createDirectory(root.getID(), QStringLiteral("new"), false);
        else if (action == QLatin1String("move"))
            generator.move(file.getID(), root.getID(), QStringLiteral("g.txt"), CGenerateEvent::TM_Keep);
        else if (action == QLatin1String("importFile"))
            generator.importFile(readOnly, CPath::fromLocalPath(QStringLiteral("/in.txt")),
                                 CPath::fromLocalPath(source.fileName()));
        else if (action == QLatin1String("setCurrentVersion"))
            generator.setCurrentVersion(stored.getID());
        else if (action == QLatin1String("setComment"))
            generator.setComment(stored.getID(), QStringLiteral("nice"), QStringList());
        else if (action == QLatin1String("deleteVersion"))
            generator.deleteVersion(stored.getID());
        else if (action == QLatin1String("deleteFinally"))
            generator.deleteFinally(file.getID());
        else if (action == QLatin1String("emptyTrash"))
            generator.emptyTrash(readOnly);
        else if (action == QLatin1String("publishVersion"))
            generator.publishVersion(file.getID(), stored.getID());
        else
            generator.unpublishVersion(stored.getID());

        QVERIFY(generator.getEntries().isEmpty());
        // Exactly one assertion means that the right is checked and the action ends there, without
        // running into further checks.
        QCOMPARE(asserts.count(), 1);
        QVERIFY2(asserts.expressions().first().contains(QStringLiteral("getLocalUserRights() & CRightMap::") + right),
                 qPrintable(asserts.expressions().first()));
    }

    // ---- versions, final deletion, local copies, publishing, comments

    void setCurrentVersionListsConflictedVersions_data()
    {
        QTest::addColumn<bool>("withConflicts");
        QTest::newRow("none") << false;
        QTest::newRow("two") << true;
    }

    void setCurrentVersionListsConflictedVersions()
    {
        QFETCH(bool, withConflicts);
        const CDBFile file = row(QStringLiteral("/"), QStringLiteral("f.txt"), File);
        // Has no conflict flag, so its ID must not turn up in the list of conflicted versions.
        const CDBVersion current = version(file);
        QList<QByteArray> conflicted;
        if (withConflicts) {
            conflicted << version(file, CDBVersionFlag::Conflicted).getGlobalID()
                       << version(file, CDBVersionFlag::Conflicted).getGlobalID();
        }

        CReleasingGenerator generator;
        generator.setCurrentVersion(current.getID());

        QCOMPARE(typesOf(generator.getEntries()), QList<int>{CEvent::ET_SetCurrentFileVersion});
        const CEvent &event = generator.getEntries().first().event;
        QCOMPARE(event.getByteArray(CEvent::AK_VersionGlobalID), current.getGlobalID());
        // Without conflicts the key is left out of the event altogether instead of being sent with
        // an empty list.
        QCOMPARE(event.contains(CEvent::AK_ConflictedVersionGlobalIDs), withConflicts);
        QCOMPARE(event.getConflictedVersionGlobalIDs(), conflicted);
    }

    void deleteFinallyRefusesEntriesOutsideTheTrash()
    {
        const CDBFile folder = row(QStringLiteral("/"), QStringLiteral("kept"), Dir);
        CAssertSpy asserts;
        CReleasingGenerator generator;
        // One folder exists but lies outside the trash, the other ID has no row. The same
        // condition covers both, so its text is expected twice.
        generator.deleteFinally(folder.getID());
        generator.deleteFinally(9999);
        QVERIFY(generator.getEntries().isEmpty());
        QCOMPARE(asserts.expressions(), (QStringList{"ok && file.isValid() && file.isTrashed()", "ok && file.isValid() && file.isTrashed()"}));
    }

    void deleteFinallySendsVersionsFirstAndFoldersInnermostFirst()
    {
        const CDBFile bin = row(QStringLiteral("/"), QStringLiteral("bin"), Dir | Trashed);
        const CDBFile sub = row(QStringLiteral("/bin/"), QStringLiteral("sub"), Dir | Trashed);
        const CDBFile file = row(QStringLiteral("/bin/sub/"), QStringLiteral("f.txt"), File | Trashed);
        const CDBVersion oldest = version(file);
        // Already deleted, so it must get no second delete event. It sits between the other two to
        // show that it is skipped and does not end the list.
        version(file, CDBVersionFlag::Deleted);
        const CDBVersion newest = version(file);

        CReleasingGenerator generator;
        generator.deleteFinally(bin.getID());

        const CGuiEventEntryList &entries = generator.getEntries();
        // The file f.txt gets no event of its own; it is represented by its versions. They come
        // before the folders, so that a folder is deleted after what it holds.
        QCOMPARE(typesOf(entries), (QList<int>{CEvent::ET_DeleteFileVersion, CEvent::ET_DeleteFileVersion,
                                               CEvent::ET_DeleteDirectory, CEvent::ET_DeleteDirectory}));
        QCOMPARE(entries[0].event.getByteArray(CEvent::AK_VersionGlobalID), oldest.getGlobalID());
        QCOMPARE(entries[1].event.getByteArray(CEvent::AK_VersionGlobalID), newest.getGlobalID());
        QCOMPARE(entries[0].event.getByteArray(CEvent::AK_VersionDeleterID), QByteArray("DEVICE-ALICE"));
        // Version events carry no file name, hence the two empty strings. The inner folder sub
        // comes before bin.
        QCOMPARE(stringsOf(entries, CEvent::AK_FileName), (QStringList{QString(), QString(), "sub", "bin"}));
        QCOMPARE(entries[2].event.getString(CEvent::AK_FilePath), sub.getPath());
    }

    void emptyTrashDeletesEveryTrashedEntry()
    {
        CReleasingGenerator generator;
        // An empty trash is no error: nothing is added and the generator can be used for the
        // second call.
        generator.emptyTrash(m_SpaceID);
        QVERIFY(generator.getEntries().isEmpty());

        row(QStringLiteral("/"), QStringLiteral("bin"), Dir | Trashed);
        row(QStringLiteral("/bin/"), QStringLiteral("inner"), Dir | Trashed);
        row(QStringLiteral("/"), QStringLiteral("kept"), Dir);
        // Lies in a folder outside the trash but is trashed itself, so its version is deleted
        // while the folder "kept" gets no event.
        version(row(QStringLiteral("/kept/"), QStringLiteral("t.txt"), File | Trashed));
        generator.emptyTrash(m_SpaceID);
        QCOMPARE(typesOf(generator.getEntries()),
                 (QList<int>{CEvent::ET_DeleteFileVersion, CEvent::ET_DeleteDirectory, CEvent::ET_DeleteDirectory}));
        QCOMPARE(stringsOf(generator.getEntries(), CEvent::AK_FileName), (QStringList{QString(), "inner", "bin"}));
    }

    void purgeTakesFilesWithACopyInTheFolder()
    {
        // The last argument decides: 1 and 5 stand for a copy in the local folder, 0 for none, so
        // away.txt has nothing to remove.
        row(QStringLiteral("/"), QStringLiteral("here.txt"), File, 1);
        row(QStringLiteral("/"), QStringLiteral("away.txt"), File, 0);
        const CDBFile dir = row(QStringLiteral("/"), QStringLiteral("d"), Dir);
        row(QStringLiteral("/d/"), QStringLiteral("x.txt"), File, 5);

        CReleasingGenerator generator;
        // Purging the root reaches files at any depth, here here.txt and x.txt, but gives no event
        // for the root or for the folder d.
        generator.purge(m_RootID);
        QCOMPARE(typesOf(generator.getEntries()), (QList<int>{CEvent::ET_PurgeFile, CEvent::ET_PurgeFile}));
        generator.purge(dir.getID());
        const CGuiEventEntryList &entries = generator.getEntries();
        // The first two entries stem from the root, so they are skipped. Purging d names x.txt
        // again and then the folder itself, the file first.
        QCOMPARE(typesOf(entries.mid(2)), (QList<int>{CEvent::ET_PurgeFile, CEvent::ET_PurgeDirectory}));
        QCOMPARE(entries.last().event.getString(CEvent::AK_FileName), QStringLiteral("d"));
        // The key is present and false: the files below have events of their own.
        QVERIFY(entries.last().event.contains(CEvent::AK_IsRecursive));
        QVERIFY(!entries.last().event.getBool(CEvent::AK_IsRecursive));
    }

    void unpurgeStartsWithTheFolder()
    {
        const CDBFile dir = row(QStringLiteral("/"), QStringLiteral("d"), Dir);
        // No copy in the local folder, so it is fetched back. It is inserted before its folder, to
        // show that the order comes from the generator.
        row(QStringLiteral("/d/sub/"), QStringLiteral("y.txt"), File, 0);
        row(QStringLiteral("/d/"), QStringLiteral("sub"), Dir, 0);
        // Has a copy already and must therefore get no event.
        row(QStringLiteral("/d/"), QStringLiteral("here.txt"), File, 3);

        CReleasingGenerator generator;
        // The root has no event of its own, so without recursion nothing is left to do.
        generator.unpurge(m_RootID, false);
        QVERIFY(generator.getEntries().isEmpty());
        generator.unpurge(dir.getID(), false);
        QCOMPARE(typesOf(generator.getEntries()), QList<int>{CEvent::ET_UnPurgeDirectory});
        // Folders come before the file in them, the reverse of purge(), because a file needs its
        // folder first. The entry from the call before is skipped with mid(1).
        generator.unpurge(dir.getID(), true);
        QCOMPARE(typesOf(generator.getEntries().mid(1)),
                 (QList<int>{CEvent::ET_UnPurgeDirectory, CEvent::ET_UnPurgeDirectory, CEvent::ET_UnPurgeFileVersion}));
        QCOMPARE(stringsOf(generator.getEntries().mid(1, 2), CEvent::AK_FileName), (QStringList{"d", "sub"}));
    }

    void localCopyActionsRefuseHiddenAndTrashedRows()
    {
        const CDBFile trashed = row(QStringLiteral("/"), QStringLiteral("t.txt"), File | Trashed, 1);
        CAssertSpy asserts;
        CReleasingGenerator generator;
        generator.purge(trashed.getID());
        generator.unpurge(trashed.getID(), true);
        generator.purge(9999);
        QVERIFY(generator.getEntries().isEmpty());
        // The first two come from the trashed file, once for each action; the last one comes from
        // the ID without a row.
        QCOMPARE(asserts.expressions(), (QStringList{"!file.isTrashed()", "!file.isTrashed()", "file.isValid()"}));
    }

    void unpublishVersion_data()
    {
        QTest::addColumn<quint32>("rights");
        QTest::addColumn<bool>("accepted");
        // Either right is enough by itself; the right to change files, tried in the last row, is
        // not.
        QTest::newRow("delete finally only") << quint32(CRightMap::eRead | CRightMap::eFileDeleteFinally) << true;
        QTest::newRow("publish only") << quint32(CRightMap::eRead | CRightMap::eFilePublishVersion) << true;
        QTest::newRow("neither") << quint32(CRightMap::eRead | CRightMap::eFileChange) << false;
    }

    void unpublishVersion()
    {
        QFETCH(quint32, rights);
        QFETCH(bool, accepted);
        // Each row gets a Space with its own rights. It has no root row, and unpublishing a
        // version does not need one.
        const quint32 id = space(rights);
        const CDBVersion stored = version(row(QStringLiteral("/"), QStringLiteral("f.txt"), File, 0, id));

        CAssertSpy asserts;
        CReleasingGenerator generator;
        generator.unpublishVersion(stored.getID());
        QCOMPARE(generator.getEntries().size(), accepted ? 1 : 0);
        QCOMPARE(asserts.count(), accepted ? 0 : 1);
        if (!accepted)
            return;
        const CEvent &event = generator.getEntries().first().event;
        QCOMPARE(event.getEventType(), CEvent::ET_SetPublishData);
        // Publishing and unpublishing share one event type and are told apart by the key that is
        // set, so the other key must be absent.
        QVERIFY(event.getBool(CEvent::AK_VersionUnPublished));
        QVERIFY(!event.contains(CEvent::AK_VersionPublished));
        QCOMPARE(event.getByteArray(CEvent::AK_VersionPublisherID), QByteArray("DEVICE-ALICE"));
    }

    void publishVersionUsesTheFileName()
    {
        const CDBFile file = row(QStringLiteral("/"), QStringLiteral("f.txt"), File);
        const CDBVersion stored = version(file);
        // A real version, but one of another file. The call names both the file and the version,
        // and the two have to belong together.
        const CDBVersion foreign = version(row(QStringLiteral("/"), QStringLiteral("g.txt"), File));
        CAssertSpy asserts;
        CReleasingGenerator generator;
        generator.publishVersion(file.getID(), foreign.getID());
        QCOMPARE(asserts.count(), 1);
        generator.publishVersion(file.getID(), stored.getID());

        QCOMPARE(generator.getEntries().size(), 1);
        const CEvent &event = generator.getEntries().first().event;
        // The call takes no name for the published version, so the name of the file is used.
        QCOMPARE(event.getString(CEvent::AK_VersionPublishName), QStringLiteral("f.txt"));
        QVERIFY(event.getBool(CEvent::AK_VersionPublished));
        QVERIFY(event.getDateTime(CEvent::AK_VersionPublishTime).isValid());
    }

    void setComment()
    {
        const CDBVersion stored = version(row(QStringLiteral("/"), QStringLiteral("f.txt"), File));
        CAssertSpy asserts;
        CReleasingGenerator generator;
        // Refused before the version is looked at: no row assertion follows.
        generator.setComment(9999, QString(), QStringList());
        QCOMPARE(asserts.expressions(), QStringList{"!comment.isEmpty()"});

        // The generator goes on after the refusal above, so one entry is expected and not two.
        generator.setComment(stored.getID(), QStringLiteral("looks good"), QStringList{"bob"});
        QCOMPARE(generator.getEntries().size(), 1);
        const CEvent &event = generator.getEntries().first().event;
        QCOMPARE(event.getEventType(), CEvent::ET_SetCommentData);
        QCOMPARE(event.getString(CEvent::AK_Comment), QStringLiteral("looks good"));
        QCOMPARE(event.getByteArray(CEvent::AK_CommenterID), QByteArray("DEVICE-ALICE"));
        QCOMPARE(event.getEmailUsers(), QStringList{"bob"});
        // The comment gets its global ID while the event is built, so the test can only check that
        // there is one.
        QVERIFY(!event.getByteArray(CEvent::AK_CommentGlobalID).isEmpty());
        QVERIFY(event.getBool(CEvent::AK_Commented));
    }
};

ZQ_TEST_MAIN(CGenerateEventTest)
#include "CGenerateEventTest.moc"
