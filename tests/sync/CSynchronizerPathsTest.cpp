#include <QtTest>

#include "CSyncTestFixture.h"
#include "CSynchronizerFixture.h"
#include "CTestEnvironment.h"
#include "core/CNotificationEvent.h"

// Missing parent folders of a remote entry, and folders made by events.
class CSynchronizerPathsTest : public QObject
{
    Q_OBJECT

    CSynchronizerFixture m_Fixture;

    CSpace *space() { return m_Fixture.m_Space.data(); }

    CEvent fileFromBob(const QString &path, const QString &name, const QByteArray &fileGlobalID = "FILE-1")
    {
        const QByteArray versionGlobalID = fileGlobalID + "-V";
        CEvent event = m_Fixture.remoteEvent(CEvent::ET_CreateFileVersion);
        CSynchronizerFixture::describeVersion(event, fileGlobalID, versionGlobalID, path, name,
                                              m_Fixture.cacheContent(versionGlobalID, "content"));
        return event;
    }

    // A creation of the folder name in path, this device's own read back
    // from the log or a member's.
    CEvent folderCreation(const QString &path, const QString &name, bool own = false)
    {
        CEvent event = own ? m_Fixture.ownEvent(CEvent::ET_CreateDirectory)
                           : m_Fixture.remoteEvent(CEvent::ET_CreateDirectory);
        event.setString(CEvent::AK_FilePath, path);
        event.setString(CEvent::AK_FileName, name);
        event.setUInt(CEvent::AK_FilePermissions, 0x7755);
        return event;
    }

    CDBFile folderRow(const QString &path, const QString &name, int filterKind = 3) const
    {
        const QList<CDBFile> rows = CDBFile::listByPathAndName(m_Fixture.m_SpaceID, path, name, filterKind);
        return rows.size() == 1 ? rows.first() : CDBFile();
    }

    bool isFolder(const QString &relative) const { return QFileInfo(m_Fixture.m_Root.toString() + relative).isDir(); }

    void makeFolderA()
    {
        m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("a"), CDBFileFlag::Directory | CDBFileFlag::Visible);
        QVERIFY(QDir().mkdir(m_Fixture.m_Root.toString() + QStringLiteral("/a")));
    }

private slots:
    void init() { QVERIFY(m_Fixture.init()); }
    void cleanup() { m_Fixture.cleanup(); }

    void missingFoldersAreCreatedAndAnnounced()
    {
        makeFolderA();
        CSynchronizer synchronizer(space(), nullptr);
        CEvent event = fileFromBob(QStringLiteral("/a/b/c/"), QStringLiteral("f.txt"));
        m_Fixture.log().clear();
        QVERIFY(synchronizer.process(event));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Success);
        QVERIFY(m_Fixture.log().contains(QStringLiteral("path not found in db and needs to be forced:")));
        const CDBFile b = folderRow(QStringLiteral("/a/"), QStringLiteral("b"));
        const CDBFile c = folderRow(QStringLiteral("/a/b/"), QStringLiteral("c"));
        QVERIFY(b.isValid() && c.isValid());
        QVERIFY(b.getID() < c.getID());
        QCOMPARE(b.getPermissions(), 0x7755);
        QVERIFY(isFolder(QStringLiteral("/a/b/c")));
        QCOMPARE(m_Fixture.readInSpace(QStringLiteral("/a/b/c/f.txt")), QByteArray("content"));

        QList<CEvent> out = m_Fixture.eventsOut();
        QCOMPARE(out.size(), 2);
        QCOMPARE(out.at(0).getEventType(), CEvent::ET_CreateDirectory);
        QCOMPARE(out.at(0).getString(CEvent::AK_FileName), QStringLiteral("b"));
        QCOMPARE(out.at(1).getString(CEvent::AK_FilePath), QStringLiteral("/a/b/"));
        const QByteArray group = out.at(0).getByteArray(CEvent::AK_EventGroupGlobalID);
        QVERIFY(!group.isEmpty());
        QCOMPARE(out.at(1).getByteArray(CEvent::AK_EventGroupGlobalID), group);

        // The next incoming event gets a group of its own.
        CEvent next = fileFromBob(QStringLiteral("/x/"), QStringLiteral("g.txt"), "FILE-2");
        QVERIFY(synchronizer.process(next));
        out = m_Fixture.eventsOut();
        QCOMPARE(out.size(), 3);
        QVERIFY(out.at(2).getByteArray(CEvent::AK_EventGroupGlobalID) != group);
    }

    void withoutTheRightFoldersStayLocal()
    {
        CSynchronizerFixture::Settings settings;
        settings.localRights = 0;
        QVERIFY(m_Fixture.reload(settings));
        CSynchronizer synchronizer(space(), nullptr);
        CEvent event = fileFromBob(QStringLiteral("/a/b/"), QStringLiteral("f.txt"));
        QVERIFY(synchronizer.process(event));
        QVERIFY(folderRow(QStringLiteral("/"), QStringLiteral("a")).isValid());
        QVERIFY(folderRow(QStringLiteral("/a/"), QStringLiteral("b")).isValid());
        QVERIFY(isFolder(QStringLiteral("/a/b")));
        QCOMPARE(m_Fixture.eventsOut().size(), 0);
    }

    void aTrashedTwinLendsItsValues()
    {
        CDBFile twin = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("a"),
                                          CDBFileFlag::Directory | CDBFileFlag::Visible | CDBFileFlag::Trashed);
        CDBAPI api;
        QVERIFY(api.setFileCreateTime(twin.getID(), QDateTime::fromMSecsSinceEpoch(777000, Qt::UTC)));
        QVERIFY(api.setFileAttributes(twin.getID(), 0x20));
        QVERIFY(api.setFilePermissions(twin.getID(), 0x7700));
        CSynchronizer synchronizer(space(), nullptr);
        CEvent event = fileFromBob(QStringLiteral("/a/"), QStringLiteral("f.txt"));
        QVERIFY(synchronizer.process(event));
        const CDBFile forced = folderRow(QStringLiteral("/"), QStringLiteral("a"));
        QVERIFY(forced.isValid());
        QVERIFY(forced.getID() != twin.getID());
        // The row takes the folder's birth time once the folder is made on
        // disk; the announced folder carries the twin's.
        const QList<CEvent> out = m_Fixture.eventsOut();
        QCOMPARE(out.size(), 1);
        QCOMPARE(out.first().getDateTime(CEvent::AK_FileCreateTime).toMSecsSinceEpoch(), qint64(777000));
        QCOMPARE(forced.getCreatorID(), twin.getCreatorID());
        QCOMPARE(forced.getAttributes(), 0x20);
        QCOMPARE(forced.getPermissions(), 0x7700);
    }

    // A folder removed here leaves its row hidden at its place and a trashed
    // twin; a member who created inside it meanwhile gets the folder back
    // holding what he made, at any depth.
    void anEntryInsideAFolderRemovedHereBringsItBack_data()
    {
        QTest::addColumn<QStringList>("removedHere");
        QTest::addColumn<bool>("folderEvent");
        QTest::addColumn<QString>("path");
        QTest::newRow("a file") << QStringList { "/a" } << false << "/a/";
        QTest::newRow("a folder") << QStringList { "/a" } << true << "/a/";
        QTest::newRow("a file two folders down") << QStringList { "/a", "/a/b" } << false << "/a/b/";
        QTest::newRow("a folder below a folder left in place") << QStringList { "/a/b" } << true << "/a/b/";
    }

    void anEntryInsideAFolderRemovedHereBringsItBack()
    {
        QFETCH(QStringList, removedHere);
        QFETCH(bool, folderEvent);
        QFETCH(QString, path);
        if (!removedHere.contains(QStringLiteral("/a")))
            makeFolderA();
        QList<CDBFile> hidden;
        for (const QString &folder : removedHere) {
            const QString parent = folder.left(folder.lastIndexOf(QLatin1Char('/')) + 1);
            const QString name = folder.mid(parent.size());
            hidden << m_Fixture.makeFile(parent, name, CDBFileFlag::Directory);
            m_Fixture.makeFile(parent, name, CDBFileFlag::Directory | CDBFileFlag::Visible | CDBFileFlag::Trashed);
        }
        CEvent event = fileFromBob(path, QStringLiteral("f.txt"));
        if (folderEvent)
            event = folderCreation(path, QStringLiteral("sub"));
        CSynchronizer synchronizer(space(), nullptr);
        QVERIFY(synchronizer.process(event));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Success);
        for (const CDBFile &row : hidden) {
            const CDBFile back = folderRow(row.getPath(), row.getName());
            QCOMPARE(back.getID(), row.getID());
            QVERIFY(folderRow(row.getPath(), row.getName(), 15).isValid());
        }
        if (folderEvent)
            QVERIFY(isFolder(path + QStringLiteral("sub")));
        else
            QCOMPARE(m_Fixture.readInSpace(path + QStringLiteral("f.txt")), QByteArray("content"));
    }

    // This device's own creation read back from the log inside a folder that
    // was renamed or removed here since (or by a member before it): the
    // folder is made here to hold it, but not announced. Every member makes
    // it when applying the same event; announced, it would come back on
    // every member after this device's own later rename or removal.
    void anOwnEventReadBackAnnouncesNoFolder_data()
    {
        QTest::addColumn<bool>("trashedTwin");
        QTest::addColumn<bool>("own");
        QTest::newRow("renamed here, own event") << false << true;
        QTest::newRow("removed here, own event") << true << true;
        QTest::newRow("removed here, a member's event") << true << false;
    }

    void anOwnEventReadBackAnnouncesNoFolder()
    {
        QFETCH(bool, trashedTwin);
        QFETCH(bool, own);
        m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("x"), CDBFileFlag::Directory);
        if (trashedTwin)
            m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("x"),
                               CDBFileFlag::Directory | CDBFileFlag::Visible | CDBFileFlag::Trashed);
        CEvent event = folderCreation(QStringLiteral("/x/"), QStringLiteral("d1"), own);
        CSynchronizer synchronizer(space(), nullptr);
        QVERIFY(synchronizer.process(event));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Success);
        QVERIFY(folderRow(QStringLiteral("/"), QStringLiteral("x")).isVisible());
        QVERIFY(isFolder(QStringLiteral("/x/d1")));
        int announced = 0;
        for (const CEvent &out : m_Fixture.eventsOut())
            announced += out.getEventType() == CEvent::ET_CreateDirectory ? 1 : 0;
        QCOMPARE(announced, own ? 0 : 1);
    }

    // A folder renamed here in letter case only (its old row hidden) while a
    // member made something in it under its old name: the new entry lands in
    // the renamed folder. Forcing the old name back would clash with it and
    // turn the folder this device holds virtual.
    void anEntryInAFolderRenamedHereInLetterCaseLandsInIt_data()
    {
        QTest::addColumn<bool>("folderEvent");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("landed");
        QTest::newRow("a file") << false << "/e1/" << "/E1/";
        QTest::newRow("a folder") << true << "/e1/" << "/E1/";
        QTest::newRow("a file a folder down") << false << "/e1/sub/" << "/E1/sub/";
    }

    void anEntryInAFolderRenamedHereInLetterCaseLandsInIt()
    {
        QFETCH(bool, folderEvent);
        QFETCH(QString, path);
        QFETCH(QString, landed);
        const CDBFile renamed =
            m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("E1"), CDBFileFlag::Directory | CDBFileFlag::Visible);
        CSynchronizerFixture::setFileColumn(renamed.getID(), QStringLiteral("CurrentVersionIDInFS"), -1);
        QVERIFY(QDir().mkpath(m_Fixture.m_Root.toString() + QStringLiteral("/E1/sub")));
        m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("e1"), CDBFileFlag::Directory);
        const CDBFile sub =
            m_Fixture.makeFile(QStringLiteral("/E1/"), QStringLiteral("sub"), CDBFileFlag::Directory | CDBFileFlag::Visible);
        CSynchronizerFixture::setFileColumn(sub.getID(), QStringLiteral("CurrentVersionIDInFS"), -1);
        CEvent event = fileFromBob(path, QStringLiteral("f.txt"));
        if (folderEvent)
            event = folderCreation(path, QStringLiteral("new"));
        CSynchronizer synchronizer(space(), nullptr);
        QVERIFY(synchronizer.process(event));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Success);
        QVERIFY(!folderRow(QStringLiteral("/"), QStringLiteral("e1")).isVisible());
        QVERIFY(!CDBFile::getByID(renamed.getID()).isVirtual());
        QVERIFY(!isFolder(QStringLiteral("/e1")));
        if (folderEvent) {
            QVERIFY(folderRow(landed, QStringLiteral("new")).isValid());
            QVERIFY(isFolder(landed + QStringLiteral("new")));
        } else {
            QCOMPARE(CDBFile::getByGlobalID("FILE-1").getPath(), landed);
            QCOMPARE(m_Fixture.readInSpace(landed + QStringLiteral("f.txt")), QByteArray("content"));
        }
        for (const CEvent &out : m_Fixture.eventsOut())
            QVERIFY(out.getEventType() != CEvent::ET_CreateDirectory || out.getString(CEvent::AK_FileName) == QStringLiteral("new"));
    }

    // A folder removed or moved away here while another folder, born apart
    // from it, took its name here in another letter case: what a member
    // made in the one that left brings it back, as on the member's side,
    // where both folders stand; landing in the other folder left the
    // members holding different folders. A folder renamed here (its birth
    // time kept), or one whose times may come from different disks and
    // whose old name was never removed here, still takes it.
    void anEntryInAFolderRemovedHereBesideAnotherInLetterCaseBringsItBack_data()
    {
        QTest::addColumn<bool>("folderEvent");
        // Who trashed the twin of the hidden row: nobody (no twin), this
        // device or a member.
        QTest::addColumn<QString>("twinTrashedBy");
        QTest::addColumn<int>("otherBorn");
        // Which create times are birth times read on this disk (they keep
        // a fraction of a millisecond): none, the other folder's, or both.
        QTest::addColumn<QString>("readHere");
        QTest::addColumn<QString>("landed");
        QTest::newRow("a file") << false << "here" << 2000 << QString() << "/e1/";
        QTest::newRow("a folder") << true << "here" << 2000 << QString() << "/e1/";
        QTest::newRow("renamed here, an older removal's twin") << false << "here" << 1000 << QString() << "/E1/";
        QTest::newRow("born apart, never removed here") << false << QString() << 2000 << QString() << "/E1/";
        // The twin is a member's removal, and the create times come from
        // different disks: nothing says the folder here is another one.
        QTest::newRow("born apart, the twin a member's removal") << false << "member" << 2000 << QString() << "/E1/";
        // Moved away here (no twin) and the other folder made here: both
        // births read on this disk tell the folders apart.
        QTest::newRow("moved away here, the other born apart on this disk")
            << false << QString() << 2000 << "both" << "/e1/";
        QTest::newRow("a folder, moved away here after a member's removal, the other born apart on this disk")
            << true << "member" << 2000 << "both" << "/e1/";
        QTest::newRow("renamed here, its birth read on this disk") << false << QString() << 1000 << "both" << "/E1/";
        QTest::newRow("born apart, only the other's birth read on this disk")
            << false << QString() << 2000 << "other" << "/E1/";
    }

    void anEntryInAFolderRemovedHereBesideAnotherInLetterCaseBringsItBack()
    {
        QFETCH(bool, folderEvent);
        QFETCH(QString, twinTrashedBy);
        QFETCH(int, otherBorn);
        QFETCH(QString, readHere);
        QFETCH(QString, landed);
        const double fraction = readHere.isEmpty() ? 0.0 : 0.375;
        CDBAPI api;
        const CDBFile other =
            m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("E1"), CDBFileFlag::Directory | CDBFileFlag::Visible);
        CSynchronizerFixture::setFileColumn(other.getID(), QStringLiteral("CurrentVersionIDInFS"), -1);
        QVERIFY(api.setFileCreateTime(other.getID(), otherBorn + fraction));
        QVERIFY(QDir().mkdir(m_Fixture.m_Root.toString() + QStringLiteral("/E1")));
        const CDBFile removed = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("e1"), CDBFileFlag::Directory);
        if (readHere == QLatin1String("both"))
            QVERIFY(api.setFileCreateTime(removed.getID(), 1000 + fraction));
        if (!twinTrashedBy.isEmpty()) {
            const CDBFile twin = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("e1"),
                                                    CDBFileFlag::Directory | CDBFileFlag::Visible | CDBFileFlag::Trashed);
            if (twinTrashedBy == QLatin1String("member"))
                CSynchronizerFixture::setFileColumn(twin.getID(), QStringLiteral("TrasherID"), m_Fixture.m_LocalDevice + 1);
        }
        CEvent event = fileFromBob(QStringLiteral("/e1/"), QStringLiteral("f.txt"));
        if (folderEvent)
            event = folderCreation(QStringLiteral("/e1/"), QStringLiteral("new"));
        CSynchronizer synchronizer(space(), nullptr);
        QVERIFY(synchronizer.process(event));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Success);
        const CDBFile oldName = folderRow(QStringLiteral("/"), QStringLiteral("e1"));
        QCOMPARE(oldName.getID(), removed.getID());
        QCOMPARE(oldName.isVisible(), landed == QStringLiteral("/e1/"));
        QCOMPARE(folderRow(QStringLiteral("/"), QStringLiteral("E1")).getID(), other.getID());
        if (folderEvent)
            QVERIFY(folderRow(landed, QStringLiteral("new")).isValid());
        else
            QCOMPARE(CDBFile::getByGlobalID("FILE-1").getPath(), landed);
    }

    // A folder renamed here in letter case only and then removed under its
    // new name, while a member made something in it under its old name: the
    // rename carried the entry along on the member's side, so the folder
    // that comes back here is the renamed one, and the member's next entry
    // there finds it (its birth read anew once it is made again). Brought
    // back under the old name, the member's entries under the new name
    // brought back the other one as well, in a name clash, and each member
    // showed another of the two. A trashed folder of the name born apart
    // from the old one, or the old name's own trashed twin, leaves the old
    // name to come back.
    void anEntryInAFolderRenamedAndRemovedHereBringsBackTheRenamedOne_data()
    {
        // What the member's event puts there: a new file or folder, or a
        // file or folder of this device moved in.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<double>("removedBorn");
        QTest::addColumn<bool>("removedByMember");
        QTest::addColumn<bool>("oldNameTrashed");
        QTest::addColumn<QString>("landed");
        QTest::newRow("a file") << "file" << 1000.375 << false << false << "/E1/";
        QTest::newRow("a folder") << "folder" << 1000.375 << false << false << "/E1/";
        QTest::newRow("a file moved in") << "move" << 1000.375 << false << false << "/E1/";
        QTest::newRow("a folder moved in") << "folder move" << 1000.375 << false << false << "/E1/";
        QTest::newRow("the renamed folder removed by a member") << "file" << 1000.375 << true << false << "/E1/";
        QTest::newRow("the removed folder born apart") << "file" << 2000.375 << false << false << "/e1/";
        QTest::newRow("the old name removed as itself too") << "file" << 1000.375 << false << true << "/e1/";
    }

    void anEntryInAFolderRenamedAndRemovedHereBringsBackTheRenamedOne()
    {
        QFETCH(QString, entry);
        QFETCH(double, removedBorn);
        QFETCH(bool, removedByMember);
        QFETCH(bool, oldNameTrashed);
        QFETCH(QString, landed);
        CDBAPI api;
        // Births read on this disk keep a fraction of a millisecond.
        const CDBFile oldName = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("e1"), CDBFileFlag::Directory);
        QVERIFY(api.setFileCreateTime(oldName.getID(), 1000.375));
        const CDBFile newName = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("E1"), CDBFileFlag::Directory);
        QVERIFY(api.setFileCreateTime(newName.getID(), 1000.375));
        const CDBFile removed = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("E1"),
                                                   CDBFileFlag::Directory | CDBFileFlag::Visible | CDBFileFlag::Trashed);
        QVERIFY(api.setFileCreateTime(removed.getID(), removedBorn));
        if (removedByMember)
            CSynchronizerFixture::setFileColumn(removed.getID(), QStringLiteral("TrasherID"), m_Fixture.m_LocalDevice + 1);
        if (oldNameTrashed) {
            const CDBFile twin = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("e1"),
                                                    CDBFileFlag::Directory | CDBFileFlag::Visible | CDBFileFlag::Trashed);
            QVERIFY(api.setFileCreateTime(twin.getID(), 1000.375));
        }
        CEvent event = fileFromBob(QStringLiteral("/e1/"), QStringLiteral("f.txt"));
        QByteArray fileGlobalID = "FILE-1";
        if (entry == QLatin1String("folder")) {
            event = folderCreation(QStringLiteral("/e1/"), QStringLiteral("f.txt"));
        } else if (entry == QLatin1String("move")) {
            const CDBFile moved = m_Fixture.makeStoredFile(QStringLiteral("/"), QStringLiteral("g.bin"), "content", true);
            fileGlobalID = moved.getGlobalID();
            event = m_Fixture.fileMoveEvent(moved, QStringLiteral("/e1/"), QStringLiteral("f.txt"));
        } else if (entry == QLatin1String("folder move")) {
            const CDBFile moved =
                m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("s"), CDBFileFlag::Directory | CDBFileFlag::Visible);
            CSynchronizerFixture::setFileColumn(moved.getID(), QStringLiteral("CurrentVersionIDInFS"), -1);
            QVERIFY(QDir().mkdir(m_Fixture.m_Root.toString() + QStringLiteral("/s")));
            event = m_Fixture.folderMoveEvent(
                QStringLiteral("/"), QStringLiteral("s"), QStringLiteral("f.txt"));
            event.setString(CEvent::AK_FileNewPath, QStringLiteral("/e1/"));
            event.setByteArray(CEvent::AK_FileCreatorID, "DEVICE-ALICE");
        }
        CSynchronizer synchronizer(space(), nullptr);
        QVERIFY(synchronizer.process(event));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Success);
        CEvent next = fileFromBob(QStringLiteral("/e1/"), QStringLiteral("g.txt"), "FILE-2");
        QVERIFY(synchronizer.process(next));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Success);
        QCOMPARE(CDBFile::getByGlobalID("FILE-2").getPath(), landed);
        const bool renamedBack = landed == QLatin1String("/E1/");
        const CDBFile back = folderRow(QStringLiteral("/"), renamedBack ? QStringLiteral("E1") : QStringLiteral("e1"));
        QCOMPARE(back.getID(), renamedBack ? newName.getID() : oldName.getID());
        QVERIFY(back.isVisible());
        QVERIFY(!(back.getFlags() & (CDBFileFlag::NameConflict | CDBFileFlag::Virtual)));
        QVERIFY(!folderRow(QStringLiteral("/"), renamedBack ? QStringLiteral("e1") : QStringLiteral("E1")).isVisible());
        QVERIFY(isFolder(landed));
        QVERIFY(!isFolder(renamedBack ? QStringLiteral("/e1") : QStringLiteral("/E1")));
        if (entry.startsWith(QLatin1String("folder"))) {
            QVERIFY(folderRow(landed, QStringLiteral("f.txt")).isValid());
            QVERIFY(isFolder(landed + QStringLiteral("f.txt")));
        } else {
            QCOMPARE(CDBFile::getByGlobalID(fileGlobalID).getPath(), landed);
            QCOMPARE(m_Fixture.readInSpace(landed + QStringLiteral("f.txt")), QByteArray("content"));
        }
        // The folder brought back is announced under the name it comes back
        // as, with the removed folder's birth time where it is that one.
        QStringList announced;
        for (const CEvent &out : m_Fixture.eventsOut()) {
            if (out.getEventType() != CEvent::ET_CreateDirectory || out.getString(CEvent::AK_FilePath) != QLatin1String("/"))
                continue;
            announced << out.getString(CEvent::AK_FileName);
            if (renamedBack)
                QCOMPARE(out.getDateTime(CEvent::AK_FileCreateTime).toMSecsSinceEpoch(), qint64(removedBorn));
        }
        QCOMPARE(announced, QStringList { landed.mid(1, 2) });
    }

    // A folder recorded on disk that is no longer there was removed or
    // renamed here, and the scan has not told yet: a creation of it (this
    // device's own, read back from the log, or a member's) makes nothing on
    // disk, so that the scan records what the user did. A folder never
    // recorded on disk is made.
    void aFolderGoneHereIsNotMadeAgain_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("recordedOnDisk");
        QTest::addColumn<QString>("onDiskAs");
        QTest::addColumn<bool>("made");
        QTest::newRow("its own creation read back") << true << true << QString() << false;
        QTest::newRow("its own creation read back, renamed here in letter case") << true << true << "E1" << false;
        QTest::newRow("a member's creation") << false << true << QString() << false;
        QTest::newRow("a member's creation, never on disk here") << false << false << QString() << true;
    }

    void aFolderGoneHereIsNotMadeAgain()
    {
        QFETCH(bool, own);
        QFETCH(bool, recordedOnDisk);
        QFETCH(QString, onDiskAs);
        QFETCH(bool, made);
        if (!onDiskAs.isEmpty())
            QVERIFY(QDir().mkdir(m_Fixture.m_Root.toString() + QLatin1Char('/') + onDiskAs));
        const CDBFile row = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("e1"),
                                               CDBFileFlag::Directory | CDBFileFlag::Visible);
        if (recordedOnDisk)
            CSynchronizerFixture::setFileColumn(row.getID(), QStringLiteral("CurrentVersionIDInFS"), -1);
        CEvent event = folderCreation(QStringLiteral("/"), QStringLiteral("e1"), own);
        event.setDateTime(CEvent::AK_FileCreateTime, QDateTime::fromMSecsSinceEpoch(5000000, Qt::UTC));
        CSynchronizer synchronizer(space(), nullptr);
        QVERIFY(synchronizer.process(event));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Success);
        QCOMPARE(isFolder(QStringLiteral("/e1")), made);
        if (!onDiskAs.isEmpty())
            QVERIFY(isFolder(QLatin1Char('/') + onDiskAs));
        QCOMPARE(folderRow(QStringLiteral("/"), QStringLiteral("e1")).getID(), row.getID());
    }

    // A member's entry arrives in a folder removed here before the scan has
    // told: nothing is recorded until it has. Recorded at once, the entry
    // went to the trash with the folder when the scan came, and this device
    // announced the removal of what the member had just made. After the
    // scan, the entry brings the folder back as for any folder removed here.
    void anEntryInAFolderGoneBeforeTheScanWaitsForIt_data()
    {
        QTest::addColumn<QStringList>("removedHere");
        QTest::addColumn<bool>("folderEvent");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("own");
        QTest::newRow("a folder") << QStringList { "/a" } << true << "/a/" << false;
        QTest::newRow("a file") << QStringList { "/a" } << false << "/a/" << false;
        QTest::newRow("a file two folders down") << QStringList { "/a", "/a/b" } << false << "/a/b/" << false;
        QTest::newRow("its own folder read back, recorded at once") << QStringList { "/a" } << true << "/a/" << true;
    }

    void anEntryInAFolderGoneBeforeTheScanWaitsForIt()
    {
        QFETCH(QStringList, removedHere);
        QFETCH(bool, folderEvent);
        QFETCH(QString, path);
        QFETCH(bool, own);
        QList<CDBFile> gone;
        for (const QString &folder : removedHere) {
            const QString parent = folder.left(folder.lastIndexOf(QLatin1Char('/')) + 1);
            gone << m_Fixture.makeFile(parent, folder.mid(parent.size()), CDBFileFlag::Directory | CDBFileFlag::Visible);
            CSynchronizerFixture::setFileColumn(gone.last().getID(), QStringLiteral("CurrentVersionIDInFS"), -1);
        }
        const CEvent event =
            folderEvent ? folderCreation(path, QStringLiteral("sub"), own) : fileFromBob(path, QStringLiteral("f.txt"));
        const auto entryRecorded = [&] {
            return folderEvent ? folderRow(path, QStringLiteral("sub")).isValid()
                               : CDBFile::getByGlobalID("FILE-1").isValid();
        };
        // The scan is asked for through the task.
        CIdleSpaceTask task(m_Fixture.m_SpaceID);
        task.prepare();
        task.start();
        m_Fixture.log().clear();
        CSynchronizer synchronizer(space(), &task);
        CEvent first = event;
        QVERIFY(!synchronizer.process(first));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Rescan);
        // This device's own entry read back is its own history, older than
        // the removal: it is recorded at once and the scan takes it along
        // with the folder. Held back for the scan, it brought the folder
        // back afterwards, here alone.
        QCOMPARE(entryRecorded(), own);
        QCOMPARE(m_Fixture.eventsOut().size(), 0);
        QVERIFY(!m_Fixture.log().contains(QStringLiteral("[Critical]")));
        if (own)
            return;

        // The scan records the removal: the rows hidden, trashed twins.
        for (const CDBFile &row : gone) {
            CSynchronizerFixture::setFileColumn(row.getID(), QStringLiteral("Flags"), CDBFileFlag::Directory);
            CSynchronizerFixture::setFileColumn(row.getID(), QStringLiteral("CurrentVersionIDInFS"), 0);
            m_Fixture.makeFile(row.getPath(), row.getName(),
                               CDBFileFlag::Directory | CDBFileFlag::Visible | CDBFileFlag::Trashed);
        }
        CEvent retry = event;
        QVERIFY(synchronizer.process(retry));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Success);
        QVERIFY(entryRecorded());
        for (const CDBFile &row : gone)
            QCOMPARE(folderRow(row.getPath(), row.getName()).getID(), row.getID());
        if (folderEvent)
            QVERIFY(isFolder(path + QStringLiteral("sub")));
        else
            QCOMPARE(m_Fixture.readInSpace(path + QStringLiteral("f.txt")), QByteArray("content"));
    }

    void twoRowsForOneFolderCreateNothing()
    {
        m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("a"), CDBFileFlag::Directory);
        m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("a"), CDBFileFlag::Directory);
        CSynchronizer synchronizer(space(), nullptr);
        CEvent event = fileFromBob(QStringLiteral("/a/b/"), QStringLiteral("f.txt"));
        {
            CAssertSpy asserts;
            QVERIFY(!synchronizer.process(event));
            QCOMPARE(asserts.count(), 1);
        }
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Error);
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_file")), 2);
        QVERIFY(!isFolder(QStringLiteral("/a")));
    }

    void aFolderNameThisSystemCannotHoldMakesTheFileVirtual()
    {
        CSynchronizer synchronizer(space(), nullptr);
        CEvent event = fileFromBob(QStringLiteral("/aux/"), QStringLiteral("f.txt"));
        QVERIFY(synchronizer.process(event));
        const CDBFile file = CDBFile::getByGlobalID("FILE-1");
        QVERIFY(file.isVirtual());
        QVERIFY(file.getFlags() & CDBFileFlag::InvalidPathName);
        QVERIFY(folderRow(QStringLiteral("/"), QStringLiteral("aux")).getFlags() & CDBFileFlag::InvalidPathName);
        QVERIFY(!isFolder(QStringLiteral("/aux")));
        bool raised = false;
        for (const CNotificationEvent &note : m_Fixture.takeNotifications())
            raised = raised || (note.getType() == CNotificationEvent::NET_InvalidPathName
                                && note.getFilePath() == QStringLiteral("f.txt"));
        QVERIFY(raised);
    }
};

ZQ_TEST_MAIN(CSynchronizerPathsTest)
#include "CSynchronizerPathsTest.moc"
