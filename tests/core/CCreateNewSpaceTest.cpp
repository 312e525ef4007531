#include <QtTest>

#include "CLifeCycleTestSupport.h"
#include "CTestEnvironment.h"
#include "core/CTaskManager.h"
#include "RegServerCom/CInvitation.h"
#include "core/CCreateNewSpace.h"
#include "core/CSpacePhaseTask.h"
#include "core/HistoryStates.h"
#include "core/RegServerStatusCodes.h"
#include "misc/CSpacePathBudget.h"

namespace {

const QString RootTooLong =
    QStringLiteral("The Space path is too long: a Space folder may have at most 100 characters.");

// Global ids of invitations: the global-id form.
const QByteArray Known = "KNOWN000000000000000000000000001";
const QByteArray Bad = "BADONE00000000000000000000000001";
const QByteArray Joined = "JOINONE0000000000000000000000001";
const QByteArray Step = "STEP100000000000000000000000000A";
const QByteArray Around = "AROUND0000000000000000000000000A";

} // namespace

class CCreateNewSpaceTest : public QObject
{
    Q_OBJECT

    CLifeCycleFixture f;

    CPath spaces() const { return f.cpath(QStringLiteral("spaces")); }

    // A received invitation, loaded from its document as the poller loads it.
    static QSharedPointer<CInvitation> invitation(const QByteArray &globalID, const QString &name,
                                                  const QString &url = QStringLiteral("zq2s://bob:secret@host.example.org/space/9"))
    {
        QString xml;
        QXmlStreamWriter writer(&xml);
        writer.writeStartElement(QStringLiteral("document"));
        writer.writeTextElement(QStringLiteral("Command"), QStringLiteral("100"));
        writer.writeTextElement(QStringLiteral("GlobalSpaceID"), QString::fromLatin1(globalID));
        writer.writeTextElement(QStringLiteral("SpaceName"), name);
        writer.writeTextElement(QStringLiteral("OriginalName"), name);
        writer.writeTextElement(QStringLiteral("SpaceURL"), url);
        writer.writeTextElement(QStringLiteral("SpaceKey"), QString::fromLatin1(QByteArray(32, 'k').toBase64()));
        writer.writeTextElement(QStringLiteral("SpaceRights"), QStringLiteral("1345"));
        writer.writeTextElement(QStringLiteral("CreatorUserName"), QStringLiteral("bob"));
        writer.writeTextElement(QStringLiteral("CreatorRegServer"), QStringLiteral("KorvalinkMaster"));
        writer.writeEndElement();
        QSharedPointer<CInvitation> invitation(new CInvitation);
        if (!invitation->loadDocument(xml))
            return QSharedPointer<CInvitation>();
        return invitation;
    }

    // One pass of the phase task, as the task thread runs it.
    static void runPhasePass()
    {
        CSpacePhaseTask *task = sSpaceManager()->getSpacePhaseTask();
        task->unschedule();
        task->start();
        task->performTask();
        task->unschedule();
        task->finish();
    }

    // The entries of a folder, its decoration file left out.
    static QStringList entries(const QString &folder)
    {
        QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
        names.removeAll(QStringLiteral("desktop.ini"));
        return names;
    }

    // An active Space of alice whose root is the folder, made on disk with a
    // file that must survive whatever happens to other Spaces.
    quint32 liveSpaceAt(const QString &relativeRoot)
    {
        const quint32 id = f.insertSpace(CSpace::P_ACTIVE);
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET SpaceRoot = '%1' WHERE ID = %2").arg(f.path(relativeRoot)).arg(id));
        f.touch(f.path(relativeRoot + QStringLiteral("/keep.txt")));
        return id;
    }

    // The memory of a Space against its row.
    static bool memoryMatchesRow(quint32 id)
    {
        QSharedPointer<CSpace> space = CMemberFixture::space(id);
        if (!space)
            return false;
        const quint32 stored = spaceColumn(id, QStringLiteral("Phase")).toUInt();
        const bool same = space->getSpaceRoot().toString() == spaceColumn(id, QStringLiteral("SpaceRoot")).toString()
            && space->getBackupSpaceRoot().toString() == spaceColumn(id, QStringLiteral("BackupSpaceRoot")).toString()
            && quint32(space->getPhase()) == (stored & 0xFFFF)
            && quint32(int(space->getPhaseOptions())) == (stored >> 16)
            && quint32(space->getMode()) == spaceColumn(id, QStringLiteral("Mode")).toUInt();
        if (!same)
            qWarning() << "memory" << space->getSpaceRoot().toString() << space->getPhase() << "row"
                       << spaceColumn(id, QStringLiteral("SpaceRoot")).toString() << stored;
        return same;
    }

    quint32 create(const CSpaceAccessData &data, bool isNew, CCreateNewSpace &creator, bool *ok = nullptr,
                   const CPath &backup = CPath(), bool moveFromBackup = false)
    {
        quint32 id = 0;
        const bool result = creator.createNewSpace(data, CUserProfile(), isNew, false, false, false, backup,
                                                   moveFromBackup, id);
        if (ok)
            *ok = result;
        return id;
    }

private slots:
    // Tasks run only when a test runs them.
    void initTestCase() { sTaskManager()->stop(); }
    void init() { QVERIFY(f.setUpLifeCycle()); }
    void cleanup() { f.tearDownLifeCycle(); }

    void newSpaceWritesRowMembersAndRootFolder()
    {
        CCreateNewSpace creator;
        bool ok = false;
        const quint32 id = create(f.accessData("NEW-1", spaces(), QStringLiteral("Docs")), true, creator, &ok);
        QVERIFY2(ok, qPrintable(creator.getErrorMessage()));
        QVERIFY(id != 0);
        QCOMPARE(spaceColumn(id, QStringLiteral("Phase")).toUInt(), quint32(CSpace::P_ACTIVE));
        QCOMPARE(spaceColumn(id, QStringLiteral("RegistrationID")).toUInt(), 1u);
        QCOMPARE(spaceColumn(id, QStringLiteral("ArchiveVersionCount")).toLongLong(), 4294967295LL);
        QCOMPARE(spaceColumn(id, QStringLiteral("DepotGlobalID")).toByteArray(), QByteArray("SERVER-1"));
        // URL and key are stored encrypted, never in the clear.
        QVERIFY(!spaceColumn(id, QStringLiteral("URL")).toByteArray().contains("secret"));
        QVERIFY(QFileInfo(f.path(QStringLiteral("spaces/Docs"))).isDir());
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_user"), QStringLiteral("UserSpaceID = %1").arg(id)), 2);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_file"),
                                        QStringLiteral("SpaceID = %1 AND Name = '/' AND Flags = 5 AND "
                                                       "CurrentVersionIDInFS = 4294967295").arg(id)),
                 1);
        QSharedPointer<CSpace> space = CMemberFixture::space(id);
        QVERIFY(space);
        QCOMPARE(space->getSpaceURL().getHost(), QStringLiteral("host.example.org"));
        QVERIFY(space->getRootEntryID() != 0);
    }

    // The WebDAV log poller cannot page a log of 0: whatever page size the
    // description brings, the Space keeps one it can use.
    void spaceLogPageSizeIsUsable_data()
    {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("stored");
        QTest::newRow("unset") << 0 << 2000;
        QTest::newRow("negative") << -1 << 2000;
        QTest::newRow("beyond") << 2001 << 2000;
        QTest::newRow("smaller") << 500 << 500;
    }

    void spaceLogPageSizeIsUsable()
    {
        QFETCH(int, given);
        QFETCH(int, stored);
        CSpaceAccessData data = f.accessData("NEW-PAGE", spaces(), QStringLiteral("Paged"));
        data.m_LogPageSize = given;
        CCreateNewSpace creator;
        bool ok = false;
        const quint32 id = create(data, true, creator, &ok);
        QVERIFY2(ok, qPrintable(creator.getErrorMessage()));
        QCOMPARE(spaceColumn(id, QStringLiteral("LogPageSize")).toInt(), stored);
        QSharedPointer<CSpace> space = CMemberFixture::space(id);
        QVERIFY(space);
        QCOMPARE(space->getLogPageSize(), stored);
    }

    // Each step's failure rolls the whole Space back.
    void failedStepLeavesNothing_data()
    {
        QTest::addColumn<QString>("fragment");
        QTest::newRow("space row") << QStringLiteral("INSERT INTO tbl_space");
        QTest::newRow("member") << QStringLiteral("INSERT INTO tbl_user");
        QTest::newRow("root folder") << QStringLiteral("INSERT INTO tbl_file");
    }

    void failedStepLeavesNothing()
    {
        QFETCH(QString, fragment);
        CDBConnection::current()->faultInjection().failExecution(fragment);
        CCreateNewSpace creator;
        bool ok = true;
        CAssertSpy asserts;
        create(f.accessData("FAIL-1", spaces(), QStringLiteral("Docs")), true, creator, &ok);
        QVERIFY(!ok);
        QVERIFY(!creator.getErrorMessage().isEmpty());
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_space")), 0);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_user"), QStringLiteral("UserSpaceID > 0")), 0);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_file")), 0);
        // Neither the registry nor the disk keeps what the rows dropped.
        QCOMPARE(sSpaceManager()->getSpaceIDs(), QList<quint32>());
        QVERIFY(!QFileInfo::exists(f.path(QStringLiteral("spaces/Docs"))));
    }

    // Every write of each step fails once in turn (the first INSERT, then the
    // second, ...), until the step passes: after each failure the registry,
    // the Space objects and the disk are as the rows say, and a phase-task
    // pass makes nothing of what was rolled back.
    void failureAtEachStatementLeavesMemoryAndDiskAsTheRows_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("fragment");
        for (const char *step : { "create", "join", "archive", "restore archived", "restore active" }) {
            for (const char *fragment : { "INSERT", "UPDATE", "DELETE", "SELECT" }) {
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(step), QLatin1String(fragment))))
                    << QString::fromLatin1(step) << QString::fromLatin1(fragment);
            }
        }
    }

    void failureAtEachStatementLeavesMemoryAndDiskAsTheRows()
    {
        QFETCH(QString, step);
        QFETCH(QString, fragment);
        const bool restore = step.startsWith(QLatin1String("restore"));
        quint32 restored = 0;
        if (restore) {
            restored = f.insertSpace(step == QLatin1String("restore archived") ? CSpace::P_ARCHIVED : CSpace::P_ACTIVE);
            dbtest::exec(QStringLiteral("UPDATE tbl_space SET SpaceRoot = '%1' WHERE ID = %2")
                             .arg(f.path(QStringLiteral("spaces/Team")), QString::number(restored)));
            QVERIFY(f.touch(f.path(QStringLiteral("spaces/Team/team.txt"))));
            CMemberFixture::loadSpaces();
        }
        // The folder the step is pointed at holds the user's work.
        QVERIFY(f.touch(f.path(QStringLiteral("precious/thesis.docx"))));
        const QStringList before = entries(f.path(QString()));
        CAssertSpy asserts;
        bool done = false;
        for (int occurrence = 1; occurrence < 100 && !done; ++occurrence) {
            // The connection drops its injection object once no rule is left.
            CDBConnection::current()->faultInjection().failExecution(fragment, occurrence);
            CCreateNewSpace creator;
            bool passed = false;
            if (step == QLatin1String("create")) {
                passed = create(f.accessData(Step, spaces(), QStringLiteral("Docs")), true, creator) != 0;
            } else if (step == QLatin1String("join")) {
                CSpaceEntryOptions options;
                options.spaceRoot = f.cpath(QStringLiteral("precious"));
                passed = creator.acceptInvitation(CUserProfile(), CPath(), false,
                                                  invitation(Step, QStringLiteral("precious")), options);
            } else if (step == QLatin1String("archive")) {
                passed = creator.createArchiveSpace(f.accessData(Step, f.cpath(QString()), QStringLiteral("precious")));
            } else {
                CSpaceEntryOptions options;
                options.spaceID = restored;
                options.spaceRoot = f.cpath(QStringLiteral("precious"));
                passed = creator.restoreSpace(false, CPath(), false, options);
            }
            const bool fired = CDBConnection::current()->faultInjection().isEmpty();
            CDBConnection::current()->faultInjection().clear();
            done = passed;
            if (passed)
                break;
            QVERIFY2(fired, qPrintable(creator.getErrorMessage() + QStringLiteral(" at %1: ").arg(occurrence) + CDBConnection::lastErrorText()));
            const QByteArray whereText = QByteArray::number(occurrence);
            const char *where = whereText.constData();
            QVERIFY2(!creator.getErrorMessage().isEmpty(), where);
            if (restore) {
                QVERIFY2(memoryMatchesRow(restored), where);
                QCOMPARE(sSpaceManager()->getSpaceIDs(), QList<quint32>{ restored });
            } else {
                QCOMPARE(f.spaceRows(Step), 0);
                QCOMPARE(sSpaceManager()->getSpaceIDs(), QList<quint32>());
            }
            QCOMPARE(entries(f.path(QString())), before);
            QCOMPARE(entries(f.path(QStringLiteral("precious"))), QStringList{ QStringLiteral("thesis.docx") });
            QCOMPARE(entries(f.path(QStringLiteral("spaces"))), restore ? QStringList{ QStringLiteral("Team") } : QStringList());
            runPhasePass();
            QVERIFY2(QFileInfo(f.path(QStringLiteral("precious/thesis.docx"))).isFile(), where);
            QCOMPARE(entries(f.path(QStringLiteral("spaces"))), restore ? QStringList{ QStringLiteral("Team") } : QStringList());
            if (restore)
                QVERIFY(QFileInfo(f.path(QStringLiteral("spaces/Team/team.txt"))).isFile());
        }
        QVERIFY(done);
        if (restore)
            QVERIFY(memoryMatchesRow(restored));
    }

    // A restore that cannot start from the Space's phase changes nothing:
    // the folder chosen for it is not taken for the Space's root.
    void refusedRestoreKeepsTheChosenFolder()
    {
        const quint32 id = f.insertSpace(CSpace::P_SERVER_DELETED_DELINFS);
        CMemberFixture::loadSpaces();
        QVERIFY(f.touch(f.path(QStringLiteral("precious/thesis.docx"))));
        CSpaceEntryOptions options;
        options.spaceID = id;
        options.spaceRoot = f.cpath(QStringLiteral("precious"));
        CCreateNewSpace restorer;
        QVERIFY(!restorer.restoreSpace(false, CPath(), false, options));
        QVERIFY(memoryMatchesRow(id));
        QCOMPARE(CMemberFixture::space(id)->getSpaceRoot().toString(), QStringLiteral("/data/Team"));
        runPhasePass();
        QVERIFY(QFileInfo(f.path(QStringLiteral("precious/thesis.docx"))).isFile());
    }

    // A Space root is never the Spaces folder, nor at, inside or above a
    // live Space's root, however the path is spelt; create, join and restore
    // refuse such roots themselves.
    void rootsAroundOtherSpacesAreRefused_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("root");
        for (const char *step : { "create", "join", "restore" }) {
            const QString name = QString::fromLatin1(step);
            QTest::newRow(qPrintable(name + QStringLiteral(": the Spaces folder"))) << name << QStringLiteral("spaces");
            QTest::newRow(qPrintable(name + QStringLiteral(": inside another Space"))) << name << QStringLiteral("spaces/Outer/Inner");
            QTest::newRow(qPrintable(name + QStringLiteral(": another Space's root"))) << name << QStringLiteral("spaces/Outer");
            QTest::newRow(qPrintable(name + QStringLiteral(": other letter case"))) << name << QStringLiteral("spaces/OUTER");
            QTest::newRow(qPrintable(name + QStringLiteral(": above another Space"))) << name << QStringLiteral("spaces/Deep");
            QTest::newRow(qPrintable(name + QStringLiteral(": through a link"))) << name << QStringLiteral("spaces/Link/Inner");
            QTest::newRow(qPrintable(name + QStringLiteral(": a link to a Space"))) << name << QStringLiteral("spaces/Link");
            QTest::newRow(qPrintable(name + QStringLiteral(": with dot dot"))) << name << QStringLiteral("spaces/x/../Outer/Inner");
        }
    }

    void rootsAroundOtherSpacesAreRefused()
    {
        QFETCH(QString, step);
        QFETCH(QString, root);
        liveSpaceAt(QStringLiteral("spaces/Outer"));
        liveSpaceAt(QStringLiteral("spaces/Deep/Below"));
        QVERIFY(QDir().mkpath(f.path(QStringLiteral("spaces/x"))));
        QVERIFY(QFile::link(f.path(QStringLiteral("spaces/Outer")), f.path(QStringLiteral("spaces/Link"))));
        const quint32 archived = f.insertSpace(CSpace::P_ARCHIVED);
        CMemberFixture::loadSpaces();
        const int rowsBefore = CDBTestDatabase::count(QStringLiteral("tbl_space"));
        const CPath target = CPath::fromLocalPath(f.path(root));

        CCreateNewSpace creator;
        bool ok = true;
        if (step == QLatin1String("create")) {
            CSpaceAccessData data = f.accessData(Around, target.getParent(), target.getName());
            create(data, true, creator, &ok);
        } else if (step == QLatin1String("join")) {
            CSpaceEntryOptions options;
            options.spaceRoot = target;
            ok = creator.acceptInvitation(CUserProfile(), CPath(), false, invitation(Around, target.getName()), options);
        } else {
            CSpaceEntryOptions options;
            options.spaceID = archived;
            options.spaceRoot = target;
            ok = creator.restoreSpace(false, CPath(), false, options);
            QCOMPARE(spaceColumn(archived, QStringLiteral("Phase")).toUInt(), quint32(CSpace::P_ARCHIVED));
            QVERIFY(memoryMatchesRow(archived));
        }
        QVERIFY(!ok);
        QVERIFY(!creator.getErrorMessage().isEmpty());
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_space")), rowsBefore);
        QCOMPARE(entries(f.path(QStringLiteral("spaces/Outer"))), QStringList{ QStringLiteral("keep.txt") });
        QCOMPARE(entries(f.path(QStringLiteral("spaces/Deep"))), QStringList{ QStringLiteral("Below") });
        QVERIFY(QFileInfo(f.path(QStringLiteral("spaces/Link"))).isSymLink());
    }

    void knownSpaceIsRefusedButJoiningItChangesNothing()
    {
        CCreateNewSpace first;
        bool ok = false;
        const quint32 id = create(f.accessData(Known, spaces(), QStringLiteral("Docs")), true, first, &ok);
        QVERIFY(ok);
        CCreateNewSpace again;
        create(f.accessData(Known, spaces(), QStringLiteral("Other")), true, again, &ok);
        QVERIFY(!ok);
        QCOMPARE(again.getErrorMessage(), QStringLiteral("Space already exists."));

        CCreateNewSpace join;
        QVERIFY(join.acceptInvitation(CUserProfile(), CPath(), false, invitation(Known, QStringLiteral("Docs")),
                                      CSpaceEntryOptions()));
        QCOMPARE(f.spaceRows(Known), 1);
        QCOMPARE(spaceColumn(id, QStringLiteral("Phase")).toUInt(), quint32(CSpace::P_ACTIVE));
        QVERIFY(!QFileInfo::exists(f.path(QStringLiteral("spaces/Docs_backup"))));
    }

    void deletedRowDoesNotBlock()
    {
        quint32 id = 0;
        CDBAPI api;
        QVERIFY(api.insertSpace(id, 1, CSpace::P_DELETED, 0, 0, QStringLiteral("Old"), QByteArray("u"),
                                QByteArray("GONE-1"), QStringLiteral("/x"), QString(), 10, QByteArray("k"), 1, 0,
                                QByteArray(), 0, QDateTime(), 0));
        CCreateNewSpace creator;
        QVERIFY(creator.createArchiveSpace(f.accessData("GONE-1", CPath(), QStringLiteral("Old"))));
        QCOMPARE(f.spaceRows("GONE-1"), 1);
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT Phase FROM tbl_space WHERE GlobalID = X'%1'")
                                    .arg(QString::fromLatin1(QByteArray("GONE-1").toHex())))
                     .toUInt(),
                 quint32(CSpace::P_ARCHIVED));
        // The archived Space lies below the Spaces folder, and has no folder yet.
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT SpaceRoot FROM tbl_space WHERE GlobalID = X'%1'")
                                    .arg(QString::fromLatin1(QByteArray("GONE-1").toHex())))
                     .toString(),
                 f.path(QStringLiteral("spaces/Old")));
        QVERIFY(!QFileInfo::exists(f.path(QStringLiteral("spaces/Old"))));
    }

    // Names from invitations and backups become one folder in the parent
    // or nothing at all.
    void refusedNamesMakeNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("error");
        const QString invalid = QStringLiteral("Invalid Space name.");
        QTest::newRow("parent") << QStringLiteral("../x") << QStringLiteral("zq2s") << invalid;
        QTest::newRow("two components") << QStringLiteral("a/b") << QStringLiteral("zq2s") << invalid;
        QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("zq2s") << invalid;
        QTest::newRow("empty") << QString() << QStringLiteral("zq2s") << invalid;
        // Beside its parent folder, a root of more than 100 characters.
        QTest::newRow("root too long") << QString(100, QLatin1Char('L')) << QStringLiteral("zq2s") << RootTooLong;
        QTest::newRow("unsupported scheme")
            << QStringLiteral("Fine") << QStringLiteral("zq9")
            << QStringLiteral("Your Korvalink version does not support the Space you wish to join. Please update to "
                              "the latest version.");
    }

    void refusedNamesMakeNothing()
    {
        QFETCH(QString, name);
        QFETCH(QString, scheme);
        QFETCH(QString, error);
        QSharedPointer<CInvitation> inv =
            invitation(Bad, name, QStringLiteral("%1://host.example.org/space/9").arg(scheme));
        CCreateNewSpace joiner;
        QVERIFY(!joiner.acceptInvitation(CUserProfile(), CPath(), false, inv, CSpaceEntryOptions()));
        QCOMPARE(joiner.getErrorMessage(), error);

        CCreateNewSpace archiver;
        CSpaceAccessData data = f.accessData("BAD-2", CPath(), name);
        data.m_SpaceURL = CTransferUrl(inv->getSpaceURL());
        // An archived Space has no folder: its root is checked when it is
        // restored.
        if (scheme == QLatin1String("zq2s") && error != RootTooLong) {
            QVERIFY(!archiver.createArchiveSpace(data));
            QCOMPARE(archiver.getErrorMessage(), error);
        }
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_space")), 0);
        QCOMPARE(QDir(f.path(QStringLiteral("spaces"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
        QVERIFY(!QFileInfo::exists(f.path(QStringLiteral("x"))));
    }

    void joinMovesAFileAsideAndRecordsIt()
    {
        QVERIFY(f.touch(f.path(QStringLiteral("spaces/a.txt"))));
        CCreateNewSpace joiner;
        QVERIFY2(joiner.acceptInvitation(CUserProfile(), CPath(), false,
                                         invitation(Joined, QStringLiteral("a.txt")), CSpaceEntryOptions()),
                 qPrintable(joiner.getErrorMessage()));
        QVERIFY(QFileInfo(f.path(QStringLiteral("spaces/a_copy_2.txt"))).isFile());
        const QString global = QString::fromLatin1(Joined.toHex());
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT BackupSpaceRoot FROM tbl_space WHERE GlobalID = X'%1'").arg(global))
                     .toString(),
                 f.path(QStringLiteral("spaces/a_copy_2.txt")));
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT Phase FROM tbl_space WHERE GlobalID = X'%1'").arg(global)).toUInt(),
                 quint32(CSpace::P_INIT_JOIN));
    }

    void moveFromBackupIsStoredAsAnOption()
    {
        CCreateNewSpace creator;
        bool ok = false;
        const quint32 id = create(f.accessData("OPT-1", spaces(), QStringLiteral("Docs")), false, creator, &ok,
                                  f.cpath(QStringLiteral("old")), true);
        QVERIFY(ok);
        QCOMPARE(spaceColumn(id, QStringLiteral("Phase")).toUInt(), quint32(CSpace::P_INIT_JOIN) + 65536u);
    }

    void emptyParentMeansBelowTheSpacesFolder()
    {
        CCreateNewSpace creator;
        bool ok = false;
        const quint32 id = create(f.accessData("EMPTY-1", CPath(), QStringLiteral("Docs")), true, creator, &ok);
        QVERIFY(ok);
        QCOMPARE(spaceColumn(id, QStringLiteral("SpaceRoot")).toString(), f.path(QStringLiteral("spaces/Docs")));
    }

    void uniqueSpaceRoot_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty folder is taken") << QStringList { QStringLiteral("Docs/") } << QStringLiteral("Docs");
        QTest::newRow("two with content") << QStringList { QStringLiteral("Docs/f"), QStringLiteral("Docs-2/f") }
                                          << QStringLiteral("Docs-3");
    }

    void uniqueSpaceRoot()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, expected);
        const quint32 id = f.insertSpace(CSpace::P_ARCHIVED);
        CMemberFixture::setSpaceColumn(id, QStringLiteral("Phase"), CSpace::P_ARCHIVED);
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET SpaceRoot = '%1' WHERE ID = %2")
                         .arg(f.path(QStringLiteral("p/Docs")))
                         .arg(id));
        CMemberFixture::loadSpaces();
        for (const QString &entry : present) {
            if (entry.endsWith(QLatin1Char('/')))
                QVERIFY(QDir().mkpath(f.path(QStringLiteral("p/") + entry)));
            else
                QVERIFY(f.touch(f.path(QStringLiteral("p/") + entry)));
        }
        QSharedPointer<CSpace> space = CMemberFixture::space(id);
        QVERIFY(space);
        QCOMPARE(CCreateNewSpace::getUniqueSpaceRoot(*space).toString(), f.path(QStringLiteral("p/") + expected));
    }

    // A root made unique never passes the longest root a member may have:
    // the name gives way to "-2" (and to a dot or blank that the cut would
    // leave at its end).
    void uniqueSpaceRootStaysWithinTheRootLimit_data()
    {
        QTest::addColumn<QString>("end"); // the name's last characters
        QTest::addColumn<QString>("expectedEnd");
        QTest::newRow("letters") << QStringLiteral("nnnn") << QStringLiteral("nn-2");
        QTest::newRow("a dot at the cut") << QStringLiteral("n.xy") << QStringLiteral("n-2");
        QTest::newRow("a blank at the cut") << QStringLiteral("n xy") << QStringLiteral("n-2");
    }

    void uniqueSpaceRootStaysWithinTheRootLimit()
    {
        QFETCH(QString, end);
        QFETCH(QString, expectedEnd);
        const QString parent = f.path(QStringLiteral("p"));
        const int nameLength = CSpacePathBudget::MaxSpaceRootLength - parent.length() - 1;
        QVERIFY(nameLength > 8);
        const QString stem(nameLength - end.length(), QLatin1Char('s'));
        const QString name = stem + end;
        const quint32 id = f.insertSpace(CSpace::P_ARCHIVED);
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET SpaceRoot = '%1' WHERE ID = %2").arg(parent + '/' + name).arg(id));
        CMemberFixture::loadSpaces();
        QVERIFY(f.touch(parent + '/' + name + QStringLiteral("/f")));
        QSharedPointer<CSpace> space = CMemberFixture::space(id);
        QVERIFY(space);
        const CPath unique = CCreateNewSpace::getUniqueSpaceRoot(*space);
        QCOMPARE(unique.toString(), parent + '/' + stem + expectedEnd);
        QVERIFY(!CSpacePathBudget::isRootTooLong(unique));
    }

    // A new Space over a folder that already holds files goes beside it
    // under a unique name, which is checked like the chosen one: cut short
    // to fit, or, where no name fits beside it, refused with nothing made.
    void newSpaceBesideAFullFolderStaysWithinTheRootLimit_data()
    {
        QTest::addColumn<int>("nameLength");
        QTest::addColumn<bool>("made");
        QTest::newRow("name cut short") << 6 << true;
        QTest::newRow("no room beside it") << 1 << false;
    }

    void newSpaceBesideAFullFolderStaysWithinTheRootLimit()
    {
        QFETCH(int, nameLength);
        QFETCH(bool, made);
        const QString base = f.path(QStringLiteral("q"));
        const int padding = CSpacePathBudget::MaxSpaceRootLength - nameLength - 1 - base.length() - 1;
        QVERIFY(padding > 0);
        const QString parent = base + QLatin1Char('/') + QString(padding, QLatin1Char('p'));
        const QString name(nameLength, QLatin1Char('n'));
        QVERIFY(f.touch(parent + QLatin1Char('/') + name + QStringLiteral("/f")));
        CCreateNewSpace creator;
        bool ok = false;
        const quint32 id =
            create(f.accessData("NEW-1", CPath::fromLocalPath(parent), name), true, creator, &ok);
        QCOMPARE(ok, made);
        if (!made) {
            QVERIFY2(creator.getErrorMessage().contains(QStringLiteral("at most 100 characters")),
                     qPrintable(creator.getErrorMessage()));
            QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_space")), 0);
            QVERIFY(!QFileInfo::exists(parent + QLatin1Char('/') + name + QStringLiteral("-2")));
            return;
        }
        const QString root = spaceColumn(id, QStringLiteral("SpaceRoot")).toString();
        QCOMPARE(root, parent + QLatin1Char('/') + name.left(nameLength - 2) + QStringLiteral("-2"));
        QVERIFY(QFileInfo(root).isDir());
    }

    void restoreArchivedSpace()
    {
        const quint32 id = f.insertSpace(CSpace::P_ARCHIVED);
        CMemberFixture::loadSpaces();
        CSpaceEntryOptions options;
        options.spaceID = id;
        options.spaceRoot = f.cpath(QStringLiteral("spaces/Team"));
        CCreateNewSpace restorer;
        QVERIFY2(restorer.restoreSpace(false, CPath(), false, options), qPrintable(restorer.getErrorMessage()));
        QCOMPARE(spaceColumn(id, QStringLiteral("Phase")).toUInt(), quint32(CSpace::P_INIT_RECOVER));
        QCOMPARE(spaceColumn(id, QStringLiteral("SpaceRoot")).toString(), f.path(QStringLiteral("spaces/Team")));
    }

    // The move-from-backup option travels above the phase number; the
    // backup folder is recorded either way.
    void restoreWithMoveFromBackup_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("deleteFolder");
        QTest::addColumn<bool>("moveFromBackup");
        QTest::addColumn<quint32>("expected");
        const quint32 move = 65536u;
        QTest::newRow("archived, move") << int(CSpace::P_ARCHIVED) << false << true << quint32(CSpace::P_INIT_RECOVER) + move;
        QTest::newRow("archived, no move") << int(CSpace::P_ARCHIVED) << false << false << quint32(CSpace::P_INIT_RECOVER);
        QTest::newRow("active, move") << int(CSpace::P_ACTIVE) << false << true << quint32(CSpace::P_RECOVER_BACKUPFS) + move;
        QTest::newRow("active, delete and move") << int(CSpace::P_ACTIVE) << true << true << quint32(CSpace::P_RECOVER_DELINFS);
    }

    void restoreWithMoveFromBackup()
    {
        QFETCH(int, phase);
        QFETCH(bool, deleteFolder);
        QFETCH(bool, moveFromBackup);
        QFETCH(quint32, expected);
        const quint32 id = f.insertSpace(phase);
        CMemberFixture::loadSpaces();
        QVERIFY(QDir().mkpath(f.path(QStringLiteral("old/Team"))));
        CSpaceEntryOptions options;
        options.spaceID = id;
        options.spaceRoot = f.cpath(QStringLiteral("spaces/Team"));
        CCreateNewSpace restorer;
        QVERIFY2(restorer.restoreSpace(deleteFolder, f.cpath(QStringLiteral("old/Team")), moveFromBackup, options),
                 qPrintable(restorer.getErrorMessage()));
        QCOMPARE(spaceColumn(id, QStringLiteral("Phase")).toUInt(), expected);
        QCOMPARE(spaceColumn(id, QStringLiteral("BackupSpaceRoot")).toString(), f.path(QStringLiteral("old/Team")));
        QCOMPARE(spaceColumn(id, QStringLiteral("SpaceRoot")).toString(), f.path(QStringLiteral("spaces/Team")));
    }

    void restoreWithDeleteIntoUnusableFolderFails()
    {
        const quint32 id = f.insertSpace(CSpace::P_ARCHIVED);
        CMemberFixture::loadSpaces();
        QVERIFY(f.touch(f.path(QStringLiteral("spaces/Team/keep.txt"))));
        CSpaceEntryOptions options;
        options.spaceID = id;
        options.spaceRoot = f.cpath(QStringLiteral("spaces/Team"));
        CCreateNewSpace restorer;
        CAssertSpy asserts;
        QVERIFY(!restorer.restoreSpace(true, CPath(), false, options));
        QCOMPARE(restorer.getErrorMessage(), QStringLiteral("An error occurred restoring Space."));
        QVERIFY(asserts.contains(QStringLiteral("!deleteSpaceFolder")));
        QCOMPARE(spaceColumn(id, QStringLiteral("Phase")).toUInt(), quint32(CSpace::P_ARCHIVED));
        QVERIFY(QFileInfo(f.path(QStringLiteral("spaces/Team/keep.txt"))).isFile());
        // The object and the registry say what the row says.
        QVERIFY(memoryMatchesRow(id));
        QCOMPARE(sSpaceManager()->getSpaceIDs(), QList<quint32>{ id });
    }

    // ---- invitations

    void invitationErrorTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("found");
        QTest::addColumn<QString>("text");
        QTest::newRow("-2003") << -2003 << 0 << QStringLiteral("Not authorized to invite user on a foreign Registration Servers.");
        QTest::newRow("-2002") << -2002 << 0 << QStringLiteral("Internal error.");
        QTest::newRow("-2001") << -2001 << 0 << QStringLiteral("Space is not active");
        QTest::newRow("-12") << -12 << 0 << QStringLiteral("User has no active devices.");
        QTest::newRow("-10") << -10 << 0 << QStringLiteral("User has not installed Korvalink 3.");
        QTest::newRow("-8") << -8 << 0 << QStringLiteral("Invitation email cannot be sent, the daily email quota has been exceeded.");
        QTest::newRow("-2") << -2 << 0 << QStringLiteral("User is unknown.");
        QTest::newRow("two users") << -5 << 2 << QStringLiteral("Invitation failed, more than one user registered for email Carol.");
        QTest::newRow("one user") << -5 << 1 << QStringLiteral("Failed to send invitation to Carol.");
    }

    void invitationErrorTexts()
    {
        QFETCH(int, status);
        QFETCH(int, found);
        QFETCH(QString, text);
        QCOMPARE(CCreateNewSpace::invitationErrorText(status, found, QStringLiteral("Carol")), text);
    }

    void ownInvitationIsQueuedWithTheLocalRights()
    {
        const quint32 id = f.insertSpace(CSpace::P_ACTIVE, 0x541);
        CMemberFixture::loadSpaces();
        CCreateNewSpace creator;
        creator.sendOwnInvitation(id, true, false);
        QCOMPARE(f.m_Recorder.m_Jobs.size(), 1);
        const CInvitationMessage &job = *f.m_Recorder.m_Jobs.first();
        QCOMPARE(job.SpaceID, id);
        QVERIFY(job.invOwnInvitation);
        QVERIFY(job.invRegisteredDevices);
        QVERIFY(!job.invFutureDevices);
        QCOMPARE(job.invUserName, QStringLiteral("alice"));
        QCOMPARE(job.invRegServerName, QStringLiteral("KorvalinkMaster"));
        QCOMPARE(job.invUserRights, 0x541u);
    }

    void failedOwnInvitationRaisesNoNotification()
    {
        const quint32 id = f.insertSpace();
        CMemberFixture::loadSpaces();
        f.takeNotificationTypes();
        QSharedPointer<CInvitationMessage> job(new CInvitationMessage(0, id));
        job->invOwnInvitation = true;
        job->invUserName = QStringLiteral("alice");
        f.m_Recorder.m_InvitationStatus = -12;
        CCreateNewSpace sender;
        sender.sendInvitation(job);
        QCOMPARE(f.takeNotificationTypes(), QList<int>());
    }

    void failedInvitationNamesTheSpaceAndResetsInvitedMember_data()
    {
        QTest::addColumn<int>("memberStatus");
        QTest::addColumn<int>("expectedStatus");
        QTest::newRow("invited") << int(CSpaceUser::U_INVITED) << int(CSpaceUser::U_NOT_IN_SPACE);
        QTest::newRow("active stays") << int(CSpaceUser::U_ACTIVE) << int(CSpaceUser::U_ACTIVE);
    }

    void failedInvitationNamesTheSpaceAndResetsInvitedMember()
    {
        QFETCH(int, memberStatus);
        QFETCH(int, expectedStatus);
        const quint32 id = f.insertSpace();
        const quint32 carol = CMemberFixture::member(id, CMemberFixture::address(QStringLiteral("carol")), memberStatus, 1);
        CMemberFixture::loadSpaces();
        f.takeNotificationTypes();
        QSharedPointer<CInvitationMessage> job(new CInvitationMessage(0, id));
        job->invUserName = QStringLiteral("carol");
        job->invCreatedUserID = carol;
        job->invHideLocalSpaceName = true;
        f.m_Recorder.m_InvitationStatus = -2;
        f.m_Recorder.m_MemberRecorded = false;
        CCreateNewSpace sender;
        sender.sendInvitation(job);
        QCOMPARE(f.takeNotificationTypes(), QList<int>{ int(CNotificationEvent::NET_InvitationFailed) });
        QCOMPARE(CMemberFixture::userColumn(carol, QStringLiteral("UserStatus")).toInt(), expectedStatus);
    }

    // An invitation that does not reach the registration server stays
    // queued and shows as waiting in the Activity view, one record however
    // often it is tried, until it ends: sent, refused or dropped.
    void waitingInvitationShowsUntilItEnds_data()
    {
        QTest::addColumn<int>("finalStatus");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("sent") << 0 << false;
        QTest::newRow("refused") << -2 << false;
        QTest::newRow("dropped") << 0 << true;
    }

    void waitingInvitationShowsUntilItEnds()
    {
        QFETCH(int, finalStatus);
        QFETCH(bool, dropped);
        const quint32 id = f.insertSpace();
        CMemberFixture::loadSpaces();
        QSharedPointer<CInvitationMessage> job(new CInvitationMessage(0, id));
        job->invUserName = QStringLiteral("zed");
        const auto waiting = [] {
            return dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_history WHERE Event = %1 AND Status = %2 "
                                                 "AND Subject = 'Invitation to zed waits for the registration server'")
                                      .arg(History::H_E_ERROR)
                                      .arg(History::H_S_DELAYED))
                .toInt();
        };
        CCreateNewSpace sender;
        f.m_Recorder.m_InvitationStatus = RegServerStatusCodes::eNoAnswer;
        QCOMPARE(sender.sendInvitation(job), int(RegServerStatusCodes::eNoAnswer));
        QCOMPARE(waiting(), 1);
        f.m_Recorder.m_InvitationStatus = RegServerStatusCodes::eBadAnswer;
        sender.sendInvitation(job);
        QCOMPARE(waiting(), 1);
        if (dropped) {
            sender.abandonInvitation(*job);
        } else {
            f.m_Recorder.m_InvitationStatus = finalStatus;
            sender.sendInvitation(job);
        }
        QCOMPARE(waiting(), 0);
    }
};

ZQ_TEST_MAIN(CCreateNewSpaceTest)
#include "CCreateNewSpaceTest.moc"
