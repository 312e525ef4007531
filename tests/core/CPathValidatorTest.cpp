/*
 * Checks which names and folders are accepted for a Space, comparing both the verdict and the
 * exact message shown for a refusal. Each test gets a newly created database, services and a
 * manager, while one temporary directory serves the whole run. A Space that should stand in the
 * way is first inserted as a row and then loaded by the manager's init(), after which the
 * validator can see it. Settings and a test mount table supply reserved folders and volume types.
 * The last test reaches the same rules through the interfaces used for moving the data folder.
 */
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "../db/CDBTestDatabase.h"
#include "../system/CFakeVolume.h"
#include "CFakeCoreServices.h"
#include "CSpaceTestSupport.h"
#include "CTestEnvironment.h"
#include "core/CAppDataManager.h"
#include "core/CPathValidator.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/CTaskManager.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"

class CPathValidatorTest : public QObject
{
    Q_OBJECT

    CDBTestDatabase m_Database;
    CFakeCoreServices *m_Services = nullptr;
    CSpaceManager *m_Manager = nullptr;
    // Shared by all tests and not emptied between them, so each test that creates files or folders
    // uses names of its own below it.
    QTemporaryDir m_Dir;

    QString path(const QString &relative) const { return m_Dir.filePath(relative); }

    // Writes only the database row: it creates no folder, and the Space counts for the validator
    // once m_Manager->init() has run. Returns the new Space id.
    quint32 insertSpace(const QString &root, quint32 phase)
    {
        CTestSpaceRow row;
        row.root = root;
        row.phase = phase;
        return insertTestSpace(m_Services->m_UserName, row);
    }

private slots:
    void initTestCase() { QVERIFY(m_Dir.isValid()); }
    void cleanupTestCase() { sTaskManager()->stop(); }

    void init()
    {
        // Needed before every row, not just once: "inside an archived Space" expects no error and
        // would fail if the active Space of an earlier row were still there.
        QVERIFY(m_Database.create());
        m_Services = new CFakeCoreServices;
        CSwitchBoard::instance();
        m_Manager = new CSpaceManager;
    }

    void cleanup()
    {
        // The manager goes before the services that were there when it was built.
        delete m_Manager;
        m_Manager = nullptr;
        delete m_Services;
        m_Services = nullptr;
    }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        // An empty error means the name is accepted; the test derives the expected verdict from
        // it.
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << "" << "No Space name specified.";
        QTest::newRow("180 characters") << QString(180, QLatin1Char('a')) << "";
        QTest::newRow("181 characters") << QString(181, QLatin1Char('a')) << "Space name too long.";
        // The length is limited in bytes as well as in characters. This character takes 3 bytes in
        // UTF-8, so the name has 300 bytes and is refused although 100 characters are well below
        // 180.
        QTest::newRow("100 characters of 3 bytes") << QString(100, QChar(0x20AC)) << "Space name too long.";
        // 85 * 3 = 255 bytes, the usual limit for one file name on Linux, still fits.
        QTest::newRow("85 characters of 3 bytes") << QString(85, QChar(0x20AC)) << "";
        QTest::newRow("slash") << "a/b" << "Invalid Space name.";
    }

    void names()
    {
        QFETCH(QString, name);
        QFETCH(QString, error);
        CPathValidator validator(CPath(m_Dir.path()), name);
        // Verdict and message must agree: a refusal without a message, or a message left after
        // success, fails one of these two lines.
        QCOMPARE(validator.checkName(), error.isEmpty());
        QCOMPARE(validator.getErrorMessage(), error);
    }

    // A name made here holds no character that changes the writing
    // direction, breaks the line or shows nothing; the same name from a
    // peer passes the plain name check.
    void madeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        const QString direction = QStringLiteral("The name contains a character that changes the writing direction.");
        const QString invisible = QStringLiteral("The name contains a line break or a character that is not shown.");
        QTest::newRow("plain") << "Plans 2024" << "";
        // The joiner shows nothing by itself either, but it holds the parts of one emoji together
        // and must stay allowed.
        QTest::newRow("joiner of an emoji") << QString::fromUtf8("Team \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB") << "";
        QTest::newRow("override") << "a\u202Eb" << direction;
        QTest::newRow("isolate") << "a\u2066b" << direction;
        // Holds both kinds of refused character, the line separator first. The direction message
        // still wins, so the answer does not follow the position in the name.
        QTest::newRow("mark after a separator") << "a\u2028b\u200E" << direction;
        QTest::newRow("paragraph separator") << "a\u2029b" << invisible;
        QTest::newRow("next line") << "a\u0085b" << invisible;
        QTest::newRow("word joiner") << "a\u2060b" << invisible;
        QTest::newRow("byte order mark") << "a\uFEFFb" << invisible;
    }

    void madeNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, error);
        CPathValidator validator(CPath(m_Dir.path()), name);
        // Every row passes the plain check, which shows that the refusal below comes from the
        // stricter check alone.
        QVERIFY(validator.checkName());
        QCOMPARE(validator.checkMadeName(), error.isEmpty());
        QCOMPARE(validator.getErrorMessage(), error);
    }

    // A Space root may have at most 100 characters, so that what fits below
    // one root fits below every member's; the check holds wherever a root is
    // chosen (validate) and where the core records one (CCreateNewSpace).
    void spaceRootLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("100 characters") << 100;
        QTest::newRow("101 characters") << 101;
    }

    void spaceRootLength()
    {
        QFETCH(int, length);
        const QString parent = m_Dir.path();
        // The root is the parent, one slash and the name. With a parent of 30 characters and a
        // length of 100 the name gets 100 - 30 - 1 = 69 characters. The temporary directory must
        // therefore have a path well below 100 characters.
        const QString name = QString(length - parent.length() - 1, QLatin1Char('s'));
        CPathValidator validator(CPath(parent), name);
        // Confirms the sum above before the limit is tested, so a wrong length cannot pass for a
        // wrong verdict.
        QCOMPARE(validator.getSpacePath().toString().length(), length);
        const bool fits = length <= 100;
        QCOMPARE(validator.checkSpaceRootLength(), fits);
        // Only the row of 101 characters goes on: there the full validation must refuse the folder
        // too, and name the length as the reason.
        if (fits)
            return;
        QVERIFY(!validator.validate(0, false));
        QCOMPARE(validator.getErrorMessage(),
                 QStringLiteral("The Space path is too long: a Space folder may have at most 100 characters."));
    }

    void existingSpaces_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<quint32>("phase");
        QTest::addColumn<QString>("error");
        // Names are compared without regard to letter case, although the file system keeps "TEAM"
        // and "Team" apart.
        QTest::newRow("name in other case") << "spaces/TEAM" << quint32(5) << "A Space with this name already exists.";
        QTest::newRow("inside a Space") << "spaces/Team/sub" << quint32(5) << "The Space folder is located in an existing Space \"Team\".";
        // The opposite direction of the row above: a new Space around an existing one is refused
        // just like one inside it.
        QTest::newRow("containing a Space") << "spaces" << quint32(5) << "The Space folder contains an existing Space \"Team\".";
        // An archived Space no longer claims its folder. The candidate's own name is "sub", so the
        // name rule does not apply either.
        QTest::newRow("inside an archived Space") << "spaces/Team/sub" << quint32(CSpace::P_ARCHIVED) << "";
        // The folder is elsewhere, so only the name can be the reason: unlike its folder, the name
        // of an archived Space stays taken.
        QTest::newRow("archived name still counts") << "other/Team" << quint32(CSpace::P_ARCHIVED) << "A Space with this name already exists.";
        QTest::newRow("free") << "other/Docs" << quint32(5) << "";
    }

    void existingSpaces()
    {
        QFETCH(QString, candidate);
        QFETCH(quint32, phase);
        QFETCH(QString, error);
        insertSpace(path(QStringLiteral("spaces/Team")), phase);
        // Loads the row just inserted; before this call the manager does not know the Space.
        m_Manager->init();
        CPathValidator validator{ CPath(path(candidate)) };
        QCOMPARE(validator.checkExistingSpaces(0, 15), error.isEmpty());
        QCOMPARE(validator.getErrorMessage(), error);
    }

    // Takes one folder through three states: empty, with a hidden file, and with a visible file as
    // well. The order matters, as each state builds on the files of the one before.
    void targetFolders()
    {
        const QString target = path(QStringLiteral("target"));
        QVERIFY(QDir().mkpath(target));
        // The braces are needed here: with parentheses the line would declare a function with a
        // CPath parameter named target.
        CPathValidator validator{ CPath(target) };
        // A folder that exists but is empty is acceptable, and its state counts as free.
        QVERIFY(validator.checkFolder());
        QVERIFY(validator.spaceFolderExists());
        QCOMPARE(CPathValidator::getTargetPathState(CPath(target), 0), CPathValidator::PathFree);

        // On Linux the leading dot makes the file hidden. It gets a message of its own, because
        // the folder would look empty to the user.
        QFile hidden(target + QStringLiteral("/.secret"));
        QVERIFY(hidden.open(QIODevice::WriteOnly));
        hidden.close();
        QVERIFY(!validator.checkFolder());
        QCOMPARE(validator.getErrorMessage(), QStringLiteral("The Space folder contains hidden files."));

        QFile visible(target + QStringLiteral("/notes.txt"));
        QVERIFY(visible.open(QIODevice::WriteOnly));
        visible.close();
        QVERIFY(!validator.checkFolder());
        // The hidden file is still there, but once something visible exists the general message
        // takes over.
        QCOMPARE(validator.getErrorMessage(), QStringLiteral("The Space folder already exists."));
        QCOMPARE(CPathValidator::getTargetPathState(CPath(target), 0), CPathValidator::PathTaken);

        // A path that leads to a file is refused for that reason, before any question of what a
        // folder contains.
        CPathValidator file{ CPath(target + QStringLiteral("/notes.txt")) };
        QVERIFY(!file.checkFolder());
        QCOMPARE(file.getErrorMessage(), QStringLiteral("The Space path references an existing file."));
        // Another letter case is another name on this file system.
        QVERIFY(!CPathValidator(CPath(path(QStringLiteral("TARGET")))).spaceFolderExists());
    }

    // A Space made, joined or restored at a symbolic link is refused with a
    // clear message: the scan and the watch would never follow it.
    void linkedSpaceRootIsRefused()
    {
        const QString real = path(QStringLiteral("real/Team"));
        const QString linked = path(QStringLiteral("linked-Team"));
        QVERIFY(QDir().mkpath(real));
        // The first argument is the existing folder, the second the link that is made to it.
        QVERIFY(QFile::link(real, linked));
        CPathValidator atLink{ CPath(linked) };
        QVERIFY(!atLink.validateLocation());
        QCOMPARE(atLink.getErrorMessage(), QStringLiteral("The Space folder is a symbolic link: choose the folder it links to."));
        // Reaches the same link as a parent folder and a name, the other way to state a location.
        // Both ways must give the same message.
        CPathValidator named{ CPath(m_Dir.path()), QStringLiteral("linked-Team") };
        QVERIFY(!named.validate(0, false));
        QCOMPARE(named.getErrorMessage(), atLink.getErrorMessage());
        CPathValidator atFolder{ CPath(real) };
        // The folder behind the link is accepted, so the refusals above are due to the link and
        // not to the folder.
        QVERIFY2(atFolder.validateLocation(), qPrintable(atFolder.getErrorMessage()));
    }

    void spaceRootStates()
    {
        const QString root = path(QStringLiteral("roots/Team"));
        QVERIFY(QDir().mkpath(root));
        // With a file inside, the folder would count as taken if it were no Space root, as
        // targetFolders() shows. The root state must come before that.
        QFile file(root + QStringLiteral("/a.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const quint32 id = insertSpace(root, 5);
        m_Manager->init();
        QCOMPARE(CPathValidator::getTargetPathState(CPath(root), id), CPathValidator::ThisSpaceRoot);
        // The same folder gets another answer for another id: whose root it is depends on the
        // Space that asks.
        QCOMPARE(CPathValidator::getTargetPathState(CPath(root), id + 1), CPathValidator::OtherSpaceRoot);
    }

    // Reserved folders are refused as a Space location, but some of them may still serve as the
    // parent folder in which Spaces are placed.
    void reservedFolders()
    {
        sSettings()->setSetting(SettingID::BackupPath, path(QStringLiteral("backup")));
        sSettings()->setSetting(SettingID::SpacesPath, path(QStringLiteral("spaces")));
        const CPath data = sSettings()->getPath(SettingID::DataPath);

        CPathValidator insideData(data, QStringLiteral("Team"));
        QVERIFY(!insideData.checkReservedFolders({}, 15));
        // The data folder lies in the program's home here, which is tested first.
        QCOMPARE(insideData.getErrorMessage(), QStringLiteral("The folder is currently reserved for Korvalink."));
        sSettings()->setSetting(SettingID::NewDataPath, path(QStringLiteral("newdata")));
        // The temporary directory lies above the new data folder. It also lies above the spaces
        // folder set earlier, so that setting is passed as an exception.
        CPathValidator aboveNewData{ CPath(m_Dir.path()) };
        QVERIFY(!aboveNewData.checkReservedFolders({ SettingID::SpacesPath }, 15));
        QCOMPARE(aboveNewData.getErrorMessage(), QStringLiteral("The folder contains the new Korvalink Data path."));
        // Cleared so that the pending data folder does not influence the checks that follow.
        sSettings()->setSetting(SettingID::NewDataPath, QString());

        CPathValidator spacesFolder{ CPath(path(QStringLiteral("spaces"))) };
        QVERIFY(!spacesFolder.checkReservedFolders({}, 15));
        QCOMPARE(spacesFolder.getErrorMessage(),
                 QStringLiteral("The Space folder is currently reserved as the standard path for your Spaces."));

        // As a parent folder: the Spaces folder itself and the backup folder's
        // inside are accepted, the data folder's inside is not.
        QVERIFY2(CPathValidator{ CPath(path(QStringLiteral("spaces"))) }.validateParentPath(), "spaces folder");
        CPathValidator insideBackup{ CPath(path(QStringLiteral("backup/sub"))) };
        QVERIFY2(insideBackup.validateParentPath(), qPrintable(insideBackup.getErrorMessage()));
        // Goes one level below the data folder, so the refusal covers its inside and not just the
        // folder itself.
        CPathValidator parentInData{ data + CPath(QStringLiteral("sub")) };
        QVERIFY(!parentInData.validateParentPath());
    }

    void volumes()
    {
        // No part of this path exists except the root directory.
        CPathValidator missingRoot{ CPath(QStringLiteral("/nonexistent-volume-root/a/b")) };
        // The walk ends at "/", which exists: the volume is found.
        QVERIFY2(CPathValidator{ CPath(path(QStringLiteral("new/deeper/Team"))) }.checkVolume(), "temporary folder");
        QVERIFY(CPathValidator::canCreateTemporaryFile(CPath(m_Dir.path())));
        QVERIFY(CPathValidator::findsTemporaryFileByExactCase(CPath(m_Dir.path())));
        QVERIFY(missingRoot.checkVolume());
        // The proc file system does not let files be created in it, even by root, so this fails
        // under whatever account the tests run.
        QVERIFY(!CPathValidator::canCreateTemporaryFile(CPath(QStringLiteral("/proc/1"))));
    }

    // Volumes the machine does not have, through a test mount table.
    void networkAndRamDiskVolumes_data()
    {
        QTest::addColumn<QString>("fsType");
        QTest::addColumn<bool>("networkVolumes");
        QTest::addColumn<QString>("error");
        // Network volumes depend on the setting: this row has it off and is refused, the next has
        // it on and passes.
        QTest::newRow("network, off") << "nfs4" << false << "The network volume is not supported.";
        QTest::newRow("network, on") << "cifs" << true << "";
        // Storage in memory is refused whatever the setting: tmpfs is tried with network volumes
        // on, ramfs with them off.
        QTest::newRow("tmpfs") << "tmpfs" << true << "The volume type is is not supported.";
        QTest::newRow("ramfs") << "ramfs" << false << "The volume type is is not supported.";
    }

    void networkAndRamDiskVolumes()
    {
        QFETCH(QString, fsType);
        QFETCH(bool, networkVolumes);
        QFETCH(QString, error);
        const QString volume = path(QStringLiteral("volume"));
        // The folder has to exist on disk, as the check looks for the nearest existing folder
        // above the new path.
        QVERIFY(QDir().mkpath(volume));
        QVERIFY(sSettings()->setSetting(SettingID::EnableNetworkVolumes, networkVolumes));
        // The made-up type applies to this folder while the object lives, so it must stay in scope
        // until the checks are done.
        CFakeVolume fake(volume, fsType);
        QVERIFY(fake.isValid());
        // Neither "new" nor "Team" exists, so the check has to climb to the volume folder to learn
        // the type.
        CPathValidator validator{ CPath(volume + QStringLiteral("/new/Team")) };
        QCOMPARE(validator.checkVolume(), error.isEmpty());
        QCOMPARE(validator.getErrorMessage(), error);
        // Put back to off, so that later rows and tests do not run with network volumes enabled.
        QVERIFY(sSettings()->setSetting(SettingID::EnableNetworkVolumes, false));
    }

    // A new data folder goes through the same rules as a Space folder. The tests ask at two
    // places: the Spaces interface, which passes on the message, and the data manager, which turns
    // a refusal into PC_INVALID.
    void dataFolderMoveAsksTheValidator()
    {
        const QString root = path(QStringLiteral("live/Team"));
        QVERIFY(QDir().mkpath(root));
        insertSpace(root, 5);
        m_Manager->init();
        QString error;
        // A data folder inside a live Space is refused; its own path need not exist for that.
        QVERIFY(!ICoreSpaces::current()->validateFolder(root + QStringLiteral("/data"), &error));
        QCOMPARE(error, QStringLiteral("The Space folder is located in an existing Space \"Team\"."));
        QVERIFY(ICoreSpaces::current()->validateFolder(path(QStringLiteral("elsewhere")), &error));
        // A path that is not absolute is refused as well.
        QVERIFY(!ICoreSpaces::current()->validateFolder(QStringLiteral("relative"), &error));
        QCOMPARE(sAppDataManager()->checkNewDataPath(CPath(root + QStringLiteral("/data")), false),
                 CAppDataManager::PC_INVALID);

        const QString ramDisk = path(QStringLiteral("ram"));
        QVERIFY(QDir().mkpath(ramDisk));
        // Makes the folder look like a RAM disk to both callers below, so it has to live to the
        // end of the test.
        CFakeVolume fake(ramDisk, QStringLiteral("tmpfs"));
        QVERIFY(!ICoreSpaces::current()->validateFolder(ramDisk + QStringLiteral("/data"), &error));
        QCOMPARE(error, QStringLiteral("The volume type is is not supported."));
        QCOMPARE(sAppDataManager()->checkNewDataPath(CPath(ramDisk + QStringLiteral("/data")), false),
                 CAppDataManager::PC_INVALID);
    }
};

ZQ_TEST_MAIN(CPathValidatorTest)
#include "CPathValidatorTest.moc"
