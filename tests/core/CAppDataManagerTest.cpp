/*
 * Runs the move of the data folder, the check of a new location and the cleanup of an old one
 * against real files in the test home. The tests drive one shared manager and one shared settings
 * object: they set the data, new and cleanup paths, build small folders, call the manager, then
 * compare the returned text, the settings and what is left on disk. init() empties the locations
 * and resets the three paths before each test, so a test may leave a move pending. An aborted move
 * returns an empty text just as a finished one does, so the tests also look at the data path to
 * tell them apart.
 */
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include "CFakeCoreServices.h"
#include "CTestEnvironment.h"
#include "core/CAppDataManager.h"
#include "IniFile/CIniFileSettings.h"
#include "core/CGlobal.h"
#include "kernel/CSettings.h"

class CAppDataManagerTest : public QObject
{
    Q_OBJECT

private:
    CFakeSpaces m_Spaces;
    // Parent of the locations the tests build. init() deletes it whole, so the settings folder has
    // to stay outside it, as a sibling in the test home.
    QString m_Root;

    // Creates the folder as well as naming it. Tests that need a target which does not exist yet
    // join m_Root and the name by hand instead.
    QString dir(const QString &name)
    {
        const QString path = m_Root + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }
    // Missing parent folders are made first, so a nested path can be written in one call. A
    // failing QVERIFY returns from this helper only; the calling test runs on, already marked as
    // failed.
    static void write(const QString &path, const QByteArray &data = "x")
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    static CSettings *settings() { return sSettings(); }
    // The value the settings object holds in memory; stored() gives the one in the file. Tests of
    // the switch need both, since either could change without the other.
    static QString get(int id) { return sSettings()->getPath(id).toString(); }
    QString settingsFolder() const { return CTestEnvironment::instance()->homePath() + QStringLiteral("/settings"); }
    QString settingsFile() const { return settingsFolder() + QStringLiteral("/korvalink.settings"); }
    // What the settings file on disk says, read past every cache.
    QString stored(const char *key) const
    {
        QFile file(settingsFile());
        // A text no test expects, so a missing settings file cannot pass for a setting that is
        // empty.
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("<unreadable>");
        // The match is made at the start of a line and includes the '=', so "data-path" does not
        // find the line "new-data-path=...".
        const QByteArray prefix = QByteArray(key) + '=';
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith(prefix))
                return QString::fromUtf8(line.mid(prefix.size()));
        }
        // A key that is absent and a key with nothing after the '=' both compare equal to
        // QString(); for the tests either one means the setting is reset.
        return QString();
    }
    // A data folder as the client leaves it: the database, a version cache
    // of files in sub-folders and a log.
    void fill(const QString &folder, int files = 6)
    {
        write(folder + QStringLiteral("/korvalink.sqlite"), "db");
        // With the default of 6, blob0 and blob3 go to sub-folder 0, blob1 and blob4 to 1, blob2
        // and blob5 to 2. With the database and the log a filled folder holds files + 2, so 8 by
        // default.
        for (int i = 0; i < files; ++i)
            write(folder + QStringLiteral("/versionCache/%1/blob%2").arg(i % 3).arg(i), QByteArray::number(i));
        write(folder + QStringLiteral("/logs/korvalink.log"), "log");
    }
    static int countFiles(const QString &folder)
    {
        int count = 0;
        // Hidden files count too, so a leftover of that kind shows up in a before and after
        // comparison. Links to folders are not followed, so files reachable through an alias are
        // counted once. A folder that does not exist gives 0.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        return count;
    }
    static QStringList dataItems(const QString &folder)
    {
        // Top-level names only, without the move marker. A folder that was never created gives an
        // empty list, the same as one that holds just the marker.
        QStringList items = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        items.removeAll(CAppDataManager::moveMarkerName());
        return items;
    }

private slots:
    void initTestCase()
    {
        ICoreSpaces::install(&m_Spaces);
        m_Root = CTestEnvironment::instance()->homePath() + QStringLiteral("/locations");
        // Binds the settings to the very file that stored() reads; the tests that look at the disk
        // depend on this.
        settings()->getSettingsFile()->open(CPath(settingsFile()));
    }

    void init()
    {
        QDir(m_Root).removeRecursively();
        // Set after the removal, since dir() creates the folder again. Each test therefore starts
        // with an empty but existing data folder.
        settings()->setSetting(SettingID::DataPath, dir(QStringLiteral("data")));
        // An aborted or refused move keeps its new path on purpose. Without the two resets the
        // next test would begin with that move or cleanup still pending.
        settings()->setting(SettingID::NewDataPath).reset();
        settings()->setting(SettingID::CleanupDataPath).reset();
    }

    void checkNewDataPath()
    {
        CAppDataManager *manager = sAppDataManager();
        const QString data = get(SettingID::DataPath);
        // An empty path and the bare root both count as no change, not as an invalid choice.
        QCOMPARE(manager->checkNewDataPath(CPath(QString()), false), CAppDataManager::PC_UNCHANGED);
        QCOMPARE(manager->checkNewDataPath(CPath(QStringLiteral("/")), false), CAppDataManager::PC_UNCHANGED);
        settings()->setSetting(SettingID::NewDataPath, dir(QStringLiteral("pending")));
        // Choosing the current data folder while a move is pending withdraws that move: the answer
        // is "unchanged" and the new path is emptied.
        QCOMPARE(manager->checkNewDataPath(CPath(data), false), CAppDataManager::PC_UNCHANGED);
        QVERIFY(get(SettingID::NewDataPath).isEmpty());
        settings()->setSetting(SettingID::CleanupDataPath, dir(QStringLiteral("old")));
        // A folder still waiting for its cleanup cannot become the new location, or the cleanup
        // could delete what was just moved there.
        QCOMPARE(manager->checkNewDataPath(CPath(get(SettingID::CleanupDataPath)), false),
                 CAppDataManager::PC_CLEANUP_PENDING);
        QCOMPARE(manager->checkNewDataPath(CPath(data + QStringLiteral("/sub")), false), CAppDataManager::PC_NESTED);
        // The sibling "data2" lies beside the data folder, not in it, yet shares its whole path as
        // a prefix; it is refused with the same result as a real sub-folder.
        QCOMPARE(manager->checkNewDataPath(CPath(data + QStringLiteral("2")), false), CAppDataManager::PC_NESTED);
        const QString foreign = dir(QStringLiteral("foreign"));
        write(foreign + QStringLiteral("/notes.txt"));
        QCOMPARE(manager->checkNewDataPath(CPath(foreign), false), CAppDataManager::PC_NOT_EMPTY);
        // The second argument accepts a folder with foreign files in it. It does not accept one
        // that already holds a database, as the next check shows.
        QCOMPARE(manager->checkNewDataPath(CPath(foreign), true), CAppDataManager::PC_VALID);
        const QString holding = dir(QStringLiteral("holding"));
        write(holding + QStringLiteral("/korvalink.sqlite"));
        QCOMPARE(manager->checkNewDataPath(CPath(holding), true), CAppDataManager::PC_HOLDS_DATA);
        m_Spaces.m_Refused << m_Root + QStringLiteral("/refused");
        QCOMPARE(manager->checkNewDataPath(CPath(m_Root + QStringLiteral("/refused")), false), CAppDataManager::PC_INVALID);
        // The folder need not exist to be valid.
        QCOMPARE(manager->checkNewDataPath(CPath(m_Root + QStringLiteral("/fresh")), false), CAppDataManager::PC_VALID);
    }

    void moveCopiesOnlyDataItems()
    {
        const QString data = get(SettingID::DataPath);
        write(data + QStringLiteral("/korvalink.sqlite"), "db");
        write(data + QStringLiteral("/versionCache/1/blob"), "blob");
        // Not one of the data items, so it must neither be copied nor be deleted by the cleanup.
        // It also keeps the old folder from being empty afterwards.
        write(data + QStringLiteral("/mine.txt"), "mine");
        const QString target = m_Root + QStringLiteral("/moved");
        settings()->setSetting(SettingID::NewDataPath, target);
        QSignalSpy progress(sAppDataManager(), &CAppDataManager::moveProgress);

        QCOMPARE(sAppDataManager()->moveDataDirectoryToNewDataDirectory(), QString());
        QCOMPARE(get(SettingID::DataPath), target);
        QVERIFY(get(SettingID::NewDataPath).isEmpty());
        // Empty because the cleanup ran within the same call; the old database is gone for the
        // same reason.
        QVERIFY(get(SettingID::CleanupDataPath).isEmpty());
        QVERIFY(QFile::exists(target + QStringLiteral("/versionCache/1/blob")));
        QVERIFY(QFile::exists(target + QStringLiteral("/korvalink.sqlite")));
        QVERIFY(!QFile::exists(target + QStringLiteral("/mine.txt")));
        QVERIFY(!QFile::exists(target + QLatin1Char('/') + CAppDataManager::moveMarkerName()));
        QVERIFY(!QFile::exists(data + QStringLiteral("/korvalink.sqlite")));
        QVERIFY(QFile::exists(data + QStringLiteral("/mine.txt")));
        // Only the last signal is compared: the move has to end on its full count, 4 of 4,
        // whatever it reported on the way.
        QCOMPARE(progress.last(), (QList<QVariant> { 4, 4 }));
    }

    void foreignItemsInTargetAreNeverDeleted()
    {
        const QString data = get(SettingID::DataPath);
        write(data + QStringLiteral("/korvalink.sqlite"), "db");
        const QString target = dir(QStringLiteral("taken"));
        // The target has a logs folder but no marker, so nothing shows that an earlier move put it
        // there. The move must fail instead of replacing it.
        write(target + QStringLiteral("/logs/theirs.log"), "theirs");
        settings()->setSetting(SettingID::NewDataPath, target);
        QVERIFY(!sAppDataManager()->moveDataDirectoryToNewDataDirectory().isEmpty());
        QCOMPARE(get(SettingID::DataPath), data);
        QVERIFY(QFile::exists(target + QStringLiteral("/logs/theirs.log")));
    }

    void leftoversOfOurEarlierMoveAreReplaced()
    {
        const QString data = get(SettingID::DataPath);
        write(data + QStringLiteral("/korvalink.sqlite"), "new");
        const QString target = dir(QStringLiteral("retry"));
        write(target + QStringLiteral("/korvalink.sqlite"), "half");
        // The marker holds the path the copy came from. It is what separates this test from the
        // one before: marked leftovers may be overwritten, unmarked ones may not.
        write(target + QLatin1Char('/') + CAppDataManager::moveMarkerName(), data.toUtf8());
        settings()->setSetting(SettingID::NewDataPath, target);
        QCOMPARE(sAppDataManager()->moveDataDirectoryToNewDataDirectory(), QString());
        QFile db(target + QStringLiteral("/korvalink.sqlite"));
        QVERIFY(db.open(QIODevice::ReadOnly));
        QCOMPARE(db.readAll(), QByteArray("new"));
    }

    void abortedMoveKeepsDataPath()
    {
        const QString data = get(SettingID::DataPath);
        write(data + QStringLiteral("/korvalink.sqlite"), "db");
        const QString target = m_Root + QStringLiteral("/aborted");
        settings()->setSetting(SettingID::NewDataPath, target);
        const QMetaObject::Connection c = connect(sAppDataManager(), &CAppDataManager::moveProgress, this,
                                                  [](int current, int max) {
                                                      // The move runs on the test's own thread here, so
                                                      // the lambda is called in the middle of it and the
                                                      // abort arrives between two steps.
                                                      if (current == 2 && max == 4)
                                                          sAppDataManager()->abort();
                                                  });
        QCOMPARE(sAppDataManager()->moveDataDirectoryToNewDataDirectory(), QString());
        // The manager outlives the test. A connection left in place would abort the moves of later
        // tests as well.
        disconnect(c);
        QCOMPARE(get(SettingID::DataPath), data);
        // The new path stays set, so the move is still pending and can be made at a later call.
        QCOMPARE(get(SettingID::NewDataPath), target);
    }

    // The move runs on a worker thread that may start after the user's cancel.
    void abortBeforeTheMoveStartsIsKept()
    {
        const QString data = get(SettingID::DataPath);
        write(data + QStringLiteral("/korvalink.sqlite"), "db");
        const QString target = m_Root + QStringLiteral("/early");
        settings()->setSetting(SettingID::NewDataPath, target);
        // The order matters: prepareMove() drops an older cancel, so the abort has to come after
        // it. The move itself must not drop the cancel when it begins, or this one would be lost.
        sAppDataManager()->prepareMove();
        sAppDataManager()->abort();
        QCOMPARE(sAppDataManager()->moveDataDirectoryToNewDataDirectory(), QString());
        QCOMPARE(get(SettingID::DataPath), data);
        QCOMPARE(get(SettingID::NewDataPath), target);
        // Spent by that move; a cancel that belongs to no move is forgotten
        // when the next one is queued.
        sAppDataManager()->abort();
        // The same calls the other way round: the abort comes first and is dropped here, so the
        // move that is still pending now runs to its end.
        sAppDataManager()->prepareMove();
        QCOMPARE(sAppDataManager()->moveDataDirectoryToNewDataDirectory(), QString());
        QCOMPARE(get(SettingID::DataPath), target);
    }

    // A sparse file: far more than any disk holds, costing nothing.
    void tooLittleFreeSpaceNamesTheVolumeAsTheSystemWritesIt()
    {
        const QString data = get(SettingID::DataPath);
        QFile huge(data + QStringLiteral("/korvalink.sqlite"));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // 4 << 40 bytes are 4 TiB. The cast comes before the shift because a 32-bit int cannot be
        // shifted by 40.
        QVERIFY(huge.resize(qint64(4) << 40));
        huge.close();
        const QString target = m_Root + QStringLiteral("/small");
        settings()->setSetting(SettingID::NewDataPath, target);
        const QString result = sAppDataManager()->moveDataDirectoryToNewDataDirectory();
        // Removed before the result is checked, since a failed check returns at once and would
        // leave the huge file behind.
        QVERIFY(QFile::remove(huge.fileName()));
        const QString root = QDir::toNativeSeparators(CFSVolumeInfo(CPath(target)).getRootPath().toString());
        QVERIFY2(result.startsWith(QStringLiteral("There is not enough free disk space on %1.\n").arg(root)),
                 qPrintable(result));
        QCOMPARE(get(SettingID::DataPath), data);
    }

    void cleanupOnlyWhenNoMovePending()
    {
        const QString old = dir(QStringLiteral("previous"));
        write(old + QStringLiteral("/logs/log.log"));
        settings()->setSetting(SettingID::CleanupDataPath, old);
        QCOMPARE(sAppDataManager()->moveDataDirectoryToNewDataDirectory(), QString());
        // No new path is set, so the call does the cleanup alone. The folder held nothing but
        // data, so it goes too, not just its contents.
        QVERIFY(!QFileInfo::exists(old));
        QVERIFY(get(SettingID::CleanupDataPath).isEmpty());
    }

    // A cleanup that cannot remove everything says so and is tried again.
    void partialCleanupIsReportedAndRetried()
    {
        const QString old = dir(QStringLiteral("stubborn"));
        const QString locked = old + QStringLiteral("/logs/locked.log");
        write(locked);
        write(old + QStringLiteral("/korvalink.sqlite"));
        // Setting the flag takes a file system that supports it and the right to do so.
        // QProcess::execute() also returns a non-zero value when the program cannot be started, so
        // a system without chattr skips the test as well.
        if (QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("+i"), locked }) != 0)
            QSKIP("no immutable files on this file system");
        settings()->setSetting(SettingID::CleanupDataPath, old);
        const QString text = sAppDataManager()->cleanup();
        // Lifted before the first comparison: if that failed with the flag still set, init() could
        // not remove the folder for the tests that follow.
        QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("-i"), locked });
        QCOMPARE(text, QStringLiteral("Could not clean up the old data location %1. It will be tried again at the "
                                      "next start.").arg(old));
        // The path is kept as the note for the next try. One locked file does not stop the rest:
        // the database beside it is already gone.
        QCOMPARE(get(SettingID::CleanupDataPath), old);
        QVERIFY(!QFile::exists(old + QStringLiteral("/korvalink.sqlite")));
        QCOMPARE(sAppDataManager()->cleanup(), QString());
        QVERIFY(!QFileInfo::exists(old));
        QVERIFY(get(SettingID::CleanupDataPath).isEmpty());
    }

    // The switch reaches the disk before the old data is touched, in one
    // write and without an event loop; a switch that cannot be written
    // leaves every byte of the old data where it was.
    void switchIsWrittenBeforeTheCleanup()
    {
        const QString data = get(SettingID::DataPath);
        fill(data);
        const QString target = m_Root + QStringLiteral("/switched");
        settings()->setSetting(SettingID::NewDataPath, target);
        QCOMPARE(sAppDataManager()->moveDataDirectoryToNewDataDirectory(), QString());
        QCOMPARE(stored("data-path"), target);
        QCOMPARE(stored("new-data-path"), QString());
        QCOMPARE(stored("cleanup-data-path"), QString());

        // The settings folder becomes a file: the next write fails.
        const QString back = dir(QStringLiteral("back"));
        // The second move starts from "switched", where the first one ended, so that folder is now
        // the old data that must survive.
        settings()->setSetting(SettingID::NewDataPath, back);
        QVERIFY(QDir(settingsFolder()).removeRecursively());
        write(settingsFolder(), "in the way");
        const QString text = sAppDataManager()->moveDataDirectoryToNewDataDirectory();
        // The settings folder is repaired before any comparison, since a failed one would return
        // and leave later tests without a place to save to.
        QVERIFY(QFile::remove(settingsFolder()));
        QVERIFY(QDir().mkpath(settingsFolder()));
        settings()->getSettingsFile()->sync();
        QCOMPARE(text, QStringLiteral("Could not save the new data location. The data stays in %1.").arg(target));
        QCOMPARE(get(SettingID::DataPath), target);
        // The settings in memory are back to what they were before the attempt: old data path,
        // move still pending, nothing named for cleanup.
        QCOMPARE(get(SettingID::NewDataPath), back);
        QVERIFY(get(SettingID::CleanupDataPath).isEmpty());
        QCOMPARE(countFiles(target + QStringLiteral("/versionCache")), 6);
        // The copy stays marked as ours: the next attempt replaces it.
        QVERIFY(QFile::exists(back + QLatin1Char('/') + CAppDataManager::moveMarkerName()));
        QCOMPARE(sAppDataManager()->moveDataDirectoryToNewDataDirectory(), QString());
        QCOMPARE(stored("data-path"), back);
        QCOMPARE(countFiles(back + QStringLiteral("/versionCache")), 6);
        QVERIFY(!QFile::exists(back + QLatin1Char('/') + CAppDataManager::moveMarkerName()));
    }

    // What a kill left behind with the switch written one setting at a
    // time: the old data is active and named for cleanup, our half copy is
    // in the new location.
    void halfWrittenSwitchLosesNothing()
    {
        const QString data = get(SettingID::DataPath);
        fill(data);
        const QString target = dir(QStringLiteral("half"));
        write(target + QStringLiteral("/korvalink.sqlite"), "d");
        write(target + QLatin1Char('/') + CAppDataManager::moveMarkerName(), data.toUtf8());
        settings()->setSetting(SettingID::NewDataPath, target);
        // The cleanup path equals the active data path. A cleanup made before the move would
        // delete the only complete copy.
        settings()->setSetting(SettingID::CleanupDataPath, data);

        const QString text = sAppDataManager()->moveDataDirectoryToNewDataDirectory();
        // The text is not empty although the move succeeds, as the next check shows. A returned
        // text can thus be a notice about the old folder and not a failed move.
        QVERIFY2(text.contains(data), qPrintable(text));
        QCOMPARE(get(SettingID::DataPath), target);
        QCOMPARE(countFiles(target + QStringLiteral("/versionCache")), 6);
        QFile db(target + QStringLiteral("/korvalink.sqlite"));
        QVERIFY(db.open(QIODevice::ReadOnly));
        // "db" comes from the old folder; the "d" of the half copy has been replaced.
        QCOMPARE(db.readAll(), QByteArray("db"));
    }

    void cleanupNeverTouchesDataInUse_data()
    {
        QTest::addColumn<QString>("cleanupPath"); // relative to the locations
        QTest::addColumn<QString>("dataPath");
        QTest::addColumn<bool>("marker");
        QTest::addColumn<bool>("link");
        QTest::newRow("the data path") << "live" << "live" << false << false;
        // On a file system that tells letter case apart these are two separate folders, and the
        // cleanup is still refused.
        QTest::newRow("other letter case") << "Live" << "live" << false << false;
        QTest::newRow("inside the data path") << "live/versionCache" << "live" << false << false;
        QTest::newRow("holding the data path") << "outer" << "outer/live" << false << false;
        QTest::newRow("the data path through a link") << "alias" << "live" << false << true;
        QTest::newRow("a folder being copied into") << "copying" << "live" << true << false;
    }
    void cleanupNeverTouchesDataInUse()
    {
        QFETCH(QString, cleanupPath);
        QFETCH(QString, dataPath);
        QFETCH(bool, marker);
        QFETCH(bool, link);
        const QString data = dir(dataPath);
        fill(data);
        // Joined by hand, not with dir(): the link row needs the name to be free, and the check
        // below must see whether the folder is already there.
        const QString folder = m_Root + QLatin1Char('/') + cleanupPath;
        // "alias" becomes a link. "live", "live/versionCache" and "outer" exist already through
        // the data folder and are left as they are. "copying" is missing, so it gets data of its
        // own.
        if (link)
            QVERIFY(QFile::link(data, folder));
        else if (!QFileInfo::exists(folder))
            fill(dir(cleanupPath));
        if (marker)
            write(folder + QLatin1Char('/') + CAppDataManager::moveMarkerName(), data.toUtf8());
        // Counted once the setup is complete. For the "copying" row that is 8 files in "live", 8
        // in "copying" and the marker, 17 in all, and the same number must be there afterwards.
        const int before = countFiles(m_Root);
        settings()->setSetting(SettingID::DataPath, data);
        settings()->setSetting(SettingID::CleanupDataPath, folder);

        const QString text = sAppDataManager()->moveDataDirectoryToNewDataDirectory();
        QCOMPARE(text, QStringLiteral("The old data location %1 was not cleaned up, since it may hold data in use. "
                                      "Please check it and remove what is no longer needed.")
                           .arg(folder));
        QCOMPARE(countFiles(m_Root), before);
        QCOMPARE(get(SettingID::DataPath), data);
        // The path is forgotten although nothing was deleted: unlike a partial cleanup, this one
        // is not tried again but left to the user, as the text says.
        QVERIFY(get(SettingID::CleanupDataPath).isEmpty());
    }

    void linkedDataItemStopsTheMove_data()
    {
        QTest::addColumn<QString>("item");
        QTest::newRow("database") << "korvalink.sqlite";
        QTest::newRow("version cache") << "versionCache";
        // No file named "elsewhere" exists in the real folder, so this link points at nothing; the
        // move has to stop for it all the same.
        QTest::newRow("inside the version cache") << "versionCache/2/elsewhere";
    }
    void linkedDataItemStopsTheMove()
    {
        QFETCH(QString, item);
        const QString data = dir(QStringLiteral("data"));
        const QString real = dir(QStringLiteral("real"));
        fill(real);
        const QString linked = data + QLatin1Char('/') + item;
        // The link inside the version cache needs its parent, versionCache/2, which fill()
        // creates. In the other rows fill() would take the very name the link is to have, so only
        // a log is written.
        if (item.contains(QLatin1Char('/')))
            fill(data);
        else
            write(data + QStringLiteral("/logs/korvalink.log"), "log");
        QVERIFY(QFile::link(real + QLatin1Char('/') + QFileInfo(item).fileName(), linked));
        settings()->setSetting(SettingID::DataPath, data);
        const QString target = m_Root + QStringLiteral("/target");
        settings()->setSetting(SettingID::NewDataPath, target);
        const int before = countFiles(m_Root);

        QCOMPARE(sAppDataManager()->moveDataDirectoryToNewDataDirectory(),
                 QStringLiteral("The data directory cannot be moved: %1 is a symbolic link.").arg(linked));
        QCOMPARE(get(SettingID::DataPath), data);
        QCOMPARE(get(SettingID::NewDataPath), target);
        QVERIFY(dataItems(target).isEmpty());
        QVERIFY(QFileInfo(linked).isSymLink());
        // The count spans the old folder, the folder linked to and the target, so the refused move
        // may not leave even a marker file behind.
        QCOMPARE(countFiles(m_Root), before);
    }

    // Abort stops a folder copy between two of its files.
    void abortStopsAFolderCopy()
    {
        const QString data = get(SettingID::DataPath);
        fill(data, 40);
        const QString target = m_Root + QStringLiteral("/target");
        settings()->setSetting(SettingID::NewDataPath, target);
        int copied = 0;
        const QMetaObject::Connection c = connect(sAppDataManager(), &CAppDataManager::moveProgress, this,
                                                  [&](int current, int max) {
                                                      // Step 2 of 4 is the copy.
                                                      if (max > 4 && current > max / 2 && ++copied == 10)
                                                          sAppDataManager()->abort();
                                                  });
        QCOMPARE(sAppDataManager()->moveDataDirectoryToNewDataDirectory(), QString());
        disconnect(c);
        // Exactly 10: after the abort no further signal of this kind may arrive, so the copy stops
        // at once and not at the end of the folder.
        QCOMPARE(copied, 10);
        QVERIFY(countFiles(target + QStringLiteral("/versionCache")) < 40);
        // 40 cache files, the database and the log: the old folder is complete after the abort.
        QCOMPARE(countFiles(data), 42);
        QCOMPARE(get(SettingID::DataPath), data);
        QCOMPARE(get(SettingID::NewDataPath), target);
    }

    void dataVolumeFullMirrorsIntoSpaces()
    {
        auto space = m_Spaces.add(4, QStringLiteral("S"));
        QSignalSpy spy(sAppDataManager(), &CAppDataManager::appDataErrorsChanged);
        sAppDataManager()->setDataVolumeFull();
        sAppDataManager()->setDataVolumeFull();
        // The state is set twice but reaches the space once. Taking the calls also empties the
        // list, so the next comparison sees the clear alone.
        QCOMPARE(space->takeCalls(), QStringList { "set 100" });
        sAppDataManager()->clearDataVolumeFull();
        QCOMPARE(space->takeCalls(), QStringList { "clear 100" });
        // One signal for the set and one for the clear; the repeated set adds none.
        QCOMPARE(spy.count(), 2);
        m_Spaces.m_Spaces.clear();
    }

    // The installed pointer refers to a member of this object, so it is withdrawn before the
    // object is destroyed.
    void cleanupTestCase() { ICoreSpaces::install(nullptr); }
};

ZQ_TEST_MAIN(CAppDataManagerTest)
#include "CAppDataManagerTest.moc"
