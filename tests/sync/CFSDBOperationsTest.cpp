/*
 * Runs CFSDBOperations against a real folder and database set up by CSyncTestFixture and checks
 * return values, status, signals, log text and stored rows. Qt Test calls init and cleanup around
 * each data row, so a test may delete the folder or change the phase without affecting the next
 * one. The slots ending in _data fill the table that the slot of the same name reads with QFETCH.
 * Tests that need another phase or mode call reload before they create rows or build the
 * operations object. Expected failures are observed through the fixture's log and CAssertSpy,
 * which are prepared just before the call under test.
 */
#include <QSignalSpy>
#include <QtTest>

#include "CSyncTestFixture.h"
#include "CTestEnvironment.h"
#include "core/CNotificationCenter.h"
#include "fs/CFileInfo.h"
#include "sync/CFileRecord.h"
#include "system/platform/CPlatformFile.h"

namespace {

// Records which handler process called; each handler marks the event so
// that the copy back to the caller shows.
class CRecordingOperations : public CFSDBOperations
{
public:
    using CFSDBOperations::CFSDBOperations;

    // Handler names in call order. Comparing the whole list catches a second or wrong call as well
    // as a missing one.
    QStringList m_Calls;

protected:
    bool processPurgeFile() override { return handled(QStringLiteral("processPurgeFile")); }
    bool processPurgeDirectory() override { return handled(QStringLiteral("processPurgeDirectory")); }
    bool processUnPurgeFileVersion() override { return handled(QStringLiteral("processUnPurgeFileVersion")); }
    bool processUnPurgeDirectory() override { return handled(QStringLiteral("processUnPurgeDirectory")); }

private:
    // Writes to m_Event, the operations' own event, and never touches the caller's object. It ends
    // with Skip rather than Success, so a test can tell that the handler's status survived until
    // process returned.
    bool handled(const QString &name)
    {
        m_Calls << name;
        m_Event.setString(CEvent::AK_LocalName, name);
        return exitProcessing(Skip);
    }
};

// Sets just the type and creator 1. Tests that need paths or names add those strings themselves.
CEvent eventOf(CEvent::EventType type)
{
    CEvent event(type);
    event.header.setCreator(1);
    return event;
}

// Counts UTF-16 units, not bytes: 128 times U+00FC is 128 characters here but 256 bytes in UTF-8,
// a difference the name limit tests rely on.
QString repeated(QChar c, int count)
{
    return QString(count, c);
}

} // namespace

// The frame of the sync engine's operations: status protocol, dispatch,
// signals, path checks, presence and permissions.
class CFSDBOperationsTest : public QObject
{
    Q_OBJECT

    CSyncTestFixture m_Fixture;

    // Borrowed from the fixture, which keeps ownership. Operations objects are locals of the test
    // slots, so they are gone before cleanup runs.
    CSpace *space() { return m_Fixture.m_Space.data(); }

private slots:
    // A failed QVERIFY here makes Qt Test skip the test function for that row, so the tests can
    // rely on a working fixture.
    void init() { QVERIFY(m_Fixture.init()); }
    void cleanup() { m_Fixture.cleanup(); }

    void processDispatchesLocalPurgeEvents_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("handler");
        QTest::newRow("purge file") << int(CEvent::ET_PurgeFile) << "processPurgeFile";
        QTest::newRow("purge directory") << int(CEvent::ET_PurgeDirectory) << "processPurgeDirectory";
        QTest::newRow("unpurge version") << int(CEvent::ET_UnPurgeFileVersion) << "processUnPurgeFileVersion";
        QTest::newRow("unpurge directory") << int(CEvent::ET_UnPurgeDirectory) << "processUnPurgeDirectory";
        // Restoring a space, also from a backup, goes through the same handler as restoring a
        // directory, so three event types expect processUnPurgeDirectory.
        QTest::newRow("unpurge space") << int(CEvent::ET_UnPurgeSpace) << "processUnPurgeDirectory";
        QTest::newRow("unpurge from backup") << int(CEvent::ET_UnPurgeSpaceFromBackup) << "processUnPurgeDirectory";
    }

    void processDispatchesLocalPurgeEvents()
    {
        QFETCH(int, type);
        QFETCH(QString, handler);
        CRecordingOperations operations(space(), nullptr);
        // Leaves a failed status behind, as an earlier event might. process must still return true
        // and end with the handler's Skip, which shows that an old Error does not block the next
        // event.
        operations.exitProcessing(CFSDBOperations::Error);
        CEvent event = eventOf(CEvent::EventType(type));
        QVERIFY(operations.process(event));
        QCOMPARE(operations.m_Calls, QStringList{ handler });
        QCOMPARE(operations.getStatus(), CFSDBOperations::Skip);
        QCOMPARE(event.getString(CEvent::AK_LocalName), handler);
    }

    // Neither a local import nor a global event belongs to the types that process dispatches here,
    // so both must take the refusal path.
    void processRefusesOtherEvents_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("import") << int(CEvent::ET_ImportFileVersion);
        QTest::newRow("global") << int(CEvent::ET_CreateFileVersion);
    }

    void processRefusesOtherEvents()
    {
        QFETCH(int, type);
        CRecordingOperations operations(space(), nullptr);
        CEvent event = eventOf(CEvent::EventType(type));
        event.setString(CEvent::AK_LocalName, QStringLiteral("untouched"));
        // The binary form covers the whole event, so the comparison at the end also notices
        // changes to fields other than the local name.
        const QByteArray before = event.toBinary();
        // Refusing an unknown type raises an assertion on a constant, hence the expected
        // expression text "false". The spy has to exist before process is called.
        CAssertSpy asserts;
        // Drops messages from the setup, so that a match further down can only come from the call
        // under test.
        m_Fixture.log().clear();
        QVERIFY(!operations.process(event));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Error);
        QVERIFY(operations.m_Calls.isEmpty());
        QVERIFY(m_Fixture.log().contains(QStringLiteral("unexpected event type")));
        QCOMPARE(asserts.expressions(), QStringList{ QStringLiteral("false") });
        QCOMPARE(event.toBinary(), before);
    }

    // Uses a purge event, which is dispatched when the folder exists, so the empty call list can
    // only be due to the missing root. The status is Abort, not Error, which keeps a vanished
    // folder apart from an event that failed.
    void processStopsWhenTheFolderIsGone()
    {
        CRecordingOperations operations(space(), nullptr);
        QVERIFY(QDir(m_Fixture.m_Root.toString()).removeRecursively());
        CEvent event = eventOf(CEvent::ET_PurgeFile);
        const QByteArray before = event.toBinary();
        m_Fixture.log().clear();
        QVERIFY(!operations.process(event));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Abort);
        QVERIFY(operations.m_Calls.isEmpty());
        QVERIFY(m_Fixture.log().contains(QStringLiteral("space root does not exist:")));
        QCOMPARE(event.toBinary(), before);
    }

    // exitProcessing returns false for Error and true for Skip. The first Error changes Success to
    // Error and is logged; the second changes nothing and is not. Moving on to Skip does change
    // the status but adds no line, so the count stays at 1.
    void exitProcessingLogsChangesOnce()
    {
        CFSDBOperations operations(space(), nullptr);
        const QString line = QStringLiteral(
            "Status changed from CFSDBOperations::Status (Success) to CFSDBOperations::Status (Error)");
        m_Fixture.log().clear();
        QVERIFY(!operations.exitProcessing(CFSDBOperations::Error));
        QVERIFY(!operations.exitProcessing(CFSDBOperations::Error));
        QCOMPARE(m_Fixture.log().count(line), 1);
        QCOMPARE(m_Fixture.log().count(QStringLiteral("Status changed")), 1);
        QVERIFY(operations.exitProcessing(CFSDBOperations::Skip));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Skip);
        QCOMPARE(m_Fixture.log().count(QStringLiteral("Status changed")), 1);
        // A value without a name must still give readable text, so 9 appears as a number.
        QCOMPARE(CFSDBOperations::statusToString(CFSDBOperations::Status(9)),
                 QStringLiteral("CFSDBOperations::Status (9)"));
        QCOMPARE(CFSDBOperations::statusToString(CFSDBOperations::WaitForDownload),
                 QStringLiteral("CFSDBOperations::Status (WaitForDownload)"));
    }

    void rowSignalsOnlyInActivePhases_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("signalled");
        QTest::newRow("joining") << int(CSpace::P_JOINING) << false;
        QTest::newRow("unpurging in folder") << int(CSpace::P_UNPURGING_SPACE_IN_FS) << false;
        QTest::newRow("active") << int(CSpace::P_ACTIVE) << true;
        QTest::newRow("active import") << int(CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS) << true;
    }

    void rowSignalsOnlyInActivePhases()
    {
        QFETCH(int, phase);
        QFETCH(bool, signalled);
        // The phase has to be in place before the rows are made and the operations object is
        // built, since it decides whether signals go out.
        QVERIFY(m_Fixture.reload(phase));
        const CDBFile file = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("a.txt"), CDBFileFlag::Visible);
        const CDBVersion version = m_Fixture.makeVersion(file, CSyncTestFixture::resource("R"));
        // Listens at the switchboard rather than at the operations object, so the test covers the
        // whole way a row change takes to its receivers.
        QSignalSpy files(sSwitchBoard(), &CSwitchBoard::fileEntryChanged);
        QSignalSpy versions(sSwitchBoard(), &CSwitchBoard::versionEntryChanged);
        CFSDBOperations operations(space(), nullptr);
        operations.signalFileEntryChanged(file);
        operations.signalVersionEntryChanged(version);
        // The hub receives queued: give the event loop its turn.
        QCoreApplication::processEvents();
        if (signalled) {
            QTRY_COMPARE(files.count(), 1);
            QTRY_COMPARE(versions.count(), 1);
            QCOMPARE(files.first().first().value<CDBFile>(), file);
        } else {
            // The event loop has already run at this point, so zero means that nothing was sent,
            // not that a queued signal is still waiting.
            QCOMPARE(files.count(), 0);
            QCOMPARE(versions.count(), 0);
        }
    }

    // The list is handled in order and given up at the first bad row: the first row is signalled,
    // the second asserts, and the third is not signalled although it is valid.
    void rowListStopsAtTheFirstInvalidRow()
    {
        const CDBFile first = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("a"), CDBFileFlag::Visible);
        const CDBFile third = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("c"), CDBFileFlag::Visible);
        CDBFile invalid = third;
        // A creator ID of 0 makes the row invalid. It is set on a copy, so third itself stays
        // valid.
        invalid.setCreatorID(0);
        CFSDBOperations operations(space(), nullptr);
        // This spy sits on the emitting object and records at once, so the counts below need no
        // waiting.
        QSignalSpy spy(&operations, &CFSDBOperations::fileEntryChanged);
        CAssertSpy asserts;
        operations.signalFileEntryChanged(QList<CDBFile>{ first, invalid, third });
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().value<CDBFile>(), first);
        QCOMPARE(asserts.expressions(), QStringList{ QStringLiteral("f.isValid()") });
    }

    void delaySignals()
    {
        CFSDBOperations operations(space(), nullptr);
        QSignalSpy delayed(sSwitchBoard(), &CSwitchBoard::fileDelayed);
        QSignalSpy all(sSwitchBoard(), &CSwitchBoard::fileAllUndelayed);

        CEvent moved = eventOf(CEvent::ET_FS_FileMoved);
        {
            // The inner block ends the spy's life before the created event, which has to succeed
            // without an assertion. A move event is not a type that can be reported as delayed, so
            // the call returns false.
            CAssertSpy asserts;
            QVERIFY(!operations.signalDelayedEventInfo(moved, m_Fixture.m_SpaceID, true));
            QCOMPARE(asserts.expressions(), QStringList{ QStringLiteral("false") });
        }
        CEvent created = eventOf(CEvent::ET_FS_FileCreated);
        created.setString(CEvent::AK_FS_FilePath, QStringLiteral("/d/"));
        created.setString(CEvent::AK_FS_FileName, QStringLiteral("f"));
        QVERIFY(operations.signalDelayedEventInfo(created, m_Fixture.m_SpaceID, true));
        operations.signalAllFSEventsUndelayed(m_Fixture.m_SpaceID);
        // The switchboard delivers queued, so both counts are awaited. Exactly one delay signal
        // also shows that the refused move event sent none.
        QTRY_COMPARE(delayed.count(), 1);
        QTRY_COMPARE(all.count(), 1);
        QCOMPARE(delayed.first().at(1).toString(), QStringLiteral("/d/"));
        QCOMPARE(delayed.first().at(2).toString(), QStringLiteral("f"));
        // The arguments are checked by position: 1 is the folder, 2 the name and 5 the kind of
        // delay. Changing the signal's parameter order breaks these indexes without a compile
        // error.
        QCOMPARE(delayed.first().at(5).value<ZQ::FileDelayType>(), ZQ::FDT_LocalFSEvent);
        QCOMPARE(all.first().at(0).toUInt(), m_Fixture.m_SpaceID);
        QCOMPARE(all.first().at(1).value<ZQ::FileDelayType>(), ZQ::FDT_LocalFSEvent);
    }

    // The two checks are independent: a name can be too long yet valid, or invalid yet short. Each
    // row therefore states both results.
    void pathChecks_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isDirectory");
        QTest::addColumn<bool>("invalid");
        QTest::addColumn<bool>("tooLong");
        // Joined to the Space root.
        const QChar umlaut(0x00FC); // two bytes in UTF-8
        // The root has an empty path and "/" as its name. It must pass although a slash or an
        // empty part would be wrong elsewhere.
        QTest::newRow("space root") << "" << "/" << true << false << false;
        QTest::newRow("plain") << "/a/" << "b.txt" << false << false << false;
        QTest::newRow("device name") << "/" << "CON" << false << true << false;
        // Device names are refused in any folder of the path too, and in lower case as well as
        // upper case.
        QTest::newRow("device name in the path") << "/con/" << "x" << false << true << false;
        QTest::newRow("trailing dot") << "/" << "a." << false << true << false;
        QTest::newRow("trailing blank") << "/" << "a " << false << true << false;
        QTest::newRow("dot dot component") << "/a/../" << "x" << false << true << false;
        QTest::newRow("backslash in a name") << "/" << "a\\b" << false << true << false;
        // 127 umlauts of two bytes plus one letter make 255 bytes, the longest name allowed.
        QTest::newRow("255 bytes") << "/" << repeated(umlaut, 127) + QLatin1Char('a') << false << false << false;
        // 128 umlauts make 256 bytes, one too many, though the name has only 128 characters. A
        // check that counted characters would let it pass.
        QTest::newRow("256 bytes") << "/" << repeated(umlaut, 128) << false << false << true;
    }

    void pathChecks()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(bool, isDirectory);
        QFETCH(bool, invalid);
        QFETCH(bool, tooLong);
        CFSDBOperations operations(space(), nullptr);
        QCOMPARE(CFSDBOperations::isPathOrFileNameInvalid(path, name), invalid);
        QCOMPARE(operations.isPathTooLong(path, name, isDirectory), tooLong);
    }

    void pathLengthUnderASlashRoot_data()
    {
        QTest::addColumn<int>("nameLength");
        QTest::addColumn<bool>("isDirectory");
        QTest::addColumn<bool>("tooLong");
        // "/" + 100 + "/" + name: a folder counts with its trailing '/'.
        QTest::newRow("folder of 246") << 143 << true << false;
        // 1 + 100 + 1 + 144 characters plus the trailing slash give 247, the first length refused
        // for a folder. With 143 the sum is 246 and passes.
        QTest::newRow("folder of 247") << 144 << true << true;
        QTest::newRow("file of 258") << 156 << false << false;
        // Files have no trailing slash: 102 + 157 = 259 is refused, while 102 + 156 = 258 passes.
        // The names stay below 255 bytes, so the name limit plays no part.
        QTest::newRow("file of 259") << 157 << false << true;
    }

    void pathLengthUnderASlashRoot()
    {
        QFETCH(int, nameLength);
        QFETCH(bool, isDirectory);
        QFETCH(bool, tooLong);
        const QString folder = QLatin1Char('/') + repeated(QLatin1Char('a'), 100) + QLatin1Char('/');
        const QString name = repeated(QLatin1Char('b'), nameLength);
        QCOMPARE(CFSDBOperations::isPathTooLong(CPath(), folder, name, isDirectory), tooLong);
        // A root of "/" must give the same result as an empty root. If its slash were counted on
        // top of the folder's leading one, the 246 and 258 rows would tip over the limit.
        QCOMPARE(CFSDBOperations::isPathTooLong(CPath::fromLocalPath(QStringLiteral("/")), folder, name, isDirectory),
                 tooLong);
    }

    void entryPathsStayInsideTheSpace_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected"); // relative to the root; empty: refused
        QTest::addColumn<bool>("walk");
        QTest::addColumn<bool>("rootGone");
        // Both where the kernel resolves beneath the root in one call and
        // where the real paths are resolved step by step.
        for (const bool walk : { false, true }) {
            // Adds the resolving method to the label, so that the two runs of a case can be told
            // apart in the report.
            const auto row = [walk](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(QLatin1String(name) + (walk ? " (real paths)" : " (one call)")));
            };
            row("plain") << "/a/b/" << "c" << "a/b/c" << walk << false;
            // Dot dots are resolved, not refused outright: "/a/../b/" becomes "b", which stays
            // inside, and the result no longer contains them.
            row("dot dots inside") << "/a/../b/" << "c" << "b/c" << walk << false;
            row("dot dots above the root") << "/a/../../../" << "c" << "" << walk << false;
            row("name dot dot") << "/a/" << ".." << "" << walk << false;
            // Refused although a/b/c would lie inside the root: a name has to be a single
            // component, and folders belong in the path argument.
            row("name with a slash") << "/a/" << "b/c" << "" << walk << false;
            // The file cache lies inside the root, but no entry may be placed there.
            row("file cache") << "/.tmp$/" << "x" << "" << walk << false;
            row("through a link that leaves") << "/link/" << "x" << "" << walk << false;
            // The folders below the link do not exist, so there is nothing to resolve at the end
            // of the path. The existing part has to be resolved first, otherwise the link out of
            // the space would go unnoticed.
            row("missing folders below a link that leaves") << "/link/new/deeper/" << "x" << "" << walk << false;
            // The link is followed for the check only. The returned path keeps "inner" and is not
            // rewritten to "real".
            row("through an absolute link that stays") << "/inner/" << "x" << "inner/x" << walk << false;
            row("through a relative link that stays") << "/near/" << "x" << "near/x" << walk << false;
            row("missing folders") << "/a/new/deeper/" << "x" << "a/new/deeper/x" << walk << false;
            // Building a path does not check that its parents are folders, so this one is
            // accepted.
            row("a file in a folder's place") << "/a/b/f.txt/" << "x" << "a/b/f.txt/x" << walk << false;
            row("the Space folder gone") << "/" << "x" << "" << walk << true;
            row("the Space folder gone, below it") << "/a/b/" << "x" << "" << walk << true;
        }
    }

    void entryPathsStayInsideTheSpace()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QFETCH(bool, walk);
        QFETCH(bool, rootGone);
        CPlatformFile::setTestWalkBelow(walk);
        // The switch is static and would carry over into later rows. The guard resets it even when
        // a failed check returns from the slot early.
        const auto restore = qScopeGuard([] { CPlatformFile::setTestWalkBelow(false); });
        const QString root = m_Fixture.m_Root.toString();
        QVERIFY(QDir().mkpath(m_Fixture.m_Folder->path() + QStringLiteral("/outside")));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/real")));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/a/b")));
        QFile file(root + QStringLiteral("/a/b/f.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Three links cover the cases: one leaves the root, one stays inside with an absolute
        // target, and one stays inside with a target relative to the link's own folder.
        QVERIFY(QFile::link(m_Fixture.m_Folder->path() + QStringLiteral("/outside"), root + QStringLiteral("/link")));
        QVERIFY(QFile::link(root + QStringLiteral("/real"), root + QStringLiteral("/inner")));
        QVERIFY(QFile::link(QStringLiteral("real"), root + QStringLiteral("/near")));
        const QString aside = root + QStringLiteral(".aside");
        if (rootGone)
            QVERIFY(QDir().rename(root, aside));
        // Puts the folder back before cleanup runs, also after a failed check. Moving it aside,
        // rather than deleting it, keeps its content.
        const auto putBack = qScopeGuard([&] {
            if (rootGone)
                QDir().rename(aside, root);
        });
        CFSDBOperations operations(space(), nullptr);
        CPath full;
        m_Fixture.log().clear();
        QCOMPARE(operations.buildEntryPath(path, name, full), !expected.isEmpty());
        if (expected.isEmpty()) {
            // A refusal must leave the output empty, so that a caller who ignores the return value
            // does not get a usable path to a wrong place.
            QVERIFY(full.isEmpty());
            QVERIFY(m_Fixture.log().contains(QStringLiteral("refusing")));
        } else {
            QCOMPARE(full.toString(), root + QLatin1Char('/') + expected);
        }
    }

    void checkPathInvalidLeavesTrashedEntriesAlone()
    {
        CFSDBOperations operations(space(), nullptr);
        CDBFile file = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("CON"),
                                          CDBFileFlag::Visible | CDBFileFlag::Trashed | CDBFileFlag::InvalidPathName,
                                          false);
        // "CON" is a name the check refuses, yet for a trashed entry the InvalidPathName flag is
        // taken off and Virtual is not added.
        operations.checkPathInvalid(file);
        QCOMPARE(file.getFlags(), quint32(CDBFileFlag::Visible | CDBFileFlag::Trashed));
    }

    void checkPathInvalidAndUpdateDB_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("notified");
        QTest::newRow("active") << int(CSpace::P_ACTIVE) << true;
        QTest::newRow("active import") << int(CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS) << true;
        QTest::newRow("unpurging") << int(CSpace::P_UNPURGING_SPACE_IN_FS) << false;
    }

    void checkPathInvalidAndUpdateDB()
    {
        QFETCH(int, phase);
        QFETCH(bool, notified);
        QVERIFY(m_Fixture.reload(phase));
        // The trailing dot makes the name invalid. The phase number makes it different in each
        // row, so a notification from an earlier row is not counted in a later one.
        const QString name = QStringLiteral("bad%1.").arg(phase);
        CFSDBOperations operations(space(), nullptr);
        QSignalSpy changed(&operations, &CFSDBOperations::fileEntryChanged);

        // A row not stored yet: only the value changes.
        CDBFile fresh = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("new") + name, CDBFileFlag::Visible, false);
        // An invalid name is a normal outcome, not a failure: the call returns true with status
        // Success and records the finding in the flags.
        QVERIFY(operations.checkPathInvalidAndUpdateDB(fresh));
        QCOMPARE(operations.getStatus(), CFSDBOperations::Success);
        QCOMPARE(fresh.getFlags(), quint32(CDBFileFlag::Visible | CDBFileFlag::Virtual | CDBFileFlag::InvalidPathName));
        QCOMPARE(changed.count(), 0);

        // A stored row: flags stored, its presence on disk forgotten.
        CDBFile stored = m_Fixture.makeFile(QStringLiteral("/"), name, CDBFileFlag::Visible);
        CDBAPI api;
        // Gives the row a version on disk, so there is a presence to forget. The write goes to the
        // database, not to the local value, so the row is read again before use.
        QVERIFY(api.setFileCurrentVersionIDInFS(stored.getID(), 7));
        stored = CDBFile::getByID(stored.getID());
        QCOMPARE(stored.getCurrentVersionIDInFS(), 7u);
        QVERIFY(operations.checkPathInvalidAndUpdateDB(stored));
        // Reads the row back from the database, because the passed value alone would not show that
        // the flags were stored.
        const CDBFile reread = CDBFile::getByID(stored.getID());
        QCOMPARE(reread.getFlags(), quint32(CDBFileFlag::Visible | CDBFileFlag::Virtual | CDBFileFlag::InvalidPathName));
        QCOMPARE(reread.getCurrentVersionIDInFS(), 0u);
        QCOMPARE(reread.getFSID(), qint64(0));
        QCOMPARE(changed.count(), ACTIVE_PHASE(phase) ? 1 : 0);

        int notifications = 0;
        // Searches for the name in its quotes. The unsaved row's name starts with "new", so a
        // message about it would not match and the count covers the stored row only.
        for (const CNotification &n : sNotificationCenter()->getNotifications())
            notifications += n.getText().contains(QLatin1Char('\'') + name + QLatin1Char('\'')) ? 1 : 0;
        QCOMPARE(notifications, notified ? 1 : 0);
    }

    // inFS means that the file itself belongs in the folder; inFSOrVirtual also accepts an entry
    // that is only shown as virtual. The rows change one condition at a time from the plain
    // visible case.
    void presence_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("mode");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<bool>("versionInFolder");
        QTest::addColumn<bool>("metaToo");
        QTest::addColumn<bool>("inFS");
        QTest::addColumn<bool>("inFSOrVirtual");
        const int active = CSpace::P_ACTIVE;
        const int normal = CSpace::M_Normal;
        const quint32 visible = CDBFileFlag::Visible;
        QTest::newRow("visible") << active << normal << visible << false << false << true << true;
        QTest::newRow("trashed") << active << normal << (visible | CDBFileFlag::Trashed) << false << false << false
                                 << false;
        QTest::newRow("invalid name") << active << normal << (visible | CDBFileFlag::InvalidPathName) << false << false
                                      << false << false;
        // The only row where the two answers differ: a virtual entry has no file in the folder but
        // still counts as present.
        QTest::newRow("virtual") << active << normal << (visible | CDBFileFlag::Virtual) << false << false << false
                                 << true;
        // In meta mode a visible file belongs in the folder if a version is already there or if
        // the caller passes metaToo. Either one is enough.
        QTest::newRow("meta, version in folder") << active << int(CSpace::M_Meta) << visible << true << false << true
                                                 << true;
        QTest::newRow("meta, nothing in folder") << active << int(CSpace::M_Meta) << visible << false << false
                                                 << false << false;
        QTest::newRow("meta, meta too") << active << int(CSpace::M_Meta) << visible << false << true << true << true;
        // Both helping conditions are set here and in the joining row, yet the answer stays false:
        // pure meta mode and the joining phase overrule them.
        QTest::newRow("pure meta") << active << int(CSpace::M_PureMeta) << visible << true << true << false << false;
        QTest::newRow("joining") << int(CSpace::P_JOINING) << normal << visible << true << true << false << false;
        QTest::newRow("unpurging from backup") << int(CSpace::P_UNPURGING_SPACE_FROM_BACKUP) << normal << visible
                                               << false << false << true << true;
    }

    void presence()
    {
        QFETCH(int, phase);
        QFETCH(int, mode);
        QFETCH(quint32, flags);
        QFETCH(bool, versionInFolder);
        QFETCH(bool, metaToo);
        QFETCH(bool, inFS);
        QFETCH(bool, inFSOrVirtual);
        QVERIFY(m_Fixture.reload(phase, mode));
        CDBFile file = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("f"), flags);
        // Any non-zero version ID means that the folder holds a version; 0 means that it holds
        // none.
        if (versionInFolder)
            file.setCurrentVersionIDInFS(3);
        CFSDBOperations operations(space(), nullptr);
        QCOMPARE(operations.shouldBeInFS(file, metaToo), inFS);
        QCOMPARE(operations.shouldBeInFSOrVirtual(file, metaToo), inFSOrVirtual);
        // While there is disk space, canRestoreInFS agrees with shouldBeInFS, also for virtual
        // entries, which are not restored.
        QCOMPARE(operations.canRestoreInFS(file, metaToo), inFS);
        // Out of disk space nothing is written, whatever belongs there.
        space()->setStatusFlags(CSpace::SF_NoDiskFreeSpace);
        QVERIFY(!operations.canRestoreInFS(file, metaToo));
        // shouldBeInFS tells where a file belongs, not whether it can be written now, so a full
        // disk must not change its answer. Otherwise existing files would look as if they no
        // longer belonged.
        QCOMPARE(operations.shouldBeInFS(file, metaToo), inFS);
    }

    // The values are hexadecimal, not octal. Supported values pass unchanged; others become 0x7755
    // for a folder or 0x6644 for a file. Zero passes as it is and gets no default.
    void permissions_data()
    {
        QTest::addColumn<bool>("isDirectory");
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("expected");
        QTest::newRow("none, folder") << true << 0 << 0;
        QTest::newRow("none, file") << false << 0 << 0;
        QTest::newRow("7755 folder") << true << 0x7755 << 0x7755;
        QTest::newRow("6644 file") << false << 0x6644 << 0x6644;
        QTest::newRow("7733 folder") << true << 0x7733 << 0x7733;
        // What is supported depends on the kind: 0x6644 is right for a file but is replaced by
        // 0x7755 on a folder.
        QTest::newRow("6644 on a folder") << true << 0x6644 << 0x7755;
        QTest::newRow("7733 on a file") << false << 0x7733 << 0x6644;
        QTest::newRow("7777 file") << false << 0x7777 << 0x7777;
        QTest::newRow("odd file") << false << 0x1234 << 0x6644;
    }

    void permissions()
    {
        QFETCH(bool, isDirectory);
        QFETCH(int, given);
        QFETCH(int, expected);
        CDBFile file = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("p"),
                                          CDBFileFlag::Visible | (isDirectory ? quint32(CDBFileFlag::Directory) : 0u), false);
        file.setPermissions(given);
        // A second copy taken before the correction. It must keep the given value, which shows
        // that correcting one CDBFile does not reach through to its copies.
        const CDBFile shared = file;
        m_Fixture.log().clear();
        CFSDBOperations::checkAndCorrectPermissions(file);
        QCOMPARE(file.getPermissions(), expected);
        QCOMPARE(shared.getPermissions(), given);
        // The overload for file records has to follow the same rules as the one for database rows,
        // so it gets the same input and the same expected result.
        CFileRecord record = CFileRecord::fromDatabase(isDirectory, QStringLiteral("/"), QStringLiteral("p"), 0, 0, 0, quint32(given),
                                               QByteArray(), CFSVolumeInfo(), 1.0, 1.0);
        CFSDBOperations::checkAndCorrectPermissions(record);
        QCOMPARE(int(record.getPermissions()), expected);
        // The message is expected only when a value was replaced. For the odd file it reads "1234,
        // defaulting to: 6644", in hex without a prefix and padded to four places.
        if (given != expected) {
            QVERIFY(m_Fixture.log().contains(
                QStringLiteral("unsupported permissions received/found: %1, defaulting to: %2")
                    .arg(given, 4, 16, QLatin1Char(' '))
                    .arg(expected, 4, 16, QLatin1Char(' '))));
        }
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a source file.
// Without it the class's meta-object code would be missing at link time.
ZQ_TEST_MAIN(CFSDBOperationsTest)
#include "CFSDBOperationsTest.moc"
