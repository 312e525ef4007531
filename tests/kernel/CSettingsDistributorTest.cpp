/*
 * Tests how CSettings finds, verifies and applies the DISTRIBUTOR file, and how that file, the ini
 * file, the settings file and the command line override one another. A test writes its files
 * first, then builds a CSettings, loads it and compares values and log lines. The tests share the
 * program's folder and the default home, so init() empties both before a test and cleanup() clears
 * the program's folder after it. The signing key is installed once, before the first test.
 */
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "../IniFile/CTestSigner.h"
#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "IniFile/CIniFileSettings.h"
#include "cryptography/CCryptoSecrets.h"
#include "kernel/CSettings.h"

// The distributor file and the start-up load of all sources in their order.
class CSettingsDistributorTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() once, but init() and cleanup() around every test function and
    // around every row of a data-driven one.
    void initTestCase();
    void init();
    void cleanup();

    void findsTheFileBesideTheProgram();
    void codeAloneKeepsTheOtherDefaults();
    void unusableFilesApplyNothing_data();
    void unusableFilesApplyNothing();
    void entriesBecomeSettings();
    void loadOrder();
    void settingsFileGroupsAreLoaded();
    void iniFileThatCannotBeCreated();
    void testingOverrides_data();
    void testingOverrides();

private:
    // The folder where CSettings looks for the DISTRIBUTOR file and the testing overrides.
    CPath programFile(const QString &name) const { return CSettings::getResourcePath() + CPath(name); }
    void write(const CPath &path, const QByteArray &content) const;
    // Signs the data before writing it. Tests that need an unsigned or damaged file call write()
    // with the bytes as they are.
    void writeDistributor(const QByteArray &data) const { write(programFile(QStringLiteral("DISTRIBUTOR")), m_Signer->sign(data)); }
    void removeProgramFiles() const;
    QStringList loadArguments() const;

    // Made once and kept for all tests, while m_Temp and m_Log are made anew for each.
    std::unique_ptr<CTestSigner> m_Signer;
    std::unique_ptr<QTemporaryDir> m_Temp;
    std::unique_ptr<CRecordingLog> m_Log;
};

void CSettingsDistributorTest::initTestCase()
{
    // Points the system-wide configuration folders into the test's home, so that settings
    // installed on the machine cannot change a result.
    qputenv("XDG_CONFIG_DIRS", (CTestEnvironment::instance()->homePath() + QStringLiteral("/xdg-system")).toUtf8());
    m_Signer = std::make_unique<CTestSigner>();
    QVERIFY(m_Signer->isValid());
    // From here on files signed by m_Signer verify as valid; without it every writeDistributor()
    // would produce a file that is refused.
    m_Signer->install();
}

void CSettingsDistributorTest::init()
{
    // A run that was killed never reached cleanup(), so files of an earlier run may still lie
    // beside the program.
    removeProgramFiles();
    // Never anything but the test's own home.
    QVERIFY(CSettings::getDefaultHomePath().toString().startsWith(CTestEnvironment::instance()->homePath() + QLatin1Char('/')));
    // Deletes the whole folder, so the check above has to stay in front: when it fails, QVERIFY
    // returns from init() and nothing is removed.
    QDir(CSettings::getDefaultHomePath().toString()).removeRecursively();
    m_Temp = std::make_unique<QTemporaryDir>();
    // A new log for each test, so that a message from an earlier one cannot satisfy contains() or
    // spoil a count().
    m_Log = std::make_unique<CRecordingLog>();
    m_Log->start();
}

void CSettingsDistributorTest::cleanup()
{
    m_Log.reset();
    m_Temp.reset();
    removeProgramFiles();
}

void CSettingsDistributorTest::removeProgramFiles() const
{
    // This executable has a folder of its own (see CMakeLists.txt).
    QDir folder(CSettings::getResourcePath().toString());
    // Only names with these two patterns are removed, as the executable itself lies in this
    // folder.
    for (const QString &name : folder.entryList({ QStringLiteral("DISTRIBUTOR*"), QStringLiteral("_testing_*") }))
        folder.remove(name);
}

void CSettingsDistributorTest::write(const CPath &path, const QByteArray &content) const
{
    QDir().mkpath(path.getParentString());
    QFile file(path.toString());
    // On failure QVERIFY returns from this helper only: the test is marked as failed, but its
    // function goes on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file is closed when the function returns, so the bytes are on disk before the caller
    // loads them.
    file.write(content);
}

QStringList CSettingsDistributorTest::loadArguments() const
{
    // The "shared" folder does not exist in a fresh m_Temp; a test that wants content in the ini
    // file has to write it before loading.
    return { QStringLiteral("--ini-file=") + m_Temp->filePath(QStringLiteral("shared/korvalink.ini")) };
}

void CSettingsDistributorTest::findsTheFileBesideTheProgram()
{
    CSettings settings;
    // With no such file present the plain name is still returned, so the caller has a path to
    // report.
    QCOMPARE(settings.findDistributorFile(), programFile(QStringLiteral("DISTRIBUTOR")));
    // The content is not signed: finding the file goes by its name, and the signature matters only
    // on opening.
    write(programFile(QStringLiteral("DISTRIBUTOR.acme")), "code=x");
    QCOMPARE(settings.findDistributorFile(), programFile(QStringLiteral("DISTRIBUTOR.acme")));
    // A folder whose name fits the pattern must not be taken for the file.
    QDir().mkdir(programFile(QStringLiteral("DISTRIBUTOR.dir")).toString());
    QCOMPARE(settings.findDistributorFile(), programFile(QStringLiteral("DISTRIBUTOR.acme")));
    // removeProgramFiles() uses QDir::remove(), which deletes files only, so the folder has to go
    // here.
    QDir().rmdir(programFile(QStringLiteral("DISTRIBUTOR.dir")).toString());
}

void CSettingsDistributorTest::codeAloneKeepsTheOtherDefaults()
{
    writeDistributor("code=abc");
    CSettings settings;
    // Building the object reads nothing from the file; the code appears only after
    // openDistributorFile().
    QVERIFY(settings.getDistributorCode().isEmpty());
    QVERIFY(settings.openDistributorFile());
    QCOMPARE(settings.getDistributorFile()->getSignatureState(), int(CIniFile::eSignatureValid));
    const DistributorInfo info = settings.getDistributorInfo();
    const DistributorInfo defaults = DistributorInfo::defaults();
    // The code is turned into upper case: "abc" in the file is read back as "ABC".
    QCOMPARE(info[DistributorInfo::eCode], QStringLiteral("ABC"));
    // The file held nothing but the code, so every field from 1 on must still equal its default.
    for (int field = 1; field < DistributorInfo::eFieldCount; ++field)
        QCOMPARE(info[field], defaults[field]);
    QCOMPARE(settings.getDefaultRegServerName(), QStringLiteral("KorvalinkMaster"));
    QVERIFY(settings.getRegServerListUrl().endsWith(QLatin1String("/reg-server-list.ini")));
    QVERIFY(info[DistributorInfo::eUpdateProgramUrl].endsWith(QLatin1String("/velk/zq2as/upd/update.xml")));
    QVERIFY(info[DistributorInfo::eRegistrationUrl].isEmpty());
}

void CSettingsDistributorTest::unusableFilesApplyNothing_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("message");

    const QByteArray data = "code=abc\r\nreg-server-name=Alt\r\nlog-level-ro=critical";
    QByteArray badlySigned = m_Signer->sign(data);
    // One byte is changed after signing. The signature is still there but no longer fits, hence
    // the state "invalid" and not "not verified" as for the unsigned row.
    badlySigned[6] = 'x';
    // A null array means that no file is written, while QByteArray("") is empty but not null and
    // makes a file of zero bytes. Both rows expect the same state and message.
    QTest::newRow("missing") << QByteArray() << int(CIniFile::eSignatureNotVerified)
                             << "[Error] CSettings::openDistributorFile Failed to open DISTRIBUTOR file";
    QTest::newRow("empty") << QByteArray("") << int(CIniFile::eSignatureNotVerified)
                           << "[Error] CSettings::openDistributorFile Failed to open DISTRIBUTOR file";
    QTest::newRow("unsigned") << data << int(CIniFile::eSignatureNotVerified) << "signature not verified";
    QTest::newRow("badly signed") << badlySigned << int(CIniFile::eSignatureInvalid) << "signature not verified";
}

void CSettingsDistributorTest::unusableFilesApplyNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(int, state);
    QFETCH(QString, message);
    if (!content.isNull())
        write(programFile(QStringLiteral("DISTRIBUTOR")), content);

    CSettings settings;
    // No assertion either: without a verified file the home swap has nothing
    // to go by and returns quietly (the test fails on any assertion).
    settings.load(loadArguments());
    QVERIFY2(m_Log->contains(message), qPrintable(m_Log->lines().join(QLatin1Char('\n'))));
    // The state stays for start-up, which stops on it.
    QVERIFY(settings.getDistributorFile());
    // The log text is the same for the unsigned and the badly signed file; only the state tells
    // them apart.
    QCOMPARE(settings.getDistributorFile()->getSignatureState(), state);
    QVERIFY(settings.getDistributorCode().isEmpty());
    // Three rows carry no usable value, but "unsigned" and "badly signed" hold
    // log-level-ro=critical. A level of "debug" that can still be changed shows that neither the
    // value nor the lock got through.
    QCOMPARE(settings.getString(SettingID::LogLevel), QStringLiteral("debug"));
    QVERIFY(!settings.setting(SettingID::LogLevel).isReadOnly());
}

void CSettingsDistributorTest::entriesBecomeSettings()
{
    // The suffix "-ro" is not part of the setting's name: log-level-ro=critical sets log-level to
    // "critical" and makes it read-only. Entries inside a group such as [Branding] are applied
    // too.
    writeDistributor("code=abc\r\nreg-server-name=Master\r\nlog-level-ro=critical\r\n[Branding]\r\n"
                     "spaces-replacement=Vaults\r\ndistributor-public-key=forged\r\nno-such-setting=1");
    CSettings settings;
    settings.load(loadArguments());
    QCOMPARE(settings.getString(SettingID::LogLevel), QStringLiteral("critical"));
    QVERIFY(settings.setting(SettingID::LogLevel).isReadOnly());
    QCOMPARE(settings.getString(SettingID::SpacesReplacement), QStringLiteral("Vaults"));
    // The file cannot replace the key that verifies it.
    QVERIFY(sSettings()->getString(SettingID::DistributorPublicKey).startsWith(QLatin1String("-----BEGIN")));
    QCOMPARE(settings.getString(SettingID::DistributorPublicKey), CCryptoSecrets::builtInDistributorPublicKey());
    QVERIFY(m_Log->contains(QStringLiteral("\"distributor-public-key\" may not be set by the \"DISTRIBUTOR file\"")));
    // Its own keys and unknown keys are dropped silently.
    QVERIFY(!m_Log->contains(QStringLiteral("Ignoring unknown parameter")));
}

void CSettingsDistributorTest::loadOrder()
{
    // The three sources overlap on purpose. poll-interval is in the DISTRIBUTOR file and the ini
    // file, online in the ini file and the settings file, and language in the ini file, the
    // settings file and the arguments.
    writeDistributor("code=abc\r\nreg-server-name=Master\r\npoll-interval-ro=30");
    write(CPath(m_Temp->filePath(QStringLiteral("shared/korvalink.ini"))),
          "[General]\npoll-interval=90\nonline=false\nlanguage=xx\n");
    const QString settingsFile = (CSettings::getDefaultHomePath() + CPath(QStringLiteral("korvalink.settings"))).toString();
    QDir().mkpath(CSettings::getDefaultHomePath().toString());
    {
        // The block ends the life of this QSettings, which writes its values to disk, before
        // load() reads the same file.
        QSettings file(settingsFile, QSettings::IniFormat);
        file.setValue(QStringLiteral("Settings/data-path"), m_Temp->filePath(QStringLiteral("data")));
        file.setValue(QStringLiteral("Settings/online"), QStringLiteral("true"));
        file.setValue(QStringLiteral("Settings/language"), QStringLiteral("fr_FR"));
    }

    CSettings settings;
    settings.load(loadArguments() << QStringLiteral("--language=de_DE") << QStringLiteral("--data-path=/elsewhere"));

    // The DISTRIBUTOR file comes first and locks the value at 30, so the ini file's 90 is refused
    // with the warning checked next.
    QCOMPARE(settings.getInt(SettingID::PollInterval), qint64(30));
    QVERIFY(m_Log->contains(QStringLiteral("[Warning] CSetting::setValue Parameter \"poll-interval\" is readonly")));
    QCOMPARE(settings.getBool(SettingID::Online), true); // the settings file follows the ini file
    QCOMPARE(settings.getString(SettingID::Language), QStringLiteral("de_DE")); // the command line comes last
    // The folder comes from the settings file; "/elsewhere" from the arguments is refused, as
    // data-path is not allowed there.
    QCOMPARE(settings.getDataPath().toString(), m_Temp->filePath(QStringLiteral("data")));
    // The single --data-path argument is expected to be refused twice within one load().
    QCOMPARE(m_Log->count(QStringLiteral("[Critical] CSettings::initSetting Parameter \"data-path\" may not be set by the \"program args\"")), 2);

    // After load() an argument does change the setting that was locked against the ini file: 30
    // becomes 90.
    settings.setFromArgs({ QStringLiteral("--poll-interval=90") });
    QCOMPARE(settings.getInt(SettingID::PollInterval), qint64(90));
    // A setting the ini file named stays out of the settings file.
    QVERIFY(!settings.getSettingsFile()->value(QStringLiteral("Settings/poll-interval")).isValid());
}

void CSettingsDistributorTest::settingsFileGroupsAreLoaded()
{
    writeDistributor("code=abc\r\nreg-server-name=Master");
    CSettings settings;
    settings.load(loadArguments() << QStringLiteral("--settings-file=") + m_Temp->filePath(QStringLiteral("home/my.settings")));
    QVERIFY(settings.getSettingsFile()->isOpen());
    QVERIFY(settings.setSetting(SettingID::PollInterval, 45));
    CUserProfile profile;
    profile.setName(QStringLiteral("Ann"));
    settings.getSettingsFile()->setUserProfile(profile);
    // The first object is still alive when the second one loads, so the values have to be written
    // out here.
    settings.getSettingsFile()->sync();
    // The ini file was created empty on the way.
    QVERIFY(QFile::exists(m_Temp->filePath(QStringLiteral("shared/korvalink.ini"))));

    CSettings again;
    // A new object with the same two paths: 45 and "Ann" can only come from the file on disk.
    again.load(loadArguments() << QStringLiteral("--settings-file=") + m_Temp->filePath(QStringLiteral("home/my.settings")));
    QCOMPARE(again.getInt(SettingID::PollInterval), qint64(45));
    QCOMPARE(again.getSettingsFile()->getUserProfile().getName(), QStringLiteral("Ann"));
}

void CSettingsDistributorTest::iniFileThatCannotBeCreated()
{
    // The shared folder is out of reach (for root too: its parent is a file).
    writeDistributor("code=abc\r\nreg-server-name=Master");
    // A plain file takes the place of the folder "shared", so "shared/korvalink" cannot be created
    // below it.
    write(CPath(m_Temp->filePath(QStringLiteral("shared"))), "a file");
    const QString iniPath = m_Temp->filePath(QStringLiteral("shared/korvalink/korvalink.ini"));
    CSettings settings;
    settings.load({ QStringLiteral("--ini-file=") + iniPath, QStringLiteral("--poll-interval=45") });

    QVERIFY(settings.getSettingsFile()->isOpen());
    // The arguments are still applied after the ini file has failed.
    QCOMPARE(settings.getInt(SettingID::PollInterval), qint64(45));
    const QString lines = m_Log->lines().join(QLatin1Char('\n'));
    // A missing ini file is no fault for the user, so nothing of level warning or above may be
    // logged, only the message checked below.
    QVERIFY2(!lines.contains(QLatin1String("[Warning]")) && !lines.contains(QLatin1String("[Error]"))
                 && !lines.contains(QLatin1String("[Critical]")),
             qPrintable(lines));
    // The path and the error are items of their own.
    QVERIFY2(m_Log->contains(QStringLiteral("going on without it: \"%1\" error: \"Not a directory\"").arg(iniPath)), qPrintable(lines));
}

void CSettingsDistributorTest::testingOverrides_data()
{
    QTest::addColumn<QByteArray>("host"); // null: no file
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("registration");
    QTest::addColumn<bool>("testHost");

    QTest::newRow("path only") << QByteArray() << QByteArray("/reg/") << "https:///reg/" << false;
    // The content is used as it is, without trimming, so the line break ends up in the URL.
    QTest::newRow("line break stays") << QByteArray("h.example") << QByteArray("/r\n") << "https://h.example/r\n" << false;
    QTest::newRow("test host") << QByteArray("test.korvalink.internal") << QByteArray("/x/")
                               << "https://test.korvalink.internal/x/" << true;
    // An empty registration text stands for "no override": a host file alone changes nothing.
    QTest::newRow("host without path") << QByteArray("h.example") << QByteArray() << "" << false;
}

void CSettingsDistributorTest::testingOverrides()
{
#ifndef KL_TESTING_BUILD
    // QSKIP returns from the function, so in other builds the rest is compiled but never run.
    QSKIP("Testing overrides are compiled into testing builds only");
#endif
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, path);
    QFETCH(QString, registration);
    QFETCH(bool, testHost);
    writeDistributor("code=abc\r\nreg-server-url=https://reg.example/velk/zq2as/reg/");
    if (!host.isNull())
        write(programFile(QStringLiteral("_testing_host.txt")), host);
    if (!path.isNull())
        write(programFile(QStringLiteral("_testing_path.txt")), path);
    // A file in the working folder is never read.
    const QString previous = QDir::currentPath();
    // The working folder gets a path file of its own. Should it be read, the row "host without
    // path" would find a path and "/planted/" would show up in the URL.
    QDir::setCurrent(m_Temp->path());
    write(CPath(m_Temp->filePath(QStringLiteral("_testing_path.txt"))), "/planted/");

    CSettings settings;
    QVERIFY(settings.openDistributorFile());
    // Set back before the comparisons: a failed one returns at once and would leave the process in
    // m_Temp, which cleanup() deletes.
    QDir::setCurrent(previous);
    const DistributorInfo info = settings.getDistributorInfo();
    const DistributorInfo defaults = DistributorInfo::defaults();
    if (registration.isEmpty()) {
        QCOMPARE(info[DistributorInfo::eRegServerUrl], QStringLiteral("https://reg.example/velk/zq2as/reg/"));
        // Without an override not even a warning may be logged; with one, the warning is required.
        QVERIFY(m_Log->lines().isEmpty());
    } else {
        QCOMPARE(info[DistributorInfo::eRegServerUrl], registration);
        QVERIFY(m_Log->contains(QStringLiteral("[Warning] CSettings::applyTestingOverrides Testing override of the registration-server URL:")));
    }
    // Only the test host moves the notification and update URLs as well, and these keep their
    // usual paths: "/x/" from the path file goes into the registration URL alone. With h.example
    // both stay at their defaults.
    QCOMPARE(info[DistributorInfo::eNotificationUrl],
             testHost ? QStringLiteral("https://test.korvalink.internal/velk/zq2as/reg/") : defaults[DistributorInfo::eNotificationUrl]);
    QCOMPARE(info[DistributorInfo::eUpdateProgramUrl],
             testHost ? QStringLiteral("https://test.korvalink.internal/velk/zq2as/upd/update.xml")
                      : defaults[DistributorInfo::eUpdateProgramUrl]);
}

ZQ_TEST_MAIN(CSettingsDistributorTest)
#include "CSettingsDistributorTest.moc"
