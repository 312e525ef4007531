/*
 * Checks the address book and the user data merged from the Spaces, against a database created
 * anew for each test. A test inserts rows directly, builds its own CUserManager and loads it, then
 * compares what the manager holds, what the tables contain and which signals came. Spaces are read
 * through the shared Space manager, so tests that insert them call its init before asking for
 * names, profiles or use. Injected database faults show which calls write and what a failed read
 * or write leaves behind.
 */
#include <QSignalSpy>
#include <QtTest>
#include <type_traits>

#include "../db/CDBTestDatabase.h"
#include "CFakeCoreServices.h"
#include "CTestEnvironment.h"
#include "IniFile/CIniFileSettings.h"
#include "core/CGlobal.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/CUserManager.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBFaultInjection.h"
#include "kernel/CSettings.h"
#include "kernel/ICurrentLogin.h"
#include "kernel/SettingData.h"

// The settings file keeps the same profile type as the members' merged one.
static_assert(std::is_same<decltype(std::declval<CIniFileSettings>().getUserProfile()),
                           decltype(std::declval<CUserManager>().getUserProfile(0))>::value,
              "one profile type");

// Login whose device ID a test can change: 7 counts as logged in, 0 as no login.
class CTestLogin : public ICurrentLogin
{
public:
    quint32 getDeviceID() const override { return m_DeviceID; }
    QString getDistributor() const override { return QString(); }
    quint32 m_DeviceID = 7;
};

class CUserManagerTest : public QObject
{
    Q_OBJECT

    CDBTestDatabase m_Database;
    // Lives from init to cleanup, so each test starts with fresh fakes.
    CFakeCoreServices *m_Services = nullptr;
    CTestLogin m_Login;
    // Keeps growing across the tests and gives each Space its own global ID and path.
    int m_Counter = 0;

    // Writes the row without going through a manager, so a manager sees it only after
    // loadAddressBook. Registration 1 is the one the tests load; a row with another number has to
    // be passed over.
    quint32 insertAddress(const QString &name, const QString &server, const QString &email, quint32 registration = 1)
    {
        quint32 id = 0;
        CDBAPI api;
        api.insertAddress(registration, name, server, email, 0, id);
        return id;
    }

    // A Space of the registration whose local member holds localRights.
    quint32 insertSpace(quint32 localRights = 0x7FF)
    {
        // URL and key are stored encrypted under the name of the logged-in user, so the fake
        // services must exist before this is called.
        CUserDataCrypter crypter(m_Services->m_UserName);
        QByteArray url;
        QByteArray key;
        crypter.encrypt("https://host/s", url);
        crypter.encrypt("a2V5", key);
        CDBAPI api;
        quint32 spaceID = 0;
        const QByteArray global = QByteArray("GLOBAL") + QByteArray::number(++m_Counter);
        api.insertSpace(spaceID, 1, 5, 0, 0, QStringLiteral("Space"), url, global,
                        QStringLiteral("/data/S%1").arg(m_Counter), QString(), 10, key, 1, 0, QByteArray(), 0,
                        QDateTime::fromMSecsSinceEpoch(1000), 0);
        quint32 self = findOrInsertSelf();
        const quint32 localUser = insertMember(spaceID, self, 0, localRights);
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET LocalUser = %1 WHERE ID = %2").arg(localUser).arg(spaceID));
        return spaceID;
    }

    // All Spaces of a test share one entry for the local user. A second insert would put alice
    // into the address book twice.
    quint32 findOrInsertSelf()
    {
        const QVariant id = dbtest::scalar(QStringLiteral("SELECT ID FROM tbl_addressbook WHERE UserRegName = 'alice'"));
        return id.isValid() ? id.toUInt() : insertAddress(QStringLiteral("alice"), QString(), QString());
    }

    // The rights are those of this member, not the local user's, which insertSpace sets. Without a
    // full name no meta row is written, so the member counts as having none.
    static quint32 insertMember(quint32 spaceID, quint32 addressID, int status, quint32 rights = 0x541,
                                const QString &fullName = QString())
    {
        CDBAPI api;
        quint32 userID = 0;
        api.insertUser(status, spaceID, addressID, QDateTime::fromMSecsSinceEpoch(2000), rights, userID);
        quint32 metaID = 0;
        if (!fullName.isEmpty())
            api.insertUserMeta(userID, QStringLiteral("com.korvalink.name"), fullName, metaID);
        return userID;
    }

    static void insertMeta(quint32 userID, const QString &name, const QString &value)
    {
        quint32 metaID = 0;
        CDBAPI api;
        api.insertUserMeta(userID, name, value, metaID);
    }

    // Reads the table itself, past the manager's memory, so a test can tell a stored change from
    // one made only in memory.
    static QVariant column(quint32 addressID, const QString &name)
    {
        return dbtest::scalar(QStringLiteral("SELECT %1 FROM tbl_addressbook WHERE ID = %2").arg(name).arg(addressID));
    }

private slots:
    void init()
    {
        QVERIFY(m_Database.create());
        // Comes after the database and has a counterpart in cleanup, which deletes the services
        // even if the test failed.
        m_Services = new CFakeCoreServices;
        ICurrentLogin::install(&m_Login);
        // Called for its effect alone: the hub is there before a test builds a manager whose
        // signals it should receive.
        CSwitchBoard::instance();
        // fullNamesFromTheSpaces leaves this setting on, so it is switched off again before each
        // test.
        QVERIFY(sSettings()->setSetting(SettingID::DisplayFullName, false));
    }

    void cleanup()
    {
        // Has to come before the Space manager's init below, which drops the Spaces only when it
        // finds no login.
        ICurrentLogin::install(nullptr);
        delete m_Services;
        m_Services = nullptr;
        // Without a login the registry drops the Spaces of this database.
        if (hasSpaceManager())
            sSpaceManager()->init();
        // Signals on their way to the hub are queued; delivering them here keeps them out of the
        // next test.
        QCoreApplication::processEvents();
    }

    void loadingFillsTheAddressBook()
    {
        const quint32 bob = insertAddress(QStringLiteral("bob"), QString(), QString());
        const quint32 mailOnly = insertAddress(QString(), QString(), QStringLiteral("carol@example.org"));
        insertAddress(QStringLiteral("dave"), QStringLiteral("Other"), QString(), 2);
        CUserManager manager;
        // The spies are connected before loading, because loading itself emits the signals they
        // count.
        QSignalSpy updated(&manager, SIGNAL(doAddressUpdated(quint32)));
        QSignalSpy added(&manager, SIGNAL(doAddressAdded(quint32)));
        manager.loadAddressBook();

        // The row had no server; loading fills in that of the login for an entry with a name,
        // while the entry with only an e-mail keeps an empty one.
        QCOMPARE(manager.getAddress(bob).getRegServerName(), QStringLiteral("KorvalinkMaster"));
        QVERIFY(manager.getAddress(mailOnly).getRegServerName().isEmpty());
        QCOMPARE(manager.getAddress(mailOnly).getEmailIfNoName(), QStringLiteral("carol@example.org"));
        QVERIFY(manager.getAddress(bob).getEmailIfNoName().isEmpty());
        // One signal for bob and one for the entry with only an e-mail. The row of registration 2
        // is not loaded and gives none.
        QCOMPARE(updated.count(), 2);
        // No row was the local user's: he is added, on the login's server.
        QCOMPARE(added.count(), 1);
        const CUserAddress self = manager.findAddressByName(QStringLiteral("alice"));
        QVERIFY(self.isLocalUser());
        QCOMPARE(self.getRegServerName(), QStringLiteral("KorvalinkMaster"));
        // The two loaded rows and the local user. An ID of 0 on the next line means that no entry
        // was found.
        QCOMPARE(manager.getAddressList().size(), 3);
        QVERIFY(manager.findAddressByName(QStringLiteral("dave")).getID() == 0);

        // Loading again finds him and adds nobody.
        CUserManager again;
        QSignalSpy addedAgain(&again, SIGNAL(doAddressAdded(quint32)));
        again.loadAddressBook();
        QCOMPARE(addedAgain.count(), 0);
        QCOMPARE(again.getAddressList().size(), 3);
    }

    void selfNeedsALogin()
    {
        m_Login.m_DeviceID = 0;
        CUserManager manager;
        manager.loadAddressBook();
        // Put back before the checks, since the login object is shared and a failed check returns
        // at once.
        m_Login.m_DeviceID = 7;
        QVERIFY(manager.getAddressList().isEmpty());
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_addressbook")), 0);
    }

    void unreadableAddressBookAddsNoSelf()
    {
        insertAddress(QStringLiteral("bob"), QString(), QString());
        CUserManager manager;
        // The first row fails to arrive, so the local user's absence is not proven. Adding him
        // after such a read could create a second entry for him.
        CDBConnection::current()->faultInjection().failRowFetch(QStringLiteral("FROM tbl_addressbook"), 1,
                                                                  CDBFaultInjection::IOError);
        manager.loadAddressBook();
        // Cleared first, because the count below reads the same table.
        CDBConnection::current()->faultInjection().clear();
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_addressbook")), 1);
        QVERIFY(manager.findAddressByName(QStringLiteral("alice")).getID() == 0);
    }

    void unchangedAddressWritesNothing()
    {
        const quint32 bob = insertAddress(QStringLiteral("bob"), QStringLiteral("Srv"), QStringLiteral("bob@x.org"));
        CUserManager manager;
        manager.loadAddressBook();
        QSignalSpy updated(&manager, SIGNAL(doAddressUpdated(quint32)));
        // Makes any update of the table fail, so the successful call below proves that none was
        // tried.
        CDBConnection::current()->faultInjection().failExecution(QStringLiteral("UPDATE tbl_addressbook"));

        quint32 id = 0;
        // Starts out true to show that the call sets it to false.
        bool changed = true;
        // An empty server or e-mail means keep what is stored, so nothing differs here. The mode
        // alone is no reason to write: bob stays visible although invisible was asked for.
        QVERIFY(manager.addOrUpdateAddress(QStringLiteral("bob"), QString(), QString(), CUserManager::AM_SetInvisible,
                                           id, changed, false));
        CDBConnection::current()->faultInjection().clear();
        QCOMPARE(id, bob);
        QVERIFY(!changed);
        QCOMPARE(updated.count(), 0);
        const CUserAddress entry = manager.getAddress(bob);
        QCOMPARE(entry.getRegServerName(), QStringLiteral("Srv"));
        QCOMPARE(entry.getRegEmail(), QStringLiteral("bob@x.org"));
        QCOMPARE(entry.getAddressFlags(), int(CUserAddress::A_None));
    }

    void namedAndNamelessEntriesAreFoundApart()
    {
        const quint32 invitee = insertAddress(QString(), QString(), QStringLiteral("Erin@Example.org"));
        CUserManager manager;
        manager.loadAddressBook();

        // A search with a name never matches a name-less entry.
        quint32 id = 0;
        bool changed = false;
        QVERIFY(manager.addOrUpdateAddress(QStringLiteral("erin"), QStringLiteral("Srv"),
                                           QStringLiteral("erin@example.org"), CUserManager::AM_SetVisible, id,
                                           changed, false));
        QVERIFY(changed);
        // The e-mail matches the invitee's apart from letter case, yet the name makes this a new
        // entry.
        QVERIFY(id != invitee);
        QCOMPARE(column(id, QStringLiteral("UserRegName")).toString(), QStringLiteral("erin"));

        // Without a name, the e-mail is compared ignoring letter case.
        QSignalSpy updated(&manager, SIGNAL(doAddressUpdated(quint32)));
        QVERIFY(manager.addOrUpdateAddress(QString(), QString(), QStringLiteral("erin@example.org"),
                                           CUserManager::AM_KeepOrVisible, id, changed, false));
        QCOMPARE(id, invitee);
        // The match ignores letter case but the stored text does not: the new spelling replaces
        // the old one, and that counts as a change.
        QVERIFY(changed);
        QCOMPARE(updated.count(), 1);
        QCOMPARE(column(invitee, QStringLiteral("RegEmail")).toString(), QStringLiteral("erin@example.org"));
        // Two entries carry this e-mail by now, and a search without a name returns the one that
        // has no name.
        QCOMPARE(manager.findAddressID(QString(), QStringLiteral("ERIN@example.org")), invitee);
        QCOMPARE(manager.getAddressList().size(), 3);
    }

    void modesSetOrKeepTheFlags_data()
    {
        // For each mode, rewrittenFlags is what the existing entry has after a change and newFlags
        // is what a newly added entry gets.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("rewrittenFlags");
        QTest::addColumn<int>("newFlags");
        const int visible = CUserAddress::A_None;
        const int invisible = CUserAddress::A_Invisible;
        // The existing entry starts invisible.
        QTest::newRow("set visible") << int(CUserManager::AM_SetVisible) << visible << visible;
        QTest::newRow("set invisible") << int(CUserManager::AM_SetInvisible) << invisible << invisible;
        // The keep modes leave an existing entry as it is; their second half applies only to a new
        // one. Here bob stays invisible while frank becomes visible.
        QTest::newRow("keep or visible") << int(CUserManager::AM_KeepOrVisible) << invisible << visible;
        QTest::newRow("keep or invisible") << int(CUserManager::AM_KeepOrInvisible) << invisible << invisible;
    }
    void modesSetOrKeepTheFlags()
    {
        QFETCH(int, mode);
        QFETCH(int, rewrittenFlags);
        QFETCH(int, newFlags);
        const quint32 bob = insertAddress(QStringLiteral("bob"), QStringLiteral("Srv"), QString());
        // No WHERE clause is needed: bob's is the only row until loading adds the local user.
        QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_addressbook SET AddressFlags = 1")));
        CUserManager manager;
        manager.loadAddressBook();
        const auto addressMode = CUserManager::AddressMode(mode);

        quint32 id = 0;
        bool changed = false;
        // The e-mail is new, which forces a rewrite. With nothing to change, the flags would not
        // be touched and the modes could not be told apart.
        QVERIFY(manager.addOrUpdateAddress(QStringLiteral("bob"), QString(), QStringLiteral("bob@x.org"), addressMode,
                                           id, changed, false));
        QCOMPARE(manager.getAddress(bob).getAddressFlags(), rewrittenFlags);
        QCOMPARE(column(bob, QStringLiteral("AddressFlags")).toInt(), rewrittenFlags);

        QVERIFY(manager.addOrUpdateAddress(QStringLiteral("frank"), QString(), QString(), addressMode, id, changed,
                                           false));
        QCOMPARE(manager.getAddress(id).getAddressFlags(), newFlags);
        QCOMPARE(column(id, QStringLiteral("AddressFlags")).toInt(), newFlags);
        QCOMPARE(manager.getAddress(id).getRegServerName(), QStringLiteral("KorvalinkMaster"));
        // With "keep or visible" this gives 1 + 0 + 1 = 2, with "set visible" 3, and with either
        // invisible mode 1.
        QCOMPARE(manager.getVisibleAddressList().size(),
                 1 + (rewrittenFlags == 0 ? 1 : 0) + (newFlags == 0 ? 1 : 0)); // alice is visible
    }

    void badRequestsAndFailedWritesChangeNothing()
    {
        const quint32 bob = insertAddress(QStringLiteral("bob"), QStringLiteral("Srv"), QString());
        CUserManager manager;
        manager.loadAddressBook();
        const QList<CUserAddress> before = manager.getAddressList();
        QSignalSpy added(&manager, SIGNAL(doAddressAdded(quint32)));
        QSignalSpy updated(&manager, SIGNAL(doAddressUpdated(quint32)));
        // Both start with values the call must overwrite, so that a refused request cannot leave
        // the caller with a stale ID.
        quint32 id = 1;
        bool changed = true;
        {
            CAssertSpy asserts;
            QVERIFY(!manager.addOrUpdateAddress(QString(), QStringLiteral("Srv"), QString(),
                                                CUserManager::AM_SetVisible, id, changed, false));
            QVERIFY(asserts.contains(QStringLiteral("!user_reg_name.isEmpty() || !user_reg_email.isEmpty()")));
        }
        QCOMPARE(id, quint32(0));
        QVERIFY(!changed);

        // Armed anew for each of the two calls, with a count of 1: first an update fails, then an
        // insert.
        CDBConnection::current()->faultInjection().failExecution(QStringLiteral("tbl_addressbook"), 1);
        QVERIFY(!manager.addOrUpdateAddress(QStringLiteral("bob"), QStringLiteral("New"), QString(),
                                            CUserManager::AM_SetVisible, id, changed, false));
        CDBConnection::current()->faultInjection().failExecution(QStringLiteral("tbl_addressbook"), 1);
        QVERIFY(!manager.addOrUpdateAddress(QStringLiteral("gina"), QString(), QString(), CUserManager::AM_SetVisible,
                                            id, changed, false));
        CDBConnection::current()->faultInjection().clear();
        // The failed update must not show in memory either: the entry keeps its old server, no
        // entry is added and no signal goes out.
        QCOMPARE(manager.getAddress(bob).getRegServerName(), QStringLiteral("Srv"));
        QCOMPARE(manager.getAddressList().size(), before.size());
        QCOMPARE(added.count() + updated.count(), 0);
    }

    void addressFlags()
    {
        const quint32 bob = insertAddress(QStringLiteral("bob"), QStringLiteral("Srv"), QString());
        CUserManager manager;
        manager.loadAddressBook();
        QSignalSpy updated(&manager, SIGNAL(doAddressUpdated(quint32)));
        QVERIFY(!manager.setAddressFlags(0, CUserAddress::A_Invisible));
        QVERIFY(!manager.setAddressFlags(9999, CUserAddress::A_Invisible));
        QVERIFY(manager.setAddressFlags(bob, CUserAddress::A_Invisible));
        // The signal comes with each call, the two refused ones included, so a receiver has to
        // cope with IDs that have no entry, such as the 0 checked next.
        QCOMPARE(updated.count(), 3);
        QCOMPARE(updated.at(0).at(0).toUInt(), quint32(0));
        QCOMPARE(column(bob, QStringLiteral("AddressFlags")).toInt(), int(CUserAddress::A_Invisible));
        for (const CUserAddress &address : manager.getVisibleAddressList())
            QVERIFY(address.getID() != bob);
        // An invisible entry is missing from the visible list only; the full list still holds bob
        // and the local user.
        QCOMPARE(manager.getAddressList().size(), 2);
    }

    void placeholderNames_data()
    {
        // The rows fix the form: a dollar sign, four characters, a hyphen, then four or more
        // digits. Letters have to be upper-case, and none may follow the hyphen.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("placeholder");
        QTest::newRow("placeholder") << "$AB12-3456" << true;
        QTest::newRow("longer number") << "$AB12-34567" << true;
        QTest::newRow("three digits") << "$AB12-345" << false;
        QTest::newRow("lower-case letter") << "$Ab12-3456" << false;
        QTest::newRow("letter after hyphen") << "$AB12-34a6" << false;
        QTest::newRow("no dollar") << "AAB12-3456" << false;
        QTest::newRow("no hyphen") << "$AB1213456" << false;
        QTest::newRow("empty") << "" << false;
    }
    void placeholderNames()
    {
        QFETCH(QString, text);
        QFETCH(bool, placeholder);
        QCOMPARE(isPlaceholderRegName(text), placeholder);
    }

    void nameAndEmail_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("shown");
        QTest::newRow("both") << "bob" << "bob@x.org" << "bob <bob@x.org>";
        // When name and e-mail differ only in letter case, one of them is shown, in the spelling
        // of the e-mail.
        QTest::newRow("equal ignoring case") << "Bob@X.org" << "bob@x.org" << "bob@x.org";
        QTest::newRow("no e-mail") << "bob" << "" << "bob";
        QTest::newRow("no name") << "" << "bob@x.org" << "bob@x.org";
        // A placeholder is never shown beside the e-mail; it is treated as if there were no name.
        QTest::newRow("placeholder name") << "$AB12-3456" << "bob@x.org" << "bob@x.org";
    }
    void nameAndEmail()
    {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, shown);
        QCOMPARE(formatNameAndEmail(name, email), shown);
    }

    void emailPatterns_data()
    {
        // Needs text before the @, a dot somewhere after it and text after that dot; letter case
        // plays no part.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("email");
        QTest::newRow("address") << "bob@x.org" << true;
        QTest::newRow("upper case") << "BOB@X.ORG" << true;
        QTest::newRow("no dot after @") << "bob@xorg" << false;
        QTest::newRow("nothing before @") << "@x.org" << false;
        QTest::newRow("no @") << "bob.x.org" << false;
        QTest::newRow("nothing after dot") << "bob@x." << false;
    }
    void emailPatterns()
    {
        QFETCH(QString, text);
        QFETCH(bool, email);
        QCOMPARE(isEmailPattern(text), email);
    }

    void displayNames()
    {
        insertAddress(QStringLiteral("$AB12-3456"), QString(), QStringLiteral("inv@x.org"));
        const quint32 bob = insertAddress(QStringLiteral("bob"), QString(), QStringLiteral("bob@x.org"));
        CUserManager manager;
        manager.loadAddressBook();
        QCOMPARE(manager.getDisplayName(QString(), QStringLiteral("a@x.org")), QStringLiteral("a@x.org"));
        // No e-mail is passed in, so it is taken from the address book entry with this
        // placeholder. The next check has no such entry and falls back on the e-mail given.
        QCOMPARE(manager.getDisplayName(QStringLiteral("$AB12-3456"), QString()), QStringLiteral("inv@x.org"));
        QCOMPARE(manager.getDisplayName(QStringLiteral("$ZZ12-3456"), QStringLiteral("z@x.org")),
                 QStringLiteral("z@x.org"));
        // An ordinary name stays even if the address book does not know it; the e-mail replaces
        // only missing and placeholder names.
        QCOMPARE(manager.getDisplayName(QStringLiteral("stranger"), QStringLiteral("s@x.org")),
                 QStringLiteral("stranger"));
        QCOMPARE(manager.getDisplayNames({ "bob", "$AB12-3456" }), QStringList({ "bob", "inv@x.org" }));
        QCOMPARE(manager.getAddress(bob).getDisplayNameAndEmail(), QStringLiteral("bob <bob@x.org>"));
        bool isEmail = false;
        QCOMPARE(manager.findAddressByName(QStringLiteral("$AB12-3456")).getDisplayName(&isEmail),
                 QStringLiteral("inv@x.org"));
        // Tells the caller that the text returned is an e-mail and not a name.
        QVERIFY(isEmail);
    }

    void fullNamesFromTheSpaces()
    {
        const quint32 bob = insertAddress(QStringLiteral("bob"), QString(), QStringLiteral("bob@x.org"));
        const quint32 first = insertSpace();
        const quint32 second = insertSpace();
        const quint32 third = insertSpace();
        insertMember(first, bob, 0, 0x541, QStringLiteral("Robert B"));
        insertMember(second, bob, 0, 0x541, QStringLiteral("Bobby"));
        insertMember(third, bob, 0, 0x541, QStringLiteral("Robert B"));
        // Runs after the inserts, so that the Space manager picks up the new Spaces and their
        // members.
        sSpaceManager()->init();
        CUserManager manager;
        manager.loadAddressBook();

        QCOMPARE(manager.getDisplayName(QStringLiteral("bob"), QString()), QStringLiteral("bob"));
        QVERIFY(sSettings()->setSetting(SettingID::DisplayFullName, true));
        // Each full name appears once, in the order of the Spaces: the third repeats the first and
        // adds nothing. The manager is not reloaded, so the setting takes effect with the next
        // call.
        QCOMPARE(manager.getDisplayName(QStringLiteral("bob"), QString()), QStringLiteral("Robert B; Bobby"));
        QCOMPARE(manager.getAddress(bob).getDisplayNameAndEmail(), QStringLiteral("Robert B; Bobby <bob@x.org>"));
        // Nobody without full names keeps his registration name.
        QCOMPARE(manager.getDisplayName(QStringLiteral("alice"), QString()), QStringLiteral("alice"));
    }

    void profileMergedOverTheSpaces()
    {
        const quint32 bob = insertAddress(QStringLiteral("bob"), QString(), QString());
        const quint32 first = insertSpace();
        const quint32 second = insertSpace();
        const quint32 inFirst = insertMember(first, bob, 0, 0x541, QStringLiteral("Bob"));
        insertMeta(inFirst, QStringLiteral("com.korvalink.phone"), QStringLiteral("1"));
        // Written in capitals to show that meta names are matched without regard to letter case;
        // the note still ends up in the merged profile.
        insertMeta(inFirst, QStringLiteral("COM.KORVALINK.NOTES"), QStringLiteral("first"));
        const quint32 inSecond = insertMember(second, bob, 0, 0x541, QStringLiteral("Bob"));
        insertMeta(inSecond, QStringLiteral("com.korvalink.notes"), QStringLiteral("second"));
        insertMeta(inSecond, QStringLiteral("com.korvalink.mobile"), QStringLiteral("2"));
        sSpaceManager()->init();
        CUserManager manager;

        // Unlike the display name, the profile keeps repeated full names, hence "Bob; Bob". Notes
        // are joined with a blank line between them, and phone and mobile each come from the one
        // Space that has them.
        QCOMPARE(manager.getUserProfile(bob),
                 CUserProfile(QStringLiteral("Bob; Bob"), QString(), QStringLiteral("1"), QStringLiteral("2"),
                              QStringLiteral("first\n\nsecond")));
        // An ID of 0 or one without an entry gives an empty profile, not an error.
        QCOMPARE(manager.getUserProfile(0), CUserProfile());
        QCOMPARE(manager.getUserProfile(9999), CUserProfile());
    }

    void addressInUse_data()
    {
        // An address is in use when its member status counts and the local user can read that
        // Space. The right 0x1 is enough for reading, and 0x541 contains it; full rights do not
        // help a member who is inactive, kicked or gone.
        QTest::addColumn<int>("status");
        QTest::addColumn<uint>("localRights");
        QTest::addColumn<bool>("inUse");
        QTest::newRow("active, readable") << 0 << 0x1u << true;
        QTest::newRow("invited, readable") << 2 << 0x541u << true;
        QTest::newRow("active, not readable") << 0 << 0x0u << false;
        QTest::newRow("inactive") << 4 << 0x7FFu << false;
        QTest::newRow("kicked") << 5 << 0x7FFu << false;
        QTest::newRow("not in the Space") << 6 << 0x7FFu << false;
    }
    void addressInUse()
    {
        QFETCH(int, status);
        QFETCH(uint, localRights);
        QFETCH(bool, inUse);
        const quint32 bob = insertAddress(QStringLiteral("bob"), QString(), QString());
        // localRights goes to the local user of the Space, while bob keeps the default rights:
        // what counts is whether we can read, not whether he can.
        insertMember(insertSpace(localRights), bob, status);
        sSpaceManager()->init();
        CUserManager manager;
        QCOMPARE(manager.isAddressInUse(bob), inUse);
        QVERIFY(!manager.isAddressInUse(0));
        QVERIFY(!manager.isAddressInUse(9999));
    }

    void signalsReachTheHub()
    {
        CUserManager manager;
        QSignalSpy hubAdded(CSwitchBoard::instance(), SIGNAL(doAddressAdded(quint32)));
        QSignalSpy hubUserAdded(CSwitchBoard::instance(), SIGNAL(doUserAdded(quint32, quint32)));
        manager.loadAddressBook();
        emit manager.doUserAdded(3, 4);
        // Still 0 right after loading, because the signals are queued for the hub and arrive once
        // the event loop runs, which the retrying checks below allow.
        QCOMPARE(hubAdded.count(), 0);
        QTRY_COMPARE(hubAdded.count(), 1);
        QTRY_COMPARE(hubUserAdded.count(), 1);
        // Repeated calls have to return the same shared manager, which is separate from the local
        // one used above.
        QVERIFY(sUserManager() == sUserManager());
    }
};

ZQ_TEST_MAIN(CUserManagerTest)
#include "CUserManagerTest.moc"
