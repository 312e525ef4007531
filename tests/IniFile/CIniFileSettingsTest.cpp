/*
 * Runs the settings class against real files in a temporary folder that each test function and
 * data row gets anew. The tests write through one object and read the result back through the same
 * or a second one, or look at the raw bytes and permissions on disk. Where a second reader
 * follows, the writer sits in its own block so that its destructor has written the file by then.
 * The signal hub is registered with the class, not with an object, so the test that sets it also
 * takes it away again.
 */
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "IniFile/CIniFileSettings.h"

// Stands in for the signal hub, which lives in a library above this one.
class CRecordingHub : public QObject
{
    Q_OBJECT
signals:
    void doProfileChanged();
};

namespace {
void registerHub(CRecordingHub *hub)
{
    CIniFileSettings::setSignalHub(hub, [hub] { emit hub->doProfileChanged(); });
}
} // namespace

// The settings file: groups, the profile, the proxy configuration with its
// encrypted credentials, and the owner-only file.
class CIniFileSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void groupsRoundTrip();
    void profileWritesOnlyGivenFieldsAndSignals();
    void profileChangesReachTheHub_data();
    void profileChangesReachTheHub();
    void proxyTypes_data();
    void proxyTypes();
    void proxyCredentialsAreStoredEncrypted();
    void proxyCredentialsFollowTheAccountNotTheEnvironment();
    void oldBase64CredentialsAreReadAndRewritten();
    void withoutStore();
    void fileIsOwnerOnly();

private:
    // init() does not create the "home" folder, so groupsRoundTrip() also shows that the settings
    // class creates it.
    QString filePath() const { return m_Temp->filePath(QStringLiteral("home/korvalink.settings")); }

    std::unique_ptr<QTemporaryDir> m_Temp;
    std::unique_ptr<CRecordingLog> m_Log;
};

// Qt Test calls this before each test function, and again for each data row, so no file is left
// over from an earlier one.
void CIniFileSettingsTest::init()
{
    m_Temp = std::make_unique<QTemporaryDir>();
    m_Log = std::make_unique<CRecordingLog>();
    m_Log->start();
}

void CIniFileSettingsTest::cleanup()
{
    m_Log.reset();
    m_Temp.reset();
}

void CIniFileSettingsTest::groupsRoundTrip()
{
    {
        CIniFileSettings settings;
        settings.open(CPath(filePath()));
        QVariantMap values;
        values.insert(QStringLiteral("poll-interval"), QStringLiteral("30"));
        values.insert(QStringLiteral("online"), QStringLiteral("false"));
        settings.writeGroup(QStringLiteral("Settings"), values);
        // A key in a deeper group must not show up among the keys that readGroup() returns below.
        settings.setValue(QStringLiteral("Settings/sub/deeper"), 1);
        settings.setValue(QStringLiteral("gui/geometry"), QByteArray("\x01\x02", 2));
    } // the destructor writes the file

    CIniFileSettings settings;
    settings.open(CPath(filePath()));
    const QVariantMap group = settings.readGroup(QStringLiteral("Settings"));
    QCOMPARE(group.keys(), QStringList() << QStringLiteral("online") << QStringLiteral("poll-interval"));
    QCOMPARE(group.value(QStringLiteral("poll-interval")).toString(), QStringLiteral("30"));
    QCOMPARE(settings.value(QStringLiteral("gui/geometry")).toByteArray(), QByteArray("\x01\x02", 2));
    QCOMPARE(settings.value(QStringLiteral("gui/none"), 7).toInt(), 7);
}

void CIniFileSettingsTest::profileWritesOnlyGivenFieldsAndSignals()
{
    CIniFileSettings settings;
    // Attached before open(), so the count of 3 at the end also shows that opening emits nothing.
    QSignalSpy emitted(&settings, &CIniFileSettings::doProfileChanged);
    settings.open(CPath(filePath()));

    CUserProfile full;
    full.setName(QStringLiteral("Ann"));
    full.setPhone(QStringLiteral("123"));
    full.setNotes(QStringLiteral("n\u00e4"));
    settings.setUserProfile(full);

    CUserProfile update;
    // Empty but not null: an empty field overwrites the stored phone with nothing, while a null
    // field, such as the name here, leaves the stored value alone.
    update.setPhone(QString(QLatin1String("")));
    update.setEmail(QStringLiteral("ann@example.org"));
    settings.setUserProfile(update);
    // All fields are null, so no stored value changes, yet the signal is still expected.
    settings.setUserProfile(CUserProfile());

    const CUserProfile read = settings.getUserProfile();
    QCOMPARE(read.getName(), QStringLiteral("Ann"));
    QCOMPARE(read.getEmail(), QStringLiteral("ann@example.org"));
    QVERIFY(!read.getPhone().isNull());
    QVERIFY(read.getPhone().isEmpty());
    // Never set, so it reads back as null, unlike the phone that was emptied.
    QVERIFY(read.getMobile().isNull());
    QCOMPARE(read.getNotes(), QStringLiteral("n\u00e4"));
    QCOMPARE(settings.value(QStringLiteral("UserProfile/com.korvalink.name")).toString(), QStringLiteral("Ann"));

    QCOMPARE(emitted.count(), 3);
}

void CIniFileSettingsTest::profileChangesReachTheHub_data()
{
    QTest::addColumn<bool>("hubFirst");
    // The program creates its settings (sSettings) long before the engine
    // registers the hub.
    QTest::newRow("settings first, as the program does") << false;
    QTest::newRow("hub first") << true;
}

void CIniFileSettingsTest::profileChangesReachTheHub()
{
    QFETCH(bool, hubFirst);
    CRecordingHub hub;
    QSignalSpy forwarded(&hub, &CRecordingHub::doProfileChanged);
    std::unique_ptr<CIniFileSettings> settings;
    if (!hubFirst)
        settings = std::make_unique<CIniFileSettings>();
    registerHub(&hub);
    if (hubFirst)
        settings = std::make_unique<CIniFileSettings>();
    settings->open(CPath(filePath()));

    settings->setUserProfile(CUserProfile());
    settings->setUserProfile(CUserProfile());
    // The hub hears of it through a queued connection, once per change.
    QCOMPARE(forwarded.count(), 0);
    // QTRY_COMPARE runs the event loop, which the queued deliveries need to arrive.
    QTRY_COMPARE(forwarded.count(), 2);

    // Registering another hub moves the deliveries; none leaves none.
    CRecordingHub next;
    QSignalSpy forwardedNext(&next, &CRecordingHub::doProfileChanged);
    registerHub(&next);
    settings->setUserProfile(CUserProfile());
    QTRY_COMPARE(forwardedNext.count(), 1);
    // Also needed because both hubs are locals of this test and the registration outlives it.
    CIniFileSettings::setSignalHub(nullptr, nullptr);
    settings->setUserProfile(CUserProfile());
    // Gives a delivery that should not exist the chance to arrive; without it the two counts below
    // would hold trivially.
    QCoreApplication::processEvents();
    QCOMPARE(forwarded.count(), 2);
    QCOMPARE(forwardedNext.count(), 1);
}

// stored and pacFile go in, type and proxyType are expected back. Only the row with type 3 reads
// as an HttpProxy; the others, socks included, read as NoProxy. The pac script type needs a file:
// 6 with an empty one comes back as 0.
void CIniFileSettingsTest::proxyTypes_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("pacFile");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("proxyType");

    QTest::newRow("http") << 3 << "" << 3 << int(QNetworkProxy::HttpProxy);
    QTest::newRow("default") << 0 << "" << 0 << int(QNetworkProxy::NoProxy);
    QTest::newRow("none") << 2 << "" << 2 << int(QNetworkProxy::NoProxy);
    QTest::newRow("socks") << 1 << "" << 1 << int(QNetworkProxy::NoProxy);
    QTest::newRow("pac script") << 6 << "http://wpad/proxy.pac" << 6 << int(QNetworkProxy::NoProxy);
    QTest::newRow("pac script without file") << 6 << "" << 0 << int(QNetworkProxy::NoProxy);
}

void CIniFileSettingsTest::proxyTypes()
{
    QFETCH(int, stored);
    QFETCH(QString, pacFile);
    QFETCH(int, type);
    QFETCH(int, proxyType);
    CIniFileSettings settings;
    settings.open(CPath(filePath()));
    CProxySettings proxy;
    proxy.type = stored;
    // The proxy object says HttpProxy in every row, so the proxy type read back has to follow the
    // type field and pacFile.
    proxy.proxy = QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.local"), 3128);
    proxy.pacFile = pacFile;
    settings.setProxySettings(proxy);

    const CProxySettings read = settings.getProxySettings();
    QCOMPARE(read.type, type);
    QCOMPARE(int(read.proxy.type()), proxyType);
    // Host and port are kept even for the rows that read as NoProxy.
    QCOMPARE(read.proxy.hostName(), QStringLiteral("proxy.local"));
    QCOMPARE(read.proxy.port(), quint16(3128));
    QCOMPARE(read.pacFile, pacFile);
}

void CIniFileSettingsTest::proxyCredentialsAreStoredEncrypted()
{
    // Characters outside ASCII, the euro sign even outside Latin-1, would be damaged by a
    // conversion narrower than UTF-8.
    const QString user = QStringLiteral("J\u00fcrgen");
    const QString password = QStringLiteral("p\u00e4ss\u20acword");
    {
        CIniFileSettings settings;
        settings.open(CPath(filePath()));
        CProxySettings proxy;
        proxy.type = QNetworkProxy::HttpProxy;
        proxy.proxy = QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.local"), 8080, user, password);
        settings.setProxySettings(proxy);
    }
    QFile file(filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(!content.contains(password.toUtf8()));
    QVERIFY(!content.contains(password.toUtf8().toBase64()));
    QVERIFY(!content.contains(user.toUtf8().toBase64()));
    // The newline ties the match to the start of a line; a plain search would also hit
    // EncryptedUserName.
    QVERIFY(!content.contains("\nUserName="));

    CIniFileSettings settings;
    settings.open(CPath(filePath()));
    const CProxySettings read = settings.getProxySettings();
    QCOMPARE(read.proxy.user(), user);
    QCOMPARE(read.proxy.password(), password);

    // An empty credential leaves nothing behind.
    CProxySettings cleared = read;
    cleared.proxy.setUser(QString());
    cleared.proxy.setPassword(QString());
    settings.setProxySettings(cleared);
    QVERIFY(!settings.value(QStringLiteral("ProxySettings/EncryptedUserName")).isValid());
    QVERIFY(settings.getProxySettings().proxy.password().isEmpty());
}

void CIniFileSettingsTest::proxyCredentialsFollowTheAccountNotTheEnvironment()
{
    // Null when USER is not set, which decides at the end between restoring and unsetting it.
    const QByteArray user = qgetenv("USER");
    // Written as alice and read back under other values: if the encryption depended on USER, the
    // credentials would not come back as bob and pw.
    qputenv("USER", "alice");
    {
        CIniFileSettings settings;
        settings.open(CPath(filePath()));
        CProxySettings proxy;
        proxy.type = QNetworkProxy::HttpProxy;
        proxy.proxy = QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.local"), 8080,
                                    QStringLiteral("bob"), QStringLiteral("pw"));
        settings.setProxySettings(proxy);
    }
    // The same account under su, sudo or a service: USER changed or missing.
    for (const QByteArray &value : { QByteArray("mallory"), QByteArray() }) {
        if (value.isNull())
            qunsetenv("USER");
        else
            qputenv("USER", value);
        CIniFileSettings settings;
        settings.open(CPath(filePath()));
        const CProxySettings read = settings.getProxySettings();
        QCOMPARE(read.proxy.user(), QStringLiteral("bob"));
        QCOMPARE(read.proxy.password(), QStringLiteral("pw"));
    }
    if (user.isNull())
        qunsetenv("USER");
    else
        qputenv("USER", user);
}

void CIniFileSettingsTest::oldBase64CredentialsAreReadAndRewritten()
{
    const QString password = QStringLiteral("\u00f6ld secret");
    {
        // Plain QSettings writes the old layout; the block ends before the settings class opens
        // the file, so the values are on disk by then.
        QSettings old(filePath(), QSettings::IniFormat);
        old.setValue(QStringLiteral("ProxySettings/Type"), 3);
        old.setValue(QStringLiteral("ProxySettings/Host"), QStringLiteral("proxy.local"));
        old.setValue(QStringLiteral("ProxySettings/Port"), 3128);
        old.setValue(QStringLiteral("ProxySettings/UserName"), QByteArray("bob").toBase64());
        old.setValue(QStringLiteral("ProxySettings/Password"), password.toUtf8().toBase64());
    }
    CIniFileSettings settings;
    settings.open(CPath(filePath()));
    // This first read also converts: it is expected to remove the two Base64 entries and to store
    // encrypted ones.
    const CProxySettings read = settings.getProxySettings();
    QCOMPARE(read.proxy.user(), QStringLiteral("bob"));
    QCOMPARE(read.proxy.password(), password);
    QVERIFY(!settings.value(QStringLiteral("ProxySettings/Password")).isValid());
    QVERIFY(!settings.value(QStringLiteral("ProxySettings/UserName")).isValid());
    QVERIFY(settings.value(QStringLiteral("ProxySettings/EncryptedPassword")).isValid());
    // The second read has only the encrypted entry to go by.
    QCOMPARE(settings.getProxySettings().proxy.password(), password);
}

void CIniFileSettingsTest::withoutStore()
{
    // open() is never called here: the write must pass without a store, and the read must give
    // empty values.
    CIniFileSettings settings;
    QVERIFY(!settings.isOpen());
    CProxySettings proxy;
    proxy.type = 3;
    settings.setProxySettings(proxy);
    const CProxySettings read = settings.getProxySettings();
    QVERIFY(read.pacFile.isNull());
    QCOMPARE(read.proxy.hostName(), QString());
}

void CIniFileSettingsTest::fileIsOwnerOnly()
{
    // QFile creates no missing folders, so the test does it.
    QDir().mkpath(m_Temp->filePath(QStringLiteral("home")));
    {
        QFile loose(filePath());
        QVERIFY(loose.open(QIODevice::WriteOnly));
        loose.write("[Settings]\nonline=true\n");
        loose.close();
        // Group and others may read, as in mode 0644, so that the settings class has something to
        // narrow.
        loose.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    CIniFileSettings settings;
    settings.open(CPath(filePath()));
    settings.setValue(QStringLiteral("Settings/poll-interval"), QStringLiteral("30"));
    // Forces the write while the object is still alive, so that the permissions checked are those
    // it leaves.
    settings.sync();
    const QFile::Permissions permissions = QFile(filePath()).permissions();
    QVERIFY(!(permissions & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)));
    QCOMPARE(settings.readGroup(QStringLiteral("Settings")).value(QStringLiteral("online")).toString(),
             QStringLiteral("true"));

    // A new file is created owner-only too.
    const QString fresh = m_Temp->filePath(QStringLiteral("other/fresh.settings"));
    CIniFileSettings other;
    other.open(CPath(fresh));
    other.setValue(QStringLiteral("Settings/online"), QStringLiteral("false"));
    other.sync();
    QVERIFY(!(QFile(fresh).permissions() & (QFile::ReadGroup | QFile::ReadOther)));
}

ZQ_TEST_MAIN(CIniFileSettingsTest)
#include "CIniFileSettingsTest.moc"
