/*
 * Exercises CSettings as a store of texts that are interpreted when read. Values enter through
 * setFromArgs(), initSetting(), applyEntries() or setSetting(); the tests read them back as text,
 * number, truth value or path and compare the messages that CRecordingLog collected. Tests of
 * persistence first open a settings file in the temporary folder that init() makes.
 * logFollowsSettings() works on the shared sSettings() object, because CLog is handed no settings,
 * and resets the logging settings at its end; the other tests build a store of their own, so locks
 * and values do not carry over.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <QtTest>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "IniFile/CIniFileSettings.h"
#include "core/CGlobal.h"
#include "cryptography/CCryptoSecrets.h"
#include "kernel/CSettings.h"
#include "threading/logging/CLogStream.h"

// The settings store: the table, typed reads with their ranges, qualifiers,
// read-only locks, source rules and the write-through to the settings file.
class CSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyKeyFindsItsRow();
    void defaultsWithoutSources_data();
    void defaultsWithoutSources();
    void numericReadsAreClamped_data();
    void numericReadsAreClamped();
    void parseSettingName_data();
    void parseSettingName();
    void unparseableValuesReadAsZeroAndWarnEachTime();
    void commandLine();
    void commandLineLockKeepsValue();
    void sourceRules_data();
    void sourceRules();
    void platformQualifiers();
    void registrationServerOverridesLocksAndIsLogged();
    void setSettingByNumber();
    void setSettingRefusesInvalidIds();
    void setSettingWritesOnlyChanges();
    void resetRemovesThePersistedKey();
    void secretsAreNeitherShownNorPersisted();
    void readsOfTheWrongKindAssertAndAnswer();
    void readersNeverSeeAHalfReplacedValue();
    void logFollowsSettings();

private:
    // Composes a path without creating anything there. It needs m_Temp, so it works between init()
    // and cleanup() but not in a _data function.
    QString tempPath(const QString &name) const { return m_Temp->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_Temp;
    std::unique_ptr<CRecordingLog> m_Log;
};

void CSettingsTest::initTestCase()
{
    // The all-users folder must never be the machine's own.
    qputenv("XDG_CONFIG_DIRS", (CTestEnvironment::instance()->homePath() + QStringLiteral("/xdg-system")).toUtf8());
}

void CSettingsTest::init()
{
    m_Temp = std::make_unique<QTemporaryDir>();
    m_Log = std::make_unique<CRecordingLog>();
    m_Log->start();
}

void CSettingsTest::cleanup()
{
    m_Log.reset();
    m_Temp.reset();
}

// The table is indexed by setting number, so row and enum value must stay in step. A row inserted
// in one place but not in the other shows up as a wrong ID from that position on.
void CSettingsTest::everyKeyFindsItsRow()
{
    CSettings settings;
    // Fixes the number of one late entry, so that inserting or removing a setting before it is
    // noticed even if table and enum were changed together.
    QCOMPARE(int(SettingID::NotificationReminderInterval), 72);
    for (int id = 0; id < SettingID::Count; ++id) {
        QCOMPARE(g_SettingData[id].ID, id);
        // Starts with a value that no successful call leaves behind, so the comparison with 0
        // proves that the parser wrote the result.
        int qualifiers = -1;
        QCOMPARE(settings.parseSettingName(QString::fromLatin1(g_SettingData[id].name), &qualifiers), id);
        QCOMPARE(qualifiers, 0);
    }
    QCOMPARE(settings.parseSettingName(QStringLiteral("no-such-setting")), int(CSettings::UnknownSetting));
    // Names are matched with their case; "Log-Level" is not log-level.
    QCOMPARE(settings.parseSettingName(QStringLiteral("Log-Level")), int(CSettings::UnknownSetting));
}

// Pairs the text of a default with its reading as a number. For a setting with named values the
// number is the position of the name: "debug" is 0 and "file" is 3. Truth values read as 0 and 1.
void CSettingsTest::defaultsWithoutSources_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("number");

    QTest::newRow("log-level") << int(SettingID::LogLevel) << "debug" << qint64(0);
    QTest::newRow("logging-channel") << int(SettingID::LoggingChannel) << "file" << qint64(3);
    QTest::newRow("logging-per-thread") << int(SettingID::LoggingPerThread) << "false" << qint64(0);
    QTest::newRow("version-cache-enabled") << int(SettingID::VersionCacheEnabled) << "true" << qint64(1);
    QTest::newRow("default-invitation-rights") << int(SettingID::DefaultInvitationRights) << "1345" << qint64(1345);
    QTest::newRow("display-notification-categories")
        << int(SettingID::DisplayNotificationCategories) << "15" << qint64(15);
    QTest::newRow("reg-name-complexity") << int(SettingID::RegNameComplexity) << "basic-ascii" << qint64(0);
    QTest::newRow("notification-display-position")
        << int(SettingID::NotificationDisplayPosition) << "bottom-right" << qint64(3);
    QTest::newRow("default-server-version-count") << int(SettingID::DefaultServerVersionCount) << "-1" << qint64(-1);
}

void CSettingsTest::defaultsWithoutSources()
{
    QFETCH(int, id);
    QFETCH(QString, text);
    QFETCH(qint64, number);
    CSettings settings;
    QCOMPARE(settings.getString(id), text);
    QCOMPARE(settings.getInt(id), number);
    // The default language is taken from the system when the program runs, so no fixed text can
    // stand here.
    QCOMPARE(settings.getString(SettingID::Language), QLocale::system().name());
    QCOMPARE(settings.getString(SettingID::ServerVersionCountList), QStringLiteral("-1, 10, 5, 3, 1"));
    // Reading defaults must be silent; a warning would mean that a default in the table does not
    // parse.
    QVERIFY(m_Log->lines().isEmpty());
}

// Values just outside the permitted range read as the nearest limit: autostart-delay gives 1 for
// "0" and 60 for "600". The last row has no limits, and -7 comes back unchanged.
void CSettingsTest::numericReadsAreClamped_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("value");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("autostart-delay 0") << int(SettingID::AutostartDelay) << "0" << qint64(1);
    QTest::newRow("autostart-delay 600") << int(SettingID::AutostartDelay) << "600" << qint64(60);
    QTest::newRow("notification-display-duration -5") << int(SettingID::NotificationDisplayDuration) << "-5"
                                                      << qint64(-1);
    QTest::newRow("block-size 1000") << int(SettingID::BlockSize) << "1000" << qint64(256000);
    QTest::newRow("version-cache-cleanup-interval 60") << int(SettingID::VersionCacheCleanupInterval) << "60"
                                                       << qint64(120);
    QTest::newRow("poll-interval 5") << int(SettingID::PollInterval) << "5" << qint64(20);
    QTest::newRow("notification-count 20") << int(SettingID::NotificationCount) << "20" << qint64(16);
    QTest::newRow("notification-reminder-interval 121") << int(SettingID::NotificationReminderInterval) << "121"
                                                        << qint64(120);
    QTest::newRow("unbounded version-cache-size") << int(SettingID::VersionCacheSize) << "-7" << qint64(-7);
}

void CSettingsTest::numericReadsAreClamped()
{
    QFETCH(int, id);
    QFETCH(QString, value);
    QFETCH(qint64, expected);
    CSettings settings;
    // setSetting() accepts a number outside the range; the limits are applied when getInt() reads
    // it. Code that uses getString() on a numeric setting therefore sees the raw text.
    QVERIFY(settings.setSetting(id, value));
    QCOMPARE(settings.getInt(id), expected);
    // The stored text is not clamped.
    QCOMPARE(settings.getString(id), value);
}

// Suffixes after the setting name are returned as bits and can be combined: "-ro" alone gives
// 0x20, and "-win-ro" adds 0x02 for 0x22.
void CSettingsTest::parseSettingName_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("qualifiers");

    QTest::newRow("ro") << "log-level-ro" << int(SettingID::LogLevel) << 0x20;
    QTest::newRow("win then ro") << "data-path-win-ro" << int(SettingID::DataPath) << 0x22;
    QTest::newRow("unix") << "online-unix" << int(SettingID::Online) << 0x05;
    QTest::newRow("mobile") << "online-mobile" << int(SettingID::Online) << 0x18;
    // One unknown suffix makes the whole key unknown, and no bits are reported. The key is not cut
    // back to log-level.
    QTest::newRow("unknown suffix") << "log-level-foo" << int(CSettings::UnknownSetting) << 0;
    // A qualifier needs a setting name in front of it.
    QTest::newRow("qualifier alone") << "ro" << int(CSettings::UnknownSetting) << 0;
}

void CSettingsTest::parseSettingName()
{
    QFETCH(QString, key);
    QFETCH(int, id);
    QFETCH(int, qualifiers);
    CSettings settings;
    int bits = -1;
    QCOMPARE(settings.parseSettingName(key, &bits), id);
    QCOMPARE(bits, qualifiers);
}

void CSettingsTest::unparseableValuesReadAsZeroAndWarnEachTime()
{
    CSettings settings;
    // Neither text is refused on the way in. "Warning" fails as the name of a level because of its
    // capital letter, and "abc" fails as a number, but both are noticed when they are read as
    // numbers.
    settings.setFromArgs({ QStringLiteral("--log-level=Warning"), QStringLiteral("--poll-interval=abc") });
    QCOMPARE(settings.getString(SettingID::LogLevel), QStringLiteral("Warning"));
    QCOMPARE(settings.getInt(SettingID::LogLevel), qint64(0));
    QCOMPARE(settings.getInt(SettingID::LogLevel), qint64(0));
    // Two reads, two messages: the failure is not remembered, so code that polls such a setting
    // repeats the warning.
    QCOMPARE(m_Log->count(QStringLiteral("Parameter \"log-level\" unrecognized value \"Warning\"")), 2);

    // 0 is below the minimum of poll-interval.
    QCOMPARE(settings.getInt(SettingID::PollInterval), qint64(20));
    QVERIFY(m_Log->contains(QStringLiteral("[Warning] CSetting::toInt Parameter \"poll-interval\" invalid integer value \"abc\"")));

    QCOMPARE(settings.getInt(SettingID::HttpUserAgent), qint64(0));
    QVERIFY(m_Log->contains(QStringLiteral("Parameter \"http-user-agent\" is a string value")));

    // Giving the setting again replaces the bad text, and the lower-case name is found at position
    // 1.
    settings.setFromArgs({ QStringLiteral("--log-level=warning") });
    QCOMPARE(settings.getInt(SettingID::LogLevel), qint64(1));
}

void CSettingsTest::commandLine()
{
    CSettings settings;
    const QString self = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    // Covers the accepted forms and the faulty ones in one call. The program's own path is
    // recognised in upper case, and the plain words autostart and SHUTDOWN pass without a message,
    // the latter in capitals.
    settings.setFromArgs({ self.toUpper(), QStringLiteral("autostart"), QStringLiteral("SHUTDOWN"),
                           QStringLiteral("--online=false"), QStringLiteral("--poll-interval=90=x"),
                           QStringLiteral("bogus"), QStringLiteral("--=value"), QStringLiteral("--#comment=1") });
    QCOMPARE(settings.getBool(SettingID::Online), false);
    // Only the first "=" separates.
    QCOMPARE(settings.getString(SettingID::PollInterval), QStringLiteral("90=x"));

    const QStringList lines = m_Log->lines();
    QCOMPARE(m_Log->count(QStringLiteral("Unknown command line argument:")), 1);
    QVERIFY(m_Log->contains(QStringLiteral("Unknown command line argument: \"bogus\"")));
    // A single message, for the empty name of "--=value". The argument "--#comment=1" is passed
    // over in silence, since a name that begins with "#" counts as a comment.
    QCOMPARE(m_Log->count(QStringLiteral("Ignoring unknown parameter:")), 1);
    QVERIFY(m_Log->contains(QStringLiteral("[Warning] CSettings::initSetting Ignoring unknown parameter: \"\"")));

    // The program as a shell passes it: a relative path.
    m_Log->clear();
    // The argument has to be resolved against the working directory before it is compared; as
    // plain text it does not equal the application's path.
    settings.setFromArgs({ QStringLiteral("./") + QDir::current().relativeFilePath(QCoreApplication::applicationFilePath()) });
    QVERIFY(m_Log->lines().isEmpty());
    // Only the first argument may name the program.
    settings.setFromArgs({ QStringLiteral("--online=true"), QCoreApplication::applicationFilePath() });
    QVERIFY(m_Log->contains(QStringLiteral("Unknown command line argument:")));
}

void CSettingsTest::commandLineLockKeepsValue()
{
    CSettings settings;
    // Without "=" the argument sets no value: online keeps its default of true and is merely
    // locked. A later setSetting() is refused with a warning and returns false.
    settings.setFromArgs({ QStringLiteral("--online-ro") });
    QCOMPARE(settings.getBool(SettingID::Online), true);
    QVERIFY(settings.setting(SettingID::Online).isReadOnly());
    QVERIFY(!settings.setSetting(SettingID::Online, false));
    QVERIFY(m_Log->contains(QStringLiteral("[Warning] CSetting::setValue Parameter \"online\" is readonly")));
    QCOMPARE(settings.getBool(SettingID::Online), true);

    // The command line itself ignores the lock.
    settings.setFromArgs({ QStringLiteral("--online=false") });
    QCOMPARE(settings.getBool(SettingID::Online), false);
}

// Lists who may set what. The source name is used for the expected refusal message, so accepted
// rows leave it empty.
void CSettingsTest::sourceRules_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("source");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("sourceName");

    QTest::newRow("data-path from program args") << "data-path" << int(CSettings::eProgramArgs) << false
                                                 << "program args";
    QTest::newRow("data-path from ini") << "data-path" << int(CSettings::eIniFile) << false << "korvalink.ini file";
    // The same key as in the two rows before it, here accepted: data-path may come from the
    // settings file, though neither from the command line nor from korvalink.ini.
    QTest::newRow("data-path from settings file") << "data-path" << int(CSettings::eSettingsFile) << true << "";
    QTest::newRow("library-path from distributor") << "library-path" << int(CSettings::eDistributorFile) << false
                                                   << "DISTRIBUTOR file";
    QTest::newRow("perform-db-recovery from server") << "perform-db-recovery" << int(CSettings::eRegistrationServer)
                                                     << false << "Registration Server";
    QTest::newRow("korvalink-home from server") << "korvalink-home" << int(CSettings::eRegistrationServer) << false
                                                << "Registration Server";
    QTest::newRow("allow-email-login from server") << "allow-email-login" << int(CSettings::eRegistrationServer)
                                                   << false << "Registration Server";
    // The home may be named on the command line, while the same key from the registration server
    // is refused above.
    QTest::newRow("korvalink-home from args") << "korvalink-home" << int(CSettings::eProgramArgs) << true << "";
    QTest::newRow("key material from server") << "master-key-material" << int(CSettings::eRegistrationServer)
                                              << false << "Registration Server";
    // The key that verifies the distributor file is built in.
    QTest::newRow("distributor key from distributor") << "distributor-public-key"
                                                      << int(CSettings::eDistributorFile) << false
                                                      << "DISTRIBUTOR file";
    QTest::newRow("distributor key from ini") << "distributor-public-key" << int(CSettings::eIniFile) << false
                                              << "korvalink.ini file";
    QTest::newRow("distributor key from settings file") << "distributor-public-key"
                                                        << int(CSettings::eSettingsFile) << false
                                                        << "korvalink.settings file";
    QTest::newRow("distributor key from server") << "distributor-public-key" << int(CSettings::eRegistrationServer)
                                                 << false << "Registration Server";
    // Testing builds verify their test files with a key of their own.
    QTest::newRow("distributor key from args") << "distributor-public-key" << int(CSettings::eProgramArgs)
                                               << CSettings::isTestingBuild() << "program args";
    QTest::newRow("other key material from settings file") << "key-store-password" << int(CSettings::eSettingsFile)
                                                           << true << "";
}

void CSettingsTest::sourceRules()
{
    QFETCH(QString, key);
    QFETCH(int, source);
    QFETCH(bool, accepted);
    QFETCH(QString, sourceName);
    CSettings settings;
    const int id = settings.parseSettingName(key);
    // Remembered so that the test can show that a refused source leaves the old value in place,
    // besides returning false.
    const QString before = settings.setting(id).getStoredValue();
    QCOMPARE(settings.initSetting(key, true, QStringLiteral("/elsewhere"), false, true, CSettings::Source(source)),
             accepted);
    if (accepted) {
        QCOMPARE(settings.setting(id).getStoredValue(), QStringLiteral("/elsewhere"));
        // Accepted rows end here, as they have no refusal message to look for.
        return;
    }
    QCOMPARE(settings.setting(id).getStoredValue(), before);
    QVERIFY(m_Log->contains(QStringLiteral("[Critical] CSettings::initSetting Parameter \"%1\" may not be set by the \"%2\"")
                                .arg(key, sourceName)));
}

// Expects to run on Linux: "-unix" and "-linux" apply there, "-mac" and "-win" do not. A setting
// meant for another platform returns false like a refused one, but it is no error and logs
// nothing.
void CSettingsTest::platformQualifiers()
{
    CSettings settings;
    QVERIFY(!settings.initSetting(QStringLiteral("enable-webdav-mac"), true, QStringLiteral("false"), true, true,
                                  CSettings::eIniFile));
    QVERIFY(!settings.initSetting(QStringLiteral("enable-webdav-win"), true, QStringLiteral("false"), true, true,
                                  CSettings::eIniFile));
    QCOMPARE(settings.getBool(SettingID::EnableWebdav), true);
    QVERIFY(m_Log->lines().isEmpty());

    QVERIFY(settings.initSetting(QStringLiteral("enable-webdav-unix"), true, QStringLiteral("false"), true, true,
                                 CSettings::eIniFile));
    QCOMPARE(settings.getBool(SettingID::EnableWebdav), false);
    // Two suffixes in one key: the platform part decides whether the line applies, and "-ro" then
    // locks the setting with its new value.
    QVERIFY(settings.initSetting(QStringLiteral("enable-webdav-linux-ro"), true, QStringLiteral("true"), true, true,
                                 CSettings::eIniFile));
    QCOMPARE(settings.getBool(SettingID::EnableWebdav), true);
    QVERIFY(settings.setting(SettingID::EnableWebdav).isReadOnly());
}

void CSettingsTest::registrationServerOverridesLocksAndIsLogged()
{
    CSettings settings;
    // Sets 30 and locks it in the same argument, so the 45 from the server has to get past the
    // lock.
    settings.setFromArgs({ QStringLiteral("--poll-interval-ro=30") });
    QList<CIniFile::Entry> entries;
    entries << CIniFile::Entry { QString(), QStringLiteral("poll-interval"), QStringLiteral("45") }
            << CIniFile::Entry { QStringLiteral("S"), QStringLiteral("#note"), QStringLiteral("x") }
            << CIniFile::Entry { QString(), QStringLiteral("proxy-credentials"), QStringLiteral("user:pass") };
    // The "#note" entry in the middle must not end the loop; the credentials behind it are still
    // taken over.
    settings.applyEntries(entries, CSettings::eRegistrationServer);
    QCOMPARE(settings.getInt(SettingID::PollInterval), qint64(45));
    QCOMPARE(settings.getString(SettingID::ProxyCredentials), QStringLiteral("user:pass"));
    QVERIFY(m_Log->contains(QStringLiteral("[Info] CSettings::initSetting Parameter \"proxy-credentials\" set by the \"Registration Server\"")));
    // The change is logged by name and source, but the value must not appear in any line, because
    // it holds a password.
    for (const QString &line : m_Log->lines())
        QVERIFY2(!line.contains(QLatin1String("user:pass")), qPrintable(line));
}

// A number is checked against the kind of setting. For named values it is a position, so 2 is
// stored as "critical", while 5 and -1 are refused and "debug" stays. A truth value accepts 0 and
// 1 and stores "false" or "true".
void CSettingsTest::setSettingByNumber()
{
    CSettings settings;
    QVERIFY(!settings.setSetting(SettingID::LogLevel, qint64(5)));
    QVERIFY(!settings.setSetting(SettingID::LogLevel, -1));
    QCOMPARE(m_Log->count(QStringLiteral("[Critical] CSettings::setSetting Invalid enum 8")), 2);
    QCOMPARE(settings.getString(SettingID::LogLevel), QStringLiteral("debug"));
    QVERIFY(settings.setSetting(SettingID::LogLevel, 2));
    QCOMPARE(settings.getString(SettingID::LogLevel), QStringLiteral("critical"));
    // Needs more than 32 bits, so an overload that narrows to int would change it. It lies far
    // above a sensible interval but is stored as given.
    QVERIFY(settings.setSetting(SettingID::PollInterval, qint64(1234567890123)));
    QCOMPARE(settings.getString(SettingID::PollInterval), QStringLiteral("1234567890123"));
    QVERIFY(settings.setSetting(SettingID::Online, false));
    QCOMPARE(settings.getString(SettingID::Online), QStringLiteral("false"));
    QVERIFY(settings.setSetting(SettingID::Online, 1));
    QCOMPARE(settings.getString(SettingID::Online), QStringLiteral("true"));
    QVERIFY(!settings.setSetting(SettingID::Online, 2));
    // In overload resolution a string literal converts to bool before it converts to QString. The
    // check makes sure that the text arrives and not a truth value.
    QVERIFY(settings.setSetting(SettingID::HttpUserAgent, "agent"));
    QCOMPARE(settings.getString(SettingID::HttpUserAgent), QStringLiteral("agent"));
}

// Count is one past the last row and -1 lies before the first, so using either as an index would
// reach outside the table. Both the text and the number form have to check the ID first.
void CSettingsTest::setSettingRefusesInvalidIds()
{
    CSettings settings;
    QVERIFY(!settings.setSetting(SettingID::Count, QStringLiteral("x")));
    QVERIFY(!settings.setSetting(-1, QStringLiteral("x")));
    QVERIFY(!settings.setSetting(-1, qint64(1)));
    QCOMPARE(m_Log->count(QStringLiteral("Invalid setting")), 3);
}

void CSettingsTest::setSettingWritesOnlyChanges()
{
    CSettings settings;
    const QString file = tempPath(QStringLiteral("korvalink.settings"));
    // setSetting() writes through to this file once it is open.
    settings.getSettingsFile()->open(CPath(file));
    QVERIFY(settings.setSetting(SettingID::PollInterval, 30));
    // Writes pending changes to disk, because the next check reads the file through a separate
    // QSettings object.
    settings.getSettingsFile()->sync();
    QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("Settings/poll-interval")).toString(),
             QStringLiteral("30"));

    // A marker written behind the store's back survives a write of the same value.
    settings.getSettingsFile()->setValue(QStringLiteral("Settings/poll-interval"), QStringLiteral("marker"));
    // The store already holds 30, so nothing may be written. A write would replace "marker" with
    // "30" and give the skipped comparison away.
    QVERIFY(settings.setSetting(SettingID::PollInterval, 30));
    QCOMPARE(settings.getSettingsFile()->value(QStringLiteral("Settings/poll-interval")).toString(),
             QStringLiteral("marker"));
    // Values from a source are never written back.
    settings.setFromArgs({ QStringLiteral("--online=false") });
    QVERIFY(!settings.getSettingsFile()->value(QStringLiteral("Settings/online")).isValid());
}

// reset() works on a locked setting too: it restores the default, here an empty path, and removes
// the key from the settings file. Without the removal the old path would return at the next start.
void CSettingsTest::resetRemovesThePersistedKey()
{
    CSettings settings;
    settings.getSettingsFile()->open(CPath(tempPath(QStringLiteral("korvalink.settings"))));
    settings.setFromArgs({ QStringLiteral("--new-data-path-ro") });
    QVERIFY(!settings.setSetting(SettingID::NewDataPath, QStringLiteral("/somewhere")));
    // Goes to the file directly, since the lock made the store refuse the same value one line
    // earlier.
    settings.getSettingsFile()->setValue(QStringLiteral("Settings/new-data-path"), QStringLiteral("/somewhere"));
    settings.setting(SettingID::NewDataPath).reset();
    QCOMPARE(settings.getPath(SettingID::NewDataPath), CPath());
    QVERIFY(!settings.getSettingsFile()->value(QStringLiteral("Settings/new-data-path")).isValid());
}

void CSettingsTest::secretsAreNeitherShownNorPersisted()
{
    CSettings settings;
    settings.getSettingsFile()->open(CPath(tempPath(QStringLiteral("korvalink.settings"))));
    // The distributor verification key is no component's to change either.
    QVERIFY(!settings.setSetting(SettingID::DistributorPublicKey, QStringLiteral("forged")));
    QCOMPARE(settings.getString(SettingID::DistributorPublicKey), CCryptoSecrets::builtInDistributorPublicKey());
    QVERIFY(m_Log->contains(QStringLiteral("[Critical] CSettings::setSetting Parameter \"distributor-public-key\" is built in")));
    QVERIFY(!settings.getString(SettingID::MasterKeyMaterial).isEmpty());
    // The text does two jobs: "@data_path" would be replaced if key material were expanded like
    // other settings, and the word "secret" can be searched for in the log afterwards.
    QVERIFY(settings.setSetting(SettingID::KeyStorePassword, QStringLiteral("@data_path/secret")));
    // Stored as given: no variable expansion of key material.
    QCOMPARE(settings.getString(SettingID::KeyStorePassword), QStringLiteral("@data_path/secret"));
    // The settings file is open, so an ordinary setting would have been written at this point; the
    // password is kept in memory alone.
    QVERIFY(!settings.getSettingsFile()->value(QStringLiteral("Settings/key-store-password")).isValid());
    // A numeric read of a text setting quotes the value in its message. This provokes that message
    // to check that "<hidden>" stands in place of the password.
    QCOMPARE(settings.getInt(SettingID::KeyStorePassword), qint64(0));
    QVERIFY(m_Log->contains(QStringLiteral("Parameter \"key-store-password\" is a string value \"<hidden>\"")));
    for (const QString &line : m_Log->lines())
        QVERIFY2(!line.contains(QLatin1String("secret")), qPrintable(line));
}

// A getter of the wrong kind asserts but still answers, so callers get a usable value where
// assertions do not stop the program. The expected texts are the asserted expressions themselves
// and have to follow changes in CSettings.
void CSettingsTest::readsOfTheWrongKindAssertAndAnswer()
{
    CSettings settings;
    QVERIFY(settings.setSetting(SettingID::BackupPath, QStringLiteral("/backups")));
    QVERIFY(settings.setSetting(SettingID::HttpUserAgent, QStringLiteral("a/b")));
    // Created after the two writes and before the wrong reads, whose assertions would otherwise
    // fail the test.
    CAssertSpy spy;
    QCOMPARE(settings.getString(SettingID::BackupPath), QStringLiteral("/backups"));
    QVERIFY(spy.contains(QStringLiteral("g_SettingData[(int) m_ID].type != CSetting::Path")));
    QCOMPARE(settings.getPath(SettingID::HttpUserAgent), CPath(QStringLiteral("a/b")));
    QVERIFY(spy.contains(QStringLiteral("g_SettingData[(int) m_ID].type == CSetting::Path")));
    // An integer setting may be read as a double and gives its default, 60. A text setting gives
    // 0.
    QCOMPARE(settings.getDouble(SettingID::PollInterval), 60.0);
    QCOMPARE(settings.getDouble(SettingID::HttpUserAgent), 0.0);
}

// Four threads read one setting while the main thread replaces it 20000 times. The two texts
// differ in length and in letter, so a mix of both, or a cut one, equals neither and is counted.
void CSettingsTest::readersNeverSeeAHalfReplacedValue()
{
    CSettings settings;
    const QString first = QString(200, QLatin1Char('a'));
    const QString second = QString(300, QLatin1Char('b'));
    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 };
    QList<QThread *> readers;
    for (int i = 0; i < 4; ++i) {
        // The lambda refers to local variables, so the threads have to end before the function
        // returns.
        readers << QThread::create([&] {
            while (!done.load()) {
                const QString value = settings.getString(SettingID::HttpUserAgent);
                // Empty text is permitted because the readers start before the first write.
                if (!value.isEmpty() && value != first && value != second)
                    ++torn;
            }
        });
        readers.last()->start();
    }
    for (int i = 0; i < 20000; ++i)
        settings.setSetting(SettingID::HttpUserAgent, (i % 2) ? first : second);
    // Must come before the waiting below, as the readers loop until they see it.
    done = true;
    for (QThread *reader : readers) {
        // The thread object may be deleted only once its thread has finished; destroying a running
        // QThread ends the program.
        QVERIFY(reader->wait(10000));
        delete reader;
    }
    QCOMPARE(torn.load(), 0);
}

namespace {
// A file that cannot be opened reads as empty text. A check that something is not contained
// therefore proves something only where an earlier check found text in the same file.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

void CSettingsTest::logFollowsSettings()
{
    // The shared instance, since CLog takes its level, channel and folder from there and gets no
    // settings object passed in.
    CSettings *settings = sSettings();
    const QString data = tempPath(QStringLiteral("data"));
    const QString logs = data + QStringLiteral("/logs");
    QVERIFY(settings->setSetting(SettingID::DataPath, data));
    QVERIFY(settings->setSetting(SettingID::LoggingChannel, QStringLiteral("file")));
    QVERIFY(settings->setSetting(SettingID::LogLevel, QStringLiteral("warning")));

    CLog log(QStringLiteral("log.log"));
    // The settings take effect in the log with this call, so it has to follow each group of
    // changes below.
    QVERIFY(log.reinitializeLogging());
    QCOMPARE(log.getLogPath(), CPath(logs));
    QCOMPARE(log.getLogLevel(), int(CLog::eLevelWarning));
    QCOMPARE(log.getLogChannel(), int(CLog::eFile));
    ZQ_WARNING << "first line";
    const QStringList files = QDir(logs).entryList({ QStringLiteral("*.log") }, QDir::Files);
    // The actual file name is taken from the folder, so the test does not depend on how CLog
    // composes it. There must be just one file for first() to be the right one.
    QCOMPARE(files.size(), 1);
    const QString file = logs + QLatin1Char('/') + files.first();

    // A new level alone reopens nothing.
    QVERIFY(settings->setSetting(SettingID::LogLevel, QStringLiteral("critical")));
    QVERIFY(log.reinitializeLogging());
    QCOMPARE(log.getLogLevel(), int(CLog::eLevelCritical));
    ZQ_WARNING << "filtered line";
    ZQ_CRITICAL << "second line";
    QString text = readAll(file);
    // Still one start message after the second call: the file stayed open and only the filter
    // changed. "filtered line" is a warning and falls below the new critical level.
    QCOMPARE(text.count(QStringLiteral("Start logging")), 1);
    QVERIFY(text.contains(QStringLiteral("first line")));
    QVERIFY(text.contains(QStringLiteral("second line")));
    QVERIFY(!text.contains(QStringLiteral("filtered line")));

    // Per-thread files restart logging.
    QVERIFY(settings->setSetting(SettingID::LoggingPerThread, true));
    QVERIFY(log.reinitializeLogging());
    QVERIFY(log.isLogPerThread());
    ZQ_CRITICAL << "third line";
    // The test runs in the main thread, whose messages now go to a file named after it. The
    // earlier file is closed with a stop message, which the next check looks for.
    QVERIFY(readAll(logs + QStringLiteral("/MainThread.log")).contains(QStringLiteral("third line")));
    QVERIFY(readAll(file).contains(QStringLiteral("Stop logging")));

    // "none" silences even critical lines.
    QVERIFY(settings->setSetting(SettingID::LogLevel, QStringLiteral("none")));
    QVERIFY(log.reinitializeLogging());
    ZQ_CRITICAL << "silenced line";
    // The file is known to exist from the "third line" check, so the missing text means silence
    // and not a missing file.
    QVERIFY(!readAll(logs + QStringLiteral("/MainThread.log")).contains(QStringLiteral("silenced line")));

    QVERIFY(settings->setSetting(SettingID::LoggingChannel, QStringLiteral("stdout-stderr")));
    QVERIFY(log.reinitializeLogging());
    QCOMPARE(log.getLogChannel(), int(CLog::eStdoutStderr));
    log.stop();
    // These settings live in the shared store and would otherwise shape the logging of whatever
    // uses it next. The log is stopped first.
    settings->setting(SettingID::LoggingChannel).reset();
    settings->setting(SettingID::LogLevel).reset();
    settings->setting(SettingID::LoggingPerThread).reset();
}

ZQ_TEST_MAIN(CSettingsTest)
#include "CSettingsTest.moc"
