/*
 * Checks when the synchroniser marks two versions of a file as conflicting, and what else follows
 * from it: the mark on the file, the notification, the change signals and the content in the Space
 * folder. Before each test, a file gets three versions with the middle one current, so a test can
 * pick a parent that is or is not current. Some tests call the conflict check directly with
 * database objects, while others send a remote event through the whole handler. Results are mostly
 * read back from the database, because the objects held by the test class keep the state they had
 * at setup.
 */
#include <QtTest>

#include "CSynchronizerFixture.h"
#include "CTestEnvironment.h"
#include "core/CNotificationEvent.h"

// How the synchroniser marks versions that members wrote independently.
class CSynchronizerConflictsTest : public QObject
{
    Q_OBJECT

    CSynchronizerFixture m_Fixture;
    CDBFile m_File;
    CDBVersion m_Older;
    CDBVersion m_Current;
    CDBVersion m_Incoming;

    // Looks the version up again by its global ID, so a member such as m_Current serves only as a
    // key and its own flags may be out of date.
    static bool conflicted(const CDBVersion &version)
    {
        return CSynchronizerFixture::version(version.getGlobalID()).getFlags() & CDBVersionFlag::Conflicted;
    }

private slots:
    void init()
    {
        QVERIFY(m_Fixture.init());
        m_File = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("a.txt"));
        m_Older = m_Fixture.makeVersion(m_File, 1);
        m_Current = m_Fixture.makeVersion(m_File, 2);
        m_Incoming = m_Fixture.makeVersion(m_File, 3);
        // The current version is the middle one: m_Older is then a parent that has been overtaken,
        // and m_Incoming is stored but not yet current.
        CSynchronizerFixture::setFileColumn(m_File.getID(), QStringLiteral("CurrentVersionID"), m_Current.getID());
    }
    void cleanup() { m_Fixture.cleanup(); }

    void marksFollowTheParent_data()
    {
        QTest::addColumn<bool>("parentIsCurrent");
        QTest::addColumn<bool>("alreadyInConflict");
        QTest::addColumn<bool>("currentMarked");
        QTest::addColumn<bool>("incomingMarked");
        QTest::addColumn<bool>("fileMarked");
        QTest::addColumn<int>("notifications");
        QTest::addColumn<bool>("signalled");
        // A version made from the current one simply continues the line, so nothing is marked,
        // reported or signalled.
        QTest::newRow("parent is the current version") << true << false << false << false << false << 0 << false;
        QTest::newRow("first conflict") << false << false << true << true << true << 1 << true;
        // The current version already carries the mark, yet a second independent version is a new
        // conflict and is notified again.
        QTest::newRow("second conflict") << false << true << true << true << true << 1 << true;
        // The incoming version replaces a conflicted one as the end of its line: the mark moves
        // from the current version to the incoming one. The file stays marked, and since no new
        // conflict arose there is no notification, only signals.
        QTest::newRow("continues a conflicted line") << true << true << false << true << true << 0 << true;
    }

    void marksFollowTheParent()
    {
        QFETCH(bool, parentIsCurrent);
        QFETCH(bool, alreadyInConflict);
        QFETCH(bool, currentMarked);
        QFETCH(bool, incomingMarked);
        QFETCH(bool, fileMarked);
        QFETCH(int, notifications);
        QFETCH(bool, signalled);
        // The earlier conflict is written straight into both rows, the version's and the file's,
        // because the check is given objects loaded from them. The fault is set last, once the
        // file row has its flags.
        if (alreadyInConflict) {
            dbtest::exec(QStringLiteral("UPDATE tbl_version SET Flags = %1 WHERE ID = %2")
                             .arg(CDBVersionFlag::Conflicted)
                             .arg(m_Current.getID()));
            CSynchronizerFixture::setFileColumn(m_File.getID(), QStringLiteral("Flags"),
                                                CDBFileFlag::Visible | CDBFileFlag::VersionConflict);
            // The file's mark stands already: writing it again would fail.
            CDBConnection::current()->faultInjection().failExecution(QStringLiteral("UPDATE tbl_file"));
        }
        // Loaded only after the setup above, so that these copies carry the conflict flags where
        // the row asks for them.
        CDBFile file = CSynchronizerFixture::file(m_File.getID());
        CDBVersion current = CSynchronizerFixture::version(m_Current.getGlobalID());
        CDBVersion parent = parentIsCurrent ? current : m_Older;
        CDBVersion incoming = m_Incoming;

        CSynchronizer synchronizer(m_Fixture.m_Space.data(), nullptr);
        // The spies must be connected before the call, since they record only what is emitted
        // afterwards.
        QSignalSpy fileSignals(&synchronizer, &CFSDBOperations::fileEntryChanged);
        QSignalSpy versionSignals(&synchronizer, &CFSDBOperations::versionEntryChanged);
        m_Fixture.log().clear();
        QVERIFY(synchronizer.checkAndHandleVersionConflicts(file, incoming, parent, current));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Success);

        QCOMPARE(conflicted(m_Current), currentMarked);
        QCOMPARE(conflicted(m_Incoming), incomingMarked);
        QCOMPARE(bool(CSynchronizerFixture::file(m_File.getID()).getFlags() & CDBFileFlag::VersionConflict),
                 fileMarked);
        // The overtaken parent is not a side of the conflict and stays unmarked in each of the
        // rows.
        QVERIFY(!conflicted(m_Older));
        // The log line and the notification go together: a continued line expects 0 notifications,
        // so the text must be absent too.
        QCOMPARE(m_Fixture.log().contains(QStringLiteral("version conflict detected.")), notifications > 0);
        const QList<CNotificationEvent> notes = m_Fixture.takeNotifications();
        QCOMPARE(notes.size(), notifications);
        // The list is empty when no notification is expected, and first() may not be called on an
        // empty list.
        if (notifications) {
            QCOMPARE(notes.first().getType(), CNotificationEvent::NET_VersionConflict);
            QCOMPARE(notes.first().getSpaceName(), QStringLiteral("Work"));
            QCOMPARE(notes.first().getFilePath(), QStringLiteral("a.txt"));
        }
        QCOMPARE(fileSignals.count() > 0, signalled);
        // Two versions change whenever anything does: a new conflict touches the current and the
        // incoming one, and a continued line clears one and marks the other.
        QCOMPARE(versionSignals.count(), signalled ? 2 : 0);
    }

    void aStaleCurrentVersionWritesNothing()
    {
        CDBFile file = CSynchronizerFixture::file(m_File.getID());
        CDBVersion older = m_Older;
        CDBVersion incoming = m_Incoming;
        // The file row names m_Current as its current version, so passing m_Older in that place
        // breaks the precondition of the check.
        CDBVersion notCurrent = m_Older;
        CSynchronizer synchronizer(m_Fixture.m_Space.data(), nullptr);
        CAssertSpy asserts;
        QVERIFY(!synchronizer.checkAndHandleVersionConflicts(file, incoming, older, notCurrent));
        QCOMPARE(asserts.count(), 1);
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Error);
        // Counts over the whole table, so a mark left on any version by the refused call would
        // show.
        QCOMPARE(CSynchronizerFixture::count(QStringLiteral("tbl_version"),
                                             QStringLiteral("Flags & %1").arg(CDBVersionFlag::Conflicted)),
                 0);
        QVERIFY(m_Fixture.takeNotifications().isEmpty());
    }

    // A member's version made from an older one, through the whole handler.
    void remoteVersionFromAnOlderParentIsAConflict()
    {
        // The event names m_Older as the parent while m_Current is current, which is the "first
        // conflict" case arriving from another member.
        CEvent event = m_Fixture.remoteEvent(CEvent::ET_NewFileVersion);
        CSynchronizerFixture::describeVersion(event, m_File.getGlobalID(), "VERSION-BOB", QStringLiteral("/"),
                                              QStringLiteral("a.txt"), m_Fixture.cacheContent("VERSION-BOB", "bob"),
                                              m_Older.getGlobalID());
        CSynchronizer synchronizer(m_Fixture.m_Space.data(), nullptr);
        QVERIFY(synchronizer.process(event));
        const CDBVersion bobs = CSynchronizerFixture::version("VERSION-BOB");
        QVERIFY(conflicted(bobs));
        QVERIFY(conflicted(m_Current));
        const CDBFile file = CSynchronizerFixture::file(m_File.getID());
        // The conflict does not hold the incoming version back: it becomes the current one and its
        // content reaches the folder, while the version it replaced keeps its mark.
        QCOMPARE(file.getCurrentVersionID(), bobs.getID());
        QVERIFY(file.getFlags() & CDBFileFlag::VersionConflict);
        QCOMPARE(m_Fixture.readInSpace(QStringLiteral("/a.txt")), QByteArray("bob"));
    }

    // A member's version made from an older one than the copy in the folder:
    // an edit of this device stays in the folder until the conflict is
    // resolved, both versions kept and marked; a copy of another member's
    // version gives way.
    void localEditStaysInTheFolder_data()
    {
        QTest::addColumn<bool>("ownEdit");
        QTest::newRow("edit of this device") << true;
        QTest::newRow("version of another member") << false;
    }

    void localEditStaysInTheFolder()
    {
        QFETCH(bool, ownEdit);
        const CDBFile stored = m_Fixture.makeStoredFile(QStringLiteral("/"), QStringLiteral("b.txt"), "first", false);
        const CDBVersion first = CDBVersion::getByID(stored.getCurrentVersionID());
        const CDBVersion inFolder = m_Fixture.makeStoredVersion(stored, 2, "the edit in the folder");
        // Only the row's creator changes; whether the copy counts as an edit of this device is the
        // single difference between the two cases.
        if (!ownEdit)
            QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_version SET CreatorID = (SELECT ID FROM tbl_device WHERE "
                                                "DeviceGlobalID = 'DEVICE-DAVE') WHERE ID = %1")
                                     .arg(inFolder.getID())));
        // Both columns name this version and the file on disk gets the same text, so the folder
        // holds an exact copy of a known version, not an unsaved change.
        CSynchronizerFixture::setFileColumn(stored.getID(), QStringLiteral("CurrentVersionID"), inFolder.getID());
        CSynchronizerFixture::setFileColumn(stored.getID(), QStringLiteral("CurrentVersionIDInFS"), inFolder.getID());
        QVERIFY(m_Fixture.writeInSpace(QStringLiteral("/b.txt"), "the edit in the folder"));

        CEvent event = m_Fixture.remoteEvent(CEvent::ET_NewFileVersion);
        // The parent is the first version, although a second one is current by now, so both cases
        // end in a conflict.
        CSynchronizerFixture::describeVersion(event, stored.getGlobalID(), "VERSION-BOB", QStringLiteral("/"),
                                              QStringLiteral("b.txt"), m_Fixture.cacheContent("VERSION-BOB", "bob's"),
                                              first.getGlobalID());
        CSynchronizer synchronizer(m_Fixture.m_Space.data(), nullptr);
        QVERIFY(synchronizer.process(event));
        QVERIFY(conflicted(CSynchronizerFixture::version("VERSION-BOB")));
        QVERIFY(conflicted(inFolder));
        QVERIFY(CSynchronizerFixture::file(stored.getID()).getFlags() & CDBFileFlag::VersionConflict);
        // The marks are the same in both cases; only the content in the folder tells them apart.
        QCOMPARE(m_Fixture.readInSpace(QStringLiteral("/b.txt")),
                 ownEdit ? QByteArray("the edit in the folder") : QByteArray("bob's"));
    }
};

ZQ_TEST_MAIN(CSynchronizerConflictsTest)
#include "CSynchronizerConflictsTest.moc"
