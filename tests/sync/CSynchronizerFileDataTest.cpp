/*
 * Checks how the synchroniser handles three kinds of event that leave a file's content alone:
 * attributes with permissions, comments, and publications. Helpers build an event as it would come
 * from another member, the log or the user interface, and process() runs it through a new
 * synchroniser and keeps the resulting status. The tests then compare database rows, the file on
 * disk, notifications and outgoing events. The return value and the status are checked separately,
 * because an event can be skipped and still count as processed. The idle task given to the
 * synchronisers needs the Space of the fixture, so it is made after the fixture and dropped before
 * it.
 */
#include <QProcess>
#include <QtTest>
#include <sys/stat.h>

#include "CFileHolder.h"
#include "CSyncTestFixture.h"
#include "CSynchronizerFixture.h"
#include "CTestEnvironment.h"
#include "core/CNotificationEvent.h"
#include "core/CPublish.h"
#include "core/CPublishTask.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CFSInfo.h"

// Test data columns and QFETCH hold values in QVariant, which needs the type declared as a
// meta-type, at global scope and before its first use.
Q_DECLARE_METATYPE(CFSDBOperations::Status)
Q_DECLARE_METATYPE(CRescanErrorInfo::Error)

namespace {

// Queues comment mails as the registration client does: a row of
// tbl_notificationmessage on the calling thread's connection.
class CMailRecordingRegServer : public CFakeRegServer
{
public:
    // The row joins whatever transaction is open on the calling thread, so a rollback there takes
    // the queued mail away together with the comment.
    bool sendMessage(quint32 spaceId, quint32 fileId, quint32 versionId, const QString &message,
                     const QStringList &receivers, const QString &subject) override
    {
        // Kept in plain members, outside the database: they show the last call even if its row is
        // rolled back later.
        m_Receivers = receivers;
        m_Subject = subject;
        CDBAPI api;
        // The receivers become one text, for example "bob,dave" for the two names used below.
        return api.insertNotificationMessage(spaceId, fileId, versionId, QDateTime::currentDateTimeUtc(), subject,
                                             message, receivers.join(QLatin1Char(',')));
    }
};

} // namespace

// Attributes and permissions, comments and publications.
class CSynchronizerFileDataTest : public QObject
{
    Q_OBJECT

    CSynchronizerFixture m_Fixture;
    QScopedPointer<CIdleSpaceTask> m_Task;
    // The status of the last event sent through process(), kept here because the synchroniser that
    // produced it is gone by the time a test looks.
    CFSDBOperations::Status m_Status = CFSDBOperations::Success;

    CSpace *space() { return m_Fixture.m_Space.data(); }
    // The relative path must start with a slash, as in "/a.txt", since none is added between it
    // and the root.
    QString pathOf(const QString &relative) const { return m_Fixture.m_Root.toString() + relative; }

    // Each event gets its own synchroniser, so no status carries over from the one before. The
    // event is taken by reference because the handler may fill it in, which the withdrawal test
    // relies on.
    bool process(CEvent &event)
    {
        CSynchronizer synchronizer(space(), m_Task.data());
        const bool result = synchronizer.process(event);
        m_Status = synchronizer.getStatus();
        return result;
    }

    // The event comes from another member; the numbers are passed on as they are, and the tests
    // compare the same numbers with the row.
    CEvent fileData(const CDBFile &file, quint32 attributes, quint32 permissions)
    {
        CEvent event = m_Fixture.remoteEvent(CEvent::ET_SetFileData);
        event.setByteArray(CEvent::AK_FileGlobalID, file.getGlobalID());
        event.setUInt(CEvent::AK_FileAttributes, attributes);
        event.setUInt(CEvent::AK_FilePermissions, permissions);
        return event;
    }

    // Both kinds have the same content and differ only in where they come from. The commenter is
    // the user named in the event's header, so the two always agree.
    CEvent comment(const CDBVersion &version, const QByteArray &globalID, bool fromGui)
    {
        CEvent event = fromGui ? m_Fixture.ownEvent(CEvent::ET_SetCommentData, CEvent::EO_Gui)
                               : m_Fixture.remoteEvent(CEvent::ET_SetCommentData);
        event.setByteArray(CEvent::AK_VersionGlobalID, version.getGlobalID());
        event.setByteArray(CEvent::AK_CommentGlobalID, globalID);
        event.setBool(CEvent::AK_Commented, true);
        event.setString(CEvent::AK_Comment, QStringLiteral("looks good"));
        event.setDateTime(CEvent::AK_CommentTime, QDateTime::fromMSecsSinceEpoch(7000000, Qt::UTC));
        event.setByteArray(CEvent::AK_CommenterID, event.header.getUserGlobalID());
        return event;
    }

    // Both kinds belong to this user; fromGui tells a fresh request from one that comes back
    // through the log.
    CEvent publication(const CDBVersion &version, const QString &name, bool publish, bool fromGui)
    {
        CEvent event = fromGui ? m_Fixture.ownEvent(CEvent::ET_SetPublishData, CEvent::EO_Gui)
                               : m_Fixture.ownEvent(CEvent::ET_SetPublishData, CEvent::EO_Log);
        event.setByteArray(CEvent::AK_VersionGlobalID, version.getGlobalID());
        // A null name leaves the key out of the event altogether, which is how the tests ask for a
        // withdrawal without a name. An empty but non-null text would still be set.
        if (!name.isNull())
            event.setString(CEvent::AK_VersionPublishName, name);
        // Sets just one of the two keys, so an event is either a publication or a withdrawal,
        // never both.
        event.setBool(publish ? CEvent::AK_VersionPublished : CEvent::AK_VersionUnPublished, true);
        event.setDateTime(CEvent::AK_VersionPublishTime, QDateTime::fromMSecsSinceEpoch(7000000, Qt::UTC));
        event.setByteArray(CEvent::AK_VersionPublisherID, event.header.getUserGlobalID());
        return event;
    }

    // Writes the row directly, past the handler, to put a publication into a chosen phase. Such a
    // row has no stored event, which the counts on PublishEvent depend on.
    quint32 addPublication(const CDBVersion &version, const QString &name, int phase)
    {
        CDBAPI api;
        api.insertPublishedVersion(m_Fixture.m_SpaceID, version.getFileID(), version.getID(), phase,
                                   m_Fixture.m_LocalDevice, QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC), name,
                                   QByteArray());
        return quint32(CSynchronizerFixture::count(QStringLiteral("tbl_publishedversion")));
    }

    // Ordered by ID, so the index in the list follows the order in which rows were inserted. A
    // failed query gives an empty list, which the size comparisons would catch but an at() call
    // would not survive.
    QList<QPair<QString, int>> publications() const
    {
        QList<QPair<QString, int>> rows;
        CDBQuery query = CDBQuery::createUnprepared(
            QStringLiteral("SELECT PublishName, PublishPhase FROM tbl_publishedversion ORDER BY ID"));
        if (!query.execute())
            return rows;
        while (query.next())
            rows.append({ query.getString(QStringLiteral("PublishName")), query.getInt(QStringLiteral("PublishPhase")) });
        return rows;
    }

private slots:
    void init()
    {
        QVERIFY(m_Fixture.init());
        // The task is bound to the Space's ID, which exists only once the fixture is ready.
        m_Task.reset(new CIdleSpaceTask(m_Fixture.m_SpaceID));
        m_Task->prepare();
        m_Task->start();
    }

    void cleanup()
    {
        // The task withdraws itself in its destructor, so it goes while the Space it belongs to
        // still exists.
        m_Task.reset();
        // A test may have installed a server that lived on its own stack. The fixture's server is
        // put back here, before the clean-up, so that no pointer to the destroyed one stays in
        // use; cleanup() runs after a failed test as well.
        ICoreRegServer::install(m_Fixture.m_Services.data());
        m_Fixture.cleanup();
    }

    // ---- attributes and permissions

    void fileDataWaitsForTheFileOnDisk_data()
    {
        QTest::addColumn<QString>("onDisk");
        QTest::addColumn<CFSDBOperations::Status>("status");
        // The rescan error expected on the Space, or -1 when none may be recorded.
        QTest::addColumn<int>("error");
        // A local change or an open file can pass by itself, so the event is delayed. A missing
        // file or a folder in its place means the database and the disk disagree, and that asks
        // for a rescan.
        QTest::newRow("changed locally") << "changed" << CFSDBOperations::Delay << -1;
        QTest::newRow("missing") << "missing" << CFSDBOperations::Rescan << int(CRescanErrorInfo::FileDoesNotExist);
        QTest::newRow("folder in its place") << "folder" << CFSDBOperations::Rescan << int(CRescanErrorInfo::NotAFile);
        QTest::newRow("held open") << "held" << CFSDBOperations::Delay << -1;
    }

    void fileDataWaitsForTheFileOnDisk()
    {
        QFETCH(QString, onDisk);
        QFETCH(CFSDBOperations::Status, status);
        QFETCH(int, error);
        const CDBFile file = m_Fixture.makeStoredFile(QStringLiteral("/"), QStringLiteral("a.txt"), "alpha", true);
        if (onDisk == QLatin1String("changed"))
            QVERIFY(m_Fixture.writeInSpace(QStringLiteral("/a.txt"), "changed locally"));
        // Both "missing" and "folder" start by removing the file; the folder can only be made once
        // its name is free.
        if (onDisk != QLatin1String("changed") && onDisk != QLatin1String("held"))
            QVERIFY(QFile::remove(pathOf(QStringLiteral("/a.txt"))));
        if (onDisk == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(pathOf(QStringLiteral("/a.txt"))));
        // Declared outside the block so that the file stays held until the test ends, and thus
        // during process().
        QScopedPointer<CFileHolder> holder;
        if (onDisk == QLatin1String("held")) {
            holder.reset(new CFileHolder(pathOf(QStringLiteral("/a.txt"))));
            // The holder must really be running before the event is sent, or the test would run
            // against a free file.
            QVERIFY(holder->m_Started);
        }
        CEvent event = fileData(file, 0x2, 0x6600);
        QVERIFY(!process(event));
        QCOMPARE(m_Status, status);
        const CDBFile after = CSynchronizerFixture::file(file.getID());
        // The row keeps its values from before the event: nothing of 0x2 or 0x6600 may be stored
        // while the disk could not follow.
        QCOMPARE(after.getAttributes(), 0);
        QCOMPARE(after.getPermissions(), 0x6644);
        const QList<CRescanErrorInfo> errors = space()->getRescanErrors();
        QCOMPARE(errors.size(), error < 0 ? 0 : 1);
        if (error >= 0)
            QCOMPARE(int(errors.first().getError()), error);
    }

    void attributesReachTheDiskAsTheMappingAllows()
    {
        const CDBFile file = m_Fixture.makeStoredFile(QStringLiteral("/"), QStringLiteral("a.txt"), "alpha", true);
        const QString path = pathOf(QStringLiteral("/a.txt"));
        // Taken before the first event, as the state to which the second event has to lead back.
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);

        CEvent event = fileData(file, 0x23, 0x7777);
        QVERIFY(process(event));
        QCOMPARE(m_Status, CFSDBOperations::Success);
        CDBFile row = CSynchronizerFixture::file(file.getID());
        // The row stores what the peer sent unchanged, while the disk gets only a part of it: the
        // file becomes hidden and the owner loses the write bit.
        QCOMPARE(row.getAttributes(), 0x23);
        QCOMPARE(row.getPermissions(), 0x7777);
        QVERIFY(CFSInfo(CPath::fromLocalPath(path)).attributes() & CFSInfo::Hidden);
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
        QCOMPARE(after.st_mode & S_IWUSR, 0u);
        // Peers' permissions stay in the row: no group or other write, no
        // set-id or sticky bit on disk.
        QCOMPARE(after.st_mode & (S_IWGRP | S_IWOTH | S_ISUID | S_ISGID | S_ISVTX), 0u);

        // The way back: the permissions are those the row started with, and the attributes no
        // longer hide the file or make it read-only.
        CEvent back = fileData(file, 0x20, 0x6644);
        QVERIFY(process(back));
        row = CSynchronizerFixture::file(file.getID());
        QCOMPARE(row.getAttributes(), 0x20);
        QVERIFY(!(CFSInfo(CPath::fromLocalPath(path)).attributes() & CFSInfo::Hidden));
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
        // The mask keeps the permission, set-id and sticky bits and leaves out the file type, so
        // the whole mode must be as it was at the start.
        QCOMPARE(after.st_mode & 07777, before.st_mode & 07777);
    }

    // ---- comments

    void aCommentReceivedTwiceIsStoredOnce()
    {
        const CDBFile file = m_Fixture.makeStoredFile(QStringLiteral("/"), QStringLiteral("c.txt"), "c", false);
        const CDBVersion version = CDBVersion::getByID(file.getCurrentVersionID());
        CEvent first = comment(version, "COMMENT-1", false);
        QVERIFY(process(first));
        // A separate event with the same comment ID, as when the log delivers it again. It
        // succeeds without adding a second row or a second notification.
        CEvent second = comment(version, "COMMENT-1", false);
        QVERIFY(process(second));
        QCOMPARE(m_Status, CFSDBOperations::Success);
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_comment")), 1);
        const QList<CNotificationEvent> notes = m_Fixture.takeNotifications();
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes.first().getType(), CNotificationEvent::NET_CommentReceived);
        QCOMPARE(notes.first().getFilePath(), QStringLiteral("c.txt"));
        QCOMPARE(notes.first().getUserName(), QStringLiteral("bob"));

        // Built by hand because comment() always marks the comment as present; the comment to
        // remove is found by its global ID.
        CEvent removal = m_Fixture.remoteEvent(CEvent::ET_SetCommentData);
        removal.setByteArray(CEvent::AK_VersionGlobalID, version.getGlobalID());
        removal.setByteArray(CEvent::AK_CommentGlobalID, "COMMENT-1");
        removal.setBool(CEvent::AK_Commented, false);
        removal.setBool(CEvent::AK_UnCommented, true);
        QVERIFY(process(removal));
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_comment")), 0);
    }

    void aCommentOfThisDeviceIsSentAndMailedInItsTransaction()
    {
        CMailRecordingRegServer regServer;
        // Replaces the fixture's server until cleanup() puts that one back.
        ICoreRegServer::install(&regServer);
        const CDBFile file = m_Fixture.makeStoredFile(QStringLiteral("/"), QStringLiteral("c.txt"), "c", false);
        const CDBVersion version = CDBVersion::getByID(file.getCurrentVersionID());
        const QStringList receivers{ QStringLiteral("bob"), QStringLiteral("dave") };
        CEvent event = comment(version, "COMMENT-GUI", true);
        event.setStringList(CEvent::AK_EmailUsers, receivers);
        QVERIFY(process(event));
        QCOMPARE(m_Status, CFSDBOperations::Success);
        // A comment made on this device has to reach the other members, so exactly one event goes
        // out.
        QCOMPARE(m_Fixture.eventsOut().size(), 1);
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_notificationmessage")), 1);
        QCOMPARE(regServer.m_Receivers, receivers);
        // The subject is put together from the file's name and the Space's name, both set up by
        // the fixture.
        QCOMPARE(regServer.m_Subject, QStringLiteral("Korvalink notification for file c.txt in Space Work"));

        // A comment whose transaction is rolled back leaves no mail.
        CEvent lost = comment(version, "COMMENT-LOST", true);
        lost.setStringList(CEvent::AK_EmailUsers, receivers);
        {
            // The handler runs inside this transaction, so its success is not final: process()
            // returns true, and the rows still go when the guard leaves the block without a
            // commit.
            CDBTransactionGuard outer;
            QVERIFY(outer.begin());
            QVERIFY(process(lost));
        } // left uncommitted: rolled back
        // The one comment and the one mail left are those of "COMMENT-GUI", so the lost comment
        // left neither behind.
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_comment")), 1);
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_notificationmessage")), 1);
    }

    // ---- publications

    void publicationsOfOtherMembersAndOfTheLog()
    {
        // Rows stay as the handler leaves them.
        QVERIFY(m_Fixture.m_Manager->getPublishTask()->withdraw());
        const CDBFile file = m_Fixture.makeStoredFile(QStringLiteral("/"), QStringLiteral("p.txt"), "p", false);
        const CDBVersion version = CDBVersion::getByID(file.getCurrentVersionID());
        // Stands for a publication by this device that the log has not confirmed yet.
        addPublication(version, QStringLiteral("mine"), CPublish::Published);

        // The name matches the existing row, so the event moves that row from Published to
        // PublishSynced and adds none.
        CEvent confirmed = publication(version, QStringLiteral("mine"), true, false);
        QVERIFY(process(confirmed));
        // No row has this name, so one is inserted, already in the synced phase because the log is
        // its source.
        CEvent other = publication(version, QStringLiteral("theirs"), true, false);
        QVERIFY(process(other));
        // Also the reference for the nameless withdrawal below, which must leave the list equal to
        // this one.
        QList<QPair<QString, int>> rows = publications();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0), qMakePair(QStringLiteral("mine"), int(CPublish::PublishSynced)));
        QCOMPARE(rows.at(1), qMakePair(QStringLiteral("theirs"), int(CPublish::PublishSynced)));

        // A withdrawal without a name changes nothing; with one, that row.
        m_Fixture.log().clear();
        CEvent nameless = publication(version, QString(), false, false);
        QVERIFY(process(nameless));
        QVERIFY(m_Fixture.log().contains(QStringLiteral("[Warning]")));
        QCOMPARE(publications(), rows);
        CEvent withdrawn = publication(version, QStringLiteral("theirs"), false, false);
        QVERIFY(process(withdrawn));
        rows = publications();
        // A withdrawn publication keeps its row and only changes phase, which is why the count is
        // still 2 at the end.
        QCOMPARE(rows.at(1).second, int(CPublish::RemoveSynced));
        QCOMPARE(rows.at(0).second, int(CPublish::PublishSynced));

        // A member without the right to publish is refused.
        CEvent refused = m_Fixture.remoteEvent(CEvent::ET_SetPublishData);
        refused.setByteArray(CEvent::AK_VersionGlobalID, version.getGlobalID());
        refused.setString(CEvent::AK_VersionPublishName, QStringLiteral("bobs"));
        refused.setBool(CEvent::AK_VersionPublished, true);
        QVERIFY(process(refused));
        // A refusal is not a failure: process() returns true and the status Skip tells that
        // nothing was applied.
        QCOMPARE(m_Status, CFSDBOperations::Skip);
        QCOMPARE(publications().size(), 2);
    }

    void publishingAndWithdrawingOnThisDevice()
    {
        QVERIFY(m_Fixture.m_Manager->getPublishTask()->withdraw());
        const CDBFile file = m_Fixture.makeStoredFile(QStringLiteral("/"), QStringLiteral("p.txt"), "p", false);
        const CDBVersion version = CDBVersion::getByID(file.getCurrentVersionID());
        CEvent publish = publication(version, QStringLiteral("new"), true, true);
        QVERIFY(process(publish));
        // Added after the event was processed, so the list order is "new", "synced", "gone", and
        // the three rows cover three different phases.
        addPublication(version, QStringLiteral("synced"), CPublish::PublishSynced);
        addPublication(version, QStringLiteral("gone"), CPublish::RemoveSynced);
        QList<QPair<QString, int>> rows = publications();
        QCOMPARE(rows.at(0), qMakePair(QStringLiteral("new"), int(CPublish::New)));
        // Only the row made by the handler carries an event; the two added directly have none.
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_publishedversion"),
                                             QStringLiteral("length(PublishEvent) > 0")),
                 1);

        // Without a name, a withdrawal from the user interface covers the version's publications
        // that are not yet removed: "new" and "synced" go to ToRemove, and "gone" stays as it is.
        // The same event from the log changes nothing.
        CEvent withdraw = publication(version, QString(), false, true);
        QVERIFY(process(withdraw));
        rows = publications();
        QCOMPARE(rows.at(0).second, int(CPublish::ToRemove));
        QCOMPARE(rows.at(1).second, int(CPublish::ToRemove));
        QCOMPARE(rows.at(2).second, int(CPublish::RemoveSynced));
        // Each row to be removed now has its own stored event, including "synced", which had none
        // before.
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_publishedversion"),
                                             QStringLiteral("PublishPhase = 4 AND length(PublishEvent) > 0")),
                 2);
        // The event was sent without a name, so the handler has written one into the caller's
        // object.
        QVERIFY(!withdraw.getString(CEvent::AK_VersionPublishName).isEmpty());
    }
};

ZQ_TEST_MAIN(CSynchronizerFileDataTest)
#include "CSynchronizerFileDataTest.moc"
