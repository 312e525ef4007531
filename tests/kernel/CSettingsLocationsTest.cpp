/*
 * Checks how CSettings turns path variables and the working directory into folders, and how
 * moveDefaultHome() brings an alternative installation into the default home. A signer made once
 * for the run signs the distributor files that the tests write beside the executable, and init()
 * empties the home and removes that file before a test starts. The move tests lay out tagged items
 * and registrations, open the distributor file and then call moveDefaultHome(), because the move
 * takes the alternative's name from the opened file. Results are read back from disk and from the
 * recorded log.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "../IniFile/CTestSigner.h"
#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "kernel/CSettings.h"
#include "kernel/ICurrentLogin.h"

// Stands in for the current login of the registration-server client.
class CFixedLogin : public ICurrentLogin
{
public:
    // Keeps the code exactly as given, unusual ones such as "../x" included, so that
    // getMediaPath() has to deal with it.
    explicit CFixedLogin(const QString &distributor)
        : m_Distributor(distributor)
    {
    }
    quint32 getDeviceID() const override { return 1; }
    QString getDistributor() const override { return m_Distributor; }

private:
    QString m_Distributor;
};

// Path variables, the well-known paths and the swap of an alternative
// installation into the default home.
class CSettingsLocationsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void expansion_data();
    void expansion();
    void cyclicVariablesStop();
    void defaultSpacesPath_data();
    void defaultSpacesPath();
    void wellKnownPaths();
    void mediaPathTakesOnlyOneFolderName_data();
    void mediaPathTakesOnlyOneFolderName();

    void moveDefaultHomeWithoutDistributorName();
    void moveDefaultHomeStops_data();
    void moveDefaultHomeStops();
    void moveDefaultHomeIntoEmptyHome();
    void moveDefaultHomeParksTheDefaultInstallation();
    void moveDefaultHomeUndoesAFailedMove();

private:
    // Asks CSettings instead of composing the path here, so helpers and tested code agree on the
    // folder. The text has no trailing slash, which is why the tests append "/..." to it.
    CPath home() const { return CSettings::getDefaultHomePath(); }
    void writeDistributor(const QByteArray &regServerName);
    void makeItems(const CPath &folder, const QStringList &items, const QByteArray &tag) const;
    void writeRegistration(const CPath &folder, const QString &regServerName) const;
    QByteArray content(const CPath &file) const;

    // Lives for the whole run, while m_Temp and m_Log are made anew by init() and dropped by
    // cleanup(). A _data function must not use those two: QtTest calls it before init().
    std::unique_ptr<CTestSigner> m_Signer;
    std::unique_ptr<QTemporaryDir> m_Temp;
    std::unique_ptr<CRecordingLog> m_Log;
    // Set once in initTestCase(). The file lies in the resource folder, not in the home, so wiping
    // the home does not remove it and init() deletes it separately.
    CPath m_Distributor;
};

void CSettingsLocationsTest::initTestCase()
{
    // Has to be set before getUserSharedPath() is asked: wellKnownPaths() expects the "Korvalink3"
    // folder below this directory, not below the machine's own configuration folder.
    qputenv("XDG_CONFIG_DIRS", (CTestEnvironment::instance()->homePath() + QStringLiteral("/xdg-system")).toUtf8());
    m_Signer = std::make_unique<CTestSigner>();
    QVERIFY(m_Signer->isValid());
    m_Signer->install();
    // This executable has a folder of its own (see CMakeLists.txt).
    m_Distributor = CSettings::getResourcePath() + CPath(QStringLiteral("DISTRIBUTOR"));
}

void CSettingsLocationsTest::cleanupTestCase()
{
    // init() deletes the file only ahead of a test, so the one written by the last test would
    // otherwise stay beside the executable.
    QFile::remove(m_Distributor.toString());
}

void CSettingsLocationsTest::init()
{
    m_Temp = std::make_unique<QTemporaryDir>();
    // Never anything but the test's own home.
    QVERIFY(CSettings::getDefaultHomePath().toString().startsWith(CTestEnvironment::instance()->homePath() + QLatin1Char('/')));
    // A failing QVERIFY returns from init(), so this recursive deletion is not reached unless the
    // home lies below the test environment. The slash in that comparison matters: without it a
    // sibling folder whose name merely begins the same way would pass.
    QDir(home().toString()).removeRecursively();
    QFile::remove(m_Distributor.toString());
    m_Log = std::make_unique<CRecordingLog>();
    // Recording starts after the preparation, so a test that expects an empty log sees just the
    // messages of its own calls.
    m_Log->start();
}

void CSettingsLocationsTest::cleanup()
{
    m_Log.reset();
    m_Temp.reset();
}

void CSettingsLocationsTest::expansion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const QString home = CSettings::getDefaultHomePath().toString();
    const QString program = QCoreApplication::applicationDirPath();
    QTest::newRow("data path with slash") << "@data_path/logs/" << home + QStringLiteral("/logs/");
    QTest::newRow("same as home") << "@korvalink_home/logs/" << home + QStringLiteral("/logs/");
    QTest::newRow("bare variable") << "@data_path" << home;
    QTest::newRow("variable and slash") << "@data_path/" << home + QStringLiteral("/");
    QTest::newRow("resource data") << "@resource_data_path/defaultSpacesFolder.ico"
                                   << program + QStringLiteral("/data/defaultSpacesFolder.ico");
    // A variable's name ends at the first character that cannot belong to it, here ";" and "/",
    // and both stay in the result. Variables are also found in the middle of a text.
    QTest::newRow("two variables") << "@user_home;@executable_path/plugins"
                                   << QDir::homePath() + QStringLiteral(";") + program + QStringLiteral("/plugins");
    QTest::newRow("no variable") << "plain/text" << "plain/text";
    // An unknown name stays as written. Replacing it with nothing would turn "@nothing/x" into the
    // absolute path "/x".
    QTest::newRow("unknown variable") << "@nothing/x" << "@nothing/x";
    QTest::newRow("spaces path") << "@spaces_path/Backups"
                                 << QDir::homePath() + QStringLiteral("/Documents/Spaces/Backups");
}

void CSettingsLocationsTest::expansion()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    CSettings settings;
    QCOMPARE(settings.expandVariables(text), expected);
}

// Two settings that name each other must not send the expansion round forever. The data path
// starts as "@korvalink_home/data"; the home inserts "@data_path/home", and that data path inserts
// "@korvalink_home/data" again, where the home is already being expanded and stays. The result is
// "@korvalink_home/data/home/data", of which the start is checked.
void CSettingsLocationsTest::cyclicVariablesStop()
{
    CSettings settings;
    QVERIFY(settings.setSetting(SettingID::KorvalinkHome, QStringLiteral("@data_path/home")));
    QVERIFY(settings.setSetting(SettingID::DataPath, QStringLiteral("@korvalink_home/data")));
    // Each variable stays unexpanded inside its own value.
    QVERIFY(settings.getDataPath().toString().startsWith(QLatin1String("@korvalink_home/")));
    QVERIFY(settings.getHomePath().toString().startsWith(QLatin1String("@data_path/")));
    QVERIFY(settings.setSetting(SettingID::DataPath, QStringLiteral("@data_path/x")));
    // Reading the setting does not yet count as expanding its variable: "@data_path/x" has its
    // variable replaced once by "@data_path/x", and the inner one stays, which gives the second
    // "/x".
    QCOMPARE(settings.getDataPath().toString(), QStringLiteral("@data_path/x/x"));

    // The replacement for the default path points back at the default path. Only the return with
    // some path is required here, not which one.
    QVERIFY(settings.setSetting(SettingID::SpacesReplacement, QStringLiteral("@default_spaces_path")));
    QVERIFY(!settings.getDefaultSpacesPath().isEmpty());
}

void CSettingsLocationsTest::defaultSpacesPath_data()
{
    QTest::addColumn<QString>("installationType");
    QTest::addColumn<bool>("documentsAbove");
    QTest::addColumn<QString>("expected"); // relative to the temporary folder, or "documents"

    // The test works in a/b/c/d. Four steps up from there is the temporary root, whose "Documents"
    // folder is used if it exists; otherwise "Spaces" goes three steps up, into "a".
    QTest::newRow("portable with Documents") << "PortableApps" << true << "Documents/Spaces";
    QTest::newRow("portable without Documents") << "PortableApps" << false << "a/Spaces";
    QTest::newRow("lower case is not portable") << "portableapps" << true << "documents";
    QTest::newRow("installed") << "" << true << "documents";
}

void CSettingsLocationsTest::defaultSpacesPath()
{
    QFETCH(QString, installationType);
    QFETCH(bool, documentsAbove);
    QFETCH(QString, expected);

    // The temporary folder may be reached through a symbolic link, while the working directory is
    // reported with links resolved. The canonical root keeps the text comparison below from
    // failing on that difference.
    const QString root = QFileInfo(m_Temp->path()).canonicalFilePath();
    QDir().mkpath(root + QStringLiteral("/a/b/c/d"));
    if (documentsAbove)
        QDir().mkpath(root + QStringLiteral("/Documents"));
    const QString previous = QDir::currentPath();
    QDir::setCurrent(root + QStringLiteral("/a/b/c/d"));

    CSettings settings;
    QVERIFY(settings.setSetting(SettingID::InstallationType, installationType));
    const CPath path = settings.getDefaultSpacesPath();
    // The working directory belongs to the whole process, so it is put back before the
    // comparisons, which leave the function when they fail.
    QDir::setCurrent(previous);

    if (expected == QLatin1String("documents"))
        QCOMPARE(path.toString(), QDir::homePath() + QStringLiteral("/Documents/Spaces"));
    else
        QCOMPARE(path.toString(), root + QLatin1Char('/') + expected);
}

void CSettingsLocationsTest::wellKnownPaths()
{
    CSettings settings;
    const QString data = m_Temp->filePath(QStringLiteral("data"));
    // Moving the data path away from the home shows which paths follow which: logs, database and
    // pipe go along, while LAST_VERSION and the settings file stay in the home.
    QVERIFY(settings.setSetting(SettingID::DataPath, data));
    QCOMPARE(settings.getTransferInPath(7).toString(), data + QStringLiteral("/transferIn/7"));
    // The largest 32-bit unsigned number; a signed conversion on the way would print "-1" as the
    // folder name.
    QCOMPARE(settings.getTransferOutPath(4294967295u).toString(), data + QStringLiteral("/transferOut/4294967295"));
    QCOMPARE(settings.getDatabasePath(), data + QStringLiteral("/korvalink.sqlite"));
    QCOMPARE(settings.getLogsPath().toString(), data + QStringLiteral("/logs"));
    QCOMPARE(settings.getSqlTempPath().toString(), data + QStringLiteral("/sqltemp"));
    QCOMPARE(settings.getLastVersionPath().toString(), home().toString() + QStringLiteral("/LAST_VERSION"));
    QCOMPARE(settings.getAppIconPath().toString(), QCoreApplication::applicationDirPath() + QStringLiteral("/data/Korvalink2.ico"));
    QCOMPARE(settings.getResourceMediaPath(QStringLiteral("b.png")).toString(),
             QCoreApplication::applicationDirPath() + QStringLiteral("/media/b.png"));
    QCOMPARE(settings.getPath(SettingID::ConsolePipe).toString(), data + QStringLiteral("/korvalink.pipe"));
    QCOMPARE(settings.getPath(SettingID::SettingsFile).toString(), home().toString() + QStringLiteral("/korvalink.settings"));
    QCOMPARE(CSettings::getUserSharedPath().toString(),
             CTestEnvironment::instance()->homePath() + QStringLiteral("/xdg-system/Korvalink3"));

    const QStringList entries = CSettings::getDataSubDirectories();
    // The count and the positions checked below fix the order of the list, so adding or moving an
    // entry means adapting them. The folders checked carry a trailing slash, the database side
    // file does not.
    QCOMPARE(entries.size(), 13);
    QCOMPARE(entries.first(), QStringLiteral("dbBackup/"));
    QCOMPARE(entries.at(8), QStringLiteral("korvalink.sqlite-wal"));
    QCOMPARE(entries.last(), QStringLiteral("versionCache/"));
}

void CSettingsLocationsTest::mediaPathTakesOnlyOneFolderName_data()
{
    QTest::addColumn<QString>("loginCode");
    QTest::addColumn<QString>("folder"); // empty: no media path
    QTest::newRow("login code") << "ACME" << "ACME";
    // An absent code and a refused one both lead to "LEER"; they differ in the log, because only
    // the refused one causes a message.
    QTest::newRow("no login code") << "" << "LEER";
    QTest::newRow("parent folder") << ".." << "LEER";
    QTest::newRow("climbing") << "../x" << "LEER";
    QTest::newRow("separator") << "a/b" << "LEER";
    QTest::newRow("backslash") << "a\\b" << "LEER";
    // CON is a device name on Windows and cannot be used as a folder there. It is refused on other
    // platforms too, and in lower case.
    QTest::newRow("reserved name") << "con" << "LEER";
}

void CSettingsLocationsTest::mediaPathTakesOnlyOneFolderName()
{
    QFETCH(QString, loginCode);
    QFETCH(QString, folder);
    QFile file(m_Distributor.toString());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(m_Signer->sign("reg-server-name=Master"));
    // Closing writes the buffered bytes out; openDistributorFile() reads the file while this
    // object still exists.
    file.close();

    CSettings settings;
    QVERIFY(settings.openDistributorFile());
    const QString data = m_Temp->filePath(QStringLiteral("data"));
    QVERIFY(settings.setSetting(SettingID::DataPath, data));
    CFixedLogin login(loginCode);
    ICurrentLogin::install(&login);
    const CPath media = settings.getMediaPath(QStringLiteral("banner.png"), true);
    // The installed pointer refers to a local object. It is withdrawn before the comparisons,
    // since a failing one would return and leave it dangling for later tests.
    ICurrentLogin::install(nullptr);

    QCOMPARE(media.toString(), data + QStringLiteral("/media/") + folder + QStringLiteral("/banner.png"));
    // The call has to leave the folder on disk, although banner.png itself does not exist.
    QVERIFY(QFileInfo(media.getParentString()).isDir());
    // With "ACME" the folder equals the code and with "" there is no code, so neither may log;
    // ".." ends up in "LEER" and must.
    QCOMPARE(m_Log->contains(QStringLiteral("Ignoring the login's distributor code")),
             !loginCode.isEmpty() && folder != loginCode);
}

// Signs the text after inserting the name unchanged, so names such as "../Alt" or an empty one
// arrive in a file that still verifies. The file is closed when the function returns, before the
// caller opens it through CSettings. A failing QVERIFY leaves just this helper; the calling test
// runs on, marked as failed.
void CSettingsLocationsTest::writeDistributor(const QByteArray &regServerName)
{
    QFile file(m_Distributor.toString());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(m_Signer->sign("code=test\r\nreg-server-name=" + regServerName));
}

// Fills a folder with items whose content is the tag, so that content() can later tell which
// installation an item came from.
void CSettingsLocationsTest::makeItems(const CPath &folder, const QStringList &items, const QByteArray &tag) const
{
    QDir().mkpath(folder.toString());
    for (const QString &item : items) {
        const QString path = (folder + CPath(item)).toString();
        // These two names become folders with a "marker" file inside, and other names become plain
        // files. A further folder item has to be added here, or it is created as a file.
        if (item == QLatin1String("media") || item == QLatin1String("versionCache")) {
            QDir().mkpath(path);
            QFile marker(path + QStringLiteral("/marker"));
            marker.open(QIODevice::WriteOnly);
            marker.write(tag);
        } else {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(tag);
        }
    }
}

// Writes an encrypted registration that holds nothing but the server name. For the default
// installation that name also decides the folder in which its items are parked.
void CSettingsLocationsTest::writeRegistration(const CPath &folder, const QString &regServerName) const
{
    QDir().mkpath(folder.toString());
    CStaticMasterCrypter crypter;
    CEncryptedXMLWriter writer(&crypter);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("Registration"));
    writer.writeTextElement(QStringLiteral("RegServerName"), regServerName);
    writer.writeEndElement();
    writer.writeEndDocument();
    QVERIFY(writer.writeFileEncrypted(&crypter, folder + CPath(CSettings::getRegistrationFileName())));
}

QByteArray CSettingsLocationsTest::content(const CPath &file) const
{
    // For a folder the marker inside it is read. A missing item yields "<missing>", which differs
    // from the tags, so comparisons with a tag fail clearly instead of matching empty data.
    QFile f(QFileInfo(file.toString()).isDir() ? file.toString() + QStringLiteral("/marker") : file.toString());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void CSettingsLocationsTest::moveDefaultHomeWithoutDistributorName()
{
    // Without a verified file it returns quietly: the start-up stops on the
    // file's state (the test fails on any assertion).
    CSettings settings;
    settings.moveDefaultHome();
    QVERIFY(m_Log->lines().isEmpty());

    // An unsigned file names nothing either.
    QFile file(m_Distributor.toString());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("reg-server-name=Alt\r\n");
    file.close();
    // Gives the unsigned name a folder to lead to. If the name were used despite the failed
    // verification, the "Found alternative installation" message would show it.
    makeItems(home() + CPath(QStringLiteral("Alt")), { QStringLiteral("registration.korvalink") }, "alt");
    QVERIFY(!settings.openDistributorFile());
    settings.moveDefaultHome();
    QVERIFY(!m_Log->contains(QStringLiteral("Found alternative installation")));

    // A verified file without the name is the distributor's mistake.
    writeDistributor("");
    QVERIFY(settings.openDistributorFile());
    // The spy has to exist before the call, as an assertion without one fails the test. The text
    // looked for is the asserted expression, so renaming that variable in CSettings means changing
    // it here.
    CAssertSpy spy;
    settings.moveDefaultHome();
    QVERIFY(spy.contains(QStringLiteral("!reg_server_name.isEmpty()")));
}

// One row for each reason to stop before anything is moved. The alternative on disk is always
// "Alt", whatever name the distributor file carries.
void CSettingsLocationsTest::moveDefaultHomeStops_data()
{
    QTest::addColumn<QByteArray>("distributorName");
    QTest::addColumn<QString>("defaultRegServer"); // empty: no default registration
    QTest::addColumn<bool>("alternativeRegistration");
    QTest::addColumn<QString>("message");

    QTest::newRow("no alternative registration") << QByteArray("Alt") << "Other" << false
                                                 << "[Warning] CSettings::moveDefaultHome Alternative registration file not found:";
    // "Alt" and "ALT" count as the same server, so there is nothing to swap.
    QTest::newRow("same server in other case") << QByteArray("Alt") << "ALT" << true
                                               << "Installations use the same Reg Server \"ALT\"";
    // Without a default registration there is no name for a parking folder, yet the home holds a
    // media folder that the move would have to overwrite.
    QTest::newRow("file in the way") << QByteArray("Alt") << "" << true
                                     << "[Critical] CSettings::moveDefaultHome Cannot copy installation, file in the way:";
    QTest::newRow("climbing distributor name") << QByteArray("../Alt") << "Other" << true
                                               << "registration-server name that is no folder name";
    QTest::newRow("parent as distributor name") << QByteArray("..") << "Other" << true
                                                << "registration-server name that is no folder name";
    QTest::newRow("backslash in distributor name") << QByteArray("a\\b") << "Other" << true
                                                   << "registration-server name that is no folder name";
    // The registered name would become the parking folder below the home; "x/y" would be two
    // levels.
    QTest::newRow("separator in registered name") << QByteArray("Alt") << "x/y" << true
                                                  << "registered server name that is no folder name";
}

void CSettingsLocationsTest::moveDefaultHomeStops()
{
    QFETCH(QByteArray, distributorName);
    QFETCH(QString, defaultRegServer);
    QFETCH(bool, alternativeRegistration);
    QFETCH(QString, message);

    writeDistributor(distributorName);
    const CPath alternative = home() + CPath(QStringLiteral("Alt"));
    // WOLQ.keys exists in the alternative alone, so finding it in the home afterwards would reveal
    // a partial move. The media folder exists on both sides and is told apart by its tag.
    makeItems(alternative, { QStringLiteral("media"), QStringLiteral("WOLQ.keys") }, "alt");
    if (alternativeRegistration)
        writeRegistration(alternative, QStringLiteral("Alt"));
    makeItems(home(), { QStringLiteral("media") }, "default");
    if (!defaultRegServer.isEmpty())
        writeRegistration(home(), defaultRegServer);

    CSettings settings;
    QVERIFY(settings.openDistributorFile());
    settings.moveDefaultHome();
    QVERIFY2(m_Log->contains(message), qPrintable(m_Log->lines().join(QLatin1Char('\n'))));
    if (message.contains(QLatin1String("in the way")))
        QVERIFY(m_Log->contains((home() + CPath(QStringLiteral("media"))).toString()));
    // Nothing moved.
    QCOMPARE(content(home() + CPath(QStringLiteral("media"))), QByteArray("default"));
    QCOMPARE(content(alternative + CPath(QStringLiteral("media"))), QByteArray("alt"));
    QVERIFY(!QFile::exists((home() + CPath(QStringLiteral("WOLQ.keys"))).toString()));
}

void CSettingsLocationsTest::moveDefaultHomeIntoEmptyHome()
{
    writeDistributor("Alt");
    const CPath alternative = home() + CPath(QStringLiteral("Alt"));
    makeItems(alternative, { QStringLiteral("media"), QStringLiteral("korvalink.sqlite") }, "alt");
    writeRegistration(alternative, QStringLiteral("Alt"));

    CSettings settings;
    QVERIFY(settings.openDistributorFile());
    settings.moveDefaultHome();
    // The home does contain the "Alt" folder at this point and still counts as empty: what matters
    // is the installation items, not whatever else lies there.
    QVERIFY(m_Log->contains(QStringLiteral("Default Korvalink home is empty")));
    QVERIFY(m_Log->contains(QStringLiteral("Starting alternative registration in default home")));
    QCOMPARE(content(home() + CPath(QStringLiteral("media"))), QByteArray("alt"));
    QCOMPARE(content(home() + CPath(QStringLiteral("korvalink.sqlite"))), QByteArray("alt"));
    QVERIFY(QFile::exists((home() + CPath(CSettings::getRegistrationFileName())).toString()));
    // The alternative folder stays, empty.
    QVERIFY(QDir(alternative.toString()).isEmpty());
}

void CSettingsLocationsTest::moveDefaultHomeParksTheDefaultInstallation()
{
    writeDistributor("Alt");
    const CPath alternative = home() + CPath(QStringLiteral("Alt"));
    makeItems(alternative, { QStringLiteral("media"), QStringLiteral("WOLQ.keys") }, "alt");
    writeRegistration(alternative, QStringLiteral("Alt"));
    makeItems(home(), { QStringLiteral("media"), QStringLiteral("korvalink.settings"), QStringLiteral("unrelated") },
              "default");
    // The name registered here, "Main", is the name of the folder that receives the default items.
    writeRegistration(home(), QStringLiteral("Main"));

    CSettings settings;
    QVERIFY(settings.openDistributorFile());
    settings.moveDefaultHome();
    const CPath park = home() + CPath(QStringLiteral("Main"));
    QCOMPARE(content(park + CPath(QStringLiteral("media"))), QByteArray("default"));
    QCOMPARE(content(park + CPath(QStringLiteral("korvalink.settings"))), QByteArray("default"));
    QVERIFY(QFile::exists((park + CPath(CSettings::getRegistrationFileName())).toString()));
    QCOMPARE(content(home() + CPath(QStringLiteral("media"))), QByteArray("alt"));
    QCOMPARE(content(home() + CPath(QStringLiteral("WOLQ.keys"))), QByteArray("alt"));
    // Only the listed items move.
    QCOMPARE(content(home() + CPath(QStringLiteral("unrelated"))), QByteArray("default"));
}

// Provokes a failure in the middle of the swap and requires both installations to be complete
// again. The link's target is never created, so a check for existence does not see the link, but a
// file cannot be moved onto its name.
void CSettingsLocationsTest::moveDefaultHomeUndoesAFailedMove()
{
    writeDistributor("Alt");
    const CPath alternative = home() + CPath(QStringLiteral("Alt"));
    makeItems(alternative,
              { QStringLiteral("media"), QStringLiteral("WOLQ.keys"), QStringLiteral("reg-server-list.ini"),
                QStringLiteral("versionCache") },
              "alt");
    writeRegistration(alternative, QStringLiteral("Alt"));
    makeItems(home(), { QStringLiteral("media"), QStringLiteral("korvalink.settings") }, "default");
    writeRegistration(home(), QStringLiteral("Main"));
    // A dangling link counts as absent but takes the name: the third move fails.
    QVERIFY(QFile::link(m_Temp->filePath(QStringLiteral("gone")),
                        (home() + CPath(QStringLiteral("reg-server-list.ini"))).toString()));

    CSettings settings;
    QVERIFY(settings.openDistributorFile());
    settings.moveDefaultHome();
    QVERIFY(m_Log->contains(QStringLiteral("Failed to move file")));
    QVERIFY(m_Log->contains(QStringLiteral("UNDOING...")));
    QVERIFY(!m_Log->contains(QStringLiteral("Restore failed")));
    QVERIFY(!m_Log->contains(QStringLiteral("Starting alternative registration")));

    // Everything is back where it was.
    for (const QString &item : { QStringLiteral("media"), QStringLiteral("WOLQ.keys"),
                                 QStringLiteral("reg-server-list.ini"), QStringLiteral("versionCache") })
        QCOMPARE(content(alternative + CPath(item)), QByteArray("alt"));
    QCOMPARE(content(home() + CPath(QStringLiteral("media"))), QByteArray("default"));
    QCOMPARE(content(home() + CPath(QStringLiteral("korvalink.settings"))), QByteArray("default"));
    QVERIFY(QFile::exists((home() + CPath(CSettings::getRegistrationFileName())).toString()));
    // The parking folder made for the attempt remains after the undo; it just must not keep items.
    QVERIFY(QDir((home() + CPath(QStringLiteral("Main"))).toString()).isEmpty());
}

// The Q_OBJECT class is declared in a source file, so the moc output has to be included after it;
// without that the meta-object code is missing at link time.
ZQ_TEST_MAIN(CSettingsLocationsTest)
#include "CSettingsLocationsTest.moc"
