/*
 * Tests the start-up's hooks for a database upgrade, and the start of its background tasks, with a
 * test database and a temporary folder. CUpgradeStartUp makes the hooks callable and replaces the
 * repair with a recorder whose result the test chooses. The upgrade tests write their rows in
 * plain SQL, call one hook and compare the result, the files and the captured log. init empties
 * both tables and resets the recorder, so no rows carry over from one test to the next.
 */
#include <QDir>
#include <QFile>
#include <QtTest>
#include <memory>

#include "../db/CDBTestDatabase.h"
#include "../db/CDBTestSupport.h"
#include "../support/CGuiTest.h"
#include "IniFile/CIniFileSettings.h"
#include "app/CGuiStartUp.h"
#include "../core/CFakeCoreServices.h"
#include "app/CStartUp.h"
#include "core/CDiskFreeSpaceCheck.h"
#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "kernel/CSettings.h"

// The start-up's part in a database upgrade: the letter-case check of old
// versions that hands its Spaces to the repair, the folder decorations of a
// rebuild.
class CUpgradeStartUp : public CStartUp
{
public:
    using CStartUp::conversionFailure;
    using CStartUp::convertData;
    using CStartUp::removeSpaceDecorations;

    // Appends the IDs of one call as one inner list, so a test can tell a single call with two
    // Spaces from two calls with one each.
    bool repairSpaces(const QList<quint32> &spaceIDs) override
    {
        m_Repaired << spaceIDs;
        return m_RepairResult;
    }

    QList<QList<quint32>> m_Repaired;
    bool m_RepairResult = true;
};

class CStartUpDatabaseHooksTest : public QObject
{
    Q_OBJECT

    CDBTestDatabase m_Database;
    // Holds the settings file and the Space folders, and is removed together with the test object.
    QTemporaryDir m_Dir;
    std::unique_ptr<CUpgradeStartUp> m_StartUp;

    // Puts the entry into the root folder, so two names added to the same Space are siblings and
    // can clash by letter case. The name becomes part of the SQL text and must not contain a
    // single quote.
    static bool addEntry(quint32 space, const QString &name)
    {
        return dbtest::exec(QStringLiteral("INSERT INTO tbl_file (SpaceID, CreatorID, CreateTime, Flags, Path, Name) "
                                           "VALUES (%1, 1, 0, 1, '/', '%2')")
                                .arg(space)
                                .arg(name));
    }

    // A Space in that phase whose root holds a decoration file; its root.
    QString addDecoratedSpace(const QString &name, qint64 phase)
    {
        const QString root = m_Dir.filePath(name);
        QDir().mkpath(root);
        // As the program wrote it before folders were decorated the Linux way.
        QFile ini(root + QStringLiteral("/desktop.ini"));
        // A failure is reported as an empty path, which the caller checks for all its Spaces at
        // once.
        if (!ini.open(QIODevice::WriteOnly)
            || ini.write("[.ShellClassInfo]\r\nConfirmFileOp=0\r\nIconFile=/opt/korvalink/data/vista/folder.ico\r\n"
                         "IconIndex=0\r\n\r\n")
                <= 0)
            return QString();
        // Closed here so that the content is written out before the hook looks at the folder.
        ini.close();
        // arg(phase) fills %1; the two-argument arg then replaces both %2 with the name and %3
        // with the root in a single pass.
        if (!dbtest::exec(QStringLiteral("INSERT INTO tbl_space (Phase, Mode, GlobalID, URL, OriginalName, SpaceRoot, "
                                         "SpaceKey, CreationTime, PhaseChangeTime) VALUES (%1, 0, '%2', 'u', '%2', "
                                         "'%3', 'k', 0, 0)")
                              .arg(phase)
                              .arg(name, root)))
            return QString();
        return root;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_Database.create());
        // Opened in the temporary folder, so the run works on its own settings file.
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        m_StartUp.reset(new CUpgradeStartUp);
    }
    void cleanupTestCase() { m_StartUp.reset(); }
    void init()
    {
        QVERIFY(dbtest::exec(QStringLiteral("DELETE FROM tbl_file")));
        QVERIFY(dbtest::exec(QStringLiteral("DELETE FROM tbl_space")));
        m_StartUp->m_Repaired.clear();
        m_StartUp->m_RepairResult = true;
    }

    // Versions before 6 are checked; the Spaces with names differing only in
    // letter case go to the repair, whose refusal stops the upgrade.
    void mixedCaseCheck_data()
    {
        QTest::addColumn<int>("fromVersion");
        QTest::addColumn<bool>("mixedCase");
        QTest::addColumn<bool>("repairSucceeds");
        QTest::addColumn<bool>("repaired");
        QTest::addColumn<bool>("converted");
        QTest::newRow("version 5, mixed case") << 5 << true << true << true << true;
        // The one row where the repair is called and refuses, and so the only one that stops the
        // upgrade.
        QTest::newRow("version 2, mixed case, repair refused") << 2 << true << false << true << false;
        QTest::newRow("version 5, sound") << 5 << false << true << false << true;
        // The first version past the limit: the clashing names are there, but nobody looks for
        // them.
        QTest::newRow("version 6 is not checked") << 6 << true << true << false << true;
        QTest::newRow("version 10 is not checked") << 10 << true << true << false << true;
    }
    void mixedCaseCheck()
    {
        QFETCH(int, fromVersion);
        QFETCH(bool, mixedCase);
        QFETCH(bool, repairSucceeds);
        QFETCH(bool, repaired);
        QFETCH(bool, converted);
        QVERIFY(addEntry(3, QStringLiteral("Docs")));
        QVERIFY(addEntry(3, mixedCase ? QStringLiteral("docs") : QStringLiteral("Other")));
        // Space 4 has no clash and lies between the two that do, so the expected list 3, 7 also
        // shows that sound Spaces are left out.
        QVERIFY(addEntry(4, QStringLiteral("Photos")));
        QVERIFY(addEntry(7, QStringLiteral("Music")));
        QVERIFY(addEntry(7, mixedCase ? QStringLiteral("MUSIC") : QStringLiteral("Films")));
        m_StartUp->m_RepairResult = repairSucceeds;
        CLogCapture log;
        QCOMPARE(m_StartUp->convertData(fromVersion), converted);
        // One call has to bring both Spaces together, in ascending order.
        QCOMPARE(m_StartUp->m_Repaired,
                 repaired ? QList<QList<quint32>>({ { 3, 7 } }) : QList<QList<quint32>>());
        QCOMPARE(log.contains(QStringLiteral("found spaces with mixed case paths (3, 7)")), repaired);
        // The check announces itself for old versions even when it finds nothing; the message
        // about mixed case comes only with a finding.
        QCOMPARE(log.contains(QStringLiteral("Checking Database Consistency ...")), fromVersion < 6);
        QCOMPARE(log.contains(QStringLiteral("unable to finish Database Update")), repaired && !repairSucceeds);
        // The detail the start shows for the stopped upgrade.
        QCOMPARE(m_StartUp->conversionFailure(),
                 converted ? QString() : QStringLiteral("unable to finish Database Update"));
    }

    // Only the folders of Spaces that were connected (phases 0-3, 5-7, 23,
    // 24, 26 as stored) lose their decoration; a missing folder is skipped.
    void decorationsOfConnectedSpacesRemoved()
    {
        const QString connected = addDecoratedSpace(QStringLiteral("connected"), 0);
        const QString synced = addDecoratedSpace(QStringLiteral("synced"), 26);
        const QString left = addDecoratedSpace(QStringLiteral("left"), 4);
        // 2 | (1 << 16) is 65538. Its low part is the connected phase 2, but the stored number as
        // a whole is not in the list, so this folder keeps its decoration.
        const QString withOptions = addDecoratedSpace(QStringLiteral("options"), 2 | (1 << 16));
        const QString gone = addDecoratedSpace(QStringLiteral("gone"), 1);
        QVERIFY(!connected.isEmpty() && !synced.isEmpty() && !left.isEmpty() && !withOptions.isEmpty() && !gone.isEmpty());
        // Removed after its row was written, which leaves a connected Space pointing to a missing
        // folder.
        QVERIFY(QDir(gone).removeRecursively());
        CLogCapture log;
        m_StartUp->removeSpaceDecorations();
        QVERIFY(!QFile::exists(connected + QStringLiteral("/desktop.ini")));
        QVERIFY(!QFile::exists(synced + QStringLiteral("/desktop.ini")));
        QVERIFY(QFile::exists(left + QStringLiteral("/desktop.ini")));
        QVERIFY(QFile::exists(withOptions + QStringLiteral("/desktop.ini")));
        // The hook must not create the folder again while looking for the decoration.
        QVERIFY(!QDir(gone).exists());
        // A missing folder is an expected case and must not show up in the log as a warning or
        // worse.
        QVERIFY2(log.lines().filter(QRegularExpression(QStringLiteral("\\[(Warning|Error|Critical)\\]"))).isEmpty(),
                 qPrintable(log.lines().join(QLatin1Char('\n'))));
    }

    // The background tasks start with a free-space check, whether or not a
    // window ever asks for its warnings: a Space flagged full whose volume
    // has room again loses the flag, and its waiting restores run.
    void backgroundTasksStartWithADiskCheck()
    {
        CFakeSpaces spaces;
        // Kept so that it can be installed again at the end; the fake is a local object and must
        // not stay installed beyond this test.
        ICoreSpaces *previous = ICoreSpaces::current();
        ICoreSpaces::install(&spaces);
        QSharedPointer<CFakeSpace> space = spaces.add(1, QStringLiteral("Photos"));
        space->m_Volume = CFSVolumeInfo(CPath(m_Dir.path()));
        QVERIFY(space->m_Volume.isValid());
        space->changeStatusFlagsLocked(CSpace::SF_NoDiskFreeSpace, true);
        // Reports 100 of 500 GiB as available, so the outcome does not depend on how full the disk
        // of the test machine is.
        sDiskFreeSpaceCheck()->setVolumeReader([](CFSVolumeInfo &, qint64 *capacity, qint64 *available) {
            *capacity = 500 * CDiskFreeSpaceCheck::GiB;
            *available = 100 * CDiskFreeSpaceCheck::GiB;
            return true;
        });
        m_StartUp->startBackgroundTasks();
        // Checked without running the event loop, so the first disk check has to happen within
        // startBackgroundTasks itself.
        QCOMPARE(space->status() & CSpace::SF_NoDiskFreeSpace, 0u);
        QVERIFY(space->takeCalls().contains(QStringLiteral("triggerUnPurgeSpace")));
        ICoreSpaces::install(previous);
    }
};

// The moc output follows here because the test class with Q_OBJECT is declared in this source
// file.
ZQ_GUI_TEST_MAIN(CStartUpDatabaseHooksTest)
#include "CStartUpDatabaseHooksTest.moc"
