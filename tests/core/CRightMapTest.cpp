/*
 * Checks how CRightMap translates between role names and right masks, for built-in roles and for
 * custom ones kept in a setting. A map reads the setting when it is built and writes it only in
 * saveCustomRoles(). The tests therefore store the text before making a map, and make a second one
 * to see what was saved. The setting outlives the maps, so init() empties it before each test.
 */
#include <QtTest>

#include "CTestEnvironment.h"
#include "core/CRightMap.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"

using RoleMap = QMap<QString, uint>;
// The alias is needed because the comma in QMap<QString, uint> would split the macro's argument in
// two.
Q_DECLARE_METATYPE(RoleMap)

class CRightMapTest : public QObject
{
    Q_OBJECT

    static void storeCustomRoles(const QString &text)
    {
        QVERIFY(sSettings()->setSetting(SettingID::CustomUserRights, text));
    }

private slots:
    void init() { storeCustomRoles(QString()); }

    void readsCustomRolesFromTheSetting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<RoleMap>("roles");
        QTest::newRow("empty") << "" << RoleMap();
        // Names are percent-encoded, so %20 is read as a space, and masks are hexadecimal: 0541 is
        // 0x541.
        QTest::newRow("two items") << "Team%20A: 0541, Readers: 1"
                                   << RoleMap { { "Team A", 0x541 }, { "Readers", 0x1 } };
        // In this and the next four rows a valid "B: 2" follows the bad item, to show that only
        // the bad item is dropped and reading goes on.
        QTest::newRow("built-in name") << "Read: 7FF, B: 2" << RoleMap { { "B", 0x2 } };
        QTest::newRow("no colon") << "A 0541, B: 2" << RoleMap { { "B", 0x2 } };
        QTest::newRow("two colons") << "A: 1: 2, B: 2" << RoleMap { { "B", 0x2 } };
        QTest::newRow("mask not hexadecimal") << "x: zz, B: 2" << RoleMap { { "B", 0x2 } };
        QTest::newRow("empty name") << " : 3, B: 2" << RoleMap { { "B", 0x2 } };
        QTest::newRow("first of two names wins") << "A: 1, A: 2" << RoleMap { { "A", 0x1 } };
        QTest::newRow("empty pieces") << ",, ,A: 1," << RoleMap { { "A", 0x1 } };
    }
    void readsCustomRolesFromTheSetting()
    {
        QFETCH(QString, setting);
        QFETCH(RoleMap, roles);
        storeCustomRoles(setting);
        CRightMap map;
        QCOMPARE(map.getCustomRoles(), roles);
    }

    void savingWritesItemsInNameOrder()
    {
        CRightMap map;
        map.setCustomRole(QStringLiteral("Team A"), 0x541);
        map.setCustomRole(QStringLiteral("Readers"), 0x1);
        map.saveCustomRoles();
        // Readers comes first although it was set second. Masks are padded to four digits, and the
        // space in the name is written as %20.
        QCOMPARE(sSettings()->getString(SettingID::CustomUserRights), QStringLiteral("Readers: 0001, Team%20A: 0541"));

        // Separators and non-ASCII names survive the round trip.
        const QString awkward = QStringLiteral("a,b: 100% \u00fc");
        map.removeCustomRole(QStringLiteral("Readers"));
        map.setCustomRole(awkward, 0x7FF);
        map.saveCustomRoles();
        CRightMap reread;
        QCOMPARE(reread.getCustomRoles(), (RoleMap { { "Team A", 0x541 }, { awkward, 0x7FF } }));

        // With no custom role left, saving empties the setting instead of leaving the old text.
        map.removeCustomRole(awkward);
        map.removeCustomRole(QStringLiteral("Team A"));
        map.saveCustomRoles();
        QCOMPARE(sSettings()->getString(SettingID::CustomUserRights), QString());
    }

    void builtInNamesAreNotCustomRoles()
    {
        CRightMap map;
        // A refused name changes nothing: the built-in mask stays and no custom role appears.
        QVERIFY(!map.setCustomRole(QStringLiteral("Administrator"), 0x1));
        QVERIFY(!map.setCustomRole(QString(), 0x1));
        QCOMPARE(map.getRights(QStringLiteral("Administrator")), uint(0x7FF));
        QVERIFY(map.getCustomRoles().isEmpty());
    }

    void roleNameOfAMask()
    {
        CRightMap map;
        QCOMPARE(map.getRoleName(0x541), QStringLiteral("Read/Write"));
        // Several names may share a mask, and the first in name order is given. Writers sorts
        // after Read/Write and changes nothing; Editors sorts before it and wins, custom or not.
        map.setCustomRole(QStringLiteral("Writers"), 0x541);
        QCOMPARE(map.getRoleName(0x541), QStringLiteral("Read/Write"));
        map.setCustomRole(QStringLiteral("Editors"), 0x541);
        QCOMPARE(map.getRoleName(0x541), QStringLiteral("Editors"));
        QCOMPARE(map.getRoleName(0x7FF), QStringLiteral("Administrator"));
        QCOMPARE(map.getRoleName(0), QStringLiteral("Read (Anonymous)"));
    }

    void unmatchedMasksMakeNumberedCustomRoles()
    {
        CRightMap map;
        QCOMPARE(map.getRoleName(0x3), QStringLiteral("Custom Role 1"));
        // The first call stored a role for 0x3, so the second finds it instead of making another.
        QCOMPARE(map.getRoleName(0x3), QStringLiteral("Custom Role 1"));
        QCOMPARE(map.getRoleName(0x5), QStringLiteral("Custom Role 2"));
        map.removeCustomRole(QStringLiteral("Custom Role 1"));
        // Removing the role freed number 1, and the lowest free number is used, although Custom
        // Role 2 still exists.
        QCOMPARE(map.getRoleName(0x9), QStringLiteral("Custom Role 1"));
        QCOMPARE(map.getRights(QStringLiteral("Custom Role 1")), uint(0x9));
        // Made up in memory only, until the roles are saved.
        QCOMPARE(sSettings()->getString(SettingID::CustomUserRights), QString());
    }

    void roleNamesAndRolesWithinAMask()
    {
        storeCustomRoles(QStringLiteral("Team: 0541, Owners: 7ff, Readers: 1, Upload: 0401"));
        CRightMap map;
        // Built-in names come first, then the custom ones, each group in name order.
        QCOMPARE(map.getRoleNames(false),
                 QStringList({ "Administrator", "Read", "Read (Anonymous)", "Read/Write", "Superuser", "Owners",
                               "Readers", "Team", "Upload" }));

        const QStringList sorted = map.getRoleNames(true);
        QCOMPARE(sorted.size(), 9);
        // Roles with equal masks, such as Owners and Administrator, may come in either order, so
        // only a rise in the rights from one name to the next fails.
        for (int i = 1; i < sorted.size(); ++i)
            QVERIFY2(map.getRights(sorted.at(i - 1)) >= map.getRights(sorted.at(i)), qPrintable(sorted.join(", ")));

        // A role fits if it has no bit outside the mask. Upload (0x401) lies within 0x541;
        // Superuser (0x753) does not, as it also has 0x200, 0x10 and 0x2.
        const QStringList within = map.getRoleNamesWithin(0x541);
        QStringList expected { "Read/Write", "Team", "Upload", "Read", "Readers", "Read (Anonymous)" };
        // Each name found is struck from the expected list, so an extra or repeated name fails
        // here and a missing one below, whatever the order.
        for (const QString &name : within)
            QVERIFY2(expected.removeOne(name), qPrintable(name));
        QVERIFY2(expected.isEmpty(), qPrintable(expected.join(", ")));
        QVERIFY(map.getRoleNamesWithin(0).contains(QStringLiteral("Read (Anonymous)")));
        QCOMPARE(map.getRoleNamesWithin(0).size(), 1);
    }

    void rightsOfNames()
    {
        CRightMap map;
        QCOMPARE(map.getRights(QStringLiteral("Superuser")), uint(0x753));
        // An unknown name gives 0, the same mask as Read (Anonymous), so only contains() can tell
        // the two apart.
        QCOMPARE(map.getRights(QStringLiteral("Nobody")), uint(0));
        QVERIFY(!map.contains(QStringLiteral("Nobody")));
        QVERIFY(map.contains(QStringLiteral("Read")));
    }

    void defaultInvitationRightsAreReadWrite()
    {
        // The settings table keeps its own copy of the mask.
        const QString defaultRights = g_SettingData[SettingID::DefaultInvitationRights].defaultValue;
        // toUInt() reads decimal here, so the table has to hold 0x541 as "1345"; a hexadecimal
        // text would not match.
        QCOMPARE(defaultRights.toUInt(), CRightMap::instance()->getRights(QStringLiteral("Read/Write")));
    }

    void rightFlagsTravelInSignals()
    {
        // QMetaType::type() finds a name only after it has been registered, so the map is created
        // first. Queued signal connections need that registration to copy the argument.
        CRightMap::instance();
        QVERIFY(QMetaType::type("CRightMap::ERightFlags") != QMetaType::UnknownType);
    }
};

ZQ_TEST_MAIN(CRightMapTest)
#include "CRightMapTest.moc"
